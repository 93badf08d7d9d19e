/*
 * Runs MonoCalib against calibration files written into a temporary configuration folder.
 * CalibrationFile turns the rows from Rows into text, WriteTable stores it where Open looks, and
 * the answers of StepsFor, WavelengthFor and StepsAt are compared with numbers worked out from
 * those rows. Wavelengths are in tenths of a nanometre, so 5003 is 500.3 nm. An object that has
 * opened its table answers a later Open at once, so a test that changes the file either calls Load
 * or builds a new MonoCalib.
 */
#include "SystemTmpFolders.h"
#include "TempConfigDir.h"

#include "devices/MonoCalib.h"
#include "support/Diagnostics.h"
#include "support/ProgramTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct TableRow {
    int wavelength;
    int drive1;
    int drive2;
    int slit;
    const char* coefficient;
};

// Eleven rows, 500.0 .. 501.0 nm.
std::vector<TableRow> Rows() {
    std::vector<TableRow> rows;
    // Row i = 3 gives 5003, 100300, 200300 and 103. Drive 1 moves 100 steps from row to row, which
    // leaves room for keys such as 100350 between two rows.
    for (int i = 0; i <= 10; ++i)
        rows.push_back({5000 + i, 100000 + 100 * i, 200000 + 100 * i, 100 + i, "2.0"});
    return rows;
}

// The rows come by value, so reversing them leaves the caller's list alone. A non-empty keys text
// replaces the whole default block, not single keys, and must bring its own line ends.
std::string CalibrationFile(std::vector<TableRow> rows, const std::string& separator,
                            bool descending = false, const std::string& keys = "") {
    if (descending)
        std::reverse(rows.begin(), rows.end());
    std::ostringstream out;
    out << "# Monochromator calibration\r\n";
    out << (keys.empty() ? "CalTemp:25.0\r\nDrive1CalFactor:1.5\r\nDrive2CalFactor:-0.5\r\n"
                         : keys);
    out << "BEGIN\r\n";
    out << "# wavelength drive1 drive2 slit coefficient\r\n";
    for (const TableRow& r : rows)
        out << r.wavelength << separator << r.drive1 << separator << r.drive2 << separator << r.slit
            << separator << r.coefficient << "\r\n";
    out << "END\r\n";
    out << "this text after the end is ignored\r\n";
    return out.str();
}

class MonoCalibTest : public ::testing::Test {
protected:
    std::string LogPath() const { return dir.Root() + "/log/CalTempr.LOG"; }
    void WriteTable(const std::string& text) { dir.Write("Devices/MonoCal.conf", text); }

    TempConfigDir dir;
};

