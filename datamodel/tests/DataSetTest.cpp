/*
 * Builds small data stores in memory, extracts traces from them into a CDataSet and checks what
 * the data set makes of them. The usual path runs from MakeStore through FromStore to a derived
 * set made by Subset or Subtract, which AppendTraces then adds to the first one. CreateDataStore
 * closes the circle, and several tests extract from its result again to see that labels, kinds and
 * values survive. Most expected numbers follow from the value formula of MakeStore, so changing
 * that formula changes expectations throughout the tests.
 */
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A store of one property over an x dimension and an optional z dimension;
// value(t, k) = 100 t + k + 1.
DataStore MakeStore(const std::string& property, const std::string& xName,
                    const std::vector<float>& xs, const std::string& zName = "",
                    const std::vector<float>& zs = {}) {
    DataStore store(true);
    store.AddProperty(property);
    Dimension x(xName, static_cast<int>(xs.size()));
    for (std::size_t i = 0; i < xs.size(); ++i)
        x[static_cast<int>(i)] = xs[i];
    store.AddDimension(x);
    // Without a z name the store has one dimension only, and callers pass -1 as the z dimension
    // when they extract from it.
    if (!zName.empty()) {
        Dimension z(zName, static_cast<int>(zs.size()));
        for (std::size_t i = 0; i < zs.size(); ++i)
            z[static_cast<int>(i)] = zs[i];
        store.AddDimension(z);
    }
    const int traces = zName.empty() ? 1 : static_cast<int>(zs.size());
    for (int t = 0; t < traces; ++t) {
        // SetDataValue writes at the current position of the other dimensions, so z has to be
        // moved first; otherwise each trace would overwrite the one before. A store without z has
        // no dimension 1 to move.
        if (!zName.empty())
            store.SetDimensionPosition(1, t);
        // Trace 2 at point 0 gets 100 * 2 + 0 + 1 = 201.
        for (int k = 0; k < static_cast<int>(xs.size()); ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(100 * t + k + 1));
    }
    store.AddRemark("#Sample: lysozyme");
    return store;
}

// Dimension 0 is the x axis and property 0 the values. The check is an EXPECT because the ASSERT
// macros return without a value and cannot be used in a function that returns one; after a failed
// extraction the caller therefore still gets a data set. With unit -1, the tests that look at
// values get the stored numbers back unconverted.
CDataSet FromStore(DataStore& store, int zDim, int unit = -1) {
    CDataSet ds;
    EXPECT_TRUE(ds.ExtractTraces(store, 0, zDim, 0, unit));
    return ds;
}

// The rows are 1 to 5, 101 to 105 and 201 to 205 on a falling x axis. Subtracting the first from
// the others gives constant rows of 100 and 200, which the tests on computed traces rely on.
DataStore CdStore() {
    return MakeStore("CircularDichroism -mre", "Wavelength", {240, 230, 220, 210, 200},
                     "Temperature", {20, 25, 30});
}

} // namespace

TEST(DataSetTest, DefaultsAndYRanges) {
    CDataSet ds;
    EXPECT_FALSE(ds.IsValid());
    EXPECT_EQ(ds.GetTraceType(), -1);
    EXPECT_EQ(ds.GetBaselineIndex(), -1);
    EXPECT_TRUE(ds.IsCFRCompliant());
    // One counter for each trace kind from 0 to 11, the same numbers that index the operation
    // names.
    EXPECT_EQ(ds.GetKindCounters(), std::vector<int>(12, 0));
    EXPECT_EQ(std::string(DataSetOperationNames[2]), "Subtracted");
    EXPECT_EQ(std::string(DataSetOperationNames[11]), "Fit (r)");

    DataStore cd = CdStore();
    CDataSet mre = FromStore(cd, 1);
    // Odd starting values show whether the call wrote anything. It may leave both arguments alone,
    // so a caller has to give them sensible values beforehand.
    double low = 7, high = 8;
    mre.GetDefaultYRange(low, high); // type 5: untouched
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 8);
    DataStore hv = MakeStore("HV -autopm", "Time", {0, 1});
    CDataSet hvs = FromStore(hv, -1);
    hvs.GetDefaultYRange(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1000);
}

