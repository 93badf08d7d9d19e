// How run control ends a run, whatever ends it: the circular-dichroism client
// of the client factory runs a five-point scan on the scripted device fakes,
// stepped by a real task worker, and each cause of an end - the user's Stop,
// Pause then Stop, the program's close, the program's end, a throw at a
// change of state, a device that throws at the run's end - comes at each
// state the engine enters, and before its first step. What counts is what
// run control stored in the data folder, and that the next run runs.

#include "shell/RunControl.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/DocumentData.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"

#include "EventRecorder.h"
#include "MarkersLeft.h"
#include "RunStopHolds.h"
#include "VoltFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr char kFailure[] = "the drive went silent";

// The moments before the engine's first step, besides its states: the
// client made while the start's short wait goes on, and the client handed
// to a worker that has not taken it yet.
constexpr int kMadeNotHanded = -2;
constexpr int kHandedNotTaken = -1;

std::string MomentName(int state) {
    return state == kMadeNotHanded    ? "made, not handed over"
           : state == kHandedNotTaken ? "handed over, not taken"
                                      : AcquireStateName(state);
}

// What the test does to the engine from its state changes (on whichever
// thread changes the state): holds the worker between two steps once the
// engine has entered holdAt, until run control asks for the abort; throws once at the
// change into throwAt or orThrowAt; makes failingCall throw once the engine
// has entered Finalising. It keeps how many points the run had measured
// when the first of these came.
class EngineHook : public StepHold {
public:
    EngineHook() {
        RegisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }
    ~EngineHook() {
        UnregisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }

    void Arm(int holdAtState, int throwAtState, const char* call) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_holdAt = holdAtState;
        m_throwAt = throwAtState;
        m_orThrowAt = -1;
        m_failingCall = call;
        m_thrown = false;
        Rearm();
    }
    void ThrowAtTheEnd() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_throwAt = StateFinalising;
        m_orThrowAt = StateEnd;
    }
    void Disarm() { Arm(-1, -1, nullptr); }
    bool Thrown() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_thrown;
    }
    // On the worker, after each step: waits there once the state was entered.
    void AfterStep() { HoldAfterStep(*worker); }

    DeviceScript* script = nullptr;
    const TaskWorker* worker = nullptr;

private:
    static void Heard(uintptr_t context, uintptr_t, uintptr_t changedTo) {
        auto* self = reinterpret_cast<EngineHook*>(context);
        const int state = static_cast<int>(changedTo);
        std::lock_guard<std::mutex> hold(self->m_lock);
        const auto came = [self] { self->NotePoints(); };
        if (state == self->m_holdAt) {
            self->m_entered = true;
            came();
        }
        if (state == StateFinalising && self->m_failingCall) {
            self->script->QueueThrow(self->m_failingCall, kFailure);
            self->m_failingCall = nullptr;
            came();
        }
        if (!self->m_thrown && (state == self->m_throwAt || state == self->m_orThrowAt)) {
            self->m_thrown = true;
            came();
            throw std::runtime_error(kFailure);
        }
    }

    int m_holdAt = -1, m_throwAt = -1, m_orThrowAt = -1;
    const char* m_failingCall = nullptr;
    bool m_thrown = false;
};

// The window run control reports to, its loop turned by the test. Its waits
// end at the next turn: no timing is tested here.
class EndHost : public RunHost {
public:
    void After(std::chrono::milliseconds, std::function<void()> fn) override {
        m_due.push_back(std::move(fn));
    }
    void PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        m_posted.push_back({message, static_cast<int>(wParam), static_cast<int>(lParam)});
    }
    void RelayToPanes(unsigned message, intptr_t) override {
        sequencerResets += message == WM_SEQUENCER_RESET;
    }
    void RestoreTitle() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    void UnlockControls() override {}
    void FreeControls() override {}
    // The five-point CD scan; "Extra" is a property no client fills.
    bool BuildRunTemplate(DataStore& store) override {
        for (const char* property : {"CircularDichroism -mdeg", "HV", "Extra"})
            store.AddProperty(property);
        store.AddDimension(MakeDimension("Wavelength -iter", {250, 249, 248, 247, 246}));
        return true;
    }
    void SetDocumentPathName(const std::string&) override {}
    void LiveRunBegins(std::shared_ptr<DataStore>, const std::string&) override {}
    void LiveRunEnds() override {}
    void RemoteEvent(int event, bool set) override { remote[event] = set; }
    void LiveRunEnded(uint64_t run, const std::string& storedPath) override {
        ended.push_back({run, storedPath});
    }
    void ProgressRunBegins(int, int) override {}
    void ProgressPointsStored(int, int) override {}
    void ProgressSeriesEnds() override { ++seriesEnds; }
    void LaunchViewer() override {}

    // As the view: the engine's end (finished, or ended by a failure) is a
    // posted WM_ENGINE_FINISHED.
    static void HeardEnd(uintptr_t context, uintptr_t id, uintptr_t how) {
        if (id == EngineEventFinished || how == kAbortedByFailure)
            ++reinterpret_cast<EndHost*>(context)->m_engineEnds;
    }
    // One turn of the window's loop (without its timers: posted messages only).
    void Turn(RunControl& run, bool timers = true) {
        for (; m_engineEnds > 0; --m_engineEnds)
            run.EngineFinished();
        for (auto posted = std::exchange(m_posted, {}); const Posted& p : posted) {
            if (p.message == WM_START_ACQUISITION)
                run.Start(p.wParam, p.lParam);
            else if (p.message == WM_START_AFTER_DELAY)
                run.StartAfterDelay(p.wParam, p.lParam);
        }
        if (!timers)
            return;
        for (auto& fn : std::exchange(m_due, {}))
            fn();
    }

    std::map<int, bool> remote;
    std::vector<std::pair<uint64_t, std::string>> ended; // the viewers told of each run's end
    int sequencerResets = 0, seriesEnds = 0;

