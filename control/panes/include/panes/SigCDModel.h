#pragma once
// The circular dichroism signal page (page 116) without its widgets: the CD
// options of an experiment (units, AutoPM, auxiliary absorbance,
// fluorescence and NCO channels, automatic background subtraction, no
// scan) written as the measurement property "CircularDichroism" with its
// option tokens and the further channel properties and remarks, read back
// from a template; the CD calibration value ("mdeg.conf") and the
// auto-absorbance reference ("AutoABS.conf") in the configuration folder;
// background runs and their files; calibration runs for the calibration
// dialog.
//
// The process-wide values it sets are the acquisition core's:
// CDCalibrationFactor (from "mdeg.conf" and the calibration dialog) and
// AutoAbsFactor (from "AutoABS.conf"). The CD background store
// (CDBaselineStore) is replaced only under the engines' lock while no run
// is active.

#include "panes/SignalPageModel.h"

#include "shell/PreferenceRecord.h"

#include <ctime>
#include <functional>
#include <string>

class DataStore;
class Mono;
class PEM;
class PMU;

class SigCDModel : public SignalPageModel {
public:
    static constexpr int kPageId = 116;
    static constexpr char kCalibrationFile[] = "mdeg.conf";
    static constexpr char kAutoAbsFile[] = "AutoABS.conf";
    static constexpr char kBackgroundFile[] = "CDCal.dsx";
    // Calibration values outside 0 < |v| <= this are not used.
    static constexpr double kMaxCalibration = 2000.0;

    static constexpr char kDemodulationText[] =
        "Error! Failed to set the CD detector demodulation frequency.\n";
    static constexpr char kPemAmplitudeText[] = "Error! Failed to set PEM amplitude.\n";
    static constexpr char kNoCalibrationFormat[] =
        "Can't open configuration file %s\n\nPlease perform CD Calibration procedure.\n";
    static constexpr char kInvalidCalibrationFormat[] =
        "Can't open configuration file %s, or calibration value is invalid.\n\nPlease perform "
        "CD Calibration procedure.\n";
    static constexpr char kNoAutoAbsFormat[] =
        "Can't open configuration file %s.\n\nPlease make sure the file exists and is readable.";
    static constexpr char kNotAdministratorText[] =
        "Warning!\n\nThe CD calibration procedure may only be performed by Users with "
        "Administitative privileges.\n";
    static constexpr char kCalibrationStoredText[] =
        "The new CD calibration value has been successfully stored.\n";
    static constexpr char kCalibrationNotStoredFormat[] =
        "Error! The new CD calibration could not be written to file.\n\n%s\n\nPlease check file "
        "permissions.\n\n";
    static constexpr char kBackgroundNotSavedFormat[] =
        "Error! The CD background could not be written to file.\n\n%s\n";
    static constexpr char kRunActiveText[] =
        "The CD background cannot be replaced while a measurement is running.\n";

    struct Devices {
        PEM* pem = nullptr;
        Mono* mono = nullptr;
        PMU* channels[6] = {}; // by detector number 1..5
        static Devices Current();
    };
    // What the page needs of the program beyond its host.
    struct Environment {
        std::string tempFolder;     // the program's temporary folder
        std::string userDataFolder; // the user's data folder ("Orvane/Quellmark/..." below it)
        std::function<bool()> runActive;        // a measurement is running
        std::function<std::tm()> localTime;     // now, local time
    };

    // Outcome of reading "mdeg.conf".
    enum class CalibrationRead { Missing, Invalid, Ok };
    // Reads one number (C locale) from path; value is written only for Ok,
    // which needs 0 < |v| <= kMaxCalibration.
    static CalibrationRead ReadCalibrationFile(const std::string& path, double& value);
    // Reads one number; false when the file cannot be opened or read.
    static bool ReadNumberFile(const std::string& path, double& value);
    // Writes value (six significant digits, C locale) and a line end,
    // safely; false when it could not be written.
    static bool WriteCalibrationFile(const std::string& path, double value);
    // The name of a dated background copy in folder ("%Y%m%d_%H%M%S.dsx",
    // then "_2", "_3", ... before the extension while the name exists).
    static std::string DatedBackgroundPath(const std::string& folder, const std::tm& when);
    // CDBaselineStore = store, under the engines' lock, unless runActive
    // says a run is on; false (after a message) then.
    static bool ReplaceBackground(const DataStore& store, const std::function<bool()>& runActive);
    // Sets the PEM's amplitude for circular dichroism (a message when the
    // connected PEM refuses it); nothing without a PEM.
    static void SetPemForCD(PEM* pem);

    SigCDModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigCDModel() override;

    // Hooks of a signal page.
    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;
    virtual int LoadChannelSpec(DataStore& templ);

    // Dialog initialisation (reads the files once).
    void OnInitDialog();
    void Initialise();

    // The controls.
    void OnUnits(int value); // 0 delta A, 1 millidegrees
    void OnBackground();
    // "&Show...": whether CDBaselineStore can be shown; the view then runs
    // the quick view and hands its OK here.
    bool CanShowBackground() const;
    bool OnQuickViewAccepted(const DataStore& store);
    // "Calibration...": false (after a message) for a non-administrator;
    // otherwise the view runs the dialog between these two.
    bool BeginCalibrationDialog();
    void EndCalibrationDialog(bool ok, double newValue);

    // Messages (WM_REFRESH, WM_SEQUENCING_MODE, WM_HV_SETUP_*,
    // WM_CD_CALIBRATION_*, WM_ACQUIRE_EVENT).
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void OnEngineEvent(int id);
    void StoreCalibration(double value);
    bool SaveBackground();
    // The WM_REFRESH rule: auto subtraction only with a background.
    void ApplyRefreshRule();
    void OnDestroy();

    // Fields (the controls show them).
    int units = 1;
    bool auxAbsorbance = true;
    bool auxFluorescence = false;
    bool auxNco = false;
    bool autoPM = true;
    bool autoSubtract = false;
    bool noScan = false;
    bool cdDetectorsReady = false;
    int sequencingMode = -1;
    bool hidden = true;
    bool calibrating = false;
    bool backgroundRunning = false;
    double calibrationValue = 1.0;
    double autoAbsValue = 0.0;
    bool hvChanged = false;
    bool backgroundAvailable = false;
    bool initialised = false;
    std::string templateTitle;

    // Control states.
    ControlState backgroundButton{true, "&Background"};
    bool showEnabled = true;
    bool calibrationEnabled = false;
    bool autoSubtractEnabled = false;
    bool fluorescenceEnabled = false;

    const Environment& Env() const { return m_env; }
    // The folders and run state as the program has them now.
    void SetEnvironment(Environment env);

protected:
    // For the pages built on this one (their own page id).
    SigCDModel(PaneHost& host, Environment env, Devices devices, int pageId);
    std::string ChannelRemark(int channel) const;

private:

    Environment m_env;
    Devices m_devices;
    PreferenceRecord m_preferences{};
    double m_keptCalibration = 1.0;
};
