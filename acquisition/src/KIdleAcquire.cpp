#include "acquisition/KIdleAcquire.h"

#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "support/CText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kLidPollMs = 1;
constexpr int kAutoPMStartMs = 20;

} // namespace

KIdleAcquire::KIdleAcquire(AcquireClient* owner) : PointEngine(owner, false, true) {
    m_state = StateInitialising;
    if (!CheckLayout()) {
        Refuse();
    }
    if (g_EmMono && DimHasToken(DimWavelength, "-emmono")) {
        m_mono = g_EmMono;
    } else {
        m_mono = g_Mono;
    }
    BuildChannelTable();
    SetPositionSync(DimTime, 0);
    if (g_Acquire) {
        ReportError(g_Acquire->SetTriggerMode(0));
    }
    if (Has(DimWavelength) && m_mono && m_mono->GetMonoType() == 5) {
        bool found = false;
        const double nm = vocabulary::TokenValue(DimName(DimWavelength), "-en ", 0.0, &found);
        if (found && g_EUMono) {
            ReportError(g_EUMono->SetBandwidth(static_cast<int32_t>(std::trunc(nm * 10.0 + 0.5))));
        }
    }
    SetPositionSync(DimWavelength, 0);
    ReadAutoShutterSetting(m_raw->settings);
}

KIdleAcquire::~KIdleAcquire() = default;

bool KIdleAcquire::CheckLayout() const {
    const int dimensions = m_raw->GetDimensionCount();
    if (dimensions > 3 || !Has(DimChannel)) {
        return false;
    }
    int known = 0;
    for (int d = 0; d < DimCount; ++d) {
        known += Has(static_cast<Dim>(d)) ? 1 : 0;
    }
    // Every dimension is one of the three (a second dimension of the same
    // kind would leave one unknown).
    if (known != dimensions) {
        return false;
    }
    return !Has(DimWavelength) || Count(DimWavelength) == 1;
}

// ---- Events and state ------------------------------------------------------------

void KIdleAcquire::NotifyReady() {}

void KIdleAcquire::NotifyFinished() { NotifyIdleFinished(); }

void KIdleAcquire::Pause() {}

void KIdleAcquire::Resume() {}

void KIdleAcquire::SetState(int state) {
    m_stateEntry = Now();
    m_state = state;
}

bool KIdleAcquire::RunState() {
    switch (m_state.load()) {
    case StateInitialising:
        if (m_mono && m_mono->IsBusy()) {
            if (Elapsed() < VoltAcquire::kMonoWaitLimitMs) {
                Idle(1);
                return false;
            }
            ReportError(rc::kMotorError);
            SetState(StateFinalising);
            return false;
        }
        SetState(StateReachedWavelength);
        break;
    case StateReachedWavelength:
        HandleWavelengthReached();
        break;
    case StateAutoPMing:
        HandleAutoPM();
        break;
    case StateReachedTargetSignal:
        enginesteps::ReachTargetSignal(*this);
        break;
    case StatePreAcquisition:
        HandlePreAcquisition();
        break;
    case StateStartingAcquisition:
        HandleStartAcquisition();
        break;
    case StateAcquiringData:
        HandleAcquiring();
        break;
    case StateAcquiredData:
        HandleAcquired();
        break;
    case StateFinalising:
        Finalise();
        break;
    case StateEnd:
        NotifyFinished();
        return true;
    default: // the paused state included
        return true;
    }
    return false;
}

// ---- Handlers -----------------------------------------------------------------------

void KIdleAcquire::HandleWavelengthReached() {
    int32_t reached = 0;
    if (m_mono) {
        ReportError(m_mono->GetWavelength(&reached));
        m_client->SetWavelength(reached);
    }
    enginesteps::AlignReference(*m_raw, m_dim[DimWavelength], m_reference);
    if (g_vSHU) {
        int32_t lid = 0;
        ReportError(g_vSHU->ReadSwitch(&lid));
        if (lid == 1) {
            Idle(kLidPollMs); // the monitor waits for the lid
            return;
        }
    }
    if (!PropHasToken(PropVoltage, "-autopm")) {
        SetState(StateReachedTargetSignal);
        return;
    }
    const int position = FirstAutoPMChannel();
    if (position < 0) {
        SetState(StateReachedTargetSignal);
        return;
    }
    if (ReportError(StartChannelAutoPM(position)) == rc::kOk) {
        SetState(StateAutoPMing);
        Idle(kAutoPMStartMs);
    }
}

bool KIdleAcquire::AcceptAutoPM(PMU& channel, double& hv) {
    hv = channel.GetHVValue();
    return true;
}

void KIdleAcquire::HandlePreAcquisition() {
    if (g_APD && g_APD->IsConnected()) {
        if (g_APD->IsOverloaded()) {
            g_APD->SetBias(0, 0.0);
            ReportError(rc::kApdOverload);
        }
        ReportError(g_APD->CalibrateDarkCurrent());
    }
    SetPositionSync(DimTime, 0);
    SetState(StateStartingAcquisition);
}

void KIdleAcquire::HandleStartAcquisition() {
    if (!g_Acquire) {
        ReportError(rc::kNotPresent);
        SetState(StateFinalising);
        return;
    }
    ResultCode result = rc::kOk;
    int64_t expected = 0;
    if (Has(DimTime)) {
        const std::vector<float> times = m_raw->dimensions[m_dim[DimTime]].GetValues().ToVector();
        if (!times.empty() && times.back() > 0.0f) {
            expected = static_cast<int64_t>(std::min(times.back() * 1000.0, 86400000.0));
        }
        result = ReportError(g_Acquire->StartTimedAcquisition(times));
    } else {
        result = ReportError(g_Acquire->StartSinglePoint());
        const double ms = static_cast<double>(g_Acquire->GetSampleCount()) *
                          g_Acquire->GetCachedSamplePeriod() / 1000.0;
        expected = ms > 0.0 ? static_cast<int64_t>(std::min(ms, 86400000.0)) : 0;
    }
    if (result != rc::kOk) {
        SetState(StateFinalising);
        return;
    }
    ArmAcquisitionDeadline(expected);
    SetState(StateAcquiringData);
}

void KIdleAcquire::HandleAcquired() {
    if (g_Acquire && g_Acquire->IsAcquiring()) {
        if (!AcquisitionOverdue()) {
            Idle(1);
            return;
        }
        g_Acquire->StopAcquisition();
        ReportError(rc::kEUTimedOut);
    }
    SetPositionSync(DimTime, 0);
    SetState(StateFinalising);
}

void KIdleAcquire::Finalise() {
    if (m_client) {
        m_client->OnFinished();
    }
    SetState(StateEnd);
}

// ---- Control ----------------------------------------------------------------------

void KIdleAcquire::Abort() {
    std::string failure;
    {
        AcquireLock hold(AcquireCriticalSection());
        if (m_state == StateEnd) {
            return;
        }
        StopAcquisition();
        failure = enginesteps::FailureOf([this] { FinishAutoPM(); });
        // Inside the section, so that no step runs with the old state.
        SetState(StateFinalising);
    }
    AcquireBase::Abort();
    if (!failure.empty()) {
        enginesteps::ShowFailure(failure);
    }
}

void KIdleAcquire::Stop() {
    AcquireLock hold(AcquireCriticalSection());
    if (g_Acquire) {
        g_Acquire->ForceStopAcquisition();
    }
    SetState(StateEnd); // inside the section, as Abort
}
