// Points a run never measured are held as NaN. Every export writes them as
// its format's missing value (or leaves them out, or refuses with a reason),
// and every processing command keeps them missing while the measured points
// stay numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FormatFixtures.h"
#include "TestSupport.h"
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/FitModels.h"
#include "datamodel/Fitter.h"
#include "datamodel/Smoothing.h"

namespace {

using format_fixtures::Lines;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;
using test_support::ThrownText;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A run stopped after three of six points, and one with a hole inside.
const std::vector<float> kX = {200, 201, 202, 203, 204, 205};
const std::vector<float> kStopped = {1, 2, 3, kNaN, kNaN, kNaN};
const std::vector<float> kGap = {1, 2, kNaN, 4, 5, 6};

// Whether a field of the text (between blanks, tabs, commas, '=' and line
// ends) is a number that is not finite, as a stream writes one.
bool HasNonFiniteNumber(const std::string& text) {
    std::string field;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\n';
        if (c == ' ' || c == '\t' || c == ',' || c == '=' || c == '\r' || c == '\n') {
            std::transform(field.begin(), field.end(), field.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            for (const char* word : {"nan", "-nan", "inf", "-inf", "+inf"}) {
                if (field == word) {
                    return true;
                }
            }
            field.clear();
        } else {
            field += c;
        }
    }
    return false;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct ExportCase {
    const char* name;
    std::function<void(DataStore&, std::ostream&)> write;
    // The lines a stopped and a gapped trace must produce (each must be in
    // the output), and lines that must not be there.
    std::vector<std::string> stoppedHas;
    std::vector<std::string> gapHas;
    std::vector<std::string> neverHas;
};

std::string Exported(const ExportCase& c, const std::vector<float>& y) {
    DataStore store = MakeTrace("CircularDichroism", "Wavelength", kX, y);
    std::ostringstream out;
    c.write(store, out);
    return out.str();
}

} // namespace

TEST(MissingValuesTest, EveryExportWritesMissingPointsAsItsFormatCarriesThem) {
    const std::vector<ExportCase> cases = {
        {"SimpleCSV: an empty field",
         [](DataStore& s, std::ostream& o) { s.WriteSimpleCSV(o); },
         {"202,3\r\n203,\r\n204,\r\n205,\r\n"},
         {"201,2\r\n202,\r\n203,4\r\n"},
         {}},
        {"QelDataCSV: an empty field",
         [](DataStore& s, std::ostream& o) { s.WriteQelDataCSV(o, false); },
         {"\r\n202,3\r\n203,\r\n204,\r\n205,\r\n"},
         {"\r\n201,2\r\n202,\r\n203,4\r\n"},
         {}},
        {"QelDataTSV: an empty field",
         [](DataStore& s, std::ostream& o) { s.WriteQelDataTSV(o, false); },
         {"\r\n202\t3\r\n203\t\r\n204\t\r\n205\t\r\n"},
         {"\r\n201\t2\r\n202\t\r\n203\t4\r\n"},
         {}},
        {"QelDataTSV with a decimal comma: an empty field",
         [](DataStore& s, std::ostream& o) { s.WriteQelDataTSV(o, true); },
         {"\r\n202\t3\r\n203\t\r\n"},
         {"\r\n202\t\r\n203\t4\r\n"},
         {}},
        {"ORV-ASCII: only the measured points",
         [](DataStore& s, std::ostream& o) { s.WriteOrvAscii(o, 0); },
         {"\r\n3\r\n200\t1\r\n201\t2\r\n202\t3\r\n"},
         {"\r\n5\r\n200\t1\r\n201\t2\r\n203\t4\r\n"},
         {"\r\n6\r\n200\t", "203\t\r\n", "202\t\r\n"}},
        {"JCAMP-DX: a question mark",
         [](DataStore& s, std::ostream& o) { s.WriteJCAMPDX(o); },
         {"##NPOINTS=6\r\n", "202.0000 3000000\r\n203.0000 ?\r\n204.0000 ?\r\n205.0000 ?\r\n"},
         {"202.0000 ?\r\n203.0000 4000000\r\n"},
         {}},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [y, wanted] : {std::pair{kStopped, c.stoppedHas}, {kGap, c.gapHas}}) {
            const std::string text = Exported(c, y);
            EXPECT_FALSE(HasNonFiniteNumber(text)) << text;
            for (const std::string& part : wanted) {
                EXPECT_TRUE(Contains(text, part)) << "missing " << part << " in\n" << text;
            }
            for (const std::string& part : c.neverHas) {
                EXPECT_FALSE(Contains(text, part)) << part << " in\n" << text;
            }
        }
    }
}

