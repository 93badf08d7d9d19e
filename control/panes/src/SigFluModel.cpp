/*
 * Keeps the state of the fluorescence signal page and turns it into template properties and back.
 * SelectDetectors picks a primary and a secondary detector from the fitted channels; tokens,
 * dimensions, HV remarks and AutoPM targets are all derived from that pair, so it has to run
 * first, as InitDialog makes sure. The monochromator scan is held as scanMode and scanDirection,
 * and SelectMonoPage passes it on to the view. While the page is shown it listens to engine
 * events, whose run state and sequencing mode lock or free the controls.
 */
#include "panes/SigFluModel.h"

#include "datamodel/DataStore.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

SigFluModel::SigFluModel(PaneHost& host, PMU* const channels[6], Mono* emission, Links links)
    : SignalPageModel(host, kPageId), m_emission(emission), m_links(std::move(links)),
      m_preferences(DefaultPreferences()) {
    // An index equals its channel number, so slot 0 of the array passed in is not read. A null
    // array stands for no channels.
    for (int n = 1; n <= 5; ++n) m_channels[n] = channels ? channels[n] : nullptr;
}

SigFluModel::~SigFluModel() { Destroy(); }

void SigFluModel::Destroy() { SubscribeEngineEvents(false); }

// A missing detector counts as 0, which matches none of the channel numbers tested in
// BuildChannelToken.
int SigFluModel::Number(PMU* p) { return p ? p->GetModuleWord1() : 0; }

void SigFluModel::InitDialog() {
    scanMode = 0;
    recordHV = false;
    autoScale = m_preferences.autoScale != 0;
    // Comes before UpdateControls, which reads detectorCount to decide on dualEnabled.
    SelectDetectors();
    emissionMono = m_emission;
    UpdateControls();
    scanMode = 0;
}

// Channel 3 leads when present and takes channel 4, or else channel 1, as its partner. Without
// channel 3 a single detector is used, 4 before 1. With channels 1 and 4 fitted the primary is 4
// and the count 1; with 1 and 3 the primary is 3, the secondary 1 and the count 2.
int SigFluModel::SelectDetectors() {
    PMU* const three = m_channels[3];
    PMU* const four = m_channels[4];
    PMU* const one = m_channels[1];
    primaryDetector = secondaryDetector = nullptr;
    if (three) {
        primaryDetector = three;
        secondaryDetector = four ? four : one;
    } else {
        primaryDetector = four ? four : one;
    }
    detectorCount = (primaryDetector ? 1 : 0) + (secondaryDetector ? 1 : 0);
    useFluorescenceDetector = detectorCount >= 1 && three;
    dualEnabled = detectorCount == 2;
    return detectorCount;
}

int SigFluModel::SelectDetectorFromOption(int kind) {
    if (detectorCount == 0) return 0;
    const int p = Number(primaryDetector);
    // A lone detector leaves nothing to choose, so kind is ignored and the flag follows the
    // detector's own number.
    if (detectorCount == 1) {
        useFluorescenceDetector = p == 3;
        return 1;
    }
    if (kind == 3 || p == 3) useFluorescenceDetector = true;
    else if (kind == Number(secondaryDetector)) useFluorescenceDetector = false;
    return 1;
}

// The fluorescence flag decides first, then the primary detector's number: a lone channel 4 yields
// the keyword plus " -cd". A primary numbered 2, say, falls back to -flu.
std::string SigFluModel::BuildChannelToken() const {
    bool flu = false, abs = false, cd = false;
    if (useFluorescenceDetector) {
        flu = true;
    } else {
        const int n = Number(primaryDetector);
        if (n == 1) abs = true;
        else if (n == 4) cd = true;
        else if (n == 3 && secondaryDetector) {
            const int s = Number(secondaryDetector);
            abs = s == 1;
            cd = s == 4;
        } else flu = true;
    }
    std::string text = kProperty;
    if (flu) text += " -flu";
    if (abs) text += " -abs";
    if (cd) text += " -cd";
    return text;
}

int SigFluModel::AddToTemplate(DataStore& templ) {
    if (!primaryDetector) return 0;
    // Old properties are dropped so that the token lands at index 0, where ExchangeChannelSpec
    // looks for it.
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(BuildChannelToken());
    return 1;
}

int SigFluModel::BuildDisplaySpec(DataStore& templ, int flag) {
    autoScale = m_preferences.autoScale != 0;
    if (flag != 0) return 0;
    // Governs just the extra HV property; the HV remarks below are written whatever recordHV says.
    const bool withHV = sequencingMode == 0 && recordHV;
    std::string text = dual ? std::string(kProperty) : BuildChannelToken();
    if (dual) text += " -dual";
    if (autoScale) text += " -autoscale";
    if (scanMode == 1) text += " -emmono";
    else if (scanMode == 2) text += " -exmono";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(text);
    if (withHV) templ.AddProperty("HV");
    // A missing detector has no high voltage to note.
    for (PMU* p : {primaryDetector, secondaryDetector}) {
        if (!p) continue;
        templ.SetRemarkFloat("HV (" + DetectorChannelName(Number(p)) + " channel)",
                             static_cast<float>(p->GetHVValue()));
    }
    return 1;
}

int SigFluModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    // Two channels side by side need two detectors.
    if (dual && primaryDetector && secondaryDetector) {
        // The points carry detector numbers, not 0 and 1: primary 3 and secondary 4 give the axis
        // 3, 4.
        Dimension channels("Channel", 2);
        channels[0] = static_cast<float>(Number(primaryDetector));
        channels[1] = static_cast<float>(Number(secondaryDetector));
        templ.AddDimension(channels);
    }
    return 1;
}

int SigFluModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    // Direction 1 reads the template into the page. An empty template or one with another keyword
    // counts as handled and changes nothing.
    if (direction == 1) {
        if (templ.properties.GetCount() == 0) return 1;
        const std::string text = templ.properties[0];
        if (text.rfind(kProperty, 0) != 0) return 1;
        dual = text.find("-dual") != std::string::npos;
        int kind = 3;
        if (text.find("-flu") != std::string::npos) kind = 3;
        else if (text.find("-abs") != std::string::npos) kind = 1;
        else if (text.find("-cd") != std::string::npos) kind = 4;
        if (SelectDetectorFromOption(kind) == 0) SelectDetectorFromOption(3);
        scanMode = 0;
        if (emissionMono && text.find("-emmono") != std::string::npos) scanMode = 1;
        else if (emissionMono && text.find("-exmono") != std::string::npos) scanMode = 2;
        // -emmono gives mode 1 and direction 0, -exmono mode 2 and direction 1; no scan leaves the
        // direction at -1.
        scanDirection = scanMode - 1;
        SelectMonoPage(scanMode);
        if (templ.GetPropertyIndex("HV") >= 0) recordHV = true;
        return 1;
    }
    templ.title = templ.UpdateLastModified();
    if (what < 0 || what > 2) return 0;
    // Stored whatever the hooks say.
    RunStoreHooks(templ, what, 0);
    return 1;
}

// autoScale is not touched here; BuildDisplaySpec takes it from m_preferences on its next call.
bool SigFluModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    recordHV = preferences.fluAuxHV != 0;
    return true;
}

// Mode 1 selects page 2, mode 2 page 3 and the rest page 1. emissionMonoOn is set from the mode as
// well. With no view the call returns 0 before changing anything; an unset hasView link is taken
// as a view being there.
int SigFluModel::SelectMonoPage(int mode) {
    if (m_links.hasView && !m_links.hasView()) return 0;
    const int m = emissionMono ? mode : 0;
    int page = 1;
    emissionMonoOn = m == 1 || m == 2;
    if (m == 1) page = 2;
    else if (m == 2) page = 3;
    m_host.PostToView(WM_SELECT_MONO_PAGE, 0, page);
    return 1;
}

void SigFluModel::UpdateControls() {
    emissionMono = m_emission;
    const bool hasEm = emissionMono && emissionMono->IsConnected();
    if (running) {
        dualEnabled = emissionMonoEnabled = scanEnabled = false;
        return;
    }
    dualEnabled = detectorCount >= 2;
    emissionMonoEnabled = hasEm;
    scanEnabled = hasEm && emissionMonoOn && sequencingMode != 1;
}

void SigFluModel::OnEmissionMono(bool on) {
    emissionMonoOn = on;
    scanMode = on ? scanDirection + 1 : 0;
    UpdateControls();
    SelectMonoPage(scanMode);
}

void SigFluModel::OnScanDirection(int direction) {
    scanDirection = direction;
    scanMode = emissionMonoOn ? scanDirection + 1 : 0;
    // Without a view the scan cannot be selected, so the mode falls back to 0 and the user is
    // told.
    if (SelectMonoPage(scanMode) == 0) {
        scanMode = 0;
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s",
                      kNoEmissionMonoText);
    }
}

// With primary 3 and secondary 4, dual gives {3, 4}, the fluorescence flag alone {3}, and neither
// {4}.
std::vector<int> SigFluModel::TargetDetectors() const {
    if (!primaryDetector) return {};
    const int n = Number(primaryDetector);
    if (detectorCount == 1) return {n};
    if (detectorCount != 2) return {};
    const int m = Number(secondaryDetector);
    std::vector<int> out{useFluorescenceDetector || dual ? n : m};
    if (dual) out.push_back(m);
    return out;
}

void SigFluModel::OnAutoPM() {
    for (int c : TargetDetectors())
        if (Channel(c) && m_links.postToPane)
            m_links.postToPane(WM_AUTOPM_START, static_cast<uintptr_t>(c), 0);
}

void SigFluModel::OnPageActivated(bool shown) {
    if (shown) {
        SelectMonoPage(scanMode);
        SetUnitsCode(4);
    } else {
        // -1 matches neither scan, so the view returns to page 1 while scanMode keeps its value
        // for the next activation.
        SelectMonoPage(-1);
    }
    SubscribeEngineEvents(shown);
}

intptr_t SigFluModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_ACQUIRE_EVENT:
        if (wParam == 0) running = true;
        else if (wParam == 1 || wParam == 2) running = false;
        UpdateControls();
        return 0;
    case WM_SEQUENCING_MODE:
        sequencingMode = static_cast<int>(lParam);
        // scanEnabled depends on the mode, being off in mode 1, so the controls are worked out
        // again at once.
        UpdateControls();
        return 0;
    default: return 0;
    }
}
