#pragma once
// The fluorescence polarisation pages of the signal-mode pane (page 119):
// CSigFPWin (AC detector 5, DC detector 4) and, with an avalanche
// photodiode, CSigFP4Win (AC 2, DC 3). Both write "FluoPolarisation" with
// its tokens, the property lists of the background, calibration and HV
// AutoSet runs, keep their calibration constants in "FPConf.conf" (read and
// written at the same path below the configuration root) and save the HV
// record ("FPHV.dsx") and background ("FPBG.dsx") the FP client measured to
// the program's temporary folder.

#include "panes/SignalPageModel.h"

#include "shell/PreferenceRecord.h"

#include <string>

class DataStore;
class PMU;
class Mono;
struct FPCalibrationSet;

class SigFPModel : public SignalPageModel {
public:
    static constexpr int kPageId = 119;
    static constexpr char kProperty[] = "FluoPolarisation";
    static constexpr char kConfigName[] = "FPConf.conf";
    static constexpr char kHVFile[] = "FPHV.dsx";
    static constexpr char kBackgroundFile[] = "FPBG.dsx";
    static constexpr char kBadValueText[] =
        "The new FP Calibration value was not applied as it appears to be inappropriate.\n";
    static constexpr char kSavedText[] =
        "The new FP Calibration value has been successfully applied and saved.\n";
    static constexpr char kHVAppliedText[] =
        "The new FP HV value(s) has(have) been successfully applied.\n";
    static constexpr char kNoDetectorText[] = "Error! No suitable detector detected.\n";
    static constexpr char kNotConfiguredText[] =
        "Error! The Fluorescence Polarization option is not correctly configured.\nContact ORV "
        "Technical Support at ";
    static constexpr char kDemodulationText[] =
        "Error! Failed to set the FP detector demodulation frequency.\n";
    static constexpr char kFileErrorFormat[] = "The file %s could not be written.\n";

    // What differs between the two pages.
    struct Variant {
        int acChannel = 5;
        int dcChannel = 4;
        FPCalibrationSet* constants = nullptr;
        DataStore& (*hvStore)() = nullptr;
        DataStore& (*backgroundStore)() = nullptr;
        const char* totalWarning = "";
        const char* unsavedText = "";
        bool fourChannel = false;
        static Variant Standard();    // CSigFPWin
        static Variant FourChannel(); // CSigFP4Win
    };
    struct Devices {
        PMU* ac = nullptr;
        PMU* dc = nullptr;
        Mono* mono = nullptr; // the monochromator a calibration run stands at
    };

    SigFPModel(PaneHost& host, Variant variant, Devices devices, std::string tempFolder);
    ~SigFPModel() override;

    // ---- Page hooks ----------------------------------------------------------
    void InitDialog();
    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int LoadChannelSpec(DataStore& templ);
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;
    int GetUnitsCode() const override;
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnMessageValue(const PrivateMessage& message) override;
    void Destroy();

    // ---- Controls ----------------------------------------------------------------
    void OnDisplayMode(int mode);
    // Answers the warning shown when the box was cleared (empty otherwise).
    void OnTotalFluorescence(bool on);
    void OnBackground();
    void StartRun(bool calibration);
    // "Set HV": false (the message shown) without a DC detector; otherwise
    // the target the dialog starts from.
    bool BeginSetHV(float* oldTarget);
    void EndSetHV(bool accepted, float target, bool autoSetDone);
    // "Calibrate": the value the dialog starts from (busy until EndCalibrate).
    double BeginCalibrate();
    void EndCalibrate(bool accepted, double value);
    void OnCalibrationValue(double value);

    // ---- Files -------------------------------------------------------------------
    void LoadConstants();
    // Writes the constants; false (with the variant's message) when the file
    // could not be written.
    bool SaveConstants();
    // The store into the temporary folder; false (with a message naming the
    // path) when it could not be written.
    bool SaveStore(DataStore& (*store)(), const char* name);
    std::string ConfigFile() const;

    // ---- State -------------------------------------------------------------------
    bool autoSubtract = false;
    int displayMode = 0;
    bool totalFluorescence = true;
    int sequencingMode = -1;
    double calValue = 1.0, gChan = 1.72, j0 = 0.0, j2 = -0.4318;
    double savedCalValue = 1.0;
    bool active = false;
    bool referenceHV = false;
    bool calibrationPending = false, autoSetPending = false, backgroundPending = false;
    const Variant& GetVariant() const { return m_variant; }
    const Devices& GetDevices() const { return m_devices; }

private:
    void OnEngineEvent(int event);

    Variant m_variant;
    Devices m_devices;
    std::string m_tempFolder;
    PreferenceRecord m_preferences;
    bool m_oldReference = false;
    float m_oldTarget = 0.0f;
    bool m_busy = false;
};
