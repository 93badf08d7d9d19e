/*
 * Carries engine steps from state handler to device and back while keeping slow device work off
 * the engines' lock. GuardedStep runs a handler under that lock, turns a throw into a move towards
 * the run's end, and shows messages and sleeps only after letting go. Handlers leave device work
 * with EndStep or HandedWork; RunHanded makes it unlocked, and a later step reports its codes and
 * rethrows its failure under the lock. Both classes guard their own fields with m_lock, which is
 * released before any device work or engine call. StopRun and the abort functions shut devices
 * down around that hand-over.
 */
#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/Attenuator.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace enginesteps {

bool IsDetectorValue(float value) {
    if (!std::isfinite(value)) {
        return false;
    }
    const double truncated = std::trunc(static_cast<double>(value));
    // Both readings must fit: 5.4 truncates and rounds to 5 and passes, 5.5 rounds to 6 and fails,
    // and 0.9 truncates to 0 and fails although it rounds to 1.
    const double rounded = std::trunc(static_cast<double>(value) + 0.5);
    return truncated >= kFirstDetector && rounded <= kLastDetector;
}

void CloseShutter(AcquireBase& engine) {
    if (g_Attenuator && AutoShutterFlag == 1 && !g_Attenuator->IsClosed()) {
        engine.ReportError(g_Attenuator->Close());
    }
}

void AlignReference(const DataStore& raw, int wavelengthDim, DataStore* reference) {
    if (wavelengthDim < 0 || !reference) {
        return;
    }
    const int index = reference->GetDimensionIndex(vocabulary::kWavelength);
    if (index < 0) {
        return;
    }
    const Dimension& wavelengths = reference->dimensions[index];
    // With 5 reference wavelengths, a raw position of 7 leaves the reference where it stands.
    // Within range the match is made by nearest value, not by index, so the two stores may have
    // different wavelength steps.
    if (raw.GetDimensionPosition(wavelengthDim) < wavelengths.GetCount()) {
        reference->SetDimensionPositionByName(
            vocabulary::kWavelength,
            wavelengths.FindNearestIndex(raw.GetCurrentDimensionValue(wavelengthDim)));
    }
}

void ReachTargetSignal(AcquireBase& engine, const std::function<void()>& betweenSteps) {
    engine.ConfigureChannels();
    if (betweenSteps) {
        betweenSteps();
    }
    if (AcquireClient* client = engine.GetClient()) {
        client->OnTargetSignalReached();
    }
    // The state changes last: if configuring, betweenSteps or the client throws, the engine is
    // still in its old state when the failure is handled.
    engine.SetState(StatePreAcquisition);
}

void ConfigureChannelOffsets(AcquireBase& engine, const std::vector<PMU*>& channels,
                             const DataStore& raw, int channelDim) {
    std::vector<double> offsets(static_cast<size_t>(kLastDetector + 1), 0.0);
    // Without a channel dimension the loop does not run, and the electronics still receive a full
    // set of zeros in place of earlier offsets.
    for (size_t i = 0; i < channels.size() && channelDim >= 0; ++i) {
        PMU* channel = channels[i];
        if (!channel || channel->HasHV()) {
            continue;
        }
        const float value = raw.dimensions[channelDim][static_cast<int>(i)];
        if (!IsDetectorValue(value)) {
            continue;
        }
        double volts = 0.0;
        engine.ReportError(channel->GetOffset(&volts));
        // The value was checked above, so truncation gives an index from 1 to 5 in the six
        // entries: 3.2 goes to entry 3. If two channels name the same detector, the later one
        // wins.
        offsets[static_cast<size_t>(value)] = volts;
    }
    if (g_Acquire) {
        g_Acquire->SetZeroOffsets(std::move(offsets));
    }
}

// Swallows whatever the presenter throws, because GuardedStep calls this outside its own failure
// handling and a throw here would leave the step.
void ShowFailure(const std::string& text) {
    try {
        support::CurrentMessagePresenter().Show(MB_OK | MB_ICONERROR | MB_TOPMOST,
                                                support::kMessageBoxTitle, text);
    } catch (...) {
        // Nothing more can be told.
    }
}

float ReadControllerTemperature() {
    constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
    Circulator* controller = g_Circulator;
    if (!controller) {
        return kMissing;
    }
    const char* name = controller->GetName();
    if (name && std::string_view(name) == "NullCirculator") {
        return kMissing;
    }
    // Starting from not-a-number means that a reading answered as good but never filled in still
    // counts as missing.
    float degrees = kMissing;
    if (controller->GetTemperature(&degrees) != rc::kOk || !std::isfinite(degrees)) {
        return kMissing;
    }
    return degrees;
}