// Two-dimensional tables keep their columns: a missing cell is an empty field.
TEST(MissingValuesTest, TablesKeepTheirColumnsAroundAMissingCell) {
    DataStore grid = MakeGrid({{"Wavelength", {200, 201, 202}}, {"Time", {0, 1}}},
                              {"CircularDichroism"}, 1);
    grid.values[4] = kNaN; // 201 nm at time 1
    grid.values[5] = kNaN; // 202 nm at time 1
    std::ostringstream csv;
    grid.WriteQelDataCSV(csv, false);
    EXPECT_TRUE(Contains(csv.str(), "\r\n200,1,4\r\n201,2,\r\n202,3,\r\n")) << csv.str();
    std::ostringstream tsv;
    grid.WriteQelDataTSV(tsv, false);
    EXPECT_TRUE(Contains(tsv.str(), "\r\n200\t1\t4\r\n201\t2\t\r\n202\t3\t\r\n")) << tsv.str();
}

// The spectra-over-time format holds whole spectra only: spectra a stopped
// run never reached are left out; a spectrum measured in part cannot be
// written, and the refusal says why before anything is written.
TEST(MissingValuesTest, SpectraOverTimeLeaveOutUnmeasuredSpectraAndRefusePartOnes) {
    DataStore grid = MakeGrid({{"Wavelength", {200, 201, 202}}, {"Time", {0, 1, 2}}},
                              {"CircularDichroism"}, 1);
    for (int i = 6; i < 9; ++i) {
        grid.values[i] = kNaN; // the third spectrum was never measured
    }
    std::ostringstream out;
    grid.WriteOrvAsciiSpectraKinetic(out);
    const std::string text = out.str();
    EXPECT_FALSE(HasNonFiniteNumber(text)) << text;
    EXPECT_TRUE(Contains(text, "N_spec: 2\r\nN_lam: 3\r\nTimes:\r\n0\r\n1\r\nLambda:")) << text;
    EXPECT_TRUE(Contains(text, "Data:\r\n1\r\n2\r\n3\r\n\r\n4\r\n5\r\n6\r\n\r\n\r\n")) << text;

    grid.values[4] = kNaN; // and the second one only in part
    std::ostringstream refused;
    const std::string why = ThrownText([&] { grid.WriteOrvAsciiSpectraKinetic(refused); });
    EXPECT_TRUE(Contains(why, "missing")) << why;
    EXPECT_TRUE(refused.str().empty());

    for (int i = 0; i < 9; ++i) {
        grid.values[i] = kNaN; // nothing measured at all
    }
    EXPECT_TRUE(Contains(ThrownText([&] { grid.WriteOrvAsciiSpectraKinetic(refused); }),
                         "missing"));
    EXPECT_TRUE(refused.str().empty());
}

// ---- Processing ---------------------------------------------------------------------------

