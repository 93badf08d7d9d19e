/*
 * Checks the calculations a CDataSet offers on its traces: subtracting or adding a baseline,
 * averaging, constants and factors, unit conversion and fit curves. Most calls take a mask with
 * one entry per trace and return the result as a new data set, while the source records the step
 * in its history. Results carry provisional labels with a double colon, numbered from a counter
 * kept per kind of trace. AppendTraces turns these into final labels with a single colon and moves
 * the counter on.
 */
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/FitModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using test_support::ThrownText;

// Four traces over x = 0 .. 3: trace t holds rows[t].
CDataSet ArithmeticDataSet(const std::vector<std::vector<float>>& rows) {
    // Writes the rows through the store's current position: the temperature is set to t, then the
    // four points are placed along the wavelength axis. A row must have at least 4 values. The
    // temperatures 10, 20, 30 and so on later appear as trace names in the history texts.
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 4);
    for (int i = 0; i < 4; ++i)
        x[i] = static_cast<float>(i);
    store.AddDimension(x);
    Dimension z("Temperature", static_cast<int>(rows.size()));
    for (int t = 0; t < static_cast<int>(rows.size()); ++t)
        z[t] = static_cast<float>(10 * (t + 1));
    store.AddDimension(z);
    for (int t = 0; t < static_cast<int>(rows.size()); ++t) {
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < 4; ++k)
            store.SetDataValue(0, 0, k,
                               rows[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)]);
    }
    CDataSet ds;
    // EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(ds.ExtractTraces(store, 0, 1, 0, -1));
    return ds;
}

CDataSet Standard() {
    // Trace 1 is a ramp and the others are flat, so results can be worked out by hand and a wrong
    // trace shows at once.
    return ArithmeticDataSet({{1, 1, 1, 1}, {1, 2, 3, 4}, {2, 2, 2, 2}, {6, 6, 6, 6}});
}

} // namespace

TEST(TraceArithmeticTest, BaselineMustBeChosen) {
    CDataSet ds = Standard();
    const int history = ds.GetHistory().GetCount();
    EXPECT_EQ(ThrownText([&] {
                  ds.Subtract({1, 1, 1, 1});
              }),
              "CDataSet::Subtract : no baseline selected\n");
    EXPECT_EQ(ThrownText([&] {
                  // The text names Subtract here too, because Add reports the same message.
                  ds.Add({1, 1, 1, 1});
              }),
              "CDataSet::Subtract : no baseline selected\n");
    ds.SetBaseline(0);
    ds.SetTraceStates({1, 1, 1, 1}); // the index stays, its state does not
    EXPECT_EQ(ThrownText([&] { ds.Subtract({1, 1, 1, 1}); }), "invalid baseline index\n");
    // The refused calls above must leave no trace: no history entry and no modified flag.
    EXPECT_EQ(ds.GetHistory().GetCount(), history);
    EXPECT_FALSE(ds.IsModified());
}