std::optional<FrameProgress> ReadFrameProgress(Acquire& acquire) {
    FrameProgress p{};
    p.frames = acquire.GetFrameCount();
    p.copied = acquire.GetCurrentCopiedFrame();
    p.frame = p.frames > 1 ? acquire.GetCurrentFrame() : 0;
    p.count = acquire.GetCurrentCount();
    if (p.frame == -1 || p.count == -1) {
        return std::nullopt;
    }
    // A frame already copied cannot be the one being filled, so the counter is asked once more. If
    // this second answer is -1 or still the copied frame, the corrections below settle it.
    if (p.frame == p.copied) {
        p.frame = acquire.GetCurrentFrame();
    }
    if (p.frames < 1) {
        p.frame = 0;
        p.expected = 0;
        return p;
    }
    // A counter outside this acquisition's frames is not one of its frames:
    // the frame filled is the one after the last copied.
    if (p.frame < 0 || p.frame >= p.frames) {
        p.frame = p.copied + 1;
    }
    // With 4 frames and frame 1 copied last, a stale counter of 9 becomes 2; once frame 3 is
    // copied, 4 is held back to 3. The clamp needs at least one frame, which the early return
    // above ensures.
    p.frame = std::clamp(std::max(p.frame, p.copied + 1), 0, p.frames - 1);
    const long samples = acquire.GetFrameSampleCount(p.frame);
    p.expected = static_cast<int>(std::clamp<long>(samples, INT_MIN, INT_MAX));
    return p;
}

std::optional<FrameProgress> TellFrameProgress(AcquireBase& engine) {
    const auto p = ReadFrameProgress(*g_Acquire);
    if (p) {
        engine.GetClient()->SetProgress(p->count, p->expected, p->frame, p->frames);
    }
    return p;
}

bool GuardedStep(int& idleMs, const std::function<bool()>& runState,
                 const std::function<bool(const std::string&)>& endAfterFailure,
                 const std::function<void()>& collect, const std::function<void()>& show,
                 const std::function<void()>& after) {
    // Gives way before taking the lock, so that a thread waiting for it can get in between two
    // steps.
    SleepMs(0);
    bool over = false;
    std::string failure;
    int idle = -1;
    {
        AcquireLock hold(AcquireCriticalSection());
        idleMs = -1;
        failure = FailureOf([&] { over = runState(); });
        if (!failure.empty()) {
            over = endAfterFailure(failure);
        }
        // The wait is taken while the lock is still held and kept in a local, since the sleep
        // comes after the lock is released. A wait asked for before the handler threw still
        // counts.
        idle = std::exchange(idleMs, -1);
        if (collect) {
            collect();
        }
    }
    if (show) {
        show();
    }
    if (!failure.empty()) {
        ShowFailure(failure);
    }
    // Runs before the idle sleep, so device work handed over in this step is made at once and not
    // after the wait.
    if (after) {
        after();
    }
    if (idle >= 0 && !over) {
        SleepMs(idle);
    }
    return over;
}

bool EndStep::Advance(AcquireBase& engine, const std::function<Work()>& makeWork, int64_t settleMs,
                      int64_t readyAt, int& idleMs) {
    std::vector<ResultCode> codes;
    std::string failure;
    int64_t ranAt = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_handed) {
            m_work = makeWork ? makeWork() : Work{};
            m_handed = true;
            return false;
        }
        if (!m_ran) {
            // Not run (the step that handed it over failed before): now.
            idleMs = 0;
            return false;
        }
        // Taking the results out leaves nothing behind, so later calls made while the end is still
        // settling neither report a code twice nor throw the failure again.
        codes = std::exchange(m_codes, {});
        failure = std::exchange(m_failure, {});
        ranAt = m_ranAt;
    }
    for (const ResultCode code : codes) {
        engine.ReportError(code);
    }
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    const int64_t now = support::SystemClock().Ticks();
    // Settling counts from the end of the work, not from this call: with ranAt 1000, settleMs 500
    // and readyAt 1200 the end is reached at 1500.
    const int64_t until = std::max(ranAt + settleMs, readyAt);
    if (now >= until) {
        return true;
    }
    // Sleeps at most one settling time per step, so a far readyAt is approached in pieces: with
    // 3900 ms left and settleMs 500 it sleeps 500. The floor of 1 keeps a settleMs of 0 from
    // looping without a pause.
    idleMs = static_cast<int>(std::min(until - now, std::max<int64_t>(settleMs, 1)));
    return false;
}

