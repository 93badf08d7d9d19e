/*
 * Tests the KSHU pane, its setup sheet, its drives and the ram profile files against a fake unit.
 * Settings travel in a setup record, from the unit to the pane, into the sheet and, after Apply or
 * OK, back to the unit. Writes, drives and empty cycles run as steps on the host's timers, so a
 * test starts one, calls RunTimers and then reads the fake's log and times. The fake unit and the
 * host share one clock, which makes the waiting periods measurable.
 */
#include "panes/DriveProfiles.h"
#include "panes/KshuModel.h"
#include "panes/KshuSheetModel.h"

#include "FakeAcquire.h"
#include "ReadBack.h"
#include "FakeKshu.h"
#include "FakePaneHost.h"

#include "datamodel/DataStore.h"
#include "devices/Device.h"
#include "devices/ResultCodes.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// A fresh folder for each test, removed with its files at the end. Only plain files are deleted,
// so a test that made a subfolder would leave the folder behind.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/kshu-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() {
        if (DIR* dir = opendir(path.c_str())) {
            while (const dirent* e = readdir(dir)) {
                // Copied, because the next readdir may reuse the entry.
                const std::string n = e->d_name;
                if (n != "." && n != "..") unlink((path + "/" + n).c_str());
            }
            closedir(dir);
        }
        // rmdir works only on an empty folder, so it has to come after the loop.
        rmdir(path.c_str());
    }
    bool Has(const std::string& name) const { return access((path + "/" + name).c_str(), F_OK) == 0; }
    std::string path;
};

// An acquisition engine that records how it was set up and counts stops and clears.
class ProfileAcquire : public FakeAcquire {
public:
    ResultCode SetTriggerMode(int mode) override {
        // The mode is recorded even when the call is refused through triggerCode.
        triggerMode = mode;
        return triggerCode;
    }
    ResultCode ConfigureAcquisition(std::vector<float> t) override {
        frameTimes = t;
        return 0;
    }
    // Stays as the test set it: StopAcquisition counts the call but does not clear the flag.
    bool IsAcquiring() override { return acquiring; }
    ResultCode StopAcquisition() override {
        ++stops;
        return 0;
    }
    ResultCode ClearAcquisition() override {
        ++clears;
        return 0;
    }
    int triggerMode = -1;
    ResultCode triggerCode = 0;
    std::vector<float> frameTimes;
    bool acquiring = false;
    int stops = 0, clears = 0;
};

struct KshuFixture : ::testing::Test {
    FakePaneHost host;
    // Built from the host's clock, so host must stay declared before it; members are initialised
    // in order of declaration.
    FakeKshu kshu{&host.clock};
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    TempFolder temp;

    void SetUp() override {
        // Each pair is a start and an end in milliseconds. Timer 2 gives a drive time of 800, and
        // the all-off time lies 500 after its end.
        kshu.timers[1] = {0, 0};
        kshu.timers[2] = {0, 800};
        kshu.timersAllOff = 1300;
        // The unit numbers its delays from 1 and the record from 0: delay 2 from 100 to 400 reads
        // as on time 100 and duration 300 in entry 1.
        kshu.delays[1] = {0, 200};
        kshu.delays[2] = {100, 400};
        kshu.delays[3] = {300, 500};
        kshu.delaysAllOff = 600;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes()) texts.push_back(box.text);
        return texts;
    }
};

// ---- Record, device and sheet ----------------------------------------------------

TEST(KshuUnits, TableBothWays) {
    EXPECT_EQ(UnitsText(0), "mg/ml");
    EXPECT_EQ(UnitsText(5), "M");
    EXPECT_EQ(UnitsText(6), "unset");
    EXPECT_EQ(UnitsText(-1), "unset");
    EXPECT_EQ(UnitsCode("uM"), 3);
    // The match depends on case, so "um" is not "uM".
    EXPECT_EQ(UnitsCode("um"), -1);
    EXPECT_EQ(UnitsCode("g/l"), -1);
}

