#include "Fakes.h"
#include "ShuFakes.h"
#include "TempConfigDir.h"

#include <gtest/gtest.h>

namespace {

// A profile over times -10 .. 0 with positions rising by `step` per sample.
ScriptedKshu::Profile Ramp(double step, int samples = 11) {
    ScriptedKshu::Profile profile;
    for (int i = 0; i < samples; ++i) {
        profile.t.push_back(i - (samples - 1));
        profile.p.push_back(step * i);
    }
    return profile;
}

class KshuAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        kshu.SetCellVolume(20.0);
        kshu.SetDeadVolume(9.0);
        kshu.SetUlsPerCountPerMl(0.5);
        kshu.SetSyringeVolume(2, 1.0);
        kshu.SetSyringeVolume(3, 1.0); // k2 = (1 + 1) x 0.5 = 1 per count
    }
    ScriptedKshu kshu;
    KshuTransducerRecord record;
};

TEST_F(KshuAnalysisTest, SingleMixDeadTimeVolumeAndFlowRate) {
    kshu.drive2 = Ramp(10.0); // 0 .. 100 counts
    record.unused = 42.0f;
    ASSERT_EQ(kshu.ReadStopTransducer(&record), 0u);
    EXPECT_EQ(kshu.drivesRead, std::vector<int>({2}));
    EXPECT_EQ(record.drives, 2);
    EXPECT_EQ(record.twoDrive, 0);
    EXPECT_FLOAT_EQ(record.cellVolume, 20.0f);
    EXPECT_FLOAT_EQ(record.unused, 42.0f);
    // Reaching 100 - 29 = 71 at -2.9 and 100 - 9 = 91 at -0.9.
    EXPECT_FLOAT_EQ(record.deadTime, 1.9f);
    EXPECT_FLOAT_EQ(record.drive1Volume, 0.0f);
    EXPECT_FLOAT_EQ(record.drive2Volume, 100.0f);
    EXPECT_FLOAT_EQ(record.totalVolume, 100.0f);
    // Samples 10 and 5: 50 counts in 5, x 2 ml x 0.5 / 1000.
    EXPECT_FLOAT_EQ(record.flowRate, 0.01f);
}

TEST_F(KshuAnalysisTest, SequentialMixWithoutStopTransducer) {
    kshu.SetTwoDrive(true);
    kshu.SetUlsPerCountPerMl(1.0);
    for (int i = 0; i < 4; ++i)
        kshu.SetSyringeVolume(i, 0.5); // k1 = k2 = 1
    kshu.SetAgingVolume(50.0);
    kshu.drive1 = Ramp(20.0); // 0 .. 200
    kshu.drive2 = Ramp(10.0); // 0 .. 100
    ASSERT_EQ(kshu.ReadStopTransducer(&record), 0u);
    EXPECT_EQ(kshu.drivesRead, std::vector<int>({1, 2}));
    EXPECT_EQ(record.drives, 3);
    EXPECT_EQ(record.twoDrive, 1);
    // P3 = 200 - (50 - 71 x 0.5) = 185.5 at -0.725; P4 = 195.5 at -0.225.
    EXPECT_FLOAT_EQ(record.deadTime, 1.9f);
    EXPECT_FLOAT_EQ(record.agingTime, -1.425f);
    EXPECT_FLOAT_EQ(record.drive1Volume, 200.0f);
    EXPECT_FLOAT_EQ(record.drive2Volume, 100.0f);
    EXPECT_FLOAT_EQ(record.totalVolume, 300.0f);
    EXPECT_FLOAT_EQ(record.flowRate, 0.01f);

    // An aging loop smaller than the flush warns, with the record filled.
    kshu.SetAgingVolume(0.0);
    record = {};
    EXPECT_EQ(kshu.ReadStopTransducer(&record), rc::kShuAgingLoopEmptied);
    EXPECT_FLOAT_EQ(record.totalVolume, 300.0f);
    EXPECT_FLOAT_EQ(record.flowRate, 0.01f);
}

