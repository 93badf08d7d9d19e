// Whole runs of every engine with the engines' lock free for the live reads:
// from the run's start to its end, no device work that takes its time (the
// shutter's moves, the temperature controller, the titrator, the stirrer,
// the cell changer, the monochromator's moves, the photodiode's
// preparation) and no sleep is made while a step holds the lock, so a live
// reader never waits long for it. A stop or an abort at any step still ends
// the run once, and a device that fails outside the lock still ends the run
// as failed, with the reason.

#include "acquisition/CalAcquire.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/PDAAcquire.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/PropertyEntries.h"

#include "../src/EngineSteps.h"

#include "EnginesLockProbe.h"
#include "PointEngineFixture.h"
#include "ReadingGate.h" // SlackBound

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginelocktest::HeldByTheStep;
using enginelocktest::SleepWatchingClock;

using namespace std::chrono_literals;

// The longest a live read may wait for the engines' lock.
constexpr std::chrono::milliseconds kLiveWaitBound = 20ms;

// Device operations that take their time on a real instrument.
const std::vector<std::string> kSlowWork{
    "Attenuator::Open",
    "Attenuator::Close",
    "Circulator::",
    "Titrator::",
    "Stirrer::",
    "CellChanger::",
    "Mono::SetWavelength",
    "Mono::MeasureTemperature",
    "APD::SetBias",
    "APD::CalibrateDarkCurrent",
    "APD::AutoZeroDarkCurrent",
};

class EngineLock : public PointEngineFixture {
protected:
    struct Watched {
        std::vector<std::string> underTheLock; // slow work and sleeps made with it held
        int slowWork = 0;                      // slow work made at all
        double longestLiveWaitMs = 0.0;
    };