TEST(TraceArithmeticTest, SubtractAndAddRecordHistory) {
    CDataSet ds = Standard();
    ds.SetBaseline(0);
    ds.SetKindCounter(kKindSubtracted, 5);
    const int history = ds.GetHistory().GetCount();
    // Trace 0 is the baseline and trace 2 is masked out, which leaves the ramp minus 1 and 6 - 1 =
    // 5.
    CDataSet r = ds.Subtract({1, 1, 0, 1}); // the baseline never takes part
    ASSERT_EQ(r.GetTraceCount(), 2);
    EXPECT_EQ(r.GetValues()[0], (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(r.GetValues()[1], (std::vector<double>{5, 5, 5, 5}));
    EXPECT_EQ(r.GetTraceLabels(), (std::vector<std::string>{"Subtracted::5", "Subtracted::6"}));
    EXPECT_EQ(r.GetDerivedFlags(), (std::vector<int>{1, 1}));
    EXPECT_EQ(r.GetTraceKinds(), (std::vector<int>{2, 2}));
    // Subtract writes one entry per resulting trace, here for traces 1 and 3.
    ASSERT_EQ(ds.GetHistory().GetCount(), history + 2);
    const HistoryEntry& e = ds.GetHistory()[history];
    EXPECT_EQ(e.GetAction(), "Baseline Subtraction:");
    EXPECT_EQ(e.GetDetail(),
              "Baseline subtracted from :\\..20\r\nNew line :  \\..Subtracted::5\r\n");
    EXPECT_TRUE(ds.IsModified());
    // The source's traces are untouched.
    EXPECT_EQ(ds.GetValues()[1], (std::vector<double>{1, 2, 3, 4}));

    // Three traces from counter 5, appended: final labels 5..7, counter 8.
    CDataSet three = ArithmeticDataSet({{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    three.SetBaseline(0);
    three.SetKindCounter(kKindSubtracted, 5);
    CDataSet t = three.Subtract({0, 1, 1, 1});
    EXPECT_EQ(t.GetTraceLabels(),
              (std::vector<std::string>{"Subtracted::5", "Subtracted::6", "Subtracted::7"}));
    // The labels were handed out provisionally as 5 to 7. Appending makes them final behind the
    // four source traces, at indexes 4 to 6, and sets the counter to 7 + 1 = 8.
    ASSERT_TRUE(three.AppendTraces(t));
    EXPECT_EQ(three.GetTraceLabels()[4], "Subtracted:5");
    EXPECT_EQ(three.GetTraceLabels()[6], "Subtracted:7");
    EXPECT_EQ(three.GetKindCounters()[kKindSubtracted], 8);

    CDataSet a = ds.Add({0, 1, 0, 0});
    EXPECT_EQ(a.GetValues()[0], (std::vector<double>{2, 3, 4, 5}));
    // Additions have a counter of their own, so numbering starts at 0 although the subtraction
    // counter was set to 5.
    EXPECT_EQ(a.GetTraceLabels()[0], "Added::0");
    const HistoryEntry& ae = ds.GetHistory()[ds.GetHistory().GetCount() - 1];
    EXPECT_EQ(ae.GetAction(), "Baseline Addition");
    EXPECT_EQ(ae.GetDetail(), "Baseline added to :\\..20\r\nNew line :  \\..Added::0\r\n\r\n");
}

TEST(TraceArithmeticTest, Average) {
    CDataSet ds = Standard();
    ds.SetBaseline(1);
    ds.SetKindCounter(kKindAverage, 2);
    const int history = ds.GetHistory().GetCount();
    // The baseline is left out although the mask selects it, so each point is (1 + 2 + 6) / 3 = 3.
    CDataSet avg = ds.Average({1, 1, 1, 1}); // traces 0, 2, 3: 1, 2, 6
    ASSERT_EQ(avg.GetTraceCount(), 1);
    EXPECT_EQ(avg.GetValues()[0], (std::vector<double>{3, 3, 3, 3}));
    // An average belongs to no single temperature: it gets one placeholder z of 0, and HasZ tells
    // that the number has no meaning.
    EXPECT_EQ(avg.GetZValues(), std::vector<double>{0.0});
    EXPECT_FALSE(avg.HasZ());
    EXPECT_TRUE(avg.IsValid());
    EXPECT_EQ(avg.GetTraceLabels()[0], "Average::2");
    EXPECT_EQ(avg.GetZDimensionName(), "");
    // One entry covers the whole average and lists its three sources, unlike Subtract with an
    // entry for each trace.
    ASSERT_EQ(ds.GetHistory().GetCount(), history + 1);
    const HistoryEntry& e = ds.GetHistory()[history];
    EXPECT_EQ(e.GetAction(), "Averaged Traces : ");
    EXPECT_EQ(e.GetDetail(), "Averaged Traces : \r\n\\..10\r\n\\..30\r\n\\..40\r\nNew line :  "
                             "\\..Average::2\r\n");
    EXPECT_FALSE(ds.IsModified()); // appending the result sets it

    // Averaging nothing is refused before anything changes.
    EXPECT_EQ(ThrownText([&] {
                  // The mask selects nothing but the baseline, which never takes part, so no trace
                  // is left to average.
                  ds.Average({0, 1, 0, 0});
              }),
              "CDataSet::Average : no trace selected\n");
    EXPECT_EQ(ds.GetHistory().GetCount(), history + 1);
}

TEST(TraceArithmeticTest, ConstantsAndFactors) {
    CDataSet ds = Standard();
    ds.SetKindCounter(kKindAdd, 4);
    const int history = ds.GetHistory().GetCount();
    // No baseline has been chosen in this test; constants and factors do not need one.
    CDataSet c = ds.AddConstant({0, 1, 0, 0}, -2.5f);
    EXPECT_EQ(c.GetValues()[0], (std::vector<double>{-1.5, -0.5, 0.5, 1.5}));
    EXPECT_EQ(c.GetTraceLabels()[0], "Add::4");
    // The result has used number 4 for its label, but the counter stays at 4 until the trace is
    // appended.
    EXPECT_EQ(c.GetKindCounters()[kKindAdd], 4);
    const HistoryEntry& e = ds.GetHistory()[history];
    EXPECT_EQ(e.GetAction(), "Constant Addition");
    EXPECT_EQ(e.GetDetail(), "constant : -2.5 added to :\\..20\r\nNew line :  \\..Add::4\r\n");

    CDataSet m = ds.MultiplyFactor({0, 1, 1, 0}, 0.5f);
    EXPECT_EQ(m.GetValues()[0], (std::vector<double>{0.5, 1, 1.5, 2}));
    EXPECT_EQ(m.GetXValues(), ds.GetXValues());
    // The two results keep the temperatures of their source traces 1 and 2.
    EXPECT_EQ(m.GetZValues(), (std::vector<double>{20, 30}));
    EXPECT_EQ(m.GetZDimensionName(), "arb. unit");
    EXPECT_EQ(m.GetZTitle(), "default");
    EXPECT_EQ(m.GetTraceLabels(), (std::vector<std::string>{"Multiply::0", "Multiply::1"}));
    // The constant above added one entry, so the factor's first entry comes right after it.
    EXPECT_EQ(ds.GetHistory()[history + 1].GetDetail(),
              "factor : 0.5 multiplied with :\\..20\r\nNew line :  \\..Multiply::0\r\n");
}

TEST(TraceArithmeticTest, ConvertCDUnits) {
    CDataSet ds = Standard();
    const std::vector<int> mask{0, 1, 1, 0};
    CDataSet r = ds.ConvertCDUnits(&mask, 3.0, "mrme");
    // The unit key goes into the property text behind the name, which is how the unit travels with
    // the data.
    EXPECT_EQ(r.GetPropertyText(), "CircularDichroism -mrme");
    ASSERT_EQ(r.GetTraceCount(), 2);
    EXPECT_EQ(r.GetValues()[0], (std::vector<double>{3, 6, 9, 12}));
    // Keys are case-sensitive: the upper-case form is not taken as a unit, and the property is
    // left without one.
    EXPECT_EQ(ds.ConvertCDUnits(&mask, 1.0, "MRME").GetPropertyText(), "CircularDichroism");
    // A null mask selects all four traces.
    EXPECT_EQ(ds.ConvertCDUnits(nullptr, 1.0, "deltaa").GetTraceCount(), 4);
    // A mask must have an entry for each trace; one entry for four traces is refused.
    const std::vector<int> bad{1};
    EXPECT_EQ(ThrownText([&] { ds.ConvertCDUnits(&bad, 1.0, "me"); }), "Cannot create datastore");
}

// Converted traces are labelled with the unit they are now in, and only that
// one, both as computed and as stored and read back: nothing of the source
// unit's title stays with them.
TEST(TraceArithmeticTest, ConvertedTracesCarryOnlyTheTargetUnitsTitle) {
    // Expected title, display name and trace type for each unit key. The display name is the same
    // throughout, so title and type have to tell the units apart.
    const struct {
        const char* key;
        const char* title;
        const char* displayName;
        int type;
    } cases[] = {
        {"deltaa", "Circular Dichroism (delta A)", "Circular Dichroism", 1},
        {"mcd", "Delta Epsilon", "Circular Dichroism", 2},
        {"me", "Molar Ellipticity", "Circular Dichroism", 3},
        {"mrmcd", "Mean Residue Delta Epsilon", "Circular Dichroism", 4},
        {"mre", "Mean Residue Ellipticity", "Circular Dichroism", 5},
        {"mrme", "Mean Residue Molar Ellipticity", "Circular Dichroism", 6},
    };
    const CDataSet mdeg = Standard();
    ASSERT_EQ(mdeg.GetYTitle(), "Circular Dichroism (mdeg)");
    const std::vector<int> mask{0, 1, 1, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case converts its own copy, so that nothing one conversion records in its source
        // reaches the next.
        CDataSet source = mdeg;
        const CDataSet converted = source.ConvertCDUnits(&mask, 2.0, c.key);
        EXPECT_EQ(converted.GetYTitle(), c.title);
        EXPECT_EQ(converted.GetPropertyDisplayName(), c.displayName);
        EXPECT_EQ(converted.GetTraceType(), c.type);
        // The round trip through a store shows that title and type can be recovered from what is
        // stored, not just from the computed data set.
        DataStore stored = converted.CreateDataStore(nullptr);
        CDataSet reopened;
        ASSERT_TRUE(reopened.ExtractTraces(stored, 0, 1, 0, -1));
        EXPECT_EQ(reopened.GetYTitle(), c.title);
        EXPECT_EQ(reopened.GetTraceType(), c.type);
    }
}

TEST(TraceArithmeticTest, FitCurveAndResidual) {
    CDataSet ds = Standard();
    const FitModel& linear = FitModelCatalogue[0];
    // A fit takes exactly one trace. Two selected traces and none at all are refused with the same
    // message.
    EXPECT_EQ(ThrownText([&] {
                  ds.CF_Fit({0, 1, 1, 0}, linear, {0, 0}, {1, 0}, nullptr, nullptr, 0, 3, true);
              }),
              "CDataSet::CF_Fit : more than 1 trace selected\n");
    EXPECT_EQ(ThrownText([&] {
                  ds.CF_Fit({0, 0, 0, 0}, linear, {0, 0}, {1, 0}, nullptr, nullptr, 0, 3, true);
              }),
              "CDataSet::CF_Fit : more than 1 trace selected\n");
    ds.SetKindCounter(kKindFit, 3);
    std::vector<CDataSet> r =
        ds.CF_Fit({0, 1, 0, 0}, linear, {0, 0}, {0.5, 1.0}, nullptr, nullptr, 1.0, 2.0, true);
    ASSERT_EQ(r.size(), 2u);
    // The parameters 0.5 and 1.0 are slope and intercept, giving 1 + 0.5 * x. The curve covers all
    // four points, not just the fitted range from 1 to 2.
    EXPECT_EQ(r[0].GetValues()[0], (std::vector<double>{1, 1.5, 2, 2.5}));
    // Data minus curve would be 0, 0.5, 1 and 1.5, but the residual is set to 0 outside the range,
    // so the last point at x = 3 is 0.
    EXPECT_EQ(r[1].GetValues()[0], (std::vector<double>{0, 0.5, 1, 0}));
    EXPECT_EQ(r[0].GetTraceLabels()[0], "Fit (f)::3");
    EXPECT_EQ(r[1].GetTraceLabels()[0], "Fit (r)::0");
    EXPECT_EQ(r[1].GetTraceKinds()[0], kKindFitResidual);
    EXPECT_EQ(r[0].GetDerivedFlags()[0], 1);
    std::vector<CDataSet> one =
        ds.CF_Fit({0, 1, 0, 0}, linear, {0, 0}, {0.5, 1.0}, nullptr, nullptr, 1.0, 2.0, false);
    // The last argument asks for the residual; without it the curve comes back alone.
    EXPECT_EQ(one.size(), 1u);
    // Appending the fitted curve numbers it from the counter.
    ASSERT_TRUE(ds.AppendTraces(r[0]));
    EXPECT_EQ(ds.GetTraceLabels().back(), "Fit (f):3");
}