TEST(DataSetTest, ManyTracesAcrossOrAlongTheFastDimensionReadEveryValue) {
    // 600 x 500 values (enough to be read by several threads), value =
    // 1000 * position in dimension 0 + position in dimension 1. Traces along
    // either dimension, with the part of x up to the selection's limit only
    // when one is set.
    DataStore store(false);
    store.AddProperty("Fluorescence");
    Dimension a("Wavelength", 600), b("Time", 500);
    for (int k = 0; k < 600; ++k)
        a[k] = static_cast<float>(k);
    for (int k = 0; k < 500; ++k)
        b[k] = static_cast<float>(k);
    store.AddDimension(a);
    store.AddDimension(b);
    store.InitialiseStorage();
    // Dimension 0 runs fastest, so the value at (i, j) is at index j * 600 + i. The largest value,
    // 599 * 1000 + 499 = 599499, is below 2^24 and exact in a float, which is why the comparison
    // further down needs no tolerance.
    for (int j = 0; j < 500; ++j)
        for (int i = 0; i < 600; ++i)
            store.values[static_cast<int64_t>(j) * 600 + i] = static_cast<float>(1000 * i + j);
    // With x along dimension 0 a trace is 600 neighbouring values; with x along dimension 1 its
    // 500 values lie 600 apart.
    for (const auto& [x, z] : {std::pair{0, 1}, std::pair{1, 0}}) {
        CDataSet ds;
        ASSERT_TRUE(ds.ExtractTraces(store, x, z, 0, -1));
        const Matrix& v = ds.GetValues();
        const int traces = z == 0 ? 600 : 500, points = z == 0 ? 500 : 600;
        ASSERT_EQ(v.GetRowCount(), traces);
        ASSERT_EQ(v.GetColumnCount(), points);
        // Mismatches are counted and checked once per direction, so a wrong layout gives one
        // failure message and not up to 300,000.
        int wrong = 0;
        for (int t = 0; t < traces; ++t) {
            ASSERT_EQ(v[t].size(), static_cast<size_t>(points));
            for (int k = 0; k < points; ++k) {
                // Turns trace and point back into positions in dimensions 0 and 1: the trace
                // number belongs to whichever dimension serves as z.
                const int i = z == 0 ? t : k, j = z == 0 ? k : t;
                wrong += v[t][static_cast<size_t>(k)] != 1000.0 * i + j;
            }
        }
        EXPECT_EQ(wrong, 0) << "x along dimension " << x;
        // The store is left at the last trace, as reading them one by one left it.
        EXPECT_EQ(store.dimensions[z].GetPosition(), traces - 1);
    }
}

TEST(DataSetTest, OneTraceHoldsTheStoresSliceAtEveryPositionAndProperty) {
    // Three dimensions and two properties, every value its own: one trace
    // along either of the first two dimensions at each position of the
    // others is the store's own slice there.
    DataStore store(false);
    store.AddProperty("CircularDichroism");
    store.AddProperty("HT");
    const int counts[3] = {4, 3, 2};
    const char* const names[3] = {"Wavelength", "Time", "Temperature"};
    for (int d = 0; d < 3; ++d) {
        Dimension dim(names[d], counts[d]);
        for (int k = 0; k < counts[d]; ++k)
            dim[k] = static_cast<float>(k + 1);
        store.AddDimension(dim);
    }
    store.InitialiseStorage();
    // Each value occurs once and is exact in a float, so a slice from a wrong position or property
    // cannot match by chance.
    for (int64_t i = 0; i < store.values.GetCount(); ++i)
        store.values[i] = static_cast<float>(i) + 0.5f;
    const DataStore& source = store;
    // The other one of the first two dimensions is 1 - x, so b runs over 3 positions for x = 0 and
    // over 4 for x = 1.
    for (int x : {0, 1})
        for (int property : {0, 1})
            for (int b = 0; b < counts[1 - x]; ++b)
                for (int c = 0; c < counts[2]; ++c) {
                    // Both remaining dimensions are placed before either read, because
                    // ReadDataSlice and an extraction without a z dimension both take the trace at
                    // the store's current positions.
                    store.SetDimensionPosition(1 - x, b);
                    store.SetDimensionPosition(2, c);
                    // ReadDataSlice writes into the caller's memory, which must have room for one
                    // float per point of the x dimension.
                    std::vector<float> slice(static_cast<std::size_t>(counts[x]));
                    source.ReadDataSlice(x, property, slice.data());
                    CDataSet ds;
                    ASSERT_TRUE(ds.ExtractTraces(store, x, -1, property, -1));
                    ASSERT_EQ(ds.GetValues().GetRowCount(), 1);
                    EXPECT_EQ(ds.GetValues()[0], std::vector<double>(slice.begin(), slice.end()))
                        << "x " << x << " property " << property << " at " << b << ", " << c;
                }
}

