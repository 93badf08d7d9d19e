/*
 * Runs the pages that take a background and a calibration: button presses become requests posted
 * to the view, and the run's events come back through OnMessage to OnEngineEvent. The flags
 * backgroundRunning and calibrating are raised before a request is posted, because both the
 * template and the event handling branch on them. BuildDisplaySpec turns the flags into the
 * properties and remarks of a run. A finished background is written to disk and marked available,
 * and that availability gates subtraction and absorbance.
 */
#include "panes/PemPageModel.h"

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <filesystem>
#include <fstream>
#include <locale>
#include <numbers>

namespace {

std::tm Now() {
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

} // namespace

// ---- PemPageModel ------------------------------------------------------------------

PemPageModel::Devices PemPageModel::Devices::Current() {
    Devices d;
    d.pem = g_PEM;
    d.mono = g_Mono;
    // Channels are numbered from 1, so index i matches the detector number and slot 0 is not
    // filled here.
    for (int i = 1; i <= 5; ++i) d.channels[i] = g_DetectorChannel[i];
    return d;
}

PemPageModel::PemPageModel(PaneHost& host, int pageId, Devices devices)
    : SignalPageModel(host, pageId), m_devices(devices) {}

bool PemPageModel::Answers(PMU* channel) { return channel && channel->IsConnected(); }

bool PemPageModel::BothAnswer(PMU* a, PMU* b) { return Answers(a) && Answers(b); }

void PemPageModel::SetPemForCD(PEM* pem) {
    if (!pem) return;
    float amplitude = 0.0f;
    pem->GetAmplitude(&amplitude);
    const PEM::ControlParameters p = pem->GetControlParameters();
    // The line slope * 320 + intercept is scaled by 2 * CDretard / pi. With a line value of 0.5
    // and a CDretard of pi/2 the amplitude comes to 0.5.
    amplitude = static_cast<float>(2.0 * (p.PEMslope * 320.0 + p.PEMintcpt) * p.CDretard /
                                   std::numbers::pi);
    // A nonzero return from SetAmplitude counts as a refusal and is shown to the user. A
    // disconnected device is skipped without a message.
    if (pem->IsConnected() && pem->SetAmplitude(amplitude) != 0)
        AppMessageBox(MB_OK, "%s", kPemAmplitudeText);
}

// The caller's value is written only on success, so a default set beforehand survives a missing or
// unreadable file. Text after the number is ignored: "0.98 abc" reads as 0.98.
bool PemPageModel::ReadNumberFile(const std::string& path, double& value) {
    std::ifstream in(path);
    if (!in) return false;
    // The classic locale fixes the decimal point as a dot, whatever locale the program runs under.
    in.imbue(std::locale::classic());
    double v = 0.0;
    if (!(in >> v)) return false;
    value = v;
    return true;
}

// Only keeps the record. The auto-scale choice reaches the page later, when BuildDisplaySpec calls
// TakeAutoScale for a run that is not a calibration.
bool PemPageModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    return true;
}

void PemPageModel::TakeAutoScale() { autoScale = m_preferences.autoScale != 0; }

void PemPageModel::SetShown(bool shown) {
    if (shown) {
        SubscribeEngineEvents(true);
        hidden = false;
    } else {
        // The flag goes up before unsubscribing, so an event that still arrives during the call is
        // ignored by OnEngineEvent.
        hidden = true;
        SubscribeEngineEvents(false);
    }
}

void PemPageModel::OnDestroy() { SetShown(false); }

int PemPageModel::StoreChannelSpec(DataStore& templ, int what, int flag) {
    templateTitle = templ.UpdateLastModified();
    // The title is set before the hooks run, so they see the template already stamped.
    templ.title = templateTitle;
    return RunStoreHooks(templ, what, flag);
}

