// Rubber-band and step zoom, cursor and hit test. The plot is laid out so
// that x 0..100 maps to pixels 170..1170 (10 pixels a unit) and y 0..10 to
// pixels 1070..70 (100 pixels a unit).

#include "viewer/plot/TraceGraphModel.h"

#include "RecordingCanvas.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class TraceGraphZoomTest : public ::testing::Test {
protected:
    void SetUp() override { Load({1.0, 1.05}); }

    // x 0, 10, ..., 100; one flat trace per value.
    void Load(const std::vector<double>& levels, std::vector<int> states = {}) {
        std::vector<double> x;
        for (int j = 0; j <= 10; ++j)
            x.push_back(j * 10.0);
        Matrix m(static_cast<int>(levels.size()), 11, 0.0);
        for (size_t t = 0; t < levels.size(); ++t)
            m[static_cast<int>(t)] = std::vector<double>(11, levels[t]);
        ASSERT_TRUE(graph.SetData(x, m, {}, {}, states, {}, int(levels.size())));
        graph.SetXRange(false, 0, 100);
        graph.SetYRange(false, 0, 10);
        drawn.Draw(graph, 1240, 1210);
    }
    static int PixelX(double x) { return static_cast<int>(std::lround(170 + 10 * x)); }
    static int PixelY(double y) { return static_cast<int>(std::lround(1070 - 100 * y)); }
    void Band(double x1, double y1, double x2, double y2) {
        graph.SetZoomRect(PlotRect{PixelX(x1), PixelY(y1), PixelX(x2), PixelY(y2)});
    }
    void ExpectRange(double x0, double x1, double y0, double y1) {
        EXPECT_NEAR(graph.GetXRange().x, x0, 1e-9);
        EXPECT_NEAR(graph.GetXRange().y, x1, 1e-9);
        EXPECT_NEAR(graph.GetYRange().x, y0, 1e-9);
        EXPECT_NEAR(graph.GetYRange().y, y1, 1e-9);
    }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    TraceGraphModel graph{false};
    DrawnGraph drawn;
};

} // namespace

TEST_F(TraceGraphZoomTest, LayoutOfThisFixture) {
    const TwoDPoint p = graph.WorldToPixel(TwoDPoint(20, 8));
    EXPECT_NEAR(p.x, 370, 1e-9);
    EXPECT_NEAR(p.y, 270, 1e-9);
}

TEST_F(TraceGraphZoomTest, BandStartsInsideThePlotAndItsMargins) {
    Band(-2.5, 5, 50, 2);
    EXPECT_FALSE(graph.BeginZoom());
    Band(50, 10.3, 50, 2); // above the top margin
    EXPECT_FALSE(graph.BeginZoom());
    EXPECT_FALSE(graph.IsZoomActive());
    Band(-1.5, 5, 50, 2);
    EXPECT_TRUE(graph.BeginZoom());
    EXPECT_TRUE(graph.IsZoomActive());

    TraceGraphModel fresh(false);
    EXPECT_FALSE(fresh.BeginZoom()); // not drawn yet
    EXPECT_FALSE(fresh.ApplyZoom(true));
}

TEST_F(TraceGraphZoomTest, ApplyZoomInAndOut) {
    const struct {
        double ax, ay, bx, by;
    } drags[] = {{20, 8, 60, 2}, {60, 2, 20, 8}, {20, 2, 60, 8}, {60, 8, 20, 2}};
    for (const auto& d : drags) {
        TraceGraphZoomTest::Load({1.0});
        Band(d.ax, d.ay, d.bx, d.by);
        ASSERT_TRUE(graph.BeginZoom());
        EXPECT_TRUE(graph.ApplyZoom(true));
        EXPECT_FALSE(graph.IsZoomActive());
        ExpectRange(20, 60, 2, 8);
    }

    // Out: the current view is squeezed into the band.
    TraceGraphZoomTest::Load({1.0});
    Band(25, 7.5, 75, 2.5);
    ASSERT_TRUE(graph.BeginZoom());
    EXPECT_TRUE(graph.ApplyZoom(false));
    ExpectRange(-50, 150, -5, 15);

    // A click without movement changes nothing and keeps the band.
    TraceGraphZoomTest::Load({1.0});
    Band(30, 5, 30, 5);
    ASSERT_TRUE(graph.BeginZoom());
    EXPECT_FALSE(graph.ApplyZoom(true));
    EXPECT_TRUE(graph.IsZoomActive());
    ExpectRange(0, 100, 0, 10);
}

