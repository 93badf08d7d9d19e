/*
 * Checks the colour wheel, the two colour conversions and the homogeneous 2D point against worked
 * values. The wheel tests step through NextColour and compare with the colour ColourAt computes
 * for the expected hue. The point tests read error texts through IndexError, which turns the
 * thrown exception into a string.
 */
#include "viewer/plot/ColourWheel.h"
#include "viewer/plot/TwoDPoint.h"
#include "viewer/plot/ViewerError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Full saturation (100) and value (255); the casts cut fractions off, so hue 190 with its green of
// 212.5 gives 212.
COLORREF ColourAt(float hue) {
    float r = 0, g = 0, b = 0;
    HSVtoRGB(hue, 100.0f, 255.0f, r, g, b);
    return RGB(int(r), int(g), int(b));
}

// Takes a non-const reference so that the writable operator[] is the one under test.
std::string IndexError(TwoDPoint& p, int index) {
    try {
        p[index];
    } catch (const QMViewerError& e) {
        return e.Message();
    }
    return "no error";
}

} // namespace

TEST(ColourWheelTest, WalksTheHueCircleSkippingYellowGreens) {
    CColourWheel wheel(RGB(255, 0, 0), 190.0f);
    EXPECT_FLOAT_EQ(wheel.Hue(), 0.0f);
    EXPECT_FLOAT_EQ(wheel.Saturation(), 100.0f);
    EXPECT_FLOAT_EQ(wheel.Value(), 255.0f);
    // 40 lies in the skipped band and moves on to 140.
    const float hues[] = {0, 190, 20, 210, 140, 330, 160, 350, 180, 10};
    std::vector<COLORREF> first;
    for (float hue : hues) {
        const COLORREF c = wheel.NextColour();
        EXPECT_EQ(c, ColourAt(hue)) << "hue " << hue;
        first.push_back(c);
    }
    EXPECT_EQ(first[0], RGB(255, 0, 0));
    EXPECT_EQ(first[1], RGB(0, 212, 255));

    // After Reset the start colour comes first again, not the eleventh colour of the walk.
    wheel.Reset();
    EXPECT_EQ(wheel.NextColour(), RGB(255, 0, 0));
    EXPECT_EQ(wheel.NextColour(), RGB(0, 212, 255));
}

TEST(ColourWheelTest, BandEdgesAndGreyStart) {
    CColourWheel edge(RGB(255, 0, 0), 30.0f);
    edge.NextColour();
    EXPECT_EQ(edge.NextColour(), ColourAt(30.0f)); // 30 itself stays
    CColourWheel inside(RGB(255, 0, 0), 30.5f);
    inside.NextColour();
    EXPECT_EQ(inside.NextColour(), ColourAt(130.5f));
    // Hue is already that of the next colour: 130.5 + 30.5 = 161.
    EXPECT_FLOAT_EQ(inside.Hue(), 161.0f);

    // A grey start colour has hue 0, not 0 / 0, and keeps giving its grey.
    CColourWheel grey(RGB(128, 128, 128), 190.0f);
    EXPECT_FLOAT_EQ(grey.Hue(), 0.0f);
    EXPECT_EQ(grey.NextColour(), RGB(128, 128, 128));
    EXPECT_EQ(grey.NextColour(), RGB(128, 128, 128));
}

TEST(ColourWheelTest, ConversionEdgeCases) {
    // Starting at 5 shows that black writes all three outputs, with -1 as the hue.
    float h = 5, s = 5, v = 5;
    RGBtoHSV(0, 0, 0, h, s, v);
    EXPECT_EQ(h, -1.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(v, 0.0f);
    RGBtoHSV(0, 0, 255, h, s, v);
    EXPECT_FLOAT_EQ(h, 240.0f);
    // The raw hue is 60 * (0 - 128) / 255, about -30.1; adding 360 gives 329.9.
    RGBtoHSV(255, 0, 128, h, s, v); // negative raw hue wraps
    EXPECT_NEAR(h, 329.9f, 0.1f);

    float r = 1, g = 2, b = 3;
    HSVtoRGB(0, 0, 77, r, g, b);
    EXPECT_EQ(r, 77.0f);
    EXPECT_EQ(g, 77.0f);
    EXPECT_EQ(b, 77.0f);
    HSVtoRGB(360, 100, 255, r, g, b); // 360 counts as 0
    EXPECT_EQ(RGB(int(r), int(g), int(b)), RGB(255, 0, 0));
    // Three different values, so that a write to any one output shows.
    r = 1, g = 2, b = 3;
    HSVtoRGB(-60, 100, 255, r, g, b); // no sector: unchanged
    HSVtoRGB(std::nanf(""), 100, 255, r, g, b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 2.0f);
    EXPECT_EQ(b, 3.0f);
}

TEST(TwoDPointTest, IndexingFollowsTheHomogeneousFlag) {
    TwoDPoint p(3, 4);
    EXPECT_EQ(p[0], 3.0);
    EXPECT_EQ(p[1], 4.0);
    EXPECT_EQ(IndexError(p, 2), "2D point index error. index = 2");
    EXPECT_EQ(IndexError(p, -1), "2D point index error. index = -1");
    p.Homogenise();
    EXPECT_EQ(p[2], 1.0);
    EXPECT_EQ(IndexError(p, 3), "Homogenised 2D point index error. index = 3");
    EXPECT_EQ(IndexError(p, -1), "Homogenised 2D point index error. index = -1");

    // With w = 2 the point (3, 4) stands for (1.5, 2), which the copy reaches by dividing while p
    // keeps its w for the assignment below.
    p[2] = 2.0;
    TwoDPoint copy(p);
    EXPECT_TRUE(copy.IsHomogeneous());
    EXPECT_EQ(copy.W(), 2.0);
    copy.Dehomogenise();
    EXPECT_EQ(copy.x, 1.5);
    EXPECT_EQ(copy.y, 2.0);
    EXPECT_FALSE(copy.IsHomogeneous());
    TwoDPoint assigned;
    assigned = p;
    EXPECT_EQ(assigned.W(), 2.0);

    EXPECT_EQ(QMViewerError().Message(), "Unknown error.");
}

TEST(TwoDPointTest, TransformByThreeByThreeOnly) {
    Matrix m(3, 3, 0.0);
    m[0] = {2, 0, 5};
    m[1] = {0, 3, 1};
    m[2] = {0, 0, 1};
    TwoDPoint p(1, 2);
    // x becomes 2 * 1 + 5 = 7 and y becomes 3 * 2 + 1 = 7; w stays 1, so the final division
    // changes nothing.
    p.Transform(m);
    EXPECT_EQ(p.x, 7.0);
    EXPECT_EQ(p.y, 7.0);
    EXPECT_FALSE(p.IsHomogeneous());

    TwoDPoint q(1, 2);
    // The refused matrix leaves the coordinates alone, but the point has already been made
    // homogeneous with w = 1.
    q.Transform(Matrix(2, 2, 1.0));
    EXPECT_EQ(q.x, 1.0);
    EXPECT_EQ(q.y, 2.0);
    EXPECT_TRUE(q.IsHomogeneous());
    EXPECT_EQ(q[2], 1.0);
}
