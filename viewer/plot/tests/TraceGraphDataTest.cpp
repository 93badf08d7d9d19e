// Loading, ranges, auto-scale and colours of the graph.

#include "viewer/plot/TraceGraphModel.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Not-a-number and infinite inputs stand for the points a graph has to leave out.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first row sets the width, so the list needs at least one row, and the rows should be equally
// long.
Matrix Rows(std::initializer_list<std::vector<double>> rows) {
    Matrix m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()), 0.0);
    int i = 0;
    for (const auto& r : rows)
        m[i++] = r;
    return m;
}

// Passes the matrix's row count as the number of traces. Empty states and marks leave the graph to
// fill in its own defaults.
bool Load(TraceGraphModel& g, const std::vector<double>& x, const Matrix& m, std::vector<int> states = {},
          std::vector<int> marks = {}) {
    return g.SetData(x, m, {}, {}, states, marks, m.GetRowCount());
}

// The presenter is declared before the scope object that points to it, so it is built first and
// destroyed last. Message boxes raised by a test land in it and can be counted.
class TraceGraphDataTest : public ::testing::Test {
protected:
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
};

} // namespace

TEST_F(TraceGraphDataTest, SetDataRefusals) {
    // Each row gives the input and the one message expected. Where two things are wrong, as with
    // no x values and an empty matrix, the row also fixes which check comes first.
    const struct {
        std::vector<double> x;
        Matrix m;
        int logX;
        const char* message; // null: loads
    } cases[] = {
        {{1, 2, 3}, Matrix(2, 3, 1.0), 0, nullptr},
        {{1, 2, 3}, Matrix(2, 4, 1.0), 0, "Data matrix size mismatch."},
        {{}, Matrix(), 0, "No x-axis data."}, // before the matrix is looked at
        {{}, Matrix(2, 3, 1.0), 0, "No x-axis data."},
        {{1, 2}, Matrix(), 0, "Data matrix is empty."},
        {{1, 2}, Matrix(2, 0, 0.0), 0, "Data matrix is empty."},
        {{-1, 0, -3}, Matrix(1, 3, 1.0), 1, "No x-axis data after removing negative log values."},
        {{-1, kNaN, kInf}, Matrix(1, 3, 1.0), 1, "No x-axis data after removing negative log values."},
    };
    for (const auto& c : cases) {
        // The presenter is shared by all rows, so without this the count of 1 below would include
        // earlier messages.
        presenter.Clear();
        TraceGraphModel g(false);
        // Set before loading, because whether any x value is left on a logarithmic axis is part of
        // what SetData returns.
        g.SetLogX(c.logX);
        const bool loaded = Load(g, c.x, c.m);
        EXPECT_EQ(loaded, c.message == nullptr);
        EXPECT_EQ(g.IsDataValid(), loaded);
        if (c.message) {
            ASSERT_EQ(presenter.Count(), 1u) << c.message;
            const auto box = presenter.Boxes()[0];
            EXPECT_EQ(box.text, c.message);
            // The masks keep only the button and icon bits, so other style flags of the box do not
            // matter here.
            EXPECT_EQ(box.style & (MB_TYPEMASK | MB_ICONMASK), unsigned(MB_OK | MB_ICONHAND));
        } else {
            EXPECT_EQ(presenter.Count(), 0u);
        }
    }
}

TEST_F(TraceGraphDataTest, LogarithmicAxesAndMissingPoints) {
    TraceGraphModel g(false);
    g.SetLogX(1);
    // -1 and 0 have no logarithm, so the first two columns go from both rows: x 10 and 100 become
    // 1 and 2, and the rows keep 3, 4 and 7, 8.
    ASSERT_TRUE(Load(g, {-1, 0, 10, 100}, Rows({{1, 2, 3, 4}, {5, 6, 7, 8}})));
    EXPECT_EQ(g.GetPointCount(), 2);
    EXPECT_EQ(g.GetRemovedPoints(), 2);
    EXPECT_EQ(g.GetXValues(), (std::vector<double>{1, 2}));
    EXPECT_EQ(g.GetTraceValues()[0], (std::vector<double>{3, 4}));
    EXPECT_EQ(g.GetTraceValues()[1], (std::vector<double>{7, 8}));

    TraceGraphModel y(false);
    y.SetLogY(1);
    // A bad y value, unlike a bad x value, does not remove its column: it becomes kMissing in
    // place, so the others still match their x. 100 becomes 2 and 0.001 becomes -3.
    ASSERT_TRUE(Load(y, {1, 2, 3, 4, 5, 6}, Rows({{0, -5, 100, kNaN, kInf, 0.001}})));
    const double missing = TraceGraphModel::kMissing;
    // The comparison works only because kMissing equals itself, which a not-a-number would not.
    EXPECT_EQ(y.GetTraceValues()[0], (std::vector<double>{missing, missing, 2, missing, missing, -3}));

    // x values that are no numbers are left out of the x extent.
    TraceGraphModel n(false);
    // Only 2 and 5 are finite, so they alone make the extent, although the first and last values
    // are not numbers.
    ASSERT_TRUE(Load(n, {kNaN, 2, kInf, 5, -kInf}, Rows({{1, 2, 3, 4, 5}})));
    EXPECT_EQ(n.GetDataXMin(), 2.0);
    EXPECT_EQ(n.GetDataXMax(), 5.0);
    EXPECT_FALSE(n.IsXDescending());
}

