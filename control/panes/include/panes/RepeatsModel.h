#pragma once
// The repeats pane's model: a number of repeats, back to back, at timed
// intervals or each on an external trigger, written as the template's
// "Repeat" dimension and read back from it. The view and the engine carry
// the repeats out.

#include "panes/PaneHost.h"

#include <cstdint>
#include <string>
#include <vector>

class DataStore;

class RepeatsModel {
public:
    static const std::vector<std::string>& CountItems();
    static const std::vector<std::string>& IntervalItems();
    static const std::vector<std::string>& UnitItems();

    static constexpr char kIntervalRangeText[] =
        "Please enter a number in the range 0.01 to 1000.0.\n";
    static constexpr char kCountRangeText[] = "Please enter a number in the range 1 to 1000.\n";

    RepeatsModel();

    // Dialog initialisation: item 0 of each list; count, timed, triggered
    // and unit disabled.
    void Init();
    // Direction 0 stores, any other loads; always true.
    bool ExchangeDataStore(DataStore& templ, int direction);

    // User actions (the view has put the check boxes' and boxes' texts in
    // first through the setters).
    void OnRepeatsClicked();
    void OnTimedClicked();
    void OnTriggeredClicked();
    // Focus left a box: out-of-range entries are refused and item 0 comes back.
    void OnIntervalLeft();
    void OnCountLeft();

    intptr_t OnSequencingMode(int mode);
    intptr_t OnAcquireEvent(int eventId);

    // Fields the view exchanges.
    bool repeats = false;
    bool timed = false;
    bool triggered = false;
    std::string countText;
    std::string intervalText;
    std::string unitText;

    // Enabled states.
    bool repeatsEnabled = true;
    bool countEnabled = true;
    bool timedEnabled = true;
    bool intervalEnabled = true;
    bool unitEnabled = true;
    bool triggeredEnabled = true;

    int Mode() const { return m_mode; }
    bool Running() const { return m_running; }
    void EnableControls(bool enable);
    void EnableForRun(bool enable);

private:
    void Store(DataStore& templ);
    void Load(DataStore& templ);

    int m_mode = -1;
    bool m_running = false;
};
