// How a run ends, on the card emulator with the real CD client from the
// client factory, stepped as the task worker steps it: a stop, a pause then
// a stop, and a failure, at the states a short scan passes through. Each
// run ends once - one end event, the client told at most once - the result
// store says how it ended, and the next run on the same instrument starts
// and finishes.

#include "EmulatorFixture.h"
#include "EventRecorder.h"
#include "MarkersLeft.h"
#include "ScanHarness.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/UnmeasuredPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using scanharness::MakeCDTemplate;

namespace {

constexpr int kPoints = 3;
// A bound on a wait for the engine, never a measure of its speed.
constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr const char* kWhy = "the drive went silent";

// Throws when the engine changes into the state it is armed with for the
// entry-th time, as a device call made at that change would; once.
struct ThrowAtEmulatedStateChange {
    int state = -1;
    int entry = 1;
    int entries = 0;
    bool thrown = false;
    int pointsBefore = 0; // the points published when it threw
    static void Heard(uintptr_t context, uintptr_t, uintptr_t state) {
        auto* self = reinterpret_cast<ThrowAtEmulatedStateChange*>(context);
        if (self->thrown || static_cast<int>(state) != self->state || ++self->entries < self->entry) {
            return;
        }
        self->thrown = true;
        self->pointsBefore = LivePointCount();
        throw std::runtime_error(kWhy);
    }
    ThrowAtEmulatedStateChange() {
        RegisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }
    ~ThrowAtEmulatedStateChange() {
        UnregisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }
    ThrowAtEmulatedStateChange(const ThrowAtEmulatedStateChange&) = delete;
    ThrowAtEmulatedStateChange& operator=(const ThrowAtEmulatedStateChange&) = delete;
};

class RunEndOnEmulator : public EmulatorFixture {
protected:
    RunEndOnEmulator() { CDCalibrationFactor = 10000.0; }
    ~RunEndOnEmulator() override { client.reset(); }

    // Three wavelengths 1 nm apart: the drive's moves stay short.
    void Create() {
        templ = MakeCDTemplate({.first = 300, .last = 298, .count = kPoints});
        client.reset(CreateAcquireClient(&templ, AcquireModeMeasurement));
        ASSERT_NE(client, nullptr);
    }
    // How often the engine has entered `state` in this run.
    int Entries(int state) const {
        const std::vector<int> states = events.EngineStates();
        return static_cast<int>(std::count(states.begin(), states.end(), state));
    }
    // Steps on the test thread, as the task worker does, until the engine
    // is in `state`, entered for the entry-th time, between two steps
    // (false when the run ended first or the bound ran out).
    bool StepUntilState(int state, int entry) {
        const auto until = std::chrono::steady_clock::now() + kRunLimit;
        while (client->GetState() != state || Entries(state) < entry) {
            if (client->Step() == 1 || std::chrono::steady_clock::now() >= until) {
                return false;
            }
        }
        return true;
    }
    // Steps until the run is over; false when the bound ran out.
    bool StepToEnd() {
        const auto until = std::chrono::steady_clock::now() + kRunLimit;
        while (client->Step() != 1) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
        }
        return true;
    }
    float CD(int k) {
        templ.SetDimensionPosition(0, k);
        templ.SetCurrentProperty(0);
        return templ.CurrentValue();
    }
    bool AllMeasured() {
        for (int k = 0; k < kPoints; ++k) {
            if (!std::isfinite(CD(k))) {
                return false;
            }
        }
        return true;
    }
    bool HasRemark(const std::string& text) const {
        for (uint32_t i = 0; i < templ.remarks.GetCount(); ++i) {
            if (templ.remarks[i] == text) {
                return true;
            }
        }
        return false;
    }
    int64_t MarkersLeft() const { return ::MarkersLeft(templ); }
    int Ends() const {
        return events.Count(EventSource::Engine, EngineEventFinished) +
               events.Count(EventSource::Engine, EngineEventAborted);
    }

    EventRecorder events;
    DataStore templ;
    std::unique_ptr<AcquireClient> client;
};

} // namespace

