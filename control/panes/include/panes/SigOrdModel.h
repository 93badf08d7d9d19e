#pragma once
// The optical rotation page (page 277) without its widgets: the measurement
// property "OpticalRotation -mdeg" with its options and the auxiliary
// properties; background runs (ORDBaselineStore) kept as "ORDCal.dsx" in
// the program's temporary folder and as a dated copy below the user's data
// folder ("Orvane/Quellmark/ORDBaselines/"); the ORD calibration constants
// from and to "ORDConf.conf", calibration runs for the calibration dialog;
// the electronics' HV shutdown off while the page is shown.

#include "panes/PemPageModel.h"

#include <string>

class EUCommsServices;
class SSC;

class SigOrdModel : public BackgroundPageModel {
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

    struct Devices : PemPageModel::Devices {
        EUCommsServices* comms = nullptr;
        SSC* ssc = nullptr;
        static Devices Current();
    };

    SigOrdModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigOrdModel() override;

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int LoadChannelSpec(DataStore& templ);

    void OnInitDialog();
    void Configure();
    // The value from the dialog's Apply: in force and in "ORDConf.conf".
    bool OnCalibrationValue(double value);
    // The channel "&PMU" sets up (channel 4), or null.
    PMU* DcChannel() const { return m_devices.channels[4]; }

    // Fields (the controls show them).
    bool detectorsConnected = false;
    double gChan = 1.0, j0 = 0.0, j2 = 0.4318;

    // The page's names for the state it shares with the other background pages.
    bool& absorbance = auxAbsorbance;
    bool& fluorescence = auxFluorescence;
    bool& backgroundPending = backgroundRunning;
    bool& configured = initialised;
    bool& inactive = hidden;
    bool& calibrationPending = calibrating;
    double& calValue = calibrationValue;

protected:
    std::string UnitsTokens() const override { return {}; }
    void ApplyCalibrationValue(double value) override { OnCalibrationValue(value); }

private:
    EUCommsServices* m_comms = nullptr;
    SSC* m_ssc = nullptr;
};
