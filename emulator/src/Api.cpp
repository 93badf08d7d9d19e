// The exported card interface of KORALSIM and its run time: the API lock, the
// events that coordinate the exported functions with the acquisition worker,
// the frame buffers and the worker itself. Everything is created when the
// library is loaded and freed when it is unloaded.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "Engine.h"
#include "Unit.h"
#include "koral/CardInterface.h"

namespace koralsim {
namespace {

// The configuration words, the steps and the closing 0 after them.
constexpr int kHeaderWords = ProgramWord::FirstStep + ZIRVAN_MAX_POINT_FRAMES + 1;
// Also the fixed part of the bound in Zirvan_wait_for_acquisition, which adds kPerFrameWaitMs for
// each frame not yet copied.
constexpr int64_t kStopWaitMs = 5000;    // bound of the wait for a stopping worker
constexpr int64_t kPrepareWaitMs = 5000; // bound of the wait for an idle worker
constexpr int64_t kPerFrameWaitMs = 100; // added per outstanding frame when waiting
constexpr const char kVersionText[] = "2.4.3.0000 Sep 10 2014 12:08:20 ";

// The start, stop, idle and quit events of the design, kept in one monitor so
// that the worker can wait for "start or quit" and callers for "idle".
class WorkerSignals {
public:
    enum class Wake { Start, Quit };

    // The flag stays set until the worker takes it, so a start raised while the worker is not yet
    // waiting is still seen.
    void SignalStart() {
        std::lock_guard<std::mutex> lk(m_);
        start_ = true;
        cv_.notify_all();
    }
    // No notify here: neither wait predicate looks at stop_. The worker polls it through
    // ConsumeStop between steps.
    void SignalStop() {
        std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
    }
    void SignalQuit() {
        std::lock_guard<std::mutex> lk(m_);
        quit_ = true;
        cv_.notify_all();
    }
    // Leaves quit_ and idle_ as they are.
    void ClearStartAndStop() {
        std::lock_guard<std::mutex> lk(m_);
        start_ = stop_ = false;
    }
    // Tests the stop event without waiting and resets it.
    bool ConsumeStop() {
        std::lock_guard<std::mutex> lk(m_);
        const bool was = stop_;
        stop_ = false;
        return was;
    }
    bool QuitRequested() {
        std::lock_guard<std::mutex> lk(m_);
        return quit_;
    }
    // Blocks the worker between acquisitions. Quit wins when both flags are set and stays set,
    // whereas a start is consumed, so one signal gives one run.
    Wake WaitStartOrQuit() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return start_ || quit_; });
        if (quit_)
            return Wake::Quit;
        start_ = false;
        return Wake::Start;
    }
    void SetIdle(bool idle) {
        std::lock_guard<std::mutex> lk(m_);
        idle_ = idle;
        cv_.notify_all();
    }
    bool IsIdle() {
        std::lock_guard<std::mutex> lk(m_);
        return idle_;
    }
    // Returns the idle state at wake-up or timeout; a bound of 0 is a plain test. The answer can
    // be out of date once m_ is released, which is why LockWhenIdle tests again under the API
    // lock.
    bool WaitIdle(int64_t boundMs) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return idle_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool start_ = false;
    bool stop_ = false;
    bool quit_ = false;
    bool idle_ = true;
};

// State shared by the exported functions and the worker. The API lock may be held while a signal
// method takes its inner mutex, not the reverse. Waiting for idle with the API lock held would
// stall, because the worker needs that lock for each step.
struct Runtime {
    std::recursive_mutex api; // the API lock
    WorkerSignals signals;
    // Set by the worker around its frame loop. It is atomic so that Zirvan_acq_in_progress can
    // read it without the API lock.
    std::atomic<int32_t> acquiring{0};
    // Paired with the stop event: the worker leaves its loop when it consumes the event and also
    // finds this flag set.
    std::atomic<bool> stopRequest{false};
    std::atomic<int32_t> copiedFrame{-1};

    AcquisitionConfig config{};
    bool configured = false;
    // Good for one start: Zirvan_start_acquisition clears it, so another run needs another
    // preparation.
    bool prepared = false;
    bool spectrumMode = false;
    // The prepared program as the worker runs it.
    int32_t programCount = 0;
    int32_t frameStride = 0; // 32-bit words between frames in frame buffer 1

