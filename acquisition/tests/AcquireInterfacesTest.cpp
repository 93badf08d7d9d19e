// The client and engine base behaviour, the event registries, the state
// names, the engine count and the engines' lock.

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "datamodel/PropertyEntries.h"

#include "EventRecorder.h"
#include "RecordingClient.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Drives a recording client and a test engine through the behaviour of their base classes and
// compares the events, states and counts that come out. Calls on the client or its engine fire
// events into two registries, one for client events and one for engine events, and a recorder or a
// plain callback hears them. The registries outlast a single test, so the fixture resets them
// before and after each one. The callback's log is a separate static that this reset does not
// touch, so a test that uses it clears it first.
class AcquireInterfaces : public ::testing::Test {
protected:
    void SetUp() override { ResetAcquireEvents(); }
    void TearDown() override { ResetAcquireEvents(); }
};

RecordedEvent ClientEvent(int id, uint32_t a, uint32_t b) {
    return RecordedEvent{EventSource::Client, id, a, b};
}
RecordedEvent EngineEvent(int id, uint32_t a, uint32_t b) {
    return RecordedEvent{EventSource::Engine, id, a, b};
}

// Records which context heard an event, in order, across subscribers.
struct OrderLog {
    // The context given at registration comes back as the first argument, which is how one
    // function can stand for several subscribers and still tell them apart.
    static void Heard(uintptr_t context, uintptr_t a, uintptr_t b) {
        log().push_back({static_cast<int>(context), static_cast<uint32_t>(a),
                         static_cast<uint32_t>(b)});
    }
    struct Entry {
        int context;
        uint32_t a;
        uint32_t b;
        // Memberwise equality lets a whole log be compared with an expected list, so order,
        // contexts and values are checked at once.
        bool operator==(const Entry&) const = default;
    };
    // One list serves the whole program and keeps its entries from test to test; clear it before
    // registering.
    static std::vector<Entry>& log() {
        static std::vector<Entry> entries;
        return entries;
    }
};

} // namespace

TEST_F(AcquireInterfaces, ProgressReportsRoundedPercentagesOnlyWhenTheyChange) {
    EventRecorder events;
    RecordingClient client;

    // One of three is 33.3 and two of three 66.7, so the event carries 33 and 67, rounded and not
    // cut off.
    client.SetProgress(1, 3, 2, 3);
    client.SetProgress(1, 3, 2, 3); // same pair: nothing
    client.SetProgress(5, 0, 3, 4); // total 0 gives 0
    // A negative total counts as 0 like a zero one, and 30 of 40 is 75 again. The pair is still 0
    // and 75, so no event follows although the arguments differ.
    client.SetProgress(0, -2, 30, 40);
    // A hundred times INT_MAX does not fit an int, so the overall figure stops at INT_MAX while
    // the inner one is a plain 100.
    client.SetProgress(INT_MAX, 1, 1, 1); // held within int, no overflow
    EXPECT_EQ(events.Client(ClientEventProgress),
              (std::vector<RecordedEvent>{
                  ClientEvent(ClientEventProgress, 33, 67),
                  ClientEvent(ClientEventProgress, 0, 75),
                  ClientEvent(ClientEventProgress, static_cast<uint32_t>(INT_MAX), 100),
              }));
    EXPECT_EQ(client.GetOverallProgress(), INT_MAX);
    EXPECT_EQ(client.GetInnerProgress(), 100);
}

TEST_F(AcquireInterfaces, ClientEventsCarryTheirValuesAndModeFourFiresNone) {
    EventRecorder events;
    for (int mode : {AcquireModeMeasurement, AcquireModeIdle}) {
        events.Clear();
        RecordingClient client(mode);
        // Only stores the pair. The live signal event comes later, from UpdateLiveSignal, which is
        // why it is third in the list below and not first.
        client.SetLiveSignal(1.5f, -2.0f);
        // The argument is in tenths of a nanometre: 5432 is heard as 543.2. The call returns 0 in
        // idle mode too, where no event is fired.
        EXPECT_EQ(client.SetWavelength(5432), 0u);
        client.ProcessPoint(2);
        client.UpdateLiveSignal();
        client.SetProgress(1, 2, 0, 0);
        client.OnFinished();
        if (mode == AcquireModeIdle) {
            EXPECT_TRUE(events.Events().empty());
            EXPECT_EQ(client.GetOverallProgress(), 0); // not even stored
            continue;
        }
        const std::vector<RecordedEvent> heard = events.Events();
        // An assertion, not an expectation, because the lines below index up to heard[4].
        ASSERT_EQ(heard.size(), 5u);
        EXPECT_EQ(heard[0].id, ClientEventWavelength);
        EXPECT_DOUBLE_EQ(heard[0].Nanometres(), 543.2);
        EXPECT_EQ(heard[1], ClientEvent(ClientEventNewPoint, 2, 0));
        EXPECT_EQ(heard[2].id, ClientEventLiveSignal);
        EXPECT_EQ(heard[2].FirstFloat(), 1.5f);
        EXPECT_EQ(heard[2].SecondFloat(), -2.0f);
        EXPECT_EQ(heard[3], ClientEvent(ClientEventProgress, 50, 0));
        EXPECT_EQ(heard[4], ClientEvent(ClientEventFinished, 0, 0));
    }
}

