/*
 * Backs the diode array signal page and its set-up dialog. The page waits for the monochromator on
 * activation, describes the measured channel to data templates, and starts background and dark
 * runs whose end arrives through OnAcquireEvent. The dialog shows and selects presets, follows the
 * array's change notifications, and asks the page for dark measurements by message. Both wait by
 * rescheduling short timed checks instead of blocking, and keep a busy state and wait cursor that
 * must be undone on each way out.
 */
#include "panes/PdaPageModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pda.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <exception>
#include <vector>

// ---- Page ------------------------------------------------------------------------

SigPDAWinModel::Devices SigPDAWinModel::Devices::Current() {
    Devices d;
    d.pda = g_PDA;
    d.pdaAcquire = g_PdaAcquire;
    d.mono = g_Mono;
    return d;
}

SigPDAWinModel::SigPDAWinModel(PaneHost& host, Devices devices, std::string tempFolder)
    : SignalPageModel(host, kPageId), m_devices(devices), m_tempFolder(std::move(tempFolder)) {
    // Units codes here are 2 + method: 2 absorbance, 3 transmission, 4 volts, the same numbering
    // as the rows in OScopeModel::Units.
    m_unitsCode = 2;
}

// Destruction during the wait for the monochromator still has to release the busy state and wait
// cursor taken in OnPageActivated.
SigPDAWinModel::~SigPDAWinModel() {
    if (activating) EndActivation();
}

std::string SigPDAWinModel::ReferencePath() const { return m_tempFolder + "/" + kReferenceName; }

// Selects what is exchanged: 0 the property, 1 the wavelength dimension, 2 both, with the
// dimension skipped if the property fails. Returns 1 for success and 0 for failure, an unknown
// selector or an array that is not ready.
int SigPDAWinModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (!pdaReady) return 0;
    switch (what) {
    case 0: return BuildDisplaySpec(templ, direction);
    case 1: return AddDimensions(templ, direction);
    case 2: return BuildDisplaySpec(templ, direction) == 1 ? AddDimensions(templ, direction) : 0;
    default: return 0;
    }
}

// A nonzero direction reads the method out of the template, zero writes the current state into it.
// Reading returns 1 even when the property is missing or foreign; the method then stays as it was.
int SigPDAWinModel::BuildDisplaySpec(DataStore& templ, int direction) {
    if (direction != 0) {
        if (templ.GetPropertyCount() >= 1) {
            const std::string property = templ.GetPropertyName(0);
            if (property.find(kProperty) != std::string::npos) {
                // A name with " -tran" gives method 1 and units code 3. A name with neither token
                // is taken as volts, method 2.
                method = property.find("-abs") != std::string::npos    ? 0
                         : property.find("-tran") != std::string::npos ? 1
                                                                        : 2;
                SetUnitsCode(2 + method);
                m_host.PostToSelf(WM_REFRESH, 0, 0);
            }
        }
        return 1;
    }
    templ.UpdateLastModified();
    std::string property = kProperty;
    // A running background or dark measurement takes precedence over the chosen method, so its
    // data is labelled as what it is.
    if (measuringBackground) {
        property += " -base";
    } else if (measuringDark) {
        property += " -dc";
    } else {
        static const char* const tokens[] = {" -abs", " -tran", " -volt"};
        property += tokens[method >= 0 && method <= 2 ? method : 2];
    }
    // Emptied first, so the template ends up with exactly one property, the one that a later read
    // finds at index 0.
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(property);
    return 1;
}

// Only writing does any work. It needs a connected calculation: no array, a failed
// ComputeWavelengths or an empty list returns 0 and adds no dimension.
int SigPDAWinModel::AddDimensions(DataStore& templ, int direction) {
    if (direction != 0) return 1;
    PDA* pda = m_devices.pda;
    if (!pda || !pda->ComputeWavelengths()) return 0;
    const std::vector<float> wavelengths = pda->GetWavelengths();
    if (wavelengths.empty()) return 0;
    Dimension dim("Wavelength", static_cast<int>(wavelengths.size()));
    for (int i = 0; i < static_cast<int>(wavelengths.size()); ++i)
        dim[i] = wavelengths[static_cast<size_t>(i)];
    templ.AddDimension(dim);
    return 1;
}

