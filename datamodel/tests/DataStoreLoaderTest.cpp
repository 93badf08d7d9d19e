#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "support/Format.h"
#include "support/MessageBox.h"

using format_fixtures::DataDir;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;
using format_fixtures::PeakGrowthKiB;
using format_fixtures::Range;
using format_fixtures::ReadFileBytes;
using format_fixtures::ScratchDir;
using format_fixtures::WithLongRun;
using format_fixtures::WriteFileBytes;

namespace {

DataStore FixtureGrid() {
    DataStore store =
        MakeGrid({{"Wavelength -pda", {260, 240, 220, 200, 180}}, {"Time", {0, 0.5f, 1}}},
                 {"CircularDichroism -cd", "HV"}, -7.5f);
    store.title = "Fixture";
    store.AddRemark("made by the format tests");
    return store;
}

DataStore FixtureSpectrum() {
    DataStore store = MakeTrace("CircularDichroism", "Wavelength", Range(190, 1, 11),
                                {-12.5f, -8, -4, 0, 4, 8, 12, 16, 20, 24, 30.25f});
    store.title = "Spectrum";
    store.lastModified = "Mon Dec 14 10:20:30 2026";
    return store;
}

// (outcome of Load, or the text it threw)
std::string LoadOutcome(DataStore& store, const std::string& path, bool headerOnly = false) {
    try {
        return store.Load(path, headerOnly) ? "true" : "false";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string WithBytes(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    WriteFileBytes(path, bytes);
    return path;
}

template <class Write> std::string Written(Write write) {
    std::ostringstream out;
    write(out);
    return out.str();
}

// Every field of a store as text, so that two states compare with a readable
// difference.
std::string Snapshot(const DataStore& s) {
    std::ostringstream o;
    o.precision(9);
    const auto texts = [&o](const char* name, const QLIB::Array<std::string>& list) {
        o << name << ' ' << list.GetCount() << ':';
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            o << " [" << list[i] << ']';
        }
        o << '\n';
    };
    o << "title " << s.title << '\n';
    texts("remarks", s.remarks);
    texts("properties", s.properties);
    texts("options", s.optionLines);
    texts("header lines", s.headerLines);
    texts("settings", s.settings);
    for (uint32_t j = 0; j < s.dimensions.GetCount(); ++j) {
        const Dimension& d = s.dimensions[j];
        o << "dimension " << d.GetName() << " at " << d.GetPosition() << ':';
        for (int k = 0; k < d.GetCount(); ++k) {
            o << ' ' << d[k];
        }
        o << '\n';
    }
    o << "values " << s.values.GetCount() << ':';
    for (int32_t i = 0; i < s.values.GetCount(); ++i) {
        o << ' ' << s.values.GetData()[i];
    }
    o << '\n';
    for (const std::string& entry : s.history.Format()) {
        o << "history " << entry << '\n';
    }
    o << "range " << s.dataMin << ' ' << s.dataMax << ", property " << s.currentProperty << '\n';
    o << "format " << s.formatName << ", path " << s.filePath << ", modified " << s.lastModified
      << " by " << s.modifiedBy << '\n';
    o << "placeholder " << s.placeholder << ", CARY " << s.allowCary << ", saved " << s.saved
      << '\n';
    const DimensionSelection& selection = s.selection;
    o << "selection " << selection.reserved << ' ' << selection.count << ':';
    for (size_t i = 0; i < selection.order.size(); ++i) {
        o << ' ' << selection.order[i] << " (" << selection.ranges[i].first << ", "
          << selection.ranges[i].second << ')';
    }
    o << ", " << selection.lists.size() << " lists\n";
    for (const FileAttributes* a : {static_cast<const FileAttributes*>(&s.attributes),
                                    static_cast<const FileAttributes*>(&s.parentAttributes)}) {
        o << "attributes " << a->IsNotModified() << a->IsCFRCompliant() << ' ' << a->GetTimeStamp()
          << ' ' << a->GetFileID() << '\n';
    }
    o << "parent " << s.parentAttributes.GetParentFileName() << '\n';
    return o.str();
}

// A store a caller already holds, with something in every field.
void MakeResident(DataStore& store) {
    store = FixtureGrid();
    store.title = "Resident";
    store.AddRemark("kept");
    store.settings.Resize(1);
    store.settings[0] = "CDUnits:1";
    store.optionLines.Resize(1);
    store.optionLines[0] = "option";
    store.headerLines.Resize(1);
    store.headerLines[0] = "header";
    store.currentProperty = 1;
    store.UpdateDataRange();
    store.UpdateLastModified();
    store.modifiedBy = "someone";
    store.formatName = "QelBinaryX";
    store.filePath = "/data/resident.dsx";
    store.SetAllowCaryFiles(true);
    store.SetSaved(true);
    store.selection.reserved = 77;
    store.dimensions[1].SetPosition(2);
    store.attributes.SetFileID("{resident}");
    store.parentAttributes.SetParentFileName("parent.dsx");
}

} // namespace

// Writes the fixture files of tests/data with this program's own writers:
// run with --gtest_also_run_disabled_tests --gtest_filter=*WriteFixtures.
TEST(DataStoreLoaderTest, DISABLED_WriteFixtures) {
    setenv("USERNAME", "fixture", 1);
    DataStore grid = FixtureGrid();
    WriteFileBytes(DataDir() + "/grid.dsb",
                   Written([&](std::ostream& o) { grid.WriteQelBinary(o, false); }));
    WriteFileBytes(DataDir() + "/grid.dsx",
                   Written([&](std::ostream& o) { grid.WriteQelBinaryX(o, false); }));
    WriteFileBytes(DataDir() + "/grid.dsa",
                   Written([&](std::ostream& o) { grid.WriteQelDataStore(o, false); }));
    WriteFileBytes(DataDir() + "/kinetic.glb",
                   Written([&](std::ostream& o) { grid.WriteOrvAsciiSpectraKinetic(o); }));
    DataStore spectrum = FixtureSpectrum();
    WriteFileBytes(DataDir() + "/spectrum.jdx",
                   Written([&](std::ostream& o) { spectrum.WriteJCAMPDX(o); }));
    WriteFileBytes(DataDir() + "/spectrum.kin",
                   Written([&](std::ostream& o) { spectrum.WriteOrvAscii(o, 0); }));
}

TEST(DataStoreLoaderTest, EveryFixtureLoadsWithItsReader) {
    struct Case {
        const char* file;
        const char* format;
        int dimensions;
        float firstValue;
    };
    const Case cases[] = {
        {"grid.dsb", "QelBinary", 2, -7.5f},
        {"grid.dsx", "QelBinaryX", 2, -7.5f},
        {"grid.dsa", "QelDataStore", 2, -7.5f},
        {"kinetic.glb", "ORV-ASCII-SPECTRAKINETIC", 2, -3.5f},
        {"spectrum.jdx", "##TITLE=Spectrum", 1, -12.5f},
        {"spectrum.kin", "ORV-ASCII", 1, -12.5f},
        {"cary.csv", "CARY-ASCII", 1, 0.125f},
        {"pairs.txt", "ASCII", 1, 10.0f},
    };
    for (const Case& c : cases) {
        DataStore store(true);
        store.SetAllowCaryFiles(true);
        const std::string path = DataDir() + "/" + c.file;
        ASSERT_EQ(LoadOutcome(store, path), "true") << c.file;
        EXPECT_EQ(store.GetFormatName(), c.format);
        EXPECT_EQ(store.GetDimensionCount(), c.dimensions) << c.file;
        EXPECT_NEAR(store.values[0], c.firstValue, 1e-5) << c.file;
        const QLIB::Array<std::string> info = store.GetInfoLines();
        ASSERT_EQ(info.GetCount(), 3u);
        EXPECT_EQ(info[0], "File: " + path);
        EXPECT_EQ(info[1], std::string("Type: ") + c.format);
    }
}

// A file of another format opened holds what the file holds: reading it
// makes no store for an acquisition, so its history gets no entry (these
// formats carry none).
TEST(DataStoreLoaderTest, AnImportRecordsNothing) {
    ScratchDir dir;
    DataStore spectrum = FixtureSpectrum();
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    WriteFileBytes(dir.Path() + "/simple.csv", Written([&](std::ostream& o) { spectrum.WriteSimpleCSV(o); }));
    const std::string files[] = {DataDir() + "/kinetic.glb", DataDir() + "/spectrum.kin",
                                 DataDir() + "/cary.csv", DataDir() + "/pairs.txt",
                                 dir.Path() + "/simple.csv"};
    for (const std::string& path : files) {
        DataStore store;
        store.SetAllowCaryFiles(true);
        ASSERT_EQ(LoadOutcome(store, path), "true") << path;
        EXPECT_EQ(store.history.Format(), std::vector<std::string>{}) << path;
    }
}

TEST(DataStoreLoaderTest, DispatchesOnTheFirstLine) {
    ScratchDir dir;
    DataStore grid = FixtureGrid();
    const std::string dsb = Written([&](std::ostream& o) { grid.WriteQelBinary(o, false); });
    const std::string dsx = Written([&](std::ostream& o) { grid.WriteQelBinaryX(o, false); });
    std::string dsa = Written([&](std::ostream& o) { grid.WriteQelDataStore(o, false); });
    dsa.replace(0, dsa.find('\n') + 1, "QelDataStore 1.1\r\n");
    DataStore spectrum = FixtureSpectrum();
    const std::string csv = Written([&](std::ostream& o) { spectrum.WriteQelDataCSV(o, true); });
    const std::string tsv = Written([&](std::ostream& o) { spectrum.WriteQelDataTSV(o, false); });
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    const std::string simple = Written([&](std::ostream& o) { spectrum.WriteSimpleCSV(o); });

    const std::string corrupt = "The file is corrupt.\n";
    const std::string csvOnly = "CSV is an export only format.\nIt cannot be imported.\n";
    const std::string unrecognised = "The file is of an unrecognised format\n";
    // format: the store's format name afterwards; a refused file leaves the
    // (empty) name of the fresh store as it was.
    struct Case {
        std::string bytes;
        bool allowCary;
        std::string outcome;
        std::string format;
    };
    const Case cases[] = {
        {"\n \t" + dsb, false, "false", ""}, // blank start: refused by the reader
        {"\r\n" + dsx, false, corrupt, ""},
        {dsx, false, "true", "QelBinaryX"},
        {dsa, false, "true", "QelDataStore 1.1"},
        {"ASCII\n1\n1 2\n", false, "true", "ASCII"},
        {csv, false, csvOnly, ""},
        {"SimpleCSV\n1,2\n", true, csvOnly, ""},
        {"JCAMP-DX 5.0\n##TITLE=x\n", false,
         "JCAMP-DX is an export only format.\nIt cannot be imported.\n", ""},
        {tsv, true, unrecognised, ""},
        {"", true, unrecognised, ""},
        {" \r\n\t\n", true, unrecognised, ""},
        {simple, false, unrecognised, ""},
        {simple, true, "true", "SimpleCSV"},
        {"Title\nX,Y\n1;2\n\n", true, unrecognised, ""},
    };
    for (const Case& c : cases) {
        DataStore store(true);
        store.SetAllowCaryFiles(c.allowCary);
        const std::string path = WithBytes(dir, "file", c.bytes);
        EXPECT_EQ(LoadOutcome(store, path), c.outcome) << c.bytes.substr(0, 40);
        EXPECT_EQ(store.GetFormatName(), c.format) << c.bytes.substr(0, 40);
    }

    DataStore missing(true);
    EXPECT_EQ(LoadOutcome(missing, dir.File("absent.dsx")), "false");
    EXPECT_EQ(missing.GetFilePath(), "");

    // The header-only flag reaches the native readers.
    DataStore header(true);
    EXPECT_EQ(LoadOutcome(header, WithBytes(dir, "h.dsx", dsx), true), "true");
    EXPECT_EQ(header.values[0], 0.0f);
}

// The format is told from a bounded head of the file: a large file that is
// no data store is refused at once (were it read whole, this test would take
// minutes and gigabytes), and what is no regular file is not opened at all.
TEST(DataStoreLoaderTest, TellsTheFormatFromTheHeadOfTheFile) {
    ScratchDir dir;
    const std::string unrecognised = "The file is of an unrecognised format\n";

    // A sparse 2 GB file of zero bytes: one "line" of 2 GB.
    const std::string big = dir.File("x.dsx");
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, off_t{2} * 1024 * 1024 * 1024) == 0;
        ::close(fd);
        if (!sized) {
            GTEST_SKIP() << "no sparse 2 GB file in " << dir.Path();
        }
    }
    DataStore store(true);
    store.SetAllowCaryFiles(true);
    EXPECT_EQ(LoadOutcome(store, big), unrecognised);
    EXPECT_EQ(store.GetFormatName(), "");

    // A first line longer than the head names no format...
    EXPECT_EQ(
        LoadOutcome(store, WithBytes(dir, "long", std::string(200000, 'Q') + "\nQelDataStore\n")),
        unrecognised);
    // ...nor does white space that fills the head.
    EXPECT_EQ(
        LoadOutcome(store, WithBytes(dir, "blank", std::string(200000, ' ') + "QelDataStore\n")),
        unrecognised);
    // A long JCAMP-DX title still goes to its reader.
    EXPECT_NE(
        LoadOutcome(store, WithBytes(dir, "title", "##TITLE=" + std::string(200000, 't') + "\n")),
        unrecognised);

    // The comma test sees the three lines it needs within the head, also
    // with a wide column header.
    DataStore cary(true);
    cary.SetAllowCaryFiles(true);
    const std::string header(20000, 'h');
    EXPECT_EQ(LoadOutcome(
                  cary, WithBytes(dir, "wide.csv", "Title\n" + header + "\n1.5,2.5\n2.5,3.5\n\n")),
              "true");
    EXPECT_EQ(cary.GetFormatName(), "CARY-ASCII");

    // A folder, and a named pipe without a writer (which would block an
    // open for reading), cannot be opened as data files.
    EXPECT_EQ(LoadOutcome(store, dir.Path()), "false");
    const std::string pipe = dir.File("pipe.dsx");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(LoadOutcome(store, pipe), "false");
    EXPECT_EQ(store.GetFilePath(), "");
}

