/*
 * Checks the functions that turn a wavelength axis into page settings and back. Analysing reads
 * scan mode, step and bandwidths from a dimension's values and label into a WavelengthAxisState;
 * generating a list and building a label go the other way, from limits and options to points and
 * text. The label switches written by one side are those parsed by the other, so their spelling
 * must stay in step. The remaining tests cover ruler ranges, edit limits and which monochromator
 * types may scan.
 */
#include "panes/WavelengthAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Values are narrowed to float, so 300.05 does not survive exactly; comparisons on data from here
// need a tolerance or a float match.
Dimension Axis(const std::string& name, const std::vector<double>& v) {
    Dimension d(name, static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k) d[static_cast<int>(k)] = static_cast<float>(v[k]);
    return d;
}

// Both ends are included, so n points make n - 1 steps: 320 to 200 with 121 points is 1 apart. n
// must be at least 2, as 1 would divide zero by zero.
std::vector<double> Stepped(double from, double to, int n) {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) v.push_back(from + (to - from) * k / (n - 1));
    return v;
}

TEST(WavelengthAxis, AnalyseTellsModeStepAndTexts) {
    struct Case {
        std::vector<double> values;
        int mode;
        double step;
        bool stepShown;
        const char* stepText;
    };
    std::vector<double> offGrid = Stepped(320, 200, 121);
    // Moves one point from 270 to 270.02, which is enough to make the whole axis a list instead of
    // a range.
    offGrid[50] += 0.02;
    const Case cases[] = {
        {Stepped(320, 200, 121), kScanRange, 1.0, true, ""},
        {Stepped(200, 320, 121), kScanRange, 1.0, true, ""},
        {offGrid, kScanList, 0.1, false, ""},
        {{300, 250}, kScanList, 50.0, false, "----"},
        {{300}, kScanSingle, 0.1, false, "----"},
        {{300.01, 250, 300.05}, kScanList, 0.1, false, "----"},
    };
    for (const Case& c : cases) {
        WavelengthAxisState s;
        // Set beforehand so that a step left untouched can be recognised: the lists without a
        // usable step and the single point keep 0.1, while 300 and 250 give 50.
        s.scanStep = 0.1;
        EXPECT_EQ(AnalyseWavelengthDimension(s, Axis("Wavelength", c.values)),
                  static_cast<int>(c.values.size()));
        EXPECT_EQ(s.scanMode, c.mode) << c.values.size();
        EXPECT_NEAR(s.scanStep, c.step, 1e-4);
        EXPECT_EQ(s.stepShown, c.stepShown);
        EXPECT_EQ(s.stepText, c.stepText);
        EXPECT_FLOAT_EQ(s.scanStart, static_cast<float>(c.values.front()));
        EXPECT_FLOAT_EQ(s.scanEnd, static_cast<float>(c.values.back()));
    }
    WavelengthAxisState s;
    s.scanMode = kScanRange;
    s.pointCount = 7;
    // An empty dimension resets the scan mode but leaves the point count as it was.
    EXPECT_EQ(AnalyseWavelengthDimension(s, Dimension()), 0);
    EXPECT_EQ(s.scanMode, kScanNone);
    EXPECT_EQ(s.pointCount, 7);
}

TEST(WavelengthAxis, AnalyseReadsBandwidthTokens) {
    struct Case {
        const char* label;
        int type;
        double en, ex;
        bool separate;
        const char* text;
    };
    // An exit width counts only together with an entrance width, so "-ex 3" alone leaves both at
    // 1.0. Differing widths of 2 and 4 mark a separate exit, shown as dashes, for type 1 only;
    // type 5 keeps the values but shows the entrance width.
    const Case cases[] = {
        {"Wavelength -en 2.000000 -ex 2.000000 -iter -range", 5, 2.0, 2.0, false, "2.0"},
        {"Wavelength -iter -range", 5, 1.0, 1.0, false, ""},
        {"Wavelength -ex 3.000000 -iter", 5, 1.0, 1.0, false, ""},
        {"Wavelength -en 2.000000 -ex 4.000000 -iter", 1, 2.0, 4.0, true, "----"},
        {"Wavelength -en 2.000000 -ex 4.000000 -iter", 5, 2.0, 4.0, false, "2.0"},
    };
    for (const Case& c : cases) {
        WavelengthAxisState s;
        s.monoType = c.type;
        AnalyseWavelengthDimension(s, Axis(c.label, {300, 200}));
        EXPECT_DOUBLE_EQ(s.entranceBandwidth, c.en) << c.label;
        EXPECT_DOUBLE_EQ(s.exitBandwidth, c.ex) << c.label;
        EXPECT_EQ(s.separateExit, c.separate) << c.label;
        EXPECT_EQ(s.bandwidthText, c.text) << c.label;
    }
}

