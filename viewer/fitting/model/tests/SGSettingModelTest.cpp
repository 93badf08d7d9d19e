/*
 * Drives the smoothing model directly, without its dialog. Each test creates a filter, hands the
 * model a pointer to it, supplies x values and traces and calls Initialise; where a width matters
 * it passes box text to OnWindowSizeChanged. The model then sets the filter's window, refills the
 * smoothed and residual traces and answers whether the box text must be rewritten. The filter
 * belongs to the test and carries state between calls, so it is declared before the model that
 * uses it.
 */
#include "viewer/fitting/SGSettingModel.h"

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/Dimension.h"
#include "datamodel/Smoothing.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

using fitting::SGSettingModel;

namespace {

// Multiplies instead of summing steps, so rounding does not build up along the axis. A negative
// step gives a descending axis, and the result also serves as a straight-line trace.
std::vector<double> Xs(int n, double from = 0.0, double step = 1.0) {
    std::vector<double> x;
    for (int i = 0; i < n; ++i)
        x.push_back(from + step * i);
    return x;
}

// A noisy parabola: order-2 smoothing keeps the parabola, the residual is
// the ripple.
std::vector<double> Noisy(int n) {
    // The ripple flips sign at every point, -0.3 at even i and +0.3 at odd i: i = 0 gives 2.7, i =
    // 1 gives 2.35.
    std::vector<double> y;
    for (int i = 0; i < n; ++i)
        y.push_back(0.05 * i * i - i + 3.0 + ((i % 2) ? 0.3 : -0.3));
    return y;
}

// Refuses windows above its limit.
class LimitedFilter : public CSGFilter {
public:
    // The limit counts window points, not the half width: 7 still admits half width 3, since 2 * 3
    // + 1 = 7.
    explicit LimitedFilter(int limit) : CSGFilter(3, 2), m_limit(limit) {}
    bool Smooth(const QLIB::Array<float>& in, QLIB::Array<float>& out) override {
        // The window is read on every call, so the same object fails while the window is too wide
        // and works again once it is set back.
        if (GetWindow() > m_limit)
            return false;
        return CSGFilter::Smooth(in, out);
    }

private:
    int m_limit;
};

} // namespace

TEST(SGSettingModelTest, HalfWidthRules) {
    struct Case {
        int points;
        const char* text;
        int halfWidth;
        const char* boxText; // null: the box keeps its text
    };
    // The width is held between 1 and (points - 1) / 2 in integer division: 20 points give 9, 21
    // give 10, 3 give 1. Only a cut from above rewrites the box; text that is raised to 1 or is no
    // number stays as typed.
    const std::vector<Case> cases = {
        {20, "3", 3, nullptr},
        {20, "0", 1, nullptr},
        {20, "-4", 1, nullptr},
        {20, "abc", 1, nullptr},
        {20, "", 1, nullptr},
        {20, "9", 9, nullptr},
        // An even trace: 2m + 1 may not exceed n, so m is at most 9, not 10.
        {20, "10", 9, "9"},
        {21, "10", 10, nullptr},
        {21, "1000", 10, "10"},
        {3, "5", 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, '" + c.text + "'");
        // A fresh filter for every case, because the model leaves its last window in the filter.
        CSGFilter filter(3, 2);
        SGSettingModel model(&filter);
        model.SetXValues(Xs(c.points));
        model.AddTrace({Noisy(c.points), "t"}, 0, 1);
        EXPECT_EQ(model.Initialise(), "1");
        std::string box;
        const bool rewrite = model.OnWindowSizeChanged(c.text, box);
        EXPECT_EQ(model.HalfWidth(), c.halfWidth);
        EXPECT_EQ(filter.GetWindow(), 2 * c.halfWidth + 1);
        EXPECT_EQ(rewrite, c.boxText != nullptr);
        // The box string is compared only when a rewrite was announced.
        if (c.boxText) {
            EXPECT_EQ(box, c.boxText);
        }
        EXPECT_EQ(model.Smoothed()[0].values.size(), static_cast<std::size_t>(c.points));
    }
}

TEST(SGSettingModelTest, SmoothedAndResidualTracesAddUpToTheOriginal) {
    CSGFilter filter(3, 2);
    SGSettingModel model(&filter);
    const int n = 41;
    model.SetXValues(Xs(n));
    model.AddTrace({Noisy(n), "first"}, 0, 4);
    model.AddTrace({Xs(n, 1.0, 0.5), "second"}, 0, 5);
    model.Initialise();
    std::string box;
    // Half width 4 makes a 9-point window. A quadratic fit over it weights an alternating ripple
    // by -41/231, about -0.18, so the residual inside the trace is near 0.35 and not exactly 0.3;
    // the tolerance of 0.1 below covers that.
    model.OnWindowSizeChanged("4", box);
    ASSERT_EQ(model.Smoothed().size(), 2u);
    // The 4 is the number given to AddTrace, not the half width, which happens to be 4 too; the
    // second trace's 5 tells them apart.
    EXPECT_EQ(model.Smoothed()[0].name, "Smooth (s) : 4");
    EXPECT_EQ(model.Residuals()[1].name, "Smooth (r) : 5");
    const auto& y = model.Originals()[0].values;
    const auto& s = model.Smoothed()[0].values;
    const auto& r = model.Residuals()[0].values;
    // The filter works on float arrays while the traces are double, so the sum is compared with a
    // tolerance.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(s[i] + r[i], y[i], 1e-5);
    // Inside the trace the ripple is what is taken away.
    for (int i = 10; i < 30; ++i)
        EXPECT_NEAR(std::fabs(r[i]), 0.3, 0.1) << i;
    // A straight line comes through unchanged.
    for (double v : model.Residuals()[1].values)
        EXPECT_NEAR(v, 0.0, 1e-4);
}

TEST(SGSettingModelTest, TooFewPointsAreNotSmoothed) {
    // Records message boxes so that they can be counted; declared before the scope that points to
    // it, so it is destroyed after it.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    CSGFilter filter(3, 2);
    SGSettingModel model(&filter);
    // Two points cannot fill even the smallest window, 2 * 1 + 1 = 3.
    model.SetXValues({1, 2});
    model.AddTrace({{5, 7}, "short"}, 0, 1);
    model.Initialise();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, SGSettingModel::kTooFewPointsMessage);
    // The original passes through as its own smoothed trace with a zero residual, so the two still
    // add up. A width typed later must not change this.
    EXPECT_EQ(model.Smoothed()[0].values, (std::vector<double>{5, 7}));
    EXPECT_EQ(model.Residuals()[0].values, (std::vector<double>{0, 0}));
    std::string box;
    model.OnWindowSizeChanged("3", box);
    EXPECT_EQ(model.Smoothed()[0].values, (std::vector<double>{5, 7}));
}

