/*
 * Runs the signal pane: it offers the modes named in the settings, shows one page at a time and
 * routes units, values, preferences and messages between the host, that page and a live display.
 * LoadSignalModes builds the mode list and its pages; SelectPage swaps pages through
 * OnPageChanged, which keeps m_activePage and the units listener in step. A template's keyword
 * picks the mode before the template reaches the page. AutoPM is a chain of delayed calls from
 * OnStartAutoPM to EndAutoPMWait, with m_autoPM and the host's busy state held until it ends.
 */
#include "panes/SignalModeModel.h"

#include "datamodel/DataStore.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Pda.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <cmath>
#include <cstring>

namespace {

// Result codes the AutoPM chain tells apart. A busy answer leads to another try, while
// kNoAutoPMCode ends a start without a message box.
constexpr unsigned kBusyCode = 0x10000003;
constexpr unsigned kFailedCode = 0x10000004;
constexpr unsigned kTimedOutCode = 0x10000005;
constexpr unsigned kNoAutoPMCode = 0x10261f00;
constexpr unsigned kBoxStyle = MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TASKMODAL;
constexpr std::chrono::milliseconds kPollInterval{10};

std::string ReinstallText(const std::string& address) {
    return "No appropriate entry in the settings could be found.\nPlease reinstall the software "
           "and try again.\n\nIf this problem persists, contact ORV Technical Support at <" +
           address + ">.";
}

// The DC channel of an avalanche-photodiode module (module types 10 and 14)
// needs the photodiode's bias before its AutoPM.
bool UsesApdBias(PMU& channel) {
    const int type = channel.GetModuleWord2();
    return type == 10 || type == 14;
}

// Finds the token as a whole word, bounded by spaces or the ends of the text. In
// "CircularDichroism -lowgain2 -lowgain" the first hit fails on the 2, and the search goes on to
// the second.
bool HasToken(const std::string& text, const char* token) {
    const size_t n = std::strlen(token);
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
        const bool startOk = at == 0 || text[at - 1] == ' ';
        const bool endOk = at + n == text.size() || text[at + n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

} // namespace

// displayName is the text stored in the settings and must match to the letter, so rewording it
// drops the mode from existing settings. channelKeyword is compared with the first word of a
// template property; three rows share CircularDichroism, and ExchangeDataStore uses page tokens to
// tell them apart.
const std::vector<SignalModeEntry>& SignalModeModel::SignalModeTable() {
    static const std::vector<SignalModeEntry> table{
        {116, "CircularDichroism", "Circular Dichroism"},
        {352, "CircularDichroism", "Low Gain Circular Dichroism"},
        {347, "CircularDichroism", "FDCD"},
        {114, "Absorbance", "Absorbance"},
        {117, "Fluorescence", "Fluorescence"},
        {119, "FluoPolarisation", "Fluorescence Polarisation"},
        {275, "LinearDichroism", "Linear Dichroism"},
        {277, "OpticalRotation", "Optical Rotation"},
        {118, "PhotodiodeArray", "Photodiode Array"},
        {115, "Voltage", "Voltage"},
        {127, "CCD", "CCD"},
    };
    return table;
}

// Written to a user profile that has no entry count. A name here has to equal a displayName in the
// table, or LoadSignalModes skips it.
const std::vector<std::string>& SignalModeModel::DefaultModes() {
    static const std::vector<std::string> modes{"Circular Dichroism", "Absorbance", "Fluorescence",
                                                "Voltage"};
    return modes;
}

std::string SignalModeModel::UnitsText(int code) {
    static const char* const texts[] = {"mdeg", "del A", "AU", "%", "V", "P", "Ani", "V"};
    // A code outside the array gives an empty text instead of a read past its ends.
    if (code < 0 || code > 7) return {};
    return texts[code];
}

SignalModeModel::Devices SignalModeModel::Devices::Current() {
    Devices d;
    for (int i = 1; i <= 5; ++i) d.channels[i] = g_DetectorChannel[i];
    d.apd = g_APD;
    d.shu = g_SSC;
    d.pda = g_PDA;
    return d;
}

SignalModeModel::SignalModeModel(PaneHost& host, PageFactory factory, Devices devices)
    : timeDimension("Time -ovs", 0.0, 0.1, 100), m_host(host), m_factory(std::move(factory)),
      m_devices(devices) {}

SignalModeModel::~SignalModeModel() { Shutdown(); }

void SignalModeModel::Shutdown() {
    if (m_subscribed) {
        SubscribeEngineEvents(m_host, false);
        m_subscribed = false;
    }
    if (m_activePage) {
        // The page holds this object's address as a raw context, so the listener has to come off
        // before the object goes away.
        m_activePage->UnitsListeners().Unregister(&OnUnits, reinterpret_cast<uintptr_t>(this));
    }
}

void SignalModeModel::Init(PreferenceProfile* machine, PreferenceProfile* user) {
    m_preferences = PreferenceRecord{};
    LoadSignalModes(machine, user);
    comboIndex = m_modes.empty() ? -1 : 0;
    timeDimension = Dimension("Time -ovs", 0.0, 0.1, 100);
    m_display = nullptr;
    // Goes straight to SelectPage, so showing the first page does not switch off detectors as a
    // change of mode can.
    if (!m_modes.empty()) SelectPage(static_cast<int>(m_modes.front().pageId));
    running = false;
    comboEnabled = liveEnabled = true;
    SubscribeEngineEvents(m_host, true);
    m_subscribed = true;
}

// Returns the number of modes, or 0 after an error, which leaves the earlier list in place. The
// machine profile wins as soon as it holds a count, even 0. Otherwise the user profile is used,
// and filled with the defaults if it has no count.
int SignalModeModel::LoadSignalModes(PreferenceProfile* machine, PreferenceProfile* user) {
    PreferenceProfile* source = nullptr;
    if (machine && machine->GetInt(kOptionsSection, kEntriesKey, -1) >= 0) {
        source = machine;
    } else if (user) {
        if (user->GetInt(kOptionsSection, kEntriesKey, -1) < 0) {
            const auto& defaults = DefaultModes();
            for (size_t i = 0; i < defaults.size(); ++i) {
                user->WriteString(kOptionsSection, std::to_string(i), defaults[i]);
                // The count is raised after each name is written, so it does not announce a name
                // that is not there yet.
                user->WriteInt(kOptionsSection, kEntriesKey, static_cast<int>(i + 1));
            }
        }
        source = user;
    }
    const std::string reinstall = ReinstallText(m_host.SupportAddress());
    if (!source) {
        AppMessageBox(kBoxStyle, "Error!\n\nCould not open the settings group %s.\n\n%s",
                      kOptionsPath, reinstall.c_str());
        return 0;
    }
    // Read anew because the defaults may just have been written; a negative count now means they
    // did not arrive.
    const int entries = source->GetInt(kOptionsSection, kEntriesKey, -1);
    if (entries < 0) {
        AppMessageBox(kBoxStyle, "Error!\n\nCould not read the setting %s/%s.\n\n%s", kOptionsPath,
                      kEntriesKey, reinstall.c_str());
        return 0;
    }
    m_modes.clear();
    for (int i = 0; i < entries; ++i) {
        // Empty and unknown names are passed over, so the list can be shorter than the count: four
        // entries with an empty one in the middle give at most three modes.
        const std::string name = source->GetString(kOptionsSection, std::to_string(i), {});
        if (name.empty()) continue;
        for (const SignalModeEntry& row : SignalModeTable()) {
            if (name != row.displayName) continue;
            const int id = static_cast<int>(row.pageId);
            // A page is requested from the factory once per id and then reused, also when a name
            // is listed twice or the settings are loaded again.
            if (!m_pages.count(id)) {
                SignalPageModel* page = m_factory ? m_factory(id) : nullptr;
                if (!page) break; // not built: the mode is left out
                m_pages[id] = page;
            }
            m_modes.push_back(row);
            break;
        }
    }
    return static_cast<int>(m_modes.size());
}

std::vector<std::string> SignalModeModel::ComboLines() const {
    std::vector<std::string> lines;
    for (const auto& m : m_modes) lines.emplace_back(m.displayName);
    return lines;
}

SignalPageModel* SignalModeModel::FindSignalPage(int pageId) const {
    const auto it = m_pages.find(pageId);
    return it == m_pages.end() ? nullptr : it->second;
}

bool SignalModeModel::SelectSignalMode(int index) {
    if (index < 0 || index >= static_cast<int>(m_modes.size())) {
        AppMessageBox(MB_OK, "%s", kInvalidModeText);
        return false;
    }
    const int pageId = static_cast<int>(m_modes[static_cast<size_t>(index)].pageId);
    // Choosing the current mode again succeeds without touching the detectors.
    if (pageId == m_currentPageId) return true;
    // Voltages go down before the next page is activated. Leaving the fluorescence page skips this
    // step.
    if (m_currentPageId != kFluorescencePage) SwitchOffDetectors();
    m_currentPageId = pageId;
    SelectPage(pageId);
    return true;
}

void SignalModeModel::OnModeSelChange(int index) {
    comboIndex = index;
    if (index >= 0 && index < static_cast<int>(m_modes.size()) &&
        m_modes[static_cast<size_t>(index)].pageId == kPdaPage) {
        // With no photodiode array connected, the list returns to fallbackIndex. SelectSignalMode
        // still checks that index and reports an invalid one.
        if (!m_devices.pda || !m_devices.pda->IsConnected()) {
            AppMessageBox(MB_ICONEXCLAMATION, "%s", kNoPdaText);
            comboIndex = index = fallbackIndex;
        }
    }
    SelectSignalMode(index);
}

void SignalModeModel::SelectPage(int pageId) {
    if (!FindSignalPage(pageId) || pageId == m_shownPageId) return;
    const int previous = m_shownPageId;
    // Set before the callbacks, so a nested request for the same page returns at the test above.
    m_shownPageId = pageId;
    // The old page has to go first. OnPageChanged takes the listener off m_activePage, which still
    // points to the old page here; in the other order the new page would lose its listener.
    if (previous >= 0) OnPageChanged(previous, false);
    if (m_shower) m_shower(pageId);
    OnPageChanged(pageId, true);
}

// Static callback that gets the object back from its context. It posts instead of updating
// directly, so the change arrives in OnMessage as WM_SIGNAL_UNITS with the code in lParam.
void SignalModeModel::OnUnits(uintptr_t context, uintptr_t first, uintptr_t second) {
    auto* self = reinterpret_cast<SignalModeModel*>(context);
    self->m_host.PostToSelf(WM_SIGNAL_UNITS, first, static_cast<intptr_t>(second));
}

void SignalModeModel::ShowUnits(int code) { unitsText = UnitsText(code); }

void SignalModeModel::OnPageChanged(int pageId, bool shown) {
    SignalPageModel* page = FindSignalPage(pageId);
    if (!page) return;
    // Runs before the listener is registered, so units set during activation do not come back
    // through OnUnits. They are read with GetUnitsCode instead: the fluorescence page sets 4,
    // which is shown as V.
    page->OnPageActivated(shown);
    const auto context = reinterpret_cast<uintptr_t>(this);
    if (shown) {
        m_activePage = page;
        page->UnitsListeners().Register(&OnUnits, context);
        const int code = page->GetUnitsCode();
        ShowUnits(code);
        if (m_display) m_display(PrivateMessage::Words(WM_SIGNAL_UNITS, 0, code));
        m_host.PostToView(WM_SIGNAL_PAGE_CHANGED, 0, pageId);
        m_host.PostToView(WM_SIGNAL_UNITS, 0, code);
        // By a call: a page shown for a template loads it right after this.
        if (sequencingMode != -1) page->Host().SendToSelf(WM_SEQUENCING_MODE, 0, sequencingMode);
    } else if (m_activePage) {
        m_activePage->UnitsListeners().Unregister(&OnUnits, context);
    }
}

int SignalModeModel::ExchangeDataStore(DataStore& templ, int what, int direction) {
    if (direction == 1) {
        if (templ.GetPropertyCount() < 1) return 0;
        const std::string property = templ.GetPropertyName(0);
        // The first word picks the mode, and the first listed mode with that keyword is the
        // default. With Circular Dichroism at 0 and Low Gain Circular Dichroism at 1,
        // "CircularDichroism -lowgain" first finds 0; then the token moves the choice to 1 and
        // ends the search.
        const std::string word = property.substr(0, property.find(' '));
        int found = -1;
        for (int i = 0; i < static_cast<int>(m_modes.size()); ++i) {
            const char* keyword = m_modes[static_cast<size_t>(i)].channelKeyword;
            if (word.compare(0, std::strlen(keyword), keyword) != 0) continue;
            if (found < 0) found = i;
            // A page's own token names it among the modes of one keyword.
            const unsigned id = m_modes[static_cast<size_t>(i)].pageId;
            if ((id == kLowGainPage && HasToken(property, "-lowgain")) ||
                (id == kFdcdPage && HasToken(property, "-fdcd"))) {
                found = i;
                break;
            }
        }
        if (found < 0) return 0;
        comboIndex = found;
        // The page has to be active before the template is passed on, since the call below goes to
        // m_activePage.
        if (!SelectSignalMode(found)) return 0;
    } else if (comboIndex < 0 || comboIndex >= static_cast<int>(m_modes.size())) {
        return 0;
    }
    return m_activePage ? m_activePage->ExchangeChannelSpec(templ, what, direction) : 0;
}

int SignalModeModel::GetChannelSpec(DataStore& templ, int withTime) {
    if (!m_activePage) return 0;
    const int result = m_activePage->AddToTemplate(templ);
    // The time axis is added just when the page accepted the template; the fluorescence page, for
    // one, returns 0 without a detector.
    if (withTime == 1 && result != 0) templ.AddDimension(timeDimension);
    return result;
}

bool SignalModeModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    for (const auto& mode : m_modes) {
        // Hidden pages get the preferences too, so they are up to date when selected.
        if (SignalPageModel* page = FindSignalPage(static_cast<int>(mode.pageId))) {
            page->ApplyPreferences(m_preferences);
        }
    }
    return true;
}

bool SignalModeModel::ShowSignalValue(double value) {
    // %g keeps six significant digits, so 1.0000001 and 1.0000002 both read 1 and count as
    // unchanged. The display gets the number in either case, unless a run is on.
    const std::string text = support::Format("%g", value);
    const bool changed = text != valueText;
    if (changed) valueText = text;
    if (m_display && !running)
        m_display(PrivateMessage::Make<WM_LIVE_SIGNAL_VALUE>({static_cast<float>(value)}));
    return changed;
}

void SignalModeModel::SwitchOffDetectors() {
    auto& clock = m_host.GetClock();
    if (m_devices.apd && m_devices.apd->IsConnected()) {
        if (m_devices.apd->SetBias(0, 0.0) != 0) {
            clock.Sleep(std::chrono::milliseconds(2));
            m_devices.apd->SetBias(0, 0.0);
        }
    }
    // A unit busy with other work answers at once here (the window's thread
    // never waits for it): the user hears once that the voltages stay on.
    bool busy = false;
    for (int i = 1; i <= 5; ++i) {
        PMU* ch = m_devices.channels[i];
        if (!ch) continue;
        // The CD AC channel and the fluorescence channel keep their voltage.
        if (ch->DetectorNumber() == 5 || ch->DetectorNumber() == 3) continue;
        // A failed switch-off is tried once more after 2 ms, and a busy answer to that second try
        // sets the flag. The box comes after the loop, so several busy channels give one message.
        if (ch->SwitchOffHV() != 0) {
            clock.Sleep(std::chrono::milliseconds(2));
            if (ch->SwitchOffHV() == rc::kEUBusy) busy = true;
        }
    }
    if (busy) AppMessageBox(MB_ICONEXCLAMATION, "%s", kDetectorsBusyText);
}

bool SignalModeModel::OnLiveDisplay() {
    if (m_host.DeviceServiceOpen()) {
        AppMessageBox(MB_OK, "%s", kDeviceWindowsOpenText);
        return false;
    }
    return true;
}

void SignalModeModel::LiveDisplayShown(DisplayPost post) {
    m_display = std::move(post);
    // An empty post just clears the display. A new display is told the units at once instead of
    // waiting for the next change; -1 stands for no active page.
    if (!m_display) return;
    m_display(PrivateMessage::Words(WM_SIGNAL_UNITS, 0, m_activePage ? m_activePage->GetUnitsCode() : -1));
    m_host.PostToView(WM_LIVE_DISPLAY_STATE, 0, 1);
}

// ---- AutoPM ------------------------------------------------------------------

int SignalModeModel::OnStartAutoPM(int channel) {
    // Returns 0 when an AutoPM is under way and 1 when it is refused. m_autoPM admits one chain at
    // a time, so a request during a running one is refused without a message.
    PMU* ch = channel >= 1 && channel <= 5 ? m_devices.channels[channel] : nullptr;
    if (!ch || m_autoPM) return 1;
    if (m_devices.shu) {
        int32_t lid = 0;
        // A successful reading of 1 stops the start; a switch that cannot be read lets it go on.
        if (m_devices.shu->ReadSwitch(&lid) == 0 && lid == 1) {
            AppMessageBox(MB_ICONINFORMATION, "%s", kLidOpenText);
            return 1;
        }
    }
    m_host.SetWaitCursor(true);
    m_host.BeginBusy();
    // Set before the first step, because a failing step clears it and the return value below is
    // worked out from it.
    m_autoPM = true;
    if (UsesApdBias(*ch)) {
        // Without a photodiode the code is kFailedCode, which differs from kBusyCode, so the retry
        // on the next line does not use the null pointer.
        ResultCode code = m_devices.apd ? m_devices.apd->SetBias(1, 0.0) : kFailedCode;
        if (code == kBusyCode) code = m_devices.apd->SetBias(1, 0.0);
        if (code != 0) {
            AppMessageBox(kBoxStyle, "%s", kBiasText);
            m_autoPM = false;
            m_host.SetWaitCursor(false);
            m_host.EndBusy();
            return 1;
        }
        // The bias gets 250 ms before the start, timed by the host without a sleep here. This call
        // has then already returned 0, so a later failure shows up as a message box.
        m_host.RunAfter(std::chrono::milliseconds(250), [this, channel] {
            StartAutoPMStep(channel, false);
        });
        return 0;
    }
    StartAutoPMStep(channel, false);
    // m_autoPM is still set after a good start and also while a busy channel waits for its retry,
    // so both give 0. A failed step has cleared it and left a nonzero code, which gives 1.
    return m_autoPM || m_autoPMCode == 0 ? 0 : 1;
}

void SignalModeModel::StartAutoPMStep(int channel, bool retried) {
    PMU* ch = m_devices.channels[channel];
    const unsigned code = ch->StartAutoPM();
    // One retry after 20 ms; a second busy answer goes on to EndAutoPMStart and its busy message.
    if (code == kBusyCode && !retried) {
        m_host.RunAfter(std::chrono::milliseconds(20), [this, channel] {
            StartAutoPMStep(channel, true);
        });
        return;
    }
    m_autoPMCode = code;
    if (code == 0) {
        m_host.SetWaitCursor(false);
        // The message leads through OnMessage to OnWaitAutoPM. Ending the busy state is left to
        // that part of the chain.
        m_host.PostToSelf(WM_AUTOPM_WAIT, static_cast<uintptr_t>(channel), 0);
        return; // busy until the wait ends
    }
    EndAutoPMStart(code);
}

void SignalModeModel::EndAutoPMStart(unsigned code) {
    if (code != kNoAutoPMCode) {
        if (code == kBusyCode) {
            AppMessageBox(kBoxStyle, "%s", kBusyText);
        } else if (code == kFailedCode) {
            AppMessageBox(kBoxStyle, "%s", kStartFailedText);
        } else {
            // The box shows the low five bits of the code: 0x10000007 appears as 7.
            AppMessageBox(kBoxStyle, kUnknownStartFormat, static_cast<int>(code & 0x1f));
        }
    }
    m_autoPM = false;
    m_host.SetWaitCursor(false);
    m_host.EndBusy();
}

int SignalModeModel::OnWaitAutoPM(int channel) {
    PMU* ch = channel >= 1 && channel <= 5 ? m_devices.channels[channel] : nullptr;
    if (!ch) {
        m_autoPM = false;
        m_host.EndBusy();
        return 1;
    }
    m_autoPM = true;
    m_host.SetWaitCursor(true);
    m_host.RunAfter(kPollInterval, [this, channel] {
        PMU* c = m_devices.channels[channel];
        // The timeout is in seconds, so 5 becomes 5000 ms. Zero, negative, not-a-number and values
        // from 1e9 ms up become 0, which keeps the cast in range and leaves a single poll before
        // the finish.
        const double timeoutMs = static_cast<double>(c->GetTimeout()) * 1000.0;
        const auto bound = std::chrono::milliseconds(
            timeoutMs > 0 && timeoutMs < 1e9 ? static_cast<int64_t>(timeoutMs) : 0);
        PollAutoPM(channel, m_host.GetClock().Now() + bound);
    });
    return 0;
}

// Asks the channel once and decides 10 ms later: busy before the deadline means another round,
// anything else leads to FinishAutoPM after a further 10 ms. The deadline is passed along
// unchanged, so the rounds share one limit.
void SignalModeModel::PollAutoPM(int channel, support::Clock::TimePoint deadline) {
    double signal = 0.0, hv = 0.0;
    const unsigned code = m_devices.channels[channel]->WaitAutoPM(&signal, &hv);
    m_host.RunAfter(kPollInterval, [this, channel, deadline, code] {
        if (code == kBusyCode && m_host.GetClock().Now() < deadline) {
            PollAutoPM(channel, deadline);
        } else {
            m_host.RunAfter(kPollInterval, [this, channel] { FinishAutoPM(channel); });
        }
    });
}

void SignalModeModel::FinishAutoPM(int channel) {
    double signal = 0.0, hv = 0.0;
    // Asks again instead of reusing the code from the poll; this last answer decides which message
    // appears.
    EndAutoPMWait(m_devices.channels[channel]->WaitAutoPM(&signal, &hv));
}

void SignalModeModel::EndAutoPMWait(unsigned code) {
    m_autoPMCode = code;
    // Success and busy end the wait without a box. Whatever the code, the flag, busy state and
    // cursor are reset below, so a new AutoPM can start.
    if (code != 0 && code != kBusyCode) {
        if (code == kFailedCode || code == kTimedOutCode) {
            AppMessageBox(MB_ICONHAND, "%s", kTargetNotReachedText);
        } else {
            AppMessageBox(MB_ICONHAND, "%s", kUnknownWaitText);
        }
    }
    m_autoPM = false;
    m_host.EndBusy();
    m_host.SetWaitCursor(false);
}

// ---- Messages ----------------------------------------------------------------

void SignalModeModel::PostToActivePage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (m_activePage) m_activePage->Host().PostToSelf(message, wParam, lParam);
}