// Takes one set of values the whole way round: unit, pane, sheet, edited sheet, pane and unit
// again. It checks what changes and what has to survive untouched.
TEST_F(KshuFixture, SequentialRecordRoundTripsThroughSheetAndDevice) {
    kshu.timerEnables = 3; // sequential
    kshu.timers[1] = {0, 1700};
    // In sequential mixing the start of timer 2 is the delay, 1200, and its length is the drive
    // time, 1700 - 1200 = 500.
    kshu.timers[2] = {1200, 1700};
    kshu.SetSolution(1, "Buffer");
    kshu.SetConcentration(1, 2.5);
    kshu.SetUnits(1, "uM");
    kshu.SetSyringeVolume(2, 2.5);
    kshu.SetStopSyringeVolume(0.3);
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    EXPECT_EQ(pane.caption, "KSHU (Sequential Mixing)");
    const KshuSetupRecord read = pane.record;
    EXPECT_EQ(read.sequential, 1);
    EXPECT_EQ(read.sequentialDelay, 1200);
    EXPECT_EQ(read.driveTime, 500);
    EXPECT_EQ(read.concentrationUnits[1], 3);
    EXPECT_EQ(read.emptyOnTime[1], 100);
    EXPECT_EQ(read.emptyDuration[1], 300);

    KshuSheetModel sheet;
    pane.FillSheet(sheet);
    EXPECT_DOUBLE_EQ(sheet.seq.delaySeconds, 1.2);
    EXPECT_EQ(sheet.syr.text[2], "2.5");
    EXPECT_EQ(sheet.syr.text[4], ""); // 0.3 ml is not in the list
    sheet.InitSeqPage();
    // The sheet works in seconds and the timers in whole milliseconds, so 1.2344 s becomes 1234.
    sheet.seq.delaySeconds = 1.2344;
    sheet.OnSeqEnableClicked(); // the check box still ticked
    EXPECT_EQ(sheet.seq.ram2Start, 1234);
    EXPECT_EQ(sheet.seq.allOffTime, 1234 + 500 + 500);

    const KshuSetupRecord applied = sheet.Apply();
    EXPECT_EQ(applied.sequentialDelay, 1234);
    EXPECT_DOUBLE_EQ(applied.stopSyringeVolume, 0.3); // kept, not 0
    EXPECT_EQ(applied.solutionName[1], "Buffer");
    EXPECT_EQ(applied.emptyDuration[1], 300);
    pane.OnSetupApply(applied);
    host.RunTimers();
    EXPECT_EQ(host.cursor, 0);
    // Timer 1 stays on from the start through the delay and the drive, 1234 + 500 = 1734.
    EXPECT_EQ(kshu.timers[1], std::make_pair(0, 1734));
    EXPECT_EQ(kshu.timers[2], std::make_pair(1234, 1734));
    EXPECT_EQ(kshu.timersAllOff, 2234);
    EXPECT_EQ(kshu.timerEnables, 3u);
    EXPECT_DOUBLE_EQ(kshu.GetStopSyringeVolume(), 0.3);
    EXPECT_EQ(kshu.GetConcentrationUnits(1), "uM");
    EXPECT_EQ(pane.caption, "KSHU (Sequential Mixing  - Delay = 1234 ms)");
    EXPECT_FALSE(pane.timersChanged);
    // The empty-cycle timings stay out of the unit.
    EXPECT_EQ(kshu.Find("SetDelay"), -1);
}

TEST_F(KshuFixture, SingleMixingSendsOnlyTimerTwo) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    EXPECT_EQ(pane.caption, "KSHU (Single Mixing)");
    // With single mixing the record holds a delay of 500 although timer 2 starts at 0, so it is
    // not read from the timer here.
    EXPECT_EQ(pane.record.sequentialDelay, 500);
    KshuSheetModel sheet;
    pane.FillSheet(sheet);
    sheet.InitSeqPage();
    sheet.UpdateTimings();
    EXPECT_EQ(sheet.seq.ram1End, 0);
    EXPECT_EQ(sheet.seq.ram2Start, 0);
    EXPECT_EQ(sheet.seq.ram2End, 800);
    EXPECT_EQ(sheet.seq.allOffTime, 1300);
    pane.OnSetupApply(sheet.Apply());
    host.RunTimers();
    // Timer 1 is not part of single mixing, so it is neither written nor enabled; the mask of 2
    // stands for timer 2 alone.
    EXPECT_EQ(kshu.Find("SetTimer 1"), -1);
    EXPECT_GE(kshu.Find("SetTimer 2 0 800"), 0);
    EXPECT_GE(kshu.Find("SetTimersAllOffTime 1300"), 0);
    EXPECT_EQ(kshu.timerEnables, 2u);
}