intptr_t PemPageModel::OnMessage(unsigned message, uintptr_t, intptr_t lParam) {
    switch (message) {
    case WM_SEQUENCING_MODE:
        sequencingMode = static_cast<int>(lParam);
        break;
    case WM_HV_SETUP_RESULT:
        // A result counts only when lParam names a detector of this page; the two messages below
        // mark the change regardless of detector.
        if (IsPageDetector(lParam)) hvChanged = true;
        break;
    case WM_HV_SETUP_MODIFIED:
    case WM_HV_SETUP_CLOSED:
        hvChanged = true;
        break;
    default:
        break;
    }
    return 0;
}

// ---- BackgroundPageModel -----------------------------------------------------------

BackgroundPageModel::BackgroundPageModel(PaneHost& host, const Traits& traits, Environment env,
                                         Devices devices)
    : PemPageModel(host, traits.pageId, devices), m_traits(traits) {
    SetEnvironment(std::move(env));
}

void BackgroundPageModel::SetEnvironment(Environment env) {
    m_env = std::move(env);
    // SaveBackground calls localTime without testing it, so an environment that brings no clock
    // gets the system one here.
    if (!m_env.localTime) m_env.localTime = Now;
}

std::string BackgroundPageModel::DatedBackgroundPath(const std::string& folder,
                                                     const std::tm& when) {
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &when);
    std::string path = folder + "/" + stamp + ".dsx";
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = folder + "/" + stamp + "_" + std::to_string(n) + ".dsx";
    return path;
}

// On success the page's value and the process-wide factor are set together. On failure both keep
// what they had and the absorbance option is switched off.
void BackgroundPageModel::LoadAutoAbsorbance() {
    const std::string path = ConfigPath(kAutoAbsFile);
    double value = 0.0;
    if (ReadNumberFile(path, value)) {
        autoAbsValue = value;
        *m_traits.autoAbsFactor = value;
    } else {
        AppMessageBox(MB_ICONHAND, kNoAutoAbsFormat, path.c_str());
        auxAbsorbance = false;
    }
}

// ---- Template ----------------------------------------------------------------------

int BackgroundPageModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    // Properties start afresh at each build, so none pile up from an earlier one. Remarks are not
    // cleared, which is why the warning below is searched for before it is added.
    templ.properties = QLIB::Array<std::string>();
    std::string p = m_traits.keyword + AutoPMToken() + UnitsTokens();
    // A calibration run needs only the raw readings, so it returns before the auto-scale, option
    // and remark steps.
    if (calibrating) {
        if (m_traits.calibrationAutoAbs && auxAbsorbance) p += " -autoabs";
        templ.AddProperty(p);
        templ.AddProperty("HV");
        templ.AddProperty("Voltage");
        return 1;
    }
    TakeAutoScale();
    bool absorbance = false;
    // A background run forces the option on, which adds the -autoabs token, yet "Absorbance" stays
    // out of the properties. That property needs an earlier background as well as the option.
    if (backgroundRunning)
        auxAbsorbance = true;
    else
        absorbance = backgroundAvailable && auxAbsorbance;
    if (auxAbsorbance && !absorbance && !backgroundRunning) {
        // Asked for, but there is nothing to measure it against: the run
        // says so (the box says so before).
        const std::string line = std::string("#Warning: ") + kNoBackgroundRemark;
        bool said = false;
        for (uint32_t r = 0; r < templ.remarks.GetCount() && !said; ++r)
            said = templ.remarks[r] == line;
        if (!said) templ.AddRemark(line);
    }
    if (autoSubtract) p += " -autosub";
    if (auxAbsorbance) p += " -autoabs";
    if (autoScale) p += " -autoscale";
    AddOptionTokens(p);
    templ.AddProperty(p);
    templ.AddProperty("HV");
    if (absorbance) templ.AddProperty("Absorbance");
    if (auxFluorescence) templ.AddProperty("Fluorescence");
    AddOptionProperties(templ);
    templ.AddProperty("Voltage");

    const char* unit = m_traits.remarkUnit ? "v" : nullptr;
    // Channel 4 is described for each run that is not a calibration, channel 3 only when
    // fluorescence is measured.
    SetHvRemark(templ, 4, m_devices.channels[4], unit);
    if (auxFluorescence) SetHvRemark(templ, 3, m_devices.channels[3], unit);
    return 1;
}

int BackgroundPageModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    if (calibrating) {
        // A calibration is tied to the wavelength where the monochromator stands now; without a
        // monochromator 0 is recorded.
        const float nm =
            m_devices.mono ? static_cast<float>(m_devices.mono->GetWavelengthNm()) : 0.0f;
        templ.AddDimension(Dimension("Wavelength -set", nm));
    }
    return 1;
}

// ---- Background --------------------------------------------------------------------

void BackgroundPageModel::RefreshAutoSubtract() {
    autoSubtractEnabled = backgroundAvailable;
    absorbanceEnabled = backgroundAvailable;
    // Losing the background also drops the subtraction choice, but regaining one does not restore
    // it; the user has to tick it again.
    if (!backgroundAvailable) autoSubtract = false;
}

// One button both starts and stops. A stop request leaves backgroundRunning set; it is cleared by
// the end event, which still has to know what kind of run is ending.
void BackgroundPageModel::OnBackground() {
    if (m_traits.waitCursor) m_host.SetWaitCursor(true);
    const int mode = sequencingMode == 1 ? 3 : 1;
    if (!backgroundRunning) {
        backgroundRunning = true;
        backgroundButton.enabled = true;
        // Cleared so that the template built for the background itself carries no -autosub token.
        autoSubtract = false;
        m_host.PostToView(WM_ACQUIRE_REQUEST, static_cast<uintptr_t>(mode), 0);
    } else {
        m_host.PostToView(WM_STOP_REQUEST, static_cast<uintptr_t>(mode), 0);
    }
    if (m_traits.waitCursor) m_host.SetWaitCursor(false);
}

// Writes the background under a fixed name in the temporary folder and, if the page has an archive
// folder, under a dated name too. A failure of the first write does not stop the second, but the
// result is true only if both succeed.
bool BackgroundPageModel::SaveBackground() {
    // One copy serves both files, so they hold the same data even if the live store changes in
    // between.
    const DataStore copy = panes::CopyStore(m_traits.store);
    bool ok = true;
    const std::string first = m_env.tempFolder + "/" + m_traits.backgroundFile;
    // A refused write names the writer's reason below the page's text.
    const auto notSaved = [this](const std::string& path, const std::string& why) {
        AppMessageBox(MB_ICONHAND, "%s",
                      support::WithWriteReason(
                          support::Format(m_traits.notSavedFormat, path.c_str()), why)
                          .c_str());
    };
    std::string why;
    // An empty folder counts as a failed write; otherwise the path would start with "/" and point
    // at the root.
    if (m_env.tempFolder.empty() || !panes::WriteStoreFile(copy, first, &why)) {
        notSaved(first, why);
        ok = false;
    }
    if (!m_traits.archiveFolder) return ok;
    // No folder is made anywhere but below a known data folder.
    const std::string folder = m_env.userDataFolder + m_traits.archiveFolder;
    std::error_code ec;
    if (!m_env.userDataFolder.empty()) std::filesystem::create_directories(folder, ec);
    // The outcome of creating the folder is judged here, so one that already existed is as good as
    // a new one.
    if (m_env.userDataFolder.empty() || !std::filesystem::is_directory(folder, ec)) {
        AppMessageBox(MB_ICONHAND, m_traits.notSavedFormat, folder.c_str());
        return false;
    }
    const std::string dated = DatedBackgroundPath(folder, m_env.localTime());
    why.clear();
    if (!panes::WriteStoreFile(copy, dated, &why)) {
        notSaved(dated, why);
        return false;
    }
    return ok;
}

bool BackgroundPageModel::CanShowBackground() const {
    // The lock is held while the live store is inspected by reference rather than through a copy.
    AcquireLock hold(AcquireCriticalSection());
    const DataStore& s = m_traits.store();
    return s.GetDimensionIndex("Wavelength") >= 0 && s.GetDimensionIndex("Channel") >= 0;
}

bool BackgroundPageModel::OnQuickViewAccepted(const DataStore& store) {
    const char* busy = m_traits.busyText ? m_traits.busyText : panes::kStoreBusyText;
    // A refused replacement leaves backgroundAvailable as it was, so the old background stays in
    // use.
    if (!panes::ReplaceStore(m_traits.store, store, m_env.runActive, busy)) return false;
    backgroundAvailable = true;
    RefreshAutoSubtract();
    return true;
}

