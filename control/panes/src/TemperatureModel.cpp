/*
 * Turns temperature settings into a validated ramp dimension and keeps a pane in step with a
 * circulator. The dialog model fills its edits from the dimension's name, its points and the
 * stored method settings, checks them against the controller's limits, then writes all three back
 * on OK. The pane model owns the link to the controller, shows readings, and exchanges the method
 * with run templates. Device answers arrive later: readings and settings are asked for first and
 * picked up when taken, so a set point stays unknown until then. The flags in a dimension's name
 * are the format both models read back.
 */
#include "panes/TemperatureModel.h"

#include "datamodel/DataStore.h"
#include "devices/Circulator.h"
#include "panes/DimensionDefaults.h"
#include "panes/MethodSettings.h"
#include "shell/PrivateMessages.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace {

constexpr char kLimitTail[] =
    "\n\nThe temperature (alarm) limits can be set in the Circulator device configuration dialog.";

// A value as a stream writes it (C locale, six significant digits).
template <class T> std::string StreamText(T value) {
    std::ostringstream out;
    // Keeps a decimal point and no digit grouping in the messages, whatever the global locale:
    // 96.5 is always "96.5" and 4.0 is "4".
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// A question box with the Yes and No buttons the style names.
int Ask(unsigned style, const std::string& text) {
    return support::CurrentMessagePresenter().Show(style, support::kMessageBoxTitle, text);
}

// Matches a token anywhere, even as the last word of the name, while ParseDimension asks for a
// space after it.
bool Contains(const std::string& s, const char* token) { return s.find(token) != std::string::npos; }

} // namespace

// Each limit is first clamped on its own, low to -90..100 and high to -50..190. If they then
// cross, both are dropped for 4..96: low 50 with high 20 gives 4 and 96, not a swap. Equal limits
// are kept.
TemperatureLimits ClampedTemperatureRange(TemperatureLimits l) {
    if (l.low < -90.0f) l.low = -90.0f;
    if (l.low > 100.0f) l.low = 100.0f;
    if (l.high < -50.0f) l.high = -50.0f;
    if (l.high > 190.0f) l.high = 190.0f;
    if (l.high < l.low) {
        l.low = 4.0f;
        l.high = 96.0f;
    }
    return l;
}

// Flags are written as words in a fixed order, for example "Temperature -ret -end -noovw -iter
// -set". The closing " -set" matters: it puts a space after every flag before it, and
// ParseDimension searches for the flags with that space.
std::string TemperatureDimensionName(bool returnRamp, bool finalPoint, bool overwrite,
                                     bool external, bool stepped, double rate) {
    std::string name = "Temperature";
    if (returnRamp) name += " -ret";
    if (finalPoint) name += " -end";
    name += overwrite ? " -ovw" : " -noovw";
    if (external) name += " -ext";
    if (stepped) name += " -iter";
    else name += support::Format(" -ramp %.2f", rate);
    name += " -set";
    return name;
}

// Fills values from start towards stop; step is a size, so its sign never gives the direction. 10
// to 40 by 5 gives seven values, while 10 to 40 by 7 ends at 38 because stop is not added. A
// negative step returns false and leaves values as they were.
bool BuildRampValues(double start, double stop, double step, std::vector<double>& values) {
    if (step < 0) return false;
    values.clear();
    if (start == stop) {
        values.push_back(start);
        return true;
    }
    const bool ascending = stop > start;
    // A zero step would never end the loops below, so it becomes the whole span, giving just start
    // and stop.
    if (step == 0) step = ascending ? stop - start : start - stop;
    double v = start;
    if (ascending) {
        // The 0.01 margin keeps the last point when repeated adding of a fractional step lands
        // slightly past stop.
        while (v <= stop + 0.01) {
            values.push_back(v);
            v += step;
        }
    } else {
        while (v >= stop - 0.01) {
            values.push_back(v);
            v -= step;
        }
    }
    return true;
}

// Values from -0.09 to 0.01 read as "0.0", so noise around zero does not flicker or show a minus
// sign: -0.05 gives "0.0", 0.02 gives "0.02".
std::string ListenerTemperatureText(float t) {
    if (t >= -0.09f && t <= 0.01f) return "0.0";
    return support::Format("%.2f", static_cast<double>(t));
}