TEST(WavelengthAxis, GenerateRangeRunsDownwardWithinLimits) {
    struct Case {
        double start, end, step;
        size_t count;
        double first, last, usedStep;
    };
    // Points run from high to low whatever the order of the ends. The count is span / step + 1:
    // 120 / 1 + 1 = 121. A zero step and one of 0.01 both become 0.1, and a negative one loses its
    // sign. With 1000 to 0 the low end is cut to 160, giving 840 / 0.1 + 1 = 8401. From 2160 to
    // 160 a step of 0.1 would need 20001 points, so it is doubled to 0.2 and 10001 remain.
    const Case cases[] = {
        {200, 320, 1, 121, 320, 200, 1.0},
        {300, 200, 0, 1001, 300, 200, 0.1},
        {1000, 0, 0.01, 8401, 1000, 160, 0.1},
        {300, 200, -1, 101, 300, 200, 1.0},
        {2160, 160, 0.1, 10001, 2160, 160, 0.2},
    };
    for (const Case& c : cases) {
        WavelengthAxisState s;
        // Raised for the last case only; with 1000 its start of 2160 would be cut and the point
        // count never reached.
        s.maxWavelength = c.start > 1000 ? 3000 : 1000;
        std::vector<double> v;
        EXPECT_EQ(GenerateRangeList(s, c.start, c.end, c.step, v), static_cast<int>(c.count));
        ASSERT_EQ(v.size(), c.count) << c.start << " " << c.end;
        EXPECT_NEAR(v.front(), c.first, 1e-9);
        EXPECT_NEAR(v.back(), c.last, 1e-6);
        EXPECT_NE(s.stepText, "----");
        EXPECT_NEAR(std::atof(s.stepText.c_str()), c.usedStep, 1e-9);
    }
    WavelengthAxisState s;
    std::vector<double> v;
    // Both ends round to 250.0 at one decimal, so the range shrinks to one point and there is no
    // step to show.
    EXPECT_EQ(GenerateRangeList(s, 250.04, 250.01, 1, v), 1);
    EXPECT_EQ(s.highText, "250.0");
    EXPECT_EQ(s.lowText, "250.0");
    EXPECT_EQ(s.stepText, "----");
    // Both ends above the instrument: nothing to measure.
    EXPECT_EQ(GenerateRangeList(s, 1200, 1100, 1, v), 0);
    // A step that is not a number is treated like zero: 100 / 0.1 + 1 = 1001 points.
    EXPECT_EQ(GenerateRangeList(s, 300, 200, std::nan(""), v), 1001);
}

TEST(WavelengthAxis, LabelsByTypeOptionsAndMode) {
    struct Case {
        int type;
        bool separate, noFlyback, dual;
        int mode;
        const char* label;
    };
    // Only types 1 and 5 get bandwidth switches. The exit width of 3.0 is set in every case but
    // used only with a separate exit; otherwise the entrance width of 1.5 is written twice. The
    // mode comes last, and no mode adds no switch.
    const Case cases[] = {
        {5, false, false, false, kScanRange, "Wavelength -en 1.500000 -ex 1.500000 -iter -range"},
        {1, true, true, false, kScanList,
         "Wavelength -en 1.500000 -ex 3.000000 -iter -noflyback -list"},
        {1, false, false, false, kScanSingle, "Wavelength -en 1.500000 -ex 1.500000 -iter -single"},
        {0, false, false, false, kScanNone, "Wavelength -iter"},
        {2, false, true, false, kScanRange, "Wavelength -iter -noflyback -range"},
        {3, false, false, true, kScanRange, "Wavelength -iter -qzdual -range"},
        {3, false, false, false, kScanRange, "Wavelength -iter -range"},
    };
    for (const Case& c : cases) {
        WavelengthAxisState s;
        s.monoType = c.type;
        s.separateExit = c.separate;
        s.exitBandwidth = 3.0;
        s.noFlyback = c.noFlyback;
        s.dualMono = c.dual;
        s.scanMode = c.mode;
        Dimension axis = Axis("Wavelength", {300});
        BuildWavelengthLabel(s, 1.5, axis);
        EXPECT_EQ(axis.GetName(), c.label);
        EXPECT_EQ(axis.GetCount(), 1);
        EXPECT_DOUBLE_EQ(s.entranceBandwidth, 1.5);
    }
}

