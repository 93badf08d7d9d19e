#pragma once
// Steps that every channel-reading engine (the voltage, calibration and
// idle-monitor engines) takes the same way, written once: the automatic
// shutter, the reference store's wavelength alignment, the arrival at the
// target signal and the channels' zero offsets.

#include "acquisition/AcquireBase.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Acquire;
class AcquireClient;
class DataStore;
class PMU;

namespace enginesteps {

// Detector numbers that a "Channel" value may name: the six-entry detector
// table's entries 1..5. The value is truncated to find the channel and
// rounded to find its data, so both must land on a detector.
inline constexpr int kFirstDetector = 1;
inline constexpr int kLastDetector = 5;
bool IsDetectorValue(float value);

// With the automatic shutter on: closes an attenuator that is not closed
// (reported).
void CloseShutter(AcquireBase& engine);

// The reference store's "Wavelength" position follows the raw store's, so
// that the client finds the reference point of the same wavelength. Nothing
// without a reference store, without a wavelength dimension (index < 0) on
// either side, or when the raw position lies beyond the reference's values.
void AlignReference(const DataStore& raw, int wavelengthDim, DataStore* reference);

// State 16: the channels configured, then (betweenSteps, when given) the
// engine's own work, the client told, and on to StatePreAcquisition.
void ReachTargetSignal(AcquireBase& engine, const std::function<void()>& betweenSteps = {});

// The zero offsets of the acquisition electronics by detector number (entry
// 0 belongs to no detector): the offset of every channel whose offset is not
// held at 0 V (reported reads), 0.0 for the others and for a channel without
// a device. channels[i] belongs to the raw store's "Channel" value i.
void ConfigureChannelOffsets(AcquireBase& engine, const std::vector<PMU*>& channels,
                             const DataStore& raw, int channelDim);

// Where the electronics stand in a running acquisition: the frame count,
// the last copied frame, the frame now filled and the samples taken against
// that frame's count. The frame filled is always one of this acquisition's
// frames (0 .. frames - 1): the electronics' own frame counter may still
// stand where an earlier, longer acquisition left it until the new one has
// started, or one past the last frame once all are taken; the frame after
// the last copied one is taken then. Nothing while the electronics answer
// no frame or count (-1).
struct FrameProgress {
    int frames;
    int copied;
    int frame;
    int count;
    int expected;
};
std::optional<FrameProgress> ReadFrameProgress(Acquire& acquire);
// ReadFrameProgress of g_Acquire (present), told to the engine's client as
// progress; the client is not told when there is nothing to tell.
std::optional<FrameProgress> TellFrameProgress(AcquireBase& engine);

// The temperature controller's temperature now (one reading); not-a-number
// without a controller ("NullCirculator" stands for none) or when the reading
// fails.
float ReadControllerTemperature();


// One row of an engine's state table: the handler of a state and whether
// the run is over once it has run.
template <class Engine> struct StateHandler {
    int state;
    void (Engine::*handle)();
    bool over = false;
};

// Runs the handler the table gives for the state and answers whether the
// run is over; a state the table does not have ends the run.
template <class Engine, std::size_t N>
bool RunStateTable(Engine& engine, int state, const StateHandler<Engine> (&table)[N]) {
    for (const StateHandler<Engine>& row : table) {
        if (row.state == state) {
            (engine.*row.handle)();
            return row.over;
        }
    }
    return true;
}

// No acquisition is expected to last longer than a day.
inline constexpr double kLongestAcquisitionMs = 86400000.0;
// Milliseconds, within 0 .. a day (0 for anything unreadable).
inline int64_t WholeMs(double ms) {
    if (!(ms > 0.0)) {
        return 0;
    }
    return static_cast<int64_t>(ms < kLongestAcquisitionMs ? ms : kLongestAcquisitionMs);
}

// The text shown for a failure that carries none.
inline constexpr const char* kUnknownFailure = "Unexpected failure of the data acquisition engine.";

// Runs the work: empty when it returned, else the text of what it threw.
template <class Work> std::string FailureOf(Work&& work) {
    try {
        work();
        return {};
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : kUnknownFailure;
    } catch (...) {
        return kUnknownFailure;
    }
}

// Shows the text of a failure that ended a run. Called with no lock held.
void ShowFailure(const std::string& text);

// One engine step. Under the engines' lock: the state's work (runState,
// true when the run is over; what it throws is caught), after a failure
// endAfterFailure with the failure's text (the same answer), then collect
// (what the engine keeps to show later). With no lock held: show (what
// collect kept), the failure's text, after (the engine's own late message),
// and a sleep of the idle time the step asked for in idleMs (-1: none;
// reset to -1) unless the run is over. Answers whether it is.
bool GuardedStep(int& idleMs, const std::function<bool()>& runState,
                 const std::function<bool(const std::string&)>& endAfterFailure,
                 const std::function<void()>& collect = {}, const std::function<void()>& show = {},
                 const std::function<void()>& after = {});

// The end step of a run (StateFinalising) with its device work (shutter,
// temperature controller, monochromator) and its wait kept off the engines'
// lock, so that a live read at a run's end waits for neither: the lock
// covers only what the step changes in the engine and its stores.
//
// The Finalising handler calls Advance under the lock at each of its steps;
// the step calls RunHanded once it has let the lock go. Used by the
// stepping thread; a pause or a stop from another thread finds the lock
// free meanwhile, and the work, once run, is not run again.
class EndStep {
public:
    // The device work; every device code it meets goes into codes.
    using Work = std::function<void(std::vector<ResultCode>& codes)>;

