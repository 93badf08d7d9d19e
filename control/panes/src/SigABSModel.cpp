/*
 * Runs the absorbance page: it picks the detector channel, turns the page's options into tokens on
 * a template's first property and back, and drives the reference run. The reference button posts a
 * start or stop request, and the engine's events then move the button through "Stop" and back,
 * saving the reference on event 2. referenceRunning links these steps, so the order in which it is
 * set and cleared matters. hidden makes the page ignore engine events while it is not on show.
 */
#include "panes/SigABSModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Pmu.h"
#include "panes/PageStoreFiles.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

namespace {

bool Answers(PMU* channel) { return channel && channel->IsConnected(); }

} // namespace

SigABSModel::SigABSModel(PaneHost& host, Environment env, Devices devices)
    : SignalPageModel(host, kPageId), m_env(std::move(env)), m_devices(devices) {
    autoScale = m_preferences.autoScale != 0;
    FindDetector();
    SetUnitsCode(2);
}

SigABSModel::~SigABSModel() = default;

// Channel 1 wins over channel 4 when both answer. With neither, m_detector is null, and the
// methods that write to or exchange a template return 0 without touching it.
void SigABSModel::FindDetector() {
    if (Answers(m_devices.channels[1]))
        m_detectorChannel = 1;
    else if (Answers(m_devices.channels[4]))
        m_detectorChannel = 4;
    else
        m_detectorChannel = -1;
    m_detector = m_detectorChannel > 0 ? m_devices.channels[m_detectorChannel] : nullptr;
}

void SigABSModel::OnInitDialog() {
    transmission = false;
    autoPM = true;
    FindDetector();
    relativeLoaded = false;
    if (m_devices.channels[3]) {
        fluorescenceEnabled = true;
        pmuEnabled = auxFluorescence;
        pmuVisible = true;
    } else {
        fluorescenceEnabled = false;
        pmuVisible = false;
        pmuEnabled = false;
    }
    recallEnabled = true;
    hidden = true;
}

// ---- Template ----------------------------------------------------------------------

int SigABSModel::AddToTemplate(DataStore& templ) {
    if (!m_detector) return 0;
    std::string p = "Absorbance";
    if (autoPM) p += " -autopm";
    if (hvChanged) p += " -rel";
    if (transmission) p += " -tran";
    if (m_detectorChannel == 1) p += " -abs";
    if (m_detectorChannel == 4) p += " -cd";
    // The old property list is dropped, so the template ends with this single property. With
    // channel 1 and autoPM alone it reads "Absorbance -autopm -abs".
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigABSModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (!m_detector) return 0;
    if (direction != 0) {
        templateTitle = templ.title;
        if (templ.GetPropertyCount() < 1) return 1;
        const std::string s = templ.GetPropertyName(0);
        // The keyword must stand at the very start; any other first property leaves the options as
        // they are.
        if (s.rfind("Absorbance", 0) == 0) {
            relativeLoaded = s.find("-rel") != std::string::npos;
            transmission = s.find("-tran") != std::string::npos;
            // Either spelling of the token turns the option on when loading; the methods here
            // write "-autopm".
            autoPM = s.find("-autopm") != std::string::npos ||
                     s.find("-autohv") != std::string::npos;
        }
        return 1;
    }
    templateTitle = templ.UpdateLastModified();
    templ.title = templateTitle;
    // With what equal to 1 just the title is renewed. Otherwise the property list is rebuilt too.
    if (what != 1) BuildDisplaySpec(templ, 0);
    return 1;
}

int SigABSModel::StoreProperties(DataStore&) { return 1; }

bool SigABSModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    transmission = preferences.absMode != 0;
    SetUnitsCode(transmission ? 3 : 2);
    autoPM = preferences.absAutoPM != 0;
    return true;
}

void SigABSModel::OnPageActivated(bool shown) {
    if (shown) {
        // A loaded template can change transmission without setting the units code, so showing the
        // page brings the two into line.
        SetUnitsCode(transmission ? 3 : 2);
        SubscribeEngineEvents(true);
        hidden = false;
    } else {
        // Set before the subscription ends, so an event arriving in between is already ignored.
        hidden = true;
        SubscribeEngineEvents(false);
    }
}

// The first property carries the options, and "HV" and possibly "Fluorescence" follow as
// properties of their own. A transmission reference run on channel 4 with the other options off
// gives "Absorbance -base -tran -cd". A nonzero flag leaves the template untouched.
int SigABSModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (!m_detector) return 0;
    autoScale = m_preferences.autoScale != 0;
    if (flag != 0) return 0;
    std::string p = "Absorbance";
    if (referenceRunning) p += " -base";
    if (transmission) p += " -tran";
    if (relativeLoaded) p += " -rel";
    if (autoPM) p += " -autopm";
    if (autoScale) p += " -autoscale";
    if (m_detectorChannel == 1) p += " -abs";
    if (m_detectorChannel == 4) p += " -cd";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    templ.AddProperty("HV");
    if (auxFluorescence) templ.AddProperty("Fluorescence");
    SetHvRemark(templ, m_detectorChannel, m_detector);
    if (auxFluorescence) SetHvRemark(templ, 3, m_devices.channels[3]);
    return 1;
}

int SigABSModel::AddDimensions(DataStore&, int flag) { return flag == 0 ? 1 : 0; }

// ---- Controls ----------------------------------------------------------------------

void SigABSModel::OnTransmission(int value) {
    transmission = value != 0;
    SetUnitsCode(transmission ? 3 : 2);
}

