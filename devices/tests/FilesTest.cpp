#include "Fakes.h"
#include "TempConfigDir.h"

#include "devices/Config.h"
#include "devices/OceanOpticsCCD.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class FilesTest : public ::testing::Test {
protected:
    TempConfigDir dir;
};

const char kPemDefaults[] = "######################################\r\n"
                            "#\r\n"
                            "# PEM Control Parameters\r\n"
                            "#\r\n"
                            "# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n"
                            "#           *** DO NOT EDIT ***\r\n"
                            "#\r\n"
                            "PEMintcpt:-0.163000000000\r\n"
                            "PEMslope:0.00273000000000\r\n"
                            "PEMcurve:0.00000000000\r\n"
                            "#\r\n"
                            "CDretard:1.84100000000\r\n"
                            "LDretard:2.40500000000\r\n"
                            "FPretard:2.40500000000\r\n"
                            "ORDretard:2.40500000000\r\n"
                            "#\r\n"
                            "#\r\n";

TEST_F(FilesTest, PemControlFileRoundTrip) {
    FakePem first; // no file: the defaults stay
    ASSERT_EQ(first.WriteControlConfig(), 0u);
    EXPECT_EQ(dir.Read("Devices/PEMControl.conf"), kPemDefaults);

    FakePem second;
    ASSERT_TRUE(second.Initialise()); // reads the file once, then the page edits
    second.PEMslope = 0.0031234567890123;
    second.FPretard = 2.5;
    second.PEMcurve = -1.5e-7;
    ASSERT_EQ(second.WriteControlConfig(), 0u);
    std::string written = dir.Read("Devices/PEMControl.conf");

    FakePem third;
    ASSERT_TRUE(third.Initialise());
    EXPECT_DOUBLE_EQ(third.PEMslope, 0.00312345678901);
    EXPECT_EQ(third.FPretard, 2.5);
    EXPECT_EQ(third.PEMcurve, -1.5e-7);
    EXPECT_EQ(third.CDretard, 1.841);
    ASSERT_EQ(third.WriteControlConfig(), 0u);
    EXPECT_EQ(dir.Read("Devices/PEMControl.conf"), written);
}

TEST_F(FilesTest, PemReadsTheFileOnceAndMissingKeysAreZero) {
    dir.Write("Devices/PEMControl.conf", "PEMintcpt:-0.2\r\nPEMslope:0.003\r\nCDretard:1.9\r\n");
    FakePem pem;
    EXPECT_TRUE(pem.ReadControlConfig());
    EXPECT_EQ(pem.PEMintcpt, -0.2);
    EXPECT_EQ(pem.PEMslope, 0.003);
    EXPECT_EQ(pem.PEMcurve, 0.0); // absent: 0.0, not the default
    EXPECT_EQ(pem.CDretard, 1.9);
    EXPECT_EQ(pem.ORDretard, 0.0);

    dir.Write("Devices/PEMControl.conf", "PEMslope:0.5\r\n");
    EXPECT_TRUE(pem.ReadControlConfig());
    EXPECT_EQ(pem.PEMslope, 0.003);
}

TEST_F(FilesTest, WritersAnswerOneWhenTheyCannot) {
    FakePem pem;
    pem.initialised = false;
    EXPECT_EQ(pem.WriteControlConfig(), 1u);
    FakeApd apd;
    apd.initialised = false;
    EXPECT_EQ(apd.WriteConfig(), 1u);
    FakeKvr kvr;
    kvr.initialised = false;
    EXPECT_EQ(kvr.WriteConfig(), 1u);
    EXPECT_EQ(dir.CountEntries("Devices"), 0);

    // Without the Devices folder nothing can be written.
    std::filesystem::remove_all(dir.PathOf("Devices"));
    pem.initialised = apd.initialised = kvr.initialised = true;
    EXPECT_EQ(pem.WriteControlConfig(), 1u);
    EXPECT_EQ(apd.WriteConfig(), 1u);
    EXPECT_EQ(kvr.WriteConfig(), 1u);
    FakePda pda;
    EXPECT_EQ(pda.WriteConfig(), 1u);
    OceanOpticsCCD ccd;
    ccd.ReadConfig(); // its defaults: it has settings to write
    EXPECT_EQ(ccd.WriteConfig(), 1u);
}

TEST_F(FilesTest, ApdAndKvrBlocks) {
    FakeApd apd;
    ASSERT_EQ(apd.WriteConfig(), 0u);
    const char* apdText = "###################################################\r\n"
                          "# APD Control Parameters\r\n"
                          "#\r\n"
                          "#\r\n"
                          "# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n"
                          "#      *** Do NOT EDIT ***\r\n"
                          "#\r\n"
                          "#\r\n";
    EXPECT_EQ(dir.Read("Devices/APD.conf"), apdText);
    EXPECT_TRUE(apd.ReadControlConfig());

    FakeKvr kvr;
    ASSERT_EQ(kvr.WriteConfig(), 0u);
    std::string kvrText = apdText;
    kvrText.replace(kvrText.find("APD"), 3, "KVR");
    EXPECT_EQ(dir.Read("Devices/KVR.conf"), kvrText);
}