TEST(SGSettingModelTest, FilterFailureBringsBackTheLastGoodWidthAndResults) {
    LimitedFilter filter(7);
    SGSettingModel model(&filter);
    model.SetXValues(Xs(30));
    model.AddTrace({Noisy(30), "t"}, 0, 1);
    model.Initialise();
    std::string box;
    EXPECT_FALSE(model.OnWindowSizeChanged("3", box));
    // A copy, so that the comparison at the end is with the values from before the failed run.
    const auto kept = model.Smoothed()[0].values;
    // Half width 6 needs 13 points, which 30 points allow, so it is the filter that refuses. The
    // true result means that the box must be rewritten, not that smoothing worked.
    EXPECT_TRUE(model.OnWindowSizeChanged("6", box));
    EXPECT_EQ(box, "3");
    EXPECT_EQ(model.HalfWidth(), 3);
    EXPECT_EQ(filter.GetWindow(), 7);
    EXPECT_EQ(model.Smoothed()[0].values, kept);
}

TEST(SGSettingModelTest, ReplaceIsRefusedForMarkedTracesAndLiveWindows) {
    // Variant 0 is the plain case, 1 marks the second trace, 2 declares a live window. One marked
    // trace is enough to refuse replacement for the whole model.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        CSGFilter filter(3, 2);
        SGSettingModel model(&filter);
        model.SetXValues(Xs(10));
        model.AddTrace({Noisy(10), "a"}, 0, 1);
        model.AddTrace({Noisy(10), "b"}, variant == 1 ? 1 : 0, 2);
        model.SetLiveWindow(variant == 2);
        model.Initialise();
        EXPECT_EQ(model.ReplaceAllowed(), variant == 0);
        // When replacement is not allowed, the request is ignored and the flag stays false.
        model.SetReplaceOriginal(true);
        EXPECT_EQ(model.ReplaceOriginal(), variant == 0);
        EXPECT_FALSE(model.SaveResidual());
    }
}

TEST(SGSettingModelTest, PreviewLimitsRunAscendingOverEveryTrace) {
    CSGFilter filter(3, 2);
    SGSettingModel model(&filter);
    model.SetXValues(Xs(10, 260.0, -2.0)); // 260 down to 242
    model.AddTrace({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "up"}, 0, 1);
    model.AddTrace({{0, 0, 0, -5, 0, 0, 0, 0, 0, 0}, "dip"}, 0, 2);
    model.Initialise();
    // The lowest y comes from the second trace and the highest from the first, so limits taken
    // from one trace alone would fail. The x limits are in ascending order although the axis
    // descends.
    const auto limits = model.UpperLimits();
    EXPECT_EQ(limits.xMin, 242.0);
    EXPECT_EQ(limits.xMax, 260.0);
    EXPECT_EQ(limits.yMin, -5.0);
    EXPECT_EQ(limits.yMax, 10.0);

    // A stopped run: points never measured (missing values) lead or end the
    // traces; the limits are those of the measured points.
    const double nan = std::nan("");
    SGSettingModel stopped(&filter);
    stopped.SetXValues(Xs(10, 260.0, -2.0));
    // Comparisons with NaN are false, so a minimum or maximum started from the leading NaN would
    // never move off it.
    stopped.AddTrace({{nan, 2, 3, 4, 5, 6, 7, nan, nan, nan}, "stopped"}, 0, 1);
    stopped.Initialise();
    const auto measured = stopped.UpperLimits();
    EXPECT_EQ(measured.yMin, 2.0);
    EXPECT_EQ(measured.yMax, 7.0);
}

