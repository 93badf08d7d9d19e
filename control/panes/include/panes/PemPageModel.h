#pragma once
// What the signal pages measured through the photoelastic modulator have
// in common (circular dichroism, low-gain CD, FDCD, linear dichroism,
// optical rotation), without their widgets:
// - PemPageModel: the detector channels, AutoPM and the HV set-up flag,
//   the sequencing mode, showing and hiding (engine events), the store
//   side of the template exchange and the HV remarks;
// - BackgroundPageModel: the pages that also run backgrounds through the
//   main form view (CD, LD, ORD): the background button, the
//   auto-subtraction rule, the auto-absorbance value, the files a finished
//   background is kept in, the property list the page writes, and the
//   calibration runs of the pages that have them.
// What differs between the pages is either a row of a table
// (BackgroundPageModel::Traits) or a step the page overrides.

#include "panes/SignalPageModel.h"

#include "panes/PageStoreFiles.h"
#include "shell/PreferenceRecord.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <string>

class DataStore;
class Mono;
class PEM;
class PMU;

class PemPageModel : public SignalPageModel {
public:
    static constexpr char kPemAmplitudeText[] = "Error! Failed to set PEM amplitude.\n";

    struct Devices {
        PEM* pem = nullptr;
        Mono* mono = nullptr;
        PMU* channels[6] = {}; // by detector number 1..5
        // An NCO probe is read with the points. No device of this
        // instrument reads one: Current() leaves it false.
        bool ncoProbe = false;
        static Devices Current();
    };

    // Sets the PEM's amplitude for circular dichroism (a message when the
    // connected PEM refuses it); nothing without a PEM.
    static void SetPemForCD(PEM* pem);
    // Reads one number (C locale); false when the file cannot be opened or read.
    static bool ReadNumberFile(const std::string& path, double& value);

    bool ApplyPreferences(const PreferenceRecord& preferences) override;

    // WM_SEQUENCING_MODE and the HV set-up messages; 0 as their result.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnDestroy() override;

    // Fields (the controls show them).
    bool autoPM = true;
    bool hvChanged = false;
    int sequencingMode = -1;
    bool hidden = true;
    std::string templateTitle;

protected:
    PemPageModel(PaneHost& host, int pageId, Devices devices);

    // Whether an HV set-up result for detector `channel` changes the
    // page's detector (the CD DC channel unless the page says otherwise).
    virtual bool IsPageDetector(intptr_t channel) const { return channel == 4; }
    // Shown: subscribe to engine events and clear `hidden`; hidden: the
    // other way round.
    void SetShown(bool shown);
    // The store direction of ExchangeChannelSpec: the title stamped, then
    // `what` 0 the display spec, 1 the dimensions, 2 both (the dimensions
    // only after a display spec of 1), others 0; flag goes to both.
    int StoreChannelSpec(DataStore& templ, int what, int flag);
    // " -autopm" or " -noautopm".
    std::string AutoPMToken() const { return autoPM ? " -autopm" : " -noautopm"; }
    // The "AutoScale" preference in force.
    void TakeAutoScale();
    // Both channels exist and answer.
    static bool BothAnswer(PMU* a, PMU* b);
    static bool Answers(PMU* channel);

    Devices m_devices;
    PreferenceRecord m_preferences{};
};

class BackgroundPageModel : public PemPageModel {
public:
    static constexpr char kAutoAbsFile[] = "AutoABS.conf";
    // The Absorbance box's tool tip while it is unavailable.
    static constexpr char kNoBackgroundTip[] =
        "Absorbance is measured against a background: run a Background first.";
    // The remark of a run that was to record absorbance without a background.
    static constexpr char kNoBackgroundRemark[] =
        "Absorbance was not recorded: no background has been measured.";
    static constexpr char kNoAutoAbsFormat[] =
        "Can't open configuration file %s.\n\nPlease make sure the file exists and is readable.";

    // What the page needs of the program beyond its host.
    struct Environment {
        std::string tempFolder;     // the program's temporary folder
        std::string userDataFolder; // the user's data folder ("Orvane/Quellmark/..." below it)
        std::function<bool()> runActive;        // a measurement is running
        std::function<std::tm()> localTime;     // now, local time
    };

