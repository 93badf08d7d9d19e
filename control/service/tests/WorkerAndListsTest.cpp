/*
 * Checks the threads and bookkeeping under the service pages: the worker's task order, stop and
 * clock, the poll lists' priority, the background jobs' life and a page's busy count. Tasks and
 * jobs report back through atomics or under a mutex. The tests of stopping use 60 s waits on a
 * real clock, so an end that sat out the wait would far exceed EndBound.
 */
#include "service/BackgroundJobs.h"
#include "service/DialogQelModel.h"
#include "service/PollLists.h"
#include "service/ServiceWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using service::BackgroundJobs;
using service::DialogQelModel;
using service::PollLists;
using service::ServiceWorker;

namespace {

// How long an end may take that does not wait out the 60 s wait in its way:
// 2 s, times QM_TIMING_SLACK where the tests share a busy machine.
std::chrono::milliseconds EndBound() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    // A slack of "3" gives 6000 ms; "0" or text that is no number gives 0 from atoi, which max
    // lifts to 1, so the bound stays at 2000 ms.
    return std::chrono::milliseconds(2000) * (slack ? std::max(1, std::atoi(slack)) : 1);
}

} // namespace

TEST(ServiceWorker, RunsTasksInOrderAndSurvivesAThrowingTask) {
    ServiceWorker worker;
    std::vector<int> order;
    std::mutex lock;
    for (int i = 0; i < 5; ++i) {
        // i is captured by value, as the loop has moved on by the time a task runs.
        worker.Post([&, i] {
            if (i == 2)
                throw std::runtime_error("refused");
            std::lock_guard g(lock);
            order.push_back(i);
        });
    }
    // Must come before order is read without the lock: no task may still be adding to it.
    ASSERT_TRUE(worker.WaitIdle(5s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
}

TEST(ServiceWorker, StopEndsALongWaitCooperatively) {
    ServiceWorker worker; // the real clock
    std::atomic<int> waited{-1};
    std::atomic<bool> started{false};
    worker.Post([&] {
        started = true;
        waited = worker.Wait(60s) ? 1 : 0;
    });
    // Without this, Stop could come before the task had begun its wait, and waited would stay -1.
    while (!started)
        std::this_thread::sleep_for(1ms);
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, EndBound());
    // 0 means that Wait returned false, cut short by Stop; -1 would mean that it had not returned.
    EXPECT_EQ(waited.load(), 0);
    EXPECT_FALSE(worker.Post([] {}));
}

TEST(ServiceWorker, WaitsRunOnTheFakeClock) {
    support::FakeClock clock;
    ServiceWorker worker(clock);
    const auto start = clock.Now();
    std::atomic<bool> done{false};
    worker.Post([&] { done = worker.Wait(60s); });
    ASSERT_TRUE(worker.WaitIdle(5s));
    EXPECT_TRUE(done);
    // Exactly the wait asked for, and Wait reports true because nothing stopped it.
    EXPECT_EQ(clock.Now() - start, 60s);
}

TEST(PollLists, FastListHoldsTheOthersBack) {
    PollLists lists;
    int a = 0, b = 0, c = 0;
    lists.Add(&a, 0);
    lists.Add(&b, 1);
    lists.Add(&b, 1); // no duplicates
    lists.Add(nullptr, 2);
    lists.Add(&c, 3); // no such list
    EXPECT_EQ(lists.Count(1), 1);
    EXPECT_EQ(lists.Due(0).size(), 1u);
    lists.Add(&c, 2);
    // A member in list 2 silences lists 0 and 1 until it is removed.
    EXPECT_TRUE(lists.Due(0).empty());
    EXPECT_TRUE(lists.Due(1).empty());
    EXPECT_EQ(lists.Due(2), std::vector<PollLists::Member>{&c});
    lists.Remove(&c);
    EXPECT_EQ(lists.Due(1).size(), 1u);
    lists.Remove(&a);
    lists.Remove(&b);
    // Holds only if the null member was not stored either.
    EXPECT_TRUE(lists.Empty());
}

TEST(BackgroundJobs, CloseQuestionCountsJobsAndStopJoinsThem) {
    DialogQelModel page("Titration - Syringe Configuration");
    EXPECT_EQ(page.CloseQuestion(), "");
    std::atomic<int> finished{0};
    support::SteadyClock clock;
    // The jobs use clock and finished by reference, and both die before page does, so
    // TerminateJobs has to end the jobs within the test body.
    for (int i = 0; i < 2; ++i)
        page.Jobs().Start([&](std::stop_token stop) { service::StopWait(clock, 60s, stop); },
                          [&](unsigned) { ++finished; });
    EXPECT_EQ(page.JobCount(), 2);
    EXPECT_EQ(page.CloseQuestion(),
              "Titration - Syringe Configuration\nWarning: 2 background jobs are running !\n"
              "close the window immediately ?");
    const auto start = std::chrono::steady_clock::now();
    page.TerminateJobs(); // the jobs end at their next wait, no thread is killed
    EXPECT_LT(std::chrono::steady_clock::now() - start, EndBound());
    // A stopped job runs its finished callback too, before TerminateJobs returns.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(page.JobCount(), 0);
}

TEST(BackgroundJobs, CollectDropsOnlyEndedJobs) {
    BackgroundJobs jobs;
    std::atomic<bool> go{false};
    // 0 can stand for "not finished" because a started job's id is checked to be non-zero.
    std::atomic<unsigned> finishedId{0};
    const unsigned id = jobs.Start(
        [&](std::stop_token stop) {
            while (!go && !stop.stop_requested())
                std::this_thread::sleep_for(1ms);
        },
        [&](unsigned done) { finishedId = done; });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(jobs.Collect(id)); // still running
    go = true;
    while (finishedId == 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(finishedId.load(), id);
    // The callback runs while the job is still ending, so the thread gets a moment before Collect
    // is to drop it.
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(jobs.Collect(id));
    EXPECT_EQ(jobs.Count(), 0);
}

TEST(DialogQelModel, HoldsAtMostOneBusyCountAndReleasesItWhenDestroyed) {
    int busy = 0;
    {
        DialogQelModel page("Attenuator");
        page.SetBusyHooks([&] { ++busy; }, [&] { --busy; });
        page.BeginBusy();
        page.BeginBusy();
        EXPECT_EQ(busy, 1);
        page.EndBusy();
        page.EndBusy();
        EXPECT_EQ(busy, 0);
        // Left open on purpose: the destructor must call the release hook, and busy lives outside
        // the block so that the hook can still reach it.
        page.BeginBusy();
    }
    EXPECT_EQ(busy, 0);
}
