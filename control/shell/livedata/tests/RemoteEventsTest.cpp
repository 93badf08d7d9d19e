// The remote events: what a successful wait resets, and how a wait ends.

#include "shell/livedata/RemoteEvents.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Result = RemoteEvents::WaitResult;

// Polls until count waiters are in place, at most ten seconds.
bool WaitersInPlace(const RemoteEvents& events, int count) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (events.WaiterCount() != count) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(RemoteEvents, ASuccessfulWaitResetsWhatItsEventStandsFor) {
    struct Case {
        int event;
        bool after[4]; // the events after the wait, all four set before
    };
    const Case cases[] = {
        {0, {true, false, false, false}},
        {1, {true, false, true, true}},
        {2, {false, true, true, true}},
        {3, {false, true, true, true}},
    };
    for (const Case& c : cases) {
        RemoteEvents events;
        for (int e = 0; e < 4; ++e) {
            events.Set(e);
        }
        ASSERT_EQ(events.Wait(c.event, 100, nullptr), Result::Signalled) << c.event;
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(events.IsSet(e), c.after[e]) << "wait for " << c.event << ", event " << e;
        }
    }
}

TEST(RemoteEvents, TimeOutsAndEventsOutOfRange) {
    RemoteEvents events;
    EXPECT_EQ(events.Wait(0, 0, nullptr), Result::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(events.Wait(2, 30, nullptr), Result::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    events.Set(4);
    events.Set(-1);
    EXPECT_FALSE(events.IsSet(4));
    EXPECT_EQ(events.Wait(4, -1, nullptr), Result::TimedOut);
    EXPECT_EQ(events.Wait(-1, -1, nullptr), Result::TimedOut);
}

// A set releases every waiter of that moment, even those that run only
// after the first one has reset the event again.
TEST(RemoteEvents, ASetReleasesEveryWaiter) {
    RemoteEvents events;
    std::vector<std::future<Result>> waits;
    for (int k = 0; k < 5; ++k) {
        waits.push_back(std::async(std::launch::async, [&] { return events.Wait(1, 5000, nullptr); }));
    }
    ASSERT_TRUE(WaitersInPlace(events, 5));
    events.Set(1);
    for (auto& wait : waits) {
        EXPECT_EQ(wait.get(), Result::Signalled);
    }
    EXPECT_FALSE(events.IsSet(1));
    EXPECT_EQ(events.WaiterCount(), 0);
}

TEST(RemoteEvents, AnInfiniteWaitEndsWhenAbandoned) {
    RemoteEvents events;
    std::atomic<bool> stop{false};
    auto wait = std::async(std::launch::async, [&] {
        return events.Wait(3, -1, [&] { return stop.load(); }, std::chrono::milliseconds(10000));
    });
    ASSERT_TRUE(WaitersInPlace(events, 1));
    stop = true;
    events.WakeAll();
    ASSERT_EQ(wait.wait_for(5s), std::future_status::ready) << "WakeAll did not reach the waiter";
    EXPECT_EQ(wait.get(), Result::Abandoned);
}

} // namespace
