// The shared helper threads: every piece runs once, a failure reaches the
// caller, and jobs from several threads at once all complete.

#include "support/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelFor, RunsEveryPieceOnce) {
    for (unsigned threads : {1u, 2u, 8u}) {
        std::vector<std::atomic<int>> runs(1000);
        support::ParallelFor(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
        for (const auto& r : runs)
            ASSERT_EQ(r.load(), 1) << threads << " threads";
    }
    support::ParallelFor(0, 4, [](std::size_t) { FAIL() << "no piece to run"; });
}

// Every piece holds its thread until as many threads as the job asked for
// have each begun one (or a generous bound has passed), so the job only
// ends quickly when every thread, helpers started for it included, takes
// part. Each round asks for more threads than any job before it.
TEST(ParallelFor, HelpersStartedForAJobTakePartInIt) {
    for (unsigned threads : {12u, 24u}) {
        std::mutex lock;
        std::condition_variable arrived;
        std::set<std::thread::id> seen;
        support::ParallelFor(threads, threads, [&](std::size_t) {
            std::unique_lock<std::mutex> hold(lock);
            seen.insert(std::this_thread::get_id());
            arrived.notify_all();
            arrived.wait_for(hold, std::chrono::seconds(10), [&] { return seen.size() >= threads; });
        });
        EXPECT_EQ(seen.size(), threads) << "threads that took part in a job asking for " << threads;
    }
}

TEST(ParallelFor, PassesTheFirstFailureOnAndStops) {
    // On one thread the pieces after the failing one are not begun. (With
    // helpers, one that took the failing piece may lose its core while the
    // others run every piece left: how many run then depends on the
    // machine's load.)
    std::atomic<int> ran{0};
    EXPECT_THROW(support::ParallelFor(10000, 1,
                                      [&](std::size_t i) {
                                          ++ran;
                                          if (i == 3)
                                              throw std::runtime_error("piece 3");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 4);
    // With helpers the failure reaches the caller all the same.
    EXPECT_THROW(support::ParallelFor(10000, 4,
                                      [&](std::size_t i) {
                                          if (i == 3)
                                              throw std::runtime_error("piece 3");
                                      }),
                 std::runtime_error);
    // The helpers are free again afterwards.
    std::atomic<int> again{0};
    support::ParallelFor(100, 4, [&](std::size_t) { ++again; });
    EXPECT_EQ(again.load(), 100);
}

TEST(ParallelFor, JobsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> callers;
    std::vector<long> sums(6, 0);
    for (size_t c = 0; c < sums.size(); ++c)
        callers.emplace_back([&sums, c] {
            for (int round = 0; round < 20; ++round) {
                std::atomic<long> sum{0};
                support::ParallelFor(200, 4, [&](std::size_t i) { sum += static_cast<long>(i); });
                sums[c] += sum.load();
            }
        });
    for (std::thread& t : callers)
        t.join();
    for (long s : sums)
        EXPECT_EQ(s, 20L * 199 * 200 / 2);
}

} // namespace
