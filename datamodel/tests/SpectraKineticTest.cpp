/*
 * Checks the export of a store to the ORV-ASCII-SPECTRAKINETIC text format and the reader for it.
 * The tests write a store to a string, compare the text, and read it back into an empty store;
 * others feed the reader hand-written or damaged text. A file holds one property and two axes,
 * wavelength and time, so the writer takes the remaining dimensions at the store's current
 * position. The export also changes the store it is given, which is why the helpers pass it by
 * non-const reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "FormatFixtures.h"
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

using format_fixtures::Lines;
using format_fixtures::MakeGrid;

namespace {

// Five falling wavelengths, three times, two temperatures and two properties make 60 values
// numbered in storage order. The falling axis shows that the writer sorts, and the leading Count
// property shows that it looks for one it can export.
DataStore Kinetic() {
    DataStore store = MakeGrid({{"Wavelength", {260, 240, 220, 200, 180}},
                                {"Time", {0, 0.5f, 1}},
                                {"Temperature", {20, 30}}},
                               {"Count", "CircularDichroism -cd"});
    // An empty title keeps the Title line out of the file, so the expected lines hold the remarks
    // alone.
    store.title = "";
    store.AddRemark("first");
    store.AddRemark("second");
    return store;
}

std::string KineticExported(DataStore& store) {
    std::ostringstream out;
    store.WriteOrvAsciiSpectraKinetic(out);
    return out.str();
}

// Folds the three ways a read can end into one string: the text of the exception, "failed" for a
// bad stream without an exception, and "read" for success. A thrown error must leave the stream
// failed as well, which is checked here for each damaged text.
std::string ReadError(const std::string& text) {
    DataStore store(true);
    std::istringstream in(text);
    try {
        store.ReadOrvAsciiSpectraKinetic(in);
    } catch (const std::exception& e) {
        EXPECT_TRUE(in.fail());
        return e.what();
    }
    return in.fail() ? "failed" : "read";
}

// A valid start with an empty comment section, up to the line before the counts, so that a case
// built on it is damaged in its counts, lists or data alone.
const std::string kHead = "ORV-ASCII-SPECTRAKINETIC\nTYPE>DATA_CD\n%\n%\n/\n";

} // namespace

TEST(SpectraKineticTest, ExportAndReadBack) {
    DataStore store = Kinetic();
    // Selects temperature 30. The exported property starts at 5 * 3 * 2 = 30 and this temperature
    // 15 values later, so time 0 holds 45 to 49 from 260 down to 180 nm. The file lists the
    // wavelengths rising and therefore starts with 49.
    store.SetDimensionPosition(2, 1);
    const std::string text = KineticExported(store);
    const std::vector<std::string> lines = Lines(text);
    const std::vector<std::string> head = {"ORV-ASCII-SPECTRAKINETIC",
                                           "TYPE>DATA_CircularDichroism -cd",
                                           "%",
                                           "first",
                                           "second",
                                           "%",
                                           "/",
                                           "N_spec: 3",
                                           "N_lam: 5",
                                           "Times:",
                                           "0",
                                           "0.5",
                                           "1",
                                           "Lambda:",
                                           "180",
                                           "200",
                                           "220",
                                           "240",
                                           "260",
                                           "Data:",
                                           "49",
                                           "48",
                                           "47",
                                           "46",
                                           "45",
                                           ""};
    ASSERT_GE(lines.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(lines[i], head[i]) << "line " << i;
    }
    // The head ends with the first block of five values and its empty line. The two other times
    // add 2 * 6 = 12 lines, and one more line closes the text.
    EXPECT_EQ(lines.size(), head.size() + 12 + 1);
    EXPECT_EQ(store.formatName, "ORV-ASCII-SPECTRAKINETIC");
    // Writing leaves marks on the store: the format name, the exported property as the current
    // one, and the time position on the last time written.
    EXPECT_EQ(store.currentProperty, 1);
    EXPECT_EQ(store.GetDimensionPosition(1), 2);

    DataStore read(true);
    std::istringstream in(text);
    read.ReadOrvAsciiSpectraKinetic(in);
    // The state must be exactly good: a reader that runs into the end of the file would leave
    // eofbit set, which fail() does not show.
    EXPECT_EQ(in.rdstate(), std::ios::goodbit);
    // The temperature was fixed by the export and is not in the file, so two dimensions come back.
    ASSERT_EQ(read.GetDimensionCount(), 2);
    EXPECT_EQ(read.dimensions[0].GetName(), "Wavelength");
    EXPECT_EQ(read.dimensions[0][0], 180.0f);
    EXPECT_EQ(read.dimensions[1].GetName(), "Time");
    EXPECT_EQ(read.dimensions[1][2], 1.0f);
    EXPECT_EQ(read.properties[0], "CircularDichroism -cd");
    // Two remarks become four: the reader puts an empty one before them and a dashed line after
    // them.
    ASSERT_EQ(read.remarks.GetCount(), 4u);
    EXPECT_EQ(read.remarks[0], "");
    EXPECT_EQ(read.remarks[2], "second");
    EXPECT_EQ(read.remarks[3], "---------------------");
    EXPECT_EQ(read.values[0], 49.0f);  // 180 nm, time 0
    // Index 14 is the last wavelength of the last time: 260 nm is the first in the source, so the
    // value is 45 + 2 * 5 = 55.
    EXPECT_EQ(read.values[14], 55.0f); // 260 nm, time 1
    EXPECT_EQ(read.dataMin, 45.0);
    EXPECT_EQ(read.dataMax, 59.0);
    EXPECT_FALSE(read.attributes.IsCFRCompliant());
}

// The title the file holds is read back as the title, not as a remark; a
// file without one reads as before.
TEST(SpectraKineticTest, TheTitleIsWrittenAndReadBack) {
    DataStore store = Kinetic();
    store.title = "Melt 3 lysozyme";
    const std::string text = KineticExported(store);
    // The title line follows directly after the opening percent sign, before the remarks, and
    // lines end in CR LF.
    EXPECT_NE(text.find("%\r\nTitle: Melt 3 lysozyme\r\nfirst\r\n"), std::string::npos) << text;
    DataStore read(true);
    std::istringstream in(text);
    read.ReadOrvAsciiSpectraKinetic(in);
    EXPECT_EQ(in.rdstate(), std::ios::goodbit);
    EXPECT_EQ(read.title, "Melt 3 lysozyme");
    // Still four, the same count as without a title, so the title line did not slip in among the
    // remarks.
    ASSERT_EQ(read.remarks.GetCount(), 4u);
    EXPECT_EQ(read.remarks[1], "first");
    EXPECT_EQ(read.remarks[2], "second");
}

TEST(SpectraKineticTest, ExportRefusesStoresBeforeWriting) {
    // The first store has no time axis; the second has both axes but no property besides a count,
    // and the suffix after Count does not change that.
    DataStore notKinetic = MakeGrid({{"Wavelength", {200, 210}}, {"Repeat", {1, 2}}}, {"CD"});
    DataStore onlyCounts = MakeGrid({{"Wavelength", {200, 210}}, {"Time", {1, 2}}}, {"Count -x"});
    std::ostringstream out;
    try {
        notKinetic.WriteOrvAsciiSpectraKinetic(out);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Cannot export this file to spectrakinetic format");
    }
    EXPECT_THROW(onlyCounts.WriteOrvAsciiSpectraKinetic(out), std::exception);
    // Both calls wrote to the same stream. It is still empty, so a refusal leaves no half-written
    // file behind.
    EXPECT_TRUE(out.str().empty());
}

TEST(SpectraKineticTest, ReaderVariantsAndDamage) {
    // A property text that begins with '%' opens the comment section itself.
    DataStore absorbance(true);
    // The percent sign after DATA_ stands for the missing property name and for the opening line
    // of the comments at once. The property then becomes Absorbance, and no empty remark comes
    // before the note, unlike in a file with its own opening line.
    std::istringstream in("ORV-ASCII-SPECTRAKINETIC\r\nTYPE>DATA_%\r\nnote\r\n%\r\n/\r\n"
                          "N_spec: 1\r\nN_lam: 2\r\nTimes:\r\n5\r\nLambda:\r\n1\r\n2\r\nData:\r\n"
                          "-3\r\n4\r\n\r\n\r\n");
    absorbance.ReadOrvAsciiSpectraKinetic(in);
    EXPECT_EQ(in.rdstate(), std::ios::goodbit);
    EXPECT_EQ(absorbance.properties[0], "Absorbance");
    ASSERT_EQ(absorbance.remarks.GetCount(), 2u);
    EXPECT_EQ(absorbance.remarks[0], "note");
    EXPECT_EQ(absorbance.dataMin, -3.0);

    const std::string corrupt = "The file is corrupt.\n";
    // One time, one wavelength and the data heading, so that in the cases with bad counts the rest
    // of the lists is well formed.
    const std::string lists = "Times:\n1\nLambda:\n1\nData:\n";
    // The cases go through the file from top to bottom: heading, type line, counts, data heading,
    // comment section and values. In the case with 100000 by 100000 the product is 10000000000,
    // more than 32 bits can hold. A comment section of 1200 lines is refused too. The single value
    // 7 for a one by one file is the control that must pass.
    const std::pair<std::string, std::string> cases[] = {
        {"ORV-ASCII\n", corrupt},
        {"ORV-ASCII-SPECTRAKINETIC\nKIND>DATA_CD\n", corrupt},
        {"ORV-ASCII-SPECTRAKINETIC\nTYPE>INFO_CD\n", corrupt},
        {kHead + "N_spec: 0\nN_lam: 1\n" + lists, corrupt},
        {kHead + "N_spec: -1\nN_lam: 1\n" + lists, corrupt},
        {kHead + "N_spec: 1\nN_lam: 2000000000\n" + lists, corrupt},
        {kHead + "N_spec: 100000\nN_lam: 100000\n" + lists, corrupt},
        {kHead + "N_spec: 1\nN_lam: 1\nTimes:\n1\nLambda:\n1\nData\n", corrupt},
        {"ORV-ASCII-SPECTRAKINETIC\nTYPE>DATA_CD\n%\n" + std::string(1200, '\n') + "%\n/\n",
         corrupt},
        {kHead + "N_spec: 1\nN_lam: 1\n" + lists + "7\n", "read"},
        {kHead + "N_spec: 1\nN_lam: 2\nTimes:\n1\nLambda:\n1\n2\nData:\n7\n", corrupt},
        // A block that ends early: zeros in the cells not read, and a failed read.
        {kHead + "N_spec: 1\nN_lam: 3\nTimes:\n1\nLambda:\n1\n2\n3\nData:\n7\n8\n\n\n", "failed"},
    };
    for (const auto& [text, expected] : cases) {
        // The text is cut to 80 characters because the case with 1200 empty lines would flood the
        // message.
        EXPECT_EQ(ReadError(text), expected) << text.substr(0, 80);
    }
}

// A kinetic at 222 nm given a fit and its residual in the viewer: the added
// traces lie beside 222 on the wavelength axis, at no wavelength measured.
// The format names wavelengths by numbers only, so the export leaves them
// out and a box names them; the file reads back as the kinetic measured.
TEST(SpectraKineticTest, TracesAddedInTheViewerAreLeftOutAndNamed) {
    DataStore kinetic = MakeGrid({{"Time", {0, 10, 20, 30}}, {"Wavelength", {222}}}, {"CircularDichroism"});
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(kinetic, 0, 1, 0, -1));
    // Kind 10 is the fit and kind 11 its residual, as their labels in the box below show. Their
    // constant values 10 and 11 differ from the measured 0 to 3, so a mix-up would show in the
    // values read back.
    for (int kind : {10, 11}) {
        CDataSet made = ds.ExtractTrace(1);
        ASSERT_TRUE(made.SetTrace(0, std::vector<double>(4, kind), 1, kind));
        ASSERT_TRUE(ds.AppendTraces(made));
    }
    DataStore store = ds.CreateDataStore(nullptr);
    // The added traces do not stop the store from counting as a kinetic, so the export goes ahead
    // and has to leave them out itself.
    ASSERT_TRUE(store.IsSpectraKinetic());

    // The recorder is declared before the scope object that uses it, so it is destroyed after it
    // and outlives its use.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    const std::string text = KineticExported(store);
    const std::vector<std::string> lines = Lines(text);
    const auto at = std::find(lines.begin(), lines.end(), "Lambda:");
    ASSERT_LT(at + 2, lines.end());
    EXPECT_EQ(*(at + 1), "222");
    // The data heading follows directly after 222, so no place beside it was written as a
    // wavelength.
    EXPECT_EQ(*(at + 2), "Data:");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "N_lam: 1"), lines.end()) << text;
    // One box names both traces, instead of one box for each.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Warning!\nA spectrakinetic file holds measured spectra only.\n"
                                     "The saved file does not contain these traces:\nFit (f):0, Fit (r):0.\n");

    DataStore read(true);
    std::istringstream in(text);
    read.ReadOrvAsciiSpectraKinetic(in);
    ASSERT_FALSE(in.fail());
    ASSERT_EQ(read.GetDimensionCount(), 2);
    EXPECT_EQ(read.dimensions[0].GetCount(), 1);
    EXPECT_EQ(read.dimensions[0][0], 222.0f);
    ASSERT_EQ(read.dimensions[1].GetCount(), 4);
    // The axes have changed places, but with a single wavelength the time index is the flat index
    // in both stores.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(read.values[t], kinetic.values[t]) << t;
}