namespace {

CDataSet ThreeTraceSet(int points) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension wavelength("Wavelength", points);
    for (int k = 0; k < points; ++k)
        wavelength[k] = static_cast<float>(200 + k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 3);
    for (int t = 0; t < 3; ++t)
        temperature[t] = static_cast<float>(20 + 10 * t);
    store.AddDimension(temperature);
    for (int t = 0; t < 3; ++t) {
        // SetDataValue is given no temperature index; the position set here decides which trace
        // the values go to.
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < points; ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(t + std::sin(0.3 * k)));
    }
    store.selection.Reset(store);
    CDataSet set;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(set.ExtractTraces(store, 0, 1, 0, -1));
    return set;
}

} // namespace

TEST(SGSettingModelTest, ResultDataSetsCarryTracesKindsAndHistory) {
    const int n = 25;
    CDataSet view = ThreeTraceSet(n);
    ASSERT_EQ(view.GetTraceCount(), 3);
    // Distinct counter values, so that the checks below show each one carried over unchanged and
    // not mixed up or advanced by the new traces.
    view.SetKindCounter(kKindSmoothed, 4);
    view.SetKindCounter(kKindSmoothResidual, 2);
    CSGFilter filter(3, 2);
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        SGSettingModel model(&filter);
        model.SetXValues(view.GetXValues());
        // Only two of the view's three traces are added, so the result's count of 2 must come from
        // the model and not from the view.
        for (int i = 0; i < 2; ++i)
            model.AddTrace({view.GetValues()[i], "T" + std::to_string(i)}, 0, i + 1);
        model.Initialise();
        std::string box;
        model.OnWindowSizeChanged("3", box);
        model.SetReplaceOriginal(replace);

        const CDataSet smoothed = model.GetSmoothedDataSet(view);
        ASSERT_EQ(smoothed.GetTraceCount(), 2);
        EXPECT_EQ(smoothed.GetValues()[1], model.Smoothed()[1].values);
        EXPECT_EQ(smoothed.GetTraceKinds(), (std::vector<int>{kKindSmoothed, kKindSmoothed}));
        EXPECT_EQ(smoothed.GetDerivedFlags(), (std::vector<int>{1, 1}));
        EXPECT_EQ(smoothed.GetZValues(), (std::vector<double>{0, 1}));
        EXPECT_EQ(smoothed.GetKindCounters()[kKindSmoothed], 4);
        // Only the new steps: the window's own history stays with the window.
        ASSERT_EQ(smoothed.GetHistory().GetCount(), 2);
        // One entry per trace in the order added: entry 1 belongs to T1, whose number is 2.
        const HistoryEntry& entry = smoothed.GetHistory()[1];
        EXPECT_EQ(entry.GetAction(), "Smooth");
        EXPECT_EQ(entry.GetProgramName(), "Qel-Data Viewer");
        EXPECT_EQ(entry.GetProgramVersion(), "4.4.2.0");
        // The half width, not the window length.
        EXPECT_EQ(entry.GetDetail(),
                  std::string("Original Trace : \\..T1\r\n") +
                      (replace ? "Replaced with smoothed line\r\n"
                               : "Smoothed Trace : \\..Smooth (s) : 2\r\n") +
                      "Window Size    : 3\r\n");

        // Checked in both rounds with the same expected text: replacing the originals does not
        // alter the residual set or its history.
        const CDataSet residual = model.GetResidualDataSet(view);
        ASSERT_EQ(residual.GetTraceCount(), 2);
        EXPECT_EQ(residual.GetValues()[0], model.Residuals()[0].values);
        EXPECT_EQ(residual.GetTraceKinds(),
                  (std::vector<int>{kKindSmoothResidual, kKindSmoothResidual}));
        EXPECT_EQ(residual.GetKindCounters()[kKindSmoothResidual], 2);
        const HistoryEntry& first = residual.GetHistory()[0];
        EXPECT_EQ(first.GetAction(), "Smooth:");
        EXPECT_EQ(first.GetDetail(), "Original Trace : \\..T0\r\nResidual Trace : \\..Smooth (r) : "
                                     "1\r\nWindow Size    : 3\r\n");
    }
}
