/*
 * Checks the conversion of a background between its raw form, with DC and AC on two Channel
 * positions, and its CD form, then the dialog model that shows and edits it. The conversion and
 * smoothing functions are tried first on small tables. After that a QuickViewModel is driven
 * through SetStore or recall, Init, smoothing, saving and accepting. Message boxes go to a
 * recording presenter held by the fixture, so a test can count them and compare their text.
 */
#include "panes/QuickViewModel.h"

#include "acquisition/ProcessValues.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// A raw background: DC and AC per wavelength, HV 500.
DataStore QuickViewRawStore(const std::vector<float>& nm, const std::vector<float>& dc,
                   const std::vector<float>& ac) {
    DataStore s;
    // Property order matters: index 0 is the signal and index 1 the HV, and the tests below rename
    // properties by these indices.
    s.AddProperty("Voltage");
    s.AddProperty("HV");
    Dimension w("Wavelength", static_cast<int>(nm.size()));
    for (size_t i = 0; i < nm.size(); ++i) w[static_cast<int>(i)] = nm[i];
    s.AddDimension(w);
    // Channel position 0 (value 4) carries DC and position 1 (value 5) carries AC; the round trip
    // checks that the value 5 comes back.
    Dimension c("Channel", 2);
    c[0] = 4;
    c[1] = 5;
    s.AddDimension(c);
    s.InitialiseStorage();
    for (size_t i = 0; i < nm.size(); ++i) {
        const int k = static_cast<int>(i);
        s.SetDimensionPosition(1, 0);
        s.SetDataValue(0, 0, k, dc[i]);
        s.SetDataValue(0, 1, k, 500.0f);
        s.SetDimensionPosition(1, 1);
        s.SetDataValue(0, 0, k, ac[i]);
        s.SetDataValue(0, 1, k, 500.0f);
    }
    // The loop ends on the AC position, so the store is put back on DC before it is returned.
    s.SetDimensionPosition(1, 0);
    return s;
}

// Reads point k of property p. The store is taken by value, so moving the Channel position here
// leaves the caller's store where it was; a channel of -1 reads at the current position, as CD
// stores without a Channel need.
float Value(DataStore s, int p, int k, int channel = -1) {
    if (channel >= 0) s.SetDimensionPosition(s.GetDimensionIndex("Channel"), channel);
    return s.GetDataSlice(0, p)[k];
}

// The presenter is declared before the scope that points to it, so it is destroyed after that
// scope. TearDown resets the process-wide values, because a test that sets CDCalibrationFactor
// would otherwise pass it on to the next one.
struct QuickViewTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    void TearDown() override { ResetProcessValues(); }
};

