// VoltAcquire: the optics of a point: the monochromator is driven to the
// wavelength of the point and the client told it (states 10, 11), the
// avalanche photodiode prepared, the shutter opened (13), the detector high
// voltages adjusted (12, 15) and the acquisition handed the channels (16);
// at the end of a wavelength scan the monochromator flies back.
//
// Wavelengths go to the devices and the client in tenths of a nanometre,
// trunc(nm x 10 + 0.5) of the "Wavelength" value. The automatic detector
// adjustment (AutoPM) of a point sets the high voltage of the AutoPM channel
// (the channel at the current "Channel" position, skipping the AC signal of
// the CD photomultiplier) until two successive results agree within 5 %;
// its waits, like every other, poll across steps.

#include "acquisition/VoltAcquire.h"

#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "support/Clock.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kShutterSettleMs = 250;
constexpr int64_t kShutterPauseMs = 100;
constexpr int kAutoPMPollMs = 20;
constexpr int kSettlePollMs = 20;
// A missed AutoPM target is retried this often while the HV stays below
// kRetryHVLimit volts.
constexpr int kAutoPMRetries = 5;
constexpr double kRetryHVLimit = 900.0;
// Two successive AutoPM results closer than this (per cent) are accepted.
constexpr double kAutoPMAgreement = 5.0;
constexpr const char* kLowHVRemark = "Detector HV too low for accurate measurements.";

int Tenths(float nm) {
    return RoundTenths(static_cast<double>(nm) * 10.0);
}

// The detector whose AutoPM position is skipped (the AC signal of the CD
// photomultiplier) and the one whose HV is never switched off.
constexpr float kACDetector = 5.0f;
constexpr int kFluorescenceDetector = 3;

} // namespace

// ---- Moving to the wavelengths -----------------------------------------------------

// A monochromator that cannot go to the run's wavelength (its calibration
// cannot be read, a drive or the slit fails, the wavelength is beyond its
// range) has not moved there: nothing may be measured as if it had. The run
// ends at once as failed, with the reason.
bool VoltAcquire::MonochromatorRefused(ResultCode code) {
    if (code == rc::kOk) {
        return false;
    }
    FailRun(code);
    return true;
}

void VoltAcquire::MoveToFirstWavelength() {
    if (!Has(DimWavelength)) {
        ShutterStep();
        return;
    }
    // The point's controller reading runs beside the move.
    BeginControllerReading();
    SetPositionSync(DimWavelength, 0);
    // Only an AutoPM sets the high voltages again, so they are switched off
    // before the scan only when one will run.
    if (!m_noScan && ZeroHTAtStart && (m_autoPM || m_refAutoPM)) {
        SwitchOffChannelHV();
    }
    // The monochromator's work (its temperature reading takes a while) is
    // made once the step has left the engines' section; the next step
    // reports what it met.
    Mono* const mono = m_mono;
    Mono* const drive = g_Mono;
    const bool scan = !m_noScan;
    const int32_t target = Tenths(Value(DimWavelength, 0));
    std::atomic<ResultCode>* const moveCode = &m_firstMoveCode;
    moveCode->store(rc::kOk);
    OffLock([mono, drive, scan, target, moveCode](std::vector<ResultCode>& codes) {
        if (mono) {
            mono->MeasureTemperature(); // recalibrates; the answer is not needed
        }
        if (drive) {
            int32_t present = 0;
            codes.push_back(drive->GetWavelength(&present));
        }
        if (scan && mono) {
            const ResultCode moved = mono->SetWavelength(target);
            moveCode->store(moved);
            codes.push_back(moved);
        }
    });
    SetState(StateMovingToFirstWavelength);
}

void VoltAcquire::HandleFirstWavelength() {
    if (!m_handed->Collect(*this)) {
        Idle(0);
        return;
    }
    // Collect has reported the refusal of the move; it ends the run.
    if (const ResultCode moved = m_firstMoveCode.load(); moved != rc::kOk) {
        FailRun(moved, true);
        return;
    }
    if (WaitForMonochromator()) {
        return;
    }
    if (m_noScan) {
        m_client->SetWavelength(Tenths(Value(DimWavelength, 0)));
    } else {
        int32_t reached = 0;
        if (m_mono) {
            ReportError(m_mono->GetWavelength(&reached));
        }
        m_client->SetWavelength(reached);
    }
    AlignReference();
    if (!g_APD) {
        ShutterStep();
        return;
    }
    // The client prepares the photodiode (its waits too) with the engines'
    // section left.
    AcquireClient* const client = m_client;
    auto prepared = std::make_shared<ResultCode>(rc::kOk);
    OffLock([client, prepared](std::vector<ResultCode>&) { *prepared = client->PrepareApd(); },
            [this, prepared] { AfterApdPreparation(*prepared); });
}

void VoltAcquire::AfterApdPreparation(ResultCode prepared) {
    if (ReportError(prepared) == rc::kOk) {
        ShutterStep();
    } else {
        Pause();
    }
}

