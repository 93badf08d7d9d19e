/*
 * Drives the scope pane's model against a recording target, so ranges, captions and drawn points
 * can be checked without a window. Readings enter through AddValue and come out as AppendPoint and
 * SetRange calls on the target, while the model keeps its own history and fitted range. The last
 * test checks the separate scale arithmetic that turns values into pixel rows and label widths.
 */
#include "panes/OScopeModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct RecordingScope : ScopeTarget {
    void SetRange(double l, double u, int d) override {
        lower = l;
        upper = u;
        decimals = d;
        ++ranges;
    }
    void SetYUnits(const std::string& t) override { yUnits = t; }
    // Hands back the value before this one, starting from 0, and keeps the full sequence in
    // points, so a replot shows up as repeated values.
    double AppendPoint(double v) override {
        const double before = current;
        current = v;
        points.push_back(v);
        return before;
    }
    void InvalidateCtrl() override { ++invalidations; }
    double lower = 0, upper = 0, current = 0;
    int decimals = 0, ranges = 0, invalidations = 0;
    std::string yUnits;
    std::vector<double> points;
};

struct OScopeModelTest : ::testing::Test {
    RecordingScope scope;
    // The model is built on scope, so scope must stay declared above it: members are constructed
    // in declaration order.
    OScopeModel model{scope};
};

TEST_F(OScopeModelTest, StartsOnVoltsAndTheUnitsTableSetsRangeAndCaption) {
    model.Init();
    EXPECT_EQ(scope.yUnits, "Volts");
    EXPECT_DOUBLE_EQ(scope.lower, -10.0);
    EXPECT_DOUBLE_EQ(scope.upper, 10.0);
    EXPECT_EQ(scope.decimals, 4);

    struct Row { int code; double lower, upper; const char* text; };
    for (const Row& r : {Row{0, -10, 10, "mdeg"}, Row{1, -0.01, 0.01, "delta A"},
                         Row{2, 0, 5, "Absorbance"}, Row{3, 0, 100, "Transmission (%)"},
                         Row{4, 0, 10, "Volts"}, Row{5, 0, 1, "Polarization"},
                         Row{6, -10, 10, "Anisotropy"}, Row{7, 0, 65000, "Intensity"},
                         Row{9, -10, 10, "Signal"}, Row{-1, -10, 10, "Signal"}}) {
        // Puts a reading in the history first, otherwise the empty check below would pass without
        // the units change doing anything. 0.0 lies inside the starting fitted range, so it causes
        // no refit.
        model.AddValue(0.0);
        model.OnSignalUnits(r.code);
        EXPECT_EQ(scope.yUnits, r.text) << r.code;
        EXPECT_DOUBLE_EQ(scope.lower, r.lower) << r.code;
        EXPECT_DOUBLE_EQ(scope.upper, r.upper) << r.code;
        EXPECT_TRUE(model.History().empty()) << "units forget the history";
    }
    // One repaint for each of the ten rows; Init and the in-range readings add none.
    EXPECT_EQ(scope.invalidations, 10);
    // The fitted data range survives a units change.
    EXPECT_DOUBLE_EQ(model.AutoLower(), -1e-5);
    EXPECT_DOUBLE_EQ(model.AutoUpper(), 1e-5);
}

TEST_F(OScopeModelTest, HistoryKeepsTheLastHundredReadings) {
    // Readings run from 0 to 100e-7, which is the upper end of the fitted range. The 101st pushes
    // out the first, 0.0, so the oldest one left is 1e-7.
    for (int i = 0; i < 101; ++i) model.AddValue(i * 1e-7); // all inside the fitted range
    ASSERT_EQ(model.History().size(), 100u);
    EXPECT_DOUBLE_EQ(model.History().front(), 1e-7);
    EXPECT_EQ(scope.points.size(), 101u) << "inside the range each reading is one point";
    // Auto-scaling sees only the kept readings.
    model.AutoScale();
    EXPECT_DOUBLE_EQ(model.AutoLower(), 1e-7);
    EXPECT_DOUBLE_EQ(model.AutoUpper(), 100e-7);
}

