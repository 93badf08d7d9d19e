/*
 * Pins down how configuration files are found, read and written, and how their text becomes
 * numbers. Most tests write a small file into a temporary folder, open it through Config and
 * compare the look-ups. The recurring rule is that Get never signals a missing key: it returns the
 * default after the colon or, failing that, its own argument. The last tests cover the root
 * folder, the writer and the conversion helpers.
 */
#include "devices/Config.h"

#include "TempConfigDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// The test framework builds a new fixture for each test, so files written by one are not seen by
// another.
class ConfigTest : public ::testing::Test {
protected:
    TempConfigDir dir;
};

TEST_F(ConfigTest, FindsKeysByTheLineRules) {
    std::string longLine(3000, 'x');
    dir.Write("Devices/Test.conf", "# header\r\n"
                                   "#hidden:1\r\n"
                                   "spaced :2\r\n" +
                                       longLine +
                                       "\r\n"
                                       "samplePeriod: \t 125  \r\n"
                                       "samplePeriod:999\r\n"
                                       "samplePeriodX:7\n"
                                       "mode:yes\n"
                                       "empty:\n"
                                       "last:lf only");
    Config config("Devices/Test.conf");
    ASSERT_TRUE(config.Exists());
    ASSERT_TRUE(config.IsOpen());

    // A comment line and a space before the colon are not the key.
    EXPECT_FALSE(config.Has("hidden"));
    // Get alone cannot tell a missing key from a value that equals the key's name; Has can.
    EXPECT_EQ(config.Get("hidden"), "hidden");
    EXPECT_FALSE(config.Has("spaced"));

    // Blanks after the colon skipped, the trailing CR stripped, the first
    // line wins, a long line before it does not end the search.
    EXPECT_EQ(config.Get("samplePeriod"), "125  ");
    EXPECT_EQ(config.Get("samplePeriod:250"), "125  ");
    EXPECT_TRUE(config.Has("samplePeriod:250"));
    EXPECT_EQ(config.Get("samplePeriodX"), "7");
    // A key that is present with nothing after it counts as found, so its empty value wins over
    // the default.
    EXPECT_EQ(config.Get("empty:def"), "");
    EXPECT_EQ(config.Get("last"), "lf only");

    // Absent keys: the default when there is one, else the argument itself.
    EXPECT_EQ(config.Get("PEMintcpt"), "PEMintcpt");
    // The key's own name comes back and holds no leading number, so an absent coefficient reads as
    // 0 without any error.
    EXPECT_EQ(devices::AtoF(config.Get("PEMintcpt")), 0.0);
    EXPECT_EQ(config.Get("missing:250"), "250");
    // An empty default is no default: the argument returns whole, colon included.
    EXPECT_EQ(config.Get("missing:"), "missing:");
    EXPECT_FALSE(config.Has("missing"));

    EXPECT_TRUE(config.IsYes("mode"));
    EXPECT_FALSE(config.IsYes("samplePeriodX"));

    // Look-ups repeat on the same object.
    EXPECT_EQ(config.Get("samplePeriod"), "125  ");
}

TEST_F(ConfigTest, MissingFileAnswersTheArgument) {
    Config config("Devices/Nothing.conf");
    EXPECT_FALSE(config.Exists());
    EXPECT_FALSE(config.IsOpen());
    EXPECT_FALSE(config.Has("samplePeriod"));
    // Without a file even the default is not split off. Converting this result with AtoI would
    // give 0 and not 250, so callers that rely on defaults need to check Exists first.
    EXPECT_EQ(config.Get("samplePeriod:250"), "samplePeriod:250");
    EXPECT_EQ(config.Get("samplePeriod"), "samplePeriod");
    EXPECT_FALSE(config.IsYes("enabled"));
    EXPECT_TRUE(config.IsYes("yes")); // the argument itself comes back
}

// The comparison is exact. The last case fails because Get keeps the blank after "yes".
TEST_F(ConfigTest, IsYesAcceptsOnlyTwoSpellings) {
    dir.Write("Devices/Yes.conf", "a:yes\nb:Yes\nc:YES\nd:y\ne:yes \n");
    Config config("Devices/Yes.conf");
    EXPECT_TRUE(config.IsYes("a"));
    EXPECT_TRUE(config.IsYes("b"));
    EXPECT_FALSE(config.IsYes("c"));
    EXPECT_FALSE(config.IsYes("d"));
    EXPECT_FALSE(config.IsYes("e"));
}

TEST_F(ConfigTest, AFolderIsNoFile) {
    std::filesystem::create_directories(dir.PathOf("Devices/Folder.conf"));
    Config config("Devices/Folder.conf");
    EXPECT_FALSE(config.Exists());
    EXPECT_EQ(config.Get("key:1"), "key:1");
}

// The file appears after the object was built, so a result remembered from the constructor would
// fail here.
TEST_F(ConfigTest, ExistsIsTestedAfresh) {
    Config config("Devices/Late.conf");
    EXPECT_FALSE(config.Exists());
    dir.Write("Devices/Late.conf", "k:1\n");
    EXPECT_TRUE(config.Exists());
}