TEST(WavelengthAxis, RulerRangesFollowTheAxisAndKeepTheWavelength) {
    struct Case {
        std::vector<double> values;
        int mode;
        bool ok;
        double low, high;
    };
    // The margin depends on the values: a single point gets 100 on both sides, two points 50 apart
    // get 50, and the span of 120 gets 12, hence 188 to 332. The unsorted list goes by its first
    // and last value, 300 and 300.05, each widened by 20, so its 250 lies outside the ruler.
    const Case cases[] = {
        {{300}, 0, true, 200, 400},
        {{300, 250}, 0, true, 200, 350},
        {Stepped(320, 200, 121), 0, true, 188, 332},
        {{300, 250, 300.05}, 0, true, 280, 320.05},
        {{300, 299, 295}, 2, true, 293, 302},
        {{300}, 1, false, 0, 0},
        {{}, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        RulerRange r;
        EXPECT_EQ(ComputeRulerRange(Axis("Wavelength", c.values), c.mode, r), c.ok);
        // Whether the ruler is enabled follows from the mode alone, so it is also set for the
        // empty axis, where no range can be computed.
        EXPECT_EQ(r.enabled, c.mode != 1 && c.mode != 3);
        if (!c.ok) continue;
        EXPECT_NEAR(r.low, c.low, 1e-4);
        EXPECT_NEAR(r.high, c.high, 1e-4);
    }
    // A wavelength outside the range stretches the nearer end to 10 beyond it: 150 gives a low end
    // of 140, 500 a high end of 510. One above the maximum is refused, and the high end is still
    // cut from 1100 to 1000. A negative low end is raised to 0 even when the wavelength already
    // fits.
    RulerRange r{true, 200, 400};
    EXPECT_TRUE(KeepWavelengthInRange(r, 150, 1000));
    EXPECT_DOUBLE_EQ(r.low, 140);
    r = {true, 200, 400};
    EXPECT_TRUE(KeepWavelengthInRange(r, 500, 1000));
    EXPECT_DOUBLE_EQ(r.high, 510);
    r = {true, 900, 1100};
    EXPECT_FALSE(KeepWavelengthInRange(r, 1200, 1000));
    EXPECT_DOUBLE_EQ(r.high, 1000);
    r = {true, -50, 100};
    EXPECT_TRUE(KeepWavelengthInRange(r, 50, 1000));
    EXPECT_DOUBLE_EQ(r.low, 0);
}

TEST(WavelengthAxis, EditRangesAndScanModes) {
    MonoEditRanges r = SetupEditRanges(160, 1000, true);
    EXPECT_DOUBLE_EQ(r.high.low, 160);
    EXPECT_DOUBLE_EQ(r.low.high, 1000);
    EXPECT_DOUBLE_EQ(r.step.high, 100);
    EXPECT_DOUBLE_EQ(r.step.step, 0.1);
    EXPECT_DOUBLE_EQ(r.bandwidth.high, 16);
    EXPECT_FALSE(r.bandwidth.spin);
    // Equal limits leave no room to edit, so the range falls back to 0 to 1000.
    r = SetupEditRanges(500, 500, false);
    EXPECT_DOUBLE_EQ(r.high.low, 0);
    EXPECT_DOUBLE_EQ(r.high.high, 1000);
    EXPECT_FALSE(r.bandwidthAdjustable);
    EXPECT_TRUE(BandwidthAdjustable(1) && BandwidthAdjustable(5));
    EXPECT_FALSE(BandwidthAdjustable(0) || BandwidthAdjustable(2) || BandwidthAdjustable(3));
    // The flag matters for type 4 only: types 0 and 2 may scan without it, and types 1 and 3 are
    // refused even with it.
    EXPECT_TRUE(ScanAllowed(0, false) && ScanAllowed(2, false) && ScanAllowed(4, true));
    EXPECT_FALSE(ScanAllowed(1, true) || ScanAllowed(3, true) || ScanAllowed(4, false));
}

} // namespace
