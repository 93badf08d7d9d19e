/*
 * Checks the line-based text form of a DataStore in both directions, written by WriteQelDataStore
 * and read by ReadQelDataStore. Several tests start from the small store that MakeTemplate builds,
 * write it to a string, then compare the text or read it into a second store. Others feed
 * hand-written text to the reader, with out-of-range numbers, an older layout or damage. The
 * reader reports trouble in two ways, by an exception, whose text ThrownText returns, or by a bad
 * stream, and the tests tell them apart. The last test writes to a real file and looks at what
 * remains in its folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/DataStore.h"

#include "FormatFixtures.h"
#include "TestSupport.h"

namespace {

using test_support::ThrownText;

// Two properties over dimensions of 3 and 2 values.
DataStore MakeTemplate() {
    DataStore store(false);
    store.title = " Kinetics run";
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV -autopm");
    Dimension wavelength("Wavelength -en 1", 3);
    wavelength[0] = 222.0f;
    // The text form carries six significant digits, so this value is written as 0.123457 and a
    // store read back holds a slightly different float.
    wavelength[1] = 0.1234567f;
    wavelength[2] = -1.5e-7f;
    store.AddDimension(wavelength);
    Dimension time("Time -log", 2);
    time[0] = 0.0f;
    time[1] = 1e6f;
    store.AddDimension(time);
    // The AddProperty and AddDimension calls above have already sized the block to 2 properties x
    // 3 wavelengths x 2 times = 12 floats, so the loop must come after them. Each value is its
    // index plus 0.5, which shows in a failing test where a value came from: 11.5 belongs at index
    // 11.
    for (int i = 0; i < store.values.GetCount(); ++i) {
        store.values[i] = static_cast<float>(i) + 0.5f;
    }
    // The remarks include an empty one, one with leading blanks and one starting with '#'. Remarks
    // are counted lines, so all of them, and the leading blank of the title, have to survive
    // unchanged.
    store.AddRemark("plain");
    store.AddRemark("");
    store.AddRemark("  indented");
    store.AddRemark("#Cell: 1");
    return store;
}

// Takes a non-const reference because writing changes the store: a full write sets formatName and
// saved, and tests check both afterwards.
std::string WriteTextToString(DataStore& store, bool headerOnly = false) {
    std::ostringstream out;
    store.WriteQelDataStore(out, headerOnly);
    return out.str();
}

// Drops each carriage return, including those inside a stored text, so CR LF line ends become bare
// line feeds.
std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

TEST(DataStoreTextTest, WritesTheGrammarWithCrLf) {
    DataStore store = MakeTemplate();
    // With the history empty, the text has a fixed end: the heading followed by two zero lines.
    store.history.Clear();
    const std::string text = WriteTextToString(store);
    EXPECT_EQ(store.formatName, "QelDataStore");
    EXPECT_TRUE(store.saved);
    // Each property has its own value block after an empty line, with one row per time and the
    // wavelength varying fastest. The index is property * 6 + time * 3 + wavelength, so the second
    // property at the second time starts at 6 + 3 + 0 = 9, written as 9.5.
    const std::string expected =
        "QelDataStore\r\n Kinetics run\r\nRemarks:\r\n4\r\nplain\r\n\r\n  indented\r\n#Cell: 1\r\n"
        "0\r\nProperties:\r\n2\r\nCircularDichroism -mdeg\r\nHV -autopm\r\n"
        "Dimensions:\r\n2\r\nWavelength -en 1\r\n3\r\n222,0.123457,-1.5e-07\r\n\r\n"
        "Time -log\r\n2\r\n0,1e+06\r\n\r\n"
        "\r\n0.5,1.5,2.5\r\n3.5,4.5,5.5\r\n"
        "\r\n6.5,7.5,8.5\r\n9.5,10.5,11.5\r\n"
        "History:\r\n0\r\n0\r\n";
    EXPECT_EQ(text, expected);
}

TEST(DataStoreTextTest, RoundTripKeepsTextsValuesAndHistoryTexts) {
    DataStore store = MakeTemplate();
    HistoryEntry old;
    old.SetKind(HistoryEntry::kOldComment);
    // The leading blanks and the empty line in the middle show whether a history text of several
    // lines is trimmed or ends early at the gap.
    old.SetDetail("  line one\r\n\r\nline three");
    store.history.Add(old);
    const std::string text = WriteTextToString(store);

    // The reader has to accept both line ends, so the same checks run on the text as written and
    // on a copy with bare line feeds.
    for (const std::string& variant : {text, WithoutCarriageReturns(text)}) {
        std::istringstream in(variant);
        DataStore back(false);
        back.ReadQelDataStore(in);
        // good() is false once end of file has been hit, so the reader must stop after the last
        // line end without reading on.
        EXPECT_TRUE(in.good());
        EXPECT_EQ(back.title, store.title);
        EXPECT_EQ(back.remarks.ToVector(), store.remarks.ToVector());
        EXPECT_EQ(back.properties.ToVector(), store.properties.ToVector());
        ASSERT_EQ(back.GetDimensionCount(), 2);
        EXPECT_EQ(back.dimensions[0].GetName(), "Wavelength -en 1");
        // Compared with the six-digit value from the text, not with the 0.1234567f that the
        // template holds.
        EXPECT_FLOAT_EQ(back.dimensions[0][1], 0.123457f);
        EXPECT_FLOAT_EQ(back.dimensions[0][2], -1.5e-7f);
        EXPECT_EQ(back.dimensions[1][1], 1e6f);
        ASSERT_EQ(back.values.GetCount(), 12);
        EXPECT_EQ(back.values[11], 11.5f);
        // The maximum is not part of the text, so the reader has to work it out from the values.
        EXPECT_EQ(back.dataMax, 11.5);
        EXPECT_FALSE(back.attributes.IsCFRCompliant());
        // Only the unchanged text is compared here: the other variant has lost the carriage
        // returns that belong to the history detail itself.
        if (variant == text) {
            // Each stored text comes back as one "Old Comment" entry; the
            // reading adds none of its own.
            const std::vector<std::string> written = store.history.Format();
            ASSERT_EQ(back.history.GetCount(), static_cast<int>(written.size()));
            for (size_t i = 0; i < written.size(); ++i) {
                const HistoryEntry& entry = back.history[static_cast<int>(i)];
                EXPECT_EQ(entry.GetAction(), "Old Comment");
                EXPECT_EQ(entry.Format(), written[i]);
            }
        }
    }
}

TEST(DataStoreTextTest, SpecialValuesSurvive) {
    DataStore store = MakeTemplate();
    // Infinities and NaN have no ordinary decimal form, while 1e-40 and 3.4e38 lie near the two
    // ends of what a float can hold.
    store.values[0] = std::numeric_limits<float>::infinity();
    store.values[1] = -std::numeric_limits<float>::infinity();
    store.values[2] = std::numeric_limits<float>::quiet_NaN();
    store.values[3] = 1e-40f; // subnormal
    store.values[4] = 3.4e38f;
    std::istringstream in(WriteTextToString(store));
    DataStore back(false);
    back.ReadQelDataStore(in);
    EXPECT_EQ(back.values[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(back.values[1], -std::numeric_limits<float>::infinity());
    // NaN compares unequal even to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(back.values[2]));
    // The tolerance is about one step between neighbouring subnormal floats, which are spaced
    // roughly 1.4e-45 apart.
    EXPECT_NEAR(back.values[3], 1e-40f, 1e-45f);
    EXPECT_FLOAT_EQ(back.values[4], 3.4e38f);
}

TEST(DataStoreTextTest, ValuesBeyondTheRangeReadAsTheInfinityOrZeroTheyRoundTo) {
    struct Case {
        const char* text;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"1e400", inf},  {"-1e400", -inf},  {"1e-400", 0.0f},
        {"-1e39", -inf}, {"1e-40", 1e-40f}, {"+2.5", 2.5f}, // a denormal; a plus sign
    };
    // The value block begins with an empty line, as in the written form.
    std::string values = "\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        values += cases[i].text;
        // Ends a row after every third value, to match the 3 wavelengths declared in the header
        // below. The six cases fill the 3 x 2 block exactly, so adding a case means changing the
        // dimensions too.
        values += i % 3 == 2 ? "\n" : ",";
    }
    const std::string text = "QelDataStore\nT\nRemarks:\n0\n0\nProperties:\n1\nAbsorbance\n"
                             "Dimensions:\n2\nWavelength\n3\n1,2,3\n\nTime\n2\n0,1\n\n" +
                             values + "History:\n0\n0\n";
    std::istringstream in(text);
    DataStore store(false);
    EXPECT_EQ(ThrownText([&] { store.ReadQelDataStore(in); }), "(nothing thrown)");
    EXPECT_FALSE(in.bad());
    ASSERT_EQ(store.values.GetCount(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(store.values[static_cast<int>(i)], cases[i].value) << cases[i].text;
        // 0.0f and -0.0f compare equal, so the sign is checked separately; 1e-400 has to give the
        // positive zero.
        EXPECT_EQ(std::signbit(store.values[static_cast<int>(i)]), std::signbit(cases[i].value))
            << cases[i].text;
    }
}

// A header-only text leaves out the value rows but keeps the history. A header-only read accepts
// that text as well as a full one, and leaves a value block of the right size filled with zeros.
TEST(DataStoreTextTest, HeaderOnlyForm) {
    DataStore store = MakeTemplate();
    const std::string header = WriteTextToString(store, true);
    EXPECT_FALSE(store.saved); // a header alone does not hold the data
    EXPECT_EQ(header.find("0.5,1.5"), std::string::npos);
    EXPECT_NE(header.find("History:"), std::string::npos);

    for (const std::string& text : {header, WriteTextToString(store)}) {
        DataStore target = MakeTemplate(); // its values must not survive
        std::istringstream in(text);
        target.ReadQelDataStore(in, true);
        EXPECT_EQ(target.properties.ToVector(), store.properties.ToVector());
        ASSERT_EQ(target.values.GetCount(), 12);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(target.values[i], 0.0f);
        }
    }
    // Read as a full store, the same header is refused, because the value rows it promises are not
    // there.
    std::istringstream in(header);
    DataStore full(false);
    EXPECT_EQ(ThrownText([&] { full.ReadQelDataStore(in); }), "The file is corrupt.\n");
}

TEST(DataStoreTextTest, OlderHeaderAndVersionLine) {
    // In this layout a version follows the format name, the comment stands directly below the
    // title without a "Remarks:" heading, and the text ends after the values with no history. The
    // comment line becomes the single remark.
    const std::string text = "QelDataStore 1.1\nTitle\nA plain comment\n5\nProperties:\n1\n"
                             "Absorbance\nDimensions:\n1\nWavelength\n2\n200,201\n\n7,8\n";
    std::istringstream in(text);
    DataStore store(false);
    store.ReadQelDataStore(in);
    EXPECT_EQ(store.remarks.ToVector(), std::vector<std::string>{"A plain comment"});
    EXPECT_EQ(store.values[1], 8.0f);
    EXPECT_EQ(store.history.GetCount(), 0); // the file holds none; the reading adds none
}

TEST(DataStoreTextTest, DamagedFilesAreRefused) {
    const std::string good = "QelDataStore\nT\nRemarks:\n1\nr\n0\nProperties:\n1\nAbsorbance\n"
                             "Dimensions:\n2\nWavelength\n3\n1,2,3\n\nTime\n2\n0,1\n\n"
                             "\n1,2,3\n4,5,6\nHistory:\n0\n0\n";
    // Builds a new stream and store for each text, so no state carries over from one damaged input
    // to the next.
    const auto read = [](const std::string& text) {
        std::istringstream in(text);
        DataStore store(false);
        return ThrownText([&] { store.ReadQelDataStore(in); });
    };
    // The undamaged text must be read without an exception; otherwise the refusals below would
    // prove nothing about the replacements.
    EXPECT_EQ(read(good), "(nothing thrown)");
    const std::string corrupt = "The file is corrupt.\n";
    // Each pair makes one change: a wrong heading, a count that is zero, negative or too large, or
    // a wrong separator or number among the values.
    const std::vector<std::pair<std::string, std::string>> replacements = {
        {"QelDataStore\n", "QelDataStoreX\n"},
        {"Remarks:\n1\n", "Remarks:\n999999999\n"},
        {"Remarks:\n1\n", "Remarks:\n-1\n"},
        {"Properties:\n1\n", "Properties:\n0\n"},
        {"Properties:\n1\n", "Properties:\n2000000000\n"},
        {"Properties:", "Property:"},
        {"Dimensions:\n2\n", "Dimensions:\n256\n"},
        {"Wavelength\n3\n", "Wavelength\n268435455\n"},
        {"Wavelength\n3\n", "Wavelength\n-3\n"},
        {"1,2,3\n\n", "1,2 3\n\n"},
        {"\n1,2,3\n4,5,6\n", "\n1,2,3\n4,x,6\n"},
        {"\n1,2,3\n4,5,6\n", "\n1,2,3\n4;5,6\n"},
    };
    for (const auto& [from, to] : replacements) {
        std::string text = good;
        // Replaces the first match only. "1,2,3" followed by an empty line is the wavelength list,
        // while "1,2,3" followed by "4,5,6" is the value block, so the longer patterns pick the
        // intended place.
        text.replace(text.find(from), from.size(), to);
        EXPECT_EQ(read(text), corrupt) << to;
    }
    // A file cut anywhere before its last value is refused: by the exception
    // or, for a missing "Dimensions:" line, by a bad stream.
    const size_t lastValueEnd = good.find("4,5,6") + 5;
    for (size_t length = 0; length < lastValueEnd; ++length) {
        std::istringstream in(good.substr(0, length));
        DataStore store(false);
        const std::string text = ThrownText([&] { store.ReadQelDataStore(in); });
        EXPECT_TRUE(text == corrupt || (text == "(nothing thrown)" && in.bad()))
            << length << ": " << text;
    }
    // A missing "Dimensions:" only marks the stream bad.
    std::string text = good;
    text.replace(text.find("Dimensions:"), 11, "Dimension:");
    std::istringstream in(text);
    DataStore store(false);
    store.ReadQelDataStore(in);
    EXPECT_TRUE(in.bad());
}

TEST(DataStoreTextTest, StoresTheReaderWouldRefuseAreNotWritten) {
    struct Case {
        const char* what;
        void (*spoil)(DataStore&);
        bool headerOnly;
    };
    // The format is read line by line with counts, so a line feed inside a remark would turn one
    // counted remark into two lines. A title may start with a blank, as the template's does, but a
    // property may not.
    const std::vector<Case> cases = {
        {"remark with a line feed", [](DataStore& s) { s.remarks[0] = "a\nb"; }, false},
        {"title with a carriage return", [](DataStore& s) { s.title = "a\r"; }, true},
        {"property with a leading blank", [](DataStore& s) { s.properties[1] = " HV"; }, true},
        {"empty dimension name", [](DataStore& s) { s.dimensions[1].SetName(""); }, false},
        {"no property", [](DataStore& s) { s.properties.Resize(0); }, true},
        {"option lines before values",
         [](DataStore& s) {
             s.optionLines.Resize(1);
             s.optionLines[0] = "x";
         },
         false},
        {"value block of the wrong size", [](DataStore& s) { s.values.Reallocate(2); }, false},
    };
    for (const Case& c : cases) {
        // A new template for each case keeps one kind of damage from hiding another.
        DataStore store = MakeTemplate();
        c.spoil(store);
        std::ostringstream out;
        EXPECT_EQ(ThrownText([&] { store.WriteQelDataStore(out, c.headerOnly); }),
                  "Datastore not valid")
            << c.what;
        // Empty output shows that the whole store is checked before the first byte is written.
        EXPECT_TRUE(out.str().empty()) << c.what;
        EXPECT_FALSE(store.saved) << c.what;
    }
}

TEST(DataStoreTextTest, FileWriteGoesThroughATemporaryFile) {
    namespace fs = std::filesystem;
    const format_fixtures::ScratchDir scratch;
    const fs::path folder = scratch.Path();
    const std::string path = scratch.File("template.dsa");
    {
        // The inner block closes this stream, so the old content is on disk before the store is
        // written over it.
        std::ofstream old(path, std::ios::binary);
        old << "old content";
    }
    DataStore store = MakeTemplate();
    ASSERT_TRUE(store.WriteQelDataStoreFile(path));
    std::ifstream in(path, std::ios::binary);
    DataStore back(false);
    back.ReadQelDataStore(in);
    EXPECT_EQ(back.remarks.ToVector(), store.remarks.ToVector());
    in.close();

    DataStore invalid = MakeTemplate();
    invalid.remarks[0] = "two\nlines";
    // The refused write must leave the earlier good file in place, which the check of its first
    // line below confirms.
    EXPECT_EQ(ThrownText([&] { invalid.WriteQelDataStoreFile(path); }), "Datastore not valid");
    std::ifstream again(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(again)), {});
    // The 12 letters of the format name plus CR LF make 14 characters.
    EXPECT_EQ(content.substr(0, 14), "QelDataStore\r\n");
    // Exactly one entry in the folder means that neither the successful nor the refused write left
    // a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}
