/*
 * Edits a detector's high voltage and target on a page, and runs the detector's AutoPM from the
 * dialog that owns the page. AutoPM is a chain of delayed callbacks rather than a blocking loop:
 * OnAutoPMRequest, an optional photodiode bias, StartAutoPM, BeginWait, repeated Poll calls and
 * Finish. The m_autoPM flag and the host's busy mark are set at the request and released together
 * wherever the chain ends. Page and dialog share the instantEffect switch, and the page reports
 * voltage changes through HvApplied.
 */
#include "panes/HvSetupModel.h"

#include "devices/Apd.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <cmath>

std::atomic<double> DefaultAutoPMTarget{8.0};

namespace {

constexpr unsigned kBusyCode = 0x10000003;
constexpr unsigned kFailedCode = 0x10000004;
constexpr unsigned kTimedOutCode = 0x10000005;
constexpr std::chrono::milliseconds kShortWait{10};
constexpr std::chrono::milliseconds kSettleWait{100};
constexpr std::chrono::milliseconds kBiasWait{250};

// The DC channel of an avalanche-photodiode module (module types 10 and 14)
// needs the photodiode's bias before its AutoPM.
bool UsesApdBias(PMU& channel) {
    const int type = channel.GetModuleWord2();
    return type == 10 || type == 14;
}

// Targets are compared with a tolerance: with the default at 8.0, 8.005 counts as the default and
// 8.02 does not.
bool IsDefaultTarget(double target) { return std::fabs(target - DefaultAutoPMTarget.load()) < 0.01; }

} // namespace

// ---- Page ------------------------------------------------------------------------------

SetHvPageModel::SetHvPageModel(SetHvDialogModel& dialog, bool advanced)
    : m_dialog(dialog), m_advanced(advanced) {}

void SetHvPageModel::OnPageActivated() {
    m_device = m_dialog.GetDevice();
    // Without a device the page shows zeros, and ApplyHV later accepts anything without doing
    // work.
    hv = m_device ? m_device->GetHVValue() : 0.0;
    instantEffect = m_dialog.instantEffect;
    if (m_advanced) {
        target = m_device ? m_device->GetTarget() : 0.0;
        useDefaultTarget = IsDefaultTarget(target);
        targetEnabled = !useDefaultTarget;
    }
}

bool SetHvPageModel::ApplyHV(double v) {
    if (!m_device) return true;
    // Written as a negated range test so that NaN is refused along with values below 0 or above
    // kMaxHv.
    if (!(v >= 0.0 && v <= kMaxHv)) return false;
    // A difference of 0.1 or less is not sent: going from 500.0 to 500.05 leaves the device and
    // the applied flag alone. Once a change is sent, hv takes the device's own value if SetHV
    // succeeds and keeps its old one if not.
    if (std::fabs(v - m_device->GetHVValue()) > 0.1) {
        applied = true;
        if (m_device->SetHV(v) == 0) hv = m_device->GetHVValue();
        m_dialog.HvApplied();
    }
    return true;
}

void SetHvPageModel::OnHvEdited(double v) {
    if (instantEffect) ApplyHV(v);
}

void SetHvPageModel::OnInstantEffect(bool on, double v) {
    instantEffect = on;
    m_dialog.instantEffect = on;
    ApplyHV(v);
}

void SetHvPageModel::OnAutoPM(double targetValue, bool useDefault) {
    if (m_advanced && m_device) {
        useDefaultTarget = useDefault;
        // A target outside 0 to kMaxTarget is dropped and the previous target stays in force.
        if (targetValue >= 0.0 && targetValue <= kMaxTarget) target = targetValue;
        m_device->SetTarget(static_cast<float>(useDefaultTarget ? DefaultAutoPMTarget.load() : target));
    }
    m_dialog.Host().PostToSelf(WM_HV_SETUP_CLOSED, 0, 0);
}

intptr_t SetHvPageModel::OnAutoPMDone() {
    if (!m_device) return 1;
    double v = 0.0;
    // A failed reading leaves hv as it was. The result is 1 just for a missing device.
    if (m_device->GetHV(&v) != 0) return 0;
    hv = m_device->GetHVValue();
    return 0;
}

int SetHvPageModel::OnOK(double v, double targetValue) {
    ApplyHV(v);
    // The target is written when something was applied on this page; otherwise the dialog ends as
    // IDCANCEL and the device keeps its target.
    if (m_advanced && applied && m_device) {
        if (targetValue >= 0.0 && targetValue <= kMaxTarget) target = targetValue;
        m_device->SetTarget(static_cast<float>(target));
    }
    return applied ? IDOK : IDCANCEL;
}

void SetHvPageModel::OnDefault(bool on) {
    useDefaultTarget = on;
    applied = true;
    targetEnabled = !useDefaultTarget;
    // Switching the default on writes it to the device at once. Switching it off just frees the
    // target field, and the number stays until it is edited.
    if (useDefaultTarget) {
        target = DefaultAutoPMTarget.load();
        if (m_device) m_device->SetTarget(static_cast<float>(target));
    }
}

// ---- Dialog ------------------------------------------------------------------------------