TEST(DataSetTest, ExtractTracesFromTwoDimensionalStore) {
    DataStore store = CdStore();
    CDataSet ds = FromStore(store, 1);
    EXPECT_TRUE(ds.IsValid());
    EXPECT_TRUE(ds.HasZ());
    EXPECT_EQ(ds.GetXTitle(), "Wavelength (nm)");
    EXPECT_EQ(ds.GetZTitle(), "Temperature (C)");
    EXPECT_EQ(ds.GetYTitle(), "Mean Residue Ellipticity");
    EXPECT_EQ(ds.GetPropertyText(), "CircularDichroism -mre");
    EXPECT_EQ(ds.GetTraceType(), 5);
    EXPECT_EQ(ds.GetXValues(), (std::vector<double>{240, 230, 220, 210, 200}));
    EXPECT_EQ(ds.GetZValues(), (std::vector<double>{20, 25, 30}));
    // Labels are the z values as text, with no unit.
    EXPECT_EQ(ds.GetTraceLabels(), (std::vector<std::string>{"20", "25", "30"}));
    EXPECT_EQ(ds.GetTraceStates(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ds.GetSelectedCount(), 3);
    // Row 2 is 100 * 2 + k + 1 for k from 0 to 4.
    EXPECT_EQ(ds.GetValues()[2], (std::vector<double>{201, 202, 203, 204, 205}));
    EXPECT_TRUE(ds.IsXDescending());
    EXPECT_EQ(ds.GetRemarks(), (std::vector<std::string>{"#Sample: lysozyme"}));
    EXPECT_EQ(ds.GetHistory().GetCount(), store.history.GetCount());
    // An x dimension of -1 is answered with false, not with an exception.
    EXPECT_FALSE(ds.ExtractTraces(store, -1, 1, 0, -1));

    // Fractional z values print without trailing zeros.
    DataStore half = MakeStore("Fluorescence", "Time", {0, 1}, "Concentration", {25.5f, 26});
    CDataSet h = FromStore(half, 1);
    // 25.5 keeps its fraction, while 26 is printed without a decimal point.
    EXPECT_EQ(h.GetTraceLabels(), (std::vector<std::string>{"25.5", "26"}));
    EXPECT_EQ(h.GetZTitle(), "Concentration (g/mol)");
}

TEST(DataSetTest, AxisTitlesAndSingleTrace) {
    // A unit already in the name is kept, and plain "Time" gets seconds. The option after the name
    // changes the title as well: "-arb" wraps the usual title in "Arb ( ... )", and "-iter" turns
    // "Cell" into "Cell Position". A name such as "Position" passes through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Time (min)", "Time (min)"},      {"Time", "Time (s)"},
        {"Time -arb", "Arb ( Time (s) )"}, {"Volume", "Concentration (M)"},
        {"Cell -iter", "Cell Position"},   {"Position", "Position"},
    };
    for (const auto& [name, title] : cases) {
        DataStore store = MakeStore("Absorbance", name, {1, 2, 3});
        CDataSet ds;
        // The title has to be set before the extraction, since a single trace without a z axis
        // takes it as its label.
        ds.SetTitle("run7");
        ASSERT_TRUE(ds.ExtractTraces(store, 0, -1, 0, -1));
        EXPECT_EQ(ds.GetXTitle(), title) << name;
        EXPECT_EQ(ds.GetTraceLabels(), std::vector<std::string>{"run7"});
        // The lone trace still gets a z value, 0, so that values, labels and z values have the
        // same length.
        EXPECT_EQ(ds.GetZValues(), std::vector<double>{0.0});
        EXPECT_FALSE(ds.HasZ());
    }
}