namespace {

std::string LineTooLong(long long line) {
    return support::Format(fileformats::kLineTooLongFormat, line,
                           static_cast<long long>(fileformats::kMaxTextLineBytes));
}

// Far more than any bounded read holds, far less than reading a 32 MiB line.
constexpr long kFewMiBInKiB = 16 * 1024;

} // namespace

// No line of a text format is read whole whatever its length: a line longer
// than the bound is refused, naming the line, after reading no more than the
// bound, and the caller's store is kept.
TEST(DataStoreLoaderTest, ALineLongerThanTheBoundIsRefusedInEveryTextFormat) {
    ScratchDir dir;
    const off_t longRun = off_t{32} << 20;
    struct Case {
        std::string head;
        std::string tail;
        long long line;
    };
    const Case cases[] = {
        {"##TITLE=", "\n##JCAMP-DX=5\n", 1},
        {"##TITLE=t\r\n##JCAMP-DX=5\r\n##YUNITS=", "\r\n", 3},
        {"##TITLE=t\n##JCAMP-DX=5\n##NPOINTS=2\n##XYDATA=(X++(Y..Y))\n1 1\n2 ", "\n##END=\n", 6},
        {"QelDataStore\r\n", "\r\nRemarks:\r\n", 2},
        {"QelDataStore\r\nT\r\nRemarks:\r\n1\r\n", "\r\n0\r\n", 5},
        {"Title,\nX,Y\n1,2\n", "\n\n", 4},          // the look-ahead of a row
        {"Title,\nX,Y\n1,2\n3,4", "\n\n", 4},       // the rest of a row
        {"Title,\nX,Y\n1,2\n\nReport ", "\n\n", 5}, // a report line
        // a word in place of the comments' opening "%", and of the "/" after them
        {"ORV-ASCII-SPECTRAKINETIC\r\nTYPE>DATA_CD\r\n", "\r\n%\r\n/\r\nN_spec: 1\r\n", 3},
        {"ORV-ASCII-SPECTRAKINETIC\r\nTYPE>DATA_CD\r\n%\r\nt\r\n%\r\n", "\r\nN_spec: 1\r\n", 6},
    };
    for (const Case& c : cases) {
        const std::string path = WithLongRun(dir, "long", c.head, longRun, c.tail);
        DataStore store;
        MakeResident(store);
        const std::string before = Snapshot(store);
        std::string outcome;
        const long growth = PeakGrowthKiB([&] { outcome = LoadOutcome(store, path); });
        EXPECT_EQ(outcome, LineTooLong(c.line)) << c.head;
        EXPECT_LT(growth, kFewMiBInKiB) << c.head;
        EXPECT_EQ(Snapshot(store), before) << c.head;
    }
}

