// How a run ends, on the scripted fakes with the real clients: a run that a
// failure ends (a card start that fails, an acquisition that times out, a
// step that throws) ends stopped - never finished - with its remarks; the
// points a stopped run never measured are missing in every property, while
// a finished run's store stays as it always was; the frame progress of an
// acquisition never names a frame outside it.

#include "acquisition/AcquireBase.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/UnmeasuredPoints.h"
#include "devices/ResultCodes.h"

#include "../src/EngineSteps.h"
#include "VoltFixture.h"
#include "MarkersLeft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <functional>
#include <memory>
#include <string>

namespace {

// One frame of the fake electronics: the sample count, then the volts of
// detectors 1..5 (100 mdeg at a calibration factor of 10000).
std::vector<float> CDFrame() { return {10.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.02f}; }

class RunEnd : public ::testing::Test, protected FakeInstrument {
protected:
    RunEnd() { CDCalibrationFactor = 10000.0; }
    ~RunEnd() override { client.reset(); }

    // A CD scan of five wavelengths; "Extra" is a property the client does
    // not know, so it never writes it.
    void UseScan() {
        templ = MakeStore({"CircularDichroism -mdeg", "HV", "Extra"},
                          {MakeDimension("Wavelength -iter", {250, 249, 248, 247, 246})});
        for (int k = 0; k < 5; ++k) {
            fakes.acquire.QueueChannelData(CDFrame());
        }
    }
    void Create(int mode = AcquireModeMeasurement) {
        client.reset(CreateAcquireClient(&templ, mode));
        ASSERT_NE(client, nullptr);
    }
    // Steps until the client has published `points` points (false when the
    // run ended first or it took too long).
    bool StepUntilPoints(int points) {
        for (int i = 0; i < 100000; ++i) {
            if (LivePointCount() >= points) {
                return true;
            }
            if (client->Step() == 1) {
                return false;
            }
        }
        return false;
    }
    float At(int property, int k) { return ValueAt(templ, property, {k}); }
    bool HasRemark(const std::string& text) const {
        for (uint32_t i = 0; i < templ.remarks.GetCount(); ++i) {
            if (templ.remarks[i] == text) {
                return true;
            }
        }
        return false;
    }
    int64_t MarkersLeft() const { return ::MarkersLeft(templ); }

    EventRecorder events;
    DataStore templ;
    std::unique_ptr<AcquireClient> client;
};

} // namespace

// A failure at the third point of a five-point scan, in each of the ways a
// run can fail: the run ends stopped, its first two points kept, the rest
// missing, and it says that it did not complete and why.
TEST_F(RunEnd, AFailureAtAnyStateEndsTheScanStoppedNeverFinished) {
    struct Case {
        const char* name;
        std::function<void(DeviceScript&)> breakIt;
        const char* why; // part of the "Error" remark
        bool box;        // a thrown failure shows its own box
    } cases[] = {
        {"card start fails",
         [](DeviceScript& s) { s.Queue("Acquire::StartSinglePoint", {rc::kAcqAbort, rc::kAcqAbort}); },
         "", false},
        {"acquisition times out", [](DeviceScript& s) { s.SetDefault("Acquire::IsAcquiring", 1); }, "",
         false},
        {"monochromator throws while moving",
         [](DeviceScript& s) { s.QueueThrow("Mono::IsBusy", "drive lost"); }, "drive lost", true},
        {"start throws", [](DeviceScript& s) { s.QueueThrow("Acquire::StartSinglePoint", "card gone"); },
         "card gone", true},
        {"PEM throws at the wavelength",
         [](DeviceScript& s) { s.QueueThrow("PEM::SetAmplitude", "PEM silent"); }, "PEM silent", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        fakes.script.SetDefault("Acquire::IsAcquiring", 0);
        fakes.acquire.ClearChannelData();
        boxes.Clear();
        UseScan();
        Create();
        ASSERT_TRUE(StepUntilPoints(2));
        c.breakIt(fakes.script);
        ASSERT_TRUE(RunClientToEnd(*client));

        EXPECT_TRUE(client->EndedByFailure());
        EXPECT_EQ(client->GetState(), StateEnd);
        EXPECT_EQ(events.Engine(EngineEventFinished).size(), 0u);
        EXPECT_EQ(events.Client(ClientEventFinished).size(), 0u);
        const auto aborted = events.Engine(EngineEventAborted);
        ASSERT_EQ(aborted.size(), 1u);
        EXPECT_EQ(aborted[0].b, kAbortedByFailure);

        EXPECT_TRUE(HasRemark("#Warning: Not completed."));
        const std::string error = templ.GetRemarkValue("Error");
        EXPECT_GT(error.size(), 1u);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(boxes.Count(), c.box ? 1u : 0u);

        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(At(0, k), 100.0f, 1e-3) << k;
            EXPECT_EQ(At(2, k), 0.0f) << k; // measured, never written: as always
        }
        for (int k = 2; k < 5; ++k) {
            for (int p = 0; p < 3; ++p) {
                EXPECT_TRUE(std::isnan(At(p, k))) << k << "/" << p;
            }
        }
        client.reset();
    }
}