private:
    struct Posted {
        unsigned message;
        int wParam, lParam;
    };
    std::vector<Posted> m_posted;
    std::vector<std::function<void()>> m_due;
    std::atomic<int> m_engineEnds{0};
};

class RunControlEnd : public ::testing::Test, protected FakeInstrument {
protected:
    RunControlEnd() {
        CDCalibrationFactor = 10000.0;
        // Every frame: the sample count, then detectors 1..5 (100 mdeg).
        fakes.acquire.QueueChannelData({10.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.02f});
        hook.script = &fakes.script;
        hook.worker = pause.worker = &worker;
        for (const int id : {EngineEventFinished, EngineEventAborted})
            RegisterEngineEvent(id, &EndHost::HeardEnd, reinterpret_cast<uintptr_t>(&host));
        char name[] = "/tmp/qm-runend-XXXXXX";
        folder = ::mkdtemp(name);
        std::filesystem::create_directories(folder + "/temp");
        EXPECT_TRUE(worker.Start());
        RunSettings settings;
        settings.worker = &worker;
        settings.document = &document;
        settings.dataFolder = folder + "/My Data";
        settings.tempFolder = folder + "/temp";
        run.SetSettings(settings);
        run.SetSequencingMode(0);
        run.SetClientFactory([this](DataStore* templ, int mode) -> AcquireClient* {
            AcquireClient* client = CreateAcquireClient(templ, mode);
            return client ? new SteppedClient<EngineHook>(client, hook) : nullptr;
        });
    }
    ~RunControlEnd() override {
        run.ReleaseForShutdown();
        worker.Quit();
        std::filesystem::remove_all(folder);
    }

    bool LoopUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            host.Turn(run);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Acquire: a run starts, and ends by itself.
    bool RunOnce() {
        const int before = run.RunsEnded();
        run.Request(AcquireModeMeasurement, 1);
        return LoopUntil([&] { return run.RunsEnded() == before + 1 && !run.IsRunActive(); });
    }
    // The last run as stored in the data folder: no value keeps the marker
    // of a value never measured, "Not completed." exactly when it did not
    // finish, and each CD point 100 mdeg or missing.
    void ExpectStoredRun(bool finished, bool failed, bool anyMissing) {
        DataStore stored;
        ASSERT_TRUE(stored.Load(run.LastStoredRun())) << run.LastStoredRun();
        EXPECT_EQ(MarkersLeft(stored), 0);
        bool notCompleted = false;
        for (uint32_t i = 0; i < stored.remarks.GetCount(); ++i)
            notCompleted = notCompleted || stored.remarks[i] == "#Warning: Not completed.";
        EXPECT_EQ(notCompleted, !finished);
        EXPECT_EQ(stored.GetRemarkValue("Error").find(kFailure) != std::string::npos, failed)
            << stored.GetRemarkValue("Error");
        bool missing = false;
        for (int k = 0; k < 5; ++k) {
            const float cd = ValueAt(stored, 0, {k});
            if (std::isnan(cd))
                missing = true;
            else
                EXPECT_NEAR(cd, 100.0f, 1e-3) << k;
        }
        EXPECT_EQ(missing, anyMissing);
    }

    EndHost host;
    EngineHook hook;
    PauseHold pause{clock};
    TaskWorker worker{pause};
    DocumentData document;
    RunControl run{host};
    std::string folder;
};

} // namespace