const char kPdaConf[] = "######################################\r\n"
                        "#\r\n"
                        "# PDA Control Parameters\r\n"
                        "#\r\n"
                        "# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n"
                        "#           *** DO NOT EDIT ***\r\n"
                        "#\r\n"
                        "arraySize:256\r\n"
                        "a0:+1.8624631600e+02\r\n"
                        "a1:+2.1705738360e+00\r\n"
                        "a2:-1.5386423660e-04\r\n"
                        "#\r\n"
                        "\r\n";

TEST_F(FilesTest, PdaConfigRoundTripAndWavelengths) {
    FakePda missing;
    EXPECT_FALSE(missing.Initialise());

    dir.Write("Devices/PDA.conf", "a0:186.246316\na1:2.170573836\na2:-0.0001538642366\n");
    FakePda pda;
    ASSERT_TRUE(pda.Initialise());
    EXPECT_EQ(pda.GetArraySize(), 256); // the default
    auto table = pda.GetWavelengths();
    ASSERT_EQ(table.size(), 256u);
    EXPECT_NEAR(table.front(), 188.41673f, 1e-4);
    EXPECT_NEAR(table.back(), 731.82959f, 1e-4);

    ASSERT_EQ(pda.WriteConfig(), 0u);
    EXPECT_EQ(dir.Read("Devices/PDA.conf"), kPdaConf);
    FakePda again;
    ASSERT_TRUE(again.Initialise());
    ASSERT_EQ(again.WriteConfig(), 0u);
    EXPECT_EQ(dir.Read("Devices/PDA.conf"), kPdaConf);
    EXPECT_EQ(again.GetWavelengths(), table);
}

TEST_F(FilesTest, PdaRefusesADegenerateOrHugeTable) {
    struct Case {
        const char* text;
    };
    const Case cases[] = {{"a0:0\na1:2.0\n"},
                          {"a0:186\na1:0\n"},
                          {"a0:186\na1:2\narraySize:0\n"},
                          {"a0:186\na1:2\narraySize:-5\n"},
                          {"a0:186\na1:2\narraySize:2000000000\n"}};
    for (const Case& c : cases) {
        dir.Write("Devices/PDA.conf", c.text);
        FakePda pda;
        EXPECT_TRUE(pda.Initialise()) << c.text;
        EXPECT_TRUE(pda.GetWavelengths().empty()) << c.text;
    }
}

TEST_F(FilesTest, PdaPresetsMatchAndRoundTrip) {
    dir.Write("Devices/PDA.conf", "a0:186\na1:2\n");
    dir.Write("Devices/PDA_2.conf", "integrationPeriod:500\r\nscanPeriod:800\r\ngain:20\r\n"
                                    "offset:0.1\r\n");
    dir.Write("Devices/PDA_3.conf", "# only defaults\n");

    struct Case {
        double offset;
        int expected;
    };
    const Case cases[] = {{0.1, 1}, {0.10005, 1}, {0.09995, 1}, {0.1002, -1}};
    for (const Case& c : cases) {
        FakePda pda;
        pda.SetCurrent(c.offset, 20, 800, 500);
        ASSERT_TRUE(pda.Initialise());
        EXPECT_EQ(pda.GetCurrentPreset(), c.expected) << c.offset;
    }

    FakePda pda;
    pda.SetCurrent(0.0, 40, 921, 1000); // the defaults of preset 3
    ASSERT_TRUE(pda.Initialise());
    EXPECT_EQ(pda.GetPreset(0).gain, 0); // no file: left at zero
    EXPECT_EQ(pda.GetPreset(1).offset, 0.1);
    ASSERT_EQ(pda.GetCurrentPreset(), 2);
    EXPECT_EQ(pda.GetPresetIntegrationPeriod(), 1000);
    EXPECT_EQ(pda.GetPresetScanPeriod(), 921);
    EXPECT_EQ(pda.GetPresetGain(), 40);

    EXPECT_TRUE(pda.WritePresetFile(-0.25, 30, 900, 1200, true));
    const char* preset3 = "# PDA Preset Configuration #3\r\n"
                          "integrationPeriod:1200\r\n"
                          "scanPeriod:900\r\n"
                          "gain:30\r\n"
                          "offset:-0.25\r\n";
    EXPECT_EQ(dir.Read("Devices/PDA_3.conf"), preset3);
    EXPECT_EQ(pda.GetPresetOffset(), -0.25);

    FakePda reread;
    reread.SetCurrent(-0.25, 30, 900, 1200);
    ASSERT_TRUE(reread.Initialise());
    EXPECT_EQ(reread.GetCurrentPreset(), 2);
    EXPECT_TRUE(reread.WritePresetFile(-0.25, 30, 900, 1200, true));
    EXPECT_EQ(dir.Read("Devices/PDA_3.conf"), preset3);

    // Without a current preset nothing is stored or written.
    FakePda none;
    none.SetCurrent(9.0, 1, 1, 1);
    ASSERT_TRUE(none.Initialise());
    EXPECT_EQ(none.GetCurrentPreset(), -1);
    EXPECT_EQ(none.GetPresetGain(), 0);
    EXPECT_TRUE(none.WritePresetFile(1.0, 2, 3, 4, true));
    EXPECT_EQ(dir.Read("Devices/PDA_3.conf"), preset3);
}

