#include "shell/ProgressPane.h"

#include "acquisition/AcquireEvents.h"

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
        status = AcquireStateName(value);
        return true;
    default:
        return false;
    }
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
    const int position =
        static_cast<int>((runIndex + share) * kBarMaximum / runCount);
    if (position > overallPosition)
        overallPosition = position;
}
