#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "FormatFixtures.h"
#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "support/MessageBox.h"

using format_fixtures::DataDir;
using format_fixtures::MakeGrid;
using format_fixtures::MakeTrace;
using format_fixtures::Range;
using format_fixtures::ReadFileBytes;
using format_fixtures::ScratchDir;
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
    struct Case {
        std::string bytes;
        bool allowCary;
        std::string outcome;
        std::string format;
    };
    const Case cases[] = {
        {"\n \t" + dsb, false, "false", "QelBinary"}, // blank start: refused by the reader
        {"\r\n" + dsx, false, corrupt, "QelBinaryX"},
        {dsx, false, "true", "QelBinaryX"},
        {dsa, false, "true", "QelDataStore 1.1"},
        {"ASCII\n1\n1 2\n", false, "true", "ASCII"},
        {csv, false, csvOnly, "QelDataCSV"},
        {"SimpleCSV\n1,2\n", true, csvOnly, "SimpleCSV"},
        {"JCAMP-DX 5.0\n##TITLE=x\n", false,
         "JCAMP-DX is an export only format.\nIt cannot be imported.\n", "JCAMP-DX 5.0"},
        {tsv, true, unrecognised, "QelDataTSV"},
        {"", true, unrecognised, ""},
        {" \r\n\t\n", true, unrecognised, ""},
        {simple, false, unrecognised, "190,-12.5"},
        {simple, true, "true", "CARY-ASCII"},
        {"Title\nX,Y\n1;2\n\n", true, unrecognised, "Title"},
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
                const std::string outcome = LoadOutcome(store, path, headerOnly);
                EXPECT_FALSE(outcome.empty());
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