TEST_F(KshuFixture, SetupOkClampsDelayAndWarnsOnWasteChange) {
    kshu.timerEnables = 3;
    // Gives a delay of 500 ms and a drive time of 800 ms, which the limit below is worked out
    // from.
    kshu.timers[2] = {500, 1300};
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    KshuSheetModel sheet;
    pane.FillSheet(sheet);
    sheet.seq.delaySeconds = 1000.0;
    sheet.waste.onTime[2] = 0.35;
    sheet.UpdateTimings();
    // Delay and drive together may last 1000 s, and 0.8 s of that belongs to the drive.
    EXPECT_DOUBLE_EQ(sheet.seq.delaySeconds, 999.2);
    sheet.seq.delaySeconds = 1000.0; // typed again, OK without Update
    // OK applies the limit again by itself, since the user may type a new delay after the last
    // Update.
    pane.OnSetupOk(sheet);
    EXPECT_EQ(pane.record.sequentialDelay, 999200);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(Texts()[0], KshuPaneModel::kWasteChangedText);
    host.RunTimers();
    // Row 2 of the sheet is delay 3 of the unit. Its start moves from 300 to 350 and its length of
    // 200 is kept, so it ends at 550.
    EXPECT_GE(kshu.Find("SetDelay 3 350 550"), 0);
    EXPECT_EQ(kshu.delaysAllOff, 600);
    EXPECT_FALSE(pane.wasteChanged);
}

TEST_F(KshuFixture, UnknownUnitTextGoesBackUnchanged) {
    kshu.SetUnits(0, "g/l");
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    // The table has no code for this text. The -1 tells the later write to leave the unit's own
    // text in place instead of writing "unset".
    EXPECT_EQ(pane.record.concentrationUnits[0], -1);
    KshuSheetModel sheet;
    pane.FillSheet(sheet);
    pane.OnSetupApply(sheet.Apply());
    host.RunTimers();
    EXPECT_EQ(kshu.GetConcentrationUnits(0), "g/l");
    // A unit picked in the sheet replaces it.
    sheet.sol.unitsIndex[0] = 4;
    pane.OnSetupApply(sheet.Apply());
    host.RunTimers();
    EXPECT_EQ(kshu.GetConcentrationUnits(0), "mM");
}

TEST_F(KshuFixture, WritesWaitForTheUnitAndGiveUpAfterTenSeconds) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    kshu.busyAfterSetting = 3;
    // Set by hand, because WriteToDevice sends only the parts marked as changed.
    pane.timersChanged = true;
    pane.WriteToDevice();
    host.RunTimers();
    const int enable = kshu.Find("EnableTimers"), timer = kshu.Find("SetTimer 2");
    ASSERT_GE(enable, 0);
    ASSERT_GT(timer, enable);
    // The second setting was held back while the unit was busy, not sent directly after the first.
    EXPECT_GE(kshu.times[size_t(timer)] - kshu.times[size_t(enable)], 30);
    EXPECT_TRUE(boxes.Boxes().empty());

    kshu.log.clear();
    kshu.alwaysBusy = true;
    // The successful write above cleared the mark, so it has to be set again.
    pane.timersChanged = true;
    pane.WriteToDevice();
    host.RunTimers();
    EXPECT_EQ(Texts(), std::vector<std::string>{KshuPaneModel::kBusyText});
    // The sequence stops at the busy unit, so no timer value may have been written.
    EXPECT_EQ(kshu.Find("SetTimer"), -1);
    EXPECT_TRUE(pane.timersChanged); // tried again by the next write
    EXPECT_EQ(host.cursor, 0);
    // Giving up must end the sequence, or later writes would find it still running.
    EXPECT_FALSE(pane.SequenceRunning());
}

// After a reload the pane's record, and a sheet filled from it, must hold the new values rather
// than those read by Init.
TEST_F(KshuFixture, ReloadReadsTheConfigurationAgain) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    pane.OnReloadConfig();
    EXPECT_GE(kshu.Find("ReadConfig"), 0);
    EXPECT_EQ(pane.record.cellType, "Reloaded");
    KshuSheetModel sheet;
    pane.FillSheet(sheet);
    EXPECT_EQ(sheet.cell.cellType, "Reloaded");
}

