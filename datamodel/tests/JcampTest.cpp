#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/Jcamp.h"
#include "support/TimeText.h"

using format_fixtures::Lines;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;
using format_fixtures::Range;

namespace {

class JcampTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* user = std::getenv("USERNAME");
        m_hadUser = user != nullptr;
        if (m_hadUser) {
            m_user = user;
        }
        setenv("USERNAME", "scientist", 1);
    }
    void TearDown() override {
        if (m_hadUser) {
            setenv("USERNAME", m_user.c_str(), 1);
        } else {
            unsetenv("USERNAME");
        }
    }

    static std::string Exported(DataStore& store) {
        std::ostringstream out;
        store.WriteJCAMPDX(out);
        return out.str();
    }

    static size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : lines) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

private:
    bool m_hadUser = false;
    std::string m_user;
};

} // namespace

TEST_F(JcampTest, OneSpectrum) {
    DataStore store =
        MakeTrace("CircularDichroism", "Wavelength", {190, 191, 192}, {-12.345678f, 30.0f, -20.0f});
    store.title = "Lysozyme";
    store.lastModified = "Mon Dec 14 10:20:30 2026";
    const std::vector<std::string> lines = Lines(Exported(store));
    const std::vector<std::string> expected = {
        "##TITLE=Lysozyme",    "##JCAMP-DX=5.0    $$ Qel-Data v. 4.2",
        "##DATATYPE=SPECTRUM", "##ORIGIN=Orvane",
        "##OWNER=scientist",   "##DATE=26/12/14",
        "##TIME=10:20:30",     "##DATACLASS=XYDATA",
        "##XUNITS=NANOMETERS", "##YUNITS=ARBITRARY UNITS",
        "##XLABEL=",           "##XFACTOR=1.00000",
        "##YFACTOR=0.000001",  "##FIRSTX=190.000000",
        "##LASTX=192.000000",  "##MAXY=30.000000",
        "##MINY=-20.000000",   "##NPOINTS=3",
        "##FIRSTY=-12.345678", "##XYDATA=(X++(Y..Y))",
        "190.0000 -12345678",  "191.0000 30000000",
        "192.0000 -20000000",  "##END="};
    EXPECT_EQ(lines, expected);
}

TEST_F(JcampTest, BlocksPerPropertyAndPerSecondDimension) {
    DataStore two = MakeTrace("CircularDichroism", "Wavelength", {200, 201}, {1, 2});
    two.properties.Resize(2);
    two.properties[1] = "HV -autopm";
    two.InitialiseStorage();
    std::vector<std::string> lines = Lines(Exported(two));
    EXPECT_EQ(CountLines(lines, "##BLOCK_ID="), 2u);
    EXPECT_EQ(CountLines(lines, "##DATATYPE=CircularDichroism over Wavelength"), 1u);
    EXPECT_EQ(CountLines(lines, "##DATATYPE=HV over Wavelength"), 1u);
    EXPECT_EQ(CountLines(lines, "##END="), 3u);
    EXPECT_EQ(lines.back(), "##END=");

    DataStore kinetic = MakeGrid(
        {{"Wavelength", Range(180, 1, 81)}, {"Time", Range(0, 12.5f, 10)}, {"Temperature", {20}}},
        {"CircularDichroism"});
    kinetic.title = "";
    lines = Lines(Exported(kinetic));
    EXPECT_EQ(lines[0], "##TITLE=Export Data");
    EXPECT_EQ(CountLines(lines, "##XYDATA="), 10u);
    EXPECT_EQ(CountLines(lines, "##NPOINTS=81"), 10u);
    EXPECT_EQ(CountLines(lines, "##TIME=12.500000"), 1u);
    EXPECT_EQ(CountLines(lines, "##$TEMPERATURE=20.000000"), 10u);
    EXPECT_EQ(kinetic.GetDimensionPosition(1), 9);

    DataStore cube = MakeGrid({{"Wavelength", {1, 2}}, {"Time", {1, 2}}, {"Cell", {1, 2}}}, {"CD"});
    EXPECT_EQ(Lines(Exported(cube)).size(), 7u);
}

