// The remote events: what a successful wait resets, how a wait ends, and
// the waits held without a thread.

#include "shell/livedata/RemoteEvents.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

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

// The answers a held wait was given.
class Answers {
public:
    RemoteEvents::WaitAnswer Taker() {
        return [this](const RemoteEvents::WaitEnd& end) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ends.push_back(end);
            m_given.notify_all();
        };
    }
    // Waits until count answers came, at most ten seconds.
    bool Came(size_t count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_given.wait_for(hold, 10s, [&] { return m_ends.size() >= count; });
    }
    std::vector<RemoteEvents::WaitEnd> Ends() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ends;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_given;
    std::vector<RemoteEvents::WaitEnd> m_ends;
};

// Until the events' timer is in state, at most ten seconds.
bool TimerIs(const RemoteEvents& events, RemoteEvents::Timer state) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (events.TimerState() != state) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A held wait is answered once, by its event, and the rules of a successful
// wait apply as it is answered; one taken back first is never answered.
TEST(RemoteEventsHeld, AnsweredOnceByTheEventOrTakenBackBeforeIt) {
    RemoteEvents events;
    Answers answers;
    RemoteEvents::HeldWaitId first = 0;
    RemoteEvents::HeldWaitId second = 0;
    RemoteEvents::HeldWaitId withdrawn = 0;
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::Event(0), -1, answers.Taker(), first));
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::Event(0), -1, answers.Taker(), second));
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::Event(0), -1, answers.Taker(), withdrawn));
    EXPECT_EQ(events.HeldWaits(), 3);
    EXPECT_TRUE(events.Withdraw(withdrawn));
    EXPECT_FALSE(events.Withdraw(withdrawn));

    events.Set(1);
    events.Set(2);
    EXPECT_TRUE(answers.Ends().empty()) << "another event answered the waits";
    events.Set(0);
    // Answered on the setter's thread, before Set returns.
    ASSERT_EQ(answers.Ends().size(), 2u);
    for (const RemoteEvents::WaitEnd& end : answers.Ends()) {
        EXPECT_EQ(end.result, Result::Signalled);
    }
    EXPECT_TRUE(events.IsSet(0));
    EXPECT_FALSE(events.IsSet(1)) << "the wait for 0 left new data set";
    EXPECT_FALSE(events.IsSet(2));
    EXPECT_FALSE(events.Withdraw(first)) << "an answered wait taken back";
    EXPECT_EQ(events.HeldWaits(), 0);

    // A wait whose event is set is answered at once and held by nobody.
    RemoteEvents::HeldWaitId none = 0;
    const std::optional<RemoteEvents::WaitEnd> now =
        events.Hold(RemoteEvents::WaitFor::Event(0), -1, answers.Taker(), none);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->result, Result::Signalled);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(events.HeldWaits(), 0);
    EXPECT_EQ(answers.Ends().size(), 2u);
}

// An answer may wait again at once (a viewer asks for the next run as soon
// as it hears of one): the events are not locked while it is given.
TEST(RemoteEventsHeld, AnAnswerMayHoldTheNextWait) {
    RemoteEvents events;
    Answers again;
    std::vector<livelink::RunNumber> heard;
    RemoteEvents::HeldWaitId id = 0;
    std::function<void(const RemoteEvents::WaitEnd&)> follow = [&](const RemoteEvents::WaitEnd& end) {
        heard.push_back(end.answer.run);
        RemoteEvents::HeldWaitId next = 0;
        if (heard.size() < 3) {
            EXPECT_FALSE(events.Hold(RemoteEvents::WaitFor::RunAfter(end.answer.run), -1, follow, next));
        }
    };
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::RunAfter(0), -1, follow, id));
    for (livelink::RunNumber run = 1; run <= 3; ++run) {
        events.BeginRun(run, nullptr, "Spec.dsx");
    }
    EXPECT_EQ(heard, (std::vector<livelink::RunNumber>{1, 2, 3}));
    EXPECT_EQ(events.HeldWaits(), 0);
}

// Time-outs are kept by one timer thread, which exists only once a wait
// with a time-out has been held, sleeps without a time-out while none is
// held, and otherwise until the earliest one.
TEST(RemoteEventsHeld, TheTimerSleepsUntilTheEarliestTimeOutOnly) {
    using Timer = RemoteEvents::Timer;
    RemoteEvents events;
    Answers answers;
    RemoteEvents::HeldWaitId forever = 0;
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::Event(1), -1, answers.Taker(), forever));
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::RunAfter(0), -1, answers.Taker(), forever));
    EXPECT_EQ(events.TimerState(), Timer::Gone) << "waits without a time-out started the timer";

    RemoteEvents::HeldWaitId later = 0;
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::Event(2), 600000, answers.Taker(), later));
    EXPECT_TRUE(TimerIs(events, Timer::Armed));
    ASSERT_TRUE(events.Withdraw(later));
    EXPECT_TRUE(TimerIs(events, Timer::Asleep)) << "the timer stays armed for a wait taken back";

    // Each wait is told its own time-out, with what a time-out answers.
    const struct {
        RemoteEvents::WaitFor what;
        livelink::RunAnswer answer;
    } cases[] = {
        {RemoteEvents::WaitFor::Event(3), {}},
        {RemoteEvents::WaitFor::RunAfter(0), {livelink::RunState::None, 0}},
        {RemoteEvents::WaitFor::EndOf(0), {livelink::RunState::Ended, 0}}, // a run never held has ended
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        RemoteEvents::HeldWaitId id = 0;
        const std::optional<RemoteEvents::WaitEnd> now = events.Hold(c.what, 20, answers.Taker(), id);
        if (now) {
            EXPECT_EQ(now->result, Result::Signalled);
            EXPECT_EQ(now->answer.state, c.answer.state);
            continue;
        }
        ++expected;
        ASSERT_TRUE(answers.Came(expected));
        const RemoteEvents::WaitEnd end = answers.Ends().back();
        EXPECT_EQ(end.result, Result::TimedOut);
        EXPECT_EQ(end.answer.state, c.answer.state);
        EXPECT_EQ(end.answer.run, c.answer.run);
    }
    EXPECT_EQ(expected, 2u);
    EXPECT_TRUE(TimerIs(events, Timer::Asleep)) << "nothing is left to time out";
    EXPECT_EQ(events.HeldWaits(), 2);
}

