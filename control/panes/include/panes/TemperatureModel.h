#pragma once
// The temperature pane (CTCUWin) and its method dialog (CShuTempDlg):
// the controller's temperature and set point, the temperature ramp of the
// experiment as a "Temperature" dimension whose name carries the option
// tokens (-ret -end -ovw/-noovw -ext -iter or -ramp <rate>, then -set), the
// five "ShuTemp_*" method settings, the limit and overshoot checks and the
// default ramp in "Temperature.conf".

#include "datamodel/Dimension.h"
#include "datamodel/PropertyEntries.h"
#include "panes/DisplayReading.h"
#include "panes/PaneHost.h"
#include "panes/TemperatureControllerLink.h"

#include <optional>
#include <string>
#include <vector>

class Circulator;
class DataStore;

inline constexpr char kTemperatureConf[] = "Temperature.conf";

// The range of the temperature edits: the limits clamped to -90..100 (low)
// and -50..190 (high); 4..96 when they cross.
TemperatureLimits ClampedTemperatureRange(TemperatureLimits limits);

// The name of the Temperature dimension for these options.
std::string TemperatureDimensionName(bool returnRamp, bool finalPoint, bool overwrite,
                                     bool external, bool stepped, double rate);

// One ramp direction from start to stop (step 0: one interval); false for a
// negative step.
bool BuildRampValues(double start, double stop, double step, std::vector<double>& values);

// Temperature texts: the listener's (near 0 shows "0.0") and the refresh's
// ("----" outside -100..200 or on a failed read).
std::string ListenerTemperatureText(float t);
std::string RefreshTemperatureText(bool readOk, float t);

class TemperatureMethodModel {
public:
    // What it knows of the controller, and sends it, goes through the
    // pane's link (null: no controller); it never waits for the controller.
    TemperatureMethodModel(PaneHost& host, TemperatureControllerLink* controller);

    // The numeric edits as shown.
    struct Edits {
        double specified = 10.0;
        double tolerance = 0.2;
        double stop = 40.0;
        double step = 5.0;
        double start = 10.0;
        double settling = 30.0;
        double setPoint = 20.0;
        double rate = 1.0;
    } edits;

    int rampEnabled = 0;
    int probeExternal = 0;
    int stepped = 0;
    int atEndGoto = 0;
    int returnRamp = 0;
    int finalMeasurement = 0;
    int atEndAction = -1;
    int overwrite = 0;
    int recordTcuTemp = 0;
    double setPoint = 20.0;
    // The controller has told its set point: an unknown one is shown as
    // unknown and never sent.
    bool setPointKnown = false;
    double rate = 1.0;
    double tolerance = 0.2;
    double settlingTime = 30.0;
    double endTemperature = 10.0;
    std::vector<double> rampValues;
    Dimension temperatureDimension;
    PropertyList methodSettings;

    // The range of the five temperature edits (set by Init).
    TemperatureLimits range;

    // Opening: ranges, defaults, the set point (as the controller last told
    // them), then the dimension and the method settings the pane gave.
    void Init();
    void SetupRanges();
    void ApplyDefaults();
    void ReadSetPoint();
    void ParseDimension();
    void ReadMethodSettings();

    // The checks; each shows its message and answers false on failure.
    bool CheckTemperatureLimits(double t, const std::string& name);
    bool CheckStepOvershoot();
    bool ValidateAll();

    // "&Set": the set point to the controller after the checks, when known;
    // it goes on the controller's sender.
    void OnSet();
    bool BuildRampValues();
    bool BuildDimension();
    // OK: true when the dialog may close. setPointFocused: Enter typed in
    // the set-point edit (the set point is sent first).
    bool OnOK(bool setPointFocused = false);
    void SaveAsDefault();
    // The overwrite check box: the warning when ramping too.
    void OnOverwriteClicked();
    // The stepped check box: the return ramp is cleared when not stepped.
    void OnSteppedClicked();

    // Enabled states of the ramp controls.
    struct Enables {
        bool ramp = false;         // the controls 1145..1178 as a whole
        bool rate = false;         // rate edit and spin
        bool returnRamp = false;   // 1155
        bool finalPoint = false;   // 1172
        bool endActions = false;   // 1167..1171
    };
    Enables GetEnables() const;

private:
    TemperatureLimits Limits() const;

