// VoltAcquire: the step dispatch over the engine states, the state changes,
// pause, resume, abort and stop, the start of a run (state 0), the advance
// from one point to the next (24) that fixes the order in which the
// dimensions are walked, and the end of a run (26, 27).

#include "acquisition/VoltAcquire.h"

#include "ControllerReading.h"
#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/Attenuator.h"
#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Shu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kCellHomeLimitMs = 6000;
constexpr int kCellHomePollMs = 100;
// The end step's pause after the devices' end work.
constexpr int64_t kEndSettleMs = 100;
// How much longer than its own time-out pause and abort wait for an AutoPM.
constexpr int64_t kFinishAutoPMMarginMs = 1000;
using enginesteps::FailureOf;
using enginesteps::ShowFailure;

} // namespace

// ---- Step ------------------------------------------------------------------

bool VoltAcquire::Step() {
    // A point whose data are in waits here for its controller reading, with
    // the engines' section left.
    m_controllerReading->WaitIfAsked(std::chrono::milliseconds(kControllerReadingWaitMs));
    std::vector<std::string> boxes;
    const bool over = enginesteps::GuardedStep(
        m_idleMs,
        [this] {
            // What follows from device work made after the last step comes
            // first.
            if (m_handed->Continue(*this, m_state.load())) {
                return false;
            }
            return RunState();
        },
        [this](const std::string& failure) { return EndAfterFailure(failure); },
        [&] { boxes = std::exchange(m_boxes, {}); },
        [&] { ShowQueuedBoxes(std::move(boxes)); },
        [this] {
            m_handed->RunHanded();
            m_endStep->RunHanded();
        });
    if (over) {
        // A reading still out is let finish here, on the stepping thread.
        m_controllerReading->Finish();
    }
    return over;
}

bool VoltAcquire::EndAfterFailure(const std::string& failure) noexcept {
    return enginesteps::EndAfterFailure(*this, m_state, failure, [this] {
        if (m_drivesElectronics && g_Acquire) {
            g_Acquire->StopAcquisition();
        }
    });
}

bool VoltAcquire::RunState() {
    using Row = enginesteps::StateHandler<VoltAcquire>;
    static constexpr Row kHandlers[] = {
        {StateInitialising, &VoltAcquire::HandleStart},
        {StateChangingConcentration, &VoltAcquire::HandleTitrationWait},
        {StateChangingVolume, &VoltAcquire::HandleTitrationWait},
        {StateStirring, &VoltAcquire::HandleStirring},
        {StateStoppingStirring, &VoltAcquire::HandleStirrerStop},
        {StateSmoothTemperatureRamp, &VoltAcquire::HandleRampStart},
        {StateGoingToTemperature, &VoltAcquire::HandleTemperatureWait},
        {StateReachedTemperature, &VoltAcquire::HandleTemperatureReached},
        {StateChangingCellPosition, &VoltAcquire::HandleCellChange},
        {StateWaiting, &VoltAcquire::HandleRepeatWait},
        {StateMovingToFirstWavelength, &VoltAcquire::HandleFirstWavelength},
        {StateGoingToWavelength, &VoltAcquire::HandleWavelength},
        {StateReachedWavelength, &VoltAcquire::HandleWavelengthReached},
        {StateOpeningShutter, &VoltAcquire::HandleShutterOpening},
        {StateAutoPMing, &VoltAcquire::HandleAutoPM},
        {StateReachedTargetSignal, &VoltAcquire::HandleTargetReached},
        {StatePreAcquisition, &VoltAcquire::HandlePreAcquisition},
        {StatePreTrigger, &VoltAcquire::HandlePreTrigger},
        {StateDischargingWaste, &VoltAcquire::HandleDischarge},
        {StateStartingAcquisition, &VoltAcquire::HandleStartAcquisition},
        {StateAcquiringData, &VoltAcquire::HandleAcquiring},
        {StateAcquiredData, &VoltAcquire::HandleAdvance},
        {StateFinalising, &VoltAcquire::Finalise},
        {StatePaused, &VoltAcquire::IdleWhilePaused},
        // 14, 20, 21, 25 and anything else: no handler, the run is over.
    };
    const int state = m_state.load();
    if (state == StateEnd) {
        return HandleEnd();
    }
    return enginesteps::RunStateTable(*this, state, kHandlers);
}

// ---- State -------------------------------------------------------------------