TEST(DataSetTest, XLimitHoldsBackUnconvertedValues) {
    DataStore store = MakeStore("Absorbance -tran", "Wavelength", {200, 210, 220, 230});
    // Percent transmittance T becomes absorbance as 2 - log10(T): 10 gives 1 and 100 gives 0, the
    // two values expected below.
    store.SetDataValue(0, 0, 0, 10.0f);
    store.SetDataValue(0, 0, 1, 100.0f);
    // The limit itself is included, so 200 and 210 are working points and 220 and 230 are held
    // back.
    store.selection.ranges[0].first = 210.0f; // upper x limit
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(store, 0, -1, 0, 2)); // shown as absorbance
    EXPECT_EQ(ds.GetYTitle(), "Absorbance (AU)");
    EXPECT_EQ(ds.GetXValues(), (std::vector<double>{200, 210}));
    EXPECT_EQ(ds.GetHeldXValues(), (std::vector<double>{220, 230}));
    EXPECT_NEAR(ds.GetValues()[0][0], 1.0, 1e-6);
    EXPECT_NEAR(ds.GetValues()[0][1], 0.0, 1e-6);
    // Held values stay as stored, here the 3 and 4 from MakeStore, even though the working values
    // were converted. Code that joins the two parts must convert these first.
    EXPECT_EQ(ds.GetHeldValues()[0], (std::vector<double>{3, 4}));

    // Every x above the limit: nothing works, everything is held back.
    store.selection.ranges[0].first = 100.0f;
    CDataSet none;
    // The extraction still succeeds and the trace still has its row, but the row is empty; code
    // must check for that before using a first point.
    ASSERT_TRUE(none.ExtractTraces(store, 0, -1, 0, -1));
    EXPECT_TRUE(none.GetXValues().empty());
    EXPECT_EQ(none.GetHeldXValues().size(), 4u);
    EXPECT_TRUE(none.GetValues()[0].empty());
}

TEST(DataSetTest, AllNegativeAxisStaysWhole) {
    // The upper limit of an all-negative axis is its own largest value.
    DataStore store = MakeStore("Voltage", "Temperature", {-40, -30, -20, -10});
    CDataSet ds = FromStore(store, -1);
    EXPECT_EQ(ds.GetXValues(), (std::vector<double>{-40, -30, -20, -10}));
    EXPECT_TRUE(ds.GetHeldXValues().empty());

    DataStore z = MakeStore("Voltage", "Time", {0, 1}, "Temperature", {-30, -20, -10});
    CDataSet zs = FromStore(z, 1);
    EXPECT_EQ(zs.GetTraceLabels(), (std::vector<std::string>{"-30", "-20", "-10"}));
    // And through a store and back.
    CDataSet again;
    DataStore created = zs.CreateDataStore(nullptr);
    // The store made from the data set carries its own limits, and they must not cut off the
    // negative z axis on the way back.
    ASSERT_TRUE(again.ExtractTraces(created, 0, 1, 0, -1));
    EXPECT_EQ(again.GetXValues(), (std::vector<double>{0, 1}));
    EXPECT_EQ(again.GetTraceLabels(), (std::vector<std::string>{"-30", "-20", "-10"}));
}

TEST(DataSetTest, AutoscaleFlagPlaceholderAndCopies) {
    DataStore store = MakeStore("CircularDichroism -AutoScale", "Time", {0, 1});
    CDataSet ds = FromStore(store, -1);
    EXPECT_TRUE(ds.IsAutoscale());
    CDataSet copy(ds);
    // The autoscale flag belongs to the one object: a copy takes the values but starts with the
    // flag off.
    EXPECT_FALSE(copy.IsAutoscale());
    EXPECT_EQ(copy.GetValues()[0], ds.GetValues()[0]);
    CDataSet& self = ds;
    // Since copying clears the flag, a self-assignment that went through the same steps would lose
    // it; the object has to stay as it is.
    ds = self;
    EXPECT_TRUE(ds.IsAutoscale());

    DataStore placeholder(true);
    ASSERT_TRUE(placeholder.MakePlaceholder());
    CDataSet p = FromStore(placeholder, -1);
    // The only trace of a placeholder starts in state 0, so it does not count as selected.
    EXPECT_EQ(p.GetTraceStates(), std::vector<int>{0});
}

