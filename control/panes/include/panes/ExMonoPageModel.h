#pragma once
// The excitation monochromator page's model: the standard page's axis,
// moves and template exchange, scanning the excitation monochromator while
// the emission monochromator stands at one wavelength. The emission
// wavelength travels in the axis name as " -exmono -emission %f". The page
// does not move either device when it starts, and knows no CCD rule.

#include "panes/MonoPageModel.h"

class ExMonoPageModel : public MonoPageModel {
public:
    static constexpr int kPageId = 304;
    static constexpr char kExcitationGroup[] = "Excitation mono (Mono 1)";

    struct FluorescenceDevices {
        MonoPageModel::Devices excitation;
        Mono* emission = nullptr;
        static FluorescenceDevices Current();
    };

    ExMonoPageModel(PaneHost& host, FluorescenceDevices devices, Links links = {});
    ~ExMonoPageModel() override;

    // ---- Page hooks (the view calls these in place of the standard page's) ----
    void InitPage();
    int ExchangeDataStore(DataStore& templ, int direction);
    void OnPageActivated(bool shown);
    void Shutdown();
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    intptr_t OnMessageValue(const PrivateMessage& message);
    void AdvancedAccepted(const AdvMonoSetupModel& dialog);

    // ---- Commands --------------------------------------------------------------
    void OnSetEmission();
    void OnEmissionMove();
    void OnRefresh();
    enum class Focus { Other, Wavelength, Bandwidth, ScanEdit, Emission };
    void OnEnter(Focus focus);

    // " -exmono -emission %f" with the page's emission wavelength.
    std::string EmissionTokens() const;
    double EmissionEditValue() const;

    // ---- Overrides of the standard page's rules ---------------------------------
    void EnableControls(bool enable) override;
    void MoveMonochromator(double w, double b, double e, bool setBandwidth,
                           bool separate) override;
    std::string MoveFailureText(ResultCode code) const override;
    void LabelAxis(double bandwidth, Dimension& axis) override;
    Dimension StoredAxis() override;
    void RelabelForSet(double bandwidth) override;

    // ---- State -------------------------------------------------------------------
    Mono* emissionMono = nullptr;
    int emissionReady = 0;
    double emissionWavelength = 0.0;
    bool ignoreExUpdates = false, ignoreEmUpdates = false;
    std::string emissionText;
    bool emissionEnabled = true, setEmissionEnabled = true;
    EditRange emissionRange;

protected:
    void MoveFailed(ResultCode code) override;

private:
    void EmissionMoveDone(double w, ResultCode code);
    void EnableDirect(bool on);
    void TakeEmissionEdit();

    Mono* m_emission;
    MonoListeners m_emissionListener{m_host};
};