    std::unique_ptr<uint32_t[]> header{new uint32_t[kHeaderWords]()};
    // Both frame buffers are allocated once with the run time and not replaced by initialise or
    // finalise, so addresses handed out by Zirvan_get_data_buffers hold until the library is
    // unloaded.
    std::unique_ptr<int32_t[]> frames1{new int32_t[ZIRVAN_FRAME_BUFFER_WORDS]()};
    std::unique_ptr<int32_t[]> frames2{new int32_t[ZIRVAN_FRAME_BUFFER_WORDS]()};
    // Scratch block for Zirvan_command and Zirvan_status, used under the API lock. It has 256
    // words although a request has 7, because Zirvan_command receives the reply in the same place.
    std::unique_ptr<uint16_t[]> work{new uint16_t[ZIRVAN_BLOCK_WORDS]()};

    // The unit and the engine are given pointers to each other in Zirvan_initialise and do not
    // exist before that call. DropUnitAndEngine unlinks them before either is destroyed.
    std::unique_ptr<DEUDevice3> unit;
    std::unique_ptr<Engine> engine;
    // Raised whenever the engine is dropped, so that a running acquisition
    // notices even when a new engine takes the old one's address.
    uint64_t engineGeneration = 0;

    std::thread worker;

    Runtime() {
        config.startPointCommand = ZIRVAN_CMD_START_POINT;
        config.startSpectrumCommand = ZIRVAN_CMD_START_SPECTRUM;
        config.stopCommand = ZIRVAN_CMD_STOP;
    }

    // Both tests are needed for the whole span: idle is cleared by the start call before the
    // worker wakes, and acquiring covers the frame loop itself.
    bool Busy() { return acquiring.load() != 0 || !signals.IsIdle(); }

    // Takes the API lock once the worker is idle (both held on success).
    bool LockWhenIdle(std::unique_lock<std::recursive_mutex>& lk, int64_t boundMs) {
        // One deadline covers all retries, so losing the race to another caller does not start the
        // bound again. Acquiring the API lock itself is not bounded.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // The wait happens without the API lock, so the worker can finish its steps. On
            // failure lk is left unlocked; callers must pass it in unlocked as well.
            if (left < 0 || !signals.WaitIdle(left))
                return false;
            lk.lock();
            // Another caller may have started an acquisition between the wait and the lock. Starts
            // clear idle under the API lock, so idle seen here holds until the lock is released.
            if (signals.IsIdle())
                return true;
            lk.unlock();
        }
    }

    // Asks a running acquisition to stop and waits (without the API lock)
    // until the worker is idle.
    void StopAndWait() {
        if (signals.IsIdle())
            return;
        // The flag must be set before the event. In the other order the worker could consume the
        // event while the flag is still false and carry on, and the stop would be lost.
        stopRequest = true;
        signals.SignalStop();
        if (!signals.WaitIdle(kStopWaitMs) || acquiring.load() != 0)
            stopRequest = true;
    }

    // Call with the API lock held. Raising the generation first marks any engine pointer the
    // worker still holds as stale; RunAcquisition compares it before touching the engine again.
    void DropUnitAndEngine() {
        ++engineGeneration;
        if (unit)
            unit->DetachEngine();
        if (engine)
            engine->DetachDevice();
        engine.reset();
        unit.reset();
    }
};

// Null until EmulatorStartup succeeds and again from EmulatorShutdown on. The functions that need
// the run time test it and answer their own failure value.
Runtime* g_runtime = nullptr;

// Takes the result nibble from the command word of a reply. A nibble of 0 is success; a nibble of
// 3 gives 0x10000003, the same value as ZIRVAN_BUSY.
int32_t ResultOf(const uint16_t* reply) {
    const int nibble = (reply[RegWord::Command] >> kResultShift) & 0xF;
    return nibble == 0 ? ZIRVAN_OK : ZIRVAN_UNIT_RESULT_BASE + nibble;
}

