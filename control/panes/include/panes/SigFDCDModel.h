#pragma once
// The FDCD page (page 347, fluorescence-detected circular dichroism)
// without its widgets: the measurement property "CircularDichroism -fdcd"
// with its options and the auxiliary properties; the FDCD calibration value
// from "FDCDConf.conf" into the process-wide FDCDCalibrationFactor. The PEM
// set-up is the CD page's. Also the FDCD calibration dialog's model
// (FDCDCalibModel), which applies the value and, for an administrator,
// saves it to the same file.

#include "panes/PaneHost.h"
#include "panes/PemPageModel.h"
#include "panes/SigCDModel.h"

#include <string>

class APD;

class SigFDCDModel : public PemPageModel {
public:
    static constexpr int kPageId = 347;
    static constexpr char kConfigFile[] = "FDCDConf.conf";

    struct Devices : PemPageModel::Devices {
        APD* apd = nullptr;
        static Devices Current();
    };

    // Reads "Cal" from "FDCDConf.conf"; Ok (value written) only for
    // 0 < |v| <= 2000.
    static SigCDModel::CalibrationRead ReadCalibration(double& value);
    // Replaces "FDCDConf.conf" with value; false when it could not be written.
    static bool WriteCalibration(double value);

    SigFDCDModel(PaneHost& host, Devices devices = Devices::Current());
    ~SigFDCDModel() override;

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;
    int LoadChannelSpec(DataStore& templ);

    void OnInitDialog();
    void Initialise();
    void OnUnits(int value); // 0 delta A, 1 millidegrees
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

    PMU* SignalChannel() const { return m_signal; }

    // Fields (the controls show them).
    int units = 1;
    bool auxFluorescence = false;
    bool detectorsReady = false;
    double calibrationValue = 0.0;
    bool initialised = false;
    bool calibrationEnabled = false;

protected:
    bool IsPageDetector(intptr_t channel) const override;

private:
    APD* m_apd = nullptr;
    PMU* m_signal = nullptr;
    PMU* m_second = nullptr;
};

class FDCDCalibModel {
public:
    static constexpr char kHelpText[] =
        "Enter the new FDCD Calibration Value and press Apply and/or OK.\nIf you have "
        "Administrative privileges, you can optionally\nsave the new calibration value to the "
        "configuration file.\nAlternatively, press Cancel to revert to the previous value.\n\n";
    static constexpr char kNotSavedFormat[] =
        "Error! The FDCD calibration value was not saved.\n\n%s\n";
    static constexpr char kSavedText[] = "FDCD calibration value sucessfully saved.\n";
    static constexpr char kSaveQuestion[] =
        "The FDCD calibration value has not been saved. Do you wish you save it?";

    explicit FDCDCalibModel(PaneHost& host);

    void OnInitDialog();
    void OnValueEdited() { applyEnabled = true; }
    void OnApply();
    bool OnSave();
    void OnHelp();
    // true: the dialog closes with OK.
    bool OnAccept();

    double calValue = 0.0;
    double initialValue = 0.0;
    bool saved = false;
    bool saveEnabled = false;
    bool applyEnabled = false;

private:
    PaneHost& m_host;
};