TEST_F(MonoCalibTest, TablesInEitherOrderAndWithAnySeparatorAnswerAlike) {
    struct Case {
        const char* name;
        std::string separator;
        bool descending;
    };
    // Runs of blanks and a comma with blanks round it count as one separator, whereas two commas
    // in a row enclose an empty field and are refused in a later test.
    const Case cases[] = {
        {"spaces", " ", false},
        {"commas", ",", false},
        {"comma and spaces", " , ", false},
        {"tabs", "\t", false},
        {"descending spaces", "  ", true},
        {"descending commas", ",", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable(CalibrationFile(Rows(), c.separator, c.descending));
        // A new object for each case: one already open would answer without reading the file just
        // written.
        MonoCalib calib(LogPath());
        ASSERT_TRUE(calib.Open("MonoCal.conf"));
        EXPECT_EQ(calib.RowCount(), 11);
        EXPECT_FLOAT_EQ(calib.GetCalTemp(), 25.0f);
        EXPECT_FLOAT_EQ(calib.Drive1Factor(), 1.5f);
        EXPECT_DOUBLE_EQ(calib.SlitAdjustmentFactor(), 1.0); // the default

        // Exact keys in both directions.
        MonoCalRecord row = calib.StepsFor(5003);
        EXPECT_EQ(row.wavelength, 5003);
        EXPECT_EQ(row.drive1.steps, 100300); // current temperature 0: no correction
        EXPECT_EQ(row.drive2.steps, 200300);
        EXPECT_EQ(row.slit.steps, 103);
        MonoCalRecord back = calib.WavelengthFor(100700);
        EXPECT_EQ(back.wavelength, 5007);
        EXPECT_EQ(back.drive2.steps, 200700);

        // Both ends, and keys beyond them.
        EXPECT_EQ(calib.StepsFor(5000).wavelength, 5000);
        EXPECT_EQ(calib.StepsFor(5010).wavelength, 5010);
        // Keys outside the table fail; they are not pulled to the nearest end row.
        EXPECT_TRUE(calib.StepsFor(4999).Failed());
        EXPECT_TRUE(calib.StepsFor(5011).Failed());
        EXPECT_EQ(calib.WavelengthFor(101000).wavelength, 5010);
        EXPECT_TRUE(calib.WavelengthFor(99999).Failed());

        // Direct indexing runs from the first row in the table's direction.
        EXPECT_EQ(calib.StepsAt(5004).wavelength, 5004);
        EXPECT_EQ(calib.StepsAt(5010).wavelength, 5010);
        EXPECT_TRUE(calib.StepsAt(5011).Failed());
        EXPECT_TRUE(calib.StepsAt(4999).Failed());
    }
}

// The lower index wins, not the nearer key: 100999 is one step short of the 101000 of row 5010 and
// still gives 5009. The order of the file therefore changes the answer for the same 100350.
TEST_F(MonoCalibTest, AKeyBetweenTwoRowsAnswersTheLowerIndexRow) {
    WriteTable(CalibrationFile(Rows(), " "));
    MonoCalib ascending(LogPath());
    ASSERT_TRUE(ascending.Open("MonoCal.conf"));
    EXPECT_EQ(ascending.WavelengthFor(100350).wavelength, 5003);
    EXPECT_EQ(ascending.WavelengthFor(100999).wavelength, 5009);

    WriteTable(CalibrationFile(Rows(), " ", true));
    MonoCalib descending(LogPath());
    ASSERT_TRUE(descending.Open("MonoCal.conf"));
    // Rows run 5010 .. 5000: the lower index of the pair is the higher one.
    EXPECT_EQ(descending.WavelengthFor(100350).wavelength, 5004);
}

TEST_F(MonoCalibTest, TemperatureCorrectionAndItsGate) {
    WriteTable(CalibrationFile(Rows(), " ", false,
                               "CalTemp:25.0\r\nDrive1CalFactor:1.5\r\nDrive2CalFactor:-0.5\r\n"
                               "SlitAdjustmentFactor:1.5\r\n"));
    MonoCalib calib(LogPath());
    ASSERT_TRUE(calib.Open("MonoCal.conf"));

    // Never set (0.0): StepsFor does not correct, StepsAt corrects by 25 - 0:
    // c = 2.0 x 25 = 50; drive 1 + round(75) , drive 2 + round(-25).
    EXPECT_EQ(calib.StepsFor(5002).drive1.steps, 100200);
    // StepsAt corrects at 0.0 degrees where StepsFor is held back by its gate, so the two differ
    // by 75 steps of drive 1 for the same row.
    MonoCalRecord at = calib.StepsAt(5002);
    EXPECT_EQ(at.drive1.steps, 100275);
    EXPECT_EQ(at.drive2.steps, 200175);
    EXPECT_EQ(at.slit.steps, 153); // round(102 x 1.5)

    // The gate includes both limits: 10.0 and 70.0 are corrected, 9.99 and 70.01 give the file's
    // own steps. At 70.0, c = 2.0 x (25 - 70) = -90, which moves drive 1 by -135 and drive 2 by
    // +45.
    struct Case {
        float temperature;
        int drive1;
        int drive2;
    };
    // c = 2.0 x (25 - t); drive 1 + round(1.5 c), drive 2 + round(-0.5 c),
    // halves away from zero.
    const Case cases[] = {
        {9.99f, 100200, 200200},  // below the gate
        {10.0f, 100245, 200185},  // c = 30
        {24.5f, 100202, 200199},  // c = 1: +1.5 -> 2, -0.5 -> -1
        {25.5f, 100198, 200201},  // c = -1: -1.5 -> -2, +0.5 -> 1
        {70.0f, 100065, 200245},  // c = -90
        {70.01f, 100200, 200200}, // above the gate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        // This sets the temperature that the next StepsFor corrects by, so it has to come first.
        calib.LogTemperature(c.temperature);
        MonoCalRecord row = calib.StepsFor(5002);
        EXPECT_EQ(row.drive1.steps, c.drive1);
        EXPECT_EQ(row.drive2.steps, c.drive2);
    }
}

TEST_F(MonoCalibTest, DamagedOrMissingFilesAreRefused) {
    support::ScopedDiagnosticCapture refusals; // each refusal reports a line
    {
        MonoCalib calib(LogPath());
        EXPECT_FALSE(calib.Open("MonoCal.conf")); // no file
        EXPECT_TRUE(calib.StepsAt(5000).Failed());
        EXPECT_EQ(calib.Load(), rc::kMonoCalFileMissing);
    }
    struct Case {
        const char* name;
        std::string text;
    };
    // 99999999999 is past the 32-bit limit of 2147483647, and 1e39 fits a double but not a float,
    // whose largest value is about 3.4e38. In 2.0x the letter touches the number and spoils it,
    // whereas text set off by a blank is accepted after the fifth number.
    const Case cases[] = {
        {"no BEGIN", "CalTemp:25.0\r\n5000 100000 200000 100 2.0\r\nEND\r\n"},
        {"no rows", "BEGIN\r\n# nothing\r\nEND\r\n"},
        {"four numbers", "BEGIN\r\n5000 100000 200000 100\r\nEND\r\n"},
        {"a word", "BEGIN\r\n5000 100000 two 100 2.0\r\nEND\r\n"},
        {"an empty field", "BEGIN\r\n5000,100000,,100,2.0\r\nEND\r\n"},
        {"no coefficient", "BEGIN\r\n5000 100000 200000 100 none\r\nEND\r\n"},
        {"too large", "BEGIN\r\n5000 100000 99999999999 100 2.0\r\nEND\r\n"},
        {"coefficient beyond float", "BEGIN\r\n5000 100000 200000 100 1e39\r\nEND\r\n"},
        {"text against the last number", "BEGIN\r\n5000,100000,200000,100,2.0x\r\nEND\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable(c.text);
        MonoCalib calib(LogPath());
        EXPECT_FALSE(calib.Open("MonoCal.conf"));
        EXPECT_EQ(calib.LoadTable(), rc::kMonoCalibrationData);
        EXPECT_FALSE(calib.IsLoaded());
        EXPECT_TRUE(calib.StepsAt(5000).Failed());
        EXPECT_TRUE(calib.StepsFor(5000).Failed());
        EXPECT_TRUE(calib.WavelengthFor(100000).Failed());
    }
}

// Each wavelength finds its drive positions by the row's place in the table:
// a damaged table is refused whole, naming the line the reader stopped at,
// and a table loaded before stays in use.
TEST_F(MonoCalibTest, ADamagedTableIsRefusedAtTheLineItStopsAt) {
    const std::string good = CalibrationFile(Rows(), " ");
    // Rows 500.0 .. 501.0 nm stand on lines 7 .. 17, END on line 18.
    auto lineOf = [](int row) { return 7 + row; };
    // Must spell a row just as CalibrationFile does with a blank as separator, because the two
    // cuts below find their place by searching for this text.
    auto rowText = [](int i) {
        const TableRow r = Rows()[size_t(i)];
        return std::to_string(r.wavelength) + " " + std::to_string(r.drive1) + " " +
               std::to_string(r.drive2) + " " + std::to_string(r.slit) + " " + r.coefficient;
    };
    // The good table with its rows' lines edited.
    auto edited = [&](auto edit) {
        // Each call starts again from the good text, so edits do not add up. Dropping the last
        // character relies on every line ending in CR LF.
        std::vector<std::string> lines;
        std::istringstream in(good);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l.substr(0, l.size() - 1)); // without the CR
        edit(lines);
        std::string out;
        for (const std::string& l : lines)
            out += l + "\r\n";
        return out;
    };
    auto replaceRow = [&](int row, const std::string& text) {
        return edited([&](std::vector<std::string>& l) { l[size_t(lineOf(row) - 1)] = text; });
    };
    const std::string swapped = edited([&](std::vector<std::string>& l) {
        std::swap(l[size_t(lineOf(3) - 1)], l[size_t(lineOf(4) - 1)]);
    });
    const std::string missing = edited(
        [&](std::vector<std::string>& l) { l.erase(l.begin() + (lineOf(5) - 1)); });
    const std::string repeated = edited(
        [&](std::vector<std::string>& l) { l.insert(l.begin() + (lineOf(5) - 1), rowText(5)); });
    const std::string cutInRow = good.substr(0, good.find(rowText(6)) + 9);
    // This cut falls after the line end of row 5. The rows so far are whole and only END is
    // absent, so the last line read, 12, is named.
    const std::string cutAtRow = good.substr(0, good.find(rowText(6)));

    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    // StepsAt indexes by wavelength, which needs even steps: 5005 in row 4 leaves out 5004.
    // WavelengthFor needs drive 1 to keep one direction, and 100250 falls below the 100300 of row
    // 3.
    const Case cases[] = {
        {"a letter O in a number", replaceRow(2, "5002 1O0201 200200 102 2.0"), lineOf(2)},
        {"a letter after a number", replaceRow(2, "5002 100200 200200 1O2 2.0"), lineOf(2)},
        {"decimals in a step count", replaceRow(2, "5002 100200.5 200200 102 2.0"), lineOf(2)},
        {"two rows swapped", swapped, lineOf(3)},
        {"a row missing", missing, lineOf(5)},
        {"a row repeated", repeated, lineOf(5) + 1},
        {"a wavelength skipped", replaceRow(4, "5005 100400 200400 104 2.0"), lineOf(4)},
        {"drive 1 turning back", replaceRow(4, "5004 100250 200400 104 2.0"), lineOf(4)},
        {"cut within a row", cutInRow, lineOf(6)},
        {"cut between rows", cutAtRow, lineOf(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTable(c.text);
        support::ScopedDiagnosticCapture diagnostics;
        MonoCalib fresh(LogPath());
        EXPECT_FALSE(fresh.Open("MonoCal.conf"));
        EXPECT_FALSE(fresh.IsLoaded());
        EXPECT_TRUE(fresh.StepsAt(5002).Failed());
        const std::string where = "line " + std::to_string(c.line) + ":";
        EXPECT_NE(fresh.LoadError().find(where), std::string::npos) << fresh.LoadError();
        const std::vector<std::string> lines = diagnostics.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(where), std::string::npos) << lines.back();

        // A reload of the damaged file keeps the good table.
        WriteTable(good);
        MonoCalib calib(LogPath());
        ASSERT_TRUE(calib.Open("MonoCal.conf"));
        WriteTable(c.text);
        // Load takes no name and reads the file given to Open again. The new content has to be
        // judged in full before the old rows are given up, since the lookups below still answer
        // from the good table.
        EXPECT_EQ(calib.Load(), rc::kMonoCalibrationData);
        EXPECT_EQ(calib.StepsFor(5005).drive1.steps, 100500);
        EXPECT_EQ(calib.StepsAt(5006).wavelength, 5006);
    }

    // A good table names nothing, and a missing one says so.
    support::ScopedDiagnosticCapture refusals;
    WriteTable(good);
    MonoCalib calib(LogPath());
    ASSERT_TRUE(calib.Open("MonoCal.conf"));
    EXPECT_EQ(calib.LoadError(), "");
    std::remove(dir.PathOf("Devices/MonoCal.conf").c_str());
    // A new object is needed, as calib is already open and would not look for the file again.
    MonoCalib none(LogPath());
    EXPECT_FALSE(none.Open("MonoCal.conf"));
    EXPECT_NE(none.LoadError().find("does not exist"), std::string::npos);
}

TEST_F(MonoCalibTest, WhatFollowsTheFiveNumbersAndBlanksAfterTheMarkersAreAccepted) {
    struct Case {
        const char* name;
        const char* separator;
        const char* rowEnd;
        const char* begin;
        const char* end;
    };
    // A row is complete after its fifth number: a closing comma, blanks, a word after a blank or a
    // sixth column change nothing.
    const Case cases[] = {
        {"trailing comma", ",", ",", "BEGIN", "END"},
        {"trailing comma and blanks", " , ", " , \t ", "BEGIN", "END"},
        {"trailing blanks", " ", "   ", "BEGIN", "END"},
        {"trailing tab", "\t", "\t", "BEGIN", "END"},
        {"trailing text", " ", " remark", "BEGIN", "END"},
        {"a sixth column", ",", ",7,", "BEGIN", "END"},
        {"blanks after the markers", ",", "", "BEGIN \t", "END  \t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        out << "CalTemp:25.0\r\nDrive1CalFactor:1.5\r\n" << c.begin << "\r\n";
        for (const TableRow& r : Rows())
            out << r.wavelength << c.separator << r.drive1 << c.separator << r.drive2 << c.separator
                << r.slit << c.separator << r.coefficient << c.rowEnd << "\r\n";
        // Read as a row, this line would refuse the table: the end must be seen.
        out << c.end << "\r\nnot a row\r\n";
        WriteTable(out.str());
        MonoCalib calib(LogPath());
        ASSERT_TRUE(calib.Open("MonoCal.conf"));
        EXPECT_EQ(calib.RowCount(), 11);
        MonoCalRecord row = calib.StepsAt(5003); // corrected by 1.5 x 2.0 x (25 - 0)
        EXPECT_EQ(row.wavelength, 5003);
        EXPECT_EQ(row.drive1.steps, 100375);
        // The header here has no Drive2CalFactor, and drive 2 comes back as the file's 200300,
        // uncorrected.
        EXPECT_EQ(row.drive2.steps, 200300);
        EXPECT_EQ(row.slit.steps, 103);
    }
}

TEST_F(MonoCalibTest, AFailedReloadKeepsTheTableLoadedBefore) {
    support::ScopedDiagnosticCapture refusals;
    WriteTable(CalibrationFile(Rows(), ","));
    MonoCalib calib(LogPath());
    ASSERT_TRUE(calib.Open("MonoCal.conf"));
    // The CalTemp line of this file is readable, yet 30.0 must not show up afterwards: the failed
    // load may not leave new keys beside old rows.
    WriteTable("CalTemp:30.0\r\nno table here\r\n");
    EXPECT_EQ(calib.Load(), rc::kMonoCalibrationData);
    EXPECT_FLOAT_EQ(calib.GetCalTemp(), 25.0f);
    EXPECT_EQ(calib.StepsFor(5005).drive1.steps, 100500);
    EXPECT_TRUE(calib.Open("MonoCal.conf")); // opened once, answers at once
}

TEST_F(MonoCalibTest, EveryTemperatureIsLogged) {
    {
        MonoCalib calib(LogPath());
        calib.LogTemperature(25.5f);
        calib.LogTemperature(-3.25f);
        EXPECT_FLOAT_EQ(calib.GetCurrentTemperature(), -3.25f);
    }
    // Binary mode keeps the CR, and getline cuts at LF only, so the lines below still end in CR.
    std::ifstream in(LogPath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    // "Sun Dec 13 22:59:26 2026 CalibTemperature: 25.5" with CR LF.
    EXPECT_EQ(lines[0].size(), 24u + std::string(" CalibTemperature: 25.5\r").size());
    EXPECT_EQ(lines[0].substr(24), " CalibTemperature: 25.5\r");
    EXPECT_EQ(lines[1].substr(24), " CalibTemperature: -3.25\r");
    // The time stamp changes from run to run, so only its length and two fixed places are checked:
    // the blank after the weekday and the colon after the hour.
    EXPECT_EQ(lines[0][3], ' ');
    EXPECT_EQ(lines[0][13], ':');

    // A log that cannot be opened is ignored.
    MonoCalib quiet(dir.Root() + "/Config/Devices"); // a folder, not a file
    // The temperature still has to be stored when the log fails, since the correction depends on
    // it.
    quiet.LogTemperature(20.0f);
    EXPECT_FLOAT_EQ(quiet.GetCurrentTemperature(), 20.0f);
}

TEST_F(MonoCalibTest, TheDefaultLogLiesInTheProgramsTemporaryFolder) {
    const char* previous = std::getenv("TMPDIR");
    // A copy is needed because a later setenv may overwrite the text that getenv pointed to.
    std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", dir.Root().c_str(), 1);
    EXPECT_EQ(MonoCalib::DefaultTemperatureLogPath(), dir.Root() + "/Quellmark/CalTempr.LOG");
    // Without TMPDIR: the program's folder below /tmp, which is one of its
    // own name where another account holds "/tmp/Quellmark".
    const testsupport::SystemTmpFolders made({"Quellmark"});
    ::unsetenv("TMPDIR");
    const std::string system = MonoCalib::DefaultTemperatureLogPath();
    EXPECT_EQ(system, support::ProgramTempFolder("/tmp", getuid()) + "/CalTempr.LOG");
    EXPECT_EQ(system.rfind("/tmp/Quellmark", 0), 0u) << system;
    // A temporary folder that cannot be used gives the one below /tmp: never
    // a log in a folder the program has not made its own.
    const std::string blocked = dir.Root() + "/not-a-folder";
    // The temporary stream closes at the end of this statement, leaving a plain file below which
    // no folder can be made.
    std::ofstream(blocked) << "x";
    for (const std::string& base : {std::string("/nonexistent-qm/tmp"), blocked}) {
        ::setenv("TMPDIR", base.c_str(), 1);
        EXPECT_EQ(MonoCalib::DefaultTemperatureLogPath(), system) << base;
    }
    ::unsetenv("TMPDIR");
    // A TMPDIR that was unset before stays unset. A failing ASSERT above would leave before this
    // line and pass the changed variable on to later tests in the process.
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
}

} // namespace