std::string RefreshTemperatureText(bool readOk, float t) {
    // The range test is negated rather than turned round so that a NaN, which fails every
    // comparison, also ends up as dashes.
    if (!readOk || !(t >= -100.0f && t <= 200.0f)) return "----";
    return support::Format("%.2f", static_cast<double>(t));
}

// ---- The method dialog ---------------------------------------------------------

TemperatureMethodModel::TemperatureMethodModel(PaneHost& host, TemperatureControllerLink* controller)
    : m_host(host), m_controller(controller) {}

// Uses what the link already holds and asks the controller nothing. A limit the controller has not
// answered keeps the default of TemperatureLimits.
TemperatureLimits TemperatureMethodModel::Limits() const {
    return m_controller ? m_controller->Known().Limits() : TemperatureLimits{};
}

// The order matters: ParseDimension tests against the ranges and overrides the defaults, and
// ReadSetPoint falls back on the default set point. The last call warns at once if the method
// being opened already overwrites the set points with the ramp enabled.
void TemperatureMethodModel::Init() {
    SetupRanges();
    ApplyDefaults();
    ReadSetPoint();
    ParseDimension();
    OnOverwriteClicked();
}

void TemperatureMethodModel::SetupRanges() {
    range = ClampedTemperatureRange(Limits());
}

void TemperatureMethodModel::ApplyDefaults() {
    setPoint = 20.0;
    edits.start = 10.0;
    edits.stop = 40.0;
    edits.step = 5.0;
    edits.rate = 1.0;
    tolerance = edits.tolerance = 0.2;
    settlingTime = edits.settling = 30.0;
    endTemperature = 10.0;
    edits.specified = 10.0;
    // Flags handed in before Init are dropped here; ParseDimension sets them again from the
    // dimension's name and the method settings. rampEnabled and recordTcuTemp are left alone.
    stepped = returnRamp = probeExternal = overwrite = atEndGoto = atEndAction =
        finalMeasurement = 0;
}

// Without a known set point the edit shows the default of 20, and setPointKnown then keeps that
// number from being checked or sent.
void TemperatureMethodModel::ReadSetPoint() {
    const std::optional<float> known =
        m_controller ? m_controller->Known().setPoint : std::nullopt;
    setPointKnown = known.has_value();
    if (known) setPoint = *known;
    edits.setPoint = setPoint;
}

// Undoes BuildDimension: the flags come from the name, and start, stop and step are worked out
// from the points. The stored method settings are read last, so they win over anything derived
// here.
void TemperatureMethodModel::ParseDimension() {
    const std::string name = temperatureDimension.GetName();
    auto find = [&](const char* token) { return name.find(token); };
    if (find("-ext ") != std::string::npos) probeExternal = 1;
    // Skips the six characters of "-ramp " to reach the number: "-ramp 1.50 " gives 1.5.
    if (const auto at = find("-ramp "); at != std::string::npos)
        edits.rate = std::atof(name.c_str() + at + 6);
    if (find("-ret ") != std::string::npos) {
        stepped = 0;
        returnRamp = 1;
    }
    if (find("-end ") != std::string::npos) {
        stepped = 0;
        finalMeasurement = 1;
        atEndGoto = 1;
    }
    overwrite = find("-ovw ") != std::string::npos && find("-noovw ") == std::string::npos;
    stepped = find("-iter ") != std::string::npos;

    // Points lie as ramp, way back, end point, so the end point is taken off before the way back
    // is folded. With 10, 20, 30, 20, 10, 15 the end is 15, five points remain, and (5 - 1) / 2 +
    // 1 = 3 leaves 10, 20, 30 with a step of 20 / 2 = 10.
    int count = temperatureDimension.GetCount();
    if (finalMeasurement && count > 0) {
        endTemperature = temperatureDimension[count - 1];
        --count;
    }
    if (returnRamp) count = (count - 1) / 2 + 1;
    // At least two points are needed, or the step would divide by zero; with fewer, the default
    // edits stay.
    if (count > 1) {
        const double start = temperatureDimension[0];
        const double stop = temperatureDimension[count - 1];
        const double step = std::fabs(stop - start) / (count - 1);
        // A numeric edit shows only values within its range.
        auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
        if (within(start, range.low, range.high)) edits.start = start;
        if (within(stop, range.low, range.high)) edits.stop = stop;
        if (within(step, 0.0, 100.0)) edits.step = step;
        // 0 means the end is the start value, 1 the stop value and 2 a value of its own. A ramp of
        // 10 to 30 that ends at 30 gives 1; a stored ShuTemp_AtEndAction replaces this guess.
        atEndAction = start == endTemperature ? 0 : stop == endTemperature ? 1 : 2;
    }
    ReadMethodSettings();
}

