/*
 * Exercises a DataStore's JCAMP-DX export and import against each other and against texts written
 * by hand. Exports go through WriteJCAMPDX into a string that is split into lines, then compared
 * with expected lines or fed back to ReadJCAMPDX and compared value by value. Import tests hand
 * the reader both good and damaged texts and look at two results: the outcome (read, stream
 * failed, or the text thrown) and what the target store holds afterwards. The last part runs the
 * owner lookup in child processes under other user ids. The tests share a fixture that fixes one
 * environment variable while a test runs and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/Jcamp.h"
#include "support/Format.h"
#include "support/TimeText.h"

using format_fixtures::Lines;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;
using format_fixtures::Range;

namespace {

// Pins USERNAME for the length of a test and restores it afterwards, so that a result does not
// depend on the shell that started the run. The static helpers hold no state and can be called at
// any point of a test.
class JcampTest : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv returns a pointer into the environment, which the setenv below may replace, so
        // the text is copied into m_user first.
        const char* user = std::getenv("USERNAME");
        m_hadUser = user != nullptr;
        if (m_hadUser) {
            m_user = user;
        }
        // A made-up name that should differ from the real login. OneSpectrum expects ##OWNER to be
        // LoginName(), so an owner taken from USERNAME would show up as a mismatch there.
        setenv("USERNAME", "scientist", 1);
    }
    void TearDown() override {
        if (m_hadUser) {
            setenv("USERNAME", m_user.c_str(), 1);
        } else {
            // A variable that did not exist is removed again instead of being set to an empty
            // text, because getenv tells the two apart.
            unsetenv("USERNAME");
        }
    }

    // The login name of the effective user, as the password database has it.
    static std::string LoginName() {
        // getpwuid hands out storage that a later lookup may overwrite, so the name is copied into
        // the returned string at once. A user id without an entry gives an empty string instead of
        // a null dereference.
        const passwd* entry = ::getpwuid(::geteuid());
        return entry && entry->pw_name ? entry->pw_name : "";
    }

    // Takes the store by non-const reference because exporting moves the store's dimension
    // positions: after ten blocks along dimension 1 the position stays at 9. A test that slices
    // the store after this call has to set the positions itself.
    static std::string Exported(DataStore& store) {
        std::ostringstream out;
        store.WriteJCAMPDX(out);
        return out.str();
    }

    // Counts prefix matches, not whole lines, so "##XYDATA=" finds a table header whatever form
    // follows it. Calling rfind with position 0 compares at the start of the line alone and does
    // not search the rest.
    static size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : lines) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

private:
    // Tells a variable that was absent from one that was set to an empty text; m_user alone could
    // not.
    bool m_hadUser = false;
    std::string m_user;
};

} // namespace

TEST_F(JcampTest, OneSpectrum) {
    // The values were picked to fit the factor 0.000001: -12.345678 / 0.000001 gives the table
    // entry -12345678, and 30 gives 30000000. FIRSTY, MAXY and MINY carry unscaled values, while
    // the table rows carry scaled integers.
    DataStore store =
        MakeTrace("CircularDichroism", "Wavelength", {190, 191, 192}, {-12.345678f, 30.0f, -20.0f});
    store.title = "Lysozyme";
    // The header's date and time are derived from this text: Dec 14 2026 becomes 26/12/14, written
    // as year, month, day.
    store.lastModified = "Mon Dec 14 10:20:30 2026";
    const std::vector<std::string> lines = Lines(Exported(store));
    const std::vector<std::string> expected = {
        "##TITLE=Lysozyme",    "##JCAMP-DX=5.0    $$ Qel-Data",
        "##DATATYPE=SPECTRUM", "##ORIGIN=Orvane",
        "##OWNER=" + LoginName(), "##DATE=26/12/14",
        "##TIME=10:20:30",     "##DATACLASS=XYDATA",
        "##XUNITS=NANOMETERS", "##YUNITS=MILLIDEGREES",
        "##XLABEL=Wavelength", "##YLABEL=CircularDichroism",
        "##XFACTOR=1.00000",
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
    // The trace starts with one property, so the storage has to be set up again with
    // InitialiseStorage once the property count has become two.
    two.properties.Resize(2);
    // The option token after the name must not reach the block's ##DATATYPE, which is expected to
    // read "HV over Wavelength".
    two.properties[1] = "HV -autopm";
    two.InitialiseStorage();
    std::vector<std::string> lines = Lines(Exported(two));
    EXPECT_EQ(CountLines(lines, "##BLOCK_ID="), 2u);
    EXPECT_EQ(CountLines(lines, "##DATATYPE=CircularDichroism over Wavelength"), 1u);
    EXPECT_EQ(CountLines(lines, "##DATATYPE=HV over Wavelength"), 1u);
    // Two blocks close with an ##END= each, and the file that encloses them closes with a third.
    EXPECT_EQ(CountLines(lines, "##END="), 3u);
    EXPECT_EQ(lines.back(), "##END=");

    // Ten times with 81 wavelengths each give ten tables of 81 points. The Temperature dimension
    // has a single value, so it adds no blocks and is instead repeated as a ##$TEMPERATURE line in
    // each of the ten.
    DataStore kinetic = MakeGrid(
        {{"Wavelength", Range(180, 1, 81)}, {"Time", Range(0, 12.5f, 10)}, {"Temperature", {20}}},
        {"CircularDichroism"});
    kinetic.title = "";
    lines = Lines(Exported(kinetic));
    EXPECT_EQ(lines[0], "##TITLE=Export Data");
    EXPECT_EQ(CountLines(lines, "##XYDATA="), 10u);
    EXPECT_EQ(CountLines(lines, "##NPOINTS=81"), 10u);
    // Range(0, 12.5, 10) yields 0, 12.5, 25 and so on, so just the second block carries this time.
    // The header's time of day is also labelled ##TIME but has the form hh:mm:ss and does not
    // match the prefix.
    EXPECT_EQ(CountLines(lines, "##TIME=12.500000"), 1u);
    EXPECT_EQ(CountLines(lines, "##$TEMPERATURE=20.000000"), 10u);
    // The writer walks the Time dimension by moving the store's own position and leaves it at the
    // last index, 10 - 1 = 9.
    EXPECT_EQ(kinetic.GetDimensionPosition(1), 9);

    // Three dimensions with more than one value each have no table form here, so the export stops
    // after seven lines. That is the length of the general header that ends with ##TIME in a
    // single spectrum.
    DataStore cube = MakeGrid({{"Wavelength", {1, 2}}, {"Time", {1, 2}}, {"Cell", {1, 2}}}, {"CD"});
    EXPECT_EQ(Lines(Exported(cube)).size(), 7u);
}

// Covers the static helpers behind the Y column, RepeatPercentage, ChooseYFactor and ScaledY, and
// then checks that an export uses their results.
TEST_F(JcampTest, YFactorAndScaling) {
    EXPECT_EQ(JCAMPDXWriter::RepeatPercentage({}), 0);
    // The percentage counts equal pairs, not repeated values: the three 1s form 3 pairs, and 3 *
    // 100 / 4 is 75.
    EXPECT_EQ(JCAMPDXWriter::RepeatPercentage({1, 1, 2, 1}), 75); // 3 pairs of 4 values
    // 64-bit arithmetic: 100000 equal values hold 4999950000 pairs.
    const std::vector<float> flat(100000, 3.0f);
    // 100000 * 99999 / 2 pairs, times 100, divided by 100000 values is 4999950. The result may go
    // far above 100, and the pair count alone does not fit into 32 bits.
    EXPECT_EQ(JCAMPDXWriter::RepeatPercentage(flat), 4999950);
    // The largest magnitude decides whether a factor fits: 30 / 0.000001 is 3e7, well inside a
    // 32-bit table entry.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({-20, 0.5f, 30}), 0.000001f);
    // Neighbouring floats that collide once divided by 10^-6 (in single
    // precision) but not by 10^-5.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({20000.021484375f, 20000.0234375f}), 0.00001f);
    // Where the values do not fit a 32-bit table at that factor, it grows by
    // tens until the largest magnitude does.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({2147.25f, -2147.25f}), 0.000001f);
    // 2147.5 / 0.000001 is 2147500000, just above the limit of 2147483647, while the 2147.25 of
    // the line before gives 2147250000 and fits. The next line repeats the check with the sign
    // turned.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({2147.5f, 0.5f}), 0.00001f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({-2147.5f, 0.5f}), 0.00001f);
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({5000.0f, 0.25f}), 0.00001f);
    // 2e33 / 1e24 is 2e9 and fits; a factor of 1e23 would give 2e10.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({1e33f, 2e33f}), 1e24f);
    // Factors above 1 are possible too: 3e9 does not fit at a factor of 1 but becomes 3e8 at 10.
    // The magnitude counts, so a large negative value drives the choice as well.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({-3e9f, 1.0f}), 10.0f);
    // An infinity fits no factor and does not drive the choice.
    EXPECT_EQ(JCAMPDXWriter::ChooseYFactor({INFINITY, 1.0f}), 0.000001f);
    // 5000 / 0.000001 is 5e9, so ScaledY clamps to the end of the 32-bit range instead of
    // overflowing. The next line checks the negative end.
    EXPECT_EQ(JCAMPDXWriter::ScaledY(5000.0f, 0.000001f), INT32_MAX);
    EXPECT_EQ(JCAMPDXWriter::ScaledY(-5000.0f, 0.000001f), INT32_MIN);
    // The fraction is cut off towards zero: -1.5 becomes -1, where rounding down would give -2.
    EXPECT_EQ(JCAMPDXWriter::ScaledY(-1.5f, 1.0f), -1);

    DataStore big = MakeTrace("Absorbance", "Time", {0, 1}, {5000.0f, 0.25f});
    // The line numbers used below follow the layout spelled out in OneSpectrum; index 21 is the
    // first table row behind 21 header lines.
    const std::vector<std::string> lines = Lines(Exported(big));
    EXPECT_EQ(lines[8], "##XUNITS=SECONDS");
    EXPECT_EQ(lines[9], "##YUNITS=ABSORBANCE");
    EXPECT_EQ(lines[13], "##YFACTOR=0.000010");
    // Not a round 500000000, because the single-precision factor lies slightly below 0.00001: 5000
    // divided by it is about 500000012.6, and the fraction is cut off.
    EXPECT_EQ(lines[21], "0.0000 500000012");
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
    // Finds a header number by its label prefix. A missing label records a failure and yields 0,
    // because the fatal ASSERT macros cannot be used in a function that returns a value.
    const auto value = [](const std::vector<std::string>& lines, const std::string& key) {
        for (const std::string& line : lines) {
            if (line.rfind(key, 0) == 0) {
                return std::stod(line.substr(key.size()));
            }
        }
        ADD_FAILURE() << "no " << key;
        return 0.0;
    };
    // Each factor is the first power of ten that brings the largest magnitude under 2147483647.
    // For -1e12 a factor of 1000 gives 1e9, while 100 would give 1e10; for -7e6 a factor of 0.01
    // gives 7e8, while 0.001 would give 7e9.
    for (const auto& [y, needed] : traces) {
        DataStore store =
            MakeTrace("Absorbance", "Time", Range(0, 1, static_cast<int>(y.size())), y);
        const std::string text = Exported(store);
        const std::vector<std::string> lines = Lines(text);
        const double factor = value(lines, "##YFACTOR=");
        // The tolerance is relative, since the factors here span from 1e-5 to 1e30 and are held in
        // single precision.
        EXPECT_NEAR(factor, needed, needed * 1e-6) << y[0];
        const double maxY = value(lines, "##MAXY=");
        EXPECT_NEAR(maxY, *std::max_element(y.begin(), y.end()), 5e-7); // six decimals
        // The first x is 0, so this text would be the first row if its value had been clamped to
        // the 32-bit limit instead of getting a larger factor.
        EXPECT_EQ(CountLines(lines, "0.0000 2147483647"), 0u);

        std::istringstream in(text);
        DataStore read(true);
        read.ReadJCAMPDX(in);
        // The count has to match before the loop, which indexes read.values by the positions of y.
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
    // The "-pda" token is there to show that it does not come back as part of the dimension's
    // name.
    DataStore store = MakeTrace("CircularDichroism", "Wavelength -pda", {190, 191, 192},
                                {-12.345678f, 30.0f, -20.0f});
    std::istringstream in(Exported(store));
    DataStore read(true);
    read.ReadJCAMPDX(in);
    ASSERT_FALSE(in.fail());
    ASSERT_EQ(read.GetDimensionCount(), 1);
    // The labels give the dimension's name (without its option tokens) and
    // the property's whole text back.
    EXPECT_EQ(read.dimensions[0].GetName(), "Wavelength");
    EXPECT_EQ(read.dimensions[0][2], 192.0f);
    EXPECT_EQ(read.properties[0], "CircularDichroism");
    EXPECT_NEAR(read.values[0], -12.345678, 1e-5);
    EXPECT_NEAR(read.dataMax, 30.0, 1e-5);
    // Data that came in through the JCAMP-DX reader does not count as compliant, even when the
    // text was written by this export.
    EXPECT_FALSE(read.attributes.IsCFRCompliant());

    // Factors apply to the table's raw numbers: the second row, 3 and 20, becomes x = 3 * 2 = 6
    // and y = 20 * 0.5 = 10. The text has no ##FIRSTX, so the x values come from the rows.
    std::istringstream scaled("##TITLE=x\n##JCAMP-DX=5.01\n##XLABEL=Time\n##YLABEL=HV\n"
                              "##XFACTOR=2\n##YFACTOR= 0.5\n##NPOINTS=2\n##XYDATA=(X++(Y..Y))\n"
                              "1 10\n3 20\n##END=\n");
    // Reads into the store that already holds the first import, so the checks below also show that
    // the earlier names and values are replaced.
    read.ReadJCAMPDX(scaled);
    EXPECT_EQ(read.dimensions[0].GetName(), "Time");
    EXPECT_EQ(read.dimensions[0][1], 6.0f);
    EXPECT_EQ(read.properties[0], "HV");
    EXPECT_EQ(read.values[1], 10.0f);
}

TEST_F(JcampTest, ReaderRefusesDamagedTables) {
    const std::string head = "##TITLE=x\n##JCAMP-DX=5\n";
    // The reader refuses in two ways. A text that does not start with the expected two labels, or
    // that holds no table, sets the stream's fail bit without a message ("failed"); once a table
    // is recognised, damage to it or its header is thrown as a text for the user.
    const std::pair<std::string, std::string> cases[] = {
        {"##TITL=x\n##JCAMP-DX=5\n##NPOINTS=1\n##XYDATA\n1 1\n", "failed"},
        {"##TITLE=x\n##JCAMP=5\n##NPOINTS=1\n##XYDATA\n1 1\n", "failed"},
        {head + "##NPOINTS=1\n1 1\n", "failed"}, // no table
        {head + "##XYDATA\n1 1\n", "The file is corrupt.\n"},
        {head + "##NPOINTS=-4\n##XYDATA\n1 1\n",
         "The JCAMP-DX header cannot be read at line 3:\n"
         "##NPOINTS must be a whole number from 1 to 67108864, not \"-4\".\n"},
        {head + "##NPOINTS=99999999999\n##XYDATA\n1 1\n",
         "The JCAMP-DX header cannot be read at line 3:\n"
         "##NPOINTS must be a whole number from 1 to 67108864, not \"99999999999\".\n"},
        {head + "##NPOINTS=30\n##XYDATA\n1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n7 7\n",
         "The JCAMP-DX table holds 7 points, but ##NPOINTS gives 30.\n"},
        {head + "##NPOINTS=2\n##XYDATA\n1 1\n2 x\n",
         "The JCAMP-DX table cannot be read at line 6:\n2 x\n"},
    };
    for (const auto& [text, expected] : cases) {
        DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
        std::istringstream in(text);
        std::string outcome;
        try {
            store.ReadJCAMPDX(in);
            // The fail bit has to be looked at even when nothing was thrown, otherwise a silent
            // refusal would pass as a successful read.
            outcome = in.fail() ? "failed" : "read";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, expected) << text;
        // The store was filled before the read, so its old name and value show that a refused text
        // changed nothing, even where rows were parsed before the error.
        EXPECT_EQ(store.dimensions[0].GetName(), "Time");
        EXPECT_EQ(store.values[1], 6.0f);
    }
}

TEST_F(JcampTest, ExportTimeComesFromTheStoreTexts) {
    std::time_t time = 0;
    // The numeric form is day/month/year: 14 cannot be a month, and the formatted result confirms
    // the order.
    ASSERT_TRUE(ParseTimeString("14/12/2026 10:20:30", time));
    EXPECT_EQ(FormatTime("%Y-%m-%d %H:%M:%S", time), "2026-12-14 10:20:30");
    // A year of 126 is taken as counted from 1900, the way struct tm stores it, and 1900 + 126 is
    // 2026.
    ASSERT_TRUE(ParseTimeString("Mon Dec 14 10:20:30 126", time));
    EXPECT_EQ(FormatTime("%Y", time), "2026");
    // A marker value that shows, at the end of the refusals, that a failed parse does not touch
    // the output argument.
    time = 5;
    // There is no 31 February; the text must be refused and not rolled over into March. The next
    // two lines check dates that exist but lie at or beyond the ends of the accepted range.
    EXPECT_FALSE(ParseTimeString("31/2/2020 0:0:0", time));
    EXPECT_FALSE(ParseTimeString("1/1/1970 0:0:0", time));
    EXPECT_FALSE(ParseTimeString("1/1/2037 0:0:0", time));
    EXPECT_FALSE(ParseTimeString("Lysozyme", time));
    EXPECT_EQ(time, 5);

    DataStore titled = MakeTrace("CD", "Wavelength", {1}, {1});
    // A title that reads as a time supplies the header's date. The text means 1 February, so
    // ##DATE turns it round to 03/02/01; mixing up day and month would give 03/01/02.
    titled.title = "1/2/2003 04:05:06";
    const std::vector<std::string> lines = Lines(Exported(titled));
    EXPECT_EQ(lines[5], "##DATE=03/02/01");
    EXPECT_EQ(lines[6], "##TIME=04:05:06");
}

namespace {

// Marks a missing value both in the data given to the writer and in the expected tables. NaN
// compares unequal to itself, so the checks use isnan and not EXPECT_EQ.
constexpr float kJcampNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a reader makes of a text: "read", "failed" or the text it throws.
std::string ReadOutcome(DataStore& store, const std::string& text) {
    std::istringstream in(text);
    try {
        store.ReadJCAMPDX(in);
        // A good read has to leave the stream's fail bit clear, even when the table runs up to the
        // end of the text.
        return in.fail() ? "failed" : "read";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Turns LF line ends into CR LF. The search resumes at + 2, behind the inserted pair; from at + 1
// it would find the same LF again and never end. The input must hold bare LFs, since an existing
// CR LF would become CR CR LF.
std::string WithCrLf(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.replace(at, 1, "\r\n");
    }
    return text;
}

// The number after "key" in the first line that starts with it.
double HeaderValue(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.rfind(key, 0) == 0) {
            // stod reads the leading number and ignores what follows it. On a "?" it throws, so
            // this suits just those labels that carry a number.
            return std::stod(line.substr(key.size()));
        }
    }
    // Recorded as a non-fatal failure, so the caller goes on with the 0 returned below.
    ADD_FAILURE() << "no " << key;
    return 0.0;
}

} // namespace

// A value that is no finite number is JCAMP-DX's missing value "?", never a
// number; the header's range is that of the finite values.
TEST_F(JcampTest, ValuesThatAreNotFiniteAreWrittenAsMissing) {
    // Covers NaN and both infinities, with the first value missing so that ##FIRSTY has to be "?"
    // as well. The range comes from the two finite values, 2.5 and -1.5; an infinity taken into it
    // would also upset the choice of factor.
    DataStore store = MakeTrace("CircularDichroism", "Wavelength", {190, 191, 192, 193, 194},
                                {kJcampNaN, 2.5f, kInf, -kInf, -1.5f});
    const std::vector<std::string> lines = Lines(Exported(store));
    const std::vector<std::string> expected = {"##YFACTOR=0.000001", "##FIRSTX=190.000000",
                                               "##LASTX=194.000000", "##MAXY=2.500000",
                                               "##MINY=-1.500000",   "##NPOINTS=5",
                                               "##FIRSTY=?",         "##XYDATA=(X++(Y..Y))",
                                               "190.0000 ?",         "191.0000 2500000",
                                               "192.0000 ?",         "193.0000 ?",
                                               "194.0000 -1500000",  "##END="};
    // Guards the iterator arithmetic below, which would step in front of the first line if the
    // export were shorter than the expected tail.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
        expected);

    // Without a single finite value there is no range to write, so ##MAXY and ##MINY become "?"
    // too.
    DataStore none = MakeTrace("CD", "Time", {0, 1}, {kJcampNaN, kInf});
    const std::vector<std::string> noneLines = Lines(Exported(none));
    EXPECT_EQ(CountLines(noneLines, "##MAXY=?"), 1u);
    EXPECT_EQ(CountLines(noneLines, "##MINY=?"), 1u);
    EXPECT_EQ(CountLines(noneLines, "0.0000 ?"), 1u);
    EXPECT_EQ(CountLines(noneLines, "1.0000 ?"), 1u);
}

// A dimension value is written as a number or not at all: the export is
// refused, naming the first such point, before its first line.
TEST_F(JcampTest, ExportRefusesADimensionValueThatIsNotFinite) {
    struct Case {
        // Kept by value and not const, because WriteJCAMPDX needs a store it can change.
        DataStore store;
        std::string expected;
    };
    // Points are counted from 1 and the first bad one is named: the first store has bad values at
    // points 3 and 4, and 3 is reported. The name appears without its "-pda" token. The other two
    // show that the check covers the block dimension and a dimension with a single value, not just
    // the x column.
    Case cases[] = {
        {MakeTrace("CD", "Wavelength -pda", {190, 191, kJcampNaN, kInf}, {1, 2, 3, 4}),
         "Cannot export JCAMP-DX: the Wavelength value of point 3 is not a finite number.\n"},
        {MakeGrid({{"Wavelength", {190, 191, 192}}, {"Time", {0, -kInf}}}, {"CD"}),
         "Cannot export JCAMP-DX: the Time value of point 2 is not a finite number.\n"},
        {MakeGrid({{"Wavelength", {190, 191, 192}}, {"Time", {0, 1}}, {"Temperature", {kJcampNaN}}},
                  {"CD"}),
         "Cannot export JCAMP-DX: the Temperature value of point 1 is not a finite number.\n"},
    };
    for (Case& c : cases) {
        std::ostringstream out;
        std::string outcome = "written";
        try {
            c.store.WriteJCAMPDX(out);
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.expected);
        // The stream must be untouched, which requires the writer to check the dimensions before
        // it prints the title. A check made while the rows are printed would leave half a file
        // behind.
        EXPECT_EQ(out.str(), "");
    }
    // A store that writes no table writes no dimension value either.
    DataStore cube =
        MakeGrid({{"Wavelength", {1, kJcampNaN}}, {"Time", {1, 2}}, {"Cell", {1, 2}}}, {"CD"});
    // The NaN in Wavelength does not matter here, since no row of it would be printed.
    EXPECT_EQ(Lines(Exported(cube)).size(), 7u);
}

// Every table of every export shape, read back on its own, gives the slice it
// was written from: finite values to within the written factor, and NaN for
// every value that was not finite. The reader of a whole file takes its one
// table, or, for blocks along a dimension, every table.
TEST_F(JcampTest, EveryExportShapeRoundTripsThroughTheReader) {
    // With 1e30 as the largest magnitude the factor becomes 1e21, so 0.5 and 3 come back as 0.
    // That still lies within the tolerance, which includes the factor.
    const std::vector<float> tricky = {kJcampNaN, 1e30f, -kInf, -1e30f, 0.5f, kInf, -12.345678f, 3};
    struct Shape {
        const char* what;
        DataStore store;
        int x;     // the table's dimension
        // Names the dimension along which the writer makes one block per index; -1 stands for an
        // export of a single position, where block is not used as an index.
        int block; // the dimension of one block per index, or -1
    };
    Shape shapes[] = {
        {"one spectrum", MakeTrace("CircularDichroism", "Wavelength", Range(190, 0.5f, 8), tricky),
         0, -1},
        {"two properties",
         MakeGrid({{"Wavelength", Range(190, 1, 8)}}, {"CircularDichroism", "HV"}), 0, -1},
        {"spectra over time",
         MakeGrid({{"Time", Range(0, 12.5f, 3)}, {"Wavelength", Range(180, 1, 8)}}, {"Absorbance"}),
         1, 0},
        {"two properties over time and a fixed temperature",
         MakeGrid({{"Wavelength", Range(180, 0.25f, 8)},
                   {"Temperature", {20}},
                   {"Time", Range(0, 1, 2)}},
                  {"CircularDichroism", "HV"}),
         0, 2},
        {"small values",
         MakeTrace("CD", "Time", Range(0, 1, 8), {1e-6f, -2e-6f, 0, 7e-7f, 1, 2, 3, 4}), 0, -1},
    };
    // The other shapes carry the awkward values in every slice too.
    for (Shape& shape : shapes) {
        // Stores with eight values or fewer keep the data they were built with; the larger ones
        // are refilled from tricky.
        if (shape.store.values.GetCount() > static_cast<int32_t>(tricky.size())) {
            for (int64_t i = 0; i < shape.store.values.GetCount(); ++i) {
                // The multiplier runs through 1, 2, 3 while tricky repeats after 8 values, so a
                // combination comes back after 24. Value 1 is 1e30 * 2 and value 9 is 1e30 * 1.
                // Multiplying by a positive number keeps NaN and the infinities not finite.
                shape.store.values[i] =
                    tricky[static_cast<size_t>(i) % tricky.size()] * static_cast<float>(1 + i % 3);
            }
        }
    }
    for (Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const std::string text = Exported(shape.store);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines[0].rfind("##TITLE=", 0), 0u);

        // The tables one by one: each block up to its "##END=", behind a
        // header of its own.
        std::vector<std::string> tables;
        std::string block;
        // Starts behind the seven lines of the general header, so that a header of the test's own
        // can be put in front of each block.
        for (size_t i = 7; i < lines.size(); ++i) {
            block += lines[i] + "\r\n";
            if (lines[i] == "##END=") {
                // With several blocks, the ##END= that closes the enclosing file makes a last
                // block of its own without a table, and it is dropped here.
                if (block.find("##XYDATA=") != std::string::npos) {
                    // The reader refuses a text that does not begin with ##TITLE and ##JCAMP-DX,
                    // so a cut-out block needs both put back.
                    tables.push_back("##TITLE=block\r\n##JCAMP-DX=5.0\r\n" + block);
                }
                block.clear();
            }
        }
        const Dimension& x = shape.store.dimensions[shape.x];
        const int blocks = shape.block >= 0 ? shape.store.dimensions[shape.block].GetCount() : 1;
        const int properties = shape.store.GetPropertyCount();
        ASSERT_EQ(tables.size(), static_cast<size_t>(blocks * properties));
        for (int j = 0; j < blocks; ++j) {
            if (shape.block >= 0) {
                // GetDataSlice works at the store's current positions, and the export has left
                // them at the last block. Without this call the tables of earlier blocks would be
                // compared with the wrong slice.
                shape.store.SetDimensionPosition(shape.block, j);
            }
            for (int p = 0; p < properties; ++p) {
                // The writer puts the properties of one position next to each other. With two
                // properties, block 1 property 0 is table 1 * 2 + 0 = 2.
                const std::string& table = tables[static_cast<size_t>(j * properties + p)];
                const std::vector<float> slice = shape.store.GetDataSlice(shape.x, p).ToVector();
                // Factors are chosen per table, so the tolerance has to come from the table being
                // checked and not from the first one in the file.
                const double factor = HeaderValue(Lines(table), "##YFACTOR=");
                DataStore read(true);
                ASSERT_EQ(ReadOutcome(read, table), "read") << "block " << j << " property " << p;
                ASSERT_EQ(read.values.GetCount(), x.GetCount());
                for (int i = 0; i < x.GetCount(); ++i) {
                    // Exact equality holds because the chosen steps (0.25, 0.5, 1) lose nothing in
                    // the four decimals that the writer prints for x.
                    EXPECT_EQ(read.dimensions[0][i], x[i]);
                    const float v = slice[static_cast<size_t>(i)];
                    const float back = read.values[i];
                    if (std::isfinite(v)) {
                        EXPECT_NEAR(back, v, factor + std::fabs(v) * 4e-7)
                            << "block " << j << " property " << p << " point " << i;
                    } else {
                        // Infinities come back as NaN too, because "?" keeps no trace of which
                        // kind of value was missing.
                        EXPECT_TRUE(std::isnan(back)) << "point " << i << " read " << back;
                    }
                }
            }
        }

        DataStore whole(true);
        ASSERT_EQ(ReadOutcome(whole, text), "read");
        if (shape.block < 0) {
            // The whole file of one position through the reader: every
            // property over x.
            ASSERT_EQ(whole.GetDimensionCount(), 1);
            ASSERT_EQ(whole.GetPropertyCount(), properties);
            ASSERT_EQ(whole.values.GetCount(), x.GetCount() * properties);
            for (int p = 0; p < properties; ++p) {
                EXPECT_EQ(whole.properties[p], shape.store.properties[p]);
                const std::vector<float> slice = shape.store.GetDataSlice(shape.x, p).ToVector();
                for (int i = 0; i < x.GetCount(); ++i) {
                    // Compares just the pattern of missing values; the numbers were checked table
                    // by table above. In the imported one-dimensional store the values of property
                    // p start at p times the point count.
                    EXPECT_EQ(std::isnan(whole.values[p * x.GetCount() + i]),
                              !std::isfinite(slice[static_cast<size_t>(i)]))
                        << "property " << p << " point " << i;
                }
            }
            continue;
        }
        // Blocks along a dimension: the whole file gives every table back,
        // each property over x at each of the dimension's positions.
        const Dimension& along = shape.store.dimensions[shape.block];
        // Two dimensions come back whatever the source had: the table's own comes first, the block
        // dimension second. The fixed Temperature of one shape is therefore not a dimension of the
        // imported store, and a source that lists Time before Wavelength comes back the other way
        // round.
        ASSERT_EQ(whole.GetDimensionCount(), 2);
        ASSERT_EQ(whole.GetPropertyCount(), properties);
        EXPECT_EQ(whole.dimensions[0].GetName(), x.GetName());
        EXPECT_EQ(whole.dimensions[1].GetName(), along.GetName());
        ASSERT_EQ(whole.dimensions[1].GetCount(), blocks);
        for (int j = 0; j < blocks; ++j) {
            EXPECT_EQ(whole.dimensions[1][j], along[j]);
            // Both stores are moved to the same block before slicing. The block dimension has its
            // own index in the source but is dimension 1 in the imported store.
            shape.store.SetDimensionPosition(shape.block, j);
            whole.SetDimensionPosition(1, j);
            for (int p = 0; p < properties; ++p) {
                EXPECT_EQ(whole.properties[p], shape.store.properties[p]);
                const std::string& table = tables[static_cast<size_t>(j * properties + p)];
                const double factor = HeaderValue(Lines(table), "##YFACTOR=");
                const std::vector<float> slice = shape.store.GetDataSlice(shape.x, p).ToVector();
                const std::vector<float> back = whole.GetDataSlice(0, p).ToVector();
                ASSERT_EQ(back.size(), slice.size());
                for (size_t i = 0; i < slice.size(); ++i) {
                    if (std::isfinite(slice[i])) {
                        EXPECT_NEAR(back[i], slice[i], factor + std::fabs(slice[i]) * 4e-7)
                            << "block " << j << " property " << p << " point " << i;
                    } else {
                        EXPECT_TRUE(std::isnan(back[i])) << "point " << i << " read " << back[i];
                    }
                }
            }
        }
    }
}

// Tables written by hand as other programs write them: 1, 2, 5 and 10 values
// per line, with and without DELTAX, signs as separators, commas, missing
// values and comments; each with LF and with CR LF line ends.
TEST_F(JcampTest, HandWrittenTablesReadExactly) {
    // Gives units but no ##XLABEL or ##YLABEL, so the units have to serve as the names of the
    // dimension and the property, which is checked below.
    const std::string head =
        "##TITLE=by hand\n##JCAMP-DX=4.24\n##XUNITS=1/CM\n##YUNITS=ABSORBANCE\n";
    struct Case {
        const char* what;
        std::string text;
        // Expected dimension values after XFACTOR, one per value of the table and not one per
        // line.
        std::vector<float> x;
        // Expected data after YFACTOR, with NaN where the table has "?".
        std::vector<float> y;
    };
    // Without ##DELTAX the step is (last - first) / (points - 1): (4.5 - 0) / 9 = 0.5 in the case
    // without ##FIRSTX. XFACTOR scales the x at the start of a row but not ##FIRSTX or ##LASTX:
    // with 0.5 the row starting at 12 lies at 6, which is point 11 of 1 + 10 * 0.5. A sign starts
    // a new number, so "205+6+7-8+9-10" is an x and five values.
    const Case cases[] = {
        {"one per line, evenly spaced",
         head + "##FIRSTX=1\n##LASTX=4\n##NPOINTS=4\n##XYDATA=(X++(Y..Y))\n"
                "1 10\n2 11\n3 20\n4 21\n##END=\n",
         {1, 2, 3, 4},
         {10, 11, 20, 21}},
        {"one per line, unevenly spaced (as the export writes)",
         head + "##NPOINTS=3\n##XYDATA=(X++(Y..Y))\n190.0000 1500000\n190.5000 2\n192 -3\n##END=\n",
         {190, 190.5f, 192},
         {1500000, 2, -3}},
        {"two per line, no DELTAX",
         head +
             "##FIRSTX=1\n##LASTX=4\n##NPOINTS=4\n##XYDATA=(X++(Y..Y))\n1 10 11\n3 20 21\n##END=\n",
         {1, 2, 3, 4},
         {10, 11, 20, 21}},
        {"two per line, DELTAX only, falling x, a short last line",
         head + "##FIRSTX=400\n##DELTAX=-0.5\n##YFACTOR=0.25\n##NPOINTS=5\n"
                "##XYDATA=(X++(Y..Y))\n400 4 8\n399 12 16\n398 20\n##END=\n",
         {400, 399.5f, 399, 398.5f, 398},
         {1, 2, 3, 4, 5}},
        {"five per line, DELTAX given, signs as separators",
         head + "##FIRSTX=200\n##LASTX=209\n##DELTAX=1\n##NPOINTS=10\n##XYDATA=(X++(Y..Y))\n"
                "200 1 2 3 4 5\n205+6+7-8+9-10\n##END=\n",
         {200, 201, 202, 203, 204, 205, 206, 207, 208, 209},
         {1, 2, 3, 4, 5, 6, 7, -8, 9, -10}},
        {"five per line, no FIRSTX: the first line's X starts",
         head + "##LASTX=4.5\n##NPOINTS=10\n##XYDATA = (X++(Y..Y))  $$ checked\n"
                "0 0 1 2 3 4\n2.5 5 6 7 8 9 $$ line two\n##END=\n",
         {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"ten per line, DELTAX given, scaled, a short last line",
         head + "##FIRSTX=10\n##DELTAX=0.25\n##YFACTOR=0.5\n##NPOINTS=25\n##XYDATA=(X++(Y..Y))\n"
                "10 0 1 2 3 4 5 6 7 8 9\n12.5 10 11 12 13 14 15 16 17 18 19\n"
                "15 20 21 22 23 24\n##END=\n",
         {10,     10.25f, 10.5f,  10.75f, 11,     11.25f, 11.5f,  11.75f, 12,
          12.25f, 12.5f,  12.75f, 13,     13.25f, 13.5f,  13.75f, 14,     14.25f,
          14.5f,  14.75f, 15,     15.25f, 15.5f,  15.75f, 16},
         {0,    0.5f, 1,    1.5f, 2,    2.5f, 3,    3.5f, 4,     4.5f, 5,     5.5f, 6,
          6.5f, 7,    7.5f, 8,    8.5f, 9,    9.5f, 10,   10.5f, 11,   11.5f, 12}},
        {"ten per line, no DELTAX, x scaled by XFACTOR",
         head + "##XFACTOR=0.5\n##FIRSTX=1\n##LASTX=10.5\n##NPOINTS=20\n##XYDATA=(X++(Y..Y))\n"
                "2 1 2 3 4 5 6 7 8 9 10\n12 11 12 13 14 15 16 17 18 19 20\n##END=\n",
         {1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5,  5.5f,
          6, 6.5f, 7, 7.5f, 8, 8.5f, 9, 9.5f, 10, 10.5f},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"commas, missing values, a blank line, labels written loosely",
         head + "##First X=0\n##lastx=3\n##Y_FACTOR=2\n##npoints=4\n##XYDATA=(X++(Y..Y))\n"
                "0,1.5,?\n\n2,?,-2.5E1\n##END=\n",
         {0, 1, 2, 3},
         {3, kJcampNaN, kJcampNaN, -50}},
    };
    for (const Case& c : cases) {
        for (const bool crlf : {false, true}) {
            const std::string text = crlf ? WithCrLf(c.text) : c.text;
            SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : " (LF)"));
            DataStore store(true);
            ASSERT_EQ(ReadOutcome(store, text), "read");
            ASSERT_EQ(store.GetDimensionCount(), 1);
            EXPECT_EQ(store.dimensions[0].GetName(), "1/CM");
            EXPECT_EQ(store.properties[0], "ABSORBANCE");
            ASSERT_EQ(store.dimensions[0].GetCount(), static_cast<int>(c.x.size()));
            ASSERT_EQ(store.values.GetCount(), static_cast<int32_t>(c.y.size()));
            for (size_t i = 0; i < c.x.size(); ++i) {
                EXPECT_EQ(store.dimensions[0][static_cast<int>(i)], c.x[i]) << i;
                const float y = store.values[static_cast<int64_t>(i)];
                if (std::isnan(c.y[i])) {
                    EXPECT_TRUE(std::isnan(y)) << i;
                } else {
                    // Compared exactly: the steps and factors in these cases are fractions such as
                    // 0.25 and 0.5, which floats hold without rounding.
                    EXPECT_EQ(y, c.y[i]) << i;
                }
            }
            // Works out the expected range while skipping missing values. In the last case the
            // values 3 and -50 remain, so dataMin is -50 and dataMax is 3.
            float low = kInf;
            float high = -kInf;
            for (const float v : c.y) {
                if (!std::isnan(v)) {
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
            EXPECT_EQ(store.dataMin, low);
            EXPECT_EQ(store.dataMax, high);
        }
    }
}

// Whatever the reader cannot read exactly it refuses with a text that says
// why, and the caller's store stays as it was.
TEST_F(JcampTest, ReaderRefusesWhatItCannotReadExactly) {
    // First 1, last 4 and four points give a step of 1, so a second row behind two values has to
    // start at x = 3. The refusals for rows at x = 4 and x = 2 rest on this.
    const std::string head = "##TITLE=x\n##JCAMP-DX=5.01\n##FIRSTX=1\n##LASTX=4\n##NPOINTS=4\n";
    const std::string table = head + "##XYDATA=(X++(Y..Y))\n"; // the table starts at line 7
    const std::string compressed = kJcampCompressedText;
    // Some texts have more than one thing wrong and fix which is reported. The rows "1 10 11 12
    // 13" and "1 13" also disagree in x, and the text with three rows has no ##END=, yet both are
    // refused for their point count.
    const std::pair<std::string, std::string> cases[] = {
        {table + "1@A1B2C3\n##END=\n", compressed},               // SQZ
        {table + "A10B2\n##END=\n", compressed},                  // SQZ, X too
        {table + "1 10J2K\n##END=\n", compressed},                // DIF
        {table + "1 10 11 12 13\n1 13 S3\n##END=\n", compressed}, // DUP
        {table + "1 10 11 12 13\n1 13\n##END=\n",
         "The JCAMP-DX table holds 5 points, but ##NPOINTS gives 4.\n"}, // DIF's check value
        {table + "1 10 11\n3 20\n##END=\n",
         "The JCAMP-DX table holds 3 points, but ##NPOINTS gives 4.\n"},
        {table + "1 10\n2 11\n3 12\n",
         "The JCAMP-DX table holds 3 points, but ##NPOINTS gives 4.\n"},
        {table + "1 10 11\n3 20 21\n##XYDATA=(X++(Y..Y))\n1 10 11\n3 20 21\n##END=\n",
         kJcampSeveralTablesText},
        {table + "1 10 11\n3 20 21\n##PEAK TABLE=(XY..XY)\n1 10\n##END=\n",
         kJcampSeveralTablesText},
        {head + "##PEAK TABLE=(XY..XY)\n1 10\n2 11\n##END=\n",
         "The JCAMP-DX file holds a ##PEAK TABLE table.\nOnly ##XYDATA tables can be imported.\n"},
        {head + "##NTUPLES=MASS SPECTRUM\n##END NTUPLES=MASS SPECTRUM\n",
         "The JCAMP-DX file holds a ##NTUPLES table.\nOnly ##XYDATA tables can be imported.\n"},
        {head + "##XYDATA=(XY..XY)\n1 10 2 11\n3 20 4 21\n##END=\n",
         "The JCAMP-DX file holds a table of the form (XY..XY).\n"
         "Only (X++(Y..Y)) tables can be imported.\n"},
        {table + "1 10 11\n4 20 21\n##END=\n", // a line one point late
         "The JCAMP-DX table does not match its header: line 8 starts at x = 4,\n"
         "where point 3 lies at x = 3.\n"},
        {table + "1 10 11\n2 20 21\n##END=\n", // (XY..XY) pairs read as a table
         "The JCAMP-DX table does not match its header: line 8 starts at x = 2,\n"
         "where point 3 lies at x = 3.\n"},
        {"##TITLE=x\n##JCAMP-DX=5.01\n##NPOINTS=4\n##XYDATA=(X++(Y..Y))\n1 10 11\n3 20 "
         "21\n##END=\n",
         kJcampNoStepText},
        {table + "1 10 11\n3 20 x\n##END=\n",
         "The JCAMP-DX table cannot be read at line 8:\n3 20 x\n"},
        {table + "1 10 11\n3 20.1.2 21\n##END=\n",
         "The JCAMP-DX table cannot be read at line 8:\n3 20.1.2 21\n"},
        {table + "1 10 11\n3\n##END=\n", "The JCAMP-DX table cannot be read at line 8:\n3\n"},
        {table + "1 10 11\n? 20 21\n##END=\n",
         "The JCAMP-DX table cannot be read at line 8:\n? 20 21\n"},
        {table + "1 10 11\n3 20 -inf\n##END=\n",
         "The JCAMP-DX table cannot be read at line 8:\n3 20 -inf\n"},
    };
    for (const auto& [text, expected] : cases) {
        // The expected text is the same for both line ends: the CR must not show up in a quoted
        // row nor change the line number.
        for (const bool crlf : {false, true}) {
            const std::string input = crlf ? WithCrLf(text) : text;
            DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
            EXPECT_EQ(ReadOutcome(store, input), expected) << input;
            // Name, dimension value and data value are all looked at, so a reader that had
            // replaced one part of the store before refusing would be caught.
            EXPECT_EQ(store.dimensions[0].GetName(), "Time");
            EXPECT_EQ(store.dimensions[0][1], 1.0f);
            EXPECT_EQ(store.values[1], 6.0f);
        }
    }
}

// A file that ends before the "##END=" of its table's block is refused with
// a reason, wherever it was cut: inside the last number (where the table's
// count still comes out right and "44103600" cut to "4410360" would read as
// 4.41036), behind it, or inside the "##END=" itself; the store keeps what
// it held. Only the whole "##END=" reads.
TEST_F(JcampTest, AFileCutBeforeItsEndIsRefusedWithItsReason) {
    DataStore exported = MakeTrace("CircularDichroism", "Wavelength", {190, 191, 192}, {-12.5f, 30.25f, 44.1036f});
    // The second text keeps its three values on one row, so cuts inside that row also remove whole
    // values and not just digits of the last one.
    for (const bool several : {false, true}) {
        // As this program writes it, and as others write several values a line.
        const std::string text =
            several ? std::string("##TITLE=x\r\n##JCAMP-DX=5.01\r\n##FIRSTX=190\r\n##LASTX=192\r\n"
                                  "##NPOINTS=3\r\n##YFACTOR=0.000001\r\n##XYDATA=(X++(Y..Y))\r\n"
                                  "190 -12500000 30250000 44103600\r\n##END=\r\n")
                    : Exported(exported);
        const size_t end = text.rfind("##END=");
        ASSERT_NE(end, std::string::npos);
        // The line break that closes the last row starts at end - 2. Searching back from end - 3
        // skips it and finds the break before the row, and + 2 steps to the row's first character.
        const size_t lastLine = text.rfind("\r\n", end - 3) + 2;
        const size_t lastNumber = text.rfind(' ', end) + 1;
        // Tries every length from the start of the last row up to the whole text, one character at
        // a time.
        for (size_t cut = lastLine; cut <= text.size(); ++cut) {
            const std::string input = text.substr(0, cut);
            SCOPED_TRACE(input.substr(lastLine));
            DataStore read = MakeTrace("CD", "Time", {0, 1}, {5, 6});
            const std::string outcome = ReadOutcome(read, input);
            // "##END=" has six characters, so from here on the label is whole; the line break
            // behind it is not needed for a good read.
            if (cut >= end + 6) {
                ASSERT_EQ(outcome, "read");
                ASSERT_EQ(read.values.GetCount(), 3);
                EXPECT_NEAR(read.values[2], 44.1036, 1e-4);
                continue;
            }
            EXPECT_NE(outcome, "read");
            EXPECT_NE(outcome, "failed"); // a reason, not a bare refusal
            // At least one digit of the last number is there and nothing of "##END=", so the point
            // count is right and the missing end is the one thing left to report. For cuts outside
            // this range the wording may differ, as long as a reason is given.
            if (cut > lastNumber && cut <= end) {
                EXPECT_EQ(outcome, kJcampNoEndText);
            }
            EXPECT_EQ(read.dimensions[0].GetName(), "Time");
            EXPECT_EQ(read.values[1], 6.0f);
        }
    }
}

// Through the loader, as the programs open files: a table of several values
// per line is placed by its header; a compressed one is refused with its
// text and the store keeps what it held.
TEST_F(JcampTest, LoadReadsSeveralValuesPerLineAndRefusesCompressedTables) {
    format_fixtures::ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string head = "##TITLE=Other instrument\r\n##JCAMP-DX=5.01\r\n##FIRSTX=1\r\n"
                             "##LASTX=4\r\n##NPOINTS=4\r\n##XYDATA=(X++(Y..Y))\r\n";
    // Writes the CR LF line ends into the file as they stand, so the loader gets the bytes that
    // the text spells out.
    format_fixtures::WriteFileBytes(dir.File("plain.jdx"),
                                    head + "1 10 11\r\n3 20 30\r\n##END=\r\n");
    format_fixtures::WriteFileBytes(dir.File("squeezed.jdx"),
                                    head + "1A0A1\r\nC2A0C0\r\n##END=\r\n");

    DataStore store(true);
    // The second row starts at x = 3 because two points, at 1 and 2, come before it with a step of
    // (4 - 1) / 3 = 1.
    ASSERT_TRUE(store.Load(dir.File("plain.jdx")));
    ASSERT_EQ(store.values.GetCount(), 4);
    const float xs[] = {1, 2, 3, 4};
    const float ys[] = {10, 11, 20, 30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(store.dimensions[0][i], xs[i]);
        EXPECT_EQ(store.values[i], ys[i]);
    }

    // Keeps apart three results: loaded, a plain false, and a thrown text. Just the last one is
    // accepted below.
    std::string outcome = "loaded";
    try {
        outcome = store.Load(dir.File("squeezed.jdx")) ? "loaded" : "false";
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    EXPECT_EQ(outcome, kJcampCompressedText);
    // The path must still name the file whose data the store holds; had the refused load changed
    // it, the store would point at a file it never read.
    EXPECT_EQ(store.GetFilePath(), dir.File("plain.jdx"));
    EXPECT_EQ(store.values[3], 30.0f);
}

// A header value the reader uses must be a number, all of it, in the C
// locale; anything else (a decimal comma, a word, nothing, a number beyond
// range) is refused with its label and line, and the store keeps what it held.
TEST_F(JcampTest, ReaderRefusesHeaderNumbersItCannotReadWhole) {
    const std::string head = "##TITLE=x\n##JCAMP-DX=5.01\n##NPOINTS=2\n"; // line 4 next
    // One value per row with x given as 1 and 2, so the table itself is good and a refusal can be
    // put down to the header line in front of it.
    const std::string table = "##XYDATA=(X++(Y..Y))\n1 10\n2 20\n##END=\n";
    const std::string number = "a finite number";
    const std::string factor = "a finite number other than 0";
    const std::string whole = "a whole number from 1 to 67108864";
    struct Bad {
        // The whole header line to insert. label and value are the parts the refusal should quote:
        // the label as it was spelled, so "Y_FACTOR" keeps its underscore, and the value without
        // surrounding blanks.
        std::string line;
        std::string label;
        std::string kind;
        std::string value;
    };
    // The ##NPOINTS cases repeat a label that head has already given correctly, so a later line is
    // checked too. 67108865 is one more than the largest count allowed, and "0x10" shows that
    // hexadecimal is not taken as a number.
    const Bad cases[] = {
        {"##YFACTOR=0,001", "YFACTOR", factor, "0,001"},
        {"##YFACTOR=abc", "YFACTOR", factor, "abc"},
        {"##YFACTOR=", "YFACTOR", factor, ""},
        {"##YFACTOR=   ", "YFACTOR", factor, ""},
        {"##XFACTOR=0,5", "XFACTOR", factor, "0,5"},
        {"##YFACTOR=1e400", "YFACTOR", factor, "1e400"},
        {"##XFACTOR=-1e999", "XFACTOR", factor, "-1e999"},
        {"##YFACTOR=inf", "YFACTOR", factor, "inf"},
        {"##YFACTOR=nan", "YFACTOR", factor, "nan"},
        {"##YFACTOR=0", "YFACTOR", factor, "0"},
        {"##XFACTOR=0.0", "XFACTOR", factor, "0.0"},
        {"##YFACTOR=0.001x", "YFACTOR", factor, "0.001x"},
        {"##YFACTOR=0.001 0.002", "YFACTOR", factor, "0.001 0.002"},
        {"##Y_FACTOR=0x10", "Y_FACTOR", factor, "0x10"},
        {"##NPOINTS=2,0", "NPOINTS", whole, "2,0"},
        {"##NPOINTS=2.5", "NPOINTS", whole, "2.5"},
        {"##NPOINTS=two", "NPOINTS", whole, "two"},
        {"##NPOINTS=", "NPOINTS", whole, ""},
        {"##NPOINTS=--4", "NPOINTS", whole, "--4"},
        {"##NPOINTS=+-4", "NPOINTS", whole, "+-4"},
        {"##NPOINTS=-+4", "NPOINTS", whole, "-+4"},
        {"##NPOINTS=-4", "NPOINTS", whole, "-4"},
        {"##NPOINTS=0", "NPOINTS", whole, "0"},
        {"##NPOINTS=67108865", "NPOINTS", whole, "67108865"},
        {"##FIRSTX=1,5", "FIRSTX", number, "1,5"},
        {"##FIRSTX=", "FIRSTX", number, ""},
        {"##LASTX=abc", "LASTX", number, "abc"},
        {"##LASTX=1e999", "LASTX", number, "1e999"},
        {"##DELTAX=0,5", "DELTAX", number, "0,5"},
    };
    for (const Bad& c : cases) {
        for (const bool crlf : {false, true}) {
            const std::string text = head + c.line + "\n" + table;
            const std::string input = crlf ? WithCrLf(text) : text;
            DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
            // The 4 is the line number of the inserted line, behind the three lines of head.
            const std::string expected = support::Format(
                kJcampHeaderNumberFormat, 4, c.label.c_str(), c.kind.c_str(), c.value.c_str());
            EXPECT_EQ(ReadOutcome(store, input), expected) << input;
            EXPECT_EQ(store.dimensions[0].GetName(), "Time");
            EXPECT_EQ(store.dimensions[0][1], 1.0f);
            EXPECT_EQ(store.values[1], 6.0f);
        }
    }

    // A factor that carries a value beyond the range of a data value, or so
    // close to 0 that it would read as 0 or lose its digits as a denormal,
    // is refused at the value's line (the table starts at line 6); a 0
    // stays 0 under any factor.
    const std::pair<std::string, std::string> scaled[] = {
        {"##YFACTOR=1e30\n##XYDATA=(X++(Y..Y))\n1 10\n2 1e10\n##END=\n", "7"},
        {"##XFACTOR=1e30\n##XYDATA=(X++(Y..Y))\n1e10 10\n2e10 20\n##END=\n", "6"},
        {"##YFACTOR=1e-60\n##XYDATA=(X++(Y..Y))\n1 10\n2 20\n##END=\n", "6"},
        {"##YFACTOR=1e-320\n##XYDATA=(X++(Y..Y))\n1 10\n2 20\n##END=\n", "6"},
        {"##YFACTOR=1e-40\n##XYDATA=(X++(Y..Y))\n1 10\n2 20\n##END=\n", "6"},
        {"##YFACTOR=1e-60\n##XYDATA=(X++(Y..Y))\n1 0\n2 20\n##END=\n", "7"},
        {"##YFACTOR=1e-30\n##XYDATA=(X++(Y..Y))\n1 10\n2 1e-10\n##END=\n", "7"},
        {"##XFACTOR=1e-60\n##XYDATA=(X++(Y..Y))\n1 10\n2 20\n##END=\n", "6"},
        {"##FIRSTX=1e-50\n##DELTAX=1e-50\n##XYDATA=(X++(Y..Y))\n1e-50 10 20\n##END=\n", "7"},
    };
    for (const auto& [text, line] : scaled) {
        DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
        EXPECT_EQ(ReadOutcome(store, head + text),
                  support::Format(kJcampScaledRangeFormat, std::stoi(line)))
            << text;
        EXPECT_EQ(store.values[1], 6.0f);
    }

    // Numbers written whole still read, with blanks and a comment around them.
    const std::pair<std::string, std::pair<float, float>> good[] = {
        {"##YFACTOR=0.5", {2.0f, 10.0f}},
        {"##YFACTOR= 5E-1 ", {2.0f, 10.0f}},
        {"##YFACTOR=\t.5 $$ scale", {2.0f, 10.0f}},
        {"##XFACTOR=+2", {4.0f, 20.0f}},
        {"##XFACTOR=-1.5e0", {-3.0f, 20.0f}},
        {"##NPOINTS= 2", {2.0f, 20.0f}},
        {"##FIRSTX=1.0", {2.0f, 20.0f}},
        {"##DELTAX=1", {2.0f, 20.0f}},
        {"##YFACTOR=1e-30", {2.0f, static_cast<float>(20 * 1e-30)}},
        {"##NPOINTS=+2", {2.0f, 20.0f}},
    };
    for (const auto& [line, expected] : good) {
        DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
        ASSERT_EQ(ReadOutcome(store, head + line + "\n" + table), "read") << line;
        // expected holds the x and y of the second row, which is 2 and 20 before scaling.
        // XFACTOR=-1.5e0 turns the x into -3, and YFACTOR=0.5 turns the y into 10.
        EXPECT_EQ(store.dimensions[0][1], expected.first) << line;
        EXPECT_EQ(store.values[1], expected.second) << line;
    }
}

namespace {

// The owner an export names when the process runs with the effective user
// id uid: asked in a child process that takes that id (and, when given,
// the environment's USER); empty when the child could not.
std::string OwnerAs(uid_t uid, const char* user) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "";
    }
    // The user id and the environment belong to a whole process, so they are changed in a copy
    // that ends afterwards; the test process keeps its own.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "";
    }
    if (child == 0) {
        ::close(fds[0]);
        // Sent in place of a name if the change of user id fails. It matches none of the owners
        // the test expects, so the comparison shows what happened.
        std::string owner = "no such user id";
        // Changes the effective id, which is the one the owner lookup goes by. USERNAME is then
        // removed, because the child inherits the fixture's "scientist", and USER is set or
        // removed to suit the case.
        if (::seteuid(uid) == 0) {
            ::unsetenv("USERNAME");
            if (user) {
                ::setenv("USER", user, 1);
            } else {
                ::unsetenv("USER");
            }
            owner = GetOwnerName();
        }
        // _exit ends the child at once, without running exit handlers or flushing output buffers
        // copied from the parent, and without returning into the test runner. The exit code tells
        // the parent whether the whole name was written.
        const ssize_t written = ::write(fds[1], owner.data(), owner.size());
        ::_exit(written == static_cast<ssize_t>(owner.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string owner;
    char buffer[256];
    ssize_t got = 0;
    // Reads until the end of the pipe, which comes once no write end is open any more; that is why
    // the parent has closed its own copy first. Reading before waitpid also means that the child
    // cannot block on a full pipe while the parent waits for it.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        owner.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // What was read counts just when the child ended normally and reported a complete write; a
    // child killed by a signal gives an empty name.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? owner : "";
}

} // namespace

// The header's owner is the login name of the account the export runs as
// (the effective user's entry in the password database), whatever the
// environment says; an account without an entry falls back to $USER, else
// "Unknown".
TEST_F(JcampTest, OwnerIsTheLoginNameOfTheEffectiveUser) {
    // Taking on an arbitrary user id is refused to ordinary accounts, so without root the test is
    // skipped and not failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "taking another user id needs root";
    }
    // A second account with an entry, and an id without one.
    const passwd* second = ::getpwnam("nobody");
    ASSERT_NE(second, nullptr);
    // Copied out before the search below: getpwuid may reuse the storage that second points to.
    const uid_t secondUid = second->pw_uid;
    const std::string secondName = second->pw_name;
    uid_t unknown = 54321;
    // Counts upwards to the first id without an entry, since a system may have given the starting
    // number to an account.
    while (::getpwuid(unknown) != nullptr) {
        ++unknown;
    }
    struct Case {
        uid_t uid;
        const char* user; // $USER in the child
        std::string owner;
    };
    // USER says "scientist" even for the two accounts with an entry, so those cases show that the
    // entry wins. For the unknown id the same text becomes the answer, and without USER the result
    // is "Unknown".
    const Case cases[] = {
        {0, "scientist", "root"},
        {secondUid, "scientist", secondName},
        {unknown, "scientist", "scientist"},
        {unknown, nullptr, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid));
        EXPECT_EQ(OwnerAs(c.uid, c.user), c.owner);
    }
    // The header of an export carries it.
    DataStore store = MakeTrace("CircularDichroism", "Wavelength", {190, 191}, {1.0f, 2.0f});
    const std::vector<std::string> lines = Lines(Exported(store));
    // The export runs in the test process itself, which is known to be root at this point because
    // of the skip above.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "##OWNER=root"), lines.end());
}