TEST(DataSetTest, SubsetAndSelectedTraces) {
    DataStore store = CdStore();
    CDataSet ds = FromStore(store, 1);
    // The mask needs one entry for each of the three traces.
    EXPECT_THROW(ds.Subset({1, 1}), std::exception);
    try {
        ds.Subset({1});
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "CDataSet::Subset : size mismatch in Z axis");
    }
    // A mask that picks nothing is allowed and gives a valid data set with no traces, so IsValid
    // says nothing about there being a row to read.
    CDataSet none = ds.Subset({0, 0, 0});
    EXPECT_TRUE(none.IsValid());
    EXPECT_EQ(none.GetTraceCount(), 0);
    EXPECT_FALSE(none.HasZ());
    // A single remaining trace no longer forms a z axis, but it keeps the label made from its z
    // value.
    CDataSet one = ds.Subset({0, 1, 0});
    EXPECT_FALSE(one.HasZ());
    EXPECT_EQ(one.GetTraceLabels(), std::vector<std::string>{"25"});

    ds.SetBaseline(0);
    // The mask asks for all three traces, yet the baseline, trace 0, is left out and only 25 and
    // 30 remain.
    CDataSet two = ds.Subset({1, 1, 1});
    EXPECT_EQ(two.GetZValues(), (std::vector<double>{25, 30}));
    EXPECT_TRUE(two.HasZ());
    EXPECT_EQ(two.GetSelectedCount(), 2);

    // The baseline must be set for this: rows 1 and 2 minus row 0 give rows of 100 and 200.
    CDataSet sub = ds.Subtract({0, 1, 1});
    ds.ClearBaseline();
    ASSERT_TRUE(ds.AppendTraces(sub));
    // The three original traces are selected too, but only the computed ones are extracted.
    CDataSet derived = ds.ExtractSelectedTraces();
    EXPECT_EQ(derived.GetTraceLabels(), (std::vector<std::string>{"Subtracted:0", "Subtracted:1"}));
    EXPECT_EQ(derived.GetValues()[0], std::vector<double>(5, 100.0));
    EXPECT_EQ(derived.GetTraceKinds(), (std::vector<int>{2, 2}));
}