    // What differs between the pages that run backgrounds.
    struct Traits {
        int pageId;
        // The start of the measurement property.
        const char* keyword;
        // The process-wide background the page's client fills.
        panes::StoreAccessor store;
        // The copy kept in the program's temporary folder.
        const char* backgroundFile;
        // The folder below the user's data folder for a dated copy of each
        // background; null: none is kept.
        const char* archiveFolder;
        const char* notSavedFormat;
        // Shown when the background cannot be replaced during a run; null:
        // the stores' common text.
        const char* busyText;
        // The process-wide auto-absorbance value the page sets.
        std::atomic<double>* autoAbsFactor;
        // The HV remarks end in " v".
        bool remarkUnit;
        // "&Background" runs under a wait cursor.
        bool waitCursor;
        // Shown when someone else than an administrator asks for the
        // calibration dialog.
        const char* notAdministratorText;
        // The calibration run's request, 0 for a page without calibration,
        // and the reader of the calibration value's message
        // (&PrivateMessage::Value<M>), null for a page without calibration.
        unsigned calibrationRunMessage;
        const msg::CalibrationValue* (PrivateMessage::*calibrationValue)() const;
        // The process-wide calibration factor the client leaves its result in.
        std::atomic<double>* calibrationFactor;
        // A calibration run ends on an aborted run too (not only a finished one).
        bool calibrationEndsOnAbort;
        // The property written during a calibration run carries " -autoabs".
        bool calibrationAutoAbs;
    };

    // The name of a dated background copy in folder ("%Y%m%d_%H%M%S.dsx",
    // then "_2", "_3", ... before the extension while the name exists).
    static std::string DatedBackgroundPath(const std::string& folder, const std::tm& when);

    const Traits& PageTraits() const { return m_traits; }
    const Environment& Env() const { return m_env; }
    // The folders and run state as the program has them now.
    void SetEnvironment(Environment env);

    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;

    // "&Background": starts a background run through the view, or stops
    // the one under way.
    void OnBackground();
    // The WM_REFRESH rule: auto subtraction only with a background (and
    // the Absorbance box available only with one).
    void RefreshAutoSubtract();
    // Writes the page's background into the temporary folder and, where the
    // page keeps them, as a dated copy; false (after a message) when a copy
    // could not be written.
    bool SaveBackground();
    // "&Show": whether the background holds a raw background to show; the
    // view runs the quick view and hands its OK here.
    bool CanShowBackground() const;
    bool OnQuickViewAccepted(const DataStore& store);
    // "Calibration...": false (after a message) for a non-administrator;
    // otherwise the view runs the dialog between these two.
    bool BeginCalibrationDialog();
    void EndCalibrationDialog(bool ok, double value);

    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    // The calibration value from the calibration dialog.
    intptr_t OnMessageValue(const PrivateMessage& message) override;
    void OnEngineEvent(int id);

    // Fields (the controls show them).
    bool auxAbsorbance = true;
    bool auxFluorescence = false;
    bool autoSubtract = false;
    double autoAbsValue = 0.0;
    bool backgroundRunning = false;
    bool backgroundAvailable = false;
    bool calibrating = false;
    double calibrationValue = 1.0;
    bool initialised = false;

    // Control states.
    ControlState backgroundButton{true, "&Background"};
    // The buttons that are not to be used during a run ("&Show", "&Recall").
    bool showEnabled = true;
    // For administrators, between runs.
    bool calibrationEnabled = false;
    bool fluorescenceEnabled = false;
    bool autoSubtractEnabled = false;
    // Absorbance is recorded against a background: the box is available
    // once one exists.
    bool absorbanceEnabled = false;
    // The Absorbance box's tool tip (empty while it is available).
    std::string AbsorbanceTip() const { return absorbanceEnabled ? "" : kNoBackgroundTip; }

protected:
    BackgroundPageModel(PaneHost& host, const Traits& traits, Environment env, Devices devices);

    // The units tokens after the AutoPM token.
    virtual std::string UnitsTokens() const = 0;
    // Tokens after " -autoscale" and properties after "Fluorescence".
    virtual void AddOptionTokens(std::string&) const {}
    virtual void AddOptionProperties(DataStore&) const {}
    // The calibration value the dialog's Apply (or the run's message) hands on.
    virtual void ApplyCalibrationValue(double) {}
    // Reads the auto-absorbance value into the page and the process; clears
    // `auxAbsorbance` (after a message) when it cannot be read.
    void LoadAutoAbsorbance();
    // The dialog's value as the page keeps it.
    virtual double CalibrationDialogValue(double value) const { return value; }

    Environment m_env;

private:
    Traits m_traits;
    double m_keptCalibration = 1.0;
};