// A number is read as far as a number can reach, never as a run of digits
// of any length: a file of such a run is refused within a few MiB.
TEST(DataStoreLoaderTest, ALongRunOfDigitsIsRefusedAfterABoundedRead) {
    ScratchDir dir;
    const std::string digits(std::size_t{8} << 20, '1');
    const std::string orvHead = "ORV-ASCII\r\nINFO>cp_wl_200nm_tp_0_tm_0\r\n2\r\n";
    const std::string orvTail = "Wavelength (nm)\r\nCD\r\n\r\n\r\n\r\n\r\nt\r\nx\r\n";
    const std::string kineticHead = "ORV-ASCII-SPECTRAKINETIC\r\nTYPE>DATA_CD\r\n%\r\nt\r\n%\r\n/\r\n"
                                    "N_spec: 1\r\nN_lam: 2\r\nTimes:\r\n";
    const std::pair<std::string, std::string> cases[] = {
        {"ASCII\n1\n" + digits + " 2\n", "false"},
        {"ASCII\n" + digits + "\n1 2\n", "false"},
        {"Title,\nX,Y\n1,2\n3," + digits + "\n\n", LineTooLong(4)},
        {"Title,\nX,Y\n1," + digits.substr(0, 1000) + "\n\n",
         "The file is of an unrecognised format\n"},
        // a point and a range value of ORV-ASCII
        {orvHead + digits + "\t1\r\n191\t2\r\n\r\n190\r\n1\r\n191\r\n2\r\n" + orvTail, "false"},
        {orvHead + "190\t1\r\n191\t2\r\n\r\n" + digits + "\r\n1\r\n191\r\n2\r\n" + orvTail,
         "false"},
        // a time and a value of a series of spectra
        {kineticHead + digits + "\r\nLambda:\r\n190\r\n191\r\nData:\r\n1\r\n2\r\n\r\n\r\n",
         "The file is corrupt.\n"},
        {kineticHead + "5\r\nLambda:\r\n190\r\n191\r\nData:\r\n1\r\n" + digits + "\r\n\r\n\r\n",
         "false"},
    };
    for (const auto& [bytes, expected] : cases) {
        const std::string path = WithBytes(dir, "digits", bytes);
        DataStore store;
        MakeResident(store);
        const std::string before = Snapshot(store);
        std::string outcome;
        const long growth = PeakGrowthKiB([&] { outcome = LoadOutcome(store, path); });
        EXPECT_EQ(outcome, expected) << bytes.substr(0, 12);
        EXPECT_LT(growth, kFewMiBInKiB) << bytes.substr(0, 12);
        EXPECT_EQ(Snapshot(store), before) << bytes.substr(0, 12);
    }
}