// Showing the page starts a wait that PollMono finishes, and the engine events are subscribed only
// then. Hiding it midway ends the wait first, so the leftover check finds activating false or an
// older generation and does nothing.
void SigPDAWinModel::OnPageActivated(bool shown) {
    if (!shown) {
        if (activating) EndActivation();
        SubscribeEngineEvents(false);
        return;
    }
    PDA* pda = m_devices.pda;
    if (pda && pda->IsConnected()) {
        pdaReady = true;
        buttonsEnabled = true;
        SetUnitsCode(2 + method);
        m_host.SetWaitCursor(true);
        m_host.BeginBusy();
        activating = true;
        m_host.PostToView(WM_MONO_NOTIFY_4C9, 0, 0);
        // Each activation gets its own number. If the page is hidden and shown again quickly, a
        // check scheduled by the first activation cannot finish the second one.
        const unsigned generation = ++m_generation;
        PollMono(m_host.GetClock().Now() + kMonoWait, generation);
        return;
    }
    AppMessageBox(MB_ICONEXCLAMATION, "%s", kNoPdaText);
    pdaReady = false;
    buttonsEnabled = false;
    m_host.PostToSelf(WM_REFRESH, 0, 0);
}

void SigPDAWinModel::PollMono(support::Clock::TimePoint deadline, unsigned generation) {
    if (!activating || generation != m_generation) return;
    Mono* mono = m_devices.mono;
    // A missing monochromator counts as not busy. One that is still busy at the deadline only
    // causes a warning; activation is completed all the same.
    if (mono && mono->IsBusy()) {
        if (m_host.GetClock().Now() < deadline) {
            m_host.RunAfter(kMonoPoll, [this, deadline, generation] { PollMono(deadline, generation); });
            return;
        }
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kMonoBusyText);
    }
    EndActivation();
    SubscribeEngineEvents(true);
    m_host.PostToSelf(WM_REFRESH, 0, 0);
}

// Undoes the BeginBusy and wait cursor of OnPageActivated, so callers test activating first to
// keep the pair balanced. The new generation makes checks still scheduled go stale.
void SigPDAWinModel::EndActivation() {
    activating = false;
    ++m_generation;
    m_host.SetWaitCursor(false);
    m_host.EndBusy();
}

void SigPDAWinModel::OnMethod(int m) {
    method = m >= 0 && m <= 2 ? m : 2;
    SetUnitsCode(2 + method);
}

// Works as a toggle: the first press requests the run, a second asks for a stop. The flag is not
// cleared here but in OnAcquireEvent, once the run has really ended.
void SigPDAWinModel::OnBackground() {
    if (!measuringBackground) {
        measuringBackground = true;
        m_host.PostToView(WM_ACQUIRE_REQUEST, 1, 0);
    } else {
        m_host.PostToView(WM_STOP_REQUEST, 1, 0);
    }
}

void SigPDAWinModel::OnMeasureDark() {
    measuringDark = true;
    m_host.PostToView(WM_ACQUIRE_REQUEST, 2, 0);
}

void SigPDAWinModel::OnClearDark() {
    if (!m_devices.pdaAcquire || !m_devices.pda) return;
    const int n = m_devices.pda->GetArraySize();
    // Hands over one zero per array element as the dark values; a size of zero or less gives an
    // empty vector.
    m_devices.pdaAcquire->ReleaseBuffers(std::vector<float>(n > 0 ? static_cast<size_t>(n) : 0, 0.0f));
}

void SigPDAWinModel::OnAcquireEvent(int event) {
    if (event == 1) {
        measuringBackground = measuringDark = false;
    } else if (event == 2) {
        // The reference is saved only for event 2, and before the flags are cleared, since
        // measuringBackground is what tells a background run from others.
        if (measuringBackground) SaveReference();
        measuringBackground = measuringDark = false;
    } else {
        return;
    }
    m_host.PostToSelf(WM_REFRESH, 0, 0);
}