    // Runs run with the slow work and every sleep watched, and a live reader
    // taking the lock every millisecond meanwhile. Slow work or a sleep made
    // with the lock held takes, in real time, longer than a live read may
    // wait; made without it, it takes no time.
    Watched RunWatched(const std::function<void()>& run) {
        Watched watched;
        std::mutex lock;
        const auto slowUnderTheLock = SlackBound(kLiveWaitBound) + 20ms;
        const auto look = [&](const std::string& what) {
            const bool sleep = what.starts_with("sleep ");
            const bool slow =
                sleep || std::any_of(kSlowWork.begin(), kSlowWork.end(),
                                     [&](const std::string& w) { return what.starts_with(w); });
            if (!slow) {
                return;
            }
            const bool held = HeldByTheStep();
            {
                std::lock_guard<std::mutex> hold(lock);
                watched.slowWork += sleep ? 0 : 1;
                if (held) {
                    watched.underTheLock.push_back(what);
                }
            }
            if (held) {
                std::this_thread::sleep_for(slowUnderTheLock);
            }
        };
        fakes.script.Watch(look);
        SleepWatchingClock watchedClock(clock, [&](support::Clock::Duration d) {
            look("sleep " + std::to_string(d.count()) + " ms");
        });
        std::atomic<bool> done{false};
        std::thread live([&] {
            while (!done.load()) {
                const auto asked = std::chrono::steady_clock::now();
                { std::lock_guard<std::recursive_mutex> engines(AcquireCriticalSection()); }
                const std::chrono::duration<double, std::milli> waited =
                    std::chrono::steady_clock::now() - asked;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    watched.longestLiveWaitMs = std::max(watched.longestLiveWaitMs, waited.count());
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        {
            support::ScopedClock useWatched(&watchedClock);
            run();
        }
        done = true;
        live.join();
        fakes.script.Watch({});
        return watched;
    }

    // The runs looked at: each builds its engine for a whole run.
    struct Run {
        const char* name;
        std::function<void()> build;
    };
    std::vector<Run> Runs() {
        // Two wavelengths of detector 4 inside the outer dimensions given,
        // with the automatic shutter.
        const auto spectrum = [this](std::vector<Dimension> outer,
                                     const char* voltage = "Voltage") {
            raw = DataStore();
            for (const char* property : {voltage, "Count", "HV"}) {
                raw.AddProperty(property);
            }
            raw.AddDimension(MakeDimension("Channel", {4}));
            raw.AddDimension(MakeDimension("Wavelength -iter", {250, 249}));
            for (const Dimension& d : outer) {
                raw.AddDimension(d);
            }
            raw.InitialiseStorage();
            SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
        };
        return {
            {"voltage engine: a spectrum with AutoPM, the shutter and the fly-back",
             [=, this] {
                 spectrum({}, "Voltage -autopm");
                 Build<VoltAcquire>(AcquireModeMeasurement);
             }},
            {"voltage engine: two temperatures read through the external probe, stirred",
             [=, this] {
                 spectrum({MakeDimension("Temperature -set -ext", {25.0f, 30.0f})});
                 SetPropertyEntry(raw.settings, "ShuTemp_SettlingTime", "0");
                 SetPropertyEntry(raw.settings, "ShuStirrer_AutoStirrer", "1");
                 Build<VoltAcquire>(AcquireModeMeasurement);
             }},
            {"voltage engine: a titration",
             [=, this] {
                 spectrum({MakeDimension("Concentration", {1.0f, 2.0f})});
                 Build<VoltAcquire>(AcquireModeMeasurement);
             }},
            {"voltage engine: two cells",
             [=, this] {
                 g_CellChanger = &fakes.cellChanger;
                 spectrum({MakeDimension("Cell", {1, 2})});
                 Build<VoltAcquire>(AcquireModeMeasurement);
             }},
            {"voltage engine: a stopped-flow trace",
             [this] {
                 raw = MakeStore(
                     {"Voltage", "Count", "HV"},
                     {MakeDimension("Channel", {4}), MakeDimension("Time -trigger", {0.1f, 0.2f})});
                 SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
                 fakes.shu.SelectDevice(vSHU::kKSHU);
                 fakes.kshu.SetShotCount(10);
                 fakes.acquire.QueueChannelValues(4, {1, 2});
                 Build<VoltAcquire>(AcquireModeMeasurement);
             }},
            {"voltage engine: with the avalanche photodiode",
             [=, this] {
                 g_APD = &fakes.apd;
                 spectrum({});
                 Build<VoltAcquire>(AcquireModeMeasurement);
             }},
            {"calibration engine",
             [this] {
                 raw = MakeStore({"Voltage", "HV", "Count "},
                                 {MakeDimension("Wavelength -iter", {200, 199}),
                                  MakeDimension("Channel", {4, 5})});
                 SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
                 fakes.acquire.QueueChannelData({10, 0.0f, 0.0f, 1.5f, 2.0f, 0.02f});
                 Build<CalAcquire>(AcquireModeCalibration);
             }},
            {"idle monitor with the avalanche photodiode",
             [this] {
                 g_APD = &fakes.apd;
                 raw = MakeStore({"Voltage", "HV"}, {MakeDimension("Wavelength", {222}),
                                                     MakeDimension("Channel", {4, 5})});
                 fakes.acquire.QueueChannelData({10, 0.0f, 0.0f, 0.0f, 2.0f, 0.02f});
                 Build<KIdleAcquire>(AcquireModeIdle);
             }},
            {"photodiode-array engine", [this] { BuildPhotodiodeArrayRun(); }},
        };
    }
    // Puts back what a run changed of the fakes.
    void EndRun() {
        client.reset();
        g_CellChanger = nullptr;
        g_APD = nullptr;
        fakes.attenuator.position = 0;
        fakes.script.SetDefault("Acquire::IsAcquiring", 0);
        events.Clear();
    }
    AcquireBase& Engine() { return *client->GetEngine(); }
};

} // namespace

// From the start to the end of a whole run of each engine: no slow device
// work and no sleep with the engines' lock held, and a live reader that
// takes the lock all along never waits longer than 20 ms.
TEST_F(EngineLock, WholeRunsLeaveTheEnginesLockFreeForLiveReads) {
    for (const Run& r : Runs()) {
        SCOPED_TRACE(r.name);
        r.build();
        const Watched watched = RunWatched([this] { EXPECT_TRUE(RunToEnd()); });
        EXPECT_EQ(State(), StateEnd);
        EXPECT_FALSE(Engine().HasFailed()) << Engine().GetFailure();
        EXPECT_GT(watched.slowWork, 0) << "the run made none of the slow work looked at";
        EXPECT_EQ(watched.underTheLock, std::vector<std::string>{});
        const double boundMs =
            std::chrono::duration<double, std::milli>(SlackBound(kLiveWaitBound)).count();
        EXPECT_LE(watched.longestLiveWaitMs, boundMs);
        EndRun();
    }
}

// A stop (the view's) or an abort (the task worker's) after any step of a
// whole run: the run ends once, however much device work the last step
// handed on, nothing stays waiting for it, and the stop's own device work
// (the shutter closed, a ramp ended) leaves the engines' lock free. The moments tried are the
// first two steps in each state the run enters (the step that hands device
// work on and the one that goes on with what it found); the steps that
// follow in the same state only wait.
TEST_F(EngineLock, AStopOrAnAbortAfterAnyStepEndsTheRunOnce) {
    for (const Run& r : Runs()) {
        SCOPED_TRACE(r.name);
        r.build();
        std::vector<int> stateAfter{State()}; // after 0, 1, 2 ... steps
        for (bool over = false; !over;) {
            over = client->Step() == 1;
            stateAfter.push_back(State());
        }
        EndRun();
        std::vector<int> moments;
        for (int at = 0; at + 1 < static_cast<int>(stateAfter.size()); ++at) {
            const auto s = [&](int i) { return i < 0 ? -1 : stateAfter[static_cast<size_t>(i)]; };
            if (s(at) != s(at - 1) || s(at - 1) != s(at - 2)) {
                moments.push_back(at);
            }
        }
        for (const bool abort : {false, true}) {
            for (const int at : moments) {
                SCOPED_TRACE(testing::Message()
                             << (abort ? "abort" : "stop") << " after step " << at);
                r.build();
                bool over = false;
                for (int i = 0; i < at && !over; ++i) {
                    over = client->Step() == 1;
                }
                if (over) {
                    EndRun();
                    continue;
                }
                std::vector<std::string> underTheLock;
                fakes.script.Watch([&](const std::string& op) {
                    const bool slow =
                        std::any_of(kSlowWork.begin(), kSlowWork.end(),
                                    [&](const std::string& w) { return op.starts_with(w); });
                    if (slow && HeldByTheStep()) {
                        underTheLock.push_back(op);
                    }
                });
                if (abort) {
                    client->Abort();
                } else {
                    client->Stop();
                }
                fakes.script.Watch({});
                EXPECT_EQ(underTheLock, std::vector<std::string>{});
                if (!abort) {
                    ASSERT_TRUE(RunToEnd(1000));
                    EXPECT_EQ(State(), StateEnd);
                }
                // A stop once every point is in ends the run as finished,
                // without an event of its own. (An idle reading is no run.)
                if (client->GetMode() != AcquireModeIdle) {
                    EXPECT_NE(client->GetRunEnd(), AcquireRunEnd::None);
                }
                EXPECT_LE(events.Engine(EngineEventFinished).size() +
                              events.Engine(EngineEventAborted).size(),
                          1u);
                EXPECT_FALSE(Engine().HasFailed()) << Engine().GetFailure();
                EndRun();
            }
        }
    }
}

// A stop, an abort and a pause landed between each step and the device
// work it handed over (the step has let the engines' lock go, its work has
// not begun). A stop or an abort: none of that work is made after it - no
// shutter opened, no high voltage changed, no monochromator moved - and the
// shutter ends closed. A pause: the run goes on once resumed and ends with
// the shutter, the high voltage and the monochromator as the undisturbed
// run leaves them.
TEST_F(EngineLock, AStopAnAbortOrAPauseBetweenAStepAndItsWorkLeavesTheDevicesAsAnEndDoes) {
    enum class Act { Stop, Abort, Pause };
    const auto isDeviceChange = [](const std::string& op) {
        for (const char* change : {"Attenuator::Open", "::SetWavelength", "::MoveTo", "::SetHV(",
                                   "::SwitchOffHV", "::RestoreHV", "::StartAutoPM"}) {
            if (op.find(change) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // The last of each kind of change a run made.
    struct LastChanges {
        std::string shutter, hv, mono;
    };
    const auto lastChanges = [](const std::vector<std::string>& ops) {
        LastChanges last;
        for (const std::string& op : ops) {
            if (op.starts_with("Attenuator::Open") || op.starts_with("Attenuator::Close")) {
                last.shutter = op;
            } else if (op.find("::SetHV(") != std::string::npos ||
                       op.find("::SwitchOffHV") != std::string::npos) {
                last.hv = op;
            } else if (op.find("::SetWavelength") != std::string::npos) {
                last.mono = op;
            }
        }
        return last;
    };
    const auto shutterClosedAsAnEndLeavesIt = [this] {
        if (AutoShutterFlag == 1) {
            EXPECT_EQ(fakes.attenuator.position, 0) << "the shutter is left open";
        }
    };
    struct NoHookLeft {
        ~NoHookLeft() { enginesteps::SetBeforeHandedWork({}); }
    } noHookLeft;
    for (const Run& r : Runs()) {
        SCOPED_TRACE(r.name);
        // The undisturbed run: how often it hands work over, and what it
        // leaves.
        int handings = 0;
        std::vector<std::string> ops;
        // (What the engine's construction does is left out of both.)
        enginesteps::SetBeforeHandedWork([&] { ++handings; });
        r.build();
        fakes.script.Watch([&](const std::string& op) { ops.push_back(op); });
        ASSERT_TRUE(RunToEnd());
        fakes.script.Watch({});
        const LastChanges undisturbed = lastChanges(ops);
        EndRun();
        enginesteps::SetBeforeHandedWork({});

        for (const Act act : {Act::Stop, Act::Abort, Act::Pause}) {
            for (int at = 0; at < handings; ++at) {
                SCOPED_TRACE(testing::Message()
                             << (act == Act::Stop ? "stop" : act == Act::Abort ? "abort" : "pause")
                             << " before the work of handing " << at);
                int seen = 0;
                bool landed = false;
                ops.clear();
                std::vector<std::string> afterwards; // device changes after the act
                r.build();
                fakes.script.Watch([&](const std::string& op) {
                    ops.push_back(op);
                    if (landed && isDeviceChange(op)) {
                        afterwards.push_back(op);
                    }
                });
                enginesteps::SetBeforeHandedWork([&] {
                    if (seen++ != at) {
                        return;
                    }
                    landed = true;
                    switch (act) {
                    case Act::Stop:
                        client->Stop();
                        break;
                    case Act::Abort:
                        client->Abort();
                        break;
                    case Act::Pause:
                        client->Pause();
                        break;
                    }
                });
                bool over = false;
                for (int i = 0; i < 100000 && !over && !(landed && act == Act::Abort); ++i) {
                    over = client->Step() == 1;
                    if (landed && act == Act::Pause && State() == StatePaused) {
                        client->Resume();
                    }
                }
                enginesteps::SetBeforeHandedWork({});
                fakes.script.Watch({});
                if (!landed) { // the work of this handing was not handed this time
                    EndRun();
                    continue;
                }
                if (act == Act::Pause) {
                    EXPECT_TRUE(over);
                    EXPECT_EQ(State(), StateEnd);
                    EXPECT_FALSE(Engine().HasFailed()) << Engine().GetFailure();
                    const LastChanges left = lastChanges(ops);
                    EXPECT_EQ(left.shutter, undisturbed.shutter);
                    EXPECT_EQ(left.hv, undisturbed.hv);
                    EXPECT_EQ(left.mono, undisturbed.mono);
                } else {
                    if (act == Act::Stop) {
                        EXPECT_TRUE(over);
                    }
                    EXPECT_EQ(afterwards, std::vector<std::string>{});
                }
                shutterClosedAsAnEndLeavesIt();
                EndRun();
            }
        }
    }
}

// Device work made outside the lock that fails by throwing ends the run as
// failed with its reason, at whatever step it was handed on; one that
// answers an error code has it reported.
TEST_F(EngineLock, ADeviceFailingOutsideTheLockEndsTheRunAsFailed) {
    struct Case {
        const char* name;
        std::function<void()> build;
        const char* op; // fails by throwing
    } cases[] = {
        {"the shutter's opening",
         [this] {
             raw = MakeStore(
                 {"Voltage", "Count", "HV"},
                 {MakeDimension("Channel", {4}), MakeDimension("Wavelength -iter", {250, 249})});
             SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
             Build<VoltAcquire>(AcquireModeMeasurement);
         },
         "Attenuator::Open"},
        {"the temperature controller's set-point",
         [this] {
             raw = MakeStore({"Voltage", "Count", "HV"},
                             {MakeDimension("Channel", {4}),
                              MakeDimension("Wavelength -iter", {250, 249}),
                              MakeDimension("Temperature -set", {25.0f, 30.0f})});
             SetPropertyEntry(raw.settings, "ShuTemp_SettlingTime", "0");
             Build<VoltAcquire>(AcquireModeMeasurement);
         },
         "Circulator::SetSetpoint"},
        {"the titrator",
         [this] {
             raw = MakeStore({"Voltage", "Count", "HV"},
                             {MakeDimension("Channel", {4}),
                              MakeDimension("Wavelength -iter", {250, 249}),
                              MakeDimension("Concentration", {1.0f, 2.0f})});
             Build<VoltAcquire>(AcquireModeMeasurement);
         },
         "Titrator::GetState"},
        {"the monochromator's temperature reading",
         [this] {
             raw = MakeStore({"Voltage", "Count", "HV"},
                             {MakeDimension("Channel", {4}),
                              MakeDimension("Wavelength -iter", {250, 249, 248})});
             Build<VoltAcquire>(AcquireModeMeasurement);
         },
         "Mono::MeasureTemperature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.build();
        boxes.Clear();
        // The first time the operation is made it throws.
        std::atomic<bool> thrown{false};
        fakes.script.Watch([&](const std::string& op) {
            if (op == c.op && !thrown.exchange(true)) {
                fakes.script.QueueThrow(c.op, "the device went silent");
            }
        });
        EXPECT_TRUE(RunToEnd());
        fakes.script.Watch({});
        EXPECT_TRUE(thrown.load());
        EXPECT_EQ(State(), StateEnd);
        EXPECT_TRUE(Engine().HasFailed());
        EXPECT_NE(Engine().GetFailure().find("the device went silent"), std::string::npos)
            << Engine().GetFailure();
        EXPECT_EQ(events.Engine(EngineEventFinished).size(), 0u);
        EXPECT_EQ(boxes.Count(), 1u);
        EndRun();
    }
}
