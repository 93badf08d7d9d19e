/*
 * Checks the delimited text exports of a DataStore: the bare SimpleCSV and the annotated
 * QelDataCSV and QelDataTSV. Stores come from MakeTrace and MakeGrid, are exported to a string
 * stream, and are then compared as whole text or line by line. IndexOf finds a heading, and the
 * lines after it are checked by their distance from it. Warnings that would appear as message
 * boxes go to a RecordingPresenter, so the tests can count and read them. Further tests cover
 * units, the account name, locale handling and stores that are incomplete.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/Jcamp.h"
#include "datamodel/Vocabulary.h"
#include "support/MessageBox.h"

using format_fixtures::Lines;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;
using format_fixtures::Range;

namespace {

// Both message texts are compared character by character, including the line feeds.
constexpr const char* kNoData = "Sorry. The current dataset does not contain any data to save.\n";
constexpr const char* kOnlyFirst =
    "Warning!\nThe current dataset contains more than one Dimension.\nThe saved data file will "
    "contain only the most significant\nDimension.\n";

// Sends message boxes to the given recorder for the length of the export. The caller owns the
// recorder, so its count adds up when one recorder serves several exports.
std::string SimpleCsv(DataStore& store, support::RecordingPresenter& boxes) {
    support::ScopedMessagePresenter scoped(&boxes);
    std::ostringstream out;
    store.WriteSimpleCSV(out);
    return out.str();
}

// Finds the first line that matches in full, and returns lines.size() when there is none. Callers
// compare the result with the size before using it; adding an offset first, as in IndexOf(...) + 3
// < size, checks both that the heading exists and that the lines after it do.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == line) {
            return i;
        }
    }
    return lines.size();
}

} // namespace

TEST(DelimitedExportTest, SimpleCsvForms) {
    support::RecordingPresenter boxes;
    DataStore trace = MakeTrace("CircularDichroism", "Wavelength", {1, 2, 3}, {10, 20, 30});
    EXPECT_EQ(SimpleCsv(trace, boxes), "1,10\r\n2,20\r\n3,30\r\n\r\n");
    EXPECT_EQ(trace.formatName, "SimpleCSV");

    // 101 wavelengths and one repeat: the two-dimension form, no warning.
    DataStore oneRepeat =
        MakeGrid({{"Wavelength", Range(180, 1, 101)}, {"Repeat", {1}}}, {"CircularDichroism"});
    std::vector<std::string> lines = Lines(SimpleCsv(oneRepeat, boxes));
    // The 101 rows are the only lines here, while the export of five repeats further down has an
    // additional empty line at its end.
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[0], "180,0");
    EXPECT_EQ(lines[100], "280,100");
    EXPECT_EQ(boxes.Count(), 0u);

    // Five repeats: a warning and the repeat at its current position only.
    DataStore fiveRepeats = MakeGrid(
        {{"Wavelength", Range(180, 1, 101)}, {"Repeat", {1, 2, 3, 4, 5}}}, {"CircularDichroism"});
    // Moves the second dimension, the repeat, to its third value. Grid values equal their index
    // and the wavelength varies fastest, so the column for this repeat starts at 2 * 101 = 202.
    fiveRepeats.SetDimensionPosition(1, 2);
    lines = Lines(SimpleCsv(fiveRepeats, boxes));
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[0], "180,202");
    EXPECT_EQ(lines[101], "");
    // The same recorder served all three exports, so a count of one means that only the last of
    // them warned.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kOnlyFirst);
    // Only the low 20 bits of the style are compared.
    EXPECT_EQ(boxes.Boxes()[0].style & 0xFFFFF, 0x43030u);
}

TEST(DelimitedExportTest, SimpleCsvRefusesAStoreWithoutData) {
    DataStore noDimension(true);
    noDimension.AddProperty("CircularDichroism");
    DataStore uninitialised(true);
    uninitialised.AddProperty("CD");
    // Puts the dimension straight into the array instead of calling AddDimension. The store then
    // names three time values but has no data to go with them, and is refused just like a store
    // without a dimension.
    uninitialised.dimensions.Resize(1);
    uninitialised.dimensions[0] = Dimension("Time", 3);
    for (DataStore* store : {&noDimension, &uninitialised}) {
        // A new recorder for each store, so the count of one holds for each export by itself.
        support::RecordingPresenter boxes;
        EXPECT_EQ(SimpleCsv(*store, boxes), "");
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kNoData);
        // The mask picks out the icon, leaving the other style bits unchecked.
        EXPECT_EQ(boxes.Boxes()[0].style & MB_ICONMASK, MB_ICONERROR);
    }
}

TEST(DelimitedExportTest, AnnotatedCsvOfOneTrace) {
    DataStore store = MakeTrace("CircularDichroism -cd", "Wavelength", {1, 2, 3}, {10, 20, 30});
    store.title = "T";
    store.AddRemark("r1");
    // The CSV export drops the "\.." sequence from history texts, so this detail has to appear as
    // "from source". The tab-separated export keeps it, as a later test shows.
    store.history[0].SetDetail("from \\..source\r\n");
    std::ostringstream out;
    store.WriteQelDataCSV(out, true);
    const std::string text = out.str();
    EXPECT_EQ(store.formatName, "QelDataCSV");
    // MakeTrace leaves the name to the exporter, which stores it in modifiedBy as well as writing
    // it.
    EXPECT_EQ(store.modifiedBy, GetOwnerName());
    EXPECT_EQ(text.find("\\.."), std::string::npos);
    EXPECT_NE(text.find("from source"), std::string::npos);

    const std::vector<std::string> lines = Lines(text);
    // Built after the export, so it uses the date the store holds once writing is done. The unit
    // follows the keyword directly because this property has no description to put before it.
    const std::vector<std::string> head = {"QelDataCSV",
                                           "",
                                           "Title: T",
                                           "",
                                           "Remarks:",
                                           "r1",
                                           "",
                                           "Last Modified: " + store.lastModified + " by " + GetOwnerName() + ".",
                                           "",
                                           "Options:",
                                           "",
                                           "Available Dimensions:,1",
                                           "Wavelength," + DescribeDimension(store.dimensions[0]),
                                           "",
                                           "Available Properties: ,1",
                                           "CircularDichroism,Unit: Circular Dichroism (mdeg)",
                                           "",
                                           "Data:",
                                           "",
                                           "Wavelength,",
                                           "CircularDichroism",
                                           "1,10",
                                           "2,20",
                                           "3,30",
                                           "",
                                           "",
                                           "History: "};
    // Only the beginning is compared line by line, since the history entries that follow vary. The
    // assertion keeps the loop within the lines that exist.
    ASSERT_GE(lines.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(lines[i], head[i]) << "line " << i;
    }
    // The original data follows this marker in the history. The offsets below are those of one
    // property and one dimension with three values.
    const size_t original = IndexOf(lines, "Original DataStore data below:");
    ASSERT_LT(original + 10, lines.size());
    EXPECT_EQ(lines[original + 2], "Properties:");
    EXPECT_EQ(lines[original + 5], "Dimensions:");
    EXPECT_EQ(lines[original + 7], "Wavelength");
    EXPECT_EQ(lines[original + 9], "1,2,3");
    EXPECT_EQ(lines[original + 10], "10,20,30");
    // Every line ends in CR LF, also those of the value block.
    size_t lineFeeds = 0;
    // Every CR LF pair contains one line feed, so equal counts leave no line feed without a
    // carriage return before it.
    size_t crLfs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        lineFeeds += text[i] == '\n' ? 1 : 0;
        crLfs += text.compare(i, 2, "\r\n") == 0 ? 1 : 0;
    }
    EXPECT_EQ(lineFeeds, crLfs);
}

// The annotated exports state each property's unit on its description line
// (keyword, separator, description), the line a reader finds the property
// by; the tables keep the property's keyword alone.
TEST(DelimitedExportTest, AnnotatedExportsStateTheUnit) {
    const struct {
        const char* property;
        const char* unit; // nullptr: a property of no known unit
    } cases[] = {
        {"CircularDichroism", "Circular Dichroism (mdeg)"},
        {"CircularDichroism -mre", "Mean Residue Ellipticity"},
        {"Absorbance -cd", "Absorbance (AU)"},
        {"HV", "HV (v)"},
        {"Position", nullptr},
    };
    // Runs each property through both separators, because the two formats must build the same
    // description line apart from the separator.
    for (const auto& c : cases) {
        for (const char separator : {',', '\t'}) {
            SCOPED_TRACE(std::string(c.property) + (separator == ',' ? " as CSV" : " as TSV"));
            DataStore store = MakeTrace(c.property, "Wavelength", {1, 2}, {10, 20});
            std::ostringstream out;
            if (separator == ',')
                store.WriteQelDataCSV(out, false);
            else
                store.WriteQelDataTSV(out, false);
            const std::vector<std::string> lines = Lines(out.str());
            // The heading line ends in the separator and the number of properties, here 1, and the
            // description line comes directly after it.
            const size_t heading = IndexOf(lines, std::string("Available Properties: ") + separator + "1");
            ASSERT_LT(heading + 1, lines.size()) << out.str();
            std::string description = DescribeProperty(c.property);
            // The exported line has no trailing blanks, so they are removed from the looked-up
            // description before the comparison.
            while (!description.empty() && description.back() == ' ')
                description.pop_back();
            std::string expected = FirstWord(c.property) + separator + description;
            // The unit comes after "; " when there is a description and stands alone otherwise. A
            // property without a known unit gets the description only.
            if (c.unit)
                expected += (description.empty() ? "" : "; ") + std::string("Unit: ") + c.unit;
            EXPECT_EQ(lines[heading + 1], expected);
            const size_t data = IndexOf(lines, "Data:");
            ASSERT_LT(data + 3, lines.size());
            // In the table below "Data:" the dimension and property names stand without options or
            // units, so "CircularDichroism -mre" appears as its first word.
            EXPECT_EQ(lines[data + 2], std::string("Wavelength") + separator);
            EXPECT_EQ(lines[data + 3], FirstWord(c.property));
        }
    }
}

// The annotated exports name the account that wrote them, as the JCAMP-DX
// export's owner does (the login name of the account); a name the store
// already carries stays.
TEST(DelimitedExportTest, AnnotatedExportsNameTheAccount) {
    // Looks up the effective user of the process, independently of the code under test.
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string account = entry->pw_name;
    std::ostringstream jcamp;
    DataStore reference = MakeTrace("CircularDichroism", "Wavelength", {1, 2}, {10, 20});
    reference.WriteJCAMPDX(jcamp);
    const std::vector<std::string> jcampLines = Lines(jcamp.str());
    // Confirms first that the JCAMP-DX export names this same account, so the other exports are
    // compared with a name known to match.
    ASSERT_NE(IndexOf(jcampLines, "##OWNER=" + account), jcampLines.size());

    using Writer = void (*)(DataStore&, std::ostream&);
    const struct {
        const char* format;
        Writer write;
    } writers[] = {
        {"QelDataCSV", [](DataStore& s, std::ostream& o) { s.WriteQelDataCSV(o, false); }},
        {"QelDataTSV", [](DataStore& s, std::ostream& o) { s.WriteQelDataTSV(o, false); }},
        {"QelDataTSV, decimal comma", [](DataStore& s, std::ostream& o) { s.WriteQelDataTSV(o, true); }},
    };
    for (const auto& w : writers) {
        // An empty modifiedBy has to be filled with the account name, while "someone" must be
        // written as it is.
        for (const std::string& given : {std::string(), std::string("someone")}) {
            SCOPED_TRACE(std::string(w.format) + " / " + given);
            DataStore store = MakeTrace("CircularDichroism", "Wavelength", {1, 2}, {10, 20});
            store.modifiedBy = given;
            std::ostringstream out;
            w.write(store, out);
            const std::string name = given.empty() ? account : given;
            const std::vector<std::string> lines = Lines(out.str());
            // The date is taken from the store after the export and put into the line to search
            // for, so the test does not depend on the clock.
            EXPECT_NE(IndexOf(lines, "Last Modified: " + store.lastModified + " by " + name + "."), lines.size())
                << out.str();
        }
    }
}

TEST(DelimitedExportTest, AnnotatedCsvTablesByDimensionCount) {
    // Five dimensions, the fourth most significant with two values: three
    // are kept, the other two are marked.
    DataStore five = MakeGrid({{"Wavelength", {1, 2, 3, 4}},
                               {"Time", {0, 1, 2}},
                               {"Temperature", {20, 30}},
                               {"Cell", {1, 2}},
                               {"Repeat", {1}}},
                              {"CD"});
    std::ostringstream out;
    five.WriteQelDataCSV(out, false);
    std::vector<std::string> lines = Lines(out.str());
    EXPECT_NE(IndexOf(lines, "Warning! This DataStore contains more than three Dimensions."),
              lines.size());
    EXPECT_NE(IndexOf(lines, "(Unsaved dimensions are marked below with an asterix.)"),
              lines.size());
    // Index 3 is the first dimension left out of the tables. It and the next one get the "(*)"
    // mark but are still described.
    const size_t cell = IndexOf(lines, "Cell(*)," + DescribeDimension(five.dimensions[3]));
    ASSERT_LT(cell, lines.size());
    EXPECT_EQ(lines[cell + 1], "Repeat(*)," + DescribeDimension(five.dimensions[4]));
    // The third dimension gets a table for each of its values, with wavelengths as rows and times
    // as columns. With four wavelengths per time, the row for wavelength 1 reads indices 0, 4 and
    // 8.
    size_t table = IndexOf(lines, "Temperature:,20");
    ASSERT_LT(table + 3, lines.size());
    EXPECT_EQ(lines[table + 1], "Wavelength,Time");
    EXPECT_EQ(lines[table + 2], ",0,1,2,");
    EXPECT_EQ(lines[table + 3], "1,0,4,8");

    // Two dimensions: selection labels, and a labelled row past the end of
    // the row dimension is left out.
    DataStore two = MakeGrid({{"Wavelength", {200, 210, 220}}, {"Repeat", {1, 2}}}, {"CD"});
    // Labelled rows come after the two plain rows. "first" therefore takes the third wavelength
    // position, with values 2 and 2 + 3 = 5, while "past end" would need a fourth position and is
    // left out.
    two.selection.lists[0] = {{200, 0, 1, "first", true}, {210, 0, 2, "past end", true}};
    two.selection.lists[1] = {{1, 0, 1, "rep", true}};
    two.selection.ranges[0].first = 210; // only 200 and 210 count as rows
    std::ostringstream twoOut;
    two.WriteQelDataCSV(twoOut, false);
    lines = Lines(twoOut.str());
    table = IndexOf(lines, "Wavelength,Repeat");
    ASSERT_LT(table + 5, lines.size());
    // The label "rep" appears in the column heading, but the rows below still hold just the two
    // values of the real repeats.
    EXPECT_EQ(lines[table + 1], ",1,2,rep,");
    EXPECT_EQ(lines[table + 2], "200,0,3");
    EXPECT_EQ(lines[table + 3], "210,1,4");
    EXPECT_EQ(lines[table + 4], "first,2,5");
    EXPECT_EQ(lines[table + 5], "");
}

TEST(DelimitedExportTest, TabSeparatedWithDecimalComma) {
    DataStore store = MakeTrace("CircularDichroism", "Wavelength", {0.5f, 1.5f}, {2.25f, -0.5f});
    store.history[0].SetDetail("x\\..y\r\n");
    const std::locale global;
    const char* cLocale = std::setlocale(LC_NUMERIC, nullptr);
    // Copies the name at once, because a later setlocale call may overwrite the string that the
    // pointer refers to.
    const std::string numericBefore = cLocale != nullptr ? cLocale : "";

    std::ostringstream comma;
    // Numbers are written to the same stream before and after the export, to show whether the
    // decimal comma stays behind in it.
    comma << 1.5 << "|";
    store.WriteQelDataTSV(comma, true);
    comma << "|" << 2.5;
    const std::string text = comma.str();
    // "1.5|" has 4 characters, the format name 10 and the carriage return 1, which makes 15.
    EXPECT_EQ(text.substr(0, 15), "1.5|QelDataTSV\r");
    EXPECT_EQ(text.substr(text.size() - 4), "|2.5"); // the stream's locale is back
    EXPECT_NE(text.find("\r\n0,5\t2,25\r\n1,5\t-0,5\r\n"), std::string::npos);
    EXPECT_NE(text.find("x\\..y"), std::string::npos); // history kept whole
    // The tab-separated form puts the history before the dimensions, unlike the CSV form, where it
    // follows the data.
    EXPECT_LT(text.find("History: "), text.find("Available Dimensions:\t1"));
    EXPECT_EQ(store.formatName, "QelDataTSV");
    // The decimal comma must stay within the export: the global C++ locale, the C numeric locale
    // and strtod have to behave as before.
    EXPECT_EQ(std::locale().name(), global.name());
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), numericBefore);
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);

    std::ostringstream point;
    store.WriteQelDataTSV(point, false);
    EXPECT_NE(point.str().find("\r\n0.5\t2.25\r\n"), std::string::npos);

    // Two dimensions: every value of both makes a row or a column.
    DataStore two = MakeGrid({{"Wavelength", {200, 210}}, {"Repeat", {1, 2, 3}}}, {"CD"});
    std::ostringstream twoOut;
    two.WriteQelDataTSV(twoOut, false);
    const std::vector<std::string> lines = Lines(twoOut.str());
    // Rows and columns are swapped compared with the CSV table: here the repeats make the rows.
    // With two wavelengths per repeat, the third repeat starts at 2 * 2 = 4, so its row reads 4
    // and 5.
    const size_t table = IndexOf(lines, "Repeat\tWavelength");
    ASSERT_LT(table + 4, lines.size());
    EXPECT_EQ(lines[table + 1], "\t200\t210\t");
    EXPECT_EQ(lines[table + 2], "1\t0\t1");
    EXPECT_EQ(lines[table + 4], "3\t4\t5");
}

TEST(DelimitedExportTest, AnnotatedExportsRefuseIncompleteStoresBeforeWriting) {
    DataStore uninitialised(true);
    uninitialised.AddProperty("CD");
    uninitialised.dimensions.Resize(1);
    uninitialised.dimensions[0] = Dimension("Time", 3);
    std::ostringstream out;
    EXPECT_THROW(uninitialised.WriteQelDataCSV(out, false), std::exception);
    EXPECT_THROW(uninitialised.WriteQelDataTSV(out, true), std::exception);
    // Both exports share this stream, so its being empty shows that neither wrote a heading before
    // it threw. The stream is then used again below.
    EXPECT_TRUE(out.str().empty());

    // A store with no dimension at all is not an error for the annotated form: the header is
    // written and the text ends with the warning.
    DataStore noDimension(true);
    noDimension.AddProperty("CD");
    noDimension.WriteQelDataCSV(out, true);
    const std::vector<std::string> lines = Lines(out.str());
    EXPECT_EQ(lines.back(), "Warning! This DataStore doesn't contain any Dimensions.");
}
