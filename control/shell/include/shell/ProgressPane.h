#pragma once
// What the progress pane shows for the run in progress: two bars 0..100
// (the overall and the inner progress) and a one-line status text, fed by
// the acquisition layer's events as posted messages. A state change is
// shown only between the engine's "ready" and its end, so a stray state
// event of an engine that never started leaves the text alone.

#include <string>

class ProgressPaneModel {
public:
    static constexpr int kBarMinimum = 0;
    static constexpr int kBarMaximum = 100;
    static constexpr char kReadyText[] = "Ready.";

    // WM_PROGRESS_STEP: the client's figures, the progress of the point
    // being acquired and of its frames. During a series (below) the first
    // goes to the inner bar and the overall bar stays the series'; without
    // one they are the two bars.
    void Step(int overall, int inner) {
        if (series) {
            innerPosition = overall;
            return;
        }
        overallPosition = overall;
        innerPosition = inner;
    }
    // WM_PROGRESS_RESET: "Ready." and the inner bar at 0; the overall bar
    // goes to 0 too unless a series goes on (it never goes back then).
    void Reset() {
        if (!series)
            overallPosition = 0;
        innerPosition = 0;
        status = kReadyText;
    }

    // A series of runCount runs, of which run runIndex (from 0) starts: the
    // overall bar shows the share of the series done - the runs before this
    // one and the points this run has stored - and only ever rises.
    void BeginRun(int runIndex, int runCount);
    // The run has stored stored of its total points.
    void PointsStored(int stored, int total);
    // The series has ended (finished or stopped): the next reset empties the bars.
    void EndSeries() { series = false; }
    // WM_ACQUIRE_EVENT (engine event id, value): ready starts, aborted and
    // finished end; a state change while active shows the state's name.
    // True when the status text changed.
    bool AcquireEvent(int id, int value);
    // WM_PROGRESS_NOTICE (ClientEventNotice): what the run waits on
    // (AcquireNotice) and for how many seconds, said in the place of the
    // state's name while the run is active; NoticeNone puts the state's
    // name back. True when the status text changed.
    bool Notice(int notice, int seconds);
    // WM_SEQUENCING_MODE: true when the mode differs from the kept one.
    bool SequencingMode(int mode) {
        const bool changed = mode != sequencingMode;
        sequencingMode = mode;
        return changed;
    }

    int overallPosition = 0;
    int innerPosition = 0;
    std::string status;
    bool active = false;
    int lastState = -1; // the state whose name a notice's end puts back
    int sequencingMode = -1;
    bool series = false;
    int runIndex = 0;
    int runCount = 1;
};
