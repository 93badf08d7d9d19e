/*
 * Runs a timed photodiode array acquisition as a state machine. Step runs the handler of the
 * current state, which either idles and is called again or moves the run on: preparation, delay,
 * shutter, trigger, timed frames, copying, closing down. Slow device work is handed to m_handed or
 * m_endStep and made with the engines' section left. The spectra go into the client's raw store
 * together once the frames are in, and ProcessPoint then converts them. Pause remembers the state
 * to which Resume returns, and SetState restarts the state's clock each time.
 */
#include "acquisition/PDAAcquire.h"

#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Shu.h"
#include "support/Clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kNoTimeText = "Non-timebased acquisitions not supported in PDA mode!";
constexpr int64_t kShutterSettleMs = 250;
constexpr int64_t kShutterPauseMs = 100;
constexpr uint32_t kPostTriggerDelayBit = 0x10;
using enginesteps::WholeMs;

// Where long is wider than int, a number from the option text is limited instead of wrapping:
// 3000000000 becomes 2147483647.
int ToInt(long value) {
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

} // namespace

PDAAcquire::PDAAcquire(AcquireClient* owner)
    : AcquireBase(owner), m_endStep(std::make_unique<enginesteps::EndStep>()),
      m_handed(std::make_unique<enginesteps::HandedWork>()) {
    m_acquire = g_PdaAcquire;
    m_raw = m_client ? m_client->GetRawStore() : nullptr;
    if (m_raw) {
        m_wavelengthDim = m_raw->GetDimensionIndex(vocabulary::kWavelength);
        m_timeDim = m_raw->GetDimensionIndex(vocabulary::kTime);
        m_count = m_raw->GetPropertyIndex(vocabulary::kCount);
        m_voltage = m_raw->GetPropertyIndex(vocabulary::kVoltage);
    }
    m_state = StateInitialising;
    m_stateEntry = Now();
    m_remembered = StatePaused;
    m_mono = g_Mono;
    // The later steps index dimensions[m_timeDim] without a check, so a store without a time
    // dimension is refused here.
    if (m_timeDim < 0) {
        throw std::runtime_error(kNoTimeText);
    }
    ReadTimeOptions();
    if (m_count >= 0) {
        const std::string& text = m_raw->properties[m_count];
        bool hasSize = false;
        bool hasMin = false;
        bool hasMax = false;
        const long size = vocabulary::TokenInteger(text, "-current ", 0, &hasSize);
        const long minimum = vocabulary::TokenInteger(text, "-min ", 0, &hasMin);
        const long maximum = vocabulary::TokenInteger(text, "-max ", 0, &hasMax);
        if (m_acquire) {
            // The limits are set before the sample size, so the size is given to a device that
            // already has the new range.
            if (hasMin) {
                m_acquire->SetMinSampleSize(ToInt(minimum));
            }
            if (hasMax) {
                m_acquire->SetMaxSampleSize(ToInt(maximum));
            }
            if (hasSize) {
                m_acquire->SetSampleSize(ToInt(size));
            }
            // ReadTimeOptions has already set auto range from -ovs; -noovs turns it off again
            // here.
            if (vocabulary::HasToken(text, "-noovs ")) {
                m_acquire->SetAutoRange(false);
            }
        }
    }
    ReadAutoShutterSetting(m_raw->settings);
}

PDAAcquire::~PDAAcquire() {
    // A run that did not reach StateEnd may still have the device acquiring, so it is stopped
    // before the engine goes.
    if (m_state != StateEnd && m_acquire) {
        m_acquire->StopAcquisition();
    }
}

// Called at construction and again by Resume, so options changed during a pause take effect. It
// also puts the time position back to 0 in the raw store and has the client follow.
void PDAAcquire::ReadTimeOptions() {
    const auto option = [this](const char* token) {
        return m_raw->HasOptionToken(vocabulary::kTime, token) == 1;
    };
    // The first token found wins, in the order below. HandlePreAcquisition acts on 1 and 2 only; 0
    // and 3 go straight on to the acquisition.
    int mode = 0;
    if (option("-trigger")) {
        mode = 1;
    } else if (option("-remotetrigger")) {
        mode = 2;
    } else if (option("-pretrigger")) {
        mode = 3;
    }
    if (m_acquire) {
        // m_triggerMode follows only what the device accepted. If it refuses the mode, the earlier
        // one stays in force, so the state machine and the device keep to the same mode.
        if (m_acquire->SetTriggerMode(mode) == rc::kOk) {
            m_triggerMode = mode;
        }
        m_acquire->SetAutoRange(option("-ovs"));
    } else {
        m_triggerMode = mode;
    }
    m_raw->SetDimensionPosition(m_timeDim, 0);
    if (m_client) {
        m_client->SyncDimension(m_timeDim);
    }
}

