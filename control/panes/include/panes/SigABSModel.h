#pragma once
// The absorbance signal page (page 114) without its widgets: absorbance or
// transmission on one detector channel (channel 1 when it answers, else the
// CD DC channel 4), written as the measurement property "Absorbance" with
// its option tokens; reference runs through the main form view, the
// reference kept in AbsReferenceStore and saved as "AbsCal.dsx" in the
// program's temporary folder, reloaded on request.

#include "panes/SigCDModel.h"
#include "panes/SignalPageModel.h"

#include "shell/PreferenceRecord.h"

#include <string>

class PMU;

class SigABSModel : public SignalPageModel {
public:
    static constexpr int kPageId = 114;
    static constexpr char kReferenceFile[] = "AbsCal.dsx";
    static constexpr char kRecallFailedFormat[] =
        "Can't open %s.\n\nCheck that the file exists and/or file permissions.";
    static constexpr char kRecalledText[] = "Previous Absorbance reference successfully loaded.";
    static constexpr char kReferenceNotSavedFormat[] =
        "Error! The absorbance reference could not be written to file.\n\n%s\n";

    using Devices = SigCDModel::Devices;
    using Environment = SigCDModel::Environment;

    SigABSModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigABSModel() override;

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;

    void OnInitDialog();
    // Buttons and boxes.
    void OnTransmission(int value); // 0 absorbance, 1 transmission
    void OnFluorescence();
    void OnReference();
    bool RecallReference();
    // The channel "P&MU..." sets up (channel 3), or null.
    PMU* FluorescenceChannel() const { return m_devices.channels[3]; }
    // Around the modal HV set-up dialog.
    void BeginHvSetup() { hidden = true; }
    void EndHvSetup() { hidden = false; }

    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnEngineEvent(int id);
    void EnableControls(bool enable);
    bool SaveReference();
    void OnDestroy() override;

    int DetectorChannel() const { return m_detectorChannel; }
    PMU* Detector() const { return m_detector; }
    const Environment& Env() const { return m_env; }
    void SetEnvironment(Environment env) { m_env = std::move(env); }

    // Fields (the controls show them).
    bool autoPM = true;
    bool transmission = false;
    bool auxFluorescence = false;
    bool referenceRunning = false;
    bool relativeLoaded = false;
    bool hvChanged = false;
    bool hidden = true;
    int sequencingMode = -1;
    std::string templateTitle;

    // Control states.
    ControlState baselineButton{true, "&Baseline"};
    bool recallEnabled = true;
    bool pmuEnabled = false;
    bool pmuVisible = true;
    bool fluorescenceEnabled = false;
    bool modeEnabled = true; // both radio buttons and "A&uto HV"

private:
    void FindDetector();
    void SetBaselineText();

    Environment m_env;
    Devices m_devices;
    PreferenceRecord m_preferences{};
    int m_detectorChannel = -1;
    PMU* m_detector = nullptr;
};
