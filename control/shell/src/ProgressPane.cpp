/*
 * Keeps the status text and the overall bar position of a progress pane. Engine events switch the
 * model on and off and set the text, and a notice may replace it until the next state or notice;
 * both methods return true when they have set the text. BeginRun and PointsStored move the bar
 * across a series of runs.
 */
#include "shell/ProgressPane.h"

#include "acquisition/AcquireEvents.h"
#include "support/Format.h"

bool ProgressPaneModel::AcquireEvent(int id, int value) {
    switch (id) {
    case EngineEventReady:
        active = true;
        return false;
    case EngineEventAborted:
    case EngineEventFinished:
        active = false;
        return false;
    case EngineEventStateChanged:
        if (!active)
            return false;
        lastState = value;
        status = AcquireStateName(value);
        return true;
    default:
        return false;
    }
}

bool ProgressPaneModel::Notice(int notice, int seconds) {
    if (!active)
        return false;
    std::string text;
    switch (notice) {
    case NoticeControllerSilent:
        text = support::Format("Waiting for the temperature controller: no answer for %d s", seconds);
        break;
    default:
        if (lastState < 0)
            return false;
        text = AcquireStateName(lastState);
        break;
    }
    if (text == status)
        return false;
    status = text;
    return true;
}

void ProgressPaneModel::BeginRun(int index, int count) {
    if (!series)
        overallPosition = 0;
    series = true;
    runCount = count > 0 ? count : 1;
    runIndex = index < 0 ? 0 : (index < runCount ? index : runCount - 1);
    PointsStored(0, 1);
}

void ProgressPaneModel::PointsStored(int stored, int total) {
    if (!series)
        return;
    double share = total > 0 ? static_cast<double>(stored) / total : 0.0;
    share = share < 0.0 ? 0.0 : (share > 1.0 ? 1.0 : share);
    // Each run owns an equal part of the bar: half way through the second of four runs gives 1.5 /
    // 4, or 37.5% of kBarMaximum. The check below keeps the bar from moving back.
    const int position =
        static_cast<int>((runIndex + share) * kBarMaximum / runCount);
    if (position > overallPosition)
        overallPosition = position;
}