// Every way a run can end, at the states a three-point CD scan passes
// through: a stop, a pause then a stop (so a stop in the paused state), and
// a failure (a throw at the change into the state). A stop that comes once
// every point has been measured stops nothing: the run ends finished. A
// stop or failure before that ends the run stopped: the measured points
// stay, the rest are missing, and the file says "Not completed." (and, for
// a failure, why). The next run on the same instrument then runs.
//
// Each run on the emulator costs about half a second whatever it does (the
// drive's start and the end's waits), so the table takes these states
// rather than all ten: the first, one in the middle of a point (the
// wavelength reached, before the acquisition), the acquisition itself, a
// point stored, Finalising and End - at their first entry - and the last
// point stored, where every point is in but the engine has not yet moved
// on.
TEST_F(RunEndOnEmulator, EveryCauseAtEveryStateEndsTheRunOnceAndTheNextRunRuns) {
    // The states of a whole scan, in the order they are first entered.
    Create();
    ASSERT_TRUE(StepToEnd());
    ASSERT_EQ(client->GetRunEnd(), AcquireRunEnd::Finished);
    ASSERT_TRUE(AllMeasured());
    const std::vector<int> passed = events.EngineStatesOnce();
    client.reset();
    ASSERT_FALSE(passed.empty());

    struct Row {
        int state;
        int entry; // which entry into the state
    };
    const std::vector<Row> rows = {
        {passed.front(), 1},
        {StateReachedWavelength, 1},
        {StateAcquiringData, 1},
        {StateAcquiredData, 1},
        {StateAcquiredData, kPoints},
        {StateFinalising, 1},
        {StateEnd, 1},
    };
    for (const Row& row : rows) {
        ASSERT_NE(std::find(passed.begin(), passed.end(), row.state), passed.end())
            << AcquireStateName(row.state);
    }

    enum class Cause { Stop, PauseThenStop, ThrowAtChange };
    const char* const causeNames[] = {"stop", "pause then stop", "throw at the change"};
    for (const Cause cause : {Cause::Stop, Cause::PauseThenStop, Cause::ThrowAtChange}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << causeNames[static_cast<int>(cause)] << " at "
                                            << AcquireStateName(row.state) << " (entry " << row.entry
                                            << ")");
            events.Clear();
            boxes.Clear();
            const bool failing = cause == Cause::ThrowAtChange;
            ThrowAtEmulatedStateChange thrower;
            if (failing) {
                thrower.state = row.state;
                thrower.entry = row.entry;
            }
            Create();

            bool complete = false; // every point measured when the cause came
            if (failing) {
                ASSERT_TRUE(StepToEnd());
                ASSERT_TRUE(thrower.thrown);
                complete = thrower.pointsBefore == kPoints;
            } else {
                ASSERT_TRUE(StepUntilState(row.state, row.entry));
                complete = AllMeasured();
                if (cause == Cause::PauseThenStop) {
                    client->Pause();
                    ASSERT_EQ(client->GetState(), StatePaused);
                    ASSERT_NE(client->Step(), 1); // the worker steps on while paused
                }
                // The task worker calls Abort and steps no more: the run has
                // ended there.
                client->Abort();
                EXPECT_NE(client->GetRunEnd(), AcquireRunEnd::None);
                EXPECT_EQ(Ends(), 1);
                EXPECT_EQ(MarkersLeft(), 0) << "settled when the stop ended the run";
                // Stepped on as a worker that does not stop would: nothing more.
                ASSERT_TRUE(StepToEnd());
            }
            client->Abort(); // a second stop ends nothing

            const int finished = events.Count(EventSource::Engine, EngineEventFinished);
            const auto aborted = events.Engine(EngineEventAborted);
            ASSERT_EQ(finished + static_cast<int>(aborted.size()), 1);
            EXPECT_EQ(events.Count(EventSource::Client, ClientEventFinished), finished);
            const AcquireRunEnd end = client->GetRunEnd();
            if (failing) {
                EXPECT_EQ(end, AcquireRunEnd::Failed);
                ASSERT_EQ(aborted.size(), 1u);
                EXPECT_EQ(aborted[0].b, kAbortedByFailure);
                EXPECT_NE(templ.GetRemarkValue("Error").find(kWhy), std::string::npos)
                    << templ.GetRemarkValue("Error");
                EXPECT_EQ(boxes.Count(), 1u);
            } else if (complete || row.state == StateFinalising || row.state == StateEnd) {
                // Every point was in: the stop stopped nothing.
                EXPECT_EQ(end, AcquireRunEnd::Finished);
                EXPECT_EQ(templ.GetRemarkValue("Error"), "");
            } else {
                EXPECT_EQ(end, AcquireRunEnd::Stopped);
                ASSERT_EQ(aborted.size(), 1u);
                EXPECT_EQ(aborted[0].b, 0u);
                EXPECT_EQ(templ.GetRemarkValue("Error"), "");
            }
            EXPECT_EQ(HasRemark("#Warning: Not completed."), end != AcquireRunEnd::Finished);

            // Measured points are numbers, in scan order; the others are
            // missing. A finished run misses none.
            bool anyMissing = false;
            for (int k = 0; k < kPoints; ++k) {
                const float cd = CD(k);
                EXPECT_FALSE(unmeasured::IsMarker(cd)) << k;
                EXPECT_FALSE(std::isinf(cd)) << k;
                if (std::isnan(cd)) {
                    anyMissing = true;
                } else if (anyMissing) {
                    ADD_FAILURE() << "point " << k << " measured after a missing one";
                }
            }
            EXPECT_EQ(anyMissing, end != AcquireRunEnd::Finished && !complete);
            EXPECT_EQ(MarkersLeft(), 0);
            client.reset();

            // The next run.
            events.Clear();
            Create();
            ASSERT_TRUE(StepToEnd());
            EXPECT_EQ(client->GetRunEnd(), AcquireRunEnd::Finished);
            EXPECT_EQ(events.Count(EventSource::Engine, EngineEventFinished), 1);
            EXPECT_EQ(events.Count(EventSource::Engine, EngineEventAborted), 0);
            EXPECT_EQ(events.Count(EventSource::Client, ClientEventFinished), 1);
            EXPECT_TRUE(AllMeasured());
            EXPECT_FALSE(HasRemark("#Warning: Not completed."));
            client.reset();
        }
    }
}
