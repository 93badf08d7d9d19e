/*
 * Exports stores as ORV-ASCII text, one trace per file, and reads such text back, checking the
 * exact lines, the names and units that survive, and the warning box for traces left out. Line
 * positions follow from the point count n: three lines come before the points, then an empty line,
 * four limits, two labels, four extra lines, title and time stamp. A file thus has n + 16 lines,
 * with the property label at index n + 9. Damaged text goes through CorruptText, which turns the
 * reader's ways of refusing into one string.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/OrvAscii.h"
#include "datamodel/Units.h"
#include "support/MessageBox.h"

using format_fixtures::Lines;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;

namespace {

// dimension is the index of the axis written as x; the other axes contribute a single position
// each.
std::string OrvAsciiExported(DataStore& store, int dimension) {
    std::ostringstream out;
    store.WriteOrvAscii(out, dimension);
    return out.str();
}

// Gives the text of a thrown error, "failed" when the reader only set the stream's fail or bad
// bit, and "read" when neither happened, so a case can insist on the kind of refusal.
std::string CorruptText(const std::string& text) {
    DataStore store(true);
    std::istringstream in(text);
    try {
        store.ReadOrvAscii(in);
    } catch (const std::exception& e) {
        return e.what();
    }
    return in.fail() ? "failed" : "read";
}

const char* kPoints = "ORV-ASCII\nINFO>cp_wl_0nm_tp_0_tm_0\n";

} // namespace

// The points are reversed together with their values: 200 nm, stored last with 6.5, is written
// first. The acquisition line still carries 700, the wavelength stored first.
TEST(OrvAsciiTest, FallingWavelengthsAreWrittenRising) {
    DataStore store = MakeTrace("CircularDichroism -cd", "Wavelength -pda",
                                {700, 600, 500, 400, 300, 200}, {1, 2, 3, 4, 5, 6.5f});
    const std::vector<std::string> lines = Lines(OrvAsciiExported(store, 0));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "ORV-ASCII");
    EXPECT_EQ(lines[1], "INFO>cp_wl_700nm_tp_0_tm_0");
    EXPECT_EQ(lines[2], "6");
    EXPECT_EQ(lines[3], "200\t6.5");
    EXPECT_EQ(lines[8], "700\t1");
    EXPECT_EQ(lines[9], "");
    // The four limits come as lowest x, lowest y, highest x, highest y.
    EXPECT_EQ(lines[10], "200");
    EXPECT_EQ(lines[11], "1");
    EXPECT_EQ(lines[12], "700");
    EXPECT_EQ(lines[13], "6.5");
    EXPECT_EQ(lines[14], "Wavelength (nm)");
    EXPECT_EQ(lines[15], "CD");
    EXPECT_EQ(lines[20], "Trace");
    EXPECT_EQ(lines[21].size(), 24u); // the ctime text without its line feed

    DataStore read(true);
    std::istringstream in(OrvAsciiExported(store, 0));
    read.ReadOrvAscii(in);
    ASSERT_FALSE(in.fail());
    // The 700 nm of the acquisition line adds no second dimension when wavelength is the x axis; a
    // time trace does get one.
    ASSERT_EQ(read.GetDimensionCount(), 1);
    EXPECT_EQ(read.dimensions[0].GetName(), "Wavelength");
    EXPECT_EQ(read.dimensions[0][0], 200.0f);
    EXPECT_EQ(read.properties[0], "CircularDichroism");
    EXPECT_EQ(read.values[0], 6.5f);
    EXPECT_EQ(read.dataMin, 1.0);
    EXPECT_EQ(read.dataMax, 6.5);
    EXPECT_FALSE(read.attributes.IsCFRCompliant());
}

// A trace in another unit than millidegrees (converted to delta A, say) is
// written with its unit and read back in it; millidegrees stay "CD".
TEST(OrvAsciiTest, TheUnitOfTheTraceIsWrittenAndReadBack) {
    const struct {
        const char* property;
        const char* written;
        const char* unit;
    } cases[] = {
        {"CircularDichroism -mdeg", "CD", "Circular Dichroism (mdeg)"},
        {"CircularDichroism -deltaa", "CD -deltaa", "Circular Dichroism (delta A)"},
        {"CircularDichroism -mcd", "CD -mcd", "Delta Epsilon"},
        {"CircularDichroism -mrmcd", "CD -mrmcd", "Mean Residue Delta Epsilon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        DataStore store = MakeTrace(c.property, "Wavelength", {260, 250, 240}, {0.001f, -0.002f, 0.003f});
        const std::string text = OrvAsciiExported(store, 0);
        EXPECT_EQ(Lines(text)[12], c.written);
        DataStore read(true);
        std::istringstream in(text);
        read.ReadOrvAscii(in);
        ASSERT_FALSE(in.fail());
        EXPECT_EQ(TraceUnit(read.properties[0], -1).GetLabel(), c.unit) << read.properties[0];
        // The axis falls from 260 to 240, so the last value is written, and read back, first.
        EXPECT_EQ(read.values[0], 0.003f);
    }
}

TEST(OrvAsciiTest, TimeTraceAtOneWavelength) {
    DataStore store = MakeGrid({{"Time -log", {0, 0.5f, 1, 1.5f}}, {"Wavelength", {222.5f}}},
                               {"CircularDichroism"});
    std::istringstream in(OrvAsciiExported(store, 0));
    const std::vector<std::string> lines = Lines(in.str());
    EXPECT_EQ(lines[1], "INFO>cp_wl_222.5nm_tp_0_tm_0");
    EXPECT_EQ(lines[12], "Time (seconds)");
    EXPECT_EQ(lines[13], "CD");

    DataStore read(true);
    read.ReadOrvAscii(in);
    // The 222.5 nm of the acquisition line becomes a second dimension with a single position, so a
    // time trace keeps its wavelength.
    ASSERT_EQ(read.GetDimensionCount(), 2);
    EXPECT_EQ(read.dimensions[0].GetName(), "Time");
    EXPECT_EQ(read.dimensions[0][3], 1.5f);
    EXPECT_EQ(read.dimensions[1].GetName(), "Wavelength");
    EXPECT_EQ(read.dimensions[1][0], 222.5f);
    EXPECT_EQ(read.values[3], 3.0f);

    DataStore noWavelength = MakeTrace("Absorbance", "Time", {0, 1}, {1, 2});
    EXPECT_EQ(Lines(OrvAsciiExported(noWavelength, 0))[1], "INFO>cp_wl_0nm_tp_0_tm_0");
    EXPECT_EQ(Lines(OrvAsciiExported(noWavelength, 0))[11], "Rel.Absorbance");
}

// Leading blanks and CR LF line ends are accepted, and a third column goes into zValues. After the
// empty line come the limits 1, 2, 4, 5, the two labels, and a to d as the extra lines.
TEST(OrvAsciiTest, RecordReadsTheAcquisitionLine) {
    OVdata record;
    std::istringstream in("  ORV-ASCII\r\nINFO>cp_wl_222.5nm_tp_1.5_tm_20_ft\r\n2\r\n1\t2\t3\r\n"
                          "4 5 6\r\n\r\n1\r\n2\r\n4\r\n5\r\nx\r\ny\r\na\r\nb\r\nc\r\nd\r\ntitle\r\n"
                          "stamp\r\n");
    record.Read(in);
    ASSERT_FALSE(in.fail());
    // Wavelengths are held as whole tenths of a nanometre: 222.5 becomes 2225.
    EXPECT_EQ(record.wl, 2225);
    EXPECT_EQ(record.tp, 1.5f);
    EXPECT_EQ(record.tm, 20.0f);
    EXPECT_EQ(record.ft, 1);
    EXPECT_EQ(record.zValues, (std::vector<float>{3, 6}));
    EXPECT_EQ(record.extraLines[3], "d");
    EXPECT_EQ(record.GetTitle(), "title");
    EXPECT_EQ(record.timeStamp, "stamp");

    OVdata partial;
    std::istringstream info("INFO>cp_wl_500nm_tp_2_other_7\n");
    // The unknown key "other" does not cost the values read before it, and fields whose keys are
    // absent stay 0.
    partial.ReadInfo(info);
    EXPECT_EQ(partial.wl, 5000);
    EXPECT_EQ(partial.tp, 2.0f);
    EXPECT_EQ(partial.tm, 0.0f);
    EXPECT_EQ(partial.ft, 0);
    // Ten times 1e300 does not fit an int32_t, so the result is held at the largest one.
    EXPECT_EQ(TenthsFromValue(1e300), INT32_MAX);
}

TEST(OrvAsciiTest, DamagedFilesLeaveTheStoreAlone) {
    const std::string tail = "\n1\n2\n1\n2\nx\ny\na\nb\nc\nd\nt\ns\n";
    EXPECT_EQ(CorruptText("ORV-ASCI\nINFO>\n"), "failed");
    EXPECT_EQ(CorruptText("ORV-ASCII\nINF>cp\n1\n1 2\n" + tail), "failed");
    EXPECT_EQ(CorruptText(std::string(kPoints) + "1\n1 2\n" + tail), "read");
    EXPECT_EQ(CorruptText(std::string(kPoints) + "1\n1 x\n" + tail), "failed");
    // A point count at odds with the points makes the reader throw, as do zero, negative and huge
    // counts below. A point it cannot parse, or an end among the later lines, sets the fail bit
    // instead.
    EXPECT_EQ(CorruptText(std::string(kPoints) + "2\n1 2\n"), "The file is corrupt.\n");
    EXPECT_EQ(CorruptText(std::string(kPoints) + "1\n1 2\n1\n2\n1\n"), "failed");
    EXPECT_EQ(CorruptText(std::string(kPoints) + "-3\n1 2\n" + tail), "The file is corrupt.\n");
    EXPECT_EQ(CorruptText(std::string(kPoints) + "2000000000\n1 2\n" + tail),
              "The file is corrupt.\n");
    EXPECT_EQ(CorruptText(std::string(kPoints) + "0\n" + tail), "The file is corrupt.\n");

    // The bad point is met after the signature and count were accepted, and still the title and
    // values are the old ones: a failed read must not change the store in part.
    DataStore store = MakeTrace("CD", "Time", {0, 1}, {5, 6});
    std::istringstream in(std::string(kPoints) + "1\n1 x\n" + tail);
    store.ReadOrvAscii(in);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(store.title, "Trace");
    EXPECT_EQ(store.values[1], 6.0f);
}

// The format holds one trace: exporting a store of more says in a box
// which it leaves out (the other positions of every other dimension, the
// other properties); a store of one trace exports without a word.
TEST(OrvAsciiTest, TheTracesLeftOutAreNamed) {
    // Exported along temperature, this store keeps 222 nm and the first property. The box names
    // 230.5 nm and HV one by one, not their combinations.
    DataStore melt = MakeGrid({{"Temperature", {20, 30, 40}}, {"Wavelength", {222, 230.5f}}},
                              {"CircularDichroism", "HV"});
    DataStore single = MakeTrace("CircularDichroism", "Wavelength", {200, 210}, {1, 2});
    // Fifteen repeats: twelve named, the rest counted.
    DataStore repeats = MakeGrid({{"Wavelength", {200, 210}}, {"Repeat", format_fixtures::Range(1, 1, 15)}},
                                 {"CircularDichroism"});
    std::string repeatNames;
    // Repeat 1 is the trace written, which leaves 14: repeats 2 to 13 are the twelve names, 14 and
    // 15 the "2 more".
    for (int r = 2; r <= 13; ++r)
        repeatNames += (r > 2 ? ", Repeat " : "Repeat ") + std::to_string(r);
    const std::string repeatBox = "Warning!\nAn ORV-ASCII file holds one trace.\n"
                                  "The saved file does not contain these traces:\n" +
                                  repeatNames + " and 2 more.\n";
    const struct {
        DataStore* store;
        const char* box; // nullptr: none
    } cases[] = {
        {&melt, "Warning!\nAn ORV-ASCII file holds one trace.\n"
                "The saved file does not contain these traces:\nWavelength 230.5, HV.\n"},
        {&single, nullptr},
        {&repeats, repeatBox.c_str()},
    };
    for (const auto& c : cases) {
        // scoped is given the address of boxes, so boxes is declared first and destroyed last. A
        // new pair for each case keeps earlier boxes out of the count.
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scoped(&boxes);
        const std::vector<std::string> lines = Lines(OrvAsciiExported(*c.store, 0));
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.store == &melt ? "INFO>cp_wl_222nm_tp_0_tm_0" : "INFO>cp_wl_200nm_tp_0_tm_0");
        EXPECT_EQ(lines[2], c.store == &melt ? "3" : "2");
        if (c.box) {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
        }
    }
}