// An entry that is missing leaves its value as the defaults or the dimension set it. Text that is
// not a number reads as 0.
void TemperatureMethodModel::ReadMethodSettings() {
    std::string v;
    if (GetPropertyEntryByName(methodSettings, "ShuTemp_SettlingTime", v))
        edits.settling = settlingTime = std::atof(v.c_str());
    if (GetPropertyEntryByName(methodSettings, "ShuTemp_TempTolerance", v))
        edits.tolerance = tolerance = std::atof(v.c_str());
    if (GetPropertyEntryByName(methodSettings, "ShuTemp_EndTemp", v))
        edits.specified = endTemperature = std::atof(v.c_str());
    if (GetPropertyEntryByName(methodSettings, "ShuTemp_EnableAtEndBehaviour", v))
        atEndGoto = std::atoi(v.c_str());
    if (GetPropertyEntryByName(methodSettings, "ShuTemp_AtEndAction", v))
        atEndAction = std::atoi(v.c_str());
}

// Shows a box and returns false at the first limit broken. With the ramp enabled the tolerance
// band must fit too: under a high limit of 96 and a tolerance of 0.2, 95.9 is refused because it
// reaches 96.1, yet it passes with the ramp off.
bool TemperatureMethodModel::CheckTemperatureLimits(double t, const std::string& name) {
    const double tol = rampEnabled ? edits.tolerance : 0.0;
    // These are the controller's own limits, not the clamped range that ParseDimension uses for
    // the edits.
    const TemperatureLimits l = Limits();
    std::string text;
    if (t < l.low) {
        text = "The " + name + " temperature is less than the specified low temperature (alarm) limit "
               "(" + StreamText(l.low) + "C).";
    } else if (t > l.high) {
        text = "The " + name +
               " temperature is greater than the specified high temperature (alarm) limit "
               "(" + StreamText(l.high) + "C).";
    } else if (rampEnabled && t - tol < l.low) {
        text = "The " + name +
               " temperature minus tolerance value lies below the low temperature (alarm) limit."
               "(" + StreamText(l.low) + "C).";
    } else if (rampEnabled && t + tol > l.high) {
        text = "The " + name +
               " temperature plus tolerance value lies above the high temperature (alarm) limit."
               "(" + StreamText(l.high) + "C).";
    } else {
        return true;
    }
    AppMessageBox(MB_ICONEXCLAMATION, "%s", (text + kLimitTail).c_str());
    return false;
}

bool TemperatureMethodModel::CheckStepOvershoot() {
    if (!rampEnabled) return true;
    const double start = edits.start, stop = edits.stop, step = edits.step, tol = edits.tolerance;
    const TemperatureLimits l = Limits();
    // The remainder takes the sign of stop - start, so a falling ramp with a remainder is held
    // against the low limit. From 10 to 95 by 20 leaves 5; with a tolerance of 0.2 that makes
    // 100.2, refused under a limit of 96. A step of 0 gives NaN, which fails both tests and
    // passes.
    const double r = std::fmod(stop - start, step);
    const bool over = r >= 0 && stop + r + tol > l.high;
    const bool under = r < 0 && stop + r - tol < l.low;
    if (!over && !under) return true;
    const std::string text = "The step size " + StreamText(step) + " may cause the temperature to " +
                             (over ? "overshoot" : "undershoot") + " the " +
                             (over ? "high" : "low") + " temperature (alarm) limit (" +
                             StreamText(over ? l.high : l.low) + ") during ramping.\n";
    AppMessageBox(MB_ICONEXCLAMATION, "%s", text.c_str());
    return false;
}

