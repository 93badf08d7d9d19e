#pragma once
// T-format fluorescence polarisation: the signal page (page 256) that writes
// "FluoPolarisation -tformat" and the set-up wizard it opens. Detector 1
// sees the parallel arm, detector 3 the perpendicular one.
//
// The wizard walks through zeroing both HVs, an AutoPM of both detectors,
// the scattered-light offsets with the input polariser in its 'V' and 'H'
// positions, and the measurement of the G factor. It reads and writes the
// process-wide T-format values of the acquisition core:
//   FPTCorrectionFactor      the G factor,
//   FPTCalibrationTolerance  the precision wanted, as a squared fraction,
//   FPTBackground1/3         the 'V' (measure) offsets of detectors 1 and 3,
//   FPTCalBackground1/3      the 'H' (set-up) offsets, used by the G run.
// The AutoPM and offset reads are timed steps on the host's clock; the G
// factor run is an acquisition the page asks the view for, its progress
// arriving as posted messages.

#include "panes/FPDialogModels.h"
#include "panes/SignalPageModel.h"
#include "panes/StepSequence.h"

#include "shell/PreferenceRecord.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Acquire;
class DataStore;
class Mono;
class PMU;

class SigFPTModel : public SignalPageModel {
public:
    static constexpr int kPageId = 256;
    static constexpr char kProperty[] = "FluoPolarisation";
    static constexpr char kToken[] = " -tformat";

    SigFPTModel(PaneHost& host, Mono* mono);
    ~SigFPTModel() override;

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
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void Destroy();

    void OnDisplayMode(int mode);
    // "Setup...": busy from the first call until the second.
    void BeginSetup();
    void EndSetup();

    int displayMode = 0; // 0 polarisation, 1 anisotropy, 2 raw
    bool totalFluorescence = true;
    double gFactor = 1.0;
    bool gFactorPending = false;

private:
    Mono* m_mono;
    PreferenceRecord m_preferences;
    bool m_busy = false;
};

class FPTWizSheetModel {
public:
    static constexpr int kPageCount = 6;
    static constexpr int kGFactorPage = 4;
    static constexpr char kTitle[] = "Fluorescence-Polarisation Setup";
    static constexpr std::array<const char*, kPageCount> kPageTitles = {
        "Step 1 - Getting ready",
        "Step 2 - Set Target Voltage",
        "Step 3 - OPTIONAL- Set Channel Offsets - Part 1",
        "Step 4 - OPTIONAL - Set Channel Offsets - Part 2",
        "Step 5 - Measure 'G' Factor",
        "Step 5 - Finished!",
    };
    static constexpr char kNoPeriodText[] =
        "The offsets cannot be measured: the acquisition device reports a sample period of "
        "0.\n";
    static constexpr char kReadTimeoutText[] =
        "The offset measurement did not finish in time and has been stopped.\n";
    static constexpr unsigned kAutoPMBusy = 0x10000003u;
    static constexpr int kAutoPMSettleMs = 250;
    static constexpr int kAutoPMGiveUpMs = 1500;
    static constexpr int kAutoPMPollMs = 10;
    static constexpr int kReadPollMs = 10;
    static constexpr int kReadGraceMs = 5000;

    struct Devices {
        PMU* parallel = nullptr;      // detector 1
        PMU* perpendicular = nullptr; // detector 3
        Acquire* acquire = nullptr;
    };

    // host: the wizard's own window; owner: posts to the T-format page.
    FPTWizSheetModel(PaneHost& host, Devices devices, PagePoster owner);
    ~FPTWizSheetModel();
    FPTWizSheetModel(const FPTWizSheetModel&) = delete;
    FPTWizSheetModel& operator=(const FPTWizSheetModel&) = delete;

    // Subscribes to engine events 0..2 and client events 3, 5 and 6.
    void InitDialog();
    // Stops listening (the window goes); callable twice.
    void Shutdown();

    // ---- Step 1 ----
    void ZeroHV();
    // ---- Step 2: both AutoPMs as timed steps; clears the four offsets ----
    void StartAutoPM();
    // ---- Steps 3 ('V', position 0) and 4 ('H', position 1) ----
    void MeasureOffsets(int position);
    void ZeroOffsets(int position);
    // ---- Step 5 ----
    void OnMeasureGFactor();
    void OnStopGFactor();
    void AddIteration(float g, float v);
    void StartGFactor();
    void StopGFactor();

    // Next or Back while page `activePage` is shown; OK or Cancel.
    void OnPageChange(int activePage);
    void OnClose(bool accept);
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // WM_SIGNAL_VALUE: one more G-factor iteration.
    intptr_t OnMessageValue(const PrivateMessage& message);

    // An AutoPM or offset read is under way.
    bool Working() const { return m_working; }
    // Called when a timed operation has changed what the pages show.
    std::function<void()> refresh;

    // Step 2.
    float targetPercent = 30.0f;
    float hv1 = 0.0f, hv3 = 0.0f;
    bool autoPMDone = false;
    // Steps 3 and 4: [position][0 detector 1, 1 detector 3].
    double offsets[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    // Sheet and step 5.
    bool measuring = false;
    double sheetGFactor = 1.0;
    float gFactor = 1.0f;
    int iterations = 0;
    float requiredPrecision = 10.0f;
    float precision = 0.0f;
    float plusMinus = 0.0f;
    int progress = 0;

private:
    void Begin();
    void End();
    std::vector<StepSequence::Step> AutoPMSteps(PMU* channel, float* result);

    PaneHost& m_host;
    Devices m_devices;
    PagePoster m_owner;
    bool m_subscribed = false;
    bool m_working = false;
    // Settings of a channel an AutoPM changed, put back when it ends.
    struct Saved {
        PMU* channel = nullptr;
        float target = 0.0f;
        float timeout = 0.0f;
    };
    std::shared_ptr<Saved> m_saved;
    std::unique_ptr<StepSequence> m_steps;
};