TEST(DataSetTest, StatesAndBaseline) {
    DataStore store = CdStore();
    CDataSet ds = FromStore(store, 1);
    // Two states for three traces are refused.
    EXPECT_FALSE(ds.SetTraceStates({1, 1}));
    // State 0 is not selected, 1 is selected and 2 marks the baseline, which is not counted among
    // the selected traces.
    ASSERT_TRUE(ds.SetTraceStates({1, 2, 0}));
    EXPECT_EQ(ds.GetSelectedCount(), 1);
    EXPECT_EQ(ds.GetBaselineIndex(), 1);
    EXPECT_EQ(ds.SetBaseline(1), 1); // no change
    EXPECT_EQ(ds.GetSelectedCount(), 1);
    // SetBaseline returns the index of the former baseline. That trace goes back to state 1 while
    // trace 0 leaves the selected ones, so the count stays at 1.
    EXPECT_EQ(ds.SetBaseline(0), 1);
    EXPECT_EQ(ds.GetTraceStates(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(ds.GetSelectedCount(), 1);
    // Returns the index just cleared; the trace becomes an ordinary selected one, which raises the
    // count to 2.
    EXPECT_EQ(ds.ClearBaseline(), 0);
    EXPECT_EQ(ds.GetTraceStates(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(ds.GetSelectedCount(), 2);
    EXPECT_EQ(ds.GetBaselineIndex(), -1);
    // A bad baseline index throws, unlike SetTrace below, which answers a bad index with false.
    EXPECT_THROW(ds.SetBaseline(7), std::out_of_range);

    // Index 3 is one past the last trace, and the call after it offers four values for five
    // points. Both are refused.
    EXPECT_FALSE(ds.SetTrace(3, std::vector<double>(5, 0.0), 1, 8));
    EXPECT_FALSE(ds.SetTrace(0, std::vector<double>(4, 0.0), 1, 8));
    ASSERT_TRUE(ds.SetTrace(2, std::vector<double>(5, 9.0), 1, 8));
    // Replacing a trace also replaces its z value, which was 30, and its kind.
    EXPECT_EQ(ds.GetZValues()[2], 2.0);
    EXPECT_EQ(ds.GetTraceKinds()[2], 8);
    ds.SetTitle("a");
    ds.SetTitle("b");
    // The first title stays as the source name; later titles do not change it.
    EXPECT_EQ(ds.GetSourceName(), "a");
}

TEST(DataSetTest, AppendNumbersLabelsAndZValues) {
    DataStore store = CdStore();
    CDataSet ds = FromStore(store, 1);
    ds.SetBaseline(0);
    // Both sets are computed before either is appended, so each numbers its traces 0 and 1.
    // Appending renumbers the second pair to 2 and 3, which keeps the labels unique.
    CDataSet first = ds.Subtract({0, 1, 1});
    CDataSet second = ds.Subtract({0, 1, 1});
    ASSERT_TRUE(ds.AppendTraces(first));
    ASSERT_TRUE(ds.AppendTraces(second));
    // Appended traces carry on the z axis with its step of 5 after 30.
    EXPECT_EQ(ds.GetZValues(), (std::vector<double>{20, 25, 30, 35, 40, 45, 50}));
    EXPECT_EQ(ds.GetTraceLabels(),
              (std::vector<std::string>{"20", "25", "30", "Subtracted:0", "Subtracted:1",
                                        "Subtracted:2", "Subtracted:3"}));
    EXPECT_EQ(ds.GetKindCounters()[2], 4);
    // Each append adds one " -arb" to the name, so two appends leave two.
    EXPECT_EQ(ds.GetZDimensionName(), "Temperature -arb -arb");
    EXPECT_TRUE(ds.IsModified());
    EXPECT_EQ(ds.GetSelection().lists[1].size(), 4u);
    // The selection list of dimension 1 holds one record per computed trace; the fourth carries
    // number 3, as its label does.
    EXPECT_EQ(ds.GetSelection().lists[1][3].number, 3);
    // Two of the original traces and the four computed ones; the baseline is not counted.
    EXPECT_EQ(ds.GetSelectedCount(), 2 + 4);

    // Another y unit is refused.
    DataStore other = MakeStore("Absorbance", "Wavelength", {240, 230, 220, 210, 200});
    CDataSet abs = FromStore(other, -1);
    const int before = ds.GetTraceCount();
    EXPECT_FALSE(ds.AppendTraces(abs));
    EXPECT_EQ(ds.GetTraceCount(), before);

    // A named source labels with its name; history markers take the name.
    CDataSet named = FromStore(store, 1);
    named.SetTitle("fileB");
    named.SetBaseline(0);
    CDataSet fromNamed = named.Subtract({0, 1, 0});
    fromNamed.SetTitle("fileB");
    // Passes on the last history entry of the source set. Its detail names traces by means of a
    // marker, and appending puts the source name in its place, giving "fileB::25".
    fromNamed.AppendHistory({named.GetHistory()[named.GetHistory().GetCount() - 1]});
    ASSERT_TRUE(ds.AppendTraces(fromNamed));
    // A named source has its own numbering, so this trace is number 0 although four subtracted
    // traces are already there.
    EXPECT_EQ(ds.GetTraceLabels().back(), "fileB::Subtracted::0");
    const std::string& detail = ds.GetHistory()[ds.GetHistory().GetCount() - 1].GetDetail();
    EXPECT_NE(detail.find("fileB::25"), std::string::npos) << detail;
    EXPECT_EQ(detail.find(kHistorySourceMarker), std::string::npos);

    // A reversed x axis reverses the appended rows.
    DataStore rising = MakeStore("CircularDichroism -mre", "Wavelength", {200, 210, 220, 230, 240});
    CDataSet up = FromStore(rising, -1);
    up.SetTrace(0, {1, 2, 3, 4, 5}, 1, 6);
    CDataSet upSub = up.Subset({1});
    // The count before appending is the index of the new trace.
    const int k = ds.GetTraceCount();
    ASSERT_TRUE(ds.AppendTraces(upSub));
    // The appended set runs from 200 up to 240 and this one from 240 down to 200, so the row 1 to
    // 5 has to be turned round to keep each value at its wavelength.
    EXPECT_EQ(ds.GetValues()[k], (std::vector<double>{5, 4, 3, 2, 1}));
}

// A value a data file cannot hold (beyond the single-precision range, as
// 3e30 x 1e10 gives) is refused with a text that says so, never stored as
// an infinity; a value inside the range and a missing one are kept.
TEST(DataSetTest, AValueBeyondWhatAFileHoldsIsRefusedNotStoredAsInfinity) {
    // The largest float is about 3.4e38, so 3e38 still fits and 3e40 does not, with either sign.
    const struct {
        double value;
        bool refused;
    } cases[] = {{3e40, true}, {-3e40, true}, {3e38, false}, {-1e-30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        DataStore store = CdStore();
        CDataSet ds = FromStore(store, 1);
        std::vector<double> row = ds.GetValues()[1];
        row[2] = c.value;
        ASSERT_TRUE(ds.SetTrace(1, row, 0, 0));
        if (c.refused) {
            try {
                ds.CreateDataStore(nullptr);
                // Records the failure without leaving the test, so the remaining cases still run.
                ADD_FAILURE() << "stored";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("beyond what a data file can hold"), std::string::npos) << e.what();
            }
            continue;
        }
        DataStore made = ds.CreateDataStore(nullptr);
        // Selects trace 1, the one that was changed, before its slice is read.
        made.SetDimensionPosition(1, 1);
        EXPECT_EQ(made.GetDataSlice(0, 0)[2], static_cast<float>(c.value));
    }
}

TEST(DataSetTest, CreateDataStoreAndLabelRoundTrip) {
    DataStore store = CdStore();
    CDataSet ds = FromStore(store, 1);
    ds.SetBaseline(0);
    CDataSet sub = ds.Subtract({0, 1, 1});
    ASSERT_TRUE(ds.AppendTraces(sub));

    // The data set has five traces by now, so a mask of two entries is refused.
    const std::vector<int> shortMask{1, 1};
    try {
        ds.CreateDataStore(&shortMask);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create datastore");
    }

    // Without a mask every trace not in state 0 is written, the baseline too.
    DataStore all = ds.CreateDataStore(nullptr);
    EXPECT_EQ(all.GetPropertyName(0), "CircularDichroism -mre");
    EXPECT_EQ(all.GetDimensionName(0), "Wavelength");
    EXPECT_EQ(all.GetDimensionName(1), "Temperature -arb");
    EXPECT_EQ(all.dimensions[1].GetCount(), 5);
    EXPECT_EQ(all.remarks[0], "#Sample: lysozyme");
    // Only the start of the added remark is compared, because the rest is a time.
    EXPECT_EQ(all.remarks[1].rfind("Time Stamp : ", 0), 0u);
    EXPECT_TRUE(all.IsSaved());
    // Position 4 is the last trace, the second difference: 201 - 1 = 200 at the first point.
    all.SetDimensionPosition(1, 4);
    EXPECT_EQ(all.GetDataSlice(0, 0)[0], 200.0f); // trace 30 minus trace 20

    // Leave out the first computed trace, write a binary file image, read it
    // back and rebuild the labels from the stored records.
    ASSERT_TRUE(ds.SetTraceStates({1, 1, 1, 0, 1}));
    DataStore part = ds.CreateDataStore(nullptr);
    EXPECT_EQ(part.dimensions[1].GetCount(), 4);
    // The record of the omitted trace is stored as well, marked as not chosen. Without it a reader
    // could not tell that the remaining difference is number 1 and not number 0.
    ASSERT_EQ(part.selection.lists[1].size(), 2u);
    EXPECT_FALSE(part.selection.lists[1][0].chosen);
    std::ostringstream out(std::ios::binary);
    part.WriteQelBinaryX(out);
    std::istringstream in(out.str(), std::ios::binary);
    DataStore read(false);
    read.ReadQelBinaryX(in);

    CDataSet again;
    ASSERT_TRUE(again.ExtractTraces(read, 0, 1, 0, -1));
    EXPECT_EQ(again.GetTraceLabels(), (std::vector<std::string>{"20", "25", "30", "Subtracted:1"}));
    EXPECT_EQ(again.GetTraceKinds(), (std::vector<int>{0, 0, 0, 2}));
    // The counter includes the omitted trace, so the next subtraction would get number 2 and not
    // repeat a label already given.
    EXPECT_EQ(again.GetKindCounters()[2], 2);
    EXPECT_EQ(again.GetValues()[3], std::vector<double>(5, 200.0));
    // The z value stays 40; the gap left by 35 is not closed.
    EXPECT_EQ(again.GetZValues()[3], 40.0);

    // A record of an unknown kind is refused.
    DataStore bad = ds.CreateDataStore(nullptr);
    // Kinds end at 11, so 12 is the first value outside the table of names.
    bad.selection.lists[1][0].kind = 12;
    CDataSet broken;
    try {
        broken.ExtractTraces(bad, 0, 1, 0, -1);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Trace type is out of range.\n\nIf you see this message contact ORV "
                               "Technical Support for a software update.");
    }
}

TEST(DataSetTest, ConvertUnitsRefillsWorkingValues) {
    DataStore store = MakeStore("FluoPolarisation -Ani", "Time", {0, 1, 2});
    store.SetDataValue(0, 0, 0, 0.4f);
    CDataSet ds;
    // There is nothing to convert before the first extraction, and the call says so with false.
    EXPECT_FALSE(ds.ConvertUnits(store, 0, -1, 0)); // still empty
    ASSERT_TRUE(ds.ExtractTraces(store, 0, -1, 0, -1));
    EXPECT_NEAR(ds.GetValues()[0][0], 0.4, 1e-7);
    // The choice has to be set before ConvertUnits, which takes the values from the store again
    // and converts them. Anisotropy r becomes polarisation as 3r / (2 + r): 1.2 / 2.4 = 0.5 for r
    // = 0.4.
    ds.SetUnitChoice(1); // polarisation
    ASSERT_TRUE(ds.ConvertUnits(store, 0, -1, 0));
    EXPECT_NEAR(ds.GetValues()[0][0], 0.5, 1e-7);
}

TEST(DataSetTest, TitleAndNamingSettingTravelWithCopies) {
    CDataSet ds;
    ds.SetTitle("first.dsx", 2);
    ds.SetTitle("second.dsx", 1);
    EXPECT_EQ(ds.GetTitle(), "second.dsx");
    EXPECT_EQ(ds.GetNamingSetting(), 1);
    // Appended traces keep the name the data set first had.
    EXPECT_EQ(ds.GetSourceName(), "first.dsx");
    // Without a second argument the naming setting stays at 1.
    ds.SetTitle("third.dsx");
    EXPECT_EQ(ds.GetNamingSetting(), 1);
    const CDataSet copy = ds;
    EXPECT_EQ(copy.GetTitle(), "third.dsx");
    EXPECT_EQ(copy.GetNamingSetting(), 1);
}

// A spectrum of one trace given a smoothed trace and its residual: the
// traces lie on a dimension named by a keyword ("Trace -arb"), so the store
// made from the data set is written in every format, the text form among
// them, and it keeps the spectrum's title.
TEST(DataSetTest, TracesAddedToOneTraceSaveAndKeepTheTitle) {
    DataStore store = MakeStore("CircularDichroism", "Wavelength", {240, 230, 220, 210, 200});
    store.title = "CD spectrum";
    CDataSet ds = FromStore(store, -1);
    for (int kind : {8, 9}) {
        CDataSet made = ds.ExtractTrace(1);
        // The row is filled with the number of its kind, so the last trace can be recognised by
        // its nines after the round trip.
        ASSERT_TRUE(made.SetTrace(0, std::vector<double>(5, kind), 1, kind));
        ASSERT_TRUE(ds.AppendTraces(made));
    }
    // The store had no second dimension to name, so the keyword "Trace" stands in, followed by one
    // " -arb" for each of the two appends.
    EXPECT_EQ(ds.GetZDimensionName(), "Trace -arb -arb");
    DataStore made = ds.CreateDataStore(nullptr);
    EXPECT_EQ(made.title, "CD spectrum");
    EXPECT_EQ(made.GetDimensionName(1), "Trace -arb -arb");
    std::ostringstream out;
    made.WriteQelDataStore(out, false);
    std::istringstream in(out.str());
    DataStore read(false);
    read.ReadQelDataStore(in, false);
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(read.title, "CD spectrum");
    CDataSet again = FromStore(read, 1);
    // The original trace and the two added ones.
    ASSERT_EQ(again.GetTraceCount(), 3);
    EXPECT_EQ(again.GetValues()[0], ds.GetValues()[0]);
    EXPECT_EQ(again.GetValues()[2], std::vector<double>(5, 9.0));

    // The conversion's data set (a subset) keeps the title as well.
    EXPECT_EQ(ds.Subset({1, 0, 0}).CreateDataStore(nullptr).title, "CD spectrum");
}

// Files of earlier builds named that dimension by its option token alone
// (" -arb"; " " once the binary writer dropped "-arb"): a store made from
// such a file's data set names it by the keyword, so the text form can hold
// it. A named dimension keeps its name.
TEST(DataSetTest, EarlierNamesOfAddedTracesGetTheKeyword) {
    const struct {
        const char* stored;
        const char* made;
    } cases[] = {
        {" ", "Trace"},
        {" -arb", "Trace -arb"},
        {"Temperature -arb", "Temperature -arb"},
        {"Temperature ", "Temperature "},
    };
    for (const auto& c : cases) {
        // The quotes make names that consist of or end in a space readable in a failure message.
        SCOPED_TRACE(std::string("\"") + c.stored + "\"");
        // A name of one space is not empty, so MakeStore does add the second dimension for it.
        DataStore store = MakeStore("CircularDichroism", "Wavelength", {240, 230, 220}, c.stored, {0, 1});
        CDataSet ds = FromStore(store, 1);
        DataStore made = ds.CreateDataStore(nullptr);
        EXPECT_EQ(made.GetDimensionName(1), c.made);
        std::ostringstream out;
        EXPECT_NO_THROW(made.WriteQelDataStore(out, false));
    }
}