// ---- Drives --------------------------------------------------------------------

TEST_F(KshuFixture, PlainDriveRunsEmptyCycleThenDrive) {
    // Without an acquisition engine the pane makes a plain drive: post-trigger delay to 0, empty
    // cycle, wait, drive, wait.
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    kshu.postTrigger = 20;
    // Starts from an idle unit, so that waiting left over from Init does not disturb the times
    // measured below.
    kshu.busyLeft = 0;
    const long long t0 = host.clock.Ticks();
    pane.OnDriveClicked();
    EXPECT_FALSE(pane.driveEnabled);
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_KSHU_DRIVE, 0, 0}));
    // The click only locks the button and posts a message. The fake host does not deliver it, so
    // the test calls the handler itself.
    pane.OnDrive(0);
    EXPECT_EQ(host.busy, 1);
    EXPECT_EQ(host.cursor, 1);
    host.RunTimers();
    const int ptd = kshu.Find("SetPostTriggerDelay 0"), delays = kshu.Find("StartDelays"),
              timers = kshu.Find("StartTimers");
    ASSERT_GE(ptd, 0);
    // The order matters: the syringes are emptied before the drive, and the delay is cleared
    // before both.
    ASSERT_GT(delays, ptd);
    ASSERT_GT(timers, delays);
    EXPECT_EQ(kshu.times[size_t(ptd)] - t0, 250);
    EXPECT_GE(kshu.times[size_t(timers)] - kshu.times[size_t(delays)], 700); // 600 + 100
    // The pane remains busy until the unit's all-off time of 1300 has passed after the timers
    // started.
    EXPECT_GE(host.clock.Ticks() - kshu.times[size_t(timers)], 1300);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
    EXPECT_TRUE(pane.driveEnabled);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(KshuFixture, DriveErrorsShowTheirMessage) {
    // An empty syringe has its own text on both kinds of drive; other codes get the general text
    // of the kind that was running.
    const struct {
        ResultCode code;
        bool profiles;
        const char* text;
    } cases[] = {
        {rc::kShuEmpty, false, KshuPaneModel::kEmptySyringesText},
        {1, false, KshuPaneModel::kPlainDriveErrorText},
        {rc::kShuEmpty, true, KshuPaneModel::kEmptySyringesText},
        {1, true, KshuPaneModel::kProfileDriveErrorText},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        kshu.startTimersCode = c.code;
        ProfileAcquire acquire;
        // The acquisition engine alone decides here between a plain and a profile drive, since
        // OnDrive gets 0 in every row.
        KshuPaneModel pane(host, &kshu, c.profiles ? &acquire : nullptr, temp.path);
        pane.OnDriveClicked();
        pane.OnDrive(0);
        host.RunTimers();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text});
        // A failed drive has to undo everything the start did: button, busy count and cursor.
        EXPECT_TRUE(pane.driveEnabled);
        EXPECT_EQ(host.busy, 0);
        EXPECT_EQ(host.cursor, 0);
    }
}

TEST_F(KshuFixture, EmptyCycleWaitsForTheDelays) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.OnEmptyClicked();
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_KSHU_EMPTY, 0, 0}));
    const long long t0 = host.clock.Ticks();
    pane.OnEmpty();
    EXPECT_EQ(host.busy, 1);
    host.RunTimers();
    // Position 0, because this pane was not initialised and nothing else was sent first.
    EXPECT_EQ(kshu.Find("StartDelays"), 0);
    // The all-off time of the delays, 600, and 100 more.
    EXPECT_GE(host.clock.Ticks() - t0, 700);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
}

