// The shared helper threads: every piece runs once, a failure reaches the
// caller, and jobs from several threads at once all complete.

#include "support/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(ParallelFor, PassesTheFirstFailureOnAndStops) {
    std::atomic<int> ran{0};
    EXPECT_THROW(support::ParallelFor(10000, 4,
                                      [&](std::size_t i) {
                                          ++ran;
                                          if (i == 3)
                                              throw std::runtime_error("piece 3");
                                      }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), 10000);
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