int64_t PDAAcquire::Now() const {
    return support::SystemClock().Ticks();
}

// ---- Step ---------------------------------------------------------------------

bool PDAAcquire::Step() {
    // After a failure the run ends, stopped, with the data taken so far.
    const auto endAfterFailure = [this](const std::string& failure) {
        return enginesteps::EndAfterFailure(*this, m_state, failure, [this] {
            if (m_acquire) {
                m_acquire->StopAcquisition();
            }
        });
    };
    return enginesteps::GuardedStep(
        m_idleMs,
        [this] {
            // The codes of device work made after the last step first.
            if (m_handed->Continue(*this, m_state.load())) {
                // The state's handler is not run in this step; it gets its turn once Continue
                // returns false.
                return false;
            }
            return RunState();
        },
        endAfterFailure, {}, {},
        [this] {
            // The handlers only queue slow device work. It is made here, for the states of the run
            // as well as for the closing down.
            m_handed->RunHanded();
            m_endStep->RunHanded();
        });
}

void PDAAcquire::HandleAcquired() {
    PointsComplete();
    SetState(StateFinalising);
}

bool PDAAcquire::RunState() {
    using Row = enginesteps::StateHandler<PDAAcquire>;
    static constexpr Row kHandlers[] = {
        {StateInitialising, &PDAAcquire::HandleStart},
        {StatePreScanDelay, &PDAAcquire::HandlePreScanDelay},
        {StateOpeningShutter, &PDAAcquire::HandleShutterOpening},
        {StatePreAcquisition, &PDAAcquire::HandlePreAcquisition},
        {StateDischargingWaste, &PDAAcquire::HandleDischarge},
        {StateDischargedWaste, &PDAAcquire::HandleDischarged},
        {StateAcquiringData, &PDAAcquire::HandleAcquiring},
        {StateAcquiredData, &PDAAcquire::HandleAcquired},
        {StateFinalising, &PDAAcquire::Finalise},
        {StatePaused, &PDAAcquire::IdleWhilePaused},
        {StateEnd, &PDAAcquire::NotifyFinished, true},
    };
    return enginesteps::RunStateTable(*this, m_state.load(), kHandlers);
}

void PDAAcquire::HandleStart() {
    if (m_mono && m_mono->IsBusy()) {
        // Returning without SetState leaves the state unchanged, so the next step calls the same
        // handler again. The waits in the other handlers work the same way.
        Idle(1);
        return;
    }
    // The client prepares the photodiode with the engines' section left;
    // its answer is reported at the next step.
    AcquireClient* const client = m_client;
    m_handed->Hand([client](std::vector<ResultCode>& codes) { codes.push_back(client->PrepareApd()); });
    SetState(StatePreScanDelay);
}

void PDAAcquire::HandlePreScanDelay() {
    const int64_t elapsed = Elapsed();
    const int delay = PreScanAcquisitionDelay;
    if (elapsed < delay) {
        m_client->SetProgress(0, 1, static_cast<int>(elapsed), delay);
        Idle(2);
        return;
    }
    // The shutter state is entered only if automatic opening is on and a shutter is present and
    // not yet open; otherwise its waits are skipped.
    if (AutoShutterFlag == 1 && g_Attenuator && !g_Attenuator->IsOpen()) {
        // Opened with the engines' section left (it takes half a second and
        // more); the shutter's wait reports the answer.
        Attenuator* const attenuator = g_Attenuator;
        m_handed->Hand([attenuator](std::vector<ResultCode>& codes) { codes.push_back(attenuator->Open()); });
        SetState(StateOpeningShutter);
    } else {
        SetState(StatePreAcquisition);
    }
}

// Two waits follow each other: at least 250 ms in this state with the shutter no longer busy, then
// a further 100 ms. Entered at 1000 and found ready at 1260, the pause ends at 1360, so a step at
// 1300 idles for 60 ms. A zero m_shutterPauseEnd means that the second wait has not begun.
void PDAAcquire::HandleShutterOpening() {
    if ((g_Attenuator && g_Attenuator->IsBusy()) || Elapsed() < kShutterSettleMs) {
        Idle(2);
        return;
    }
    // A pause once the shutter has settled, between steps.
    if (m_shutterPauseEnd == 0) {
        m_shutterPauseEnd = Now() + kShutterPauseMs;
    }
    if (const int64_t left = m_shutterPauseEnd - Now(); left > 0) {
        Idle(static_cast<int>(left));
        return;
    }
    m_shutterPauseEnd = 0;
    SetState(StatePreAcquisition);
}

