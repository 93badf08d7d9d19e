// Data store files cut short, at every length: a reader refuses every cut
// that takes away anything the file announces (values, remarks, history
// texts, the closing line), with its reason, and the store it reads into
// stays as it was. The cuts a format cannot tell from a whole file are
// named with each format.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"

#include "TestSupport.h"

namespace {

using test_support::ThrownText;

// Two properties over three dimensions, remarks, steps of several lines and
// an old comment: every part a reader has to count.
DataStore MakeWholeStore() {
    DataStore store(false);
    store.title = "Titration of sample 3";
    store.AddRemark("#Sample: lysozyme");
    store.AddRemark("#Pathlength: 1 mm");
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV");
    Dimension wavelength("Wavelength -en 1", 4);
    for (int k = 0; k < 4; ++k)
        wavelength[k] = 200.0f + 2.5f * static_cast<float>(k);
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 2);
    temperature[0] = 20.0f;
    temperature[1] = 25.5f;
    store.AddDimension(temperature);
    Dimension repeat("Repeat", 2);
    repeat[0] = 1.0f;
    repeat[1] = 2.0f;
    store.AddDimension(repeat);
    for (int i = 0; i < store.values.GetCount(); ++i)
        store.values[i] = -12.5f + 1.25f * static_cast<float>(i);
    HistoryEntry step;
    step.SetAction("Smooth");
    step.SetDetail("Original Trace : \\..20\r\nWindow Size    : 3\r\n");
    step.SetUserName("anna");
    store.history.Add(step);
    HistoryEntry comment;
    comment.SetKind(HistoryEntry::kOldComment);
    comment.SetDetail("measured on the second instrument\r\n");
    store.history.Add(comment);
    return store;
}

// A store that is clearly not the one written, to read into.
DataStore MakeCallersStore() {
    DataStore store(false);
    store.title = "the caller's own";
    store.AddRemark("kept");
    store.AddProperty("Absorbance");
    Dimension x("Time", 2);
    x[0] = 0.0f;
    x[1] = 1.0f;
    store.AddDimension(x);
    store.values[0] = 7.0f;
    store.values[1] = 8.0f;
    return store;
}

// The data a file carries: title, remarks, properties, dimensions, values.
std::string Data(const DataStore& store) {
    std::ostringstream text;
    text << store.title << '|';
    for (const std::string& r : store.remarks.ToVector())
        text << r << ';';
    for (const std::string& p : store.properties.ToVector())
        text << p << ';';
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        text << store.dimensions[d].GetName() << ':';
        for (int k = 0; k < store.dimensions[d].GetCount(); ++k)
            text << store.dimensions[d][k] << ',';
    }
    for (int i = 0; i < store.values.GetCount(); ++i)
        text << store.values[i] << ',';
    return text.str();
}

// What a reader may change in the store it reads into.
std::string Content(const DataStore& store) {
    std::string text = Data(store) + '|' + store.formatName + '|';
    for (const std::string& h : store.history.Format())
        text += h + '#';
    return text;
}

struct Format {
    const char* name;
    std::function<void(DataStore&, std::ostream&)> write;
    std::function<void(DataStore&, std::istream&)> read;
    // A cut of the whole file (written from store) to this length reads as
    // the whole file.
    std::function<bool(const DataStore& store, const std::string& whole, size_t length)> readsAsWhole;
};

// Only what follows the last character that is not white space is missing.
bool OnlyTrailingSpaceMissing(const DataStore&, const std::string& whole, size_t length) {
    return whole.find_last_not_of(" \t\r\n") < length;
}

// The cut ends in a line "0" and its line end, maybe with white space after
// them.
bool EndsInAZeroLine(const std::string& whole, size_t length) {
    const std::string cut = whole.substr(0, length);
    const size_t last = cut.find_last_not_of(" \t\r\n");
    return last != std::string::npos && last > 0 && cut[last] == '0' && cut[last - 1] == '\n' &&
           cut.find('\n', last) != std::string::npos;
}

// The history's texts printed without NULs cannot be told from a cut
// within them that ends in a line "0". Nothing is read from such texts, so
// the store is the same.
bool CutInPrintedHistoryAtAZeroLine(const DataStore&, const std::string& whole, size_t length) {
    const size_t heading = whole.find("History:\r\n");
    const size_t texts = heading == std::string::npos ? heading : whole.find('\n', heading + 11);
    return texts != std::string::npos && length > texts + 1 && EndsInAZeroLine(whole, length);
}

// The text form with its history printed without NULs, as other writers of
// the format leave it.
void WritePrintedHistory(DataStore& store, std::ostream& out) {
    std::ostringstream text;
    store.WriteQelDataStore(text);
    std::string bytes = text.str();
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    out << bytes;
}