TEST_F(FilesTest, CcdConfigRoundTrip) {
    OceanOpticsCCD ccd;
    EXPECT_FALSE(ccd.Initialise());
    EXPECT_EQ(ccd.ReadConfig(), 0x10600000u);
    EXPECT_EQ(ccd.GetIntegrationTime(), 2);
    EXPECT_EQ(ccd.GetScansToAverage(), 3);
    EXPECT_EQ(ccd.GetBoxcarWidth(), 4);

    ASSERT_EQ(ccd.WriteConfig(), 0u);
    const char* text = "# Configuration file for Ocean Optic CCD.\r\n"
                       "integrationPeriod:2\r\n"
                       "scanstoaverage:3\r\n"
                       "boxcarWidth:4\r\n";
    EXPECT_EQ(dir.Read("Devices/CCD.conf"), text);

    dir.Write("Devices/CCD.conf", "integrationPeriod:150\nscanstoaverage:8\nboxcarWidth:1\n");
    OceanOpticsCCD other;
    EXPECT_EQ(other.ReadConfig(), 0u);
    EXPECT_EQ(other.GetIntegrationTime(), 150);
    EXPECT_EQ(other.GetScansToAverage(), 8);
    EXPECT_EQ(other.GetBoxcarWidth(), 1);
    ASSERT_EQ(other.WriteConfig(), 0u);
    std::string written = dir.Read("Devices/CCD.conf");
    OceanOpticsCCD third;
    EXPECT_EQ(third.ReadConfig(), 0u);
    ASSERT_EQ(third.WriteConfig(), 0u);
    EXPECT_EQ(dir.Read("Devices/CCD.conf"), written);
}

// A device whose settings were never read holds no values of its own: it
// leaves its file as it is rather than write zeros over it.
TEST_F(FilesTest, ACcdNeverReadLeavesItsFileAlone) {
    const std::string original = "integrationPeriod:2\r\nscanstoaverage:3\r\nboxcarWidth:4\r\n";
    dir.Write("Devices/CCD.conf", original);
    OceanOpticsCCD ccd;
    EXPECT_EQ(ccd.WriteConfig(), 1u);
    EXPECT_EQ(dir.Read("Devices/CCD.conf"), original);
    // Once read, it writes what it holds.
    ASSERT_EQ(ccd.ReadConfig(), 0u);
    EXPECT_EQ(ccd.WriteConfig(), 0u);
    OceanOpticsCCD again;
    ASSERT_EQ(again.ReadConfig(), 0u);
    EXPECT_EQ(again.GetBoxcarWidth(), 4);
}

TEST(CcdWithoutDriver, RecordsTheErrorAndNotifiesOnlyInitialise) {
    OceanOpticsCCD ccd;
    Listener ch[10];
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(ccd.RegisterCallback(i, Listener::Callback, ch[i].Context()), 0);
    EXPECT_EQ(ccd.RegisterCallback(10, Listener::Callback, ch[0].Context()), 0);

    ccd.SetIntegrationTime(100);
    EXPECT_EQ(ccd.GetLastError(), "Invalid CCD Scope Object!");
    EXPECT_EQ(ccd.GetIntegrationTime(), 0);
    ccd.SetScansToAverage(5);
    ccd.SetBoxcarWidth(2);
    ccd.StopAcquire();
    ccd.AcquireSpectrum();
    EXPECT_TRUE(ccd.GetWavelengths().empty());
    EXPECT_TRUE(ccd.GetIntensities().empty());
    EXPECT_EQ(ccd.GetScopeName(), "None");
    EXPECT_FALSE(ccd.IsBusy());

    EXPECT_FALSE(ccd.InitialiseScope());
    EXPECT_FALSE(ccd.IsConnected());
    ASSERT_EQ(ch[0].heard.size(), 1u);
    EXPECT_EQ(ch[0].heard[0].a, 0u);
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(ch[i].heard.empty()) << i;
}

} // namespace