void SigABSModel::OnFluorescence() { pmuEnabled = auxFluorescence; }

void SigABSModel::SetBaselineText() {
    if (sequencingMode == 0 || sequencingMode == 2)
        baselineButton.text = "Background";
    else if (sequencingMode == 1)
        baselineButton.text = "Reference";
    else
        baselineButton.text = "&Baseline";
}

void SigABSModel::EnableControls(bool enable) {
    // In modes 0 to 2 the button follows enable. In other modes its enabled state is left alone
    // and just its text may be reset.
    if (sequencingMode >= 0 && sequencingMode <= 2) {
        SetBaselineText();
        baselineButton.enabled = enable;
    } else if (!referenceRunning) {
        // No "Stop" is left on the button once the run is over.
        baselineButton.text = "&Baseline";
    }
    pmuEnabled = enable && auxFluorescence && m_devices.channels[3];
    recallEnabled = enable;
    modeEnabled = enable;
}

void SigABSModel::OnReference() {
    m_host.SetWaitCursor(true);
    // Sequencing mode 1 asks for run mode 3, any other for 1. The stop request carries the same
    // number as a start would.
    const int mode = sequencingMode == 1 ? 3 : 1;
    if (referenceRunning) {
        m_host.PostToView(WM_STOP_REQUEST, static_cast<uintptr_t>(mode), 0);
    } else {
        // Set before the request is posted, so that the engine's start event finds it and offers
        // "Stop" instead of greying the button. The stop branch leaves it set; event 1 or 2 clears
        // it.
        referenceRunning = true;
        m_host.PostToView(WM_ACQUIRE_REQUEST, static_cast<uintptr_t>(mode), 0);
    }
    hvChanged = false;
    m_host.SetWaitCursor(false);
}

bool SigABSModel::SaveReference() {
    const std::string path = m_env.tempFolder + "/" + kReferenceFile;
    std::string why;
    // An empty temp folder counts as a failed save, because the path would otherwise begin at the
    // root.
    if (m_env.tempFolder.empty() ||
        !panes::WriteStoreFile(panes::CopyStore(&AbsReferenceStore), path, &why)) {
        AppMessageBox(
            MB_ICONHAND, "%s",
            support::WithWriteReason(support::Format(kReferenceNotSavedFormat, path.c_str()), why)
                .c_str());
        return false;
    }
    return true;
}

bool SigABSModel::RecallReference() {
    const std::string path = m_env.tempFolder + "/" + kReferenceFile;
    DataStore loaded;
    if (m_env.tempFolder.empty() || !panes::LoadStoreFile(path, loaded)) {
        AppMessageBox(MB_ICONINFORMATION, kRecallFailedFormat, path.c_str());
        return false;
    }
    // The replacement is told whether a run is active and may be refused. In that case hvChanged
    // keeps its value, as the reference in use has not changed.
    if (!panes::ReplaceStore(&AbsReferenceStore, loaded, m_env.runActive)) return false;
    hvChanged = false;
    AppMessageBox(MB_ICONINFORMATION, "%s", kRecalledText);
    return true;
}

// ---- Messages ----------------------------------------------------------------------

void SigABSModel::OnEngineEvent(int id) {
    if (hidden) return;
    switch (id) {
    case 0:
        if (!referenceRunning) {
            baselineButton.enabled = false;
            pmuEnabled = false;
            EnableControls(false);
        } else {
            EnableControls(false);
            // Must follow EnableControls(false), which in modes 0 to 2 would disable the button
            // again.
            baselineButton = {true, "Stop"};
        }
        break;
    case 2:
        // Tested before the shared code below clears the flag. Event 1 ends the run without
        // saving.
        if (referenceRunning) SaveReference();
        [[fallthrough]];
    case 1:
        // Cleared before EnableControls, which outside modes 0 to 2 puts "&Baseline" back only
        // when no reference is running.
        referenceRunning = false;
        EnableControls(true);
        break;
    default:
        break;
    }
}

intptr_t SigABSModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SEQUENCING_MODE: {
        const int mode = static_cast<int>(lParam);
        // A repeated mode is ignored, so it cannot replace the "Stop" text during a reference run.
        if (mode != sequencingMode) {
            sequencingMode = mode;
            if (mode >= 0 && mode <= 2) {
                SetBaselineText();
                baselineButton.enabled = true;
            } else {
                baselineButton.enabled = false;
            }
        }
        return 0;
    }
    case WM_HV_SETUP_RESULT:
        // Results for another module are ignored. A match means the voltage was set by hand, so
        // automatic control goes off and the change is marked.
        if (m_detector && m_detector->GetModuleWord1() == static_cast<int>(lParam)) {
            autoPM = false;
            hvChanged = true;
        }
        return 0;
    case WM_HV_SETUP_MODIFIED:
        hvChanged = true;
        return 0;
    case WM_HV_SETUP_CLOSED:
        autoPM = false;
        hvChanged = true;
        return 0;
    case WM_MONO_NOTIFY_4C9:
        if (autoPM) {
            // The detector is looked up afresh, so the voltage is switched off on the channel that
            // answers now.
            FindDetector();
            if (m_detector) m_detector->SwitchOffHV();
        }
        return 0;
    case WM_ACQUIRE_EVENT:
        OnEngineEvent(static_cast<int>(wParam));
        return 0;
    default:
        return 0;
    }
}

void SigABSModel::OnDestroy() {
    hidden = true;
    SubscribeEngineEvents(false);
}