TEST_F(AcquireInterfaces, ClientWithoutEngineEndsAtOnce) {
    RecordingClient client;
    // Without an engine a step returns 1, the value that ends the stepping loops in the tests
    // below, so such a loop stops at its first call.
    EXPECT_EQ(client.Step(), 1);
    EXPECT_EQ(client.GetState(), 0);
    client.Pause();
    client.Resume();
    client.Abort();
    EXPECT_EQ(client.GetEngine(), nullptr);
    EXPECT_EQ(client.GetResultStore(), nullptr);
    EXPECT_TRUE(client.IsCalibrationDone());
}

TEST_F(AcquireInterfaces, ErrorsFireForNonZeroCodesInSubscriptionOrder) {
    OrderLog::log().clear();
    RegisterEngineEvent(EngineEventError, &OrderLog::Heard, 1);
    RegisterEngineEvent(EngineEventError, &OrderLog::Heard, 2);
    RecordingClient client;
    TestEngine engine(&client);

    // Code 0 means no error: it is returned as it came and no subscriber is called, with or
    // without an argument.
    EXPECT_EQ(engine.ReportError(0), 0u);
    EXPECT_EQ(engine.ReportErrorWithArgument(0, 7), 0u);
    EXPECT_TRUE(OrderLog::log().empty());

    EXPECT_EQ(engine.ReportErrorWithArgument(rc::kMonoSetWavelength, 7), rc::kMonoSetWavelength);
    // The form without an argument delivers 0 as the second value. Both subscribers hear the first
    // error before either hears the second.
    EXPECT_EQ(engine.ReportError(rc::kPmuHVZero), rc::kPmuHVZero);
    EXPECT_EQ(OrderLog::log(), (std::vector<OrderLog::Entry>{
                                   {1, rc::kMonoSetWavelength, 7},
                                   {2, rc::kMonoSetWavelength, 7},
                                   {1, rc::kPmuHVZero, 0},
                                   {2, rc::kPmuHVZero, 0},
                               }));
}

TEST_F(AcquireInterfaces, SubscriptionsOutOfRangeAreIgnoredAndPairsKeptOnce) {
    OrderLog::log().clear();
    RegisterClientEvent(7, &OrderLog::Heard, 1);
    RegisterClientEvent(-1, &OrderLog::Heard, 1);
    RegisterEngineEvent(7, &OrderLog::Heard, 1);
    RegisterEngineEvent(-1, &OrderLog::Heard, 1);
    // Fires past both ends of the id range, so firing an unknown id must be harmless as well as
    // registering one.
    for (int id = -1; id <= 9; ++id) {
        FireClientEvent(id, 1, 1);
        FireEngineEvent(id, 1, 1);
    }
    EXPECT_TRUE(OrderLog::log().empty());

    RegisterClientEvent(ClientEventProgress, &OrderLog::Heard, 3);
    RegisterClientEvent(ClientEventProgress, &OrderLog::Heard, 3); // kept once
    // A subscription is the function together with its context, so the same function with context
    // 4 is a second subscriber and is called after context 3.
    RegisterClientEvent(ClientEventProgress, &OrderLog::Heard, 4); // another context
    FireClientEvent(ClientEventProgress, 10, 20);
    EXPECT_EQ(OrderLog::log(), (std::vector<OrderLog::Entry>{{3, 10, 20}, {4, 10, 20}}));

    OrderLog::log().clear();
    UnregisterClientEvent(ClientEventProgress, &OrderLog::Heard, 3);
    UnregisterClientEvent(ClientEventProgress, &OrderLog::Heard, 99); // not there
    UnregisterClientEvent(9, &OrderLog::Heard, 4);                   // out of range
    FireClientEvent(ClientEventProgress, 11, 21);
    FireEngineEvent(EngineEventError, 5, 6); // nobody subscribed to errors
    EXPECT_EQ(OrderLog::log(), (std::vector<OrderLog::Entry>{{4, 11, 21}}));

    RegisterEngineEvent(EngineEventError, &OrderLog::Heard, 5);
    UnregisterEngineEvent(EngineEventError, &OrderLog::Heard, 5);
    FireEngineEvent(EngineEventError, 5, 6);
    // The one entry is still {4, 11, 21} from above; the engine subscription was removed before
    // the event fired and added nothing.
    EXPECT_EQ(OrderLog::log().size(), 1u);
}