void VoltAcquire::HandMove(int32_t target) {
    Mono* const mono = m_mono;
    std::atomic<ResultCode>* const moveCode = &m_firstMoveCode;
    moveCode->store(rc::kOk);
    OffLock([mono, target, moveCode](std::vector<ResultCode>&) { moveCode->store(mono->SetWavelength(target)); });
}

void VoltAcquire::StartNextWavelength() {
    if (!Has(DimWavelength)) {
        SetState(StateReachedWavelength);
        return;
    }
    BeginControllerReading();
    // The move is made with the engines' section left; the wavelength wait
    // ends the run when the monochromator refused it.
    m_firstMoveCode.store(rc::kOk);
    if (!m_noScan && m_mono) {
        HandMove(Tenths(Current(DimWavelength)));
    }
    SetState(StateGoingToWavelength);
}

void VoltAcquire::HandleWavelength() {
    if (MonochromatorRefused(m_firstMoveCode.exchange(rc::kOk))) {
        return;
    }
    if (WaitForMonochromator()) {
        return;
    }
    if (!m_noScan && m_mono) {
        int32_t reached = 0;
        ReportError(m_mono->GetWavelength(&reached));
    }
    m_client->SetWavelength(Tenths(Current(DimWavelength)));
    SetState(StateReachedWavelength);
}

void VoltAcquire::EndWavelengthScan() {
    SetPositionSync(DimWavelength, 0);
    if (Count(DimWavelength) <= 1) {
        return;
    }
    // The shutter, the high voltages, their pauses and the fly-back are
    // made with the engines' section left; their codes are reported at the
    // next step.
    const bool closeShutter = AutoShutterFlag == 1;
    std::vector<PMU*> switchOff;
    if (ZeroHTOnFlyBack && (m_autoPM || m_refAutoPM)) {
        switchOff = m_channels;
    }
    Mono* const mono = DimHasToken(DimWavelength, "-noflyback") ? nullptr : m_mono;
    const int32_t first = Tenths(Value(DimWavelength, 0));
    OffLock([closeShutter, switchOff, mono, first](std::vector<ResultCode>& codes) {
        Attenuator* const attenuator = g_Attenuator;
        if (closeShutter && attenuator && !attenuator->IsClosed()) {
            codes.push_back(attenuator->Close());
            SleepMs(100);
        }
        if (!switchOff.empty()) {
            SwitchOffHV(switchOff);
            SleepMs(100);
        }
        if (mono) {
            codes.push_back(mono->SetWavelength(first));
        }
    });
}

// The answers are not reported: a channel without a high voltage (the AC
// channel of detector 5) answers that it has none, which is no fault here.
void VoltAcquire::SwitchOffHV(const std::vector<PMU*>& channels) {
    for (PMU* channel : channels) {
        if (channel && channel->GetModuleWord1() != kFluorescenceDetector) {
            channel->SwitchOffHV();
        }
    }
}

void VoltAcquire::SwitchOffChannelHV() {
    SwitchOffHV(m_channels);
}

// The reference store's "Wavelength" position follows the raw store's, so
// that the client finds the baseline of the same wavelength.
void VoltAcquire::AlignReference() {
    enginesteps::AlignReference(*m_raw, m_dim[DimWavelength], m_reference);
}

// ---- Shutter ---------------------------------------------------------------------------

void VoltAcquire::ShutterStep() {
    enginesteps::HandShutterStep(*m_handed, m_state.load(), [this](int next) { SetState(next); });
}

bool VoltAcquire::ShutterSettling() {
    if ((g_Attenuator && g_Attenuator->IsBusy()) || Elapsed() < kShutterSettleMs) {
        Idle(2);
        return true;
    }
    // A pause once the shutter has settled, between steps.
    if (m_shutterPauseEnd == 0) {
        m_shutterPauseEnd = Now() + kShutterPauseMs;
    }
    if (const int64_t left = m_shutterPauseEnd - Now(); left > 0) {
        Idle(static_cast<int>(left));
        return true;
    }
    m_shutterPauseEnd = 0;
    if (g_Attenuator && g_Attenuator->IsClosed()) {
        ReportError(rc::kShutterClosed);
    }
    return false;
}

void VoltAcquire::HandleShutterOpening() {
    if (m_settleRound > 0) {
        SettleAutoPM();
        return;
    }
    if (ShutterSettling()) {
        return;
    }
    if (g_vSHU) {
        int32_t lid = 0;
        g_vSHU->ReadSwitch(&lid);
        if (lid == 1) {
            ReportError(rc::kShuLidOpen);
            Pause();
            return;
        }
    }
    SetPosition(DimChannel, 0);
    if (Current(DimChannel) == kACDetector) {
        if (Count(DimChannel) > 1) {
            SetPosition(DimChannel, 1);
        } else {
            SetState(StateReachedWavelength);
            return;
        }
    }
    if (PropHasToken(PropVoltage, "-autopm")) {
        m_settleRound = 0;
        SettleAutoPM();
        return;
    }
    SetState(StateReachedWavelength);
}

// ---- Detectors ---------------------------------------------------------------------------

bool VoltAcquire::AlignReferenceOrPauseOnLid() {
    AlignReference();
    if (g_vSHU) {
        int32_t lid = 0;
        g_vSHU->ReadSwitch(&lid);
        if (lid == 1) {
            Pause();
            return true;
        }
    }
    return false;
}