// Each run ends once - counted once, the viewers told once, with the file
// it was stored in - and is stored as it ended: a run that had measured
// every point is finished even when the stop came after its last point; a
// stop before that, or a failure, stores "Not completed." (a failure also
// why), the points never measured missing. The next run then runs, whole.
TEST_F(RunControlEnd, EveryCauseAtEveryStateEndsTheRunOnceStoredAsItEndedAndTheNextRunRuns) {
    // The states of a whole scan, in the order first entered, after the
    // moments before the first step.
    std::vector<int> states{kMadeNotHanded, kHandedNotTaken};
    {
        EventRecorder events;
        ASSERT_TRUE(RunOnce());
        const std::vector<int> entered = events.EngineStatesOnce();
        states.insert(states.end(), entered.begin(), entered.end());
    }
    ExpectStoredRun(true, false, false);
    ASSERT_NE(std::find(states.begin(), states.end(), StateFinalising), states.end());
    ASSERT_NE(std::find(states.begin(), states.end(), StateEnd), states.end());

    // The user's Stop and Pause come as WM_STOP_REQUEST and WM_PAUSE_REQUEST
    // do; the program's close stops the run and closes once it has ended;
    // the program's end lets the run go at the last.
    enum class Cause {
        Stop,
        PauseThenStop,
        Close,
        ProgramEnd,
        StopThrowsAtItsChange,
        ThrowAtChange,
        DeviceThrows
    };
    for (const Cause cause :
         {Cause::Stop, Cause::PauseThenStop, Cause::Close, Cause::ProgramEnd,
          Cause::StopThrowsAtItsChange, Cause::ThrowAtChange, Cause::DeviceThrows}) {
        for (const int state : states) {
            const bool failing = cause == Cause::ThrowAtChange || cause == Cause::DeviceThrows;
            if (failing && state < 0)
                continue; // a failure needs a step
            if (cause == Cause::DeviceThrows && state != StateFinalising && state != StateEnd)
                continue; // Finalising asks the monochromator its temperature, End whether it moves
            SCOPED_TRACE(testing::Message()
                         << "cause " << static_cast<int>(cause) << ", state " << MomentName(state));
            if (state == kHandedNotTaken) {
                // The worker pauses after a run's task: the next is handed
                // over meanwhile.
                pause.Arm();
                ASSERT_TRUE(RunOnce());
                ASSERT_TRUE(LoopUntil([&] { return pause.Held(); }));
            }
            boxes.Clear();
            host.remote.clear();
            const int runsBefore = run.RunsEnded();
            const size_t toldBefore = host.ended.size();
            const int resetsBefore = host.sequencerResets;
            const int seriesBefore = host.seriesEnds;
            int closes = 0;
            hook.Arm(failing ? -1 : state, cause == Cause::ThrowAtChange ? state : -1,
                     cause != Cause::DeviceThrows ? nullptr
                     : state == StateFinalising   ? "Mono::MeasureTemperature"
                                                  : "Mono::IsBusy");
            run.Request(AcquireModeMeasurement, 1);
            if (!failing) {
                if (state == kMadeNotHanded) {
                    host.Turn(run, false);
                    ASSERT_TRUE(run.HasClient());
                    ASSERT_FALSE(run.TaskHanded());
                } else if (state == kHandedNotTaken) {
                    const int taken = worker.TasksTaken();
                    ASSERT_TRUE(LoopUntil([&] { return run.TaskHanded(); }));
                    ASSERT_EQ(worker.TasksTaken(), taken);
                    pause.ReleaseOnAbort();
                } else {
                    ASSERT_TRUE(LoopUntil([&] { return hook.Held(); }))
                        << "the engine never entered the state";
                }
                if (cause == Cause::PauseThenStop) {
                    run.Pause();
                    EXPECT_TRUE(run.IsPaused());
                }
                if (cause == Cause::StopThrowsAtItsChange)
                    hook.ThrowAtTheEnd();
                if (cause == Cause::Close)
                    run.StopRunThen([&] { ++closes; });
                else if (cause == Cause::ProgramEnd)
                    run.ReleaseForShutdown();
                else
                    run.Stop();
            }
            ASSERT_TRUE(
                LoopUntil([&] { return run.RunsEnded() > runsBefore && !run.IsRunActive(); }));
            ASSERT_TRUE(
                LoopUntil([&] { return run.TaskDone() && (cause != Cause::Close || closes > 0); }));
            host.Turn(run); // a late end message: nothing more

            // Every point was measured when the cause came: a stop stops nothing.
            const bool complete = hook.PointsMeasured() == 5;
            const bool failed = failing || hook.Thrown();
            const bool finished = !failed && complete;
            EXPECT_EQ(run.RunsEnded(), runsBefore + 1);
            ASSERT_EQ(host.ended.size(), toldBefore + 1);
            EXPECT_EQ(host.ended.back(), std::make_pair(run.RunNumber(), run.LastStoredRun()));
            EXPECT_TRUE(host.remote[2]);
            if (cause != Cause::ProgramEnd) {
                // (At the program's end the window is gone, and says so itself.)
                EXPECT_EQ(host.remote[3], !finished) << "the remote clients told it stopped";
                EXPECT_EQ(host.sequencerResets, resetsBefore + 1);
                EXPECT_EQ(host.seriesEnds, seriesBefore + 1);
            }
            EXPECT_EQ(closes, cause == Cause::Close ? 1 : 0);
            ExpectStoredRun(finished, failed, !finished && !complete);
            if (!failed) {
                EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes()[0].text;
            }

            // The next run.
            hook.Disarm();
            host.remote.clear();
            ASSERT_TRUE(RunOnce());
            host.Turn(run);
            EXPECT_EQ(run.RunsEnded(), runsBefore + 2);
            EXPECT_EQ(host.ended.size(), toldBefore + 2);
            EXPECT_FALSE(host.remote[3]);
            ExpectStoredRun(true, false, false);
        }
    }
}