TEST_F(ConfigTest, PathsBelowTheRoot) {
    EXPECT_EQ(ConfigRoot(), dir.Root());
    EXPECT_EQ(ConfigPath("Devices/CCD.conf"), dir.Root() + "/Config/Devices/CCD.conf");
    // Backslashes in a path are taken as folder separators.
    EXPECT_EQ(ConfigPath("Devices\\MonoCal.conf"), dir.Root() + "/Config/Devices/MonoCal.conf");

    // A file whose name differs only in case is found.
    std::filesystem::create_directories(dir.PathOf("Sub"));
    dir.Write("Sub/MixedCase.CONF", "k:v\n");
    // Folder and file are both matched without regard to case, and the result carries the spelling
    // found on disk.
    EXPECT_EQ(ConfigPath("sub/mixedcase.conf"), dir.Root() + "/Config/Sub/MixedCase.CONF");
    EXPECT_EQ(Config("SUB/MIXEDCASE.conf").Get("k"), "v");
}

TEST(ConfigRootTest, DefaultsWhenUnsetOrEmpty) {
    TempConfigDir dir; // restores the variable afterwards
    ::setenv("QuellDir", "", 1);
    std::string fallback = ConfigRoot();
    EXPECT_NE(fallback, "");
    // The expected ending is 16 characters long, which is why that many are cut off; what stands
    // before it is left open.
    EXPECT_EQ(fallback.substr(fallback.size() - 16), "/share/quellmark");
    ::unsetenv("QuellDir");
    // An unset variable has to give the same root as an empty one.
    EXPECT_EQ(ConfigRoot(), fallback);
    EXPECT_EQ(ConfigPath("Devices/CCD.conf"), fallback + "/Config/Devices/CCD.conf");
}

TEST_F(ConfigTest, WriterReplacesTheFileWhole) {
    std::string path = dir.PathOf("Devices/Out.conf");
    dir.Write("Devices/Out.conf", "old:1\n");
    // The empty string becomes a blank line, each line ends in CR LF, and nothing of the old
    // content remains.
    ASSERT_TRUE(devices::WriteConfigFile(path, {"# title", "a:1", ""}));
    EXPECT_EQ(dir.Read("Devices/Out.conf"), "# title\r\na:1\r\n\r\n");
    // No temporary file is left behind.
    EXPECT_EQ(dir.CountEntries("Devices"), 1);

    // A folder that does not exist: nothing written, false.
    EXPECT_FALSE(devices::WriteConfigFile(dir.PathOf("Nowhere/Out.conf"), {"a:1"}));
    // The writer must not create the missing folder on its way to failing.
    EXPECT_FALSE(dir.Has("Nowhere"));
}

TEST(ConfigNumbers, ConvertLikeTheCLibrary) {
    struct DoubleCase {
        const char* text;
        double value;
    };
    // Conversion takes the longest number at the start and ignores the rest: "+2.5e2x" stops at
    // the x and gives 250. Text without a leading number gives 0.
    const DoubleCase doubles[] = {{"0.00273", 0.00273},  {"  -0.163", -0.163},
                                  {"+2.5e2x", 250.0},    {"1.841000000000", 1.841},
                                  {"abc", 0.0},          {"", 0.0},
                                  {"25.0 degrees", 25.0}};
    for (const auto& c : doubles)
        EXPECT_DOUBLE_EQ(devices::AtoF(c.text), c.value) << c.text;

    EXPECT_EQ(devices::AtoI("250"), 250);
    EXPECT_EQ(devices::AtoI(" -12abc"), -12);
    EXPECT_EQ(devices::AtoI("x1"), 0);
    // Values that do not fit are held at the nearest 32-bit limit and do not wrap around.
    EXPECT_EQ(devices::AtoI("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(devices::AtoI("-99999999999999999999"), INT32_MIN);
    EXPECT_EQ(devices::StrToL("0x17", 16), 0x17);
    EXPECT_EQ(devices::StrToL("17", 16), 0x17);
    // With no digit after the prefix only the 0 is read, and the x ends the number.
    EXPECT_EQ(devices::StrToL("0x", 16), 0);

    // The 12 counts significant digits, not decimals: two zeros precede 273000000000, which makes
    // 14 places after the point. Trailing zeros are kept.
    EXPECT_EQ(devices::FormatDouble(0.00273, 12, true), "0.00273000000000");
    EXPECT_EQ(devices::FormatDouble(-0.163, 12, true), "-0.163000000000");
    // Here the 10 counts decimals, and a plus sign is written for positive numbers too.
    EXPECT_EQ(devices::FormatScientific(186.246316, 10), "+1.8624631600e+02");
    EXPECT_EQ(devices::FormatScientific(-0.0001538642366, 10), "-1.5386423660e-04");
}

} // namespace
