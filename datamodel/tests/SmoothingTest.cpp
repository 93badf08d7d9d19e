/*
 * Checks the Savitzky-Golay filter CSGFilter: which coefficient sets it builds, how Setup changes
 * them, and what Smooth makes of a trace. A filter holds sets for the odd windows from 3 up to at
 * least 53, and Smooth picks a smaller set near the ends of a trace, where the full window does
 * not fit. Reference repeats that choice point by point, and the tests compare the two exactly, so
 * both must add the same float products in the same order.
 */
#include "datamodel/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

QLIB::Array<float> MakeTrace(const std::vector<float>& v) {
    QLIB::Array<float> a(static_cast<uint32_t>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
        a[static_cast<int64_t>(i)] = v[i];
    return a;
}

// A slow sine, a fast ripple and a slope, without random numbers, so that each run smooths the
// same trace.
std::vector<float> Noisy(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] =
            static_cast<float>(std::sin(i * 0.05) + 0.1 * std::sin(i * 7.3) + 0.01 * i);
    return v;
}

// The plain definition: every point sums its weights in index order.
float Reference(const CSGFilter& f, const std::vector<float>& y, int i) {
    const int n = static_cast<int>(y.size());
    if (i == 0 || i == n - 1)
        return y[static_cast<std::size_t>(i)];
    const int h = f.GetWindow() / 2;
    // Near an end the window shrinks to the widest one that still lies centred on the point. With
    // 400 points and window 11, point 2 gets 2 * 2 + 1 = 5 and point 395 gets 2 * 5 - 1 = 9.
    int local = f.GetWindow();
    if (i < h)
        local = 2 * i + 1;
    else if (i >= n - h)
        local = 2 * (n - i) - 1;
    const std::vector<float>& c = *f.GetCoefficients(local);
    const int nl = (local - 1) / 2;
    float sum = 0.0f;
    for (int j = 1; j <= local; ++j) {
        // The set is stored in wrap-around order: the point itself, then its left neighbours going
        // outwards, then the right ones coming inwards. For window 5 the offsets are 0, -1, -2,
        // +2, +1.
        const int idx = j <= nl + 1 ? i - (j - 1) : i - (j - 1) + local;
        // The sum stays in float and in index order, since another order or a wider type could
        // round differently and break the exact comparisons.
        sum = sum + c[static_cast<std::size_t>(j - 1)] * y[static_cast<std::size_t>(idx)];
    }
    return sum;
}

} // namespace

TEST(SmoothingTest, MakeOddAndSavgolCoefficients) {
    EXPECT_EQ(MakeOdd(5), 5);
    EXPECT_EQ(MakeOdd(4), 5);
    EXPECT_EQ(MakeOdd(0), 1);

    CSGFilter f(3, 2);
    const std::vector<float>& c5 = *f.GetCoefficients(5);
    // Same wrap-around order as in Reference: the centre weight comes first and the two outer
    // weights stand next to each other in the middle.
    const float expected[] = {17.0f / 35, 12.0f / 35, -3.0f / 35, -3.0f / 35, 12.0f / 35};
    ASSERT_EQ(c5.size(), 5u);
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(c5[static_cast<std::size_t>(j)], expected[j], 2e-7f) << j;
    // Window 3 with order 2 is the identity.
    const std::vector<float>& c3 = *f.GetCoefficients(3);
    // A parabola passes exactly through three points, so the fitted centre is the measured value.
    EXPECT_NEAR(c3[0], 1.0f, 1e-6f);
    EXPECT_NEAR(c3[1], 0.0f, 1e-6f);
    EXPECT_NEAR(c3[2], 0.0f, 1e-6f);
    // Every set sums to 1 (a constant passes unchanged).
    for (int np = 3; np <= 53; np += 2) {
        const std::vector<float>& c = *f.GetCoefficients(np);
        double s = 0;
        for (float v : c)
            s += v;
        EXPECT_NEAR(s, 1.0, 1e-5) << np;
    }
}

TEST(SmoothingTest, ConstructionAndSetup) {
    CSGFilter f(10, 2);
    EXPECT_EQ(f.GetWindow(), 11);
    // The sets reach 53 although the window is 11, so a later change to a window within that limit
    // needs no new sets.
    EXPECT_EQ(f.GetMaximumWindow(), 53);
    EXPECT_EQ(f.GetCoefficients(55), nullptr);

    // Window 2 is refused although MakeOdd would raise it to 3, and the refusal leaves the current
    // window alone.
    EXPECT_FALSE(f.Setup(2, 2));
    EXPECT_EQ(f.GetWindow(), 11);
    EXPECT_TRUE(f.Setup(10, 4));
    EXPECT_EQ(f.GetWindow(), 11);
    EXPECT_EQ(f.GetOrder(), 2); // order only changes with new sets
    // 60 is raised to 61, beyond the sets built so far, so the windows 55 to 61 are added.
    EXPECT_TRUE(f.Setup(60, 2));
    EXPECT_EQ(f.GetWindow(), 61);
    EXPECT_EQ(f.GetMaximumWindow(), 61);
    for (int np : {55, 57, 59, 61})
        EXPECT_NE(f.GetCoefficients(np), nullptr) << np;

    // Order 4 is too high for window 3.
    testing::internal::CaptureStderr();
    // Window 5 alone could carry order 4, but the constructor also builds window 3, whose two
    // neighbours are too few. The message goes to stderr, hence the capture around the call.
    EXPECT_THROW(CSGFilter(5, 4), std::exception);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad args in savgol"), std::string::npos);
}