void PDAAcquire::HandlePreAcquisition() {
    // Pause remembers this state, so Resume comes back here and checks the shutter again before
    // anything is triggered.
    if (g_Attenuator && g_Attenuator->IsClosed()) {
        ReportError(rc::kShutterClosed);
        Pause();
        return;
    }
    if (Elapsed() < PreAcquisitionDelay) {
        Idle(1);
        return;
    }
    // Only mode 1 fires through the SHU and passes through StateDischargingWaste. Mode 2 polls for
    // the remote trigger and the others need no trigger here, so these go directly to
    // StateDischargedWaste.
    switch (m_triggerMode) {
    case 2: {
        // The remote trigger is the user's: awaited without a limit.
        int32_t trigger = 0;
        if (g_vSHU) {
            g_vSHU->GetTriggerState(&trigger);
        }
        if (trigger == 0) {
            Idle(0);
            return;
        }
        SetState(StateDischargedWaste);
        return;
    }
    case 1:
        break;
    default:
        SetState(StateDischargedWaste);
        return;
    }
    vSHU* shu = g_vSHU;
    if (!shu || shu->GetShotCount() <= 0) {
        ReportError(rc::kShuEmpty);
        Pause();
        return;
    }
    uint32_t enables = 0;
    ReportError(shu->GetTimerEnables(&enables));
    // The post-trigger bit is cleared unless -ptd asks for it: enables of 0x13 become 0x03 without
    // the option and stay 0x13 with it. The timers are written only if the value changes.
    uint32_t wanted = enables & ~kPostTriggerDelayBit;
    if (m_raw->HasOptionToken(vocabulary::kTime, "-ptd") == 1) {
        wanted = enables | kPostTriggerDelayBit;
        const Dimension& time = m_raw->dimensions[m_timeDim];
        const double last = time.GetCount() > 0 ? time[time.GetCount() - 1] : 0.0;
        // The delay reaches to the last time on the axis, converted from seconds to milliseconds.
        // An empty axis counts as 0 s.
        ReportError(shu->SetPostTriggerDelay(static_cast<int32_t>(WholeMs(last * 1000.0 + 0.5))));
    }
    if (wanted != enables) {
        ReportError(shu->EnableTimers(wanted));
    }
    int32_t allOff = 0;
    ReportError(shu->GetDelaysAllOffTime(&allOff));
    ReportError(shu->StartDelays());
    SetState(StateDischargingWaste);
    // For StateDischargingWaste m_stateEntry is a moment in the future, the end of the delays plus
    // 10 ms. It must be set after SetState, which would overwrite it with the present time. An
    // all-off time of 40 gives a wait of 50; a negative one counts as 0.
    m_stateEntry = Now() + std::max<int32_t>(allOff, 0) + 10;
}

void PDAAcquire::HandleDischarge() {
    if (Now() < m_stateEntry) {
        Idle(1);
        return;
    }
    if (g_vSHU) {
        ReportError(g_vSHU->StartTimers());
    }
    // Called directly instead of through a state change, so the frames are started in the same
    // step as the timers.
    HandleDischarged();
}

void PDAAcquire::HandleDischarged() {
    if (!m_acquire) {
        FailRun(rc::kNotPresent);
        return;
    }
    // Any data acquisition still going is stopped first, as a resumed run also comes through here
    // and begins again with the first frame.
    m_acquire->StopDataAcquisition();
    const Dimension& time = m_raw->dimensions[m_timeDim];
    std::vector<float> frameTimes(static_cast<size_t>(time.GetCount()));
    for (int k = 0; k < time.GetCount(); ++k) {
        frameTimes[static_cast<size_t>(k)] = time[k];
    }
    const int64_t expected = frameTimes.empty() ? 0 : WholeMs(frameTimes.back() * 1000.0);
    if (const ResultCode started = ReportError(m_acquire->StartTimedAcquisition(std::move(frameTimes)));
        started != rc::kOk) {
        FailRun(started, true);
        return;
    }
    // The limit is twice the expected duration for a long run, and the duration plus
    // kAcquisitionMarginMs for one shorter than that margin. A device that never finishes
    // therefore ends in a timeout.
    m_acquireDeadline = Now() + expected + std::max(expected, kAcquisitionMarginMs);
    SetState(StateAcquiringData);
}

