/*
 * Checks the port choice and the saving of the titrator's default port against fakes and a scratch
 * folder, with no serial hardware. The choice gets a probe callback that stands in for opening a
 * port, so each case decides which names are free. The save tests first point QuellDir at a
 * temporary root, then compare the bytes on disk, the returned bool and the message boxes raised.
 * Indexes passed in are zero-based, while port names and the saved number start at one.
 */
#include "service/ComPortChoice.h"

#include "devices/Config.h"
#include "support/MessageBox.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF intact for the byte comparison; a file that cannot be opened reads as an
// empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A configuration root of its own for one test.
class ConfigRootDir {
public:
    ConfigRootDir() {
        root = fs::temp_directory_path() / ("svc-comport-" + std::to_string(::getpid()));
        fs::create_directories(root / "Config" / "Devices");
        // Copied into a string before setenv, which may invalidate the returned pointer; the flag
        // tells an unset variable from an empty one.
        const char* old = std::getenv("QuellDir");
        had = old != nullptr;
        if (had)
            previous = old;
        ::setenv("QuellDir", root.c_str(), 1);
    }
    ~ConfigRootDir() {
        if (had)
            ::setenv("QuellDir", previous.c_str(), 1);
        else
            ::unsetenv("QuellDir");
        // The error_code overloads keep the destructor from throwing. Permissions come back first,
        // because a test that ends early may leave the folder read-only and its entries could not
        // be removed.
        std::error_code ec;
        fs::permissions(root / "Config" / "Devices", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    fs::path File() const { return root / "Config" / "Devices" / "Titrator.conf"; }
    fs::path root;
    bool had = false;
    std::string previous;
};

} // namespace

TEST(ComPortChoice, OffersOnlyFreePortsAndPrefersComOne) {
    struct Case {
        std::set<std::string> free;
        int preset;
        int selection;
    };
    const Case cases[] = {
        {{"COM3"}, -1, -1},         // only COM3: nothing checked at start
        {{"COM1", "COM9"}, 8, 0},   // COM1 free wins over the preset
        {{"COM9", "COM16"}, 8, 8},  // a free preset stays
        {{"COM9"}, 3, -1},          // a preset that is not free is dropped
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Zero means the port is free, any other result that it is taken.
        service::ComPortChoice choice([&](const std::string& name) {
            asked.push_back(name);
            return c.free.count(name) ? 0 : 1;
        });
        choice.Select(c.preset);
        EXPECT_TRUE(choice.Probe());
        // Asserted, not expected, since front and back on an empty vector would be undefined.
        ASSERT_EQ(asked.size(), 16u);
        EXPECT_EQ(asked.front(), "COM1");
        EXPECT_EQ(asked.back(), "COM16");
        for (int i = 0; i < service::kComPortCount; ++i)
            EXPECT_EQ(choice.IsFree(i), c.free.count("COM" + std::to_string(i + 1)) == 1);
        EXPECT_EQ(choice.Selection(), c.selection);
        choice.Select(5); // COM6 is never free here
        EXPECT_EQ(choice.Selection(), c.selection);
    }
}

TEST(ComPortChoice, NoFreePortAndEveryProbeFailureCountsAsTaken) {
    service::ComPortChoice choice([](const std::string& name) { return name == "COM2" ? -1 : 1; });
    EXPECT_FALSE(choice.Probe());
    EXPECT_FALSE(choice.AnyFree());
    EXPECT_EQ(choice.Selection(), -1);
}

TEST(TitratorDefaultPort, WritesTheFourLinesWithCrLf) {
    ConfigRootDir dir;
    {
        // The inner scope closes the stream, so the old content is on disk before the save
        // replaces it.
        std::ofstream old(dir.File(), std::ios::binary);
        old << "Titrator:Old\r\nport:2\r\n";
    }
    // Index 11 is COM12, hence port:12 below.
    ASSERT_TRUE(service::SaveTitratorDefaultPort("ML500Titrator", 11));
    EXPECT_EQ(ReadAll(dir.File()),
              "# Titrator Configuration File.\r\n"
              "# The Titrator should be one of ML500Titrator, ML600Titrator  or EMUTitrator.\r\n"
              "Titrator:ML500Titrator\r\n"
              "port:12\r\n");
    // The file reads back as the instrument builder reads it.
    Config config(service::kTitratorConfigName);
    EXPECT_EQ(config.Get("Titrator"), "ML500Titrator");
    EXPECT_EQ(devices::AtoI(config.Get("port")), 12);
}

TEST(TitratorDefaultPort, NoSelectionWritesNothingAndAFailedWriteKeepsTheOldFile) {
    ConfigRootDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    // No selection counts as success, although no file appears.
    EXPECT_TRUE(service::SaveTitratorDefaultPort("EMUTitrator", -1));
    EXPECT_FALSE(fs::exists(dir.File()));

    // A folder that cannot be written: the message names the full path.
    fs::remove_all(dir.root / "Config" / "Devices");
    const std::string path = Config(service::kTitratorConfigName).Path();
    // With the folder missing the save fails even for root, so this half runs before the skip
    // below.
    EXPECT_FALSE(service::SaveTitratorDefaultPort("ML500Titrator", 2));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Failed to save to configuration file " + path + ".\n");
    fs::create_directories(dir.root / "Config" / "Devices");

    {
        std::ofstream old(dir.File(), std::ios::binary);
        old << "Titrator:EMUTitrator\r\nport:1\r\n";
    }
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    // Read and execute still allow opening the existing file, but no entry can be created or
    // renamed here. The expected failure therefore depends on the save needing a new entry, not
    // overwriting the old file in place.
    fs::permissions(dir.root / "Config" / "Devices", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(service::SaveTitratorDefaultPort("ML500Titrator", 2));
    fs::permissions(dir.root / "Config" / "Devices", fs::perms::owner_all);
    EXPECT_EQ(ReadAll(dir.File()), "Titrator:EMUTitrator\r\nport:1\r\n");
}
