/*
 * Checks Timeout and SleepMs on a fake clock that the test moves itself, so limits are met to the
 * millisecond: 250 ms are pending at 249 and over at 250.
 */
#include "support/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TimeoutTest, RunsOnTheInjectedClock) {
    support::FakeClock clock;
    support::ScopedClock scope(&clock);

    Timeout t(0.25f);
    EXPECT_EQ(t.DurationMs(), 250);
    EXPECT_TRUE(t.IsPending());
    clock.Advance(std::chrono::milliseconds(249));
    EXPECT_TRUE(t.IsPending());
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(t.IsPending());

    EXPECT_EQ(Timeout(0.0019f).DurationMs(), 1); // truncated toward zero
    EXPECT_FALSE(Timeout(0.0f).IsPending());
    EXPECT_FALSE(Timeout(std::nanf("")).IsPending());
    EXPECT_EQ(Timeout(1e12f).DurationMs(), INT32_MAX);

    // SleepMs sleeps on the same clock.
    Timeout w(1.0f);
    SleepMs(999);
    EXPECT_TRUE(w.IsPending());
    SleepMs(1);
    EXPECT_FALSE(w.IsPending());
    // Zero and negative times must simply return.
    SleepMs(0);
    SleepMs(-5);
}

} // namespace