void EndStep::RunHanded() noexcept {
    Work work;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_handed || m_ran) {
            return;
        }
        work = std::exchange(m_work, {});
    }
    std::vector<ResultCode> codes;
    // Codes noted before a throw stay in the list, so Advance can still report them ahead of the
    // failure.
    std::string failure = FailureOf([&] {
        if (work) {
            work(codes);
        }
    });
    int64_t at = 0;
    try {
        at = support::SystemClock().Ticks();
    } catch (...) {
        // A clock that fails: the settling counts from the clock's start.
    }
    // The mark and all results are stored under one lock, so Advance never sees the work as run
    // with its codes still to come.
    std::lock_guard<std::mutex> hold(m_lock);
    m_ran = true;
    m_ranAt = at;
    m_codes = std::move(codes);
    m_failure = std::move(failure);
}

namespace {

std::mutex& BeforeHandedWorkLock() {
    static std::mutex lock;
    return lock;
}
std::function<void()>& BeforeHandedWork() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

// The hook is read and replaced only under its own lock; RunHanded calls a copy with that lock
// released, so a hook may itself set another one.
void SetBeforeHandedWork(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(BeforeHandedWorkLock());
    BeforeHandedWork() = std::move(hook);
}

void HandedWork::Hand(Work work) {
    if (!work) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped) {
        return;
    }
    m_work.push_back(std::move(work));
}

void HandedWork::Hand(Work work, Then then, int state) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped) {
        return;
    }
    if (work) {
        m_work.push_back(std::move(work));
    }
    // Only one follow-up is kept: a later call replaces it, while the work pieces queue up in
    // order. An empty work still leaves its follow-up for the next step.
    m_then = std::move(then);
    m_thenState = state;
}

bool HandedWork::Continue(AcquireBase& engine, int state) {
    Then then;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_work.empty()) {
            return true; // made after this step; the next one goes on
        }
        // A follow-up for another state is discarded here and not saved for a return to that
        // state.
        if (m_thenState == state) {
            then = std::exchange(m_then, {});
        } else {
            m_then = {};
        }
        m_thenState = -1;
    }
    // What the work threw ends the run; what would have followed is dropped.
    Collect(engine);
    if (!then) {
        return false;
    }
    // Called with m_lock released, because the follow-up may hand over new work, which takes the
    // same lock.
    then();
    return true;
}

void HandedWork::Drop() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_then = {};
    m_thenState = -1;
}

bool HandedWork::Stop(Work end) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopped = true;
    m_work.clear();
    m_then = {};
    m_thenState = -1;
    // RunHanded looks for m_end after its last piece, so a stop that finds work under way can
    // leave the closing work there. Otherwise nothing would pick it up, and the caller must make
    // it.
    if (m_running) {
        m_end = std::move(end);
        return false;
    }
    return true;
}

void HandedWork::RunHanded() noexcept {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_work.empty()) {
            return;
        }
    }
    std::function<void()> before;
    {
        std::lock_guard<std::mutex> hold(BeforeHandedWorkLock());
        before = BeforeHandedWork();
    }
    if (before) {
        (void)FailureOf(before);
    }
    // One piece at a time, so that a stop meanwhile drops what is left.
    std::vector<ResultCode> codes;
    std::string failure;
    for (;;) {
        Work work;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_work.empty()) {
                break;
            }
            work = std::move(m_work.front());
            m_work.erase(m_work.begin());
            // Set under the same lock that takes the piece from the queue, so Stop finds each
            // piece either still queued, and drops it, or marked as running.
            m_running = true;
        }
        failure = FailureOf([&] { work(codes); });
        std::lock_guard<std::mutex> hold(m_lock);
        m_running = false;
        if (!failure.empty()) {
            // The run ends with the failure: nothing more is made for it.
            m_work.clear();
            break;
        }
    }
    Work end;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        end = std::exchange(m_end, {});
    }
    // The stop's closing work is made even after a failed piece; its own failure counts only when
    // no piece failed before it.
    if (end) {
        std::string thrown = FailureOf([&] { end(codes); });
        if (failure.empty()) {
            failure = std::move(thrown);
        }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Results are added to those not collected yet, and the earliest failure is kept.
    m_codes.insert(m_codes.end(), codes.begin(), codes.end());
    if (m_failure.empty()) {
        m_failure = failure;
    }
}

