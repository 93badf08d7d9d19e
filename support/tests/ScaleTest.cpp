/*
 * Checks integer powers, decimal rounding and the tick layout that CScale derives from a range.
 * The scale tests build an object from two limits, then read back its step, first ticks and tick
 * count. The step comes from the span divided by the interval count, 8 unless SetIntervals changes
 * it, so changing either recomputes the layout.
 */
#include "support/Scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(IntPower, SquaresOverTheBitsAndInvertsForNegativePowers) {
    EXPECT_EQ(IntPower(3.0, 0), 1.0);
    // Ten is binary 1010, so the result is 2^2 times 2^8, or 4 * 256.
    EXPECT_EQ(IntPower(2.0, 10), 1024.0);
    EXPECT_EQ(IntPower(10.0, 3), 1000.0);
    EXPECT_DOUBLE_EQ(IntPower(10.0, -2), 0.01);
    EXPECT_DOUBLE_EQ(IntPower(-2.0, 3), -8.0);
}

TEST(RoundToDecimals, RoundsHalvesAwayFromZero) {
    // Results such as 2.35 have no exact double, hence the tolerance below. Negative places round
    // left of the point: 1234.5 at -2 is 12.345 hundreds, which gives 1200.
    struct Case {
        double x;
        int places;
        double expected;
    } cases[] = {
        {2.345, 2, 2.35}, {-2.5, 0, -3.0}, {2.5, 0, 3.0},  {-1.25, 1, -1.3},
        {-1.0, 0, -1.0},  {0.0, 3, 0.0},   {1234.5, -2, 1200.0}, {0.04, 1, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RoundToDecimals(c.x, c.places), c.expected, 1e-12) << c.x << " to " << c.places;
}

TEST(CScale, ZeroToOneTakesTenthsWithTheFirstTickOneStepBelow) {
    CScale s(1.0, 0.0); // either order
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetMin(), 0.0);
    EXPECT_EQ(s.GetMax(), 1.0);
    // The rough step is 1 / 8 = 0.125, that is 1.25 times 0.1, which takes the multiplier one.
    EXPECT_DOUBLE_EQ(s.GetMajorStep(), 0.1);
    EXPECT_EQ(s.GetMinorDivisions(), 10);
    EXPECT_DOUBLE_EQ(s.GetMinorStep(), 0.01);
    EXPECT_DOUBLE_EQ(s.GetFirstMajor(), -0.1);
    EXPECT_DOUBLE_EQ(s.GetFirstMinor(), -0.1);
    // Ticks run from -0.1 to 1.0 in tenths, which makes 12.
    EXPECT_EQ(s.GetMajorTickCount(), 12);
    EXPECT_DOUBLE_EQ(s.GetRoundedSpan(), 1.0);
}

TEST(CScale, StepMultiplierFollowsTheRoughStep) {
    struct Case {
        double lo, hi;
        double major;
        int minorDivisions;
        double firstMajor;
        int ticks;
    } cases[] = {
        {200, 800, 100, 10, 200, 7},   // m = 7.5: ten times
        {0.5, 40.5, 5, 5, -0.0, 9},    // rough 5: five times, first major truncated down
        {10, 26, 2, 2, 10, 9},         // rough 2: two times
        {-53, 27, 10, 10, -60, 9},     // rough 10: a negative min starts one step below
        {100, 111, 1, 10, 100, 12},    // rough 1.375: one times
    };
    for (const Case& c : cases) {
        CScale s(c.lo, c.hi);
        ASSERT_TRUE(s.IsValid()) << c.lo;
        EXPECT_DOUBLE_EQ(s.GetMajorStep(), c.major) << c.lo;
        EXPECT_EQ(s.GetMinorDivisions(), c.minorDivisions) << c.lo;
        // For -53 and step 10, truncation gives -50, which lies above the minimum, so one more
        // step down gives -60.
        EXPECT_DOUBLE_EQ(s.GetFirstMajor(), c.firstMajor) << c.lo;
        EXPECT_LE(s.GetFirstMajor(), c.lo);
        EXPECT_LE(s.GetFirstMinor(), c.lo);
        EXPECT_EQ(s.GetMajorTickCount(), c.ticks) << c.lo;
    }
}

TEST(CScale, StepIsNeverFinerThanEightDigitsOfTheValues) {
    CScale s(1e9, 1e9 + 1.0);
    ASSERT_TRUE(s.IsValid());
    EXPECT_DOUBLE_EQ(s.GetMajorStep(), 10.0); // |1e9| / 1e8 = 10 beats 0.125
}

TEST(CScale, RefusedRangesAndIntervalsLeaveTheScaleAsItWas) {
    CScale s(200, 800);
    EXPECT_FALSE(s.SetRange(1.0, 1.0 + 1e-9));
    EXPECT_EQ(s.GetMin(), 200.0);
    EXPECT_EQ(s.GetMax(), 800.0);
    EXPECT_DOUBLE_EQ(s.GetMajorStep(), 100.0);
    EXPECT_TRUE(s.IsValid());

    EXPECT_FALSE(s.SetIntervals(1));
    EXPECT_EQ(s.GetIntervals(), 8u);
    EXPECT_EQ(s.GetDecimals(), 1);
    EXPECT_TRUE(s.SetIntervals(4));
    EXPECT_DOUBLE_EQ(s.GetMajorStep(), 200.0); // rough 150: m 1.5 gives two times
    EXPECT_EQ(s.GetDecimals(), 1);

    EXPECT_FALSE(s.SetRange(0.0, std::numeric_limits<double>::quiet_NaN()));
    // The difference, 2e308, exceeds the largest double of about 1.8e308.
    EXPECT_FALSE(s.SetRange(-1e308, 1e308)); // a span beyond the doubles
    EXPECT_EQ(s.GetMin(), 200.0);

    // A constructor has no result to return, so IsValid reports the refused range.
    CScale narrow(1.0, 1.0);
    EXPECT_FALSE(narrow.IsValid());
}

} // namespace
