#pragma once
// The optical rotation page (page 277) without its widgets: the measurement
// property "OpticalRotation -mdeg" with its options and the auxiliary
// properties; background runs (ORDBaselineStore) kept as "ORDCal.dsx" in
// the program's temporary folder and as a dated copy below the user's data
// folder ("Orvane/Quellmark/ORDBaselines/"); the ORD calibration constants
// from and to "ORDConf.conf", calibration runs for the calibration dialog;
// the electronics' HV shutdown off while the page is shown.

#include "panes/SigCDModel.h"
#include "panes/SignalPageModel.h"

#include "shell/PreferenceRecord.h"

#include <string>

class EUCommsServices;
class SSC;

class SigOrdModel : public SignalPageModel {
public:
    static constexpr int kPageId = 277;
    static constexpr char kConfigFile[] = "ORDConf.conf";
    static constexpr char kBackgroundFile[] = "ORDCal.dsx";
    static constexpr char kArchiveFolder[] = "/Orvane/Quellmark/ORDBaselines";
    static constexpr char kNoConfigFormat[] =
        "Can't open configuration file %s\n\nPlease perform ORD Calibration procedure.\n";
    static constexpr char kDemodulationText[] =
        "Error! Failed to set LD AC demodulation frequency. Check detector type and connection.";
    static constexpr char kNotAdministratorText[] =
        "Sorry!\nThe ORD calibration procedure may only be performed by users with "
        "Administitative privileges.\n";
    static constexpr char kNotStoredFormat[] =
        "Error! The new ORD calibration could not be written to file.\n\n%s\n\nPlease check "
        "file permissions.\n\n";
    static constexpr char kStoredText[] =
        "The new ORD calibration value has been successfully stored.\n";
    static constexpr char kBackgroundNotSavedFormat[] =
        "Error! The ORD background could not be written to file.\n\n%s\n";

    struct Devices : SigCDModel::Devices {
        EUCommsServices* comms = nullptr;
        SSC* ssc = nullptr;
        static Devices Current();
    };
    using Environment = SigCDModel::Environment;

    SigOrdModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigOrdModel() override;

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;
    int LoadChannelSpec(DataStore& templ);

    void OnInitDialog();
    void Configure();
    void OnBackground();
    void RefreshAutoSubtract();
    bool SaveBackground();
    // "&Show": whether ORDBaselineStore holds a raw background to show; the
    // view runs the quick view and hands its OK here.
    bool CanShowBackground() const;
    bool OnQuickViewAccepted(const DataStore& store);
    // "Calibration...": false (after a message) for a non-administrator;
    // otherwise the view runs the dialog between these two.
    bool BeginCalibrationDialog();
    void EndCalibrationDialog(bool ok, double value);
    // The value from the dialog's Apply: in force and in "ORDConf.conf".
    bool OnCalibrationValue(double value);
    // The channel "&PMU" sets up (channel 4), or null.
    PMU* DcChannel() const { return m_devices.channels[4]; }

    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void OnEngineEvent(int id);
    void OnDestroy();

    const Environment& Env() const { return m_env; }
    void SetEnvironment(Environment env);

    // Fields (the controls show them).
    bool absorbance = true;
    bool fluorescence = false;
    bool autoPM = true;
    bool autoSubtract = false;
    double autoAbsValue = 0.0;
    bool detectorsConnected = false;
    int sequencingMode = -1;
    bool inactive = true;
    bool calibrationPending = false;
    bool backgroundPending = false;
    double calValue = 1.0, gChan = 1.0, j0 = 0.0, j2 = 0.4318;
    bool hvChanged = true;
    bool backgroundAvailable = false;
    bool configured = false;
    std::string templateTitle;

    // Control states.
    ControlState backgroundButton{true, "&Background"};
    bool showEnabled = true;
    bool calibrationEnabled = false;
    bool fluorescenceEnabled = false;
    bool autoSubtractEnabled = false;

private:
    Environment m_env;
    Devices m_devices;
    PreferenceRecord m_preferences{};
    double m_keptCalibration = 1.0;
};