TEST_F(KshuAnalysisTest, SequentialMixSeenByTheStopTransducer) {
    kshu.SetTwoDrive(true);
    kshu.SetHasStopTransducer(true);
    kshu.SetUlsPerCountPerMl(1.0);
    kshu.SetStopSyringeVolume(1.0); // ks = 1
    kshu.SetDeadVolume(2.0);
    kshu.SetCellVolume(3.0);
    kshu.SetSyringeVolume(3, 4.0);
    // Drive 1 pushes 2 per sample up to sample 10, a knee of 0.5, then
    // drive 2 pushes 2 per sample; times -20 .. 0.
    ScriptedKshu::Profile profile;
    for (int i = 0; i <= 20; ++i) {
        profile.t.push_back(i - 20);
        profile.p.push_back(i <= 10 ? 2.0 * i : 20.5 + 2.0 * (i - 11));
    }
    kshu.drive2 = profile;
    ASSERT_EQ(kshu.ReadStopTransducer(&record), 0u);
    EXPECT_EQ(kshu.drivesRead, std::vector<int>({2}));
    EXPECT_EQ(record.drives, 2);
    EXPECT_EQ(record.hasStopTransducer, 1);
    EXPECT_FLOAT_EQ(record.drive1Volume, 20.5f);
    EXPECT_FLOAT_EQ(record.drive2Volume, 18.0f);
    EXPECT_FLOAT_EQ(record.deadTime, 2.0f);   // samples 19 and 17
    EXPECT_FLOAT_EQ(record.agingTime, 12.0f); // samples 7 and 5
    EXPECT_FLOAT_EQ(record.flowRate, 0.001925f);

    // Searches that run past the first sample.
    kshu.SetDeadVolume(100.0);
    EXPECT_EQ(kshu.ReadStopTransducer(&record), KSHU::kDriveProfileError);
}

