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

    // WM_PROGRESS_STEP: the two bars.
    void Step(int overall, int inner) {
        overallPosition = overall;
        innerPosition = inner;
    }
    // WM_PROGRESS_RESET: both bars at 0 and "Ready.".
    void Reset() {
        overallPosition = 0;
        innerPosition = 0;
        status = kReadyText;
    }
    // WM_ACQUIRE_EVENT (engine event id, value): ready starts, aborted and
    // finished end; a state change while active shows the state's name.
    // True when the status text changed.
    bool AcquireEvent(int id, int value);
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
    int sequencingMode = -1;
};