// A finished scan is stored as it always was: every point measured, a
// property never written 0, no marker left, no remark of a stop.
TEST_F(RunEnd, AFinishedScanKeepsItsValuesAndHasNoMissingPoint) {
    UseScan();
    Create();
    ASSERT_TRUE(RunClientToEnd(*client));
    EXPECT_FALSE(client->EndedByFailure());
    EXPECT_EQ(events.Engine(EngineEventFinished).size(), 1u);
    EXPECT_EQ(events.Engine(EngineEventAborted).size(), 0u);
    EXPECT_FALSE(HasRemark("#Warning: Not completed."));
    EXPECT_EQ(templ.GetRemarkValue("Error"), "");
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(At(0, k), 100.0f, 1e-3) << k;
        EXPECT_EQ(At(2, k), 0.0f) << k;
        EXPECT_EQ(std::signbit(At(2, k)), false) << k;
    }
}

// The controller's temperature is a reading, not a value a client may leave
// unfilled: where an engine wrote none, it is stored missing, never 0.
TEST(UnmeasuredPoints, AControllerTemperatureNeverWrittenIsMissingNotZero) {
    DataStore store;
    for (const char* p : {"CircularDichroism", "Count", "TCUTemp"})
        store.AddProperty(p);
    store.AddDimension(Dimension("Wavelength", 200.0, 198.0, 3));
    store.InitialiseStorage();
    unmeasured::MarkAll(store);
    for (int k = 0; k < 3; ++k) {
        store.SetDimensionPosition(0, k);
        store.SetCurrentProperty(0);
        store.CurrentValue() = 1.0f;
    }
    unmeasured::Settle(store, unmeasured::RunEnd::Finished);
    for (int k = 0; k < 3; ++k) {
        store.SetDimensionPosition(0, k);
        store.SetCurrentProperty(1);
        EXPECT_EQ(store.CurrentValue(), 0.0f) << k; // unfilled, as always
        store.SetCurrentProperty(2);
        EXPECT_TRUE(std::isnan(store.CurrentValue())) << k;
        EXPECT_FALSE(unmeasured::IsMarker(store.CurrentValue())) << k;
    }
}

