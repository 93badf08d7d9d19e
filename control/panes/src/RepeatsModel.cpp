/*
 * Keeps the repeat settings of a run consistent and carries them to and from a template as a
 * "Repeat" dimension. The click handlers keep timed and triggered from both being chosen, and the
 * run and mode handlers lock the controls. Storing turns count and interval into one coordinate
 * per repeat, in seconds when timed; loading works the interval and a readable unit back out of
 * those coordinates.
 */
#include "panes/RepeatsModel.h"

#include "datamodel/DataStore.h"
#include "support/CText.h"
#include "support/Format.h"
#include "support/MessageBox.h"


namespace {

double NumberIn(const std::string& text) { return support::LeadingDouble(text); }

} // namespace

const std::vector<std::string>& RepeatsModel::CountItems() {
    static const std::vector<std::string> items{"2",  "3",   "4",   "5",   "10",  "20",
                                                "50", "100", "200", "500", "1000"};
    return items;
}

const std::vector<std::string>& RepeatsModel::IntervalItems() {
    static const std::vector<std::string> items{"0.1",   "0.2",   "0.5",   "1.0",   "2.0",
                                                "5.0",   "10.0",  "20.0",  "50.0",  "100.0",
                                                "200.0", "500.0", "1000.0"};
    return items;
}

const std::vector<std::string>& RepeatsModel::UnitItems() {
    static const std::vector<std::string> items{"ms", "s", "mins", "hours"};
    return items;
}

RepeatsModel::RepeatsModel() = default;

void RepeatsModel::Init() {
    countText = CountItems()[0];
    intervalText = IntervalItems()[0];
    unitText = UnitItems()[0];
    countEnabled = false;
    timedEnabled = false;
    triggeredEnabled = false;
    unitEnabled = false;
}

// Timed and triggered exclude each other, so each is offered only while the other is off.
void RepeatsModel::OnRepeatsClicked() {
    countEnabled = repeats;
    timedEnabled = repeats && !triggered;
    intervalEnabled = unitEnabled = repeats && !triggered && timed;
    triggeredEnabled = repeats && !timed;
}

void RepeatsModel::OnTimedClicked() {
    intervalEnabled = unitEnabled = timed;
    if (timed) {
        triggeredEnabled = false;
        triggered = false;
    } else {
        triggeredEnabled = true;
    }
}

void RepeatsModel::OnTriggeredClicked() {
    if (triggered) {
        timedEnabled = intervalEnabled = unitEnabled = false;
        timed = false;
    } else {
        timedEnabled = true;
        // The interval fields come back only if timing is still chosen.
        if (timed) intervalEnabled = unitEnabled = true;
    }
}

void RepeatsModel::OnIntervalLeft() {
    const double v = NumberIn(intervalText);
    // The limits apply to the number as typed, whatever the unit. Written as a negated test so
    // that a NaN would fail it too.
    if (!(v >= 0.01 && v <= 1000.0)) {
        AppMessageBox(MB_OK, "%s", kIntervalRangeText);
        intervalText = IntervalItems()[0];
    }
}

void RepeatsModel::OnCountLeft() {
    const double v = NumberIn(countText);
    // Converting a double beyond the range of long is undefined, so wild values become 0 and fail
    // the test below. A fraction is cut: 2.9 counts as 2.
    const long n = (v > -1e9 && v < 1e9) ? static_cast<long>(v) : 0;
    if (!(n >= 1 && n <= 1000)) {
        AppMessageBox(MB_OK, "%s", kCountRangeText);
        countText = CountItems()[0];
    }
}

void RepeatsModel::EnableControls(bool enable) {
    repeatsEnabled = enable;
    if (enable && repeats) {
        if (timed) {
            countEnabled = timedEnabled = intervalEnabled = unitEnabled = true;
            triggeredEnabled = false;
        } else {
            countEnabled = triggeredEnabled = true;
            timedEnabled = intervalEnabled = unitEnabled = false;
        }
    } else {
        timedEnabled = intervalEnabled = unitEnabled = triggeredEnabled = false;
    }
}

