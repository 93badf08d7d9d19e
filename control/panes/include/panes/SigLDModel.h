#pragma once
// The linear dichroism page (page 275) without its widgets: the measurement
// property "LinearDichroism" with its options (AutoPM, background
// subtraction, automatic absorbance, auto-scale) and the auxiliary
// properties; background runs through the main form view, the background
// (LDBaselineStore) kept as "LDCal.dsx" in the program's temporary folder
// and reloaded on request; the LD constants from "LDConf.conf" and the
// automatic-absorbance value from "AutoABS.conf".

#include "panes/SigCDModel.h"
#include "panes/SignalPageModel.h"

#include "shell/PreferenceRecord.h"

#include <string>

class SigLDModel : public SignalPageModel {
public:
    static constexpr int kPageId = 275;
    static constexpr char kConfigFile[] = "LDConf.conf";
    static constexpr char kBackgroundFile[] = "LDCal.dsx";
    static constexpr char kDemodulationText[] =
        "Error! Failed to set LD AC demodulation frequency. Check detector type and connection.";
    static constexpr char kRecallOpenFormat[] =
        "Sorry!\nCan't open %s.\n\nCheck that the file exists and/or file permissions.";
    static constexpr char kRecallReadFormat[] =
        "There was an error loading the last LD background.\n\nCan't open %s.\n\nCheck that the "
        "file exists and/or file permissions.";
    static constexpr char kRecallAssignText[] =
        "There was an error loading the last Linear-Dichroism background.";
    static constexpr char kRecalledText[] =
        "The last Linear-Dichroism background was successfully reloaded.\n";
    static constexpr char kBackgroundNotSavedFormat[] =
        "Error! The LD background could not be written to file.\n\n%s\n";

    using Devices = SigCDModel::Devices;
    using Environment = SigCDModel::Environment;

    SigLDModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigLDModel() override;

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;

    void OnInitDialog();
    void Configure();
    void OnBackground();
    bool OnRecall();
    void RefreshAutoSubtract();
    bool SaveBackground();

    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void OnEngineEvent(int id);
    void OnDestroy();

    const Environment& Env() const { return m_env; }
    void SetEnvironment(Environment env) { m_env = std::move(env); }

    // Fields (the controls show them).
    bool absorbance = true;
    bool fluorescence = false;
    bool autoPM = true;
    bool autoSubtract = false;
    double autoAbsValue = 0.0;
    bool hvChanged = false;
    bool backgroundPending = false;
    bool backgroundAvailable = false;
    bool configured = false;
    int sequencingMode = -1;
    bool inactive = true;
    std::string templateTitle;

    // Control states.
    ControlState backgroundButton{true, "&Background"};
    bool recallEnabled = true;
    bool fluorescenceEnabled = false;
    bool autoSubtractEnabled = false;

private:
    Environment m_env;
    Devices m_devices;
    PreferenceRecord m_preferences{};
};
