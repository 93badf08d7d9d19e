// The voltage engine's kinetic traces on the scripted fakes and the fake
// clock: whole and live traces, the trigger modes with the stopped-flow
// unit, and the drive profiles written after a triggered run.

#include "VoltFixture.h"

#include "acquisition/DeleteMatchingFiles.h"
#include "support/MessageBox.h"

#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets up the store and the scripted fakes for one kinetic trace. UseTrace has to run before
// Build, because the engine reads the store's dimensions and options while it is constructed.
class VoltKinetic : public VoltFixture {
protected:
    // A trace of three times on detectors 4 and 5.
    void UseTrace(const std::string& time = "Time", bool live = false) {
        // Written on every call, so a trace does not depend on the value an earlier one left in
        // this global.
        LiveKineticSetting = live;
        raw = MakeStore({"Voltage", "Count", "HV"}, {MakeDimension("Channel", {4, 5}),
                                                     MakeDimension(time, {0.1f, 0.2f, 2.5f})});
        // One value per time. The two detectors get different values, so swapped channels would
        // show up in Slice.
        fakes.acquire.QueueChannelValues(4, {1, 2, 3});
        fakes.acquire.QueueChannelValues(5, {4, 5, 6});
        // Two polls report an acquisition still running; after them the default of 0 lets the
        // trace end.
        fakes.script.Queue("Acquire::IsAcquiring", {1, 1});
        fakes.script.SetDefault("Acquire::IsAcquiring", 0);
    }
    // Ten shots keep the unit from counting as empty. A test that wants another device or an empty
    // unit overrides this afterwards.
    void UseStoppedFlow() {
        fakes.shu.SelectDevice(vSHU::kKSHU);
        fakes.kshu.SetShotCount(10);
    }
    // Reads property p over the three times of UseTrace. The channel is a position in the
    // "Channel" dimension, not a detector number: 0 is detector 4 and 1 is detector 5.
    std::vector<float> Slice(int p, int channel) {
        std::vector<float> out;
        for (int k = 0; k < 3; ++k) {
            out.push_back(ValueAt(raw, p, {channel, k}));
        }
        return out;
    }
};