void VoltAcquire::HandleWavelengthReached() {
    if (AlignReferenceOrPauseOnLid()) {
        return;
    }
    if (PropHasToken(PropVoltage, "-autopm")) {
        StartAutoPM();
    } else {
        SetState(StateReachedTargetSignal);
    }
}

void VoltAcquire::HandleTargetReached() {
    enginesteps::ReachTargetSignal(*this);
}

PMU* VoltAcquire::AutoPMChannel() const {
    const int i = Position(DimChannel);
    return i >= 0 && static_cast<size_t>(i) < m_channels.size() ? m_channels[static_cast<size_t>(i)]
                                                                : nullptr;
}

int64_t VoltAcquire::AutoPMTimeoutMs(PMU* channel) {
    const double ms = std::trunc(static_cast<double>(channel->GetTimeout()) + 100.0);
    return ms > 0.0 ? static_cast<int64_t>(std::min(ms, 600000.0)) : 0;
}

// After the shutter has opened, two AutoPM rounds of the AutoPM channel, each
// given the channel's AutoPM time-out and 100 ms, settle the high voltage to
// the light now reaching the detector; then state 12.
void VoltAcquire::SettleAutoPM() {
    if (m_settleRound > 0 && Now() < m_settleUntil) {
        Idle(static_cast<int>(std::min<int64_t>(m_settleUntil - Now(), kSettlePollMs)));
        return;
    }
    if (m_settleRound >= 2) {
        m_settleRound = 0;
        SetState(StateReachedWavelength);
        return;
    }
    ++m_settleRound;
    m_settleUntil = Now();
    if (PMU* channel = AutoPMChannel()) {
        ReportError(channel->StartAutoPM());
        m_settleUntil += AutoPMTimeoutMs(channel);
    }
    Idle(0);
}

void VoltAcquire::StartAutoPM() {
    SetPosition(DimChannel, 0);
    if (Current(DimChannel) == kACDetector) {
        if (Count(DimChannel) > 1) {
            SetPosition(DimChannel, 1);
        } else {
            SetState(StateReachedTargetSignal);
            return;
        }
    }
    PMU* channel = AutoPMChannel();
    if (!channel) {
        SetState(StateReachedTargetSignal);
        return;
    }
    if (ReportError(channel->StartAutoPM()) == rc::kOk) {
        m_autoPMRetries = 0;
        SetState(StateAutoPMing);
        Idle(kAutoPMPollMs);
    } else {
        Idle(kAutoPMPollMs); // state 12 tries again at its next step
    }
}

void VoltAcquire::HandleAutoPM() {
    PMU* channel = AutoPMChannel();
    if (!channel) {
        SetState(StateReachedTargetSignal);
        return;
    }
    const ResultCode requested = channel->RequestAutoPMResults();
    if (requested == rc::kEUBusy) {
        Idle(kAutoPMPollMs);
        return;
    }
    ReportError(requested);
    double signal = 0.0;
    double hv = 0.0;
    const ResultCode waited = channel->WaitAutoPM(&signal, &hv);
    if (waited == rc::kEUTimedOut) {
        ++m_autoPMRetries;
        if (hv < kRetryHVLimit && m_autoPMRetries <= kAutoPMRetries) {
            ReportError(channel->StartAutoPM());
            Idle(kAutoPMPollMs);
            return;
        }
    }
    if (waited != rc::kOk) {
        ReportError(waited);
        ReportError(channel->GetHV(&hv));
    }
    m_autoPMRetries = 0;
    hv = channel->GetHVValue();

    const double change =
        hv > 0.0 ? std::fabs(hv - static_cast<double>(m_previousAutoPMHV)) * 100.0 / hv : 0.0;
    m_previousAutoPMHV = static_cast<float>(hv);
    if (change > kAutoPMAgreement) {
        ReportError(channel->StartAutoPM());
        Idle(kAutoPMPollMs);
        return;
    }

    if (!channel->IsAcquiring()) {
        if (hv <= 0.0) {
            ReportError(rc::kPmuHVZero);
        } else if (hv < DetectorLowHVLimit) {
            if (!m_lowHVRemarkWritten) {
                m_lowHVRemarkWritten = true;
                m_raw->SetRemarkValue("Warning", kLowHVRemark);
            }
            if (!m_lowHVWarningReported) {
                m_lowHVWarningReported = true;
                ReportError(rc::kPmuHVBelowLinear);
            }
        }
    }
    if (HasProp(PropHV)) {
        m_raw->SetDataValue(m_dim[DimChannel], m_prop[PropHV], Position(DimChannel),
                            static_cast<float>(hv));
    }

    const int next = Position(DimChannel) + 1;
    if (next < Count(DimChannel)) {
        SetPosition(DimChannel, next);
        PMU* following = AutoPMChannel();
        const int type = following ? following->GetModuleWord2() : 0;
        if (type == 1 || type == 6) {
            ReportError(following->StartAutoPM());
            Idle(kAutoPMPollMs);
            return;
        }
    }
    SetState(StateReachedTargetSignal);
}
