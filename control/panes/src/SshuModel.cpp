/*
 * Runs the syringe unit's pane: it keeps the shot count and selected syringe current and turns
 * fill, empty, waste and drive requests into device commands. Device callbacks carry the host as
 * their context and post messages to it, which come back through OnMessage, so the model's state
 * is not touched inside a callback. Filling, emptying and driving issue the command at once and
 * leave the waiting to m_sequence, whose closing callback restores the cursor or busy state and
 * reports through Changed.
 */
#include "panes/SshuModel.h"
#include "panes/ShuUnitRemark.h"

#include "datamodel/DataStore.h"
#include "devices/Device.h"
#include "devices/DevicePointers.h"
#include "devices/ResultCodes.h"
#include "devices/Shu.h"
#include "devices/Sshu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <memory>

namespace {

// One function is made per message number, so the message needs no room in the callback's
// arguments. The context must be the PaneHost address that RegisterListeners passes.
template <unsigned Message>
void PostNotify(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(Message, first, intptr_t(second));
}

// The unit's temperature, a float in the first word (the pane itself does
// not show it).
void PostTemperature(uintptr_t context, uintptr_t first, uintptr_t) {
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_SSC_TEMPERATURE>(
        {devices::UnpackFloat(first)});
}

struct Listener {
    int channel;
    CBRegister::Callback callback;
};

const Listener kListeners[] = {
    {0, &PostNotify<WM_KSHU_NOTIFY>},     {1, &PostNotify<WM_KSHU_NOTIFY>},
    {2, &PostNotify<WM_SSHU_NOTIFY_448>}, {3, &PostNotify<WM_SSHU_NOTIFY_447>},
    {4, &PostTemperature},
};

} // namespace

// The row is also the syringe number handed to Fill and Empty, with 0 standing for all, so the
// order must not change.
const std::vector<std::string>& SshuPaneModel::SyringeTexts() {
    static const std::vector<std::string> texts{"All syringes", "1 (LHS)", "2 (RHS)", "3 (SQ)",
                                                "4 (SQ2)"};
    return texts;
}

SshuPaneModel::SshuPaneModel(PaneHost& host, SSHUDevice* device)
    : m_host(host), m_device(device), m_sequence(host) {}

SshuPaneModel::~SshuPaneModel() { RegisterListeners(false); }

void SshuPaneModel::Changed() {
    if (onChanged) onChanged();
}

void SshuPaneModel::Init() {
    if (m_device) shotsLeft = m_device->GetShotCount();
    selectedSyringe = 0;
}

void SshuPaneModel::OnPageActivated(bool shown) {
    RegisterListeners(shown);
    refreshRegistered = shown;
    if (shown && m_device && g_vSHU) g_vSHU->SelectDevice(vSHU::kSSHU);
}

void SshuPaneModel::RegisterListeners(bool on) {
    // Repeats are dropped here, so callbacks are not registered twice when the page is shown
    // again, and the destructor can switch off without asking whether listening is on.
    if (on == m_listening) return;
    m_listening = on;
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (m_device) {
        for (const Listener& l : kListeners) {
            if (on) m_device->RegisterCallback(l.channel, l.callback, context);
            else m_device->UnregisterCallback(l.channel, l.callback, context);
        }
    }
    SubscribeEngineEvents(m_host, on);
}

intptr_t SshuPaneModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_KSHU_NOTIFY:
    case WM_SSHU_NOTIFY_447:
    case WM_SSHU_NOTIFY_448:
        if (!m_device) return 1;
        shotsLeft = m_device->GetShotCount();
        return 0;
    case WM_SSHU_FILL: FillSyringe(int(intptr_t(wParam))); return 0;
    case WM_SSHU_EMPTY: EmptySyringe(int(intptr_t(wParam))); return 0;
    default: return 0;
    }
}

void SshuPaneModel::OnSyringeSelected(int index) {
    selectedSyringe = index;
    if (m_device) shotsLeft = m_device->GetShotCount();
}

// Polls every pollMs until the device is idle. If it is still busy after kBusyBoundMs, the message
// box appears and the sequence stops, so later steps are skipped. The device is used unchecked
// here, so callers must have tested m_device first.
StepSequence::Step SshuPaneModel::WaitIdle(int pollMs) {
    return StepSequence::WaitWhile(
        m_host, [this] { return m_device->IsBusy(); }, pollMs, kBusyBoundMs,
        [] { AppMessageBox(MB_ICONEXCLAMATION, "%s", kBusyText); });
}

// Returns true once the command is accepted, not when the syringe is full; the outcome comes later
// through done. When false is returned, done is not called and the wait cursor has been put back.
bool SshuPaneModel::FillSyringe(int n, std::function<void(bool)> done) {
    if (!m_device) return false;
    m_host.SetWaitCursor(true);
    if (m_device->Fill(n) != rc::kOk) {
        m_host.SetWaitCursor(false);
        return false;
    }
    using S = StepSequence;
    // Shared by the last step and the closing callback, because the callback runs after a timeout
    // too. It stays false then: WaitIdle stops the sequence before the step that sets it.
    auto idle = std::make_shared<bool>(false);
    std::vector<S::Step> steps;
    // The first busy poll comes 250 ms after the command; a poll made before the unit reports busy
    // would end the wait at once.
    steps.push_back(S::Sleep(250));
    steps.push_back(WaitIdle(50));
    steps.push_back(S::Do([idle] {
        *idle = true;
        AppMessageBox(MB_ICONINFORMATION, "%s", kValveBackText);
    }));
    m_sequence.Start(std::move(steps), [this, idle, done = std::move(done)] {
        m_host.SetWaitCursor(false);
        if (done) done(*idle);
        Changed();
    });
    return true;
}