// Follows a profile drive from the trigger mode to the files on disk, and then reads these back
// through the viewer.
TEST_F(KshuFixture, ProfileDriveWritesFilesTheEngineReads) {
    kshu.timerEnables = 3;
    kshu.timers[2] = {500, 1300};
    // A bit mask: 3 stands for both drives, so two files are expected.
    kshu.transducer.drives = 3;
    kshu.transducer.deadTime = 0.002f;
    kshu.transducer.agingTime = 0.5f;
    kshu.transducer.drive1Volume = 60.0f;
    kshu.profileTimes = {0.0, 0.1, 0.2};
    kshu.profileValues = {0.0, 50.0, 100.0};
    ProfileAcquire acquire;
    KshuPaneModel pane(host, &kshu, &acquire, temp.path);
    pane.Init();
    // An older file under another extension, which the drive must remove.
    std::ofstream(temp.path + "/RamTX1.dsa") << "old";
    pane.OnDrive(1);
    host.RunTimers();
    EXPECT_EQ(acquire.triggerMode, 1);
    EXPECT_EQ(acquire.frameTimes, (std::vector<float>{0.0f, 0.2f, 0.4f}));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(temp.Has("RamTX1.dsa"));
    ASSERT_TRUE(temp.Has("RamTX1.dsx"));
    ASSERT_TRUE(temp.Has("RamTX2.dsx"));
    EXPECT_EQ(kshu.seenTwoDrive, 1);
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_KSHU_SHOW_PROFILES, 0, 0}));
    EXPECT_TRUE(pane.profilesEnabled);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);

    DataStore two;
    ASSERT_TRUE(two.Load(temp.path + "/RamTX2.dsx"));
    EXPECT_EQ(two.title, "Ram Profiles");
    EXPECT_EQ(std::string(two.properties[0]), "RamTX2");
    // The remarks are stored with a blank in front, and the times, given to the fake in seconds,
    // are written in milliseconds: 0.002 becomes " 2 ms".
    EXPECT_EQ(two.GetRemarkValue("SequentialMixing"), " true");
    EXPECT_EQ(two.GetRemarkValue("SequentialDelay"), " 500 ms");
    EXPECT_EQ(two.GetRemarkValue("DeadTime"), " 2 ms");
    EXPECT_EQ(two.GetRemarkValue("AgingTime"), " 500 ms");

    auto view = pane.ShowDriveProfiles();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->seriesMask, 3);
    ASSERT_EQ(view->series2.size(), 3u);
    // The fake gave 100 for the last point, so the second series is stored at twice the value
    // read.
    EXPECT_FLOAT_EQ(view->series2[2].second, 200.0f);
    // Ranges over both series.
    EXPECT_FLOAT_EQ(view->yMin, -20.0f);
    // The values run from 0 to 200, and a tenth of that span is added at each end: -20 and 220.
    // The time axis gets the same, 0.02 around 0 to 0.2.
    EXPECT_FLOAT_EQ(view->yMax, 220.0f);
    EXPECT_FLOAT_EQ(view->xMin, -0.02f);
    EXPECT_EQ(view->title, "Ram Profiles");
    EXPECT_EQ(view->details.front(), "SequentialMixing: true");
}

// Two ways a profile drive can miss its trigger: the engine is still acquiring after the drive, or
// it refuses the trigger mode beforehand.
TEST_F(KshuFixture, ProfileDriveWithoutTriggerStopsTheAcquisition) {
    ProfileAcquire acquire;
    acquire.acquiring = true;
    KshuPaneModel pane(host, &kshu, &acquire, temp.path);
    pane.OnDrive(1);
    host.RunTimers();
    EXPECT_EQ(Texts(), std::vector<std::string>{KshuPaneModel::kTriggerWarningText});
    // The engine is stopped and cleared, and no profile file is written from the incomplete run.
    EXPECT_EQ(acquire.stops, 1);
    EXPECT_EQ(acquire.clears, 1);
    EXPECT_FALSE(temp.Has("RamTX1.dsx"));
    EXPECT_TRUE(pane.driveEnabled);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);

    boxes.Clear();
    // Has to be reset here, because the fake's StopAcquisition leaves it set.
    acquire.acquiring = false;
    acquire.triggerCode = 1;
    kshu.log.clear();
    pane.OnDrive(1);
    host.RunTimers();
    EXPECT_EQ(Texts(), std::vector<std::string>{KshuPaneModel::kTriggerModeText});
    // When the trigger mode is refused, the syringes are not driven.
    EXPECT_EQ(kshu.Find("StartTimers"), -1);
}

// ---- Profile files -------------------------------------------------------------