bool HandedWork::Collect(AcquireBase& engine) {
    std::vector<ResultCode> codes;
    std::string failure;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Nothing is taken while pieces are still queued, so their results are reported together
        // with the earlier ones.
        if (!m_work.empty()) {
            return false;
        }
        codes = std::exchange(m_codes, {});
        failure = std::exchange(m_failure, {});
    }
    for (const ResultCode code : codes) {
        engine.ReportError(code);
    }
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    return true;
}

void CloseShutter(std::vector<ResultCode>& codes) {
    if (g_Attenuator && AutoShutterFlag == 1 && !g_Attenuator->IsClosed()) {
        codes.push_back(g_Attenuator->Close());
    }
}

void StopDeviceWork(std::vector<ResultCode>& codes) {
    CloseShutter(codes);
}

std::string StopDeviceWorkNow(AcquireBase& engine) noexcept {
    return AbortDeviceWork(engine, false);
}

void StopRun(AcquireBase& engine, HandedWork& handed, const std::function<void()>& haltAcquisition,
             const std::function<void()>& markEnd) {
    bool devicesHere = true;
    {
        AcquireLock hold(AcquireCriticalSection());
        // Halting, dropping the queue and marking the end share one hold of the lock, so no step
        // can run in between and hand over or start more.
        haltAcquisition();
        // No device work handed over is made after the stop; the shutter
        // closes after any under way.
        devicesHere = handed.Stop(&StopDeviceWork);
        markEnd();
    }
    if (devicesHere) {
        const std::string failure = StopDeviceWorkNow(engine);
        if (!failure.empty()) {
            ShowFailure(failure);
        }
    }
}

HandedWork::Work AbortWork(bool stopRamp) {
    return [stopRamp](std::vector<ResultCode>& codes) {
        CloseShutter(codes);
        // The controller is looked up when the work runs, not when it is handed over.
        if (Circulator* const controller = g_Circulator; stopRamp && controller) {
            codes.push_back(controller->StopRamp());
        }
    };
}

std::string AbortDeviceWork(AcquireBase& engine, bool stopRamp) noexcept {
    std::vector<ResultCode> codes;
    std::string failure = FailureOf([&] {
        CloseShutter(codes);
        if (Circulator* const controller = g_Circulator; stopRamp && controller) {
            codes.push_back(controller->StopRamp());
        }
    });
    // Codes are reported even if a device threw, since those gathered before the throw are still
    // valid. The engines' lock is taken only now, after the devices have answered.
    const std::string reported = FailureOf([&] {
        AcquireLock hold(AcquireCriticalSection());
        for (const ResultCode code : codes) {
            engine.ReportError(code);
        }
    });
    return failure.empty() ? reported : failure;
}

void HandShutterStep(HandedWork& handed, int state, const std::function<void(int)>& next) {
    Attenuator* const attenuator = g_Attenuator;
    if (AutoShutterFlag != 1 || !attenuator) {
        next(StateReachedWavelength);
        return;
    }
    // Not asked: the shutter was open. Otherwise the opening's answer.
    auto opened = std::make_shared<std::optional<ResultCode>>();
    handed.Hand(
        [attenuator, opened](std::vector<ResultCode>& codes) {
            if (!attenuator->IsOpen()) {
                *opened = attenuator->Open();
                codes.push_back(**opened);
            }
        },
        [opened, next] {
            if (!opened->has_value()) {
                next(StateReachedWavelength);
            } else {
                next(**opened == rc::kOk ? StateOpeningShutter : StateReachedTargetSignal);
            }
        },
        state);
}

bool EndAfterFailure(AcquireBase& engine, std::atomic<int>& state, const std::string& failure,
                     const std::function<void()>& stop) noexcept {
    try {
        engine.NoteFailure(failure);
        // Each failure moves the run at least one state on, so repeated failures cannot keep it
        // alive: a measuring state goes to StateFinalising, a failure there to StateEnd, and one
        // in StateEnd ends the run.
        switch (state.load()) {
        case StateEnd:
            // Nothing is left to do but to end: the run ends here, failed.
            engine.ReportEnd();
            return true;
        case StateFinalising:
            engine.SetState(StateEnd);
            return false;
        default:
            // If stopping the electronics throws as well, the handler below stores StateEnd
            // directly and does not go through SetState again.
            stop();
            engine.SetState(StateFinalising);
            return false;
        }
    } catch (...) {
        // Even the way to the end failed: the run ends here, once.
        state = StateEnd;
        engine.ReportEnd();
        return true;
    }
}

} // namespace enginesteps
