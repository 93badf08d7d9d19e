/*
 * Drives the attenuator shutter and the detectors' high voltage, and carries settings that no pane
 * owns through a template exchange. Init registers device callbacks that only post messages to the
 * host; OnMessage and OnMessageValue then change the model. The text of the high voltage button
 * doubles as state: it decides whether the next press zeroes or restores. runGoing, set by engine
 * events, blocks the shutter and voltage actions during a run.
 */
#include "panes/MiscModel.h"

#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "devices/Apd.h"
#include "devices/Attenuator.h"
#include "devices/Device.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "panes/MethodSettings.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <cstdlib>

namespace {

constexpr unsigned kBusyCode = 0x10000003;
constexpr unsigned kSystemBox = MB_ICONEXCLAMATION | MB_SYSTEMMODAL;

void PostPosition(uintptr_t context, uintptr_t a, uintptr_t b) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_ATTENUATOR_POSITION, a,
                                                      static_cast<intptr_t>(b));
}

// A detector fires its high voltage as a float in the first word.
void PostDetectorHv(uintptr_t context, uintptr_t a, uintptr_t) {
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_DETECTOR_HV>(
        {devices::UnpackFloat(a)});
}

} // namespace

MiscModel::Devices MiscModel::Devices::Current() {
    Devices d;
    d.attenuator = g_Attenuator;
    d.apd = g_APD;
    d.shu = g_SSC;
    // Channels are numbered from 1 to 5, so index 0 isn't filled here.
    for (int i = 1; i <= 5; ++i) d.channels[i] = g_DetectorChannel[i];
    return d;
}

MiscModel::MiscModel(PaneHost& host, Devices devices) : m_host(host), m_devices(devices) {}

MiscModel::~MiscModel() { Shutdown(); }

bool MiscModel::Watched(PMU* channel) const {
    if (!channel) return false;
    const int type = channel->GetModuleWord2();
    return type == 1 || type == 6;
}

void MiscModel::Init() {
    ShowPosition(0);
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (m_devices.attenuator) m_devices.attenuator->RegisterCallback(1, &PostPosition, context);
    if (m_devices.apd && m_devices.apd->IsConnected()) {
        int state = 0;
        double volts = 0.0;
        // The bias state is remembered only after a successful read, because a later restore
        // depends on it.
        if (m_devices.apd->GetBias(&state, &volts) == 0) apdBiasState = state;
    }
    for (int i = 1; i <= 5; ++i) {
        if (Watched(m_devices.channels[i]))
            m_devices.channels[i]->RegisterCallback(0, &PostDetectorHv, context);
    }
    SubscribeEngineEvents(m_host, true);
    m_subscribed = true;
    for (int i : {1, 4}) {
        if (m_devices.channels[i]) m_devices.channels[i]->SwitchOffHV();
    }
}

void MiscModel::Shutdown() {
    // m_subscribed makes this run once per Init, so an explicit Shutdown followed by the
    // destructor doesn't unregister twice.
    if (!m_subscribed) return;
    m_subscribed = false;
    SubscribeEngineEvents(m_host, false);
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (m_devices.attenuator) m_devices.attenuator->UnregisterCallback(1, &PostPosition, context);
    for (int i = 1; i <= 5; ++i) {
        if (m_devices.channels[i])
            m_devices.channels[i]->UnregisterCallback(0, &PostDetectorHv, context);
    }
}

bool MiscModel::ExchangeDataStore(DataStore& templ, int direction) {
    // Direction 1 reads from the template and any other value writes to it. Entries that no pane
    // keeps are held in carried and merged back on writing, so they survive the round trip. A
    // missing shutter entry falls back to m_ownAutoShutter.
    if (direction == 1) {
        carried = SettingsNoPaneKeeps(templ.settings);
        std::string value;
        autoShutter = GetPropertyEntryByName(templ.settings, kSettingName, value)
                          ? std::atoi(value.c_str()) != 0
                          : m_ownAutoShutter;
        return true;
    }
    templ.MergePropertyEntries(carried);
    return SetPropertyEntry(templ.settings, kSettingName, autoShutter ? "1" : "0");
}