TEST_F(JcampTest, YFactorAndScaling) {
    EXPECT_EQ(JCAMPDXWriter::RepeatPercentage({}), 0);
    EXPECT_EQ(JCAMPDXWriter::RepeatPercentage({1, 1, 2, 1}), 75); // 3 pairs of 4 values
    // 64-bit arithmetic: 100000 equal values hold 4999950000 pairs.
    const std::vector<float> flat(100000, 3.0f);
    EXPECT_EQ(JCAMPDXWriter::RepeatPercentage(flat), 4999950);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({-20, 0.5f, 30}), 0.000001f);
    // Neighbouring floats that collide once divided by 10^-6 (in single
    // precision) but not by 10^-5.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({20000.021484375f, 20000.0234375f}), 0.00001f);
    // Where the values do not fit a 32-bit table at that factor, it grows by
    // tens until the largest magnitude does.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({2147.25f, -2147.25f}), 0.000001f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({2147.5f, 0.5f}), 0.00001f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({-2147.5f, 0.5f}), 0.00001f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({5000.0f, 0.25f}), 0.00001f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({1e33f, 2e33f}), 1e24f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({-3e9f, 1.0f}), 10.0f);
    // An infinity fits no factor and does not drive the choice.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({INFINITY, 1.0f}), 0.000001f);
    EXPECT_EQ(JCAMPDXWriter::ScaledY(5000.0f, 0.000001f), INT32_MAX);
    EXPECT_EQ(JCAMPDXWriter::ScaledY(-5000.0f, 0.000001f), INT32_MIN);
    EXPECT_EQ(JCAMPDXWriter::ScaledY(-1.5f, 1.0f), -1);

    DataStore big = MakeTrace("Absorbance", "Time", {0, 1}, {5000.0f, 0.25f});
    const std::vector<std::string> lines = Lines(Exported(big));
    EXPECT_EQ(lines[8], "##XUNITS=SECONDS");
    EXPECT_EQ(lines[9], "##YUNITS=ABSORBANCE");
    EXPECT_EQ(lines[12], "##YFACTOR=0.000010");
    EXPECT_EQ(lines[20], "0.0000 500000012");
}

// Large values come back through the reader to within the written factor
// (and the reader's single precision), and agree with the header's MAXY.
TEST_F(JcampTest, LargeValuesRoundTripWithinTheWrittenPrecision) {
    // values, and the factor that the largest magnitude needs
    const std::vector<std::pair<std::vector<float>, double>> traces = {
        {{2500.125f, -12.5f, 0.001f}, 1e-5}, // just beyond the usual factor
        {{-20000.75f, 5000.0f, 3.0f}, 1e-5}, {{3e9f, -1e12f, 12345.678f}, 1000},
        {{1e30f, -3.4e38f, 1.0f}, 1e30},  // near the end of the float range
        {{-1e-3f, -7e6f, -2.5e6f}, 0.01}, // all negative
    };
    const auto value = [](const std::vector<std::string>& lines, const std::string& key) {
        for (const std::string& line : lines) {
            if (line.rfind(key, 0) == 0) {
                return std::stod(line.substr(key.size()));
            }
        }
        ADD_FAILURE() << "no " << key;
        return 0.0;
    };
    for (const auto& [y, needed] : traces) {
        DataStore store =
            MakeTrace("Absorbance", "Time", Range(0, 1, static_cast<int>(y.size())), y);
        const std::string text = Exported(store);
        const std::vector<std::string> lines = Lines(text);
        const double factor = value(lines, "##YFACTOR=");
        EXPECT_NEAR(factor, needed, needed * 1e-6) << y[0];
        const double maxY = value(lines, "##MAXY=");
        EXPECT_NEAR(maxY, *std::max_element(y.begin(), y.end()), 5e-7); // six decimals
        EXPECT_EQ(CountLines(lines, "0.0000 2147483647"), 0u);

        std::istringstream in(text);
        DataStore read(true);
        read.ReadJCAMPDX(in);
        ASSERT_FALSE(in.fail()) << y[0];
        ASSERT_EQ(read.values.GetCount(), static_cast<int32_t>(y.size()));
        for (size_t i = 0; i < y.size(); ++i) {
            const double v = y[i];
            // the factor, and a few float steps of the value (the table entry
            // is read as a float and the product stored as one)
            const double tolerance = factor + std::fabs(v) * 4e-7;
            EXPECT_NEAR(read.values[static_cast<int64_t>(i)], v, tolerance) << "factor " << factor;
        }
        EXPECT_NEAR(read.dataMax, maxY, factor + std::fabs(maxY) * 4e-7);
    }
}