// Stopped by the user, at a point scan and at a kinetic trace, and before
// the first step: what was measured stays, the rest is missing. Across
// clients: circular dichroism, fluorescence and absorbance.
TEST_F(RunEnd, AStoppedRunLeavesTheUnmeasuredPointsMissingForEachClient) {
    struct Case {
        const char* name;
        std::vector<std::string> properties;
        bool kinetic;
        int pointsBeforeStop; // published points before Abort
        int measuredSlices;   // positions of the outer dimension measured
    } cases[] = {
        {"CD scan", {"CircularDichroism -mdeg", "HV"}, false, 2, 2},
        {"fluorescence scan", {"Fluorescence", "HV"}, false, 1, 1},
        {"absorbance scan", {"Absorbance", "HV"}, false, 3, 3},
        {"CD traces", {"CircularDichroism -mdeg", "HV"}, true, 3, 1},
        {"CD stopped before its first step", {"CircularDichroism -mdeg"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.script.SetDefault("Acquire::IsAcquiring", 0);
        fakes.acquire.ClearChannelData();
        fakes.acquire.ClearChannelValues();
        templ = DataStore();
        for (const std::string& p : c.properties) {
            templ.AddProperty(p);
        }
        if (c.kinetic) {
            // Three traces of three time points, one per wavelength.
            templ.AddDimension(MakeDimension("Time", {0.1f, 0.2f, 0.3f}));
            templ.AddDimension(MakeDimension("Wavelength -iter", {250, 249, 248}));
            for (int t = 0; t < 3; ++t) {
                fakes.acquire.QueueChannelValues(4, {2.0f, 2.0f, 2.0f});
                fakes.acquire.QueueChannelValues(5, {0.02f, 0.02f, 0.02f});
                fakes.acquire.QueueChannelValues(0, {10.0f, 10.0f, 10.0f});
            }
        } else {
            templ.AddDimension(MakeDimension("Wavelength -iter", {250, 249, 248, 247}));
            for (int k = 0; k < 4; ++k) {
                fakes.acquire.QueueChannelData({10.0f, 1.0f, 1.0f, 1.0f, 2.0f, 0.02f});
            }
        }
        templ.InitialiseStorage();
        Create();
        if (c.pointsBeforeStop > 0) {
            ASSERT_TRUE(StepUntilPoints(c.pointsBeforeStop));
        }
        client->Abort();

        const int inner = c.kinetic ? 3 : 1;
        const int outer = templ.dimensions[templ.GetDimensionCount() - 1].GetCount();
        for (int o = 0; o < outer; ++o) {
            for (int i = 0; i < inner; ++i) {
                for (int p = 0; p < templ.GetPropertyCount(); ++p) {
                    const float v = c.kinetic ? ValueAt(templ, p, {i, o}) : ValueAt(templ, p, {o});
                    EXPECT_EQ(std::isnan(v), o >= c.measuredSlices) << o << "/" << i << "/" << p;
                    EXPECT_FALSE(unmeasured::IsMarker(v));
                }
            }
        }
        client.reset();
    }
}

// The frame a progress report names belongs to the acquisition, whatever
// the electronics' frame counter still says of an earlier, longer one or
// says past the last frame.
TEST_F(RunEnd, FrameProgressNamesAFrameOfThisAcquisition) {
    struct Case {
        int frames, copied, current, expected;
    } cases[] = {
        {10, -1, 120, 0}, // an earlier trace of 120 frames left its counter
        {10, 3, 4, 4},
        {10, 3, 3, 4},    // read again while the copy goes on: the next one
        {10, 9, 10, 9},   // all taken: the counter stands past the last
        {10, 9, 11, 9},   // and past the mid-point frame
        {1, 0, 5, 0},
    };
    for (const Case& c : cases) {
        fakes.acquire.frames = c.frames;
        fakes.acquire.frameCounts.assign(static_cast<size_t>(c.frames), 7);
        fakes.script.Queue("Acquire::GetCurrentCopiedFrame", {static_cast<double>(c.copied)});
        if (c.frames > 1) {
            fakes.script.Queue("Acquire::GetCurrentFrame", {static_cast<double>(c.current)});
            if (c.current == c.copied) {
                fakes.script.Queue("Acquire::GetCurrentFrame", {static_cast<double>(c.current)});
            }
        }
        const auto p = enginesteps::ReadFrameProgress(fakes.acquire);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->frame, c.expected) << c.frames << "/" << c.copied << "/" << c.current;
        EXPECT_EQ(p->expected, 7);
    }
}

namespace {

// Throws once when the engine changes into the state it is armed with (or
// its second one), as a device call made at that change would.
struct ThrowAtStateChange {
    int state = -1;
    int orState = -1;
    bool thrown = false;
    static void Heard(uintptr_t context, uintptr_t, uintptr_t state) {
        auto* self = reinterpret_cast<ThrowAtStateChange*>(context);
        if (!self->thrown && (static_cast<int>(state) == self->state || static_cast<int>(state) == self->orState)) {
            self->thrown = true;
            throw std::runtime_error("the drive went silent");
        }
    }
    ThrowAtStateChange() {
        RegisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }
    ~ThrowAtStateChange() {
        UnregisterEngineEvent(EngineEventStateChanged, &Heard, reinterpret_cast<uintptr_t>(this));
    }
};

} // namespace

// Every way a run can end, at every state a CD scan passes through: a stop,
// a pause then a stop, a failure (a throw at the change into the state, and
// the device calls of Finalising and End), and a stop whose own change into
// Finalising or End throws. Each run ends once - one end event, the client
// told at most once - and the file says how: a run that had measured every
// point ends finished even when the stop came after it; a stop or a failure
// before that leaves the unmeasured points missing and says "Not
// completed." (and, for a failure, why). The store is settled when the end
// is reported - the worker steps no more after a stop - so no value of any
// property keeps the marker. The next run then runs.
TEST_F(RunEnd, EveryCauseAtEveryStateEndsTheRunOnceAndTheNextRunRuns) {
    // The states of a whole scan, in the order they are first entered.
    UseScan();
    Create();
    ASSERT_TRUE(RunClientToEnd(*client));
    const std::vector<int> states = events.EngineStatesOnce();
    ASSERT_NE(std::find(states.begin(), states.end(), StateFinalising), states.end());
    ASSERT_NE(std::find(states.begin(), states.end(), StateEnd), states.end());
    client.reset();

    enum class Cause { Stop, PauseThenStop, ThrowAtChange, DeviceThrows, StopThrowsAtItsChange };
    for (const Cause cause : {Cause::Stop, Cause::PauseThenStop, Cause::ThrowAtChange, Cause::DeviceThrows,
                              Cause::StopThrowsAtItsChange}) {
        for (const int state : states) {
            if (cause == Cause::DeviceThrows && state != StateFinalising && state != StateEnd) {
                continue; // the other states' device failures: the table above
            }
            SCOPED_TRACE(testing::Message() << "cause " << static_cast<int>(cause) << ", state "
                                            << AcquireStateName(state));
            events.Clear();
            boxes.Clear();
            fakes.acquire.ClearChannelData();
            UseScan();
            ThrowAtStateChange thrower;
            if (cause == Cause::ThrowAtChange) {
                thrower.state = state;
            }
            Create();
            bool reached = false;
            if (cause == Cause::DeviceThrows) {
                // Finalising asks the monochromator for its temperature, End
                // whether it still moves.
                ASSERT_TRUE(StepClientUntil(*client, StateFinalising));
                fakes.script.QueueThrow(state == StateFinalising ? "Mono::MeasureTemperature" : "Mono::IsBusy",
                                        "the drive went silent");
            } else {
                reached = StepClientUntil(*client, state);
            }
            const bool complete = [&] {
                for (int k = 0; k < 5; ++k) {
                    if (std::isnan(At(0, k)) || unmeasured::IsMarker(At(0, k))) {
                        return false;
                    }
                }
                return true;
            }();
            bool failing = cause == Cause::ThrowAtChange || cause == Cause::DeviceThrows;
            if (!failing) {
                ASSERT_TRUE(reached);
                if (cause == Cause::PauseThenStop) {
                    client->Pause();
                }
                if (cause == Cause::StopThrowsAtItsChange) {
                    thrower.state = StateFinalising;
                    thrower.orState = StateEnd;
                }
                EXPECT_NO_THROW(client->Abort());
                // A stop in End, with every point in, changes no state.
                failing = thrower.thrown;
                thrower.state = thrower.orState = -1;
                EXPECT_NE(client->GetRunEnd(), AcquireRunEnd::None);
                EXPECT_EQ(MarkersLeft(), 0) << "settled when the stop ended the run";
            }
            // Stepped on as a worker that does not stop would: nothing more.
            ASSERT_TRUE(RunClientToEnd(*client));
            client->Abort();

            const int finished = static_cast<int>(events.Engine(EngineEventFinished).size());
            const auto aborted = events.Engine(EngineEventAborted);
            ASSERT_EQ(finished + static_cast<int>(aborted.size()), 1);
            const int told = static_cast<int>(events.Client(ClientEventFinished).size());
            EXPECT_EQ(told, finished);
            const AcquireRunEnd end = client->GetRunEnd();
            if (failing) {
                EXPECT_EQ(end, AcquireRunEnd::Failed);
                ASSERT_EQ(aborted.size(), 1u);
                EXPECT_EQ(aborted[0].b, kAbortedByFailure);
                EXPECT_NE(templ.GetRemarkValue("Error").find("the drive went silent"), std::string::npos);
            } else if (complete || state == StateFinalising || state == StateEnd) {
                // Every point was in: the stop stopped nothing.
                EXPECT_EQ(end, AcquireRunEnd::Finished);
            } else {
                EXPECT_EQ(end, AcquireRunEnd::Stopped);
                ASSERT_EQ(aborted.size(), 1u);
                EXPECT_EQ(aborted[0].b, 0u);
            }
            EXPECT_EQ(HasRemark("#Warning: Not completed."), end != AcquireRunEnd::Finished);
            bool anyMissing = false;
            for (int k = 0; k < 5; ++k) {
                const float cd = At(0, k);
                EXPECT_FALSE(unmeasured::IsMarker(cd)) << k;
                if (std::isnan(cd)) {
                    anyMissing = true;
                } else {
                    EXPECT_NEAR(cd, 100.0f, 1e-3) << k;
                }
            }
            EXPECT_EQ(anyMissing, end != AcquireRunEnd::Finished && !complete);
            EXPECT_EQ(MarkersLeft(), 0);
            client.reset();

            // The next run.
            events.Clear();
            fakes.acquire.ClearChannelData();
            UseScan();
            Create();
            ASSERT_TRUE(RunClientToEnd(*client));
            EXPECT_EQ(client->GetRunEnd(), AcquireRunEnd::Finished);
            EXPECT_EQ(events.Engine(EngineEventFinished).size(), 1u);
            EXPECT_EQ(events.Engine(EngineEventAborted).size(), 0u);
            client.reset();
        }
    }
}

// A failure whose code has no text of its own: the box the view shows from
// the error event and the run's "Error" remark name the same command code.
TEST_F(RunEnd, TheFailuresRemarkNamesTheCommandItsBoxNames) {
    constexpr ResultCode kUnknown = 0x10FFFE00;
    ASSERT_EQ(FindResultMessage(kUnknown), nullptr);
    UseScan();
    Create();
    ASSERT_TRUE(StepUntilPoints(1));
    fakes.script.Queue("Acquire::StartSinglePoint", {static_cast<double>(kUnknown), static_cast<double>(kUnknown)});
    ASSERT_TRUE(RunClientToEnd(*client));
    ASSERT_TRUE(client->EndedByFailure());
    const auto errors = events.Engine(EngineEventError);
    ASSERT_FALSE(errors.empty());
    const RecordedEvent& last = errors.back();
    ASSERT_EQ(last.a, kUnknown);
    const std::string box = ResultMessage(kUnknown, static_cast<uint8_t>(last.b));
    const std::string command = box.substr(box.find("Command code:"));
    EXPECT_NE(templ.GetRemarkValue("Error").find(command), std::string::npos)
        << templ.GetRemarkValue("Error") << " / " << box;
}
