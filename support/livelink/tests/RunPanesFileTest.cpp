// The run panes' rectangle between the programs: written whole, read back,
// and anything else in the file's place taken as no rectangle.

#include "livelink/RunPanesFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives each test a new folder of its own and removes it with its contents afterwards.
struct RunPanesFileTest : ::testing::Test {
    RunPanesFileTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "run-panes-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern must be a writable string.
        folder = mkdtemp(pattern.data());
    }
    ~RunPanesFileTest() override { std::filesystem::remove_all(folder); }
    void WriteText(const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the test reads it.
        std::ofstream(livelink::RunPanesPath(folder), std::ios::binary | std::ios::trunc) << text;
    }
    std::string folder;
};

} // namespace

TEST_F(RunPanesFileTest, AWrittenAreaReadsBackAndReplacesTheOneBefore) {
    const std::string path = livelink::RunPanesPath(folder);
    EXPECT_FALSE(livelink::ReadRunPanes(path));
    ASSERT_TRUE(livelink::WriteRunPanes(path, {880, 840, 700, 160}));
    EXPECT_EQ(livelink::ReadRunPanes(path), (livelink::ScreenArea{880, 840, 700, 160}));
    // This line is one character shorter than the first, so leftovers of the old text would show
    // in the comparison below. The negative left edge must survive as well.
    ASSERT_TRUE(livelink::WriteRunPanes(path, {-1600, 0, 500, 90}));
    EXPECT_EQ(livelink::ReadRunPanes(path), (livelink::ScreenArea{-1600, 0, 500, 90}));
    // Binary mode keeps the "\r\n" as it was stored.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "-1600 0 500 90\r\n");
}

TEST_F(RunPanesFileTest, AnythingButOneLineOfFourSizesIsNoArea) {
    const std::string path = livelink::RunPanesPath(folder);
    // A lone "\n" is accepted too, though WriteRunPanes writes "\r\n".
    WriteText("10 20 30 40\n");
    EXPECT_EQ(livelink::ReadRunPanes(path), (livelink::ScreenArea{10, 20, 30, 40}));
    // The 200 digits fill the reader's 128-byte buffer and are refused before parsing; 300000
    // parses but exceeds the limit of 100000.
    for (const std::string& text : std::vector<std::string>{"", "10 20 30", "10 20 30 40 50", "10 20 0 40", "10 20 30 -4",
                                   "10 20 300000 40", "10,5 20 30 40", "a b c d", std::string(200, '1')}) {
        WriteText(text);
        EXPECT_FALSE(livelink::ReadRunPanes(path)) << text;
    }
    // A folder in the file's place.
    std::filesystem::remove(path);
    // A directory can be opened for reading, so it is the regular-file check that refuses it.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(livelink::ReadRunPanes(path));
}