// Stops at the first failure, so the user sees one message at a time.
bool TemperatureMethodModel::ValidateAll() {
    // A set point not known is not sent, nor held against the limits.
    if (setPointKnown && !CheckTemperatureLimits(edits.setPoint, "setpoint")) return false;
    if (!rampEnabled) return true;
    if (!CheckTemperatureLimits(edits.start, "ramp start")) return false;
    if (!CheckTemperatureLimits(edits.stop, "ramp stop")) return false;
    // Only action 2 uses the specified temperature; actions 0 and 1 reuse start and stop, which
    // were checked just above.
    if (atEndGoto && atEndAction == 2 && !CheckTemperatureLimits(edits.specified, "ramp end"))
        return false;
    return CheckStepOvershoot();
}

void TemperatureMethodModel::OnSet() {
    if (!setPointKnown) return;
    if (!CheckTemperatureLimits(edits.setPoint, "setpoint")) return;
    setPoint = edits.setPoint;
    const float t = static_cast<float>(setPoint);
    // A second guard, apart from the controller's limits: with a high limit of 180, a set point of
    // 160 passes the check above and is still asked about here. Any answer but Yes sends nothing.
    if (t < -50.0f || t > 150.0f) {
        if (Ask(MB_YESNOCANCEL | MB_ICONQUESTION,
                "Warning!\n\nThe selected temperature is outside the valid range of "
                "temperatures.\nAre you sure sure you want to do this?\n") != IDYES)
            return;
    }
    // It goes on the controller's sender; the pane says so when it fails.
    if (m_controller) m_controller->SendSetPoint(t);
}

bool TemperatureMethodModel::BuildRampValues() {
    // The leading :: picks the free function; without it the name would find this method.
    if (!::BuildRampValues(edits.start, edits.stop, edits.step, rampValues)) {
        AppMessageBox(MB_ICONINFORMATION, "Step must me positive.");
        return false;
    }
    return true;
}

// Builds the dimension from the edits and replaces the model's own only once it is complete. With
// the ramp disabled it succeeds and leaves the present dimension untouched.
bool TemperatureMethodModel::BuildDimension() {
    if (!rampEnabled) return true;
    if (!BuildRampValues() || rampValues.empty()) {
        AppMessageBox(0, "Cannot verify Temperature dimension.  Please check settings and try "
                         "again.\n\n");
        return false;
    }
    const int n = static_cast<int>(rampValues.size());
    // The way back does not repeat the turning point, hence 2n - 1. Values 10, 20, 30 with a
    // return and an end of 15 make 5 + 1 points: index 3 takes value 5 - 3 - 1 = 1, which is 20,
    // index 4 takes 10 and index 5 the end.
    const int total = stepped && returnRamp ? 2 * n - 1 : n;
    const int extra = stepped && atEndGoto && finalMeasurement ? 1 : 0;
    Dimension d("Temperature", total + extra);
    for (int i = 0; i < n; ++i) d[i] = static_cast<float>(rampValues[i]);
    if (stepped && returnRamp)
        for (int i = n; i < total; ++i) d[i] = static_cast<float>(rampValues[total - i - 1]);
    if (extra) d[total] = static_cast<float>(endTemperature);
    if (!stepped) rate = edits.rate;
    // The name must carry the same conditions as the points above, since ParseDimension uses its
    // flags to tell the way back and the end point from the ramp.
    d.SetName(TemperatureDimensionName(stepped && returnRamp, extra != 0, overwrite != 0,
                                       probeExternal == 1, stepped != 0, rate));
    temperatureDimension = d;
    return true;
}