void VoltAcquire::EnterPause() {
    const int state = m_state;
    m_pausedFrom = state;
    m_remembered = state == StateAdaptive || state == StateAcquiringData
                       ? StatePreAcquisition
                       : state;
    // A point measured again after the pause reads the controller again,
    // and the state resumed makes its device work again.
    (void)m_controllerReading->Take();
    m_handed->Drop();
    SetState(StatePaused);
    AcquireBase::Pause();
}

void VoltAcquire::SetState(int state) {
    m_stateEntry = Now();
    m_shutterPauseEnd = 0;
    m_restartAt = 0;
    // A wait on a silent controller is over, whichever way it was left.
    if (m_controllerSilentSince >= 0) {
        m_controllerSilentSince = -1;
        if (m_client) {
            m_client->SetNotice(NoticeNone, 0);
        }
    }
    m_state = state;
    if (state == StateFinalising || state == StateEnd) {
        // A reading still out has from here its bound.
        m_controllerReading->EndBegins();
    }
    AcquireBase::SetState(state);
}

// ---- Control -----------------------------------------------------------------

void VoltAcquire::FinishAutoPM() {
    // Each channel's adjustment is given its AutoPM time-out and a margin;
    // past that the engine goes on without its result (state 15 stays, so
    // a resumed run asks for it again).
    const int idle = m_idleMs;
    int channel = -1;
    int64_t deadline = 0;
    while (m_state == StateAutoPMing) {
        if (Position(DimChannel) != channel) {
            channel = Position(DimChannel);
            PMU* pmu = AutoPMChannel();
            deadline = Now() + (pmu ? AutoPMTimeoutMs(pmu) : 0) + kFinishAutoPMMarginMs;
        }
        if (Now() >= deadline) {
            break;
        }
        m_idleMs = -1;
        HandleAutoPM();
        if (m_idleMs >= 0) {
            SleepMs(m_idleMs);
        }
    }
    m_idleMs = idle;
}

void VoltAcquire::Pause() {
    std::string failure;
    {
        AcquireLock hold(AcquireCriticalSection());
        if (m_state == StatePaused) {
            return;
        }
        if (g_Acquire) {
            g_Acquire->StopAcquisition();
        }
        failure = FailureOf([this] { FinishAutoPM(); });
        // The resumed run goes on with the next point or measures this one
        // again.
        EnterPause();
    }
    if (!failure.empty()) {
        ShowFailure(failure);
    }
}

void VoltAcquire::Resume() {
    {
        AcquireLock hold(AcquireCriticalSection());
        if (m_state == StatePaused) {
            if (g_Acquire) {
                g_Acquire->SetAutoRange(m_autoRange);
                if (Has(DimTime)) {
                    ReportError(g_Acquire->SetTriggerMode(m_triggerMode));
                    SetPositionSync(DimTime, 0);
                } else {
                    ReportError(g_Acquire->SetTriggerMode(0));
                }
            } else if (Has(DimTime)) {
                SetPositionSync(DimTime, 0);
            }
            SetState(m_remembered);
        }
    }
    AcquireBase::Resume();
}

void VoltAcquire::Abort() {
    std::string failure;
    std::string endFailure;
    bool devicesHere = true;
    {
        AcquireLock hold(AcquireCriticalSection());
        if (!AbortStopsRun(m_state)) {
            return; // nothing to abort, and no second end
        }
        if (g_Acquire) {
            g_Acquire->StopAcquisition();
        }
        failure = FailureOf([this] { FinishAutoPM(); });
        // No device work handed over is made after the abort.
        devicesHere = m_handed->Stop(enginesteps::AbortWork(true));
        // The last point is in, the step that moves on has not run: every
        // point is measured, the stop stops nothing.
        const int at = m_state == StatePaused ? m_pausedFrom : m_state.load();
        if (at == StateAcquiredData && AtLastPoint()) {
            PointsComplete();
        }
        endFailure = EndAbort(m_state);
    }
    // The shutter and the temperature controller with the section left.
    const std::string deviceFailure =
        devicesHere ? enginesteps::AbortDeviceWork(*this, true) : std::string();
    for (const std::string& text : {failure, endFailure, deviceFailure}) {
        if (!text.empty()) {
            ShowFailure(text);
        }
    }
    // A controller reading still out is let finish here, off the engines'
    // section, not when the window thread lets the engine go.
    m_controllerReading->Finish();
}

