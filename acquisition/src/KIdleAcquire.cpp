/*
 * Takes one idle reading at a fixed wavelength as a state machine. RunState finds the handler of
 * the current state, and the handlers lead from the monochromator through the lid check, the
 * automatic high voltage and the pre-acquisition work to the acquisition and its end. A handler
 * that has to wait returns without changing the state, so a later step runs it again. Abort still
 * passes through the finalising state, while Stop goes straight to the end.
 */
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
            // The bandwidth is passed in tenths, with halves rounded up: "-en 1.25" gives 12.5 +
            // 0.5 = 13.
            ReportError(g_EUMono->SetBandwidth(static_cast<int32_t>(std::trunc(nm * 10.0 + 0.5))));
        }
    }
    SetPositionSync(DimWavelength, 0);
    ReadAutoShutterSetting(m_raw->settings);
}

KIdleAcquire::~KIdleAcquire() = default;

// Accepts at most three dimensions, one of them the channel. A wavelength dimension may be absent,
// but if present it must hold exactly one value.
bool KIdleAcquire::CheckLayout() const {
    const int dimensions = m_raw->GetDimensionCount();
    if (dimensions > 3 || !Has(DimChannel)) {
        return false;
    }
    // Counts the kinds present, not the dimensions: a channel with two time dimensions has 3
    // dimensions but only 2 known kinds, and is refused.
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
    // The entry time is set before the state, so code that sees the new state does not measure its
    // age from the previous entry. Setting the same state again restarts the time.
    m_stateEntry = Now();
    m_state = state;
}

void KIdleAcquire::HandleStart() {
    // True means the wait is not over; the state stays as it is and the next step asks again.
    if (WaitForMonochromator(false)) {
        return;
    }
    SetState(StateReachedWavelength);
}

void KIdleAcquire::HandleTargetReached() { enginesteps::ReachTargetSignal(*this); }

bool KIdleAcquire::RunState() {
    using Row = enginesteps::StateHandler<KIdleAcquire>;
    static constexpr Row kHandlers[] = {
        {StateInitialising, &KIdleAcquire::HandleStart},
        {StateReachedWavelength, &KIdleAcquire::HandleWavelengthReached},
        {StateAutoPMing, &KIdleAcquire::HandleAutoPM},
        {StateReachedTargetSignal, &KIdleAcquire::HandleTargetReached},
        {StatePreAcquisition, &KIdleAcquire::HandlePreAcquisition},
        {StateStartingAcquisition, &KIdleAcquire::HandleStartAcquisition},
        {StateAcquiringData, &KIdleAcquire::HandleAcquiring},
        {StateAcquiredData, &KIdleAcquire::HandleAcquired},
        {StateFinalising, &KIdleAcquire::Finalise},
        {StateEnd, &KIdleAcquire::NotifyFinished, true},
        // The paused state ends the reading.
    };
    return enginesteps::RunStateTable(*this, m_state.load(), kHandlers);
}

// ---- Handlers -----------------------------------------------------------------------

void KIdleAcquire::HandleWavelengthReached() {
    // While the lid switch reads 1 the state is kept, so this whole handler runs again after the
    // pause, and the wavelength is read and the reference aligned anew each time.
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
    if (StartFirstAutoPM()) {
        Idle(kAutoPMStartMs);
    }
}

bool KIdleAcquire::AcceptAutoPM(PMU& channel, double& hv) {
    // Takes the high voltage the channel reports and accepts it without comparing it with any
    // limit.
    hv = channel.GetHVValue();
    return true;
}

void KIdleAcquire::HandlePreAcquisition() {
    // The photodiode's work is made once the step has left the engines'
    // section, before the acquisition starts; its codes are reported then.
    if (APD* const apd = g_APD) {
        // The pointer is captured by value because this work runs after the handler has returned.
        // An overload first sets the bias to zero and adds its code; the dark current is
        // calibrated afterwards in either case, unless the device is not connected.
        m_handed->Hand([apd](std::vector<ResultCode>& codes) {
            if (!apd->IsConnected()) {
                return;
            }
            if (apd->IsOverloaded()) {
                apd->SetBias(0, 0.0);
                codes.push_back(rc::kApdOverload);
            }
            codes.push_back(apd->CalibrateDarkCurrent());
        });
    }
    SetPositionSync(DimTime, 0);
    SetState(StateStartingAcquisition);
}

void KIdleAcquire::HandleStartAcquisition() { StartAcquisition(true, {}); }

void KIdleAcquire::HandleAcquired() {
    // The device may still be running when the data state is left, so this polls every
    // millisecond. Once the acquisition is overdue it is stopped and a timeout is reported, and
    // the reading goes on to finalising like a normal one.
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
    // The client hears of the end here; the notification sent by NotifyFinished follows in the
    // next state, StateEnd.
    if (m_client) {
        m_client->OnFinished();
    }
    SetState(StateEnd);
}

// ---- Control ----------------------------------------------------------------------

void KIdleAcquire::Abort() {
    // Keeps the text of a failed high-voltage clean-up until the lock is released, so that showing
    // it does not hold up the engine steps.
    std::string failure;
    {
        AcquireLock hold(AcquireCriticalSection());
        // A reading that has already ended is left alone, and the base class abort is skipped too.
        if (m_state == StateEnd) {
            return;
        }
        StopAcquisition();
        failure = enginesteps::FailureOf([this] { FinishAutoPM(); });
        // No device work handed over is made after the abort.
        (void)m_handed->Stop({});
        // Inside the section, so that no step runs with the old state.
        SetState(StateFinalising);
    }
    AcquireBase::Abort();
    if (!failure.empty()) {
        enginesteps::ShowFailure(failure);
    }
}

void KIdleAcquire::Stop() {
    // Sets StateEnd directly, so Finalise is not run from the state table as it is after an abort.
    enginesteps::StopRun(
        *this, *m_handed,
        [] {
            if (g_Acquire) {
                g_Acquire->ForceStopAcquisition();
            }
        },
        [this] { SetState(StateEnd); }); // inside the section, as Abort
}