bool SigPDAWinModel::SaveReference() {
    const std::string path = ReferencePath();
    bool saved = false;
    std::string why;
    // Without a temp folder nothing is written, but saved stays false and the user still gets the
    // failure message.
    if (!m_tempFolder.empty()) {
        try {
            // A copy: writing marks a store saved and renames its dimensions.
            DataStore copy(PDAReferenceStore());
            saved = copy.WriteQelBinaryXFile(path, false, &why);
        } catch (const std::exception& e) {
            saved = false;
            why = e.what();
        }
    }
    if (!saved)
        AppMessageBox(
            MB_ICONEXCLAMATION, "%s",
            support::WithWriteReason(support::Format(kSaveFailedFormat, path.c_str()), why).c_str());
    return saved;
}

bool SigPDAWinModel::OnRecall() {
    const std::string path = ReferencePath();
    DataStore loaded;
    bool ok = false;
    try {
        // Read into a local store, so a missing or damaged file leaves the current reference and
        // its valid flag untouched.
        ok = !m_tempFolder.empty() && loaded.Load(path);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        AppMessageBox(MB_ICONINFORMATION, kRecallFailedFormat, path.c_str());
        return false;
    }
    PDAReferenceStore() = loaded;
    PDAReferenceStoreValid = true;
    AppMessageBox(MB_ICONINFORMATION, "%s", kRecalledText);
    return true;
}

// ---- Set-up dialog -------------------------------------------------------------------

namespace {

// Channel c of the array posts WM_PDA_NOTIFY + c with its two words;
// channel 2 fires the offset as a double in two words, posted as
// WM_PDA_OFFSET with its value.
template <unsigned C> void PostPdaNotify(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_PDA_NOTIFY + C, first,
                                                      static_cast<intptr_t>(second));
}

void PostPdaOffset(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_PDA_OFFSET>(
        {devices::UnpackDouble(first, second)});
}

// The position is the channel number. InitDialog and Unsubscribe both index this table, so the
// pair of function and context given at registration is the one given at removal.
constexpr CBRegister::Callback kPdaNotify[PDA::kChannelCount] = {
    &PostPdaNotify<0>, &PostPdaNotify<1>, &PostPdaOffset, &PostPdaNotify<3>, &PostPdaNotify<4>};

} // namespace

PdaSetupDlgModel::PdaSetupDlgModel(PaneHost& host, PDA* pda, Post postToPage,
                                   std::function<void(int)> openDevicePage)
    : m_host(host), m_pda(pda), m_postToPage(std::move(postToPage)),
      m_openDevicePage(std::move(openDevicePage)) {}

// Closing the dialog while a default is being set means FinishDefault has not yet released the
// busy state and cursor, so it is done here.
PdaSetupDlgModel::~PdaSetupDlgModel() {
    Unsubscribe();
    if (settingDefault) {
        m_host.EndBusy();
        m_host.SetWaitCursor(false);
    }
}

void PdaSetupDlgModel::InitDialog() {
    configureEnabled = false;
    if (!m_pda) return;
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    for (int c = 0; c < PDA::kChannelCount; ++c) m_pda->RegisterCallback(c, kPdaNotify[c], context);
    m_subscribed = true;
    ShowSettings();
}

void PdaSetupDlgModel::Unsubscribe() {
    if (!m_subscribed || !m_pda) return;
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    for (int c = 0; c < PDA::kChannelCount; ++c)
        m_pda->UnregisterCallback(c, kPdaNotify[c], context);
    m_subscribed = false;
}

// Presets 0 to 2 show the preset's values; with another current preset the individual settings are
// read and the selected preset is left as it was. Periods are divided by 1000, so 2500 is shown as
// 2.5.
void PdaSetupDlgModel::ShowSettings() {
    if (!m_pda) return;
    const int current = m_pda->GetCurrentPreset();
    int integration = 0, scan = 0, g = 0;
    double off = 0.0;
    if (current < 0 || current > 2) {
        m_pda->GetIntegrationPeriod(&integration);
        m_pda->GetScanPeriod(&scan);
        m_pda->GetOffset(&off);
        m_pda->GetGain(&g);
    } else {
        preset = current;
        integration = m_pda->GetPresetIntegrationPeriod();
        scan = m_pda->GetPresetScanPeriod();
        off = m_pda->GetPresetOffset();
        g = m_pda->GetPresetGain();
    }
    integrationMs = integration / 1000.0;
    scanMs = scan / 1000.0;
    offset = off;
    gain = g;
}