bool TemperatureMethodModel::OnOK(bool setPointFocused) {
    if (!ValidateAll()) return false;
    // Only a set point being edited when OK is pressed is sent. Declining the question in OnSet
    // does not stop the method from being accepted.
    if (setPointFocused) OnSet();
    tolerance = edits.tolerance;
    settlingTime = edits.settling;
    if (rampEnabled) {
        rate = edits.rate;
        // Without an end action the ramp counts as ending at its stop value. This and the end
        // temperature must be settled before BuildDimension, which writes the latter as the last
        // point.
        if (!atEndGoto) atEndAction = 1;
        endTemperature = atEndAction == 0   ? edits.start
                         : atEndAction == 1 ? edits.stop
                                            : edits.specified;
        if (!BuildDimension()) {
            AppMessageBox(0, "Failed to validate Temperature Dimension.");
            return false;
        }
    }
    // Reached only when everything passed, so a refused dialog leaves the stored entries alone.
    // They are written with the ramp disabled too, under the names ReadMethodSettings looks up.
    SetPropertyEntry(methodSettings, "ShuTemp_SettlingTime", support::Format("%f", settlingTime));
    SetPropertyEntry(methodSettings, "ShuTemp_TempTolerance", support::Format("%f", tolerance));
    SetPropertyEntry(methodSettings, "ShuTemp_EndTemp", support::Format("%f", endTemperature));
    SetPropertyEntry(methodSettings, "ShuTemp_EnableAtEndBehaviour",
                     support::Format("%d", atEndGoto));
    SetPropertyEntry(methodSettings, "ShuTemp_AtEndAction", support::Format("%d", atEndAction));
    return true;
}

void TemperatureMethodModel::SaveAsDefault() {
    if (!ValidateAll()) return;
    if (Ask(MB_YESNO | MB_SYSTEMMODAL,
            "This will save the current temperature ramp information to the Default Temperature "
            "Dimension file.\n\nAre you sure you want to do this?\n") != IDYES)
        return;
    // This replaces the model's dimension before the file is written, so the new one stays even if
    // saving fails.
    if (!BuildDimension()) {
        Ask(MB_OK, "The requested Dimension parameters appear to generate an invalid Dimension."
                   "\n\nPlease adjust the paramaters and try again.\n");
        return;
    }
    std::string why;
    // The returned text names what could not be saved; empty means success.
    const std::string failed = SaveDefaultDimension(m_host, kTemperatureConf, temperatureDimension, &why);
    if (!failed.empty())
        AppMessageBox(MB_ICONERROR, "%s", CannotSaveDefaultDimensionText(failed, why).c_str());
}

void TemperatureMethodModel::OnOverwriteClicked() {
    if (overwrite && rampEnabled)
        AppMessageBox(0, "Warning! Selecting the option to over-write the set-point data with "
                         "measured temperatures may\nmake comparison with other data difficult "
                         "and possibly prevent the saved data from being used as a\ntemplate "
                         "for future measurements.\n\n");
}

void TemperatureMethodModel::OnSteppedClicked() {
    // A return ramp exists only for stepped ramps; BuildDimension ignores the flag otherwise.
    if (!stepped) returnRamp = 0;
}

// The rate belongs to a continuous ramp and the return to a stepped one, so the two are never
// enabled together. A final point needs both stepping and an end action, the same condition
// BuildDimension puts on it.
TemperatureMethodModel::Enables TemperatureMethodModel::GetEnables() const {
    Enables e;
    e.ramp = rampEnabled != 0;
    if (!e.ramp) return e;
    e.rate = !stepped;
    e.returnRamp = stepped != 0;
    e.finalPoint = stepped && atEndGoto;
    e.endActions = atEndGoto != 0;
    return e;
}

// ---- The pane ----------------------------------------------------------------------

TemperaturePaneModel::TemperaturePaneModel(PaneHost& host, Circulator* source)
    : m_host(host), m_source(source),
      m_reading([](float t) { return RefreshTemperatureText(true, t); }) {}

void TemperaturePaneModel::SetReadingTold(std::function<void()> told) {
    // Copied here and moved on the next line; the other way round this one would get a moved-from
    // function.
    m_reading.SetTold(told);
    m_controller.SetTold(std::move(told));
}

bool TemperaturePaneModel::ReadingOut() const { return m_reading.Busy() || m_controller.Busy(); }

