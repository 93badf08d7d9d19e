// The start and the end of a run with the engines' lock free for the live
// reads: the devices' end work (shutter, temperature controller,
// monochromator) and the end's waits run while no step holds the lock, in
// every engine with an end step of its own, and so does the monochromator's
// work of the run's first move (its temperature reading, the move itself).

#include "acquisition/CalAcquire.h"
#include "acquisition/PDAAcquire.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/PropertyEntries.h"

#include "EnginesLockProbe.h"
#include "PointEngineFixture.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginelocktest::HeldByTheStep;
using enginelocktest::SleepWatchingClock;

class EndStep : public PointEngineFixture {
protected:
    // The engine's run from its Finalising state to its end, the device
    // operations named (by their beginnings) and every sleep watched: what
    // was made, and what of it while the engines' lock was held. (A look
    // whether the monochromator still moves is not end work: every waiting
    // state takes it inside its step.)
    struct Watched {
        std::vector<std::string> made;
        std::vector<std::string> underTheLock;
    };
    Watched RunEndWatched(const std::vector<std::string>& endWork) {
        return RunWatched(endWork, [this] { EXPECT_TRUE(RunToEnd()); });
    }
    Watched RunWatched(const std::vector<std::string>& endWork, const std::function<void()>& run) {
        Watched watched;
        std::mutex lock;
        const auto look = [&](const std::string& what) {
            const bool named =
                what.starts_with("sleep ") ||
                std::any_of(endWork.begin(), endWork.end(),
                            [&](const std::string& work) { return what.starts_with(work); });
            if (!named) {
                return;
            }
            const bool taken = HeldByTheStep();
            std::lock_guard<std::mutex> hold(lock);
            watched.made.push_back(what);
            if (taken) {
                watched.underTheLock.push_back(what);
            }
        };
        fakes.script.Watch(look);
        SleepWatchingClock watchedClock(clock, [&](support::Clock::Duration d) {
            if (d.count() > 0) {
                look("sleep " + std::to_string(d.count()) + " ms");
            }
        });
        {
            support::ScopedClock useWatched(&watchedClock);
            run();
        }
        fakes.script.Watch({});
        return watched;
    }
};

} // namespace

// Each engine's end work is made, and none of it, and no sleep of the end,
// with the lock held.
TEST_F(EndStep, TheDevicesEndWorkAndTheEndsWaitsLeaveTheEnginesLockFree) {
    struct Case {
        const char* engine;
        std::function<void()> build;
        std::vector<std::string> endWork; // device operations the end makes
    } cases[] = {
        {"voltage engine, a point",
         [this] {
             raw = MakeStore({"Voltage", "Count", "HV"},
                             {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {250})});
             SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
             Build<VoltAcquire>(AcquireModeMeasurement);
         },
         {"Attenuator::Close", "Mono::MeasureTemperature"}},
        {"voltage engine, a point at a set temperature",
         [this] {
             raw = MakeStore({"Voltage", "Count", "HV"},
                             {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {250}),
                              MakeDimension("Temperature -set", {25.0f})});
             SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
             SetPropertyEntry(raw.settings, "ShuTemp_SettlingTime", "0");
             fakes.script.SetDefault("Circulator::Temperature", 25.0);
             Build<VoltAcquire>(AcquireModeMeasurement);
         },
         {"Circulator::StopRamp", "Circulator::SetSetpoint", "Mono::MeasureTemperature"}},
        {"calibration engine",
         [this] {
             raw = MakeStore(
                 {"Voltage", "HV", "Count "},
                 {MakeDimension("Wavelength -iter", {200, 199}), MakeDimension("Channel", {4, 5})});
             SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
             fakes.acquire.QueueChannelData({10, 0.0f, 0.0f, 1.5f, 2.0f, 0.02f});
             Build<CalAcquire>(AcquireModeCalibration);
         },
         {"Attenuator::Close", "Mono::SetWavelength"}},
        {"photodiode-array engine", [this] { BuildPhotodiodeArrayRun(); }, {"Attenuator::Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        c.build();
        ASSERT_TRUE(StepUntil(StateFinalising));
        const Watched watched = RunEndWatched(c.endWork);
        EXPECT_EQ(State(), StateEnd);
        for (const std::string& work : c.endWork) {
            EXPECT_TRUE(
                std::any_of(watched.made.begin(), watched.made.end(),
                            [&](const std::string& made) { return made.starts_with(work); }))
                << work << " was not made at the end";
        }
        EXPECT_EQ(watched.underTheLock, std::vector<std::string>{});
        client.reset();
    }
}

// The first move of a wavelength scan: the monochromator's temperature
// reading (a real one sleeps between its samples) and the move are made with
// the lock free, and what they answer still reaches the run.
TEST_F(EndStep, TheFirstMovesDeviceWorkLeavesTheEnginesLockFree) {
    const std::vector<std::string> moveWork{"Mono::MeasureTemperature", "Mono::SetWavelength"};
    struct Case {
        const char* engine;
        std::function<void()> build;
    } cases[] = {
        {"voltage engine",
         [this] {
             raw = MakeStore(
                 {"Voltage", "Count", "HV"},
                 {MakeDimension("Channel", {4}), MakeDimension("Wavelength -iter", {250, 249})});
             Build<VoltAcquire>(AcquireModeMeasurement);
         }},
        {"calibration engine",
         [this] {
             raw = MakeStore(
                 {"Voltage", "HV", "Count "},
                 {MakeDimension("Wavelength -iter", {200, 199}), MakeDimension("Channel", {4, 5})});
             fakes.acquire.QueueChannelData({10, 0.0f, 0.0f, 1.5f, 2.0f, 0.02f});
             Build<CalAcquire>(AcquireModeCalibration);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        c.build();
        const Watched watched = RunWatched(moveWork, [this] {
            EXPECT_TRUE(StepUntil(StateMovingToFirstWavelength));
            // The step that takes the move's answers.
            client->Step();
        });
        for (const std::string& work : moveWork) {
            EXPECT_NE(std::find(watched.made.begin(), watched.made.end(), work), watched.made.end())
                << work << " was not made";
        }
        EXPECT_EQ(watched.underTheLock, std::vector<std::string>{});
        client.reset();
    }
}

// A first move the monochromator refuses is reported by the run as before.
TEST_F(EndStep, AFirstMoveRefusedIsReported) {
    raw = MakeStore({"Voltage", "Count", "HV"},
                    {MakeDimension("Channel", {4}), MakeDimension("Wavelength -iter", {250, 249})});
    Build<VoltAcquire>(AcquireModeMeasurement);
    fakes.script.Queue("Mono::SetWavelength", {static_cast<double>(rc::kMonoIllegalWavelength)});
    ASSERT_TRUE(StepUntil(StateMovingToFirstWavelength));
    client->Step();
    const std::vector<ResultCode> errors = Errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), rc::kMonoIllegalWavelength), errors.end());
}
