// The book of runs the remote events keep: which run a wait for the next
// run answers, how a run's end is told, and the program's closing.

#include "shell/livedata/RemoteEvents.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace livelink {
// For the checks below (found by argument-dependent lookup).
bool operator==(const RunAnswer& a, const RunAnswer& b) { return a.state == b.state && a.run == b.run; }
std::ostream& operator<<(std::ostream& out, const RunAnswer& a) {
    return out << "{state " << static_cast<int>(a.state) << ", run " << a.run << "}";
}
} // namespace livelink

namespace {

using namespace std::chrono_literals;
using livelink::RunAnswer;
using livelink::RunState;
using Result = RemoteEvents::WaitResult;

RunAnswer NextRun(RemoteEvents& events, livelink::RunNumber after) {
    RunAnswer answer;
    events.WaitForRun(after, 0, nullptr, answer);
    return answer;
}
RunAnswer RunEnd(RemoteEvents& events, livelink::RunNumber run) {
    RunAnswer answer;
    events.WaitForRunEnd(run, 0, nullptr, answer);
    return answer;
}

// Runs 1 and 2 have ended, 3 goes on: every caller is answered the run after
// the one it followed, whatever it missed meanwhile; a new caller the run
// going on.
TEST(RemoteEventsRuns, AWaitAnswersTheRunAfterTheOneFollowed) {
    RemoteEvents events;
    for (livelink::RunNumber run = 1; run <= 3; ++run) {
        events.BeginRun(run, std::make_shared<DataStore>(), "Spec0000" + std::to_string(run) + ".dsx");
    }
    events.EndRun(1, "Spec00001.dsx");
    events.EndRun(2, "Spec00007.dsx");
    events.BeginRun(2, nullptr, "again.dsx"); // a number that does not grow is not a run
    const struct {
        livelink::RunNumber after;
        RunAnswer answer;
    } cases[] = {
        {0, {RunState::Going, 3}},
        {1, {RunState::Ended, 2}},
        {2, {RunState::Going, 3}},
        {3, {RunState::None, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextRun(events, c.after), c.answer) << "after " << c.after;
    }
    EXPECT_EQ(events.FindRun(2)->fileName, "Spec00007.dsx"); // the name it was stored under
    EXPECT_EQ(RunEnd(events, 2), (RunAnswer{RunState::Ended, 2}));
    EXPECT_EQ(RunEnd(events, 3), (RunAnswer{RunState::Going, 3}));
    // With every run ended, a new caller waits for the next one.
    events.EndRun(3, "");
    EXPECT_EQ(events.FindRun(3)->fileName, "Spec00003.dsx");
    EXPECT_EQ(NextRun(events, 0), (RunAnswer{RunState::None, 3}));

    // The book keeps the last runs, and the stores of the newest only.
    for (livelink::RunNumber run = 4; run <= 3 + RemoteEvents::kRunsKept; ++run) {
        events.BeginRun(run, std::make_shared<DataStore>(), "x.dsx");
    }
    EXPECT_FALSE(events.FindRun(3));
    EXPECT_EQ(NextRun(events, 1), (RunAnswer{RunState::Going, 4})); // the oldest kept
    EXPECT_EQ(RunEnd(events, 2), (RunAnswer{RunState::Ended, 2}));  // forgotten: over
    EXPECT_FALSE(events.FindRun(4)->store);
    EXPECT_TRUE(events.FindRun(3 + RemoteEvents::kRunsKept)->store);
}

// A run that begins while a caller waits ends its wait; the program's end
// ends every wait for a run, the end of a run that has ended excepted.
TEST(RemoteEventsRuns, ABeginAndTheClosingEndTheWaits) {
    RemoteEvents events;
    auto waiting = std::async(std::launch::async, [&] {
        RunAnswer answer;
        const Result result = events.WaitForRun(0, -1, nullptr, answer);
        return std::make_pair(result, answer);
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (events.WaiterCount() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    events.BeginRun(1, std::make_shared<DataStore>(), "Spec00001.dsx");
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    const auto [result, answer] = waiting.get();
    EXPECT_EQ(result, Result::Signalled);
    EXPECT_EQ(answer, (RunAnswer{RunState::Going, 1}));

    events.BeginRun(2, std::make_shared<DataStore>(), "Spec00002.dsx");
    events.EndRun(1, "");
    events.Close();
    EXPECT_TRUE(events.IsClosing());
    EXPECT_EQ(NextRun(events, 1).state, RunState::ServerClosing);
    EXPECT_EQ(RunEnd(events, 1), (RunAnswer{RunState::Ended, 1}));
    EXPECT_EQ(RunEnd(events, 2), (RunAnswer{RunState::ServerClosing, 2}));
    events.Reopen();
    EXPECT_EQ(NextRun(events, 1), (RunAnswer{RunState::Going, 2}));
}

} // namespace