// The registered callback holds a pointer to the host, so it must be withdrawn before the pane
// goes.
TemperaturePaneModel::~TemperaturePaneModel() { Shutdown(); }

// The controller fires the temperature as a float in the first word. The
// pane's own reading is shown from its reader, at the next poll (or, during
// a run, when it is told of it), and wakes nobody here.
void TemperaturePaneModel::TcuTemperatureCallback(uintptr_t context, uintptr_t value, uintptr_t) {
    if (DisplayReading::InDisplaysReading()) return;
    // Only posts the value; the shown text changes when the host handles the message through
    // OnTcuTemperature.
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_TCU_TEMPERATURE>(
        {devices::UnpackFloat(value)});
}

// Must run while circulator is still the device that was registered with, and with the same
// arguments as the registration in Initialise.
void TemperaturePaneModel::Unlisten() {
    if (m_listening && circulator)
        circulator->UnregisterCallback(1, &TcuTemperatureCallback,
                                       reinterpret_cast<uintptr_t>(&m_host));
    m_listening = false;
}

// May run more than once, as the destructor calls it again: the flags keep the callback and the
// engine events from being released twice.
void TemperaturePaneModel::Shutdown() {
    Unlisten();
    m_reading.Follow({});
    m_controller.Follow(nullptr);
    if (m_engineEvents) SubscribeEngineEvents(m_host, false);
    m_engineEvents = false;
    refreshRegistered = false;
}

void TemperaturePaneModel::Initialise() {
    // Comes before circulator is assigned, so that the callback is taken off the device it was put
    // on.
    Unlisten();
    circulator = m_source;
    const char* name = circulator ? circulator->GetName() : nullptr;
    // A device named "NullCirculator" is treated as no device at all. One that gives no name still
    // counts as real and gets empty brackets in the caption.
    if (circulator && std::string(name ? name : "") != "NullCirculator") {
        caption = support::Format("Temperature Control Unit (%s)", name ? name : "");
        settingsEnabled = temperatureEnabled = true;
        // The pointer is captured by value, so the reading does not depend on the circulator
        // member, which a later Initialise may clear.
        m_reading.Follow([controller = circulator]() -> std::optional<float> {
            float t = 0.0f;
            if (controller->GetTemperature(&t) != 0) return std::nullopt;
            return t;
        });
        // The set point and the limits come back on the controller's reader.
        m_controller.Follow(circulator);
        // Follow has to come first, as it creates the reader that is asked here. The answer
        // reaches setPoint only through TakeReading, so it is unknown until then.
        m_controller.AskSettings();
        setPoint = std::nullopt;
        if (!LoadDefaultDimension())
            AppMessageBox(0, "The Default Temperature settings could not be loaded from the "
                             "configuration files.\n\nPlease check the temperature settings by "
                             "clicking on the \"Settings\" button in the Sample Handling Unit "
                             "area.\n");
        circulator->RegisterCallback(1, &TcuTemperatureCallback,
                                     reinterpret_cast<uintptr_t>(&m_host));
        m_listening = true;
        // The flag keeps a repeated Initialise from subscribing a second time.
        if (!m_engineEvents) SubscribeEngineEvents(m_host, true);
        m_engineEvents = true;
        refreshRegistered = true;
    } else {
        caption = "Temperature Control Unit ";
        settingsEnabled = temperatureEnabled = false;
        circulator = nullptr;
        m_reading.Follow({});
        m_controller.Follow(nullptr);
        setPoint = std::nullopt;
        // Without a controller no ramp can run, so ExchangeDataStore adds no temperature dimension
        // to a template.
        rampEnabled = 0;
        rampText = "T-Ramp: Disabled.\n";
        if (m_engineEvents) SubscribeEngineEvents(m_host, false);
        m_engineEvents = false;
        refreshRegistered = false;
    }
}

void TemperaturePaneModel::RefreshTemperature() {
    if (!circulator || !m_reading.Following()) {
        temperatureText = RefreshTemperatureText(false, 0.0f);
        return;
    }
    m_reading.Ask(temperatureText);
}