const Format kFormats[] = {
    {"QelDataStore (.dsa)", [](DataStore& s, std::ostream& out) { s.WriteQelDataStore(out); },
     [](DataStore& s, std::istream& in) { s.ReadQelDataStore(in); }, OnlyTrailingSpaceMissing},
    {"QelDataStore (.dsa), history printed", WritePrintedHistory,
     [](DataStore& s, std::istream& in) { s.ReadQelDataStore(in); }, CutInPrintedHistoryAtAZeroLine},
    // A file that ends right after its values is whole: it has no history.
    {"QelBinary (.dsb)", [](DataStore& s, std::ostream& out) { s.WriteQelBinary(out); },
     [](DataStore& s, std::istream& in) { s.ReadQelBinary(in); },
     [](const DataStore& store, const std::string&, size_t length) {
         DataStore without = store;
         without.history.Clear();
         std::ostringstream out;
         without.WriteQelBinary(out);
         return length + 4 == out.str().size(); // without its count of no texts
     }},
    // The checksum ends the file: every cut is told.
    {"QelBinaryX (.dsx)", [](DataStore& s, std::ostream& out) { s.WriteQelBinaryX(out); },
     [](DataStore& s, std::istream& in) { s.ReadQelBinaryX(in); },
     [](const DataStore&, const std::string&, size_t) { return false; }},
};

} // namespace

// Every printed entry's banner names the build's time; what a test writes
// must not depend on when it was compiled.
class FixedBuildStamp {
public:
    explicit FixedBuildStamp(const char* time) { SetHistoryBuildStamp("Dec 17 2026", time); }
    ~FixedBuildStamp() { SetHistoryBuildStamp("", ""); }
    FixedBuildStamp(const FixedBuildStamp&) = delete;
    FixedBuildStamp& operator=(const FixedBuildStamp&) = delete;
};

// A build time whose seconds end in 0 puts a line ending in "0" into every
// history, as one build in ten has.
TEST(CutFilesTest, EveryCutIsRefusedWithItsReasonAndTheStoreKept) {
    for (const char* buildTime : {"12:39:00", "12:39:07"})
    for (const Format& format : kFormats) {
        const FixedBuildStamp stamp(buildTime);
        SCOPED_TRACE(std::string(format.name) + ", built at " + buildTime);
        DataStore written = MakeWholeStore();
        std::ostringstream out;
        format.write(written, out);
        const std::string whole = out.str();
        {
            DataStore back = MakeCallersStore();
            std::istringstream in(whole);
            ASSERT_EQ(ThrownText([&] { format.read(back, in); }), "(nothing thrown)");
            ASSERT_FALSE(in.fail());
            ASSERT_EQ(Data(back), Data(written)) << "the whole file reads back";
        }
        for (size_t length = 0; length < whole.size(); ++length) {
            DataStore store = MakeCallersStore();
            const std::string before = Content(store);
            std::istringstream in(whole.substr(0, length));
            const std::string thrown = ThrownText([&] { format.read(store, in); });
            if (thrown == "(nothing thrown)" && !in.fail()) {
                // Taken: only where nothing the file announces is missing.
                EXPECT_TRUE(format.readsAsWhole(written, whole, length)) << "cut at " << length << " of " << whole.size();
                EXPECT_EQ(Data(store), Data(written)) << "cut at " << length;
                continue;
            }
            const bool refused = thrown.rfind(kCorruptFileText, 0) == 0 || thrown == "This file is corrupt" ||
                                 (thrown == "(nothing thrown)" && in.fail());
            EXPECT_TRUE(refused) << "cut at " << length << " of " << whole.size() << ": " << thrown;
            EXPECT_EQ(Content(store), before) << "cut at " << length;
        }
    }
}

// Printed history texts are taken only up to a closing "0" on a line of its
// own; a "0" that ends a line of text (a time stamp, a comment) is the end of
// a cut copy, never the closing line.
TEST(CutFilesTest, PrintedHistoryEndsInAClosingLineOfItsOwn) {
    const FixedBuildStamp stamp("12:39:00");
    DataStore written = MakeWholeStore();
    std::ostringstream out;
    WritePrintedHistory(written, out);
    const std::string whole = out.str();
    const std::string texts = whole.substr(0, whole.rfind("0\r\n"));
    const size_t banner = whole.find("12:39:00\r\n");
    ASSERT_NE(banner, std::string::npos);
    struct Case {
        const char* what;
        std::string file;
        bool taken;
    };
    const Case cases[] = {
        {"whole", whole, true},
        {"LF only", texts + "0\n", true},
        {"cut after the banner's time", whole.substr(0, banner + 10), false},
        {"closing 0 after text on its line", texts.substr(0, texts.size() - 2) + "0\r\n", false},
        {"closing 0 without its line end", texts + "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataStore store = MakeCallersStore();
        const std::string before = Content(store);
        std::istringstream in(c.file);
        const std::string thrown = ThrownText([&] { store.ReadQelDataStore(in); });
        if (c.taken) {
            EXPECT_EQ(thrown, "(nothing thrown)");
            EXPECT_EQ(Data(store), Data(written));
        } else {
            EXPECT_EQ(thrown, std::string(kCorruptFileText) + "The file ends within its history.\n");
            EXPECT_EQ(Content(store), before);
        }
    }
}