TEST_F(KshuFixture, SaveDriveProfilesByResultAndMask) {
    // The mask says which drives have data, and the result is the mask of the files written.
    // Errors show a box only with sequential mixing, and missing transducer data shows none at
    // all. An emptied aging loop is reported too, but its file is still written.
    const struct {
        ResultCode code;
        bool sequential;
        int mask;
        bool boxShown;
        int written;
    } cases[] = {
        {0, false, 3, false, 3},
        {0, true, 2, false, 2},
        {KSHU::kNoTransducerData, true, 3, false, 0},
        {rc::kShuDivideByZero, true, 3, true, 0},
        {rc::kShuDivideByZero, false, 3, false, 0},
        {rc::kShuAgingLoopEmptied, true, 1, true, 1},
        {rc::kShuAgingLoopEmptied, false, 1, false, 1},
        {0x10271500, true, 3, true, 0},
        {0x10271500, false, 3, false, 0},
    };
    kshu.profileTimes = {0.0, 0.5};
    kshu.profileValues = {1.0, 2.0};
    for (const auto& c : cases) {
        // A new folder for each row, so a file left by an earlier row cannot pass for a result.
        TempFolder folder;
        boxes.Clear();
        kshu.transducerCode = c.code;
        kshu.transducer.drives = c.mask;
        EXPECT_EQ(SaveDriveProfiles(kshu, c.sequential, 300, folder.path), c.written) << c.code;
        EXPECT_EQ(boxes.Count(), c.boxShown ? 1u : 0u) << c.code;
        EXPECT_EQ(folder.Has("RamTX1.dsx"), (c.written & 1) != 0);
        EXPECT_EQ(folder.Has("RamTX2.dsx"), (c.written & 2) != 0);
    }
    // A folder that cannot be written names the file.
    boxes.Clear();
    kshu.transducerCode = 0;
    kshu.transducer.drives = 2;
    // The folder does not exist, so opening the file fails, the result is 0 and the box gives the
    // full path.
    EXPECT_EQ(SaveDriveProfiles(kshu, false, 0, temp.path + "/missing"), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(Texts()[0].find("Can't open drive profiles file:\n\t" + temp.path + "/missing/RamTX2.dsx"),
              std::string::npos);
}

TEST_F(KshuFixture, NoProfileGivesOnePointAndFlatRange) {
    kshu.transducer.drives = 2;
    // Having no profile is not an error for the file: it is written with a single point, which the
    // viewer must still be able to scale.
    kshu.profileCode = rc::kShuNoDriveProfile;
    ASSERT_EQ(SaveDriveProfiles(kshu, false, 0, temp.path), 2);
    DriveProfilesView view;
    ASSERT_TRUE(ReadDriveProfiles(temp.path, &view));
    EXPECT_EQ(view.seriesMask, 2);
    ASSERT_EQ(view.series2.size(), 1u);
    // A single point at time 0 has no span to pad, so the axis runs from -1 to 1.
    EXPECT_FLOAT_EQ(view.xMin, -1.0f);
    EXPECT_FLOAT_EQ(view.xMax, 1.0f);
    EXPECT_EQ(view.details.front(), "SequentialMixing: false");
}

TEST(DriveProfileRanges, PaddedRange) {
    // A real span grows by a tenth at each end, so 0 to 10 becomes -1 to 11. A flat one grows by a
    // tenth of its size whatever the sign, so 5 becomes 4.5 to 5.5, and zero, with no size either,
    // gets 1 on each side.
    const struct {
        float lo, hi, min, max;
    } cases[] = {{0, 10, -1, 11}, {5, 5, 4.5f, 5.5f}, {-5, -5, -5.5f, -4.5f}, {0, 0, -1, 1}};
    for (const auto& c : cases) {
        const auto [lo, hi] = PaddedRange(c.lo, c.hi);
        EXPECT_FLOAT_EQ(lo, c.min);
        EXPECT_FLOAT_EQ(hi, c.max);
    }
}

TEST_F(KshuFixture, ViewerWithoutFilesSaysSo) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    EXPECT_FALSE(pane.ShowDriveProfiles());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Warning! There are no ram profile file(s) to view.\n"});
    pane.UpdateProfilesButton();
    EXPECT_FALSE(pane.profilesEnabled);
    // The button asks only whether a file is there, not whether it can be read, so a broken one
    // enables it. The error comes when the viewer tries to load it.
    std::ofstream(temp.path + "/RamTX2.dsx") << "broken";
    pane.UpdateProfilesButton();
    EXPECT_TRUE(pane.profilesEnabled);
    boxes.Clear();
    EXPECT_FALSE(pane.ShowDriveProfiles());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(Texts()[0].rfind("Can't open " + temp.path + "/RamTX2.dsx", 0), 0u);
    pane.OnSequencingMode(3);
    // In this mode the button is off even though the file still exists.
    EXPECT_FALSE(pane.profilesEnabled);
}