// A large file whose first line is a title of 16 MiB running on into 2 GB
// is refused after reading a bounded part of it.
TEST(DataStoreLoaderTest, ALargeFileWithALongTitleIsRefusedAfterABoundedRead) {
    ScratchDir dir;
    const std::string path = dir.File("big.jdx");
    WriteFileBytes(path, "##TITLE=" + std::string(std::size_t{16} << 20, 'x'));
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, off_t{2} << 30) == 0;
        ::close(fd);
        if (!sized) {
            GTEST_SKIP() << "no sparse 2 GB file in " << dir.Path();
        }
    }
    for (const bool allowCary : {false, true}) {
        for (const bool headerOnly : {false, true}) {
            DataStore store(true);
            store.SetAllowCaryFiles(allowCary);
            std::string outcome;
            const long growth =
                PeakGrowthKiB([&] { outcome = LoadOutcome(store, path, headerOnly); });
            EXPECT_EQ(outcome, LineTooLong(1));
            EXPECT_LT(growth, kFewMiBInKiB);
            EXPECT_EQ(store.GetFormatName(), "");
        }
    }
}

// Every export the viewer can open again reads back whole, with Allow Cary
// Files on as the viewer has it by default: the SimpleCSV export is told from
// an outside instrument's comma-separated file by its content (its first
// line is already an x,y pair, where such a file has a title and a column
// header), and none of its points becomes a title or a header.
TEST(DataStoreLoaderTest, EveryExportTheViewerCanOpenReadsBackWhole) {
    ScratchDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    std::vector<float> ys;
    for (int i = 0; i < 161; ++i) {
        ys.push_back(-12.5f + 0.25f * static_cast<float>(i));
    }
    const DataStore spectrum = MakeTrace("CircularDichroism", "Wavelength", Range(190, 1, 161), ys);
    DataStore twoTraces = MakeGrid({{"Wavelength", Range(200, 2, 31)}}, {"CD", "HV"}, 0.5f);
    DataStore oneColumn = MakeGrid({{"Time", Range(0, 1, 12)}, {"Wavelength", {222}}}, {"CD"}, 3);
    struct Case {
        std::string name;
        const DataStore* store;
        std::function<void(DataStore&, std::ostream&)> write;
        std::string format;
    };
    const Case cases[] = {
        {"QelBinaryX", &spectrum, [](DataStore& s, std::ostream& o) { s.WriteQelBinaryX(o); },
         "QelBinaryX"},
        {"QelBinary", &spectrum, [](DataStore& s, std::ostream& o) { s.WriteQelBinary(o); },
         "QelBinary"},
        {"QelDataStore", &spectrum, [](DataStore& s, std::ostream& o) { s.WriteQelDataStore(o); },
         "QelDataStore"},
        {"ORV-ASCII", &spectrum, [](DataStore& s, std::ostream& o) { s.WriteOrvAscii(o, 0); },
         "ORV-ASCII"},
        {"JCAMP-DX", &spectrum, [](DataStore& s, std::ostream& o) { s.WriteJCAMPDX(o); },
         "##TITLE=Trace"},
        {"SimpleCSV", &spectrum, [](DataStore& s, std::ostream& o) { s.WriteSimpleCSV(o); },
         "SimpleCSV"},
        {"SimpleCSV, two traces", &twoTraces,
         [](DataStore& s, std::ostream& o) { s.WriteSimpleCSV(o); }, "SimpleCSV"},
        {"SimpleCSV, one column", &oneColumn,
         [](DataStore& s, std::ostream& o) { s.WriteSimpleCSV(o); }, "SimpleCSV"},
    };
    for (const Case& c : cases) {
        DataStore source = *c.store;
        const std::string path =
            WithBytes(dir, "export", Written([&](std::ostream& o) { c.write(source, o); }));
        DataStore read(true);
        read.SetAllowCaryFiles(true);
        ASSERT_EQ(LoadOutcome(read, path), "true") << c.name;
        EXPECT_EQ(read.GetFormatName(), c.format) << c.name;
        const Dimension& x = c.store->dimensions[0];
        ASSERT_EQ(read.dimensions[0].GetCount(), x.GetCount()) << c.name;
        ASSERT_EQ(read.GetPropertyCount(), c.store->GetPropertyCount()) << c.name;
        ASSERT_EQ(read.values.GetCount(), c.store->values.GetCount()) << c.name;
        for (int i = 0; i < x.GetCount(); ++i) {
            EXPECT_FLOAT_EQ(read.dimensions[0][i], x[i]) << c.name << " x " << i;
        }
        for (int32_t i = 0; i < read.values.GetCount(); ++i) {
            EXPECT_NEAR(read.values[i], c.store->values[i], 1e-5) << c.name << " value " << i;
        }
    }

    // An outside instrument's file keeps its title and column header; one
    // whose first line is a pair but whose second is a header is no export of
    // ours and is read as the instrument's.
    const std::pair<std::string, std::string> cary[] = {
        {"Sample 1,\nWavelength (nm),Abs,\n200,0.5\n201,0.6\n\n", "Sample 1"},
        {"1,2\nWavelength (nm),Abs,\n200,0.5\n201,0.6\n\n", "1"},
    };
    for (const auto& [bytes, title] : cary) {
        DataStore read(true);
        read.SetAllowCaryFiles(true);
        ASSERT_EQ(LoadOutcome(read, WithBytes(dir, "cary.csv", bytes)), "true") << bytes;
        EXPECT_EQ(read.GetFormatName(), "CARY-ASCII");
        EXPECT_EQ(read.title, title);
        EXPECT_EQ(read.dimensions[0].GetCount(), 2);
    }
}