void TemperaturePaneModel::TakeReading() {
    if (!circulator) return;
    m_reading.Take(temperatureText);
    // A successful reading counts as having heard from the controller, which restarts the quiet
    // spell RunRound measures.
    if (m_reading.LastValue()) m_heardAt = support::SystemClock().Ticks();
    // Take brings in new settings and accepted set points and starts any send still waiting, so
    // Known is read after it. Several failed sends since the last take give one message.
    const int failedSends = m_controller.Take();
    setPoint = m_controller.Known().setPoint;
    if (failedSends > 0)
        Ask(MB_OK, "Warning!\n\nThere was an error sending the command to the temperature "
                   "controller.\nCheck the parameter(s), and/or the connections and cables.\n");
}

void TemperaturePaneModel::OnTcuTemperature(msg::Degrees t) {
    temperatureText = ListenerTemperatureText(t.celsius);
    m_heardAt = support::SystemClock().Ticks();
}

// Asks for a reading during a run only when nothing has been heard for kRunQuietMs; while the
// controller keeps reporting, its own values are enough.
void TemperaturePaneModel::RunRound() {
    if (!m_runOn || !circulator || !m_reading.Following()) return;
    if (support::SystemClock().Ticks() - m_heardAt < kRunQuietMs) return;
    // What the reader answers at once is its last reading, which may be
    // older than what was heard since: only a reading overdue now counts.
    std::string seen;
    // Noted before Ask, which can itself start a reading: only one that was already out may put
    // the no-answer text on the pane.
    const bool wasOut = m_reading.Busy();
    m_reading.Ask(seen);
    if (wasOut && seen == kNoAnswerText) temperatureText = kNoAnswerText;
}

// Event 0 marks a run as started and locks the settings; events 1 and 2 both end it.
void TemperaturePaneModel::OnAcquireEvent(int event) {
    if (event == 0) {
        settingsEnabled = false;
        m_runOn = true;
        // The poll is held back during a run: what the pane reads after a
        // quiet spell is shown as soon as it is back.
        m_reading.SetTells(DisplayReading::Tells::Each);
        // What is shown now was read by the display a moment ago.
        m_heardAt = support::SystemClock().Ticks();
    } else if (event == 1 || event == 2) {
        m_runOn = false;
        m_reading.SetTells(DisplayReading::Tells::Nothing);
    }
    // Without a controller the settings stay disabled, as Initialise left them.
    if ((event == 1 || event == 2) && circulator) {
        settingsEnabled = true;
        // A run may have set the controller's set point.
        m_controller.AskSettings();
    }
}

void TemperaturePaneModel::UpdateRampText() {
    rampText = rampEnabled ? "T-Ramp: Enabled.\n" : "T-Ramp: Disabled.\n";
}

bool TemperaturePaneModel::LoadDefaultDimension() {
    const DimensionDefaultFile file = ::LoadDefaultDimension(m_host, kTemperatureConf,
                                                             temperatureDimension);
    if (file.result == DefaultLoad::Corrupt)
        AppMessageBox(MB_ICONERROR, "Error in configuration file %s.\n", file.path.c_str());
    // Done whatever the load gave, so RestoreMethod always has a state to go back to. The caller
    // learns from the result whether defaults were really loaded.
    KeepMethod();
    UpdateRampText();
    return file.result == DefaultLoad::Loaded;
}