SetHvDialogModel::SetHvDialogModel(PaneHost& host, PMU* device, APD* apd)
    : m_host(host), m_device(device), m_apd(apd) {}

int SetHvDialogModel::InitialPage() const {
    // The simple page has no target of its own, so it opens when the device already uses the
    // default. A missing device opens the advanced page.
    return m_device && IsDefaultTarget(m_device->GetTarget()) ? kSimplePage : kAdvancedPage;
}

std::string SetHvDialogModel::Caption(int channel) {
    switch (channel) {
    case 1: return "Set HV - Channel 1 (Absorbance)";
    case 2: return "Set HV - Channel 2 (Aux 2 / Reference)";
    case 3: return "Set HV - Channel 3 (Fluorescence)";
    case 4: return "Set HV - Channel 4 (CD DC)";
    case 5: return "Set HV - Channel 5 (CD AC)";
    default: return "Set HV";
    }
}

std::string SetHvDialogModel::Caption() const {
    return Caption(m_device ? m_device->DetectorNumber() : 0);
}

int SetHvDialogModel::ToggledPage() {
    currentPageId = currentPageId == kSimplePage ? kAdvancedPage : kSimplePage;
    return currentPageId;
}

void SetHvDialogModel::HvApplied() {
    // The main form view hands it on to every pane.
    m_host.PostToView(WM_RELAY_TO_PANES, WM_HV_SETUP_RESULT,
                      m_device ? m_device->DetectorNumber() : 0);
}

int SetHvDialogModel::OnAutoPMRequest() {
    // Returns 1 when there is no device or a run is under way, and 0 once the chain is scheduled.
    // The outcome comes later, in m_code.
    if (!m_device || m_autoPM) return 1;
    m_host.BeginBusy();
    m_autoPM = true;
    HvApplied();
    m_host.RunAfter(kShortWait, [this] {
        if (!UsesApdBias(*m_device)) {
            StartAutoPM(false);
            return;
        }
        // A missing APD counts as a failure, which also keeps the retry below from using the null
        // pointer. A busy APD gets one more try.
        ResultCode code = m_apd ? m_apd->SetBias(1, 0.0) : kFailedCode;
        if (code == kBusyCode) code = m_apd->SetBias(1, 0.0);
        if (code != 0) {
            AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s", kBiasText);
            m_code = code;
            m_autoPM = false;
            m_host.EndBusy();
            return;
        }
        // The bias gets 250 ms to act before AutoPM starts.
        m_host.RunAfter(kBiasWait, [this] { StartAutoPM(false); });
    });
    return 0;
}

void SetHvDialogModel::StartAutoPM(bool retried) {
    const unsigned code = m_device->StartAutoPM();
    // Any failure is tried once more after 10 ms. The second result is final, and a failure then
    // releases the flag and the busy mark.
    if (code != 0 && !retried) {
        m_host.RunAfter(kShortWait, [this] { StartAutoPM(true); });
        return;
    }
    m_code = code;
    if (code != 0) {
        m_autoPM = false;
        m_host.EndBusy();
        return;
    }
    BeginWait();
}

void SetHvDialogModel::BeginWait() {
    m_host.SetWaitCursor(true);
    m_host.RunAfter(kSettleWait, [this] {
        // The timeout is scaled by 1000 to clock ticks, so 30 gives a bound of 30000. NaN, zero,
        // negative or huge values give 0, which keeps the cast in range and ends the polling after
        // one query.
        const double timeoutMs = static_cast<double>(m_device->GetTimeout()) * 1000.0;
        const int64_t bound = timeoutMs > 0 && timeoutMs < 1e9 ? static_cast<int64_t>(timeoutMs) : 0;
        Poll(m_host.GetClock().Ticks() + bound);
    });
}

void SetHvDialogModel::Poll(int64_t deadlineMs) {
    double signal = 0.0, hv = 0.0;
    const unsigned code = m_device->WaitAutoPM(&signal, &hv);
    // The code is judged 10 ms after it was read. While it says busy and the deadline is ahead,
    // the same absolute deadline is passed on, so repeated polls do not extend the wait.
    m_host.RunAfter(kShortWait, [this, code, deadlineMs] {
        if (code == kBusyCode && m_host.GetClock().Ticks() < deadlineMs)
            Poll(deadlineMs);
        else
            m_host.RunAfter(kSettleWait, [this] { Finish(); });
    });
}

void SetHvDialogModel::Finish() {
    double signal = 0.0, hv = 0.0;
    // The result is asked for again after the settling time, and this answer is the one kept. A
    // detector that is still busy gets no message box, though m_code records it.
    const unsigned code = m_device->WaitAutoPM(&signal, &hv);
    m_code = code;
    if (code != 0 && code != kBusyCode) {
        if (code == kFailedCode || code == kTimedOutCode)
            AppMessageBox(MB_ICONHAND, "%s", kTargetNotReachedText);
        else
            AppMessageBox(MB_ICONHAND, "%s", kUnknownText);
    }
    m_host.PostToSelf(WM_HV_AUTOPM_DONE, 0, 0);
    m_host.SetWaitCursor(false);
    m_autoPM = false;
    m_host.EndBusy();
}