TEST(AcquireStateNames, EveryStateHasItsTextAndOthersAreIllegal) {
    struct Case {
        int state;
        const char* text;
    };
    const Case cases[] = {
        {StateInitialising, "Initialising"},
        {StateChangingConcentration, "Changing Concentration"},
        {StateSmoothTemperatureRamp, "Smooth Temperature Ramp"},
        {StateMovingToFirstWavelength, "Moving to first Wavelength"},
        {StatePreScanDelay, "Pre-scan delay"},
        {StateAutoPMing, "AutoPM'ing"},
        {StateReachedTargetSignal, "Reached Target Signal"},
        {StatePreTrigger, "PreTrigger"},
        {StateAcquiringData, "Acquiring Data"},
        {StateDriveProfiles, "Drive Profiles"},
        {StateFinalising, "Finalising"},
        {StateEnd, "End"},
        {StatePaused, "Paused"},
        {29, "Illegal state"},
        {-1, "Illegal state"},
        {INT_MIN, "Illegal state"},
    };
    // Values without a name still give a text, so a caller can print the result for any state
    // number, even INT_MIN.
    for (const Case& c : cases) {
        EXPECT_STREQ(AcquireStateName(c.state), c.text) << c.state;
    }
}

TEST_F(AcquireInterfaces, EngineEventsCarryTheirIdAndARunReportsInOrder) {
    EventRecorder events;
    RecordingClient client;
    auto owned = std::make_unique<TestEngine>(&client, 2);
    // Adopt takes over the pointer, so the raw one is kept for later calls. It is valid only as
    // long as the client holds the engine.
    TestEngine* engine = owned.get();
    client.Adopt(std::move(owned));

    engine->NotifyIdleFinished();
    engine->Stop(); // the base does nothing
    EXPECT_EQ(engine->GetExtendedStatus(), 0);
    EXPECT_EQ(engine->GetMode(), AcquireModeMeasurement);
    EXPECT_EQ(events.Engine(EngineEventIdleFinished),
              (std::vector<RecordedEvent>{EngineEvent(EngineEventIdleFinished, 3, 0)}));
    // The ready event is expected in the list below, after this clear, so it comes from stepping
    // and not from building or adopting the engine.
    events.Clear();

    int steps = 0;
    // The limit of 20 ends the loop if the engine never reports its end, so a failure shows up as
    // a wrong state instead of a hang.
    while (client.Step() != 1 && steps < 20) {
        ++steps;
        if (steps == 2) {
            client.Pause();
            EXPECT_EQ(client.GetState(), StatePaused);
            // This step must leave no trace: in the list below nothing stands between the paused
            // event and the change back to acquiring.
            client.Step(); // a paused engine stays where it is
            client.Resume();
        }
    }
    EXPECT_EQ(client.GetState(), StateEnd);
    // The full sequence for two points. A state change is heard before the paused or resumed event
    // it belongs to, and the client's finished event before the engine's.
    EXPECT_EQ(events.Events(),
              (std::vector<RecordedEvent>{
                  EngineEvent(EngineEventReady, 0, 0),
                  EngineEvent(EngineEventStateChanged, 6, StateAcquiringData),
                  ClientEvent(ClientEventNewPoint, 0, 0),
                  EngineEvent(EngineEventStateChanged, 6, StatePaused),
                  EngineEvent(EngineEventPaused, 4, 0),
                  EngineEvent(EngineEventStateChanged, 6, StateAcquiringData),
                  EngineEvent(EngineEventResumed, 5, 0),
                  ClientEvent(ClientEventNewPoint, 0, 0),
                  EngineEvent(EngineEventStateChanged, 6, StateFinalising),
                  EngineEvent(EngineEventStateChanged, 6, StateEnd),
                  ClientEvent(ClientEventFinished, 0, 0),
                  EngineEvent(EngineEventFinished, 2, 0),
              }));

    // The run has ended: an abort now is no second end.
    events.Clear();
    client.Abort();
    EXPECT_TRUE(events.Engine(EngineEventAborted).empty());
    EXPECT_TRUE(events.Engine(EngineEventFinished).empty());
}