void RepeatsModel::EnableForRun(bool enable) {
    // Modes 3 and 4 keep the controls locked even when a run ends.
    const bool on = enable && m_mode != 3 && m_mode != 4;
    repeatsEnabled = on;
    if (repeats) countEnabled = timedEnabled = triggeredEnabled = on;
    if (timed) intervalEnabled = unitEnabled = on;
}

intptr_t RepeatsModel::OnSequencingMode(int mode) {
    const bool changed = mode != m_mode;
    m_mode = mode;
    // Acts only on a real change, so a repeated message does not disturb the controls.
    if (changed) EnableControls(mode == 0 || mode == 1);
    return 0;
}

intptr_t RepeatsModel::OnAcquireEvent(int eventId) {
    if (eventId == 0) {
        m_running = true;
        EnableForRun(false);
    } else if (eventId == 1 || eventId == 2) {
        m_running = false;
        EnableForRun(true);
    }
    return 0;
}

bool RepeatsModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction == 0)
        Store(templ);
    else
        Load(templ);
    return true;
}

void RepeatsModel::Store(DataStore& templ) {
    if (!repeats) return;
    const double count = NumberIn(countText);
    const int n = (count > -1e9 && count < 1e9) ? static_cast<int>(count) : 0;
    // A single repeat needs no dimension, so a count of 1 adds nothing although the count field
    // accepts it.
    if (n <= 1 || n > 1000) return;
    Dimension dim;
    if (timed) {
        double i = NumberIn(intervalText);
        // Coordinates are in seconds, so "s" needs no branch. 500 ms with 4 repeats gives 0, 0.5,
        // 1 and 1.5.
        if (unitText == "ms")
            i /= 1000.0;
        else if (unitText == "mins")
            i *= 60.0;
        else if (unitText == "hours")
            i *= 3600.0;
        dim = Dimension("Repeat -timed -iter", n);
        double t = 0.0;
        for (int k = 0; k < n; ++k) {
            // The sum runs in double and is narrowed per element, which keeps float rounding from
            // building up.
            dim[k] = static_cast<float>(t);
            t += i;
        }
    } else {
        dim = Dimension(triggered ? "Repeat -triggered -iter" : "Repeat -iter", n);
        for (int k = 0; k < n; ++k) dim[k] = static_cast<float>(k);
    }
    templ.AddDimension(dim);
}

void RepeatsModel::Load(DataStore& templ) {
    const int d = templ.GetDimensionIndex("Repeat");
    // No such dimension means a run without repeats, so the choices and their controls are all
    // cleared.
    if (d < 0) {
        repeats = timed = triggered = false;
        countEnabled = intervalEnabled = unitEnabled = timedEnabled = triggeredEnabled = false;
        return;
    }
    const Dimension& dim = templ.dimensions[d];
    const std::string& name = dim.GetName();
    repeats = true;
    countEnabled = timedEnabled = true;
    timed = false;
    if (name.find("-timed") != std::string::npos) {
        timed = true;
        triggered = false;
        intervalEnabled = unitEnabled = true;
    }
    triggered = false;
    // If a name carried both options, triggered would win.
    if (name.find("-triggered") != std::string::npos) {
        triggered = true;
        timed = false;
        intervalEnabled = unitEnabled = false;
    }
    const int n = dim.GetCount();
    countText = std::to_string(n);
    if (timed && n > 1) {
        // The first repeat is at 0, so n points span n - 1 intervals; a single point has none.
        // Four points ending at 1.5 give 0.5 s.
        const double i = static_cast<double>(dim[n - 1]) / (n - 1);
        double shown;
        int unit;
        // The unit is chosen by size, not remembered: 0.5 s returns as 500 ms, while 2 mins
        // returns as 120 s. Minutes start above 500 s and hours above 30000 s.
        if (i < 0.9) {
            shown = i * 1000.0;
            unit = 0;
        } else if (i <= 500.0) {
            shown = i;
            unit = 1;
        } else if (i <= 30000.0) {
            shown = i / 60.0;
            unit = 2;
        } else {
            shown = i / 3600.0;
            unit = 3;
        }
        unitText = UnitItems()[unit];
        intervalText = support::Format("%f", static_cast<double>(static_cast<float>(shown)));
    }
}