// A folder of the test's own as $TMPDIR while it lives.
class ScopedTmpDir {
public:
    ScopedTmpDir() {
        const char* previous = std::getenv("TMPDIR");
        // Remembers whether the variable existed at all, so that the destructor can tell an unset
        // TMPDIR from one set to an empty string.
        m_had = previous != nullptr;
        if (m_had) {
            // Copied before setenv below, which may invalidate the pointer getenv returned.
            m_previous = previous;
        }
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(m_had && *previous ? previous : "/tmp") + "/qmkin-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards. If it fails, m_path stays empty, which tests can check through Path().
        if (mkdtemp(pattern.data())) {
            m_path = pattern;
        }
        setenv("TMPDIR", m_path.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_had) {
            setenv("TMPDIR", m_previous.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::string command = "rm -rf '" + m_path + "'";
        // An empty path means that no folder was created, so there is nothing to remove.
        if (!m_path.empty()) {
            [[maybe_unused]] int ignored = std::system(command.c_str());
        }
    }
    const std::string& Path() const { return m_path; }

private:
    bool m_had = false;
    std::string m_previous;
    std::string m_path;
};

} // namespace

TEST_F(VoltKinetic, WholeTraceIsStoredAndHandedOverOnceChannelWithoutDeviceReadsHVZero) {
    UseTrace();
    fakes.Channel(4).hv = 640.0;
    // Takes away the device of detector 5 but not its signal: the values queued for channel 5
    // still arrive as 4, 5, 6, while its high voltage is stored as 0.
    g_DetectorChannel[5] = nullptr;
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(States(), (std::vector<int>{17, 18, 22, 23, 24, 26, 27}));
    // All three times are handed over in a single call; the live path, which reports point by
    // point, must stay silent.
    EXPECT_EQ(client->Count("ProcessPoint(1)"), 1);
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
    EXPECT_EQ(Slice(0, 0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Slice(0, 1), (std::vector<float>{4, 5, 6}));
    // Property 2 is "HV". The one voltage of detector 4 is stored at all three times.
    EXPECT_EQ(Slice(2, 0), (std::vector<float>{640, 640, 640}));
    EXPECT_EQ(Slice(2, 1), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(fakes.script.CallsOf("Acquire::StartTimedAcquisition"),
              (std::vector<std::string>{"Acquire::StartTimedAcquisition(3)"}));
}

TEST_F(VoltKinetic, LiveTraceHandsEveryPointOverOnceEvenInBursts) {
    UseTrace("Time", true);
    // The answers cover no frame yet (-1), the first frame, the same frame seen twice more, and a
    // jump from 0 to 2. Repeats must add no update and the jump must deliver points 1 and 2, which
    // makes three updates in all.
    fakes.script.Queue("Acquire::GetCurrentCopiedFrame", {-1, 0, 0, 0, 2});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 3);
    EXPECT_EQ(client->Count("ProcessPoint"), 0);
    EXPECT_EQ(LastLivePoint.load(), 2);
}

TEST_F(VoltKinetic, TriggerModesDriveTheStoppedFlowUnitOrWaitForTheRemoteTrigger) {
    const struct {
        const char* time;
        int selection;
        std::vector<std::string> calls;
        // Timer enables before the run; enables below is the value expected after it. With
        // "-trigger", bit 0x10 follows "-ptd": 0x13 becomes 3 without it, and 0x3 becomes 19
        // (0x13) with it. "-pretrigger" starts from 0x13 and expects no EnableTimers call.
        uint32_t before;
        // With "-ptd" this is 2500, a thousand times the trace's last time of 2.5; without it the
        // delay stays 0.
        int32_t delay;
        uint32_t enables;
    } cases[] = {
        {"Time -trigger",
         vSHU::kKSHU,
         {"KSHU::EnableTimers(3)", "KSHU::StartDelays()", "KSHU::StartTimers()"},
         0x13,
         0,
         3},
        {"Time -trigger -ptd",
         vSHU::kKSHU,
         {"KSHU::SetPostTriggerDelay(2500)", "KSHU::EnableTimers(19)", "KSHU::StartDelays()",
          "KSHU::StartTimers()"},
         0x3,
         2500,
         19},
        {"Time -pretrigger -ptd",
         vSHU::kKSHU,
         {"KSHU::SetPostTriggerDelay(2500)", "KSHU::StartDelays()", "KSHU::StartTimers()"},
         0x13,
         2500,
         0x13},
        {"Time -remotetrigger", vSHU::kVR5000, {}, 0x13, 0, 0x13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        UseTrace(c.time);
        UseStoppedFlow();
        // Has to follow UseStoppedFlow, which selects the stopped-flow unit itself; the remote
        // trigger case needs the other device.
        fakes.shu.SelectDevice(c.selection);
        fakes.kshu.timerEnables = c.before;
        fakes.kshu.postTriggerDelay = 0;
        // Three polls without a trigger come before the one that reports it, so the remote trigger
        // case has to wait before it can acquire.
        fakes.script.Queue("VR5K::TriggerState", {0, 0, 0, 1});
        // Cleared after the set-up, so that the calls compared below start with Build.
        fakes.script.ClearCalls();
        Build();
        EXPECT_TRUE(RunToEnd());
        std::vector<std::string> calls = fakes.script.CallsOf("KSHU::");
        // Reading the transducer and the profiles belongs to the end of a triggered run; the table
        // lists just the calls that prepare and start it.
        std::erase_if(calls, [](const std::string& call) {
            return call.starts_with("KSHU::ReadStopTransducer") ||
                   call.starts_with("KSHU::ReadDriveProfile");
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(fakes.kshu.postTriggerDelay, c.delay);
        EXPECT_EQ(fakes.kshu.timerEnables, c.enables);
        EXPECT_EQ(client->Count("ProcessPoint"), 1);
        client.reset();
    }
}

TEST_F(VoltKinetic, EmptyStoppedFlowUnitPausesAndRemoteTriggerWaitsUntilAborted) {
    UseTrace("Time -trigger");
    UseStoppedFlow();
    // Overrides the ten shots of UseStoppedFlow, so the run stops in the paused state with one
    // error.
    fakes.kshu.SetShotCount(0);
    Build();
    EXPECT_TRUE(StepUntil(StatePaused, 1000));
    EXPECT_EQ(Errors(), (std::vector<ResultCode>{rc::kShuEmpty}));
    client.reset();

    UseTrace("Time -remotetrigger");
    fakes.shu.SelectDevice(vSHU::kVR5000);
    Build();
    ASSERT_TRUE(StepUntil(StatePreTrigger));
    // No trigger is queued this time, so the state has to hold through 2000 further steps; waiting
    // must not time out into an acquisition.
    for (int i = 0; i < 2000; ++i) {
        client->Step();
    }
    EXPECT_EQ(State(), StatePreTrigger);
    client->Abort();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("ProcessPoint"), 0);
}

TEST_F(VoltKinetic, DriveProfilesAreWrittenToTheTemporaryFolderAndReadBack) {
    ScopedTmpDir tmp;
    ASSERT_FALSE(tmp.Path().empty());
    mkdir((tmp.Path() + "/Quellmark").c_str(), 0700);
    // A leftover of an earlier run, which must be gone after this one.
    std::ofstream(tmp.Path() + "/Quellmark/RamTX7.dsa") << "old";
    // Declared before the scope object that points to it, so it is destroyed after it.
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter usePresenter(&presenter);

    UseTrace("Time -trigger");
    UseStoppedFlow();
    fakes.kshu.timerEnables = 0x3; // both drives: sequential mixing
    fakes.kshu.transducer.drives = 0x3;
    fakes.kshu.transducer.deadTime = 0.002f;
    fakes.kshu.transducer.agingTime = 0.5f;
    fakes.kshu.transducer.drive1Volume = 60.0f;
    fakes.kshu.transducer.drive2Volume = 40.0f;
    fakes.kshu.transducer.totalVolume = 100.0f;
    fakes.kshu.transducer.flowRate = 8.0f;
    fakes.kshu.drive1Times = {0.0, 0.001, 0.002};
    fakes.kshu.drive1Positions = {0.0, 30.0, 60.0};
    // This code raises a warning box but still counts as a reading: the remarks and profiles below
    // are written from the transducer record.
    fakes.script.Queue("KSHU::ReadStopTransducer", {rc::kShuAgingLoopEmptied});
    // The first drive's profile reads well and the second has none, yet both files are expected.
    fakes.script.Queue("KSHU::ReadDriveProfile", {0, rc::kShuNoDriveProfile});
    Build();
    EXPECT_TRUE(RunToEnd());

    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text,
              "Warning!\n\nThe aging loop has been emptied by the flush during the drive.");
    // The record's 0.002 and 0.5 are looked for as 2 and 500, a thousand times larger.
    EXPECT_NE(raw.GetRemarkValue("DeadTime").find("2"), std::string::npos);
    EXPECT_NE(raw.GetRemarkValue("AgingTime").find("500"), std::string::npos);
    EXPECT_FALSE(std::ifstream(tmp.Path() + "/Quellmark/RamTX7.dsa").good());

    DataStore one;
    std::ifstream in1(tmp.Path() + "/Quellmark/RamTX1.dsx", std::ios::binary);
    ASSERT_TRUE(in1.good());
    // Read back through the store's own reader, so the test covers the format as well as the
    // file's presence.
    one.ReadQelBinaryX(in1);
    EXPECT_EQ(one.title, "Ram Profiles");
    ASSERT_EQ(one.GetDimensionCount(), 1);
    EXPECT_EQ(one.dimensions[0].GetCount(), 3);
    EXPECT_FLOAT_EQ(one.dimensions[0][2], 0.002f);
    EXPECT_FLOAT_EQ(ValueAt(one, 0, {2}), 60.0f);
    EXPECT_NE(one.GetRemarkValue("TotalDriveVolume").find("100"), std::string::npos);

    DataStore two;
    std::ifstream in2(tmp.Path() + "/Quellmark/RamTX2.dsx", std::ios::binary);
    ASSERT_TRUE(in2.good());
    two.ReadQelBinaryX(in2);
    EXPECT_EQ(two.dimensions[0].GetCount(), 1); // no profile: one point of 0
    EXPECT_NE(two.GetRemarkValue("SequentialMixing").find("true"), std::string::npos);
    EXPECT_EQ(two.GetRemarkValue("SequentialDelay"), ""); // the engine has no delay to give
}

TEST_F(VoltKinetic, InvalidSyringeVolumesWriteNoProfiles) {
    ScopedTmpDir tmp;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter usePresenter(&presenter);
    UseTrace("Time -trigger");
    UseStoppedFlow();
    fakes.kshu.transducer.drives = 0x1;
    // Unlike the emptied aging loop, this code ends in an error box and no profile file.
    fakes.script.Queue("KSHU::ReadStopTransducer", {rc::kShuDivideByZero});
    Build();
    EXPECT_TRUE(RunToEnd());
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text,
              "Error!\n\nCannot calculate drive profiles... the syringe volumes are not valid.\n");
    EXPECT_FALSE(std::ifstream(tmp.Path() + "/Quellmark/RamTX1.dsx").good());
}

// A drive profile that could not be read leaves no drive values in the run
// (the record holds whatever the unit left there), says so in a warning, and
// the run's end waits on no box.
TEST_F(VoltKinetic, DriveProfileNotReadStoresNoDriveValuesAndAWarning) {
    const struct {
        ResultCode code;
        uint32_t enables; // 0x3: sequential mixing
    } cases[] = {
        {rc::kShuNoDriveProfile, 0x1},
        {rc::kShuDriveProfileMemory, 0x3},
        {0x10271900, 0x1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Made anew on each pass, so no case sees files left by the one before.
        ScopedTmpDir tmp;
        mkdir((tmp.Path() + "/Quellmark").c_str(), 0700);
        // The old profile has to disappear even though this run writes none to replace it;
        // otherwise it could be taken for this run's drive.
        std::ofstream(tmp.Path() + "/Quellmark/RamTX1.dsx") << "an earlier drive's";
        support::RecordingPresenter presenter;
        support::ScopedMessagePresenter usePresenter(&presenter);
        UseTrace("Time -trigger");
        UseStoppedFlow();
        fakes.kshu.timerEnables = c.enables;
        fakes.kshu.transducer.drives = 0x3;
        // Plausible values in the record, so the empty remarks below prove that it was not used
        // after the failed read.
        fakes.kshu.transducer.deadTime = 0.002f;
        fakes.kshu.transducer.drive1Volume = 60.0f;
        // The cast is needed because the script holds its answers as doubles, and a braced list
        // does not accept a narrowing conversion from a variable.
        fakes.script.Queue("KSHU::ReadStopTransducer", {static_cast<double>(c.code)});
        Build();
        EXPECT_TRUE(RunToEnd());
        EXPECT_EQ(presenter.Count(), 0u);
        for (const char* name :
             {"DeadTime", "AgingTime", "Drive1Volume", "Drive2Volume", "TotalDriveVolume", "FinalVelocity"}) {
            EXPECT_EQ(raw.GetRemarkValue(name), "") << name;
        }
        EXPECT_NE(raw.GetRemarkValue("Warning").find("drive profile could not be read"), std::string::npos);
        EXPECT_FALSE(std::ifstream(tmp.Path() + "/Quellmark/RamTX1.dsx").good());
        EXPECT_FALSE(std::ifstream(tmp.Path() + "/Quellmark/RamTX2.dsx").good());
        client.reset();
    }
}

TEST(DeleteMatchingFiles, DeletesMatchingRegularFilesOnly) {
    ScopedTmpDir tmp;
    const std::string dir = tmp.Path();
    std::ofstream(dir + "/RamTX1.dsx") << "1";
    std::ofstream(dir + "/RamTX2.dsx") << "2";
    std::ofstream(dir + "/Other.dsx") << "3";
    // A folder and a symbolic link whose names match the pattern: neither is a regular file, so
    // both must stay and the count is 2.
    mkdir((dir + "/RamTX3.dsx").c_str(), 0700);
    symlink((dir + "/Other.dsx").c_str(), (dir + "/RamTX4.dsx").c_str());
    EXPECT_EQ(DeleteMatchingFiles(dir + "/RamTX*.dsx"), 2);
    EXPECT_TRUE(std::ifstream(dir + "/Other.dsx").good());
    struct stat st {};
    // lstat looks at the entry itself; stat would follow the link and report on Other.dsx instead.
    EXPECT_EQ(lstat((dir + "/RamTX3.dsx").c_str(), &st), 0);
    EXPECT_EQ(lstat((dir + "/RamTX4.dsx").c_str(), &st), 0);
    EXPECT_EQ(DeleteMatchingFiles(dir + "/RamTX*.dsx"), 0);
    // A folder that does not exist counts as no match.
    EXPECT_EQ(DeleteMatchingFiles(dir + "/missing/RamTX*.dsx"), 0);
}