TEST(SmoothingTest, SmoothMatchesPointDefinitionAndKeepsEnds) {
    const std::vector<float> y = Noisy(400);
    for (int window : {3, 5, 11, 25, 53}) {
        CSGFilter f(window, 2);
        QLIB::Array<float> in = MakeTrace(y);
        QLIB::Array<float> out(static_cast<uint32_t>(y.size()));
        ASSERT_TRUE(f.Smooth(in, out));
        for (int i = 0; i < static_cast<int>(y.size()); ++i)
            ASSERT_EQ(out[i], Reference(f, y, i)) << "window " << window << " point " << i;
        EXPECT_EQ(out[0], y[0]);
        EXPECT_EQ(out[399], y[399]);
        if (window == 3) {
            for (int i = 0; i < 400; ++i)
                EXPECT_NEAR(out[i], y[static_cast<std::size_t>(i)], 1e-6f);
        }
    }
}

TEST(SmoothingTest, StridedInputAndInPlaceSmoothing) {
    const std::vector<float> y = Noisy(100);
    // The gaps hold -99 so that a read that ignores the stride of 3 shows up in the sums. The view
    // lies on this vector, which must outlive it.
    std::vector<float> block(300, -99.0f);
    for (int i = 0; i < 100; ++i)
        block[static_cast<std::size_t>(i) * 3] = y[static_cast<std::size_t>(i)];
    QLIB::Array<float> view(100, block.data(), 3);
    CSGFilter f(9, 2);
    QLIB::Array<float> out(100);
    ASSERT_TRUE(f.Smooth(view, out));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[i], Reference(f, y, i)) << i;

    // In place: each point reads the already smoothed points before it.
    QLIB::Array<float> same = MakeTrace(y);
    ASSERT_TRUE(f.Smooth(same, same));
    std::vector<float> seq = y;
    // Reference reads seq while the loop overwrites it, so point i sees smoothed values to its
    // left and original ones to its right, just as the in-place call does.
    for (int i = 0; i < 100; ++i)
        seq[static_cast<std::size_t>(i)] = Reference(f, seq, i);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(same[i], seq[static_cast<std::size_t>(i)]) << i;
}

TEST(SmoothingTest, ShortTraces) {
    CSGFilter f(5, 2);
    QLIB::Array<float> empty;
    QLIB::Array<float> emptyOut;
    EXPECT_TRUE(f.Smooth(empty, emptyOut));

    QLIB::Array<float> one = MakeTrace({4.5f});
    QLIB::Array<float> oneOut(1);
    EXPECT_TRUE(f.Smooth(one, oneOut));
    EXPECT_EQ(oneOut[0], 4.5f);

    // Window 5 over 4 points (at most n + 1): the middle points use window 3.
    QLIB::Array<float> four = MakeTrace({1, 5, 2, 7});
    QLIB::Array<float> fourOut(4);
    ASSERT_TRUE(f.Smooth(four, fourOut));
    // Window 3 with order 2 changes nothing, so the middle points keep 5 and 2.
    EXPECT_NEAR(fourOut[1], 5.0f, 1e-5f);
    EXPECT_NEAR(fourOut[2], 2.0f, 1e-5f);

    // A window larger than n + 1 reads outside the trace.
    f.Setup(11, 2);
    QLIB::Array<float> out4(4);
    // By the rule in Reference, point 2 lies below the half width 5 and gets window 2 * 2 + 1 = 5,
    // which reaches index 4 of a trace that ends at 3.
    try {
        f.Smooth(four, out4);
        FAIL() << "expected a range error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Array out of bounds!");
    }
}

TEST(SmoothingTest, SetupFailureKeepsEarlierSets) {
    // Order 60 fails for window 55 (nl + nr = 54 < 60) but windows up to it stay.
    CSGFilter f(5, 2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.Setup(71, 60));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.GetMaximumWindow(), 71);
    // Both window getters already give 71 although the set for 55 is missing, so neither value
    // proves that a set exists.
    EXPECT_EQ(f.GetWindow(), 71);
    EXPECT_EQ(f.GetCoefficients(55), nullptr);
    // No set for the current window: smoothing interior points fails.
    const std::vector<float> y = Noisy(200);
    QLIB::Array<float> in = MakeTrace(y);
    QLIB::Array<float> out(200);
    // 200 points are more than the window of 71, so the points from 35 to 164 ask for the full
    // set, which was not built.
    EXPECT_FALSE(f.Smooth(in, out));
}