// A load or a reader that refuses its input leaves the caller's store
// exactly as it was, however far the reading had come.
TEST(DataStoreLoaderTest, RefusedInputLeavesTheStoreAsItWas) {
    DataStore source = MakeGrid({{"Wavelength", {200, 210, 220, 230}}, {"Time", {0, 1}}},
                                {"CircularDichroism", "HV"}, 1000);
    source.title = "Damaged";
    source.AddRemark("from the damaged file");
    const std::string dsx = Written([&](std::ostream& o) { source.WriteQelBinaryX(o, false); });
    const std::string dsb = Written([&](std::ostream& o) { source.WriteQelBinary(o, false); });
    const std::string dsa = Written([&](std::ostream& o) { source.WriteQelDataStore(o, false); });
    const std::string glb =
        Written([&](std::ostream& o) { source.WriteOrvAsciiSpectraKinetic(o); });
    const std::string kin = Written([&](std::ostream& o) { source.WriteOrvAscii(o, 0); });
    const std::string jdx = Written([&](std::ostream& o) { source.WriteJCAMPDX(o); });
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    std::string badSum = dsx; // everything read, then the stored checksum differs
    badSum.back() = static_cast<char>(badSum.back() ^ 0x01);
    const size_t block = dsx.find(std::string("\0\0\x7a\x44", 4)); // the first value, 1000
    ASSERT_NE(block, std::string::npos);
    std::string badValue = dsx; // so the checksum differs
    badValue[block + 9] = static_cast<char>(badValue[block + 9] ^ 0x40);

    using Reader = std::function<void(DataStore&, std::istream&)>;
    const Reader dsxReader = [](DataStore& s, std::istream& in) { s.ReadQelBinaryX(in); };
    const Reader dsbReader = [](DataStore& s, std::istream& in) { s.ReadQelBinary(in); };
    const Reader dsaReader = [](DataStore& s, std::istream& in) { s.ReadQelDataStore(in); };
    const Reader glbReader = [](DataStore& s, std::istream& in) {
        s.ReadOrvAsciiSpectraKinetic(in);
    };
    const Reader kinReader = [](DataStore& s, std::istream& in) { s.ReadOrvAscii(in); };
    const Reader jdxReader = [](DataStore& s, std::istream& in) { s.ReadJCAMPDX(in); };
    const Reader caryReader = [](DataStore& s, std::istream& in) { s.ReadCaryAscii(in); };
    const Reader asciiReader = [](DataStore& s, std::istream& in) { s.ReadAscii(in); };
    struct Case {
        const char* what;
        std::string bytes;
        Reader read; // null: refused by the loader before any reader
    };
    const Case cases[] = {
        {"dsx: stored checksum differs", badSum, dsxReader},
        {"dsx: value byte changed", badValue, dsxReader},
        {"dsx: ends in the value block", dsx.substr(0, block + 10), dsxReader},
        {"dsx: header-only stream",
         Written([&](std::ostream& o) { source.WriteQelBinaryX(o, true); }), dsxReader},
        {"dsb: ends in the value block", dsb.substr(0, dsb.size() - 60), dsbReader},
        {"dsb: no property",
         replaced(dsb, std::string("\x02\0\0\0Circ", 8), std::string("\0\0\0\0Circ", 8)),
         dsbReader},
        {"dsa: a value is no number", replaced(dsa, "1001,", "x,"), dsaReader},
        {"dsa: no dimension heading", replaced(dsa, "Dimensions:", "Dimension:"), dsaReader},
        {"dsa: ends in the value block", dsa.substr(0, dsa.find("1005")), dsaReader},
        {"glb: ends in the value block", glb.substr(0, glb.size() - 12), glbReader},
        {"kin: fewer points than counted", replaced(kin, "\r\n4\r\n", "\r\n9\r\n"), kinReader},
        {"jdx: fewer pairs than counted", replaced(jdx, "##NPOINTS=4", "##NPOINTS=5"), jdxReader},
        {"CARY-ASCII: rows run to the end", "Title,,\nWavelength (nm),Abs,\n300.0,0.125,\n",
         caryReader},
        {"ASCII: fewer pairs than counted", "ASCII\n3\n1 2\n2 3\n3 x\n", asciiReader},
        {"export only", "QelDataCSV\n1,2\n", nullptr},
        {"unrecognised", "Nothing we know\n", nullptr},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        for (const bool viaLoad : {true, false}) {
            if (!viaLoad && !c.read) {
                continue;
            }
            DataStore store(false);
            MakeResident(store);
            const std::string before = Snapshot(store);
            std::string outcome;
            if (viaLoad) {
                outcome = LoadOutcome(store, WithBytes(dir, "damaged", c.bytes));
            } else {
                std::istringstream in(c.bytes);
                try {
                    c.read(store, in);
                    outcome = in.fail() ? "false" : "true";
                } catch (const std::exception& e) {
                    outcome = e.what();
                }
            }
            const std::string where = std::string(c.what) + (viaLoad ? " (Load)" : " (reader)");
            EXPECT_NE(outcome, "true") << where;
            EXPECT_EQ(Snapshot(store), before) << where << ": " << outcome;
        }
    }

    // A file that is read replaces what the file holds and keeps the rest.
    DataStore store(false);
    MakeResident(store);
    ASSERT_EQ(LoadOutcome(store, WithBytes(dir, "good.dsx", dsx)), "true");
    EXPECT_EQ(store.title, "Damaged");
    EXPECT_EQ(store.values[0], 1000.0f);
    EXPECT_EQ(store.GetFilePath(), dir.File("good.dsx"));
    EXPECT_EQ(store.modifiedBy, "someone");
    EXPECT_EQ(store.headerLines[0], "header");
}

