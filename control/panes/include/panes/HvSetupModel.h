#pragma once
// The HV set-up dialog (CSetHvDlg with its pages CSigAbsSetHv, 242, and
// CSetHv, 249) without its widgets: one detector channel's high voltage set
// by hand (applied only when it differs from the present value by more than
// 0.1 V) or by AutoPM, and the AutoPM target signal. Every applied voltage
// is told to the panes (WM_HV_SETUP_RESULT with the channel number, relayed
// by the main form view). AutoPM's request and wait run as timed steps on
// the host's clock (10, 100 and 250 ms waits, polls every 10 ms up to the
// channel's time-out), so the window keeps answering.

#include "panes/PaneHost.h"

#include <atomic>
#include <string>

class APD;
class PMU;

// The AutoPM target that counts as the default (volts); 8.0 at start.
extern std::atomic<double> DefaultAutoPMTarget;

class SetHvDialogModel;

// One page of the dialog; advanced is the page with the target (249).
class SetHvPageModel {
public:
    static constexpr double kMaxHv = 1000.0, kMaxTarget = 10.0;

    SetHvPageModel(SetHvDialogModel& dialog, bool advanced);

    bool Advanced() const { return m_advanced; }
    // Shown: takes the dialog's device, its voltage and target.
    void OnPageActivated();
    // Applies v (volts) when it differs from the present value by more
    // than 0.1 V; false when v is outside 0..1000 (nothing applied).
    bool ApplyHV(double v);
    // The voltage edit changed: applied at once with instant effect.
    void OnHvEdited(double v);
    void OnInstantEffect(bool on, double v);
    // "&AutoPM": the target first (advanced page), then the dialog's request.
    void OnAutoPM(double targetValue, bool useDefault);
    // The AutoPM ended: the voltage the electronics reports.
    intptr_t OnAutoPMDone();
    // "&OK": applies v; answers IDOK when a voltage was applied, else IDCANCEL.
    int OnOK(double v, double targetValue);
    // "&Default" (advanced page).
    void OnDefault(bool on);

    double hv = 0.0;
    double target = 0.0;
    bool useDefaultTarget = false;
    bool instantEffect = false;
    bool applied = false;
    bool targetEnabled = true;

private:
    SetHvDialogModel& m_dialog;
    PMU* m_device = nullptr;
    bool m_advanced;
};

class SetHvDialogModel {
public:
    static constexpr int kSimplePage = 242, kAdvancedPage = 249;
    static constexpr char kBiasText[] = "The bias voltage could not be applied to the LAAPD device.";
    static constexpr char kTargetNotReachedText[] =
        "The AutoPM function failed to reach the target signal voltage\nwithin the specified "
        "timeout period.\n\nPlease check the AutoPM parameters and try again.\n";
    static constexpr char kUnknownText[] =
        "An unknown error occurred.\nPress the \"System Reset\" button in Electronics and "
        "Communications Device Window.";

    // host: the dialog's own window; apd: the photodiode whose bias an
    // avalanche-photodiode channel needs (may be null).
    SetHvDialogModel(PaneHost& host, PMU* device, APD* apd);

    void SetDevice(PMU* device) { m_device = device; }
    PMU* GetDevice() const { return m_device; }
    PaneHost& Host() { return m_host; }
    // The page the dialog opens on: the simple one while the channel's
    // target is the default (within 0.01 V).
    int InitialPage() const;
    static std::string Caption(int channel);
    std::string Caption() const;

    // The page shown (its model); currentPageId follows the toggle.
    void SetActivePage(SetHvPageModel* page) { m_active = page; }
    SetHvPageModel* ActivePage() const { return m_active; }
    int ToggledPage();

    // A page applied a voltage: the panes are told.
    void HvApplied();
    // "&AutoPM": 1 when refused or failed at once; 0 when the timed wait
    // follows (busy until it ends).
    int OnAutoPMRequest();
    bool AutoPMActive() const { return m_autoPM; }
    unsigned LastAutoPMCode() const { return m_code; }

    int currentPageId = kSimplePage;
    bool instantEffect = false;

private:
    void StartAutoPM(bool retried);
    void BeginWait();
    void Poll(int64_t deadlineMs);
    void Finish();

    PaneHost& m_host;
    PMU* m_device;
    APD* m_apd;
    SetHvPageModel* m_active = nullptr;
    bool m_autoPM = false;
    unsigned m_code = 0;
};