void VoltAcquire::Stop() {
    enginesteps::StopRun(
        *this, *m_handed,
        [] {
            if (g_Acquire) {
                g_Acquire->ForceStopAcquisition();
            }
        },
        [this] { SetState(StateEnd); });
}

void VoltAcquire::CloseShutter() {
    OffLock([](std::vector<ResultCode>& codes) { enginesteps::CloseShutter(codes); });
}

void VoltAcquire::OffLock(OffLockWork work, std::function<void()> then) {
    if (then) {
        m_handed->Hand(std::move(work), std::move(then), m_state.load());
    } else {
        m_handed->Hand(std::move(work));
    }
}

// ---- Start of the run (0) ----------------------------------------------------

void VoltAcquire::HandleStart() {
    if (m_mono && m_mono->IsBusy()) {
        Idle(1);
        return;
    }
    // The cell changer goes home; the wait polls across steps.
    if (m_homing != 2 && g_CellChanger && g_CellChanger->IsConnected()) {
        if (m_homing == 0) {
            AutoCellchanger* const changer = g_CellChanger;
            OffLock([changer](std::vector<ResultCode>& codes) { codes.push_back(changer->Home()); });
            m_homing = 1;
            m_homeStart = Now();
            Idle(kCellHomePollMs);
            return;
        }
        if (g_CellChanger->IsInitialised() && Now() - m_homeStart < kCellHomeLimitMs) {
            Idle(kCellHomePollMs);
            return;
        }
    }
    m_homing = 2;

    if (Has(DimConcentration)) {
        StartConcentrationChange();
    } else if (Has(DimVolume)) {
        StartVolumeChange();
    }
    // What follows replaces the titration state: the titration runs while
    // the temperature, cell or wavelength is being reached.
    if (Has(DimTemperature)) {
        StartTemperatureSequence();
    } else {
        StartFromCells(&VoltAcquire::MoveToFirstWavelength, StatePreAcquisition);
    }
}

// ---- Advance to the next point (24) ------------------------------------------

bool VoltAcquire::AtLastPoint() const {
    // The dimensions the advance steps, each at its last position.
    for (const Dim d : {DimRepeat, DimCell, DimTemperature, DimConcentration, DimVolume}) {
        if (Has(d) && Position(d) < Count(d) - 1) {
            return false;
        }
    }
    if (Has(DimWavelength) && DimHasToken(DimWavelength, "-iter") &&
        Position(DimWavelength) < Count(DimWavelength) - 1) {
        return false;
    }
    return true;
}

bool VoltAcquire::StepDimension(Dim d) {
    const int next = Position(d) + 1;
    if (next < Count(d)) {
        SetPositionSync(d, next);
        return true;
    }
    SetPositionSync(d, 0);
    return false;
}

void VoltAcquire::RecordRepeatTime() {
    const int position = Position(DimRepeat);
    if (position >= 0 && position < Count(DimRepeat) && m_timedRepeats) {
        m_raw->dimensions[m_dim[DimRepeat]][position] =
            static_cast<float>((m_repeatStart - m_repeatOrigin) / 1000.0);
    }
}

bool VoltAcquire::AdvanceReachesTemperature() const {
    const auto last = [this](Dim d) { return Position(d) + 1 >= Count(d); };
    if (Has(DimRepeat) && !last(DimRepeat)) {
        return false;
    }
    if (Has(DimWavelength) && DimHasToken(DimWavelength, "-iter") && !last(DimWavelength)) {
        return false;
    }
    return !Has(DimCell) || last(DimCell);
}

void VoltAcquire::HandleAdvance() {
    // The point's temperature is read with the engines' section left; the
    // advance follows at the next step (a pause meanwhile begins it again).
    if (Has(DimTemperature) && AdvanceReachesTemperature()) {
        auto read = std::make_shared<TemperatureRead>();
        const bool externalProbe = m_externalProbe;
        OffLock([read, externalProbe](std::vector<ResultCode>&) {
                    read->code = ReadSampleTemperature(externalProbe, read->degrees);
                },
                [this, read] { Advance(read.get()); });
        return;
    }
    Advance(nullptr);
}