// An earlier build stored a processed set's trace dimension without a
// keyword (" -arb -arb", or blanks once its unit was taken out): every
// reader names it "Trace", so the store can be written again in every
// native format, the text one included.
TEST(DataStoreLoaderTest, ATraceDimensionWithoutAKeywordIsReadAsTrace) {
    ScratchDir dir;
    DataStore earlier = MakeGrid({{"Wavelength -nm", {220, 210, 200}}, {" -arb -arb", {0, 1}}},
                                 {"CircularDichroism -mdeg"}, 1.5f);
    earlier.title = "processed";
    const std::string dsb = dir.File("earlier.dsb");
    {
        std::ofstream out(dsb, std::ios::binary);
        earlier.WriteQelBinary(out);
    }
    const std::string dsx = dir.File("earlier.dsx");
    ASSERT_TRUE(earlier.WriteQelBinaryXFile(dsx)); // leaves blanks where the name was
    for (const std::string& path : {dsb, dsx}) {
        SCOPED_TRACE(path);
        DataStore store;
        ASSERT_EQ(LoadOutcome(store, path), "true");
        ASSERT_EQ(store.GetDimensionCount(), 2);
        EXPECT_EQ(store.GetDimensionName(0), "Wavelength -nm");
        EXPECT_EQ(store.dimensions[1].GetName().rfind("Trace", 0), 0u) << store.dimensions[1].GetName();
        EXPECT_EQ(store.ValidateForQelDataStore(), "");
        const std::string dsa = dir.File("again.dsa");
        ASSERT_TRUE(store.WriteQelDataStoreFile(dsa));
        DataStore back;
        ASSERT_EQ(LoadOutcome(back, dsa), "true");
        EXPECT_EQ(back.GetPointCount(), 6);
    }
}