TEST_F(KshuAnalysisTest, ShortOrFlatProfilesAndMissingScalesAreErrorsNotCrashes) {
    struct Case {
        const char* name;
        bool twoDrive;
        bool stop;
        double scale;
        ScriptedKshu::Profile drive1;
        ScriptedKshu::Profile drive2;
        ResultCode expected;
    };
    ScriptedKshu::Profile empty;
    ScriptedKshu::Profile stalled = Ramp(10.0);
    for (double& t : stalled.t)
        t = 0.0; // every sample at the same time
    ScriptedKshu::Profile unequal = Ramp(10.0);
    unequal.t.resize(3);
    const Case cases[] = {
        {"single, empty", false, false, 0.5, {}, empty, KSHU::kDriveProfileError},
        {"single, one sample", false, false, 0.5, {}, Ramp(10.0, 1), KSHU::kDriveProfileError},
        {"single, no scale", false, false, 0.0, {}, Ramp(10.0), rc::kShuDivideByZero},
        {"single stop, no scale", false, true, 0.0, {}, Ramp(10.0), rc::kShuDivideByZero},
        {"single, stalled clock", false, false, 0.5, {}, stalled, rc::kShuDivideByZero},
        {"single, unequal lists", false, false, 0.5, {}, unequal, 0},
        {"sequential, drive 1 empty", true, false, 0.5, empty, Ramp(10.0),
         KSHU::kDriveProfileError},
        {"sequential, drive 2 short", true, false, 0.5, Ramp(10.0), Ramp(10.0, 1),
         KSHU::kDriveProfileError},
        {"sequential, no scale", true, false, 0.0, Ramp(10.0), Ramp(10.0), rc::kShuDivideByZero},
        {"transducer, empty", true, true, 0.5, {}, empty, KSHU::kDriveProfileError},
        {"transducer, no scale", true, true, 0.0, {}, Ramp(10.0), rc::kShuDivideByZero},
        {"transducer, stalled clock", true, true, 0.5, {}, stalled, rc::kShuDivideByZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKshu unit;
        unit.SetTwoDrive(c.twoDrive);
        unit.SetHasStopTransducer(c.stop);
        unit.SetUlsPerCountPerMl(c.scale);
        unit.SetSyringeVolume(0, 1.0);
        unit.SetSyringeVolume(2, 1.0);
        unit.drive1 = c.drive1;
        unit.drive2 = c.drive2;
        KshuTransducerRecord out;
        EXPECT_EQ(unit.ReadStopTransducer(&out), c.expected);
    }

    ScriptedKshu failing;
    failing.profileResult = 0x10271400;
    EXPECT_EQ(failing.ReadStopTransducer(&record), 0x10271400u);
    failing.transducer = false;
    EXPECT_EQ(failing.ReadStopTransducer(&record), KSHU::kNoTransducerData);
    // The placeholder returns no profile at all.
    NullSHU placeholder;
    placeholder.SetUlsPerCountPerMl(1.0);
    EXPECT_EQ(placeholder.ReadStopTransducer(&record), KSHU::kDriveProfileError);
}

TEST(Kshu, SyringeAccessorsAndShots) {
    ScriptedKshu kshu;
    EXPECT_STREQ(kshu.KSHU::GetName(), "Device");
    EXPECT_EQ(kshu.GetSolution(4), "Invalid syringe");
    EXPECT_EQ(kshu.GetConcentration(4), -1.0);
    EXPECT_EQ(kshu.GetConcentrationUnits(-1), "");
    EXPECT_EQ(kshu.GetSyringeVolume(4), -1.0);
    EXPECT_EQ(kshu.GetConcentrationUnits(0), "mM");
    kshu.SetSolution(4, "lost");
    kshu.SetSyringeVolume(1, 0.0);
    EXPECT_EQ(kshu.GetSyringeVolume(1), 1e-6);
    kshu.SetStopSyringeVolume(-2.0);
    EXPECT_EQ(kshu.GetStopSyringeVolume(), 1.0);
    EXPECT_TRUE(kshu.IsKinetic());
    EXPECT_EQ(kshu.KSHU::QueryCapability(0), 1);

    Listener shots;
    EXPECT_EQ(kshu.RegisterCallback(2, Listener::Callback, shots.Context()), 1);
    kshu.RegisterCallback(0, Listener::Callback, shots.Context());
    EXPECT_EQ(kshu.SetShotCount(12), 12);
    EXPECT_EQ(kshu.StartTimers(), 0u);
    ASSERT_EQ(shots.heard.size(), 1u);
    EXPECT_EQ(shots.heard[0].a, 12u);
}

TEST(Kshu, ConfigurationFileReadsWritesAndReadsBack) {
    TempConfigDir dir;
    {
        ScriptedKshu kshu;
        EXPECT_EQ(kshu.ReadConfig(), 0u); // no file: nothing changes
        EXPECT_EQ(kshu.GetCellType(), "Stopped Flow");
        EXPECT_EQ(kshu.GetMaxShots(), 25);
    }
    dir.Write("Devices/KSHU.conf", "solution1:Buffer\r\nconcentration1:2.5\r\n"
                                   "syringeVolume1:0\r\nsyringeVolume2:2.5\r\n"
                                   "maxnshots:0\r\nulspercntperml:0\r\nptdAutomatic:Yes\r\n"
                                   "hasStopTransducer:3\r\n");
    ScriptedKshu kshu;
    kshu.SetUlsPerCountPerMl(0.75);
    ASSERT_TRUE(kshu.Initialise());
    EXPECT_EQ(kshu.GetSolution(0), "Buffer");
    EXPECT_EQ(kshu.GetSolution(1), "solution2"); // a missing text reads as its key
    EXPECT_EQ(kshu.GetConcentration(0), 2.5);
    EXPECT_EQ(kshu.GetSyringeVolume(0), 1e-6);
    EXPECT_EQ(kshu.GetSyringeVolume(1), 2.5);
    EXPECT_EQ(kshu.GetMaxShots(), 25);
    EXPECT_EQ(kshu.GetShotCount(), 25);
    EXPECT_EQ(kshu.GetUlsPerCountPerMl(), 0.75);
    EXPECT_EQ(kshu.GetPathLength(), 0.0);
    EXPECT_EQ(kshu.GetStopSyringeVolume(), 1.0);
    EXPECT_TRUE(kshu.GetPtdAutomatic());
    EXPECT_TRUE(kshu.HasStopTransducer());

    // Write a full description and read it back.
    kshu.SetSolution(2, "Enzyme\nmaxnshots:1"); // a line break cannot add a key
    kshu.SetConcentration(2, 0.000123456789);
    kshu.SetConcentrationUnits(3, "uM");
    kshu.SetPathLength(2.0);
    kshu.SetCellType("Fluorescence");
    kshu.SetAgingVolume(33.3);
    kshu.SetMaxShots(40);
    kshu.SetSyringeVolume(3, 2.5);
    kshu.SetUlsPerCountPerMl(0.125);
    ASSERT_EQ(kshu.KSHU::WriteConfig(), 0u);
    std::string text = dir.Read("Devices/KSHU.conf");
    EXPECT_EQ(
        text.rfind("#\r\n# Generic sample handling parameters.\r\n#\r\n"
                   "# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n#     **** DO NOT EDIT ****\r\n"
                   "#\r\nsolution1:Buffer\r\n",
                   0),
        0u);
    EXPECT_NE(text.find("\r\nptdAutomatic:yes\r\nptdMaxHold:0\r\nptdOffset:0\r\nmaxnshots:40\r\n"
                        "hasAnyTransducer:1\r\nhasStopTransducer:1\r\nulspercntperml:0.125\r\n"
                        "#\r\n# End of KSHU.conf\r\n"),
              std::string::npos);

    ScriptedKshu copy;
    ASSERT_TRUE(copy.Initialise());
    EXPECT_EQ(copy.GetSolution(2), "Enzyme maxnshots:1");
    EXPECT_EQ(copy.GetConcentration(2), 0.000123456789);
    EXPECT_EQ(copy.GetConcentrationUnits(3), "uM");
    EXPECT_EQ(copy.GetPathLength(), 2.0);
    EXPECT_EQ(copy.GetCellType(), "Fluorescence");
    EXPECT_EQ(copy.GetAgingVolume(), 33.3);
    EXPECT_EQ(copy.GetMaxShots(), 40);
    EXPECT_EQ(copy.GetShotCount(), 40);
    EXPECT_EQ(copy.GetSyringeVolume(3), 2.5);
    EXPECT_EQ(copy.GetUlsPerCountPerMl(), 0.125);
    EXPECT_TRUE(copy.HasStopTransducer());

    // The placeholder never writes the file.
    NullSHU placeholder;
    EXPECT_EQ(placeholder.WriteConfig(), 0u);
}

TEST(Sshu, ShotCountFollowsTheSmallestSyringe) {
    SSHU sshu;
    EXPECT_EQ(sshu.GetSyringeName(0), "Invalid syringe");
    EXPECT_EQ(sshu.GetSolution(5), "");
    EXPECT_EQ(sshu.GetShotVolume(5), -1.0);
    EXPECT_EQ(sshu.UpdateShotCount(), 0); // no shot volume: 10000, stored as 0
    sshu.SetRemainingVolume(1, 1.0);
    sshu.SetRemainingVolume(2, 0.3);
    sshu.SetShotVolume(1, 0.1);
    EXPECT_EQ(sshu.GetShotCount(), 10); // 1.0 / 0.1 with the 1e-6 margin
    sshu.SetShotVolume(2, 0.1);
    EXPECT_EQ(sshu.GetShotCount(), 3);
    sshu.SetSyringeVolume(1, 0.0);
    EXPECT_EQ(sshu.GetSyringeVolume(1), 1e-6);
    sshu.SetFillVolume(1, -1.0);
    EXPECT_EQ(sshu.GetFillVolume(1), 0.0);
    Listener listener;
    EXPECT_EQ(sshu.RegisterCallback(5, Listener::Callback, listener.Context()), 1);
    EXPECT_NE(sshu.RegisterCallback(4, Listener::Callback, listener.Context()), 0);
}

} // namespace