void VoltAcquire::Advance(const TemperatureRead* read) {
    if (Has(DimTime)) {
        SetPositionSync(DimTime, 0);
    }
    if (Has(DimRepeat) && Has(DimTime)) {
        RecordRepeatTime();
        if (StepDimension(DimRepeat)) {
            StartNextRepeat();
            return;
        }
    }
    if (Has(DimWavelength) && DimHasToken(DimWavelength, "-iter")) {
        if (StepDimension(DimWavelength)) {
            StartNextWavelength();
            return;
        }
        EndWavelengthScan();
    }
    if (Has(DimRepeat) && !Has(DimTime)) {
        RecordRepeatTime();
        if (StepDimension(DimRepeat)) {
            StartNextRepeat();
            return;
        }
    }
    if (Has(DimCell)) {
        if (StepDimension(DimCell)) {
            StartNextCell();
            return;
        }
        if (AutoCellchanger* const changer = g_CellChanger) {
            const int cell = static_cast<int>(Value(DimCell, 0));
            vSHU* const selector = m_multiprobe ? g_vSHU : nullptr;
            OffLock([changer, selector, cell](std::vector<ResultCode>& codes) {
                codes.push_back(changer->Home());
                codes.push_back(changer->MoveToPosition(cell));
                if (selector) {
                    codes.push_back(selector->SetTemperatureInput(cell - 1));
                }
            });
        }
    }
    if (Has(DimTemperature)) {
        TemperatureRead now;
        if (read) {
            now = *read;
        } else {
            now.code = ReadTemperature(now.degrees);
        }
        const ResultCode code = ReportTemperatureCode(now.code);
        float value = now.degrees;
        // Neither reading came: the point keeps its set value.
        bool measured = code == rc::kOk;
        if (m_pointStartTemperature > -90.0f) {
            value = code == rc::kOk ? (now.degrees + m_pointStartTemperature) / 2.0f
                                    : m_pointStartTemperature;
            m_pointStartTemperature = -99.99f;
            measured = true;
        }
        const int position = Position(DimTemperature);
        if (position >= 0 && position < Count(DimTemperature) && m_overwriteTemperatures) {
            if (measured) {
                m_raw->dimensions[m_dim[DimTemperature]][position] = value;
            } else {
                NoteTemperatureNotRead();
            }
        }
        if (StepDimension(DimTemperature)) {
            if (m_ramp) {
                if (m_rampPending) {
                    m_rampPending = false;
                    SetState(StateSmoothTemperatureRamp);
                } else {
                    SetState(StateGoingToTemperature);
                }
            } else {
                StartNextSetpoint();
            }
            return;
        }
    }
    if (Has(DimConcentration)) {
        if (StepDimension(DimConcentration)) {
            StartConcentrationChange();
            return;
        }
    } else if (Has(DimVolume)) {
        if (StepDimension(DimVolume)) {
            StartVolumeChange();
            return;
        }
    }
    if (Has(DimTime) && m_triggerMode == 1) {
        LoadDriveProfiles();
    }
    PointsComplete();
    SetState(StateFinalising);
}

// ---- End of the run (26, 27) -----------------------------------------------------

void VoltAcquire::Finalise() {
    // The client hears of the end once the devices' work is done and the
    // run's end is known (NotifyFinished): a failure here still ends it so.
    // The devices and the waits take their time outside the engines'
    // section; what they need of the engine is read here, under it.
    const auto work = [this]() -> enginesteps::EndStep::Work {
        const bool controller = Has(DimTemperature) && m_temperatureControlUsed;
        const double endTemperature = m_endTemperature;
        Mono* mono = m_mono;
        return [controller, endTemperature, mono](std::vector<ResultCode>& codes) {
            enginesteps::CloseShutter(codes);
            if (controller && g_Circulator) {
                codes.push_back(g_Circulator->StopRamp());
                if (endTemperature > -50.0 && endTemperature < 150.0) {
                    codes.push_back(g_Circulator->SetSetpoint(static_cast<float>(endTemperature)));
                } else {
                    codes.push_back(rc::kSetpointFailed);
                }
            }
            if (mono) {
                mono->MeasureTemperature(); // recalibrates; the answer is not needed
            }
        };
    };
    if (m_endStep->Advance(*this, work, kEndSettleMs, m_stateEntry + PostEndAcquisitionDelay, m_idleMs)) {
        SetState(StateEnd);
    }
}

bool VoltAcquire::HandleEnd() {
    // A drive that never reports ready must not hold the run open: after
    // the limit the run ends with the drive's error.
    if (m_mono && m_mono->IsBusy()) {
        if (Elapsed() < kMonoWaitLimitMs) {
            Idle(20);
            return false;
        }
        ReportError(rc::kMotorError);
    }
    NotifyFinished();
    return true;
}