TEST(DataStoreLoaderTest, FormatTablesAndFilters) {
    EXPECT_EQ(fileformats::BuildFormatFilter({}),
              "QelBinaryX (*.dsx)|*.dsx;|QelBinary (*.dsb)|*.dsb;|QelDataStore (*.dsa)|*.dsa;|"
              "ORV-ASCII-SPECTRAKINETIC (*.glb)|*.glb;|ORV-ASCII (*.kin)|*.kin;|"
              "JCAMP-DX 5.0 (*.jdx)|*.jdx;|CDNN (*.txt)|*.txt;|SimpleCSV (*.csv)|*.csv;|"
              "QelDataCSV (*.csv)|*.csv;|QelDataTSV (*.txt)|*.txt;||");
    EXPECT_EQ(fileformats::BuildFormatFilter({"*.csv", "ASCII"}),
              "QelBinaryX (*.dsx)|*.dsx;|QelBinary (*.dsb)|*.dsb;|QelDataStore (*.dsa)|*.dsa;|"
              "JCAMP-DX 5.0 (*.jdx)|*.jdx;|CDNN (*.txt)|*.txt;|QelDataTSV (*.txt)|*.txt;||");
    for (int i = 0; i < fileformats::kFormatCount; ++i) {
        const std::string filter = fileformats::kFormatFilters[i];
        EXPECT_EQ(filter.rfind(std::string(fileformats::kFormats[i].name) + " (*" +
                                   fileformats::kFormats[i].extension + ")",
                               0),
                  0u);
    }
    EXPECT_EQ(std::size(fileformats::kMethodSettingKeys), 13u);
}

