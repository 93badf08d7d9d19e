#pragma once
// The fluorescence page of the signal-mode pane (page 117): which detector
// channel records the signal (the fluorescence detector 3, else 4 or 1),
// two channels side by side ("dual"), emission or excitation scanning
// (which monochromator page the view shows) and the detector high voltage
// as an extra property. Writes "Fluorescence" with its option tokens.

#include "panes/SignalPageModel.h"

#include "shell/PreferenceRecord.h"

#include <functional>
#include <string>
#include <vector>

class Mono;
class PMU;

class SigFluModel : public SignalPageModel {
public:
    static constexpr int kPageId = 117;
    static constexpr char kProperty[] = "Fluorescence";
    static constexpr char kNoEmissionMonoText[] = "Failed to enable emission mono.\n";

    struct Links {
        // Reaches the signal-mode pane (WM_AUTOPM_START).
        std::function<void(unsigned, uintptr_t, intptr_t)> postToPane;
        // Whether a main form view is there to show a monochromator page;
        // empty counts as yes.
        std::function<bool()> hasView;
    };

    // channels: the detector channels by number 1..5 (element 0 unused);
    // emission: the emission monochromator, or null.
    SigFluModel(PaneHost& host, PMU* const channels[6], Mono* emission, Links links = {});
    ~SigFluModel() override;

    // ---- Page hooks ----------------------------------------------------------
    void InitDialog();
    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int AddDimensions(DataStore& templ, int flag) override;
    int GetUnitsCode() const override { return 4; }
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // Leaves the engine events.
    void Destroy();

    // ---- Controls ----------------------------------------------------------------
    void OnEmissionMono(bool on);
    // 0 emission scanning, 1 excitation scanning.
    void OnScanDirection(int direction);
    void OnDual(bool on) { dual = on; }
    // "AutoPM": the pane starts AutoPM on each target channel.
    void OnAutoPM();
    // The channels the "PMU" and "AutoPM" buttons act on, in order.
    std::vector<int> TargetDetectors() const;
    PMU* Channel(int n) const { return n >= 1 && n <= 5 ? m_channels[n] : nullptr; }

    // ---- Internal operations, public for tests ---------------------------------
    int SelectDetectors();
    int SelectDetectorFromOption(int kind);
    std::string BuildChannelToken() const;
    // 1 with page 1, 2 (emission) or 3 (excitation) asked of the view; 0
    // without a view.
    int SelectMonoPage(int mode);
    void UpdateControls();

    // ---- State -------------------------------------------------------------------
    bool dual = false;
    bool emissionMonoOn = false;
    int scanDirection = 0;
    int scanMode = 0;
    bool useFluorescenceDetector = false;
    bool recordHV = false;
    PMU* primaryDetector = nullptr;
    PMU* secondaryDetector = nullptr;
    int detectorCount = 0;
    bool running = false;
    Mono* emissionMono = nullptr;
    int sequencingMode = -1;

    bool dualEnabled = false, emissionMonoEnabled = false, scanEnabled = false;

private:
    static int Number(PMU* p);

    PMU* m_channels[6] = {};
    Mono* m_emission;
    Links m_links;
    PreferenceRecord m_preferences;
};