TEST_F(AcquireInterfaces, EnginesShareOneLockThatOutlivesTheLastEngine) {
    // Counts are compared with this starting value, so the test does not depend on engines that
    // may exist elsewhere.
    const int before = AcquireEngineCount();
    std::recursive_mutex* section = &AcquireCriticalSection();
    {
        RecordingClient first;
        RecordingClient second;
        first.Adopt(std::make_unique<TestEngine>(&first));
        second.Adopt(std::make_unique<TestEngine>(&second));
        EXPECT_EQ(AcquireEngineCount(), before + 2);
        EXPECT_EQ(&AcquireCriticalSection(), section);
    }
    EXPECT_EQ(AcquireEngineCount(), before);

    // With no engine left the window thread may still pause or stop through
    // the lock: it is the same object and usable from any thread.
    std::atomic<bool> entered{false};
    // The mutex is recursive and would let its own holder in again, so only a different thread
    // shows that it is free. If a destroyed engine had left it locked, the join would never
    // return.
    std::thread window([&] {
        AcquireLock hold(AcquireCriticalSection());
        entered = true;
    });
    window.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(&AcquireCriticalSection(), section);

    RecordingClient later;
    later.Adopt(std::make_unique<TestEngine>(&later));
    EXPECT_EQ(AcquireEngineCount(), before + 1);
}

TEST_F(AcquireInterfaces, PauseAndResumeFromAnotherThreadNeverInterleaveWithAStep) {
    EventRecorder events;
    RecordingClient client;
    // A million points keep the run from ending during the rounds below, which sleep for only
    // about 12 ms in all (20 times 600 microseconds).
    auto owned = std::make_unique<TestEngine>(&client, 1000000);
    TestEngine* engine = owned.get();
    // Set before the worker starts, so no step can read it while it is being written.
    engine->stepTime = std::chrono::microseconds(200);
    client.Adopt(std::move(owned));

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // A step holds the lock throughout; the gap between steps is where
        // the window thread gets it.
        while (!stop && client.Step() != 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        client.Pause();
        // Longer than the 200 microsecond step time and the 50 microsecond gap together, which
        // gives the worker time to try a step while the engine is paused.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        (void)client.GetState();
        client.Resume();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The worker must be joined before the results are read and before the client, which owns the
    // engine, goes out of scope.
    stop = true;
    worker.join();

    EXPECT_EQ(engine->interleaved.load(), 0);
    // Exactly one event per round: no pause or resume was lost while a step was running, and none
    // was reported twice.
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventPaused), kRounds);
    EXPECT_EQ(events.Count(EventSource::Engine, EngineEventResumed), kRounds);
}

TEST_F(AcquireInterfaces, AutoShutterSettingIsReadAsAnIntegerWhenPresent) {
    PropertyList settings;
    SetPropertyEntry(settings, "CDUnits", "mdeg");
    ReadAutoShutterSetting(settings); // absent: unchanged
    EXPECT_EQ(AutoShutterFlag.load(), 0);

    struct Case {
        const char* text;
        int flag;
    };
    // The leading number counts and the rest is dropped: " 2x" gives 2 and "1.9" gives 1. Text
    // without a number writes 0, unlike an absent entry, which leaves the flag alone; "yes"
    // follows a 1, so the change shows. A number too large for an int stops at INT_MAX.
    for (const Case& c : {Case{"1", 1}, Case{" 2x", 2}, Case{"0", 0}, Case{"1.9", 1},
                          Case{"yes", 0}, Case{"-1", -1}, Case{"99999999999", INT_MAX}}) {
        SetPropertyEntry(settings, "Misc_AutoShutter", c.text);
        ReadAutoShutterSetting(settings);
        EXPECT_EQ(AutoShutterFlag.load(), c.flag) << c.text;
    }
}