TEST_F(QuickViewTest, ConversionsBetweenTheRawAndTheCdForm) {
    struct Case {
        bool mdeg;
        double factor;
        float dc, ac;
        double cd;
    };
    // The expected CD is AC / DC * factor in millidegrees: 0.01 / 2 * 1000 = 5, and 0.02 / 1 *
    // -250 = -5. Without mdeg the same result is divided by MdegPerAbsorbance.
    const Case cases[] = {
        {true, 1000.0, 2.0f, 0.01f, 5.0},
        {false, 1000.0, 2.0f, 0.01f, 5.0 / MdegPerAbsorbance},
        {true, 1000.0, 0.0f, 0.01f, 0.0}, // no DC: CD 0
        {true, -250.0, 1.0f, 0.02f, -5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const DataStore raw = QuickViewRawStore({200.0f}, {c.dc}, {c.ac});
        DataStore cd;
        ASSERT_TRUE(quickview::ToCdForm(raw, c.mdeg, c.factor, cd));
        ASSERT_EQ(cd.GetDimensionCount(), 1);
        EXPECT_EQ(cd.GetPropertyName(0), c.mdeg ? "CircularDichroism -mdeg" : "CircularDichroism -deltaa");
        EXPECT_EQ(cd.GetPropertyName(1), "HV");
        EXPECT_EQ(cd.GetPropertyName(2), "Voltage");
        // The relative part of the tolerance allows for float storage; the small absolute part
        // keeps it above zero when the expected CD is 0.
        EXPECT_NEAR(Value(cd, 0, 0), c.cd, std::fabs(c.cd) * 1e-5 + 1e-9);
        EXPECT_FLOAT_EQ(Value(cd, 1, 0), 500.0f);
        EXPECT_FLOAT_EQ(Value(cd, 2, 0), c.dc);
        // With DC 0 the CD form holds 0 whatever the AC was, so the AC of 0.01 cannot be recovered
        // and the way back is not tried.
        if (c.dc == 0.0f) continue;
        DataStore back;
        // The way back is CD * DC / factor, for the first case 5 * 2 / 1000 = 0.01, which is why
        // the CD form has to carry the DC as its Voltage property.
        ASSERT_TRUE(quickview::ToRawForm(cd, c.mdeg, c.factor, back));
        EXPECT_NEAR(Value(back, 0, 0, 1), c.ac, 1e-6);
        EXPECT_FLOAT_EQ(Value(back, 0, 0, 0), c.dc);
        EXPECT_FLOAT_EQ(Value(back, 1, 0, 1), 500.0f);
        EXPECT_FLOAT_EQ(back.dimensions[1][1], 5.0f);
    }
}

TEST_F(QuickViewTest, ConversionsRefuseIncompleteStoresAndAZeroFactor) {
    const DataStore raw = QuickViewRawStore({200.0f, 201.0f}, {1, 1}, {0.1f, 0.2f});
    DataStore cd, out;
    ASSERT_TRUE(quickview::ToCdForm(raw, true, 1.0, cd));
    // The way back divides by the factor, so 0 has to be refused.
    EXPECT_FALSE(quickview::ToRawForm(cd, true, 0.0, out));
    EXPECT_FALSE(quickview::ToRawForm(raw, true, 1.0, out)); // has "Channel"
    EXPECT_FALSE(quickview::ToCdForm(cd, true, 1.0, out));   // no "Channel"
    DataStore noHv = raw;
    noHv.properties[1] = "Other";
    EXPECT_FALSE(quickview::ToCdForm(noHv, true, 1.0, out));
}

TEST_F(QuickViewTest, SmoothingTable) {
    struct Case {
        std::vector<double> in, out;
        bool changed;
    };
    // The expected numbers fit a pass in place: the first end becomes 0.1 * 10 = 1, the middle 0.2
    // * 1 + 0.6 * 10 = 6.2 using the new left neighbour, and the last 0.1 * 6.2 = 0.62. Two points
    // are too few and stay untouched. The flat case returns true although no value moves, so the
    // result tells that smoothing ran, not that the data differ.
    const Case cases[] = {
        {{0, 10, 0}, {1, 6.2, 0.62}, true},
        {{1, 2}, {1, 2}, false},
        {{5, 5, 5, 5}, {5, 5, 5, 5}, true},
    };
    for (const Case& c : cases) {
        std::vector<double> y = c.in;
        EXPECT_EQ(quickview::SmoothValues(y), c.changed);
        ASSERT_EQ(y.size(), c.out.size());
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.out[i], 1e-12) << i;
    }
}