intptr_t SignalModeModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_REFRESH:
        return 1;
    case WM_LIVE_DISPLAY_CLOSED:
        m_display = nullptr;
        m_host.PostToView(WM_LIVE_DISPLAY_STATE, 0, 0);
        return 1;
    case WM_SCOPE_CLOSED:
        m_host.PostToView(WM_SCOPE_CLOSED, 0, 0);
        return 0;
    case WM_SEQUENCING_MODE: {
        const bool changed = static_cast<int>(lParam) != sequencingMode;
        sequencingMode = static_cast<int>(lParam);
        // Passed on just when the mode changes; a page shown later gets it from OnPageChanged.
        if (changed && m_activePage) m_activePage->Host().SendToSelf(message, wParam, lParam);
        return 0;
    }
    case WM_SIGNAL_UNITS:
        ShowUnits(static_cast<int>(lParam));
        if (m_display) m_display(PrivateMessage::Words(WM_SIGNAL_UNITS, 0, lParam));
        return 0;
    case WM_AUTOPM_START:
        return OnStartAutoPM(static_cast<int>(wParam));
    case WM_AUTOPM_WAIT:
        return OnWaitAutoPM(static_cast<int>(wParam));
    case WM_HV_SETUP_RESULT:
    case WM_HV_SETUP_MODIFIED:
    case WM_HV_SETUP_CLOSED:
        PostToActivePage(message, wParam, lParam);
        return 0;
    case WM_MONO_NOTIFY_4C9:
        PostToActivePage(message, 0, 0);
        return 0;
    case WM_ACQUIRE_EVENT:
        if (wParam == 0) running = true;
        if (wParam == 1 || wParam == 2) running = false;
        // Worked out after any acquire event, so the mode list and live display stay locked for as
        // long as running is true.
        comboEnabled = liveEnabled = !running;
        return 0;
    case WM_VIEW_TO_SIGNALWIN:
        viewState = wParam;
        return 0;
    default:
        return 0;
    }
}