TEST_F(TraceGraphDataTest, SharedXValuesAreKeptOnALinearAxisAndNeverChanged) {
    using X = std::shared_ptr<const std::vector<double>>;
    // One matrix object is handed to every graph below, so a change made through one of them would
    // show in the others.
    const auto values = std::make_shared<const Matrix>(Rows({{1, 2, 3, 4}}));
    const X x = std::make_shared<const std::vector<double>>(std::vector<double>{-1, 1, 10, 100});
    const std::vector<double> before = *x;

    // Linear: the caller's x values themselves are drawn, not a copy.
    TraceGraphModel g(false);
    ASSERT_TRUE(g.SetData(x, values, {}, {}, {}, {}, 1));
    // Compares addresses, not contents: equal values in a copy would fail.
    EXPECT_EQ(&g.GetXValues(), x.get());

    // Logarithmic: the graph holds log10 of the positive ones; the caller's stay.
    TraceGraphModel lg(false);
    lg.SetLogX(1);
    ASSERT_TRUE(lg.SetData(x, values, {}, {}, {}, {}, 1));
    // -1 is dropped and 1, 10, 100 become 0, 1, 2 in storage of the graph's own.
    EXPECT_EQ(lg.GetXValues(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(*x, before);

    // Handed the same values again with other x values (shared or not, of
    // the same length), the graph takes the new x values.
    const struct {
        int logX;
        bool sharedX;
    } cases[] = {{0, true}, {0, false}, {1, true}, {1, false}};
    for (const auto& c : cases) {
        TraceGraphModel h(false);
        h.SetLogX(c.logX);
        ASSERT_TRUE(h.SetData(x, values, {}, {}, {}, {}, 1));
        // Same length as before but all positive, so on a logarithmic axis all four stay, as 0 to
        // 3.
        const std::vector<double> moved{1, 10, 100, 1000};
        ASSERT_TRUE(c.sharedX ? h.SetData(std::make_shared<const std::vector<double>>(moved), values, {}, {}, {},
                                          {}, 1)
                              : h.SetData(moved, values, {}, {}, {}, {}, 1));
        EXPECT_EQ(h.GetXValues(), c.logX ? (std::vector<double>{0, 1, 2, 3}) : moved) << c.logX << c.sharedX;
        EXPECT_EQ(h.GetDataXMax(), c.logX ? 3.0 : 1000.0) << c.logX << c.sharedX;
        // With the first x values a logarithmic graph had removed one point (-1); the count must
        // start afresh with each load.
        EXPECT_EQ(h.GetRemovedPoints(), 0);
    }
    // A null pointer is no x values.
    EXPECT_FALSE(g.SetData(X(), values, {}, {}, {}, {}, 1));
    EXPECT_FALSE(g.IsDataValid());
}

TEST_F(TraceGraphDataTest, DataRangeAndDirection) {
    TraceGraphModel g(false);
    // Equal x values have no extent, so one unit is added on each side: 3 becomes 2..4.
    ASSERT_TRUE(Load(g, {3, 3, 3}, Matrix(1, 3, 0.0)));
    EXPECT_EQ(g.GetDataXMin(), 2.0);
    EXPECT_EQ(g.GetDataXMax(), 4.0);
    ASSERT_TRUE(Load(g, {5, 4, 3}, Matrix(1, 3, 0.0)));
    EXPECT_TRUE(g.IsXDescending());
    // Falling x values are kept in the caller's order and only flagged as descending.
    EXPECT_EQ(g.GetXValues(), (std::vector<double>{5, 4, 3}));
    EXPECT_EQ(g.GetRangeFirst(), 0);
    // First and last are point indices, not x values: three points give 0 and 2.
    EXPECT_EQ(g.GetRangeLast(), 2);
    // States and marks the caller did not give: present, unmarked.
    ASSERT_TRUE(Load(g, {1, 2}, Matrix(3, 2, 0.0), {2}));
    EXPECT_EQ(g.GetTraceStates(), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(g.GetTraceMarks(), (std::vector<int>{0, 0, 0}));
}

TEST_F(TraceGraphDataTest, XRange) {
    // a and b go in, x0 and x1 must come out. Reversed bounds are put in order (7, 2 gives 2..7),
    // and the automatic case ignores them for the data's extent 1..5.
    const struct {
        bool automatic;
        double a, b;
        double x0, x1;
    } cases[] = {
        {false, 7, 2, 2, 7},       {false, 3, 3, -9, 9},       {true, 100, 200, 1, 5},
        {false, 1, 1 + 1e-9, -9, 9}, // a span the scale refuses
        {false, 0, kInf, -9, 9},   {false, kNaN, 1, -9, 9},
    };
    for (const auto& c : cases) {
        TraceGraphModel g(false);
        ASSERT_TRUE(Load(g, {1, 5}, Matrix(1, 2, 0.0)));
        // A known range set beforehand: a refused call must leave -9..9 standing.
        g.SetXRange(false, -9, 9);
        g.SetXRange(c.automatic, c.a, c.b);
        EXPECT_EQ(g.GetXRange().x, c.x0) << c.a << " " << c.b;
        EXPECT_EQ(g.GetXRange().y, c.x1) << c.a << " " << c.b;
    }
}

TEST_F(TraceGraphDataTest, YRangeOnLinearAndLogarithmicAxes) {
    // Bounds are given as data values and stored as the axis shows them, so on a logarithmic axis
    // 1..1000 becomes 0..3, in whichever order they come. Refused bounds leave the -9..9 set
    // first.
    const struct {
        int logY;
        double a, b;
        double y0, y1;
    } cases[] = {
        {1, 1, 1000, 0, 3},      {1, 1000, 1, 0, 3},     {0, 1, 1000, 1, 1000}, {0, -5, 5, -5, 5},
        {1, 0, 1000, -9, 9},     {1, -1, 10, -9, 9},     {1, 10, -1, -9, 9},    // no logarithm: refused
        {0, 4, 4, -9, 9},        {0, 4, 4 + 1e-10, -9, 9},
    };
    for (const auto& c : cases) {
        TraceGraphModel g(false);
        g.SetYRange(false, -9, 9); // linear while the start range is set
        g.SetLogY(c.logY);
        g.SetYRange(false, c.a, c.b);
        EXPECT_DOUBLE_EQ(g.GetYRange().x, c.y0) << c.logY << " " << c.a << " " << c.b;
        EXPECT_DOUBLE_EQ(g.GetYRange().y, c.y1) << c.logY << " " << c.a << " " << c.b;
    }
}

TEST_F(TraceGraphDataTest, AutoScaleOverPresentTracesInTheVisibleRange) {
    TraceGraphModel g(false);
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Matrix m = Rows({{0, 1, 2, 3, 4, 5, 6, 7, 8, 90},          // present; its last point is the top
                     {-50, -50, -50, -50, -50, -50, -50, -50, -50, -50}, // removed
                     {5, 5, 5, -7, 5, 5, 5, 5, 5, 5}});       // baseline: not counted
    // State 1 is a present trace, 0 a removed one and 2 a baseline; only the first row may count.
    ASSERT_TRUE(Load(g, x, m, {1, 0, 2}));
    // The x range has to be set before AutoScaleY, which looks only at points inside it. Automatic
    // here means all of 0..9, including the last point with its 90.
    g.SetXRange(true, 0, 0);
    g.AutoScaleY();
    EXPECT_FALSE(g.AutoScaleEmpty());
    EXPECT_EQ(g.GetDataYMin(), 0.0);
    EXPECT_EQ(g.GetDataYMax(), 90.0);
    // The automatic y range takes over the extent AutoScaleY has just found, so the order of these
    // calls matters.
    g.SetYRange(true, 0, 0);
    EXPECT_EQ(g.GetYRange().x, 0.0);
    EXPECT_EQ(g.GetYRange().y, 90.0);

    // x 3..5 widened by one x step, up to but not including 6: points 2..5.
    g.SetXRange(false, 3, 5);
    g.AutoScaleY();
    // The first row's values equal x up to 8, so the extent 2..5 shows directly which points were
    // taken.
    EXPECT_EQ(g.GetDataYMin(), 2.0);
    EXPECT_EQ(g.GetDataYMax(), 5.0);

    // No present trace: nothing changes but the empty flag.
    ASSERT_TRUE(Load(g, x, m, {0, 0, 2}));
    g.SetXRange(true, 0, 0);
    g.AutoScaleY();
    EXPECT_TRUE(g.AutoScaleEmpty());
    // The scaling before the reload had left 2..5; neither bound may still show it.
    EXPECT_EQ(g.GetDataYMin(), 0.0);
    EXPECT_EQ(g.GetDataYMax(), 0.0);
}

TEST_F(TraceGraphDataTest, AutoScaleTakesTheSamePointsWhateverTheOrderOfX) {
    // The points x = 0..99 with v = x * 37 mod 101, in rising, falling and
    // mixed order (neighbours swapped, so the first step is 1 in each). The
    // range 20..40 widened by one step takes x 19..40.
    struct Case {
        const char* name;
        std::vector<double> x;
    };
    std::vector<double> rising, falling, mixed;
    for (int j = 0; j < 100; ++j) {
        // Rising runs 0, 1, 2 and so on, falling 99, 98, 97, and mixed 1, 0, 3, 2.
        rising.push_back(j);
        falling.push_back(99 - j);
        mixed.push_back(j % 2 == 0 ? j + 1 : j - 1);
    }
    const Case cases[] = {{"rising", rising}, {"falling", falling}, {"mixed", mixed}};
    // 37 and 101 share no factor, so the values for x 0..99 are all different and jump about. A
    // point wrongly taken in can then show as a new low or high: x = 41 has the value 2, below the
    // lowest inside the range.
    const auto value = [](double x) { return static_cast<double>((static_cast<int>(x) * 37) % 101); };
    double low = 1e9, high = -1e9;
    // The expected extent is found by plain search: the low is 6 at x = 22 and the high is 100 at
    // x = 30.
    for (int x = 19; x <= 40; ++x) {
        low = std::min(low, value(x));
        high = std::max(high, value(x));
    }
    for (const Case& c : cases) {
        TraceGraphModel g(false);
        Matrix m(1, 100, 0.0);
        for (size_t j = 0; j < c.x.size(); ++j)
            m[0][j] = value(c.x[j]);
        ASSERT_TRUE(Load(g, c.x, m)) << c.name;
        g.SetXRange(false, 20, 40);
        for (int again = 0; again < 2; ++again) { // the order of x is kept between calls
            g.AutoScaleY();
            EXPECT_EQ(g.GetDataYMin(), low) << c.name;
            EXPECT_EQ(g.GetDataYMax(), high) << c.name;
        }
        // New x values for the same graph: their own order counts.
        std::vector<double> moved = c.x;
        // Moving every x by 50 and the range from 20..40 to 70..90 picks the same points again, so
        // low and high still hold. Positions kept from the old x values would pick others.
        for (double& x : moved)
            x += 50;
        ASSERT_TRUE(Load(g, moved, m)) << c.name;
        g.SetXRange(false, 70, 90);
        g.AutoScaleY();
        EXPECT_EQ(g.GetDataYMin(), low) << c.name << " moved";
        EXPECT_EQ(g.GetDataYMax(), high) << c.name << " moved";
    }
}

TEST_F(TraceGraphDataTest, AutoScaleSkipsMissingPointsAndWidensAFlatResult) {
    TraceGraphModel g(false);
    // Only the 3 at x = 2 survives: 1000 sits at an x that is no number, and the other values are
    // not finite. The second trace has nothing to give but must not make the result count as
    // empty.
    ASSERT_TRUE(Load(g, {1, 2, kNaN, 4}, Rows({{kNaN, 3, 1000, kInf}, {kNaN, kNaN, kNaN, kNaN}})));
    g.SetXRange(true, 0, 0);
    g.AutoScaleY();
    EXPECT_FALSE(g.AutoScaleEmpty());
    EXPECT_EQ(g.GetDataYMin(), 3.0);
    EXPECT_EQ(g.GetDataYMax(), 3.0);
    // A flat result cannot be an axis: one unit above and below it.
    g.SetYRange(true, 0, 0);
    EXPECT_EQ(g.GetYRange().x, 2.0);
    EXPECT_EQ(g.GetYRange().y, 4.0);

    TraceGraphModel log(false);
    log.SetLogY(1);
    // On this axis 0 and the whole second row are missing, while 10 and 1000 become 1 and 3.
    ASSERT_TRUE(Load(log, {1, 2, 3}, Rows({{0, 10, 1000}, {-1, -1, -1}})));
    log.SetXRange(true, 0, 0);
    log.AutoScaleY();
    EXPECT_EQ(log.GetDataYMin(), 1.0);
    EXPECT_EQ(log.GetDataYMax(), 3.0);

    // A single point scales too.
    TraceGraphModel one(false);
    // One point gives no distance between x values to widen the range by, yet it must still be
    // found.
    ASSERT_TRUE(Load(one, {7}, Rows({{2.5}})));
    one.SetXRange(true, 0, 0);
    one.AutoScaleY();
    EXPECT_FALSE(one.AutoScaleEmpty());
    EXPECT_EQ(one.GetDataYMax(), 2.5);
}

TEST_F(TraceGraphDataTest, TraceColours) {
    TraceGraphModel g(false);
    // k counts from 1, and 16 is back at the red of 1. No data is loaded yet, so these colours do
    // not depend on traces.
    const struct {
        int k;
        COLORREF colour;
    } table[] = {{1, RGB(255, 0, 0)},     {2, RGB(0, 0, 255)},     {3, RGB(0, 255, 0)},
                 {4, RGB(0, 255, 255)},   {5, RGB(255, 0, 255)},   {6, RGB(0, 0, 0)},
                 {12, RGB(128, 128, 128)}, {14, RGB(0, 255, 192)}, {15, RGB(64, 64, 64)},
                 {16, RGB(255, 0, 0)}};
    for (const auto& c : table)
        EXPECT_EQ(g.GetTraceColour(c.k), c.colour) << c.k;

    ASSERT_TRUE(Load(g, {1, 2}, Matrix(3, 2, 0.0)));
    g.SetColourMode(false);
    EXPECT_EQ(g.GetTraceColour(1), RGB(0, 0, 0));
    // Without colours the traces are greys, starting at black and here 79 apart: 0, 79, 158.
    EXPECT_EQ(g.GetTraceColour(2), RGB(79, 79, 79));
    EXPECT_EQ(g.GetTraceColour(3), RGB(158, 158, 158));
}

TEST_F(TraceGraphDataTest, RecomputeColoursPresentFirstBaselinesKeepTheirs) {
    TraceGraphModel g(false);
    // In order: present, removed, present, baseline.
    ASSERT_TRUE(Load(g, {1, 2}, Matrix(4, 2, 0.0), {1, 0, 1, 2}));
    // A second wheel with the same start and step gives the colours the graph's own should have
    // dealt out. NextColour moves the wheel on, so c1 to c4 must be taken in this order.
    CColourWheel wheel(RGB(255, 0, 0), 190.0f);
    const COLORREF c1 = wheel.NextColour(), c2 = wheel.NextColour(), c3 = wheel.NextColour(),
                   c4 = wheel.NextColour();
    // Loading took one wheel colour per trace.
    EXPECT_EQ(g.GetColourList(), (std::vector<COLORREF>{c1, c2, c3, c4}));
    EXPECT_FALSE(g.ColoursAssigned());
    g.RecomputeColours();
    EXPECT_TRUE(g.ColoursAssigned());
    // The present traces 0 and 2 come first and take c1 and c2; the removed trace 1 gets c3, and
    // the baseline keeps the c4 it had from loading.
    EXPECT_EQ(g.GetColourList(), (std::vector<COLORREF>{c1, c3, c2, c4}));
}

TEST_F(TraceGraphDataTest, TitlesFontsAndIntervalCounts) {
    TraceGraphModel g(false);
    EXPECT_EQ(g.GetXTitle(), "no title");
    // A null title leaves that title as it was, so y still reads "no title".
    g.SetTitles("Wavelength [nm]", nullptr);
    EXPECT_EQ(g.GetXTitle(), "Wavelength [nm]");
    EXPECT_EQ(g.GetYTitle(), "no title");
    const PlotFont defaults;
    EXPECT_EQ(g.GetTitleFont(), defaults);
    EXPECT_EQ(defaults.faceName, "Arial");
    EXPECT_EQ(defaults.weight, 100);
    EXPECT_EQ(defaults.quality, 2);
    // The getters return one less than the count handed in: 5 reads 4, 2 reads 1 and 10 reads 9. A
    // count of 1 would leave no interval, and y reads 4 instead of 0.
    g.SetIntervalCounts(5, 1);
    EXPECT_EQ(g.GetIntervalCountX(), 4);
    EXPECT_EQ(g.GetIntervalCountY(), 4);
    g.SetIntervalCounts(2, 10);
    EXPECT_EQ(g.GetIntervalCountX(), 1);
    EXPECT_EQ(g.GetIntervalCountY(), 9);
}