// ---- Texts, events and template ------------------------------------------------

TEST_F(KshuFixture, TemperatureTexts) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    // The two paths round differently: -0.05 shows as "0.0" from the listener but as "-0.1" after
    // a refresh. At -96 both show dashes instead of a number.
    const struct {
        float t;
        const char* listener;
        const char* refresh;
    } cases[] = {{-96.0f, "----", "----"}, {-0.05f, "0.0", "-0.1"}, {21.46f, "21.5", "21.5"}};
    for (const auto& c : cases) {
        pane.OnTemperature({c.t});
        EXPECT_EQ(pane.temperatureText, c.listener);
        kshu.temperature = c.t;
        ASSERT_TRUE(AskAndTake(pane, [&] { pane.OnRefresh(); }));
        EXPECT_EQ(pane.temperatureText, c.refresh);
    }

    // The unit's reading reaches the pane with its value.
    pane.RegisterListeners(true);
    host.valuesToSelf.clear();
    float t = 37.25f;
    // The qualified call skips the fake's override, so the base class code runs and tells the
    // listeners.
    kshu.KSHU::GetTemperature(&t);
    pane.RegisterListeners(false);
    ASSERT_EQ(host.valuesToSelf.size(), 1u);
    const msg::Degrees* heard = host.valuesToSelf[0].Value<WM_KSHU_TEMPERATURE>();
    ASSERT_NE(heard, nullptr);
    // An exact comparison is fine, since 37.25 has an exact float value.
    EXPECT_EQ(heard->celsius, 37.25f);
}

TEST_F(KshuFixture, EngineEventsAndReset) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    // Event 0 locks all four buttons, 4 frees only Reset, 5 locks it again and 2 frees Drive and
    // Reset.
    pane.OnAcquireEvent(0);
    EXPECT_FALSE(pane.driveEnabled || pane.setupEnabled || pane.emptyEnabled || pane.resetEnabled);
    pane.OnAcquireEvent(4);
    EXPECT_TRUE(pane.resetEnabled);
    EXPECT_FALSE(pane.driveEnabled);
    pane.OnAcquireEvent(5);
    EXPECT_FALSE(pane.resetEnabled);
    pane.OnAcquireEvent(2);
    EXPECT_TRUE(pane.driveEnabled && pane.resetEnabled);
    pane.OnReset(40);
    // The new count goes to the unit as well as to the text.
    EXPECT_EQ(kshu.GetShotCount(), 40);
    EXPECT_EQ(pane.shotsText, "40");
    kshu.writeConfigCode = 1;
    pane.OnSaveConfig();
    EXPECT_EQ(Texts(), std::vector<std::string>{KshuPaneModel::kSaveConfigText});
}

TEST_F(KshuFixture, TemplateExchange) {
    KshuPaneModel pane(host, &kshu, nullptr, temp.path);
    pane.Init();
    pane.sequencingMode = 0;
    // The remark is the unit's last reading: none before the first.
    DataStore unread;
    ASSERT_TRUE(pane.ExchangeDataStore(unread, 0));
    // Dashes stand in for the number until a first reading has been taken, so the remark is
    // present either way.
    EXPECT_EQ(unread.GetRemarkValue("Temperature"), " ---- C");
    ASSERT_TRUE(AskAndTake(pane, [&] { pane.OnRefresh(); }));
    DataStore templ;
    ASSERT_TRUE(pane.ExchangeDataStore(templ, 0));
    EXPECT_EQ(templ.GetRemarkValue("Temperature"), " 21.50 C");
    EXPECT_EQ(templ.GetRemarkValue("Cell type"), " Stopped Flow");
    EXPECT_EQ(templ.GetRemarkValue("Pathlength"), " 10");
    ASSERT_EQ(templ.properties.GetCount(), 1u);
    EXPECT_EQ(std::string(templ.properties[0]), "Temperature");

    DataStore loaded;
    loaded.SetRemarkValue("Cell type", "Quartz");
    loaded.SetRemarkValue("Pathlength", "2.5");
    // Loading changes the pane's record and writes the unit at once, without a setup sheet in
    // between.
    pane.ExchangeDataStore(loaded, 1);
    EXPECT_EQ(pane.record.cellType, "Quartz");
    EXPECT_EQ(kshu.GetCellType(), "Quartz");
    EXPECT_DOUBLE_EQ(kshu.GetPathLength(), 2.5);
}