// Every fixture, cut short at every length and with single bytes changed,
// is refused with a message or read; never a crash or a runaway allocation.
TEST(DataStoreLoaderTest, DamagedFixturesNeverCrashTheReaders) {
    ScratchDir dir;
    std::vector<std::string> fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir())) {
        if (entry.is_regular_file()) {
            fixtures.push_back(entry.path().string());
        }
    }
    ASSERT_GE(fixtures.size(), 8u);
    size_t loads = 0;
    for (const std::string& fixture : fixtures) {
        const std::string bytes = ReadFileBytes(fixture);
        const std::string path =
            dir.File("fuzz" + std::filesystem::path(fixture).extension().string());
        std::vector<std::string> variants;
        for (size_t n = 0; n < bytes.size(); n += 1 + n / 64) {
            variants.push_back(bytes.substr(0, n));
        }
        for (size_t i = 0; i < bytes.size(); i += 1 + i / 128) {
            for (unsigned char value : {0xFFu, static_cast<unsigned>('9'), 0x7Fu, 0x00u}) {
                std::string flipped = bytes;
                flipped[i] = static_cast<char>(value == 0xFF ? bytes[i] ^ 0xFF : value);
                variants.push_back(flipped);
            }
        }
        for (const std::string& variant : variants) {
            WriteFileBytes(path, variant);
            for (bool headerOnly : {false, true}) {
                DataStore store(true);
                store.SetAllowCaryFiles(true);
                const std::string before = Snapshot(store);
                const std::string outcome = LoadOutcome(store, path, headerOnly);
                EXPECT_FALSE(outcome.empty());
                // A refused file leaves nothing behind.
                if (outcome != "true") {
                    EXPECT_EQ(Snapshot(store), before) << fixture << ": " << outcome;
                }
                // A store that was read holds the values its dimensions say.
                if (outcome == "true" && store.GetPropertyCount() > 0 && !headerOnly) {
                    EXPECT_EQ(store.values.GetCount(),
                              store.GetPointCount() * store.GetPropertyCount())
                        << fixture;
                }
                ++loads;
            }
        }
    }
    EXPECT_GT(loads, 1000u);
}