// One acquisition: copies the frames the engine makes into frame buffer 1.
void RunAcquisition(Runtime& rt) {
    Engine* engine = nullptr;
    uint64_t generation = 0;
    int32_t count = 0;
    int32_t stride = 0;
    bool spectrum = false;
    {
        // Takes a consistent snapshot of the program, so a configuration change during the run
        // does not alter the stride or mode in use.
        std::lock_guard<std::recursive_mutex> lk(rt.api);
        engine = rt.engine.get();
        generation = rt.engineGeneration;
        count = rt.programCount;
        stride = rt.frameStride;
        spectrum = rt.spectrumMode;
        // A program of 0 frames is valid and ends here without acquiring ever being set; the
        // thread then reports idle as after a normal run.
        if (count <= 0 || !engine)
            return;
        rt.copiedFrame = -1;
        engine->Restart();
    }
    // Set after the lock is released, yet no command can slip in: idle has been false since the
    // start call, so Busy already answers true.
    rt.acquiring = 1;
    int32_t* const base = rt.frames1.get();
    int32_t i = 0;
    while (i < count && !rt.signals.QuitRequested()) {
        int pause = 0;
        bool copied = false;
        bool refused = false;
        {
            std::lock_guard<std::recursive_mutex> lk(rt.api);
            // Must come before any use of engine: after a drop the pointer refers to a destroyed
            // object.
            if (rt.engineGeneration != generation)
                break; // the engine was replaced or finalised
            // The engine's index counts frames made, so frame i is ready once the index exceeds i:
            // with an index of 5, frames 0 to 4 can be copied.
            if (i < engine->FrameIndex()) {
                // Frames lie stride words apart: with a stride of 3, frame 4 begins at word 12.
                // The largest point program, 16384 frames of 5 words, takes 81920 of the 262144
                // words.
                int32_t* destination = base + static_cast<int64_t>(i) * stride;
                if (spectrum)
                    refused = engine->CopySpectrumFrame(i, destination) != 0;
                else
                    engine->CopyPointFrame(i, destination, stride);
                if (!refused) {
                    // Published after the copy is complete, so a caller that reads index n finds
                    // frames 0 to n in the buffer.
                    rt.copiedFrame = i;
                    ++i;
                    copied = true;
                }
            } else {
                // Nothing is ready to copy, so the engine is advanced by one tick, which also
                // yields the time to pause.
                pause = engine->Tick();
            }
        }
        if (refused)
            continue;
        // Sleeps outside the API lock so that other calls can get in. After a copy there is no
        // pause, so frames already made are drained without delay.
        if (!copied)
            PauseMs(pause);
        // The event is consumed even when the flag is false. This discards a stop left over from
        // before the start, since starting clears the flag but not the event.
        if (rt.signals.ConsumeStop() && rt.stopRequest.load())
            break;
    }
    // Cleared before the thread reports idle, so a caller woken by idle does not still see an
    // acquisition in progress.
    rt.acquiring = 0;
}

// The events start clear and the worker idle before the thread runs (see
// EmulatorStartup), so a start that comes before the thread is scheduled is
// not lost.
void AcquisitionThread(Runtime* rt) {
    for (;;) {
        if (rt->signals.WaitStartOrQuit() == WorkerSignals::Wake::Quit)
            return;
        rt->signals.SetIdle(false);
        RunAcquisition(*rt);
        // Reached however the run ended, including the early return for an empty program. Without
        // it the idle state cleared by the start call would never return and waiting callers would
        // time out.
        rt->signals.SetIdle(true);
    }
}

__attribute__((constructor)) void EmulatorStartup() {
    // An exception must not escape into the loader. On failure g_runtime stays null and the
    // library remains loaded, with calls reporting that there is no run time.
    try {
        auto rt = std::make_unique<Runtime>();
        rt->acquiring = 0;
        rt->signals.ClearStartAndStop();
        rt->signals.SetIdle(true);
        // The thread keeps a raw pointer to the run time. That stays valid across release() below,
        // and EmulatorShutdown joins the thread before deleting the object.
        rt->worker = std::thread(AcquisitionThread, rt.get());
        g_runtime = rt.release();
    } catch (...) {
        std::fputs("There was an error loading the KORALSIM dll.\n\nPlease try again.\n", stderr);
    }
}