TEST_F(QuickViewTest, ValidationPointsAndSmoothingInTheDialog) {
    CDCalibrationFactor = 1000.0;
    QuickViewModel m;
    m.millidegrees = true;
    // With DC 1 and factor 1000 the AC of 0.01 becomes a CD of 10, the peak expected in yMax.
    m.SetStore(QuickViewRawStore({200, 210, 220}, {1, 1, 1}, {0, 0.01f, 0}));
    ASSERT_TRUE(m.Init());
    EXPECT_EQ(m.yTitle, "CD / mdeg");
    EXPECT_EQ(m.pointCount, 3);
    EXPECT_FLOAT_EQ(m.fromWavelength, 200);
    EXPECT_FLOAT_EQ(m.toWavelength, 220);
    ASSERT_EQ(m.plotData.size(), 3u);
    EXPECT_FLOAT_EQ(m.plotData.front().first, 220); // last wavelength first
    EXPECT_FLOAT_EQ(m.yMax, 10);
    EXPECT_FALSE(m.Modified());
    // Accepting without a change counts as Cancel, so a caller sees Ok here only after the
    // smoothing below.
    EXPECT_EQ(m.OnAccept(), QuickViewModel::Accept::Cancel);

    ASSERT_TRUE(m.OnSmooth());
    EXPECT_TRUE(m.Modified());
    EXPECT_NEAR(m.plotData[1].second, 6.2, 1e-5);
    ASSERT_EQ(m.OnAccept(), QuickViewModel::Accept::Ok);
    EXPECT_GE(m.GetStore().GetDimensionIndex("Channel"), 0);
    // The accepted store is raw again: the smoothed 6.2 mdeg is turned back into AC, 6.2 * 1 /
    // 1000, at Channel position 1.
    EXPECT_NEAR(Value(m.GetStore(), 0, 1, 1), 6.2 / 1000.0, 1e-7);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(QuickViewTest, InvalidBackgroundsAreDroppedWithTheirMessage) {
    struct Case {
        DataStore store;
        const char* text;
    };
    DataStore noVoltage = QuickViewRawStore({200}, {1}, {1});
    noVoltage.properties[0] = "Signal";
    DataStore noWavelengths;
    noWavelengths.AddProperty("Voltage");
    noWavelengths.AddProperty("HV");
    noWavelengths.AddDimension(Dimension("Wavelength", 0));
    noWavelengths.AddDimension(Dimension("Channel", 2));
    const Case cases[] = {{noVoltage, QuickViewModel::kNoVoltageText},
                          {noWavelengths, QuickViewModel::kNoWavelengthsText}};
    for (const Case& c : cases) {
        // Cleared for each case, so the count of 1 below means one box per invalid store.
        boxes.Clear();
        QuickViewModel m;
        m.SetStore(c.store);
        EXPECT_FALSE(m.Init());
        EXPECT_FALSE(m.HasStore());
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        // With the store dropped there is nothing to smooth or accept; both calls must still
        // return normally.
        EXPECT_FALSE(m.OnSmooth());
        EXPECT_EQ(m.OnAccept(), QuickViewModel::Accept::Cancel);
    }
}

TEST_F(QuickViewTest, RecallSaveAndAZeroFactorAtAccept) {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/qmqvXXXXXX";
    const std::string dir = mkdtemp(pattern);
    QuickViewModel m;
    m.millidegrees = true;
    EXPECT_FALSE(m.OnRecallLast(dir));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(dir + "/CDCal.dsx"), std::string::npos);

    DataStore raw = QuickViewRawStore({200, 201, 202}, {1, 1, 1}, {0.1f, 0.2f, 0.3f});
    ASSERT_TRUE(raw.WriteQelBinaryXFile(dir + "/CDCal.dsx"));
    boxes.Clear();
    ASSERT_TRUE(m.OnRecallLast(dir));
    // A recalled background counts as a change even though nothing was edited.
    EXPECT_TRUE(m.Modified());
    EXPECT_EQ(boxes.Boxes().at(0).text, QuickViewModel::kRecalledText);

    // Saving writes the CD form; a folder that does not exist is reported.
    ASSERT_TRUE(m.OnSave(dir + "/shown.dsx"));
    DataStore saved;
    ASSERT_TRUE(saved.Load(dir + "/shown.dsx"));
    EXPECT_EQ(saved.GetPropertyName(0), "CircularDichroism -mdeg");
    boxes.Clear();
    EXPECT_FALSE(m.OnSave(dir + "/missing/shown.dsx"));
    EXPECT_NE(boxes.Boxes().at(0).text.find(dir + "/missing/shown.dsx"), std::string::npos);

    // A factor of 0 cannot give the raw form back.
    boxes.Clear();
    m.factor = 0.0;
    EXPECT_EQ(m.OnAccept(), QuickViewModel::Accept::Stay);
    EXPECT_EQ(boxes.Boxes().at(0).text, QuickViewModel::kRawFailedText);
    std::filesystem::remove_all(dir);
}

} // namespace