    PaneHost& m_host;
    TemperatureControllerLink* m_controller;
};

class TemperaturePaneModel {
public:
    TemperaturePaneModel(PaneHost& host, Circulator* circulator);
    ~TemperaturePaneModel();

    // The controller (re)taken: caption, enables, set point, default ramp,
    // listeners. A null controller, or one named "NullCirculator", leaves
    // the pane inert.
    void Initialise();
    // The refresh path: the temperature text, at once, from the last reading
    // of the controller's display reader (a new one is begun).
    void RefreshTemperature();
    // A reading has come back (told on the reader's thread, handled on the
    // pane's): its text, nothing begun.
    // Also the controller's set point and limits, and what became of a set
    // point sent ("Warning!" when the controller did not take it).
    void TakeReading();
    void SetReadingTold(std::function<void()> told);
    bool ReadingOut() const;
    // What the pane knows of the controller, and sends it through.
    TemperatureControllerLink& Controller() { return m_controller; }
    // WM_TCU_TEMPERATURE.
    void OnTcuTemperature(msg::Degrees temperature);
    // WM_ACQUIRE_EVENT.
    void OnAcquireEvent(int event);
    // A temperature neither heard from the controller's listener nor read
    // for this long during a run is read by the pane's own reader (the run
    // may not be reading the controller), and shown as not answering while
    // that reading is overdue or failed.
    static constexpr int64_t kRunQuietMs = 5000;
    // The display's round while a run holds the poll back (the devices are
    // the run's then): what was heard lately stays; a temperature not heard
    // for kRunQuietMs is read, and "no answer" shown while the controller
    // does not answer. Nothing between runs.
    void RunRound();
    // Drops the listeners (the window goes).
    void Shutdown();
    bool LoadDefaultDimension();
    void UpdateRampText();

    // Storing adds the method settings with the ramp only: a run records
    // the settings of what it did. Loading a template with a ramp takes its
    // ramp and its settings (the pane's own for those it lacks); one without
    // leaves the pane's own method (the default ramp, or the dialog's).
    bool ExchangeDataStore(DataStore& templ, int direction);

    // "Settings...": the dialog's model filled from the pane, and taken back
    // after OK.
    void FillMethod(TemperatureMethodModel& dialog) const;
    void TakeMethod(const TemperatureMethodModel& dialog);

    // Called by the controller's listener with the pane's host as context.
    static void TcuTemperatureCallback(uintptr_t context, uintptr_t value, uintptr_t extra);

    // Shown state.
    std::string caption = "Temperature Control Unit";
    std::string temperatureText = "----";
    std::string rampText;
    bool settingsEnabled = false;
    bool temperatureEnabled = false;
    bool refreshRegistered = false; // its temperature is polled

    Circulator* circulator = nullptr;
    bool dimensionValid = false;
    Dimension temperatureDimension;
    // The "ShuTemp_*" entries: the dialog's, or a loaded template's.
    PropertyList methodSettings;
    int probeExternal = 0;
    int pointCount = 0;
    // As the controller last told it (nothing until it has).
    std::optional<float> setPoint;
    double rate = 1.0;
    int rampEnabled = 0;
    int stepped = 0;
    int returnRamp = 0;
    int atEndGoto = 0;
    int atEndAction = 0;
    int finalMeasurement = 0;
    int overwrite = 0;
    int recordTcuTemp = 0;

private:
    void Unlisten();
    // The method as the default file or the dialog left it.
    struct OwnMethod {
        Dimension dimension;
        PropertyList settings;
        bool dimensionValid = false;
        int probeExternal = 0;
        int stepped = 0;
        int returnRamp = 0;
        int atEndGoto = 0;
        int atEndAction = 0;
        int finalMeasurement = 0;
        int overwrite = 0;
        double rate = 1.0;
    } m_own;
    void KeepMethod();
    void RestoreMethod();

    PaneHost& m_host;
    Circulator* m_source;
    DisplayReading m_reading;
    TemperatureControllerLink m_controller;
    bool m_listening = false;
    bool m_engineEvents = false;
    // A run is on (the engine's ready until its end), and when the shown
    // temperature was last heard or read (support clock, ms).
    bool m_runOn = false;
    int64_t m_heardAt = 0;
};