void MiscModel::OnClose() {
    Attenuator* a = m_devices.attenuator;
    if (!a || runGoing) return;
    ResultCode code = a->Close();
    // A busy device gets one more try after 2 ms; only the final code decides whether the message
    // appears. OnOpen retries the same way but reports nothing.
    if (code == kBusyCode) {
        m_host.GetClock().Sleep(std::chrono::milliseconds(2));
        code = a->Close();
    }
    if (code != 0) AppMessageBox(MB_ICONEXCLAMATION | MB_TOPMOST, "%s", kCloseFailedText);
}

void MiscModel::OnOpen() {
    Attenuator* a = m_devices.attenuator;
    if (!a || runGoing) return;
    if (a->Open() == kBusyCode) {
        m_host.GetClock().Sleep(std::chrono::milliseconds(2));
        a->Open();
    }
}

void MiscModel::ShowPosition(int position) {
    // Positions 0 to 10 are picture numbers themselves. For anything else the attenuator is asked,
    // and without one the closed picture is shown.
    if (position >= 0 && position <= 10) {
        picture = position;
        return;
    }
    Attenuator* a = m_devices.attenuator;
    if (a && a->IsOpen()) {
        picture = kShutterOpenPicture;
    } else {
        if (a) a->IsClosed();
        picture = kShutterClosedPicture;
    }
}

void MiscModel::OnZeroHV() {
    if (runGoing) return;
    const bool restoring = hvButtonText == kRestoreText;
    // The lid is checked before anything is changed, so a refusal leaves the voltages and the
    // button text as they were.
    if (m_devices.shu) {
        int32_t lid = 0;
        if (m_devices.shu->ReadSwitch(&lid) == 0 && lid == 1) {
            AppMessageBox(kSystemBox, "%s", restoring ? kLidRestoreText : kLidZeroText);
            return;
        }
    }
    if (APD* apd = m_devices.apd; apd && apd->IsConnected()) {
        ResultCode code = 0;
        if (!restoring) {
            int state = 0;
            double volts = 0.0;
            // The bias state is saved before the bias is switched off. The restore branch reads it
            // and switches on only a detector that was on before.
            if (apd->GetBias(&state, &volts) == 0) apdBiasState = state;
            code = apd->SetBias(0, 0.0);
        } else if (apdBiasState != 0) {
            code = apd->SetBias(1, 0.0);
        }
        if (code != 0) AppMessageBox(kSystemBox, "%s", kBiasErrorText);
    }
    auto& clock = m_host.GetClock();
    for (int i = 1; i <= 5; ++i) {
        PMU* ch = m_devices.channels[i];
        if (!Watched(ch)) continue;
        auto act = [ch, restoring] { return restoring ? ch->RestoreHV() : ch->SwitchOffHV(); };
        // Each channel gets a second try after 2 ms. A channel that fails twice is reported by
        // name, and the loop goes on to the others.
        if (act() != 0) {
            clock.Sleep(std::chrono::milliseconds(2));
            if (act() != 0) AppMessageBox(kSystemBox, kChannelErrorFormat, ch->GetName());
        }
    }
    hvButtonText = restoring ? kZeroText : kRestoreText;
    m_host.PostToView(WM_RELAY_TO_PANES, WM_HV_SETUP_MODIFIED, 0);
}

intptr_t MiscModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::Volts* v = m.Value<WM_DETECTOR_HV>()) {
        float hv = v->volts;
        if (hv > 999.9f) hv = 1000.0f;
        // The value is tested in whole tenths: 0.04 becomes 0 and is ignored, while 250.0 becomes
        // 2500. A voltage that is present turns the button back to zeroing, so the next press
        // switches off and doesn't restore.
        if (static_cast<int>(hv * 10.0f) != 0 && hvButtonText != kZeroText) hvButtonText = kZeroText;
    }
    return 0;
}

intptr_t MiscModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_ATTENUATOR_POSITION:
        // The cast through int32_t keeps the sign of a negative position where wParam is 64 bits
        // wide.
        ShowPosition(static_cast<int>(static_cast<int32_t>(wParam)));
        return m_devices.attenuator ? 0 : 1;
    case WM_SHUTTER_OPENED:
        shutterState = 1;
        return 0;
    case WM_SHUTTER_CLOSED:
        shutterState = 0;
        return 0;
    case WM_ACQUIRE_EVENT:
        // 0 marks the start of a run and 1 or 2 its end; other values leave runGoing alone.
        if (wParam == 0)
            runGoing = true;
        else if (wParam == 1 || wParam == 2)
            runGoing = false;
        return 0;
    default:
        return 0;
    }
}