// ---- Calibration -------------------------------------------------------------------

bool BackgroundPageModel::BeginCalibrationDialog() {
    // A refusal returns before BeginBusy, so EndCalibrationDialog, which calls EndBusy, belongs
    // only after a true result.
    if (!m_host.IsAdministrator()) {
        AppMessageBox(MB_OK, "%s", m_traits.notAdministratorText);
        return false;
    }
    m_keptCalibration = calibrationValue;
    m_host.BeginBusy();
    return true;
}

void BackgroundPageModel::EndCalibrationDialog(bool ok, double value) {
    // Cancelling puts the kept value back into the page and the shared factor, undoing anything a
    // calibration run wrote while the dialog was open.
    calibrationValue = ok ? CalibrationDialogValue(value) : m_keptCalibration;
    *m_traits.calibrationFactor = calibrationValue;
    m_host.EndBusy();
}

// ---- Messages ----------------------------------------------------------------------

void BackgroundPageModel::OnEngineEvent(int id) {
    if (hidden) return;
    // Event 0 is a start, 2 a completed run and 1 a run that ended early.
    switch (id) {
    case 0:
        showEnabled = false;
        // The factor converts every point the run measures: it is changed
        // between runs only.
        calibrationEnabled = false;
        if (backgroundRunning) {
            backgroundButton = {true, "Stop"};
            // The old background is given up as soon as a new one starts, so stopping early leaves
            // none available.
            backgroundAvailable = false;
            RefreshAutoSubtract();
        } else {
            backgroundButton.enabled = false;
        }
        break;
    case 1:
    case 2: {
        const bool finished = id == 2;
        showEnabled = true;
        calibrationEnabled = m_host.IsAdministrator();
        // After an early end, calibrating stays set unless the page's traits say that an abort
        // ends it too.
        if (calibrating && (finished || m_traits.calibrationEndsOnAbort)) {
            // The client has left the new value in the process-wide factor.
            calibrating = false;
            calibrationValue = m_traits.calibrationFactor->load();
        }
        if (backgroundRunning) {
            // A failed save shows its own message and does not withdraw the background, which
            // remains usable from memory.
            if (finished) SaveBackground();
            backgroundButton.text = "&Background";
            if (!finished) autoSubtract = false;
            backgroundAvailable = finished;
            backgroundRunning = false;
            RefreshAutoSubtract();
        } else {
            backgroundButton.enabled = true;
        }
        break;
    }
    default:
        break;
    }
}

intptr_t BackgroundPageModel::OnMessageValue(const PrivateMessage& m) {
    if (!m_traits.calibrationValue) return 0;
    // The traits pick which accessor to call; a null result means the message carries no value for
    // this page.
    if (const msg::CalibrationValue* v = (m.*m_traits.calibrationValue)())
        ApplyCalibrationValue(v->value);
    return 0;
}

intptr_t BackgroundPageModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    // The message number comes from the traits, so it cannot be a case label; 0 means the page has
    // no such message.
    if (m_traits.calibrationRunMessage != 0 && message == m_traits.calibrationRunMessage) {
        if (wParam == 1) {
            // Set before the request is posted, so that BuildDisplaySpec and AddDimensions choose
            // the calibration form.
            calibrating = true;
            m_host.SetWaitCursor(true);
            m_host.PostToView(WM_ACQUIRE_REQUEST, 2, 0);
            m_host.SetWaitCursor(false);
        } else if (wParam == 2) {
            m_host.PostToView(WM_STOP_REQUEST, 0, 0);
        }
        return 0;
    }
    switch (message) {
    case WM_REFRESH:
        RefreshAutoSubtract();
        return 0;
    case WM_ACQUIRE_EVENT:
        OnEngineEvent(static_cast<int>(wParam));
        return 0;
    default:
        return PemPageModel::OnMessage(message, wParam, lParam);
    }
}