// Direction 0 writes the pane's method into the template; any other value reads the template into
// the pane.
bool TemperaturePaneModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction == 0) {
        // Every run that takes this pane records the reading: a point has its
        // own, a kinetic trace one taken while it runs.
        if (recordTcuTemp) templ.AddProperty("TCUTemp");
        // The method settings govern the ramp: a run without one records none.
        if (rampEnabled && dimensionValid) {
            templ.AddDimension(temperatureDimension);
            templ.MergePropertyEntries(methodSettings);
        }
        return true;
    }
    // Starts from the pane's own method, so that nothing taken from an earlier template lingers in
    // this one. The ramp switch is not part of what is kept; both branches below set it.
    RestoreMethod();
    const int i = templ.GetDimensionIndex("Temperature");
    if (i < 0) {
        rampEnabled = 0;
    } else {
        // The dimension replaces the pane's whole, while of the settings only those listed in
        // kTemperatureSettingKeys are taken over; other entries of the template are passed by.
        temperatureDimension = templ.dimensions[i];
        // The template's settings replace the pane's of the same name.
        const PropertyList taken = SettingsNamed(templ.settings, kTemperatureSettingKeys);
        for (uint32_t k = 0; k < taken.GetCount(); ++k) {
            std::string name, value;
            if (GetPropertyEntry(taken, static_cast<int>(k), name, value))
                SetPropertyEntry(methodSettings, name, value);
        }
        const std::string& name = temperatureDimension.GetName();
        probeExternal = Contains(name, "-ext");
        returnRamp = Contains(name, "-ret");
        finalMeasurement = Contains(name, "-end");
        // "-noovw" does not match here, since its hyphen is followed by "no".
        overwrite = Contains(name, "-ovw");
        stepped = Contains(name, "-iter");
        pointCount = temperatureDimension.GetCount();
        rampEnabled = 1;
        dimensionValid = true;
    }
    recordTcuTemp = templ.GetPropertyIndex("TCUTemp") >= 0;
    UpdateRampText();
    return true;
}

// Counterpart of TakeMethod: a field added to the method has to be copied in both, or the dialog
// would lose it.
void TemperaturePaneModel::FillMethod(TemperatureMethodModel& d) const {
    d.temperatureDimension = temperatureDimension;
    d.methodSettings = methodSettings;
    d.probeExternal = probeExternal;
    d.rate = rate;
    d.rampEnabled = rampEnabled;
    d.stepped = stepped;
    d.returnRamp = returnRamp;
    d.atEndGoto = atEndGoto;
    d.atEndAction = atEndAction;
    d.finalMeasurement = finalMeasurement;
    d.overwrite = overwrite;
    d.recordTcuTemp = recordTcuTemp;
}

void TemperaturePaneModel::TakeMethod(const TemperatureMethodModel& d) {
    temperatureDimension = d.temperatureDimension;
    methodSettings = d.methodSettings;
    rate = d.rate;
    probeExternal = d.probeExternal;
    rampEnabled = d.rampEnabled;
    stepped = d.stepped;
    returnRamp = d.returnRamp;
    atEndGoto = d.atEndGoto;
    atEndAction = d.atEndAction;
    finalMeasurement = d.finalMeasurement;
    overwrite = d.overwrite;
    recordTcuTemp = d.recordTcuTemp;
    // With the ramp enabled, OnOK accepts only after building a dimension, so it may now go into
    // templates. A disabled ramp leaves the flag as it was.
    if (rampEnabled) dimensionValid = true;
    // Must follow the copying above: it makes the dialog's method the pane's own, the one each
    // template exchange returns to.
    KeepMethod();
    UpdateRampText();
}

// The ramp switch and recordTcuTemp are left out, as reading a template always sets both. The
// fields here must match those in RestoreMethod.
void TemperaturePaneModel::KeepMethod() {
    m_own.dimension = temperatureDimension;
    m_own.settings = methodSettings;
    m_own.dimensionValid = dimensionValid;
    m_own.probeExternal = probeExternal;
    m_own.stepped = stepped;
    m_own.returnRamp = returnRamp;
    m_own.atEndGoto = atEndGoto;
    m_own.atEndAction = atEndAction;
    m_own.finalMeasurement = finalMeasurement;
    m_own.overwrite = overwrite;
    m_own.rate = rate;
}

void TemperaturePaneModel::RestoreMethod() {
    temperatureDimension = m_own.dimension;
    methodSettings = m_own.settings;
    dimensionValid = m_own.dimensionValid;
    probeExternal = m_own.probeExternal;
    stepped = m_own.stepped;
    returnRamp = m_own.returnRamp;
    atEndGoto = m_own.atEndGoto;
    atEndAction = m_own.atEndAction;
    finalMeasurement = m_own.finalMeasurement;
    overwrite = m_own.overwrite;
    rate = m_own.rate;
}