void PdaSetupDlgModel::OnPreset(int index) {
    preset = index;
    // Only preset 2 can be configured.
    configureEnabled = index == 2;
    if (!m_pda) return;
    m_host.BeginBusy();
    m_pda->UseFastScanning();
    m_pda->SelectPreset(preset, true);
    // Read back after the selection, so the fields show the array's values for the new preset.
    ShowSettings();
    m_host.EndBusy();
}

// Selects the preset under normal scanning, then waits in steps: OnSetAsDefault, WaitNotBusy,
// FinishDefault. The settingDefault test turns away a second press, which would otherwise take the
// busy state twice.
void PdaSetupDlgModel::OnSetAsDefault() {
    if (!m_pda || preset < 0 || preset > 2 || settingDefault) return;
    settingDefault = true;
    m_host.BeginBusy();
    m_host.SetWaitCursor(true);
    m_pda->UseNormalScanning();
    m_pda->SelectPreset(preset, true);
    // The deadline is computed when the timer fires, so kBusyWait starts after the settling time
    // and is not shortened by it.
    m_host.RunAfter(kSettle, [this] { WaitNotBusy(m_host.GetClock().Now() + kBusyWait); });
}

// Checks again every kBusyPoll until the array is idle or the deadline has passed; both cases go
// on to FinishDefault, so the dialog cannot stay busy forever.
void PdaSetupDlgModel::WaitNotBusy(support::Clock::TimePoint deadline) {
    if (m_pda->IsBusy() && m_host.GetClock().Now() < deadline) {
        m_host.RunAfter(kBusyPoll, [this, deadline] { WaitNotBusy(deadline); });
        return;
    }
    FinishDefault();
}

void PdaSetupDlgModel::FinishDefault() {
    // Goes back to the fast scanning that OnPreset also uses, before the settings are shown again.
    m_pda->UseFastScanning();
    ShowSettings();
    settingDefault = false;
    m_host.SetWaitCursor(false);
    m_host.EndBusy();
    m_host.PostToSelf(WM_REFRESH, 0, 0);
}

void PdaSetupDlgModel::OnMeasureDark() {
    if (AppMessageBox(MB_OKCANCEL | MB_ICONQUESTION, "%s", kShutterText) == IDOK && m_postToPage)
        m_postToPage(WM_PDA_MEASURE_DARK, 0, 0);
}

void PdaSetupDlgModel::OnClearDark() {
    if (m_postToPage) m_postToPage(WM_PDA_CLEAR_DARK, 0, 0);
}

void PdaSetupDlgModel::OnConfigure() {
    if (m_openDevicePage) m_openDevicePage(kDeviceWindowPage);
}

intptr_t PdaSetupDlgModel::OnOffset(msg::OffsetVolts volts) {
    offset = volts.volts;
    return 0;
}

// The distance from WM_PDA_NOTIFY is the channel number. Channel 2 is not handled here, as the
// offset arrives as a double through OnOffset. A period of 1500 on channel 0 is shown as 1.5.
intptr_t PdaSetupDlgModel::OnNotify(unsigned message, uintptr_t wParam) {
    switch (message - WM_PDA_NOTIFY) {
    case 0: integrationMs = devices::UnpackInt(wParam) / 1000.0; return 0;
    case 1: scanMs = devices::UnpackInt(wParam) / 1000.0; return 0;
    case 3: gain = devices::UnpackInt(wParam); return 0;
    case 4: {
        const int index = devices::UnpackInt(wParam);
        // A preset index outside 0 to 2 is refused with 1 before it reaches GetPreset, and the
        // fields keep their values.
        if (index < 0 || index > 2 || !m_pda) return 1;
        preset = index;
        const PDA::Preset& stored = m_pda->GetPreset(index);
        integrationMs = stored.integrationPeriod / 1000.0;
        scanMs = stored.scanPeriod / 1000.0;
        offset = stored.offset;
        gain = stored.gain;
        return 0;
    }
    default: return 0;
    }
}