__attribute__((destructor)) void EmulatorShutdown() {
    Runtime* rt = g_runtime;
    if (!rt)
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(rt->api);
        rt->stopRequest = true;
        rt->signals.SignalStop();
        // Quit is needed besides stop: it wakes a worker waiting for a start and ends the thread,
        // whereas stop ends just the current run.
        rt->signals.SignalQuit();
    }
    // The worker ends at its next step; it is joined without the API lock,
    // which it takes for every step.
    if (rt->worker.joinable())
        rt->worker.join();
    g_runtime = nullptr;
    // Frees the frame buffers too, so addresses obtained from Zirvan_get_data_buffers end here.
    delete rt;
}

template <typename F> int32_t Guarded(int32_t onFailure, F&& body) {
    // Keeps C++ exceptions, such as a failed allocation in Zirvan_initialise, from crossing the C
    // interface.
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// Runs body(runtime) under the API lock; absent when the library has no run
// time.
template <typename F> int32_t Locked(int32_t absent, F&& body) {
    Runtime* rt = g_runtime;
    if (!rt)
        return absent;
    std::lock_guard<std::recursive_mutex> lk(rt->api);
    return body(*rt);
}

// As Locked, but busy while the worker runs an acquisition.
template <typename F> int32_t LockedWhenFree(int32_t absent, int32_t busy, F&& body) {
    return Locked(absent, [&](Runtime& rt) -> int32_t {
        // Tested under the API lock, which a start also needs, so a free state lasts for the whole
        // of body.
        if (rt.Busy())
            return busy;
        return body(rt);
    });
}

// Hands out one value the engine reports (1 without an engine).
template <typename F> int32_t EngineValue(int32_t* value, F&& read) {
    // Uses Locked rather than LockedWhenFree so that progress can be polled during an acquisition.
    // A null value pointer is accepted and still answers success when an engine exists.
    return Locked(1, [&](Runtime& rt) -> int32_t {
        if (!rt.engine)
            return 1;
        if (value)
            *value = read(*rt.engine);
        return ZIRVAN_OK;
    });
}

} // namespace
} // namespace koralsim

using koralsim::g_runtime;
using koralsim::Runtime;