    // Under the lock. At the first call the work is taken from makeWork
    // (what it needs of the engine read there) and handed to RunHanded, and
    // the answer is false. At the later calls the codes the work met go to
    // engine.ReportError (what it threw is thrown again here, as the step's
    // own failure), then: false with idleMs set while the end still waits
    // (settleMs after the work ended, and until readyAt on the process
    // clock), true once it is over.
    bool Advance(AcquireBase& engine, const std::function<Work()>& makeWork, int64_t settleMs,
                 int64_t readyAt, int& idleMs);
    // With no lock held: runs the work handed over, once; what it throws is
    // kept for Advance.
    void RunHanded() noexcept;

private:
    mutable std::mutex m_lock;
    Work m_work;
    bool m_handed = false;
    bool m_ran = false;
    int64_t m_ranAt = 0;
    std::vector<ResultCode> m_codes;
    std::string m_failure;
};

// Device work that a step hands over to be made once it has let the
// engines' lock go (a monochromator's temperature reading sleeps between its
// samples), so that a live read waits for no device. The stepping thread
// makes it right after the step (the step's after), before the next step;
// the step that follows takes what it met. A pause or a stop from another
// thread finds the lock free meanwhile.
//
// A step may also hand over what follows from the work (then): the next
// step runs it under the lock in the place of its state's handler, so that
// the state goes on with what the work found. It is dropped when the engine
// has left the state it was handed in (a stop, an abort), or by Drop (a
// pause: the resumed state starts its work again); the work itself is made
// in any case, and what it met is still reported.
class HandedWork {
public:
    using Work = std::function<void(std::vector<ResultCode>& codes)>;
    using Then = std::function<void()>;