TEST_F(TraceGraphZoomTest, ZoomSteps) {
    graph.SetXRange(false, 0, 80);
    graph.ZoomInStep(0);
    ExpectRange(10, 70, 0, 10);
    graph.SetXRange(false, 0, 80);
    graph.ZoomOutStep(2);
    ExpectRange(-10, 90, -1.25, 11.25);
    graph.ZoomInStep(1);
    ExpectRange(-10, 90, 0.3125, 9.6875);

    // However often it is narrowed, a range keeps a span that can be drawn.
    for (int i = 0; i < 200; ++i)
        graph.ZoomInStep(2);
    EXPECT_GE(graph.GetXRange().y - graph.GetXRange().x, 1e-8);
    EXPECT_GE(graph.GetYRange().y - graph.GetYRange().x, 1e-8);
    for (int i = 0; i < 5000; ++i)
        graph.ZoomOutStep(2);
    EXPECT_TRUE(std::isfinite(graph.GetXRange().y - graph.GetXRange().x));
    drawn.Draw(graph, 1240, 1210, 2);
    EXPECT_GT(graph.SpanX(), 0.0);

    TraceGraphModel fresh(false);
    fresh.SetXRange(false, 0, 80);
    fresh.ZoomInStep(0); // not drawn: nothing
    EXPECT_EQ(fresh.GetXRange().x, 0.0);
}

TEST_F(TraceGraphZoomTest, CursorWalksTowardsLargerOrSmallerX) {
    graph.CursorLeft();
    EXPECT_EQ(graph.GetCursorPoint(), -1);
    graph.CursorRight();
    EXPECT_EQ(graph.GetCursorPoint(), 0);
    graph.SetCursorPoint(10);
    graph.CursorRight();
    EXPECT_EQ(graph.GetCursorPoint(), 10);
    graph.CursorLeft();
    EXPECT_EQ(graph.GetCursorPoint(), 9);

    ASSERT_TRUE(graph.SetData({5, 4, 3}, Matrix(1, 3, 1.0), {}, {}, {1}, {0}, 1));
    graph.SetCursorPoint(2);
    graph.CursorRight(); // towards larger x: a smaller index
    EXPECT_EQ(graph.GetCursorPoint(), 1);
    graph.CursorLeft();
    graph.CursorLeft();
    EXPECT_EQ(graph.GetCursorPoint(), 2);
}

TEST_F(TraceGraphZoomTest, HitTestFindsTheNearestTraceWithinOnePercent) {
    const struct {
        double mouseY;
        int expected;
    } cases[] = {{1.04, 1}, {1.0, 0}, {1.02, 0}, {1.2, -1}, {0.95, 0}, {9, -1}};
    for (const auto& c : cases) {
        const int hit = graph.HitTestTrace(PixelX(31), PixelY(c.mouseY));
        EXPECT_EQ(hit, c.expected) << c.mouseY;
        EXPECT_EQ(graph.GetHighlightedTrace(), c.expected);
        EXPECT_EQ(graph.GetMousePoint(), (PixelPoint{PixelX(31), PixelY(c.mouseY)}));
    }
    // Outside the plot and its margins.
    EXPECT_EQ(graph.HitTestTrace(PixelX(-3), PixelY(1.0)), -1);

    // Equal distances: the later trace wins; removed traces never do;
    // baselines may.
    Load({1.0, 1.0, 1.0}, {1, 2, 0});
    EXPECT_EQ(graph.HitTestTrace(PixelX(50), PixelY(1.0)), 1);
    // Trace 0 is only where the distance starts from, even when removed.
    Load({1.0, 1.05}, {0, 1});
    EXPECT_EQ(graph.HitTestTrace(PixelX(50), PixelY(1.0)), -1);
    EXPECT_EQ(graph.HitTestTrace(PixelX(50), PixelY(1.05)), 1);

    // A missing value on trace 0 does not hide the others.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Load({nan, 1.0});
    EXPECT_EQ(graph.HitTestTrace(PixelX(50), PixelY(1.0)), 1);

    // Before the first Draw the highlighted trace is answered unchanged.
    TraceGraphModel fresh(false);
    fresh.SetHighlightedTrace(4);
    EXPECT_EQ(fresh.HitTestTrace(10, 10), 4);
    EXPECT_FALSE(fresh.HitTestSplitters(10, 10));
}