extern "C" {

int32_t Zirvan_initialise(void) {
    Runtime* rt = g_runtime;
    if (!rt)
        return 1;
    return koralsim::Guarded(1, [&] {
        // Must run before the API lock is taken, since the worker needs that lock to reach its
        // stop test. If the wait times out, the generation raised by DropUnitAndEngine ends the
        // old run.
        rt->StopAndWait();
        std::lock_guard<std::recursive_mutex> lk(rt->api);
        rt->signals.ConsumeStop();
        // The stored configuration words remain but no longer count, so Zirvan_config_acquisition
        // must be called again before a preparation.
        rt->configured = false;
        rt->prepared = false;
        rt->spectrumMode = false;
        rt->stopRequest = false;
        rt->programCount = 0;
        rt->copiedFrame = -1;
        rt->DropUnitAndEngine();
        rt->unit = std::make_unique<koralsim::DEUDevice3>();
        rt->engine = std::make_unique<koralsim::Engine>();
        rt->engine->AttachDevice(rt->unit.get());
        rt->unit->AttachEngine(rt->engine.get());
        return ZIRVAN_OK;
    });
}

int32_t Zirvan_finalise(void) {
    Runtime* rt = g_runtime;
    if (!rt)
        return ZIRVAN_OK;
    rt->StopAndWait();
    std::lock_guard<std::recursive_mutex> lk(rt->api);
    // The frame buffers survive. With no unit or engine, packets answer ZIRVAN_LINK_FAILURE and
    // preparations are refused until Zirvan_initialise is called.
    rt->DropUnitAndEngine();
    rt->prepared = false;
    rt->copiedFrame = -1;
    return ZIRVAN_OK;
}

int32_t Zirvan_packet(uint32_t /*unit*/, uint16_t* buffer, int32_t* count) {
    return koralsim::LockedWhenFree(ZIRVAN_LINK_FAILURE, ZIRVAN_BUSY, [&](Runtime& rt) -> int32_t {
        // The cast turns a negative count into a huge one, so -1 becomes 4294967295 and is refused
        // by the length test below.
        const uint32_t n = count ? static_cast<uint32_t>(*count) : ZIRVAN_BLOCK_WORDS;
        if (n > ZIRVAN_BLOCK_WORDS)
            return ZIRVAN_ERR_PACKET_LENGTH;
        if (!rt.unit || !buffer)
            return ZIRVAN_LINK_FAILURE;
        // Request and reply share the buffer, so it must have room for 256 words even when the
        // request is shorter.
        rt.unit->ProcessPacket(buffer, buffer, n);
        return koralsim::ResultOf(buffer);
    });
}

int32_t Zirvan_command(uint32_t unit, uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                       int32_t p5, int32_t p6) {
    return koralsim::LockedWhenFree(ZIRVAN_LINK_FAILURE, ZIRVAN_BUSY, [&](Runtime& rt) -> int32_t {
        if (!rt.unit)
            return ZIRVAN_LINK_FAILURE;
        uint16_t* w = rt.work.get();
        const int32_t params[6] = {p1, p2, p3, p4, p5, p6};
        for (int i = 0; i < 6; ++i)
            w[koralsim::RegWord::Param(i + 1)] = static_cast<uint16_t>(params[i]);
        // The unit number goes into the top four bits by OR, so unit 0 leaves code 0x3002
        // unchanged; bits beyond the sixteenth are cut off.
        w[koralsim::RegWord::Command] = static_cast<uint16_t>((unit << 12) | code);
        // The reply overwrites the request in the work block; the caller receives just the result
        // code taken from it.
        rt.unit->ProcessPacket(w, w, ZIRVAN_COMMAND_WORDS);
        return koralsim::ResultOf(w);
    });
}

int32_t Zirvan_status(uint32_t unit, uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                      int32_t* count) {
    return koralsim::LockedWhenFree(ZIRVAN_LINK_FAILURE, ZIRVAN_BUSY, [&](Runtime& rt) -> int32_t {
        if (!rt.unit || !block)
            return ZIRVAN_LINK_FAILURE;
        uint16_t* w = rt.work.get();
        using koralsim::RegWord;
        // Clears parameters 6 to 3, which lie in ascending order below parameter 2. The work block
        // is shared, so words of an earlier command or reply would otherwise go out with this
        // request.
        std::fill(w + RegWord::Param(6), w + RegWord::Param(2), 0);
        w[RegWord::Param(2)] = static_cast<uint16_t>(slot);
        w[RegWord::Param(1)] = static_cast<uint16_t>(mode);
        w[RegWord::Command] = static_cast<uint16_t>((unit << 12) | code);
        // The reply goes straight into the caller's block, which must hold 256 words. Unlike in
        // Zirvan_packet, count is purely an output here.
        rt.unit->ProcessPacket(w, block, ZIRVAN_COMMAND_WORDS);
        if (count)
            *count = ZIRVAN_BLOCK_WORDS;
        return koralsim::ResultOf(block);
    });
}

// Takes no lock because the buffers are not replaced while the run time exists. The worker may be
// writing to buffer 1 meanwhile; Zirvan_current_copied_frame tells how far it is complete.
int32_t Zirvan_get_data_buffers(int32_t** buffer1, int32_t** buffer2) {
    Runtime* rt = g_runtime;
    if (!rt || !rt->frames1 || !rt->frames2)
        return 1;
    if (buffer1)
        *buffer1 = rt->frames1.get();
    if (buffer2)
        *buffer2 = rt->frames2.get();
    return ZIRVAN_OK;
}

int32_t Zirvan_config_acquisition(const AcquisitionConfig* config) {
    if (!config)
        return 1;
    return koralsim::Locked(1, [&](Runtime& rt) -> int32_t {
        // Copied before it is checked, so a refused configuration also invalidates the previous
        // one. The spectrum size code is not checked until a preparation needs it.
        rt.config = *config;
        rt.configured =
            config->detectorChannels >= 0 && config->detectorChannels <= ZIRVAN_MAX_POINT_STRIDE;
        return rt.configured ? ZIRVAN_OK : 1;
    });
}

int32_t Zirvan_prep_acquisition(const AcquisitionProgram* program) {
    Runtime* rt = g_runtime;
    if (!rt)
        return ZIRVAN_ERR_PREPARATION;
    std::unique_lock<std::recursive_mutex> lk(rt->api, std::defer_lock);
    // Waits for a running acquisition to end, up to the bound, where Zirvan_command and the other
    // guarded calls answer busy at once.
    if (!rt->LockWhenIdle(lk, koralsim::kPrepareWaitMs))
        return ZIRVAN_ERR_PREPARATION;
    // An earlier preparation is dropped whatever the outcome.
    rt->prepared = false;
    if (!program || rt->acquiring.load() != 0 || !rt->configured || !rt->engine || !rt->unit)
        return ZIRVAN_ERR_PREPARATION;
    const bool spectrum = (program->flags & ZIRVAN_FLAG_SPECTRUM) != 0;
    const int32_t count = program->count;
    const int32_t limit = spectrum ? ZIRVAN_MAX_SPECTRUM_FRAMES : ZIRVAN_MAX_POINT_FRAMES;
    // A count of 0 is accepted, and the step pointer may then be null.
    if (count < 0 || count > limit || (count > 0 && !program->steps))
        return ZIRVAN_ERR_PREPARATION;

    int32_t stride = rt->config.detectorChannels;
    if (spectrum) {
        // A spectrum frame of 256 values every 2^(code + 7) words must stay
        // inside frame buffer 1.
        const int32_t code = rt->config.spectrumSizeCode;
        // Code 11 gives a stride of 2^18 = 262144 words, the whole buffer; a larger code could not
        // fit even two frame starts.
        if (code < 0 || code > 11)
            return ZIRVAN_ERR_PREPARATION;
        stride = 1 << (code + 7);
        // The last frame needs its 256 values, not a full stride. With code 1 the stride is 256,
        // and 1024 frames end at 1023 * 256 + 256 = 262144, exactly the buffer size.
        if (count > 0 && static_cast<int64_t>(count - 1) * stride + ZIRVAN_SPECTRUM_VALUES >
                             ZIRVAN_FRAME_BUFFER_WORDS)
            return ZIRVAN_ERR_PREPARATION;
    }

    using koralsim::ProgramWord;
    uint32_t* h = rt->header.get();
    h[ProgramWord::Count] = static_cast<uint32_t>(count);
    h[ProgramWord::TotalChannels] = static_cast<uint32_t>(rt->config.totalChannels);
    h[ProgramWord::PdaSlot] = static_cast<uint32_t>(rt->config.pdaSlot);
    h[ProgramWord::SpectrumSizeCode] = static_cast<uint32_t>(rt->config.spectrumSizeCode);
    h[ProgramWord::StartPointCommand] = static_cast<uint32_t>(rt->config.startPointCommand);
    h[ProgramWord::StartSpectrumCommand] = static_cast<uint32_t>(rt->config.startSpectrumCommand);
    h[ProgramWord::StopCommand] = static_cast<uint32_t>(rt->config.stopCommand);
    h[ProgramWord::Flags] = program->flags;
    if (count > 0)
        std::memcpy(h + ProgramWord::FirstStep, program->steps,
                    static_cast<size_t>(count) * sizeof(uint32_t));
    // Closes the step list and overwrites what a longer earlier program left there. kHeaderWords
    // reserves this word even for 16384 steps; the length given to LoadProgram does not include
    // it.
    h[ProgramWord::FirstStep + count] = 0;
    if (rt->engine->LoadProgram(count + ProgramWord::FirstStep, h) != 0)
        return ZIRVAN_ERR_PREPARATION;

    if (!spectrum) {
        int detectors[koralsim::Engine::kPointColumns] = {};
        const int columns = rt->unit->PointColumns(detectors);
        // Limited to the stride so that a frame cannot run into the next one: if the unit reports
        // 4 columns and 2 detector channels are configured, 2 are used.
        rt->engine->SetPointColumns(detectors, std::min(columns, stride));
    }
    // Recorded once nothing can fail any more, with prepared last; an earlier refusal leaves
    // prepared false, so no start can run a half-set program.
    rt->programCount = count;
    rt->frameStride = stride;
    rt->spectrumMode = spectrum;
    rt->copiedFrame = -1;
    rt->prepared = true;
    return ZIRVAN_OK;
}

int32_t Zirvan_cancel_prep(void) {
    return koralsim::LockedWhenFree(ZIRVAN_ERR_PREPARATION, ZIRVAN_ERR_PREPARATION,
                                    [](Runtime& rt) -> int32_t {
                                        rt.prepared = false;
                                        rt.spectrumMode = false;
                                        rt.programCount = 0;
                                        rt.copiedFrame = -1;
                                        return ZIRVAN_OK;
                                    });
}

int32_t Zirvan_start_acquisition(void) {
    return koralsim::LockedWhenFree(ZIRVAN_ERR_NOT_PREPARED, ZIRVAN_ERR_ACQUIRING,
                                    [](Runtime& rt) -> int32_t {
                                        if (!rt.prepared)
                                            return ZIRVAN_ERR_NOT_PREPARED;
                                        // Also disarms a stop event left from an idle period: the
                                        // worker consumes it, finds this flag false and goes on.
                                        rt.stopRequest = false;
                                        rt.prepared = false;
                                        // The worker counts as busy from here on, so no preparation
                                        // or command slips in before it wakes.
                                        rt.signals.SetIdle(false);
                                        // The call returns without waiting for the worker, so
                                        // Zirvan_acq_in_progress may still answer 0 just
                                        // afterwards. Zirvan_wait_for_acquisition goes by the idle
                                        // state and covers that gap.
                                        rt.signals.SignalStart();
                                        return ZIRVAN_OK;
                                    });
}

int32_t Zirvan_wait_for_acquisition(void) {
    Runtime* rt = g_runtime;
    if (!rt)
        return ZIRVAN_ERR_PREPARATION;
    int64_t outstanding = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(rt->api);
        // Frames still to copy: a program of 10 with copied index 3 leaves 10 - 4 = 6, which makes
        // the bound 5000 + 6 * 100 = 5600 ms. The lock is released before waiting so that the
        // worker can proceed.
        outstanding = std::max<int64_t>(0, rt->programCount - (rt->copiedFrame.load() + 1));
    }
    std::unique_lock<std::recursive_mutex> lk(rt->api, std::defer_lock);
    if (!rt->LockWhenIdle(lk, koralsim::kStopWaitMs + outstanding * koralsim::kPerFrameWaitMs))
        return ZIRVAN_ERR_PREPARATION;
    return rt->acquiring.load() != 0 ? ZIRVAN_ERR_PREPARATION : ZIRVAN_OK;
}