    // Under the lock: work to make after this step, after any handed over
    // and not yet made.
    void Hand(Work work);
    // Under the lock: work to make after this step, and what the next step
    // does with what it found while the engine is still in state.
    void Hand(Work work, Then then, int state);
    // With no lock held: makes the work handed over, once; what it throws is
    // kept for Collect.
    void RunHanded() noexcept;
    // Under the lock: false while work handed over has not been made yet.
    // Otherwise the codes the work met go to engine.ReportError, what it
    // threw is thrown again here (the step's own failure), and true.
    bool Collect(AcquireBase& engine);
    // Under the lock, at the beginning of a step in state: Collect, then
    // what follows from the work handed for state. True when the step has
    // done its work so (the state's handler is not run), false when the
    // handler is to run.
    bool Continue(AcquireBase& engine, int state);
    // Under the lock: what follows from work handed over is dropped.
    void Drop();
    // Under the lock, when the run is stopped or aborted: the work not yet
    // begun is dropped with what would follow from it, and nothing handed
    // over later is made. end (the stop's own device work, the shutter
    // closed) is to come after any work already under way: when some is,
    // it is made by the thread that makes that work, once that is done,
    // and the answer is false; when none is, the answer is true and the
    // caller makes end itself, with the lock left.
    bool Stop(Work end);

private:
    mutable std::mutex m_lock;
    std::vector<Work> m_work;
    std::vector<ResultCode> m_codes;
    std::string m_failure;
    Then m_then;
    int m_thenState = -1;
    bool m_stopped = false;
    bool m_running = false; // work is being made
    Work m_end;             // made once the work under way is done
};

// For tests: called on the stepping thread right before the work handed
// over by a step is made (the engines' lock free), so that a stop, an
// abort or a pause can land between a step and its work; empty: nothing.
void SetBeforeHandedWork(std::function<void()> hook);

// The stop's own device work: the shutter closed, as a run's end leaves it
// (with the automatic shutter on).
void StopDeviceWork(std::vector<ResultCode>& codes);
// After a Stop under the lock (HandedWork::Stop answered true): with the
// lock left, the stop's device work made and its codes reported under the
// lock. Answers the text of what a device threw (empty when nothing did).
std::string StopDeviceWorkNow(AcquireBase& engine) noexcept;
// A direct Stop of engine: under the engines' lock, haltAcquisition (the
// card's or the spectrometer's acquisition stopped), the work handed over
// dropped (HandedWork::Stop) and markEnd (the state End); then, with the
// lock left, the stop's device work made here unless work under way makes
// it once done. What a device threw is shown.
void StopRun(AcquireBase& engine, HandedWork& handed, const std::function<void()>& haltAcquisition,
             const std::function<void()>& markEnd);

// With the automatic shutter on: closes an attenuator that is not closed;
// its code goes into codes (end work, outside the engines' lock).
void CloseShutter(std::vector<ResultCode>& codes);

// An abort's device work, made after the abort has let the engines' lock
// go: with the automatic shutter on, an attenuator that is not closed is
// closed, and with stopRamp the temperature controller's ramp ended; their
// codes are reported under the lock. Answers the text of what a device
// threw (empty when nothing did).
std::string AbortDeviceWork(AcquireBase& engine, bool stopRamp) noexcept;
// The same device work as handed work (made after work under way).
HandedWork::Work AbortWork(bool stopRamp);

// The shutter before a point. With the automatic shutter on and an
// attenuator that is not open, it is opened once the step has let the
// engines' lock go (an opening takes half a second and more), and the next
// step in state gives next StateOpeningShutter, or StateReachedTargetSignal
// when it refused (the refusal is reported; no detector adjustment
// follows). An open shutter, no automatic shutter or no attenuator: next
// gets StateReachedWavelength (at once in the last two cases).
void HandShutterStep(HandedWork& handed, int state, const std::function<void(int)>& next);

// After a step that failed with failure: the failure is kept as what ended
// the run; in StateEnd the run ends here (ReportEnd) and is over;
// StateFinalising moves on to StateEnd; any other state stops the
// electronics (stop) and moves to StateFinalising, which ends the run as
// stopped. A failure in here ends the run at once: the state stored as
// StateEnd, and ReportEnd.
bool EndAfterFailure(AcquireBase& engine, std::atomic<int>& state, const std::string& failure,
                     const std::function<void()>& stop) noexcept;

} // namespace enginesteps