TEST_F(KshuFixture, NoDeviceDisablesDrive) {
    KshuPaneModel pane(host, nullptr, nullptr, temp.path);
    pane.Init();
    pane.OnDrive(0);
    EXPECT_FALSE(pane.driveEnabled);
    pane.OnEmpty();
    pane.WriteToDevice();
    // With no unit, neither call may start a step sequence, since nothing would bring the busy
    // count back down.
    EXPECT_TRUE(host.timers.empty());
    EXPECT_EQ(host.busy, 0);
}

// ---- Sheet pages ---------------------------------------------------------------

TEST(KshuSheet, PagesEnableAsTheirChecks) {
    KshuSheetModel sheet;
    // Missing timers override the tick set on the next line: the page clears it and locks all its
    // controls.
    sheet.seq.timersUnavailable = 1;
    sheet.seq.sequentialEnabled = 1;
    sheet.InitSeqPage();
    EXPECT_EQ(sheet.seq.sequentialEnabled, 0);
    EXPECT_FALSE(sheet.seq.enableCheckEnabled || sheet.seq.delayEnabled || sheet.seq.agingEnabled);

    EXPECT_TRUE(sheet.InitWastePage());
    EXPECT_FALSE(sheet.InitWastePage()); // the notice once per sheet
    // With all three rows off there is nothing left to empty, so the Empty control is locked as
    // well.
    sheet.waste.enable[0] = sheet.waste.enable[1] = sheet.waste.enable[2] = 0;
    sheet.OnWasteEnableClicked(1);
    EXPECT_FALSE(sheet.waste.rowEnabled[1]);
    EXPECT_FALSE(sheet.waste.emptyEnabled);

    sheet.tx.enable = 1;
    sheet.OnTxEnableClicked();
    EXPECT_TRUE(sheet.tx.controlsEnabled);
    // The stop transducer fixes the choice: drive 1 off, drive 2 on, and neither can be changed
    // while it is ticked.
    sheet.OnStopTxClicked();
    EXPECT_EQ(sheet.tx.tx1, 0);
    EXPECT_EQ(sheet.tx.tx2, 1);
    EXPECT_FALSE(sheet.tx.tx1Enabled || sheet.tx.tx2Enabled);
    sheet.shots.modified = true;
    const KshuSetupRecord r = sheet.Apply();
    EXPECT_EQ(r.stopTransducer, 1);
    // Apply clears the marks of the transducer and waste pages but leaves the one for the shots
    // page.
    EXPECT_TRUE(sheet.shots.modified);
    EXPECT_FALSE(sheet.tx.modified || sheet.waste.modified);
}

TEST(KshuSheet, SyringeBoxes) {
    KshuSheetModel sheet;
    sheet.syr.volume[0] = 0.25;
    // The list has no 0.3, so the box stays empty and SyringeVolume answers the stored volume
    // instead of 0.
    sheet.syr.volume[4] = 0.3;
    sheet.InitSyrPage();
    EXPECT_EQ(sheet.syr.text[0], "0.25");
    EXPECT_EQ(sheet.syr.text[4], "");
    EXPECT_DOUBLE_EQ(sheet.SyringeVolume(4), 0.3);
    // Once the box has a text, it takes the place of the stored volume.
    sheet.syr.text[4] = "5.0";
    EXPECT_DOUBLE_EQ(sheet.SyringeVolume(4), 5.0);
    sheet.syr.text[0] = "0.75";
    EXPECT_DOUBLE_EQ(sheet.SyringeVolume(0), 0.75);
}

} // namespace