int32_t Zirvan_stop_acquisition(void) {
    // Must work during an acquisition, hence no busy test, and does not wait for the worker. When
    // nothing runs, it still drops a prepared program.
    return koralsim::Locked(ZIRVAN_OK, [](Runtime& rt) -> int32_t {
        rt.prepared = false;
        rt.stopRequest = true;
        rt.signals.SignalStop();
        return ZIRVAN_OK;
    });
}

int32_t Zirvan_clear_acquisition(void) {
    return Zirvan_stop_acquisition();
}

int32_t Zirvan_acq_in_progress(void) {
    Runtime* rt = g_runtime;
    return rt ? rt->acquiring.load() : 0;
}

int32_t Zirvan_current_frame(int32_t* frame) {
    return koralsim::EngineValue(frame, [](koralsim::Engine& e) { return e.FrameIndex(); });
}

int32_t Zirvan_current_copied_frame(int32_t* frame) {
    // This index can lag behind the count from Zirvan_current_frame: with 5 frames made, it
    // reaches 4 once the worker has caught up.
    return koralsim::Locked(1, [&](Runtime& rt) -> int32_t {
        if (frame)
            *frame = rt.copiedFrame.load();
        return ZIRVAN_OK;
    });
}

int32_t Zirvan_current_count(int32_t* count) {
    return koralsim::EngineValue(count, [](koralsim::Engine& e) { return e.Countdown(); });
}

int32_t Zirvan_driver_version_number(int32_t* version) {
    if (version)
        *version = 0;
    return ZIRVAN_OK;
}

// Exactly one of count and points must be given, matching the two forms of the call; both or
// neither answers 1.
int32_t Zirvan_drive_profiles(int32_t /*drive*/, int32_t* count, int32_t /*capacity*/,
                              int32_t* points) {
    // The emulated unit records no drive profiles.
    return ((count != nullptr) != (points != nullptr)) ? ZIRVAN_OK : 1;
}

int32_t Zirvan_emulator(void) {
    return 1;
}

// The text is static storage of the library: the caller must not free it or use it after
// unloading.
const char* Zirvan_version(void) {
    return koralsim::kVersionText;
}

int32_t Zirvan_get_last_error(void) {
    return 0;
}

} // extern "C"
