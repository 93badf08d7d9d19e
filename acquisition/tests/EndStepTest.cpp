// The end of a run with the engines' lock free for the live reads: the
// devices' end work (shutter, temperature controller, monochromator) and
// the end's waits run while no step holds the lock, in every engine with an
// end step of its own.

#include "acquisition/CalAcquire.h"
#include "acquisition/PDAAcquire.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/PropertyEntries.h"

#include "PointEngineFixture.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether a thread holds the engines' lock now: tried from a new thread, as
// a live read takes it.
bool EnginesLockTaken() {
    bool taken = false;
    std::thread probe([&taken] {
        std::unique_lock<std::recursive_mutex> hold(AcquireCriticalSection(), std::try_to_lock);
        taken = !hold.owns_lock();
    });
    probe.join();
    return taken;
}

// The fixture's clock, each sleep looked at before it is taken.
class WatchedClock : public support::Clock {
public:
    WatchedClock(support::Clock& inner, std::function<void(Duration)> watch)
        : m_inner(inner), m_watch(std::move(watch)) {}
    TimePoint Now() override { return m_inner.Now(); }
    void Sleep(Duration d) override {
        m_watch(d);
        m_inner.Sleep(d);
    }

private:
    support::Clock& m_inner;
    std::function<void(Duration)> m_watch;
};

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
        Watched watched;
        std::mutex lock;
        const auto look = [&](const std::string& what) {
            const bool named = what.starts_with("sleep ") ||
                               std::any_of(endWork.begin(), endWork.end(),
                                           [&](const std::string& work) { return what.starts_with(work); });
            if (!named) {
                return;
            }
            const bool taken = EnginesLockTaken();
            std::lock_guard<std::mutex> hold(lock);
            watched.made.push_back(what);
            if (taken) {
                watched.underTheLock.push_back(what);
            }
        };
        fakes.script.Watch(look);
        WatchedClock watchedClock(clock, [&](support::Clock::Duration d) {
            if (d.count() > 0) {
                look("sleep " + std::to_string(d.count()) + " ms");
            }
        });
        {
            support::ScopedClock useWatched(&watchedClock);
            EXPECT_TRUE(RunToEnd());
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
             raw = MakeStore({"Voltage", "HV", "Count "}, {MakeDimension("Wavelength -iter", {200, 199}),
                                                            MakeDimension("Channel", {4, 5})});
             SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
             fakes.acquire.QueueChannelData({10, 0.0f, 0.0f, 1.5f, 2.0f, 0.02f});
             Build<CalAcquire>(AcquireModeCalibration);
         },
         {"Attenuator::Close", "Mono::SetWavelength"}},
        {"photodiode-array engine",
         [this] {
             Dimension wavelength("Wavelength", 3);
             for (int k = 0; k < 3; ++k) {
                 wavelength[k] = 300.0f + static_cast<float>(k);
             }
             raw = MakeStore({"Voltage", "Count"}, {wavelength, MakeDimension("Time", {0.5f, 1.0f})});
             SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
             fakes.script.SetDefault("PdaAcquire::IsAcquiring", 0);
             Build<PDAAcquire>(AcquireModeMeasurement);
         },
         {"Attenuator::Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        c.build();
        ASSERT_TRUE(StepUntil(StateFinalising));
        const Watched watched = RunEndWatched(c.endWork);
        EXPECT_EQ(State(), StateEnd);
        for (const std::string& work : c.endWork) {
            EXPECT_TRUE(std::any_of(watched.made.begin(), watched.made.end(),
                                    [&](const std::string& made) { return made.starts_with(work); }))
                << work << " was not made at the end";
        }
        EXPECT_EQ(watched.underTheLock, std::vector<std::string>{});
        client.reset();
    }
}