void PDAAcquire::HandleAcquiring() {
    if (!m_acquire) {
        FailRun(rc::kNotPresent);
        return;
    }
    if (Now() >= m_acquireDeadline) {
        m_acquire->StopAcquisition();
        FailRun(rc::kEUTimedOut);
        return;
    }
    const auto progress = enginesteps::ReadFrameProgress(*m_acquire);
    if (!progress) {
        Idle(2);
        return;
    }
    m_client->SetProgress(progress->count, progress->expected, progress->frame, progress->frames);
    // The device must have stopped and all frames but at most one must be copied: of 100 frames,
    // 99 are enough. Until then nothing is stored.
    if (m_acquire->IsAcquiring() || progress->copied < progress->frames - 1) {
        Idle(5);
        return;
    }
    m_client->SetProgress(progress->count, progress->expected, progress->frame, progress->frames);
    const int times = m_raw->dimensions[m_timeDim].GetCount();
    // Counting down leaves the time position at 0 when the loop ends.
    for (int k = times - 1; k >= 0; --k) {
        m_raw->SetDimensionPosition(m_timeDim, k);
        if (m_wavelengthDim < 0 || m_voltage < 0) {
            continue;
        }
        const std::vector<float> spectrum = m_acquire->FillChannelValues(k);
        QLIB::Array<float> slice = m_raw->GetDataSlice(m_wavelengthDim, m_voltage);
        // Only the length common to both is copied: 1024 values on an axis of 1000 points store
        // the first 1000.
        const size_t n = std::min(spectrum.size(), static_cast<size_t>(slice.GetCount()));
        for (size_t i = 0; i < n; ++i) {
            slice[static_cast<int64_t>(i)] = spectrum[i];
        }
    }
    m_client->ProcessPoint(m_wavelengthDim);
    SetState(StateAcquiredData);
}

void PDAAcquire::Finalise() {
    // The shutter and the waits outside the engines' section.
    const auto work = [] {
        return enginesteps::EndStep::Work([](std::vector<ResultCode>& codes) { enginesteps::CloseShutter(codes); });
    };
    // Called at each step until Advance returns true. The state does not change meanwhile, so
    // m_stateEntry stays fixed and the end of the post-acquisition delay does not move.
    if (m_endStep->Advance(*this, work, kShutterSettleMs, m_stateEntry + PostEndAcquisitionDelay, m_idleMs)) {
        SetState(StateEnd);
    }
}

// ---- Control ----------------------------------------------------------------------

void PDAAcquire::SetState(int state) {
    // Each change of state restarts the clock from which the delays are measured and drops a
    // shutter pause under way.
    m_stateEntry = Now();
    m_shutterPauseEnd = 0;
    m_state = state;
    AcquireBase::SetState(state);
}

int PDAAcquire::GetState() {
    return m_state.load();
}

void PDAAcquire::ConfigureChannels() {}

// The acquisition and the handed work are stopped inside the section. The remaining device work
// and the failure messages come after it, so they do not hold up others waiting for the section.
// If Stop returns false, AbortDeviceWork is not called from here.
void PDAAcquire::Abort() {
    std::string failure;
    bool devicesHere = true;
    {
        AcquireLock hold(AcquireCriticalSection());
        if (!AbortStopsRun(m_state)) {
            return;
        }
        if (m_acquire) {
            m_acquire->StopAcquisition();
        }
        // No device work handed over is made after the abort.
        devicesHere = m_handed->Stop(enginesteps::AbortWork(false));
        failure = EndAbort(m_state);
    }
    // The shutter with the section left.
    const std::string deviceFailure =
        devicesHere ? enginesteps::AbortDeviceWork(*this, false) : std::string();
    for (const std::string& text : {failure, deviceFailure}) {
        if (!text.empty()) {
            enginesteps::ShowFailure(text);
        }
    }
}

void PDAAcquire::Pause() {
    // A second pause must not reach the code below, which would remember StatePaused itself and
    // leave Resume with nowhere to go.
    if (m_state == StatePaused) {
        SleepMs(2);
        return;
    }
    AcquireLock hold(AcquireCriticalSection());
    if (m_acquire) {
        m_acquire->StopAcquisition();
    }
    // Spectra already stored (state 24) are not taken again.
    const int state = m_state;
    // Stopping the device loses a timed series under way, so it is started again from its first
    // frame instead of being continued. The other states are resumed as they were.
    m_remembered = state == StateAdaptive || state == StateAcquiringData
                       ? StateDischargedWaste
                       : state;
    SetState(StatePaused);
    AcquireBase::Pause();
}

void PDAAcquire::Resume() {
    {
        AcquireLock hold(AcquireCriticalSection());
        if (m_state == StatePaused) {
            if (m_timeDim >= 0) {
                ReadTimeOptions();
            } else {
                m_triggerMode = 0;
                if (m_acquire) {
                    m_acquire->SetTriggerMode(0);
                }
            }
            // SetState also restarts the state's clock, so time spent paused does not count
            // towards a delay.
            SetState(m_remembered);
        }
    }
    AcquireBase::Resume();
}

void PDAAcquire::Stop() {
    enginesteps::StopRun(
        *this, *m_handed,
        [this] {
            if (m_acquire) {
                // This goes through ForceStopAcquisition, where Abort and Pause use
                // StopAcquisition. The end state below is set directly, without the notice
                // SetState gives to the base.
                m_acquire->ForceStopAcquisition();
            }
        },
        [this] { m_state = StateEnd; });
}
