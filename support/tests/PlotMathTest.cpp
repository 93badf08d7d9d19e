/*
 * Checks the arithmetic behind a plot on plain numbers: the stack of zoomed views, axis decimals,
 * mapping points to pixels, thinning lines, zooming, cursor search, series statistics, list
 * selection and typed limits. PlotLimits is filled in the order xMin, yMax, xMax, yMin, which
 * matters when reading the expected views. Helpers that may have no answer return an empty
 * optional, false or -1, and the tests pin down when that happens. No state passes from one test
 * to another.
 */
#include "support/PlotMath.h"

#include <gtest/gtest.h>

#include <limits>

#include <vector>

namespace {

using support::FloatPoint;
using support::PixelRect;
using support::PlotLimits;

TEST(ZoomStack, HoldsFiftyViewsAndKeepsReturningTheBottomOne) {
    support::ZoomStack stack;
    EXPECT_EQ(stack.Top(), -1);
    EXPECT_FALSE(stack.Pop().has_value());
    // Sixty pushes on a stack of fifty leave the views 10 to 59.
    for (int i = 0; i < 60; ++i)
        stack.Push(PlotLimits{float(i), 10, 10, 0});
    EXPECT_EQ(stack.Size(), 50);
    EXPECT_EQ(stack.At(0).xMin, 10.0f); // the first ten went from the bottom
    // These 49 pops take 59 down to 11 and leave the bottom view, which later pops return without
    // removing it.
    for (int i = 59; i >= 11; --i)
        EXPECT_EQ(stack.Pop()->xMin, float(i));
    EXPECT_EQ(stack.Size(), 1);
    EXPECT_EQ(stack.Pop()->xMin, 10.0f);
    EXPECT_EQ(stack.Pop()->xMin, 10.0f);
    EXPECT_EQ(stack.Size(), 1);
}

TEST(AutoDecimals, FollowsTheSpanAndKeepsThePlacesForNoSpan) {
    // The places are the rounded negative logarithm of the span plus the wanted digits, held
    // between 0 and a maximum. The last argument is the current number of places, returned as it
    // is when the span is zero or not a number.
    EXPECT_EQ(support::AutoDecimals(0.001, 2, 2, 1), 2); // 3 + 2 kept at 2
    EXPECT_EQ(support::AutoDecimals(1000, 4, 4, 2), 1);  // -3 + 4
    EXPECT_EQ(support::AutoDecimals(1e6, 2, 2, 1), 0);   // -6 + 2 kept at 0
    EXPECT_EQ(support::AutoDecimals(0.5, 2, 2, 0), 2);   // round(0.301) + 2
    EXPECT_EQ(support::AutoDecimals(-10, 2, 2, 0), 1);   // a reversed axis has a span too
    EXPECT_EQ(support::AutoDecimals(0.0, 2, 2, 1), 1);
    EXPECT_EQ(support::AutoDecimals(std::numeric_limits<double>::quiet_NaN(), 4, 4, 3), 3);
}

TEST(MapToDevice, PutsTheLimitsOnTheFirstAndLastPixelsAndRefusesNoSpan) {
    const PixelRect plot{100, 50, 600, 450};
    const std::vector<FloatPoint> pts{{0, 0}, {10, 10}, {5, 2.5f}, {-1e30f, 1e30f}};
    std::vector<std::pair<int, int>> out(pts.size());
    auto put = [&](size_t i, int x, int y) { out[i] = {x, y}; };
    // Pixel rows grow downwards, so yMin lands on the bottom edge 450 and yMax on the top edge 50.
    ASSERT_TRUE(support::MapToDevice(pts.data(), pts.size(), PlotLimits{0, 10, 10, 0}, plot, put));
    EXPECT_EQ(out[0], std::make_pair(100, 450));
    EXPECT_EQ(out[1], std::make_pair(600, 50));
    // Half of the width is 100 + 250, and a quarter of the height above the bottom is 450 - 100.
    EXPECT_EQ(out[2], std::make_pair(350, 350));
    // Far outside a zoomed view: bounded, not overflowing.
    EXPECT_EQ(out[3].first, 100 - int(support::kDeviceBound));
    // The bound limits the distance from the corner of xMin and yMin, before that corner's pixel
    // is added.
    EXPECT_EQ(out[3].second, 450 - int(support::kDeviceBound));

    // Here xMin equals xMax, and in the next call yMin equals yMax; either one alone is enough to
    // refuse.
    EXPECT_FALSE(support::MapToDevice(pts.data(), pts.size(), PlotLimits{3, 10, 3, 0}, plot, put));
    EXPECT_FALSE(support::MapToDevice(pts.data(), pts.size(), PlotLimits{0, 1, 10, 1}, plot, put));
}

TEST(ReducePolyline, KeepsFirstLowestHighestAndLastOfEachColumn) {
    struct P {
        int x, y;
    };
    // Collects the indices in the order they are reported, so the expected lists also check that
    // the points keep their order along the line.
    auto reduce = [](const std::vector<P>& pts) {
        std::vector<size_t> kept;
        support::ReducePolyline(
            pts.size(), [&](size_t i) { return pts[i].x; }, [&](size_t i) { return pts[i].y; },
            [&](size_t i) { kept.push_back(i); });
        return kept;
    };
    // Column 5: first 3, high 9 (index 2), low 1 (index 3), last 4.
    EXPECT_EQ(reduce({{5, 3}, {5, 6}, {5, 9}, {5, 1}, {5, 2}, {5, 4}, {6, 0}}),
              (std::vector<size_t>{0, 2, 3, 5, 6}));
    // Extremes at the ends of a run are not repeated; single points stay.
    EXPECT_EQ(reduce({{1, 0}, {1, 5}, {2, 5}, {3, 7}, {3, 1}}), (std::vector<size_t>{0, 1, 2, 3, 4}));
    // A flat run has its extremes at its first point, so only the first and last remain.
    EXPECT_EQ(reduce({{1, 0}, {1, 0}, {1, 0}}), (std::vector<size_t>{0, 2}));
    EXPECT_TRUE(reduce({}).empty());
}

TEST(ZoomStep, NarrowsOrWidensTheChosenAxesByAnEighth) {
    // The first number after the view selects the axes: 1 is x, 2 is y, and 3 is both.
    const PlotLimits view{0, 80, 8, 0};
    // Each end moves by an eighth of the span: 8 / 8 = 1 turns 0 to 8 into 1 to 7.
    EXPECT_EQ(support::ZoomStep(view, 1, true), (PlotLimits{1, 80, 7, 0}));
    EXPECT_EQ(support::ZoomStep(view, 2, false), (PlotLimits{0, 90, 8, -10}));
    EXPECT_EQ(support::ZoomStep(view, 3, true), (PlotLimits{1, 70, 7, 10}));
}

TEST(DragZoom, ConvertsTheRectangleAndNeverWidens) {
    const PixelRect plot{0, 0, 100, 200};
    const PlotLimits view{0, 20, 10, 0};
    // Corners in either order.
    auto z = support::DragZoom(view, plot, 80, 150, 20, 50);
    ASSERT_TRUE(z);
    EXPECT_FLOAT_EQ(z->xMin, 2.0f);
    EXPECT_FLOAT_EQ(z->xMax, 8.0f);
    // Row 150 of 200 is three quarters down from yMax: 20 - 15 = 5.
    EXPECT_FLOAT_EQ(z->yMin, 5.0f);
    EXPECT_FLOAT_EQ(z->yMax, 15.0f);
    // Reaching past the plot stops at the current range's edge.
    z = support::DragZoom(view, plot, -50, -40, 50, 260);
    ASSERT_TRUE(z);
    EXPECT_EQ(*z, (PlotLimits{0, 20, 5, 0}));
    // A line, not a rectangle, leaves no span.
    EXPECT_FALSE(support::DragZoom(view, plot, 30, 10, 30, 90));
    // A flat drag is refused as well, because it would leave no y span.
    EXPECT_FALSE(support::DragZoom(view, plot, 10, 40, 90, 40));
    // Nothing to zoom into on a view without span.
    EXPECT_FALSE(support::DragZoom(PlotLimits{5, 20, 5, 0}, plot, 10, 10, 90, 90));
}

TEST(CursorIndex, SearchesFromTheFirstPointByDirection) {
    const std::vector<int> ascending{10, 20, 30, 40};
    // The accessor holds a reference, so the vector must outlive it; the named vectors here do.
    auto at = [](const std::vector<int>& v) { return [&v](size_t i) { return v[i]; }; };
    // The answer is the first point past the position in scan order: 30, at index 2. With
    // descending data that point is 20, also at index 2.
    EXPECT_EQ(support::CursorIndex(4, 25, true, at(ascending)), 2);
    EXPECT_EQ(support::CursorIndex(4, 5, true, at(ascending)), 0);
    EXPECT_EQ(support::CursorIndex(4, 99, true, at(ascending)), 3); // right of the last point
    const std::vector<int> descending{40, 30, 20, 10};
    EXPECT_EQ(support::CursorIndex(4, 25, false, at(descending)), 2);
    EXPECT_EQ(support::CursorIndex(4, 99, false, at(descending)), 0);
    // No point lies beyond 1, so the search settles on the last one.
    EXPECT_EQ(support::CursorIndex(4, 1, false, at(descending)), 3);
    // Without points there is no index to give.
    EXPECT_EQ(support::CursorIndex(0, 1, true, at(ascending)), -1);
}

TEST(SeriesStats, BoundsMeanAndDirection) {
    const std::vector<FloatPoint> pts{{3, 1}, {1, -2}, {2, 7}};
    const auto s = support::ComputeSeriesStats(pts.data(), pts.size());
    EXPECT_EQ(s.xMin, 1.0f);
    EXPECT_EQ(s.xMax, 3.0f);
    EXPECT_EQ(s.yMin, -2.0f);
    EXPECT_EQ(s.yMax, 7.0f);
    // (1 - 2 + 7) / 3 = 2.
    EXPECT_FLOAT_EQ(s.yMean, 2.0f);
    EXPECT_FALSE(s.ascending);
    const FloatPoint one{1, 1};
    // A single point has no direction and counts as not ascending.
    EXPECT_FALSE(support::ComputeSeriesStats(&one, 1).ascending);
}

TEST(SelectionAfterRemoval, MovesDownAndStaysInTheList) {
    // The arguments are the selected index, the removed index and the number of entries left after
    // the removal. Index 1 no longer exists with one entry left, so the selection becomes 0.
    EXPECT_EQ(support::SelectionAfterRemoval(1, 1, 1), 0); // the selected last of two
    EXPECT_EQ(support::SelectionAfterRemoval(0, 0, 0), 0); // the only one
    EXPECT_EQ(support::SelectionAfterRemoval(0, 1, 2), 0); // below the removed one
    // An entry before the selected one went, so the same entry is now at index 2.
    EXPECT_EQ(support::SelectionAfterRemoval(3, 1, 4), 2);
    // No selection stays no selection.
    EXPECT_EQ(support::SelectionAfterRemoval(-1, 0, 2), -1);
}

TEST(ParseAxisLimit, ReadsOneNumberInTheCLocale) {
    EXPECT_EQ(support::ParseAxisLimit(" 2.5 "), 2.5f);
    EXPECT_EQ(support::ParseAxisLimit("-1e3"), -1000.0f);
    EXPECT_EQ(support::ParseAxisLimit("+7"), 7.0f);
    // The whole text must be one finite number that fits a float: 1e60 is beyond the float range,
    // and 2,5 fails because the C locale's decimal sign is the point.
    for (const char* bad : {"", "  ", "2,5", "abc", "1.5x", "nan", "1e60", "--1"})
        EXPECT_FALSE(support::ParseAxisLimit(bad).has_value()) << bad;
}

} // namespace