bool SshuPaneModel::EmptySyringe(int n, std::function<void(bool)> done) {
    if (!m_device) return false;
    m_host.SetWaitCursor(true);
    if (m_device->Empty(n) != rc::kOk) {
        m_host.SetWaitCursor(false);
        return false;
    }
    using S = StepSequence;
    auto idle = std::make_shared<bool>(false);
    std::vector<S::Step> steps;
    steps.push_back(S::Sleep(100));
    steps.push_back(WaitIdle(50));
    steps.push_back(S::Do([idle] { *idle = true; }));
    m_sequence.Start(std::move(steps), [this, idle, done = std::move(done)] {
        m_host.SetWaitCursor(false);
        if (done) done(*idle);
        Changed();
    });
    return true;
}

void SshuPaneModel::OnFill() {
    const int n = selectedSyringe;
    AppMessageBox(MB_OK,
                  "Move the valve for syringe # %d to the FILL position.\nPress OK, when you've "
                  "done it.\n\n",
                  n);
    if (!FillSyringe(n)) AppMessageBox(MB_OK, "%s", kFillErrorText);
}

void SshuPaneModel::OnEmpty() {
    const int n = selectedSyringe;
    if (n != 0) {
        AppMessageBox(MB_OK,
                      "Move the valve for syringe # %d to the 'EMPTY' position.\nPress OK, when "
                      "you've done it.\n\n",
                      n);
    } else {
        AppMessageBox(MB_OK, "%s",
                      "Move the valves for syringes to the 'EMPTY' position.\nPress OK, when "
                      "you've done it.\n\n");
    }
    const bool started = EmptySyringe(n, [this, n](bool idle) {
        // After a timeout the syringe may not be empty, so the remaining volume is left as it was.
        if (!idle) return;
        // The unit has settled: a single syringe is empty now.
        m_sequence.Start({StepSequence::Sleep(250), StepSequence::Do([this, n] {
                              if (n != 0) m_device->SetRemainingVolume(n, 0.0);
                          })},
                         [this] { Changed(); });
    });
    if (!started) AppMessageBox(MB_OK, "%s", kEmptyErrorText);
}

void SshuPaneModel::OnWaste() {
    if (!m_device) return;
    if (m_device->Waste() != rc::kOk) AppMessageBox(MB_OK, "%s", kWasteErrorText);
}

void SshuPaneModel::DriveSequence() {
    if (shotsLeft < 1) {
        AppMessageBox(MB_ICONERROR, "%s", kSyringesEmptyText);
        return;
    }
    if (AppMessageBox(MB_OKCANCEL | MB_ICONQUESTION, "%s", kOpenWasteText) != IDOK) return;
    m_host.SetWaitCursor(true);
    const auto waste = m_device ? m_device->Waste() : rc::kOk;
    if (int32_t(waste) > 0) {
        m_host.SetWaitCursor(false);
        return;
    }
    if (AppMessageBox(MB_OKCANCEL | MB_ICONQUESTION, "%s", kCloseWasteText) != IDOK) {
        m_host.SetWaitCursor(false);
        return;
    }
    m_host.SetWaitCursor(false);
    if (m_device) {
        m_device->PrepareDrive();
        const ResultCode r = m_device->StartDrive();
        if (r == rc::kShuEmpty) AppMessageBox(MB_ICONINFORMATION, "%s", kDriveEmptyText);
        else if (r != rc::kOk) AppMessageBox(MB_OK, "%s", kDriveErrorText);
    }
    // The busy state covers a fixed pause of 100 ms after the drive command; the end of the drive
    // itself is not waited for.
    m_host.BeginBusy();
    m_sequence.Start({StepSequence::Sleep(100)}, [this] {
        m_host.EndBusy();
        Changed();
    });
}

bool SshuPaneModel::ExchangeDataStore(DataStore& templ, int direction) {
    // Values are written for direction 0; other directions leave the store untouched and still
    // report success.
    if (direction != 0) return true;
    MarkShuUnit(templ, ShuUnit::Sshu);
    if (!m_device) return true;
    SSHUDevice& d = *m_device;
    // Shot volumes are scaled by 1000 to the ul of the remarks: 0.15 from the device is written as
    // 150.
    const float volume1 = float(d.GetShotVolume(1) * 1000.0);
    const float volume2 = float(d.GetShotVolume(2) * 1000.0);
    templ.SetRemarkValue("Solution 1 (LHS)", d.GetSyringeName(1));
    templ.SetRemarkFloatWithText("Solution 1 Conc", float(d.GetConcentration(1)), d.GetSolution(1));
    templ.SetRemarkValue("Solution 2 (RHS)", d.GetSyringeName(2));
    templ.SetRemarkFloatWithText("Solution 2 Conc", float(d.GetConcentration(2)), d.GetSolution(2));
    templ.SetRemarkFloatWithText("DriveVolume 1", volume1, "ul");
    templ.SetRemarkFloatWithText("DriveVolume 2", volume2, "ul");
    templ.SetRemarkFloatWithText("TotalDriveVolume", volume1 + volume2, "ul");
    templ.SetRemarkFloatWithText("DriveTime 1", float(d.GetDriveTime(1)), "ms");
    templ.SetRemarkFloatWithText("DriveTime 2", float(d.GetDriveTime(2)), "ms");
    templ.SetRemarkFloatWithText("Nominal DriveSpeed 1", float(d.GetNominalDriveSpeed(1)), "ul/ms");
    templ.SetRemarkFloatWithText("Nominal DriveSpeed 2", float(d.GetNominalDriveSpeed(2)), "ul/ms");
    return true;
}
