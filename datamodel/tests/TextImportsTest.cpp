/*
 * Checks the two text importers of DataStore, ReadCaryAscii for comma-separated instrument exports
 * and ReadAscii for a counted list of pairs. Good texts are checked for the title, axes, values
 * and stream state they give. Bad texts are read into a store that already holds a trace, to show
 * that a failed read leaves the old content in place.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"

using format_fixtures::MakeTrace;

namespace {

// The line break belongs to the message and is compared with it.
constexpr const char* kUnrecognised = "The file is of an unrecognised format\n";

// The stream comes from the caller so that its state can be checked after the read. Setting a new
// text does not clear error flags, so a stream that is used twice must still be good after the
// first read.
DataStore ReadCary(const std::string& text, std::istringstream& in) {
    DataStore store(true);
    in.str(text);
    store.ReadCaryAscii(in);
    return store;
}

} // namespace

TEST(TextImportsTest, CaryTitleHeadersAndReport) {
    std::istringstream in;
    DataStore store = ReadCary("Sample 1,,Baseline,,\r\nWavelength (nm),Abs,\r\n"
                               "300.0,-0.5,\r\n299.0,-0.25\r\n298.0,-0.75,extra\r\n\r\n"
                               "Method:,  Scan  speed,\r\nBaseline:  on\r\n\r\nignored\r\n",
                               in);
    EXPECT_EQ(in.rdstate(), std::ios::goodbit);
    // A doubled comma leaves one comma in the title, while the single comma in the second sample
    // leaves none.
    EXPECT_EQ(store.title, "Sample 1,");
    ASSERT_EQ(store.GetDimensionCount(), 1);
    EXPECT_EQ(store.dimensions[0].GetName(), "Wavelength (nm)");
    EXPECT_EQ(store.dimensions[0][2], 298.0f);
    EXPECT_EQ(store.properties[0], "Absorbance");
    // The second row has no comma at its end and the third has an extra field; both still count as
    // rows of two numbers.
    EXPECT_EQ(store.values[1], -0.25f);
    EXPECT_EQ(store.dataMin, -0.75);
    EXPECT_EQ(store.dataMax, -0.25);
    // The report stops at its own empty line, so the line after it is not stored. Commas and runs
    // of spaces in a report line become single spaces.
    ASSERT_EQ(store.headerLines.GetCount(), 2u);
    EXPECT_EQ(store.headerLines[0], "Method: Scan speed");
    EXPECT_EQ(store.headerLines[1], "Baseline: on");
    EXPECT_FALSE(store.attributes.IsCFRCompliant());

    // A report that runs to the end of the file is a complete read.
    DataStore timed = ReadCary("Sample 1, one comma\nTime (sec),HT\n0,1\n1,2\n\nreport\n", in);
    EXPECT_EQ(in.rdstate(), std::ios::goodbit);
    EXPECT_EQ(timed.title, "Sample 1");
    // A time axis brings a second dimension, Wavelength, with the single value 0, since the text
    // names no wavelength.
    ASSERT_EQ(timed.GetDimensionCount(), 2);
    EXPECT_EQ(timed.dimensions[1].GetName(), "Wavelength");
    EXPECT_EQ(timed.dimensions[1][0], 0.0f);
    EXPECT_EQ(timed.properties[0], "HT");
    ASSERT_EQ(timed.headerLines.GetCount(), 1u);
}

TEST(TextImportsTest, CaryDataMustEndInAnEmptyLine) {
    const std::string cases[] = {
        "T\nWavelength,Abs\n1,2\n2,3\n",   // runs to the end of the file
        "T\nWavelength,Abs\n1,2\nabc\n\n", // a row that is not numbers
        "T\nWavelength,Abs\n",             // no row at all
    };
    for (const std::string& text : cases) {
        // The store starts with the value 1, which must still be there after the refusal.
        DataStore store = MakeTrace("CD", "Time", {0}, {1});
        std::istringstream in(text);
        try {
            store.ReadCaryAscii(in);
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), kUnrecognised);
            EXPECT_TRUE(in.fail());
        }
        EXPECT_EQ(store.values[0], 1.0f);
    }
}

TEST(TextImportsTest, AsciiPairs) {
    DataStore store(true);
    std::istringstream in("ASCII\r\n3\r\n1 10\r\n2\t20\r\n3 30\r\n");
    store.ReadAscii(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(store.title, "ASCII Import Data");
    EXPECT_EQ(store.dimensions[0].GetName(), "X Data");
    EXPECT_EQ(store.properties[0], "Y Data");
    EXPECT_EQ(store.values[2], 30.0f);
    EXPECT_EQ(store.dataMin, 10.0);
    EXPECT_EQ(store.dataMax, 30.0);

    // A wrong heading, an unreadable count or a missing number only fails the stream, while a
    // count that is zero, negative or far too large throws.
    const std::pair<std::string, std::string> cases[] = {
        {"ASCI\n1\n1 1\n", "failed"},
        {"ASCII\nx\n", "failed"},
        {"ASCII\n2\n1 1\n2\n", "failed"},
        {"ASCII\n0\n", "The file is corrupt.\n"},
        {"ASCII\n-2\n1 1\n", "The file is corrupt.\n"},
        {"ASCII\n900000000\n1 1\n", "The file is corrupt.\n"},
    };
    for (const auto& [text, expected] : cases) {
        DataStore other = MakeTrace("CD", "Time", {0}, {1});
        std::istringstream bad(text);
        std::string outcome;
        try {
            other.ReadAscii(bad);
            outcome = bad.fail() ? "failed" : "read";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, expected) << text;
        // The title of the trace built above must survive both kinds of failure.
        EXPECT_EQ(other.title, "Trace");
    }
}