namespace {

const std::vector<float> kBase = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<float> kStopped8 = {2, 4, 6, 8, kNaN, kNaN, kNaN, kNaN};
const std::vector<float> kGap8 = {3, 3, kNaN, 3, 3, 3, 3, 3};

// Traces over x = 0 .. 7: the baseline (complete), a stopped run and a run
// with a hole, as the property text in its stored unit or unitChoice.
CDataSet MakeDataSet(const std::string& property = "CircularDichroism", int unitChoice = -1) {
    const std::vector<std::vector<float>> rows = {kBase, kStopped8, kGap8};
    DataStore store(true);
    store.AddProperty(property);
    Dimension x("Wavelength", 8);
    for (int i = 0; i < 8; ++i)
        x[i] = static_cast<float>(i);
    store.AddDimension(x);
    Dimension z("Temperature", 3);
    for (int t = 0; t < 3; ++t)
        z[t] = static_cast<float>(10 * (t + 1));
    store.AddDimension(z);
    for (int t = 0; t < 3; ++t) {
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < 8; ++k)
            store.SetDataValue(0, 0, k, rows[static_cast<size_t>(t)][static_cast<size_t>(k)]);
    }
    CDataSet ds;
    EXPECT_TRUE(ds.ExtractTraces(store, 0, 1, 0, unitChoice));
    return ds;
}

// Per point: true where the value is missing.
std::vector<bool> MissingOf(const std::vector<float>& row) {
    std::vector<bool> missing;
    for (const float v : row)
        missing.push_back(std::isnan(v));
    return missing;
}

std::vector<bool> MissingOf(const std::vector<double>& row) {
    std::vector<bool> missing;
    for (const double v : row)
        missing.push_back(!std::isfinite(v));
    return missing;
}

struct ProcessCase {
    const char* name;
    std::function<std::vector<std::vector<double>>()> run;
    // The missing points each result row must have: every other point is a
    // finite number.
    std::vector<std::vector<bool>> missing;
};

std::vector<std::vector<double>> RowsOf(const CDataSet& ds) {
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < ds.GetValues().GetRowCount(); ++k)
        rows.push_back(ds.GetValues()[k]);
    return rows;
}

} // namespace

TEST(MissingValuesTest, ProcessingKeepsMissingPointsMissingAndMeasuredOnesNumbers) {
    const std::vector<int> runs = {0, 1, 1}; // the stopped and the gapped trace
    const std::vector<bool> stopped = MissingOf(kStopped8);
    const std::vector<bool> gap = MissingOf(kGap8);
    const std::vector<bool> none(8, false);
    const FitModel& linear = FitModelCatalogue[0];

    const std::vector<ProcessCase> cases = {
        {"baseline subtraction",
         [&] {
             CDataSet ds = MakeDataSet();
             ds.SetBaseline(0);
             return RowsOf(ds.Subtract(runs));
         },
         {stopped, gap}},
        {"baseline addition",
         [&] {
             CDataSet ds = MakeDataSet();
             ds.SetBaseline(0);
             return RowsOf(ds.Add(runs));
         },
         {stopped, gap}},
        {"a constant", [&] { return RowsOf(MakeDataSet().AddConstant(runs, 1.5f)); }, {stopped, gap}},
        {"a factor", [&] { return RowsOf(MakeDataSet().MultiplyFactor(runs, 2.0f)); }, {stopped, gap}},
        {"CD units", [&] { return RowsOf(MakeDataSet().ConvertCDUnits(&runs, 3.0, "mre")); },
         {stopped, gap}},
        {"a subset", [&] { return RowsOf(MakeDataSet().Subset(runs)); }, {stopped, gap}},
        {"a store and back",
         [&] {
             DataStore store = MakeDataSet().CreateDataStore(&runs);
             CDataSet back;
             back.ExtractTraces(store, 0, 1, 0, -1);
             return RowsOf(back);
         },
         {stopped, gap}},
        {"unit conversion (absorbance as transmission)",
         [&] { return RowsOf(MakeDataSet("Absorbance", 1).Subset(runs)); }, {stopped, gap}},
        // The average of a point is that of the traces measured there.
        {"average", [&] { return RowsOf(MakeDataSet().Average(runs)); }, {none}},
        {"smoothing",
         [&] {
             CSGFilter filter(5, 2);
             std::vector<std::vector<double>> rows;
             for (const std::vector<float>* row : {&kStopped8, &kGap8}) {
                 QLIB::Array<float> in(8), out(8);
                 for (int i = 0; i < 8; ++i)
                     in[i] = (*row)[static_cast<size_t>(i)];
                 EXPECT_TRUE(filter.Smooth(in, out));
                 rows.emplace_back();
                 for (int i = 0; i < 8; ++i)
                     rows.back().push_back(out[i]);
             }
             return rows;
         },
         {stopped, gap}},
        {"fitted curve and residual of a stopped run",
         [&] {
             std::vector<std::vector<double>> rows;
             for (const CDataSet& r : MakeDataSet().CF_Fit({0, 1, 0}, linear, {0, 0}, {2, 2},
                                                           nullptr, nullptr, 0, 1, true))
                 rows.push_back(r.GetValues()[0]);
             return rows;
         },
         {stopped, stopped}},
        {"fitted curve and residual of a gapped run",
         [&] {
             std::vector<std::vector<double>> rows;
             for (const CDataSet& r : MakeDataSet().CF_Fit({0, 0, 1}, linear, {0, 0}, {0, 3},
                                                           nullptr, nullptr, 0, 7, true))
                 rows.push_back(r.GetValues()[0]);
             return rows;
         },
         {gap, gap}},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> rows;
        ASSERT_NO_THROW(rows = c.run());
        ASSERT_EQ(rows.size(), c.missing.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(MissingOf(rows[k]), c.missing[k]) << "row " << k;
        }
    }
}