TEST_F(JcampTest, ExportReadsBack) {
    DataStore store = MakeTrace("CircularDichroism", "Wavelength -pda", {190, 191, 192},
                                {-12.345678f, 30.0f, -20.0f});
    std::istringstream in(Exported(store));
    DataStore read(true);
    read.ReadJCAMPDX(in);
    ASSERT_FALSE(in.fail());
    ASSERT_EQ(read.GetDimensionCount(), 1);
    EXPECT_EQ(read.dimensions[0].GetName(), "NANOMETERS");
    EXPECT_EQ(read.dimensions[0][2], 192.0f);
    EXPECT_EQ(read.properties[0], "ARBITRARY UNITS");
    EXPECT_NEAR(read.values[0], -12.345678, 1e-5);
    EXPECT_NEAR(read.dataMax, 30.0, 1e-5);
    EXPECT_FALSE(read.attributes.IsCFRCompliant());

    std::istringstream scaled("##TITLE=x\n##JCAMP-DX=5.01\n##XLABEL=Time\n##YLABEL=HV\n"
                              "##XFACTOR=2\n##YFACTOR= 0.5\n##NPOINTS=2\n##XYDATA=(X++(Y..Y))\n"
                              "1 10\n3 20\n##END=\n");
    read.ReadJCAMPDX(scaled);
    EXPECT_EQ(read.dimensions[0].GetName(), "Time");
    EXPECT_EQ(read.dimensions[0][1], 6.0f);
    EXPECT_EQ(read.properties[0], "HV");
    EXPECT_EQ(read.values[1], 10.0f);
}

TEST_F(JcampTest, ReaderRefusesDamagedTables) {
    const std::string head = "##TITLE=x\n##JCAMP-DX=5\n";
    const std::pair<std::string, std::string> cases[] = {
        {"##TITL=x\n##JCAMP-DX=5\n##NPOINTS=1\n##XYDATA\n1 1\n", "failed"},
        {"##TITLE=x\n##JCAMP=5\n##NPOINTS=1\n##XYDATA\n1 1\n", "failed"},
        {head + "##NPOINTS=1\n1 1\n", "failed"}, // no table
        {head + "##XYDATA\n1 1\n", "The file is corrupt.\n"},
        {head + "##NPOINTS=-4\n##XYDATA\n1 1\n", "The file is corrupt.\n"},
        {head + "##NPOINTS=99999999999\n##XYDATA\n1 1\n", "The file is corrupt.\n"},
        {head + "##NPOINTS=30\n##XYDATA\n1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n7 7\n",
         "The file is corrupt.\n"},
        {head + "##NPOINTS=2\n##XYDATA\n1 1\n2 x\n", "The file is corrupt.\n"},
    };
    for (const auto& [text, expected] : cases) {
        DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
        std::istringstream in(text);
        std::string outcome;
        try {
            store.ReadJCAMPDX(in);
            outcome = in.fail() ? "failed" : "read";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, expected) << text;
        EXPECT_EQ(store.dimensions[0].GetName(), "Time");
        EXPECT_EQ(store.values[1], 6.0f);
    }
}

TEST_F(JcampTest, ExportTimeComesFromTheStoreTexts) {
    std::time_t time = 0;
    ASSERT_TRUE(ParseTimeString("14/12/2026 10:20:30", time));
    EXPECT_EQ(FormatTime("%Y-%m-%d %H:%M:%S", time), "2026-12-14 10:20:30");
    ASSERT_TRUE(ParseTimeString("Mon Dec 14 10:20:30 126", time));
    EXPECT_EQ(FormatTime("%Y", time), "2026");
    time = 5;
    EXPECT_FALSE(ParseTimeString("31/2/2020 0:0:0", time));
    EXPECT_FALSE(ParseTimeString("1/1/1970 0:0:0", time));
    EXPECT_FALSE(ParseTimeString("1/1/2037 0:0:0", time));
    EXPECT_FALSE(ParseTimeString("Lysozyme", time));
    EXPECT_EQ(time, 5);

    DataStore titled = MakeTrace("CD", "Wavelength", {1}, {1});
    titled.title = "1/2/2003 04:05:06";
    const std::vector<std::string> lines = Lines(Exported(titled));
    EXPECT_EQ(lines[5], "##DATE=03/02/01");
    EXPECT_EQ(lines[6], "##TIME=04:05:06");
}