TEST_F(OScopeModelTest, AReadingOutsideTheFittedRangeRefitsAndReplots) {
    model.Init();
    model.OnSignalUnits(2); // Absorbance, 0 .. 5
    model.AddValue(0.0);
    model.AddValue(6.2);
    EXPECT_DOUBLE_EQ(model.AutoLower(), -1e-5);
    EXPECT_DOUBLE_EQ(model.AutoUpper(), 6.2);
    // The axis gets a tenth of the fitted span as margin at each end, while AutoLower and
    // AutoUpper stay without it.
    const double m = (6.2 + 1e-5) / 10.0;
    EXPECT_DOUBLE_EQ(scope.lower, -1e-5 - m);
    EXPECT_DOUBLE_EQ(scope.upper, 6.2 + m);
    // 0.0 drawn once, then both readings drawn again.
    EXPECT_EQ(scope.points, (std::vector<double>{0.0, 0.0, 6.2}));

    // A lower reading grows the range downwards; it never shrinks by itself.
    model.AddValue(-1.0);
    EXPECT_DOUBLE_EQ(model.AutoLower(), -1.0);
    EXPECT_DOUBLE_EQ(model.AutoUpper(), 6.2);
    model.AddValue(3.0);
    EXPECT_DOUBLE_EQ(model.AutoLower(), -1.0);
    // Three points so far, three more when -1.0 refits and replots the history, and one for 3.0,
    // which fits: 7.
    EXPECT_EQ(scope.points.size(), 7u);
}

TEST_F(OScopeModelTest, AutoScaleAndZoomOut) {
    // All equal: the axis is left alone.
    for (int i = 0; i < 5; ++i) model.AddValue(0.0);
    const int ranges = scope.ranges;
    model.AutoScale();
    EXPECT_EQ(scope.ranges, ranges);

    model.AddValue(1.0); // refits to -1e-5 .. 1
    model.AutoScale();   // the data: 0 .. 1
    EXPECT_DOUBLE_EQ(model.AutoLower(), 0.0);
    EXPECT_DOUBLE_EQ(model.AutoUpper(), 1.0);
    EXPECT_DOUBLE_EQ(scope.lower, -0.1);
    EXPECT_DOUBLE_EQ(scope.upper, 1.1);

    const size_t before = scope.points.size();
    model.ZoomOut();
    // Zooming out adds half the span at each end: 0 .. 1 becomes -0.5 .. 1.5. The margin is then a
    // tenth of the new span of 2, giving -0.7 .. 1.7 on the axis.
    EXPECT_DOUBLE_EQ(model.AutoLower(), -0.5);
    EXPECT_DOUBLE_EQ(model.AutoUpper(), 1.5);
    EXPECT_DOUBLE_EQ(scope.lower, -0.7);
    EXPECT_DOUBLE_EQ(scope.upper, 1.7);
    EXPECT_EQ(scope.points.size(), before + model.History().size()) << "history replotted";

    // An empty history does not auto-scale.
    model.OnSignalUnits(4);
    // Counted after the units change, because that call sets a range itself.
    const int r2 = scope.ranges;
    model.AutoScale();
    EXPECT_EQ(scope.ranges, r2);
}

TEST_F(OScopeModelTest, ABrokenReadingIsNotKept) {
    model.AddValue(std::numeric_limits<double>::quiet_NaN());
    model.AddValue(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(model.History().empty());
    EXPECT_TRUE(scope.points.empty());
}

TEST(OScopeScaleTest, PixelsAndLabels) {
    OScopeScale s;
    s.SetRange(0.0, 10.0, 4, 200);
    EXPECT_DOUBLE_EQ(s.verticalFactor, 20.0);
    EXPECT_EQ(s.YOf(0.0, 210), 210);
    EXPECT_EQ(s.YOf(10.0, 210), 10);
    // 2.51 x 20 is 50.2 pixels, which lands on whole row 50 above the base at 210.
    EXPECT_EQ(s.YOf(2.51, 210), 210 - 50);
    EXPECT_EQ(s.Label(2.5), "2.5000");
    EXPECT_FALSE(s.HasZeroLine());
    // 10 has a base-10 logarithm of 1: (1 + 4 + 4) x 6.
    EXPECT_EQ(s.LeftEdge(), 54);
    s.SetRange(-65000.0, 0.0, 1, 200);
    // The logarithm of 65000 is about 4.8 and counts as 4; the sign of the lower limit adds no
    // width.
    EXPECT_EQ(s.LeftEdge(), (4 + 1 + 4) * 6);
    s.SetRange(-0.01, 0.01, 4, 100);
    EXPECT_TRUE(s.HasZeroLine());
    // The logarithm of 0.01 is -2, and its size, 2, is what counts towards the width.
    EXPECT_EQ(s.LeftEdge(), (2 + 4 + 4) * 6);
    // Far off the plot stays a sane pixel row.
    EXPECT_LT(s.YOf(1e300, 100), 0);
}

} // namespace