TEST(MissingValuesTest, AverageTakesTheTracesMeasuredAtEachPoint) {
    CDataSet ds = MakeDataSet();
    const CDataSet avg = ds.Average({1, 1, 1});
    EXPECT_EQ(avg.GetValues()[0], (std::vector<double>{2, 3, 4.5, 5, 4, 4.5, 5, 5.5}));
}

// Smoothing works on each measured stretch as on a trace of its own: the
// points before a gap come out as they would from the stretch alone.
TEST(MissingValuesTest, SmoothingTreatsEachMeasuredStretchAsATrace) {
    const std::vector<float> y = {1, 4, 2, 8, 3, kNaN, 5, 1, 6, 2, 7};
    QLIB::Array<float> in(static_cast<uint32_t>(y.size())), out(in.GetCount());
    for (size_t i = 0; i < y.size(); ++i)
        in[static_cast<int64_t>(i)] = y[i];
    CSGFilter filter(5, 2);
    ASSERT_TRUE(filter.Smooth(in, out));

    for (const auto& [first, count] : {std::pair{0, 5}, {6, 5}}) {
        QLIB::Array<float> part(static_cast<uint32_t>(count)), alone(part.GetCount());
        for (int i = 0; i < count; ++i)
            part[i] = y[static_cast<size_t>(first + i)];
        ASSERT_TRUE(filter.Smooth(part, alone));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(out[first + i], alone[i]) << first + i;
    }
    EXPECT_TRUE(std::isnan(out[5]));
}

// The fit takes the measured points: a stopped or gapped straight line gives
// the line, and the fitter counts the measured points only.
TEST(MissingValuesTest, FitUsesTheMeasuredPoints) {
    const FitModel& linear = FitModelCatalogue[0];
    const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7};
    const double nan = std::nan("");
    for (const std::vector<double>& y :
         {std::vector<double>{1, 3, 5, 7, nan, nan, nan, nan},
          std::vector<double>{1, 3, nan, 7, 9, 11, 13, 15}}) {
        Marquardx fit(x, y, linear, {0, 0}, {1, 0});
        ASSERT_TRUE(fit.Start());
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(fit.Step());
        const double chi = fit.Finalise();
        EXPECT_TRUE(std::isfinite(chi));
        const std::vector<double> p = fit.GetParameters();
        EXPECT_NEAR(p[0], 2.0, 1e-9);
        EXPECT_NEAR(p[1], 1.0, 1e-9);
        int measured = 0;
        for (const double v : y)
            measured += std::isfinite(v) ? 1 : 0;
        EXPECT_EQ(fit.GetPointCount(), measured);
        EXPECT_TRUE(std::isfinite(fit.GetStandardDeviation()));
    }
}