// A holder that keeps the time-out itself takes the wait back as timed out,
// with what a time-out answers; a wait answered first is not taken back.
TEST(RemoteEventsHeld, AWaitTakenBackAsTimedOutAnswersWhatATimeOutDoes) {
    RemoteEvents events;
    events.BeginRun(1, nullptr, "Spec00001.dsx");
    const struct {
        RemoteEvents::WaitFor what;
        livelink::RunAnswer answer;
    } cases[] = {
        {RemoteEvents::WaitFor::Event(2), {}},
        {RemoteEvents::WaitFor::RunAfter(1), {livelink::RunState::None, 1}},
        {RemoteEvents::WaitFor::EndOf(1), {livelink::RunState::Going, 1}},
    };
    for (const auto& c : cases) {
        Answers answers;
        RemoteEvents::HeldWaitId id = 0;
        ASSERT_FALSE(events.Hold(c.what, -1, answers.Taker(), id));
        const std::optional<RemoteEvents::WaitEnd> end = events.Expire(id);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->result, Result::TimedOut);
        EXPECT_EQ(end->answer.state, c.answer.state);
        EXPECT_EQ(end->answer.run, c.answer.run);
        EXPECT_FALSE(events.Expire(id)) << "taken back twice";
        EXPECT_TRUE(answers.Ends().empty()) << "a wait taken back was answered";
    }
    Answers answered;
    RemoteEvents::HeldWaitId id = 0;
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::Event(1), -1, answered.Taker(), id));
    events.Set(1);
    EXPECT_FALSE(events.Expire(id)) << "an answered wait timed out";
    EXPECT_EQ(answered.Ends().size(), 1u);
    EXPECT_EQ(events.HeldWaits(), 0);
}

// The waits for runs: the run's begin, its end, its leaving the book and the
// program's end answer them, each wait exactly when its answer is known.
TEST(RemoteEventsHeld, TheBookAnswersTheWaitsForRuns) {
    RemoteEvents events;
    events.BeginRun(1, nullptr, "Spec00001.dsx");
    Answers next;
    Answers ends;
    Answers closing;
    RemoteEvents::HeldWaitId id = 0;
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::RunAfter(1), -1, next.Taker(), id));
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::EndOf(1), -1, ends.Taker(), id));
    events.EndRun(7, "");
    events.BeginRun(1, nullptr, "again.dsx");
    EXPECT_TRUE(next.Ends().empty());
    EXPECT_TRUE(ends.Ends().empty());
    events.BeginRun(2, nullptr, "Spec00002.dsx");
    ASSERT_EQ(next.Ends().size(), 1u);
    EXPECT_EQ(next.Ends()[0].answer.state, livelink::RunState::Going);
    EXPECT_EQ(next.Ends()[0].answer.run, 2u);
    EXPECT_TRUE(ends.Ends().empty());
    events.EndRun(1, "Spec00009.dsx");
    ASSERT_EQ(ends.Ends().size(), 1u);
    EXPECT_EQ(ends.Ends()[0].answer.state, livelink::RunState::Ended);

    // Run 2 leaves the book while its end is awaited: it counts as ended.
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::EndOf(2), -1, ends.Taker(), id));
    for (livelink::RunNumber run = 3; run < 3 + RemoteEvents::kRunsKept; ++run) {
        EXPECT_EQ(ends.Ends().size(), 1u) << "run " << run;
        events.BeginRun(run, nullptr, "x.dsx");
    }
    ASSERT_EQ(ends.Ends().size(), 2u);
    EXPECT_EQ(ends.Ends()[1].answer.state, livelink::RunState::Ended);
    EXPECT_EQ(ends.Ends()[1].answer.run, 2u);

    const livelink::RunNumber newest = events.NewestRun();
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::RunAfter(newest), -1, closing.Taker(), id));
    ASSERT_FALSE(events.Hold(RemoteEvents::WaitFor::EndOf(newest), -1, closing.Taker(), id));
    events.Close();
    ASSERT_EQ(closing.Ends().size(), 2u);
    for (const RemoteEvents::WaitEnd& end : closing.Ends()) {
        EXPECT_EQ(end.answer.state, livelink::RunState::ServerClosing);
    }
    EXPECT_EQ(events.HeldWaits(), 0);
}

} // namespace
