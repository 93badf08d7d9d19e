// The stepper-motor stopped-flow page and its set-up sheet, on a fake unit
// and without one.

#include "panes/SshuModel.h"
#include "panes/SshuSheetModel.h"

#include "FakePaneHost.h"
#include "FakeSshu.h"

#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// Message boxes go to a recorder for as long as scoped lives. It is declared after boxes, so it is
// destroyed first and no box can reach a recorder that is already gone. An answer has to be queued
// before the call that will ask for it.
struct SshuTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    FakeSshu unit;

    // Copies the texts in the order the boxes came up, so a test can compare a whole dialogue at
    // once. Clearing the recorder starts the list again from nothing, which keeps the indexes used
    // later small.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes.Boxes()) out.push_back(b.text);
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(SshuTest, PaneWithoutAUnitOnlyExplains) {
    SshuPaneModel pane(host, nullptr);
    pane.Init();
    EXPECT_EQ(pane.selectedSyringe, 0);
    EXPECT_EQ(SshuPaneModel::SyringeTexts(),
              (Strings{"All syringes", "1 (LHS)", "2 (RHS)", "3 (SQ)", "4 (SQ2)"}));

    // A drive without a unit ends in the empty-syringes box and never gets as far as a valve
    // question.
    pane.DriveSequence();
    EXPECT_EQ(Texts(), Strings{SshuPaneModel::kSyringesEmptyText});
    boxes.Clear();

    // Three calls give four boxes: fill and empty each show their instruction with the selected
    // number and then their error, while waste adds nothing.
    pane.OnSyringeSelected(2);
    pane.OnFill();
    pane.OnEmpty();
    pane.OnWaste();
    EXPECT_EQ(Texts(), (Strings{"Move the valve for syringe # 2 to the FILL position.\nPress OK, "
                                "when you've done it.\n\n",
                                SshuPaneModel::kFillErrorText,
                                "Move the valve for syringe # 2 to the 'EMPTY' position.\nPress "
                                "OK, when you've done it.\n\n",
                                SshuPaneModel::kEmptyErrorText}));
    // Without a unit the notification is answered with 1, while the requests carried out in the
    // next test return 0. The cursor count must be back at 0 although the fill and the empty
    // failed.
    EXPECT_EQ(pane.OnMessage(WM_SSHU_NOTIFY_447, 0, 0), 1);
    EXPECT_EQ(host.cursor, 0);

    DataStore store;
    EXPECT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetRemarkValue("DriveVolume 1"), "");
}

TEST_F(SshuTest, PaneFillsAndEmptiesOnTheUnit) {
    SshuPaneModel pane(host, &unit);
    pane.Init();
    // No syringe picked: the instruction and the unit get -1.
    pane.OnSyringeSelected(-1);
    // OnFill returns as soon as the unit has started. The rest runs from timers, so the valve-back
    // text and the release of the cursor can be checked no earlier than after RunTimers.
    pane.OnFill();
    EXPECT_EQ(unit.log, Strings{"Fill -1"});
    EXPECT_NE(Texts()[0].find("syringe # -1 "), std::string::npos);
    // The cursor is a count, not a flag: one is held while the poll runs. Each path out of a fill,
    // be it done, failed or timed out, has to give it back, or the count stays above 0.
    EXPECT_EQ(host.cursor, 1);
    host.RunTimers();
    EXPECT_EQ(Texts().back(), SshuPaneModel::kValveBackText);
    EXPECT_EQ(host.cursor, 0);
    // The bound is 250 + 2 * 50 = 350 of the fake clock's milliseconds, so a valve-back message
    // shown at once would fail here.
    EXPECT_GE(host.clock.Ticks(), 250 + 2 * 50);

    // A single syringe's remaining volume is cleared after the empty; all
    // syringes keep theirs.
    unit.SetRemainingVolume(1, 0.5);
    pane.OnSyringeSelected(1);
    pane.OnEmpty();
    host.RunTimers();
    EXPECT_EQ(unit.GetRemainingVolume(1), 0.0);
    unit.SetRemainingVolume(1, 0.5);
    pane.OnSyringeSelected(0);
    pane.OnEmpty();
    host.RunTimers();
    EXPECT_EQ(unit.GetRemainingVolume(1), 0.5);
    EXPECT_EQ(host.cursor, 0);

    // The requests of the sheet.
    unit.log.clear();
    // This is the receiving end of what the sheet posts: the first parameter carries the syringe
    // number, with 0 for all syringes. The timers run between the two requests so that the fill is
    // finished before the empty starts.
    EXPECT_EQ(pane.OnMessage(WM_SSHU_FILL, 3, 0), 0);
    host.RunTimers();
    EXPECT_EQ(pane.OnMessage(WM_SSHU_EMPTY, 0, 0), 0);
    host.RunTimers();
    EXPECT_EQ(unit.log, (Strings{"Fill 3", "Empty 0"}));

    // A unit that stays busy: the poll gives up after 10 s with the busy
    // message, and no valve message.
    boxes.Clear();
    unit.alwaysBusy = true;
    // The fills before this have already moved the fake clock, so the wait is measured from here
    // and not from zero.
    const int64_t start = host.clock.Ticks();
    // The result tells that the fill was started. That the unit never becomes idle shows up later,
    // in the poll, as the busy box.
    EXPECT_TRUE(pane.FillSyringe(1));
    host.RunTimers();
    EXPECT_EQ(Texts(), Strings{SshuPaneModel::kBusyText});
    EXPECT_GE(host.clock.Ticks() - start, 10000);
    // The upper bound leaves 400 ms beyond the 10 s for the start delay and the last poll step.
    EXPECT_LT(host.clock.Ticks() - start, 10400);
    EXPECT_EQ(host.cursor, 0);

    // Failures of the unit.
    unit.alwaysBusy = false;
    boxes.Clear();
    unit.fillCode = unit.wasteCode = 0x10000003;
    pane.OnFill();
    pane.OnWaste();
    // Index 0 is the fill instruction, so the fill error is the second box. The waste error
    // follows directly at index 2, because OnWaste shows no instruction of its own.
    EXPECT_EQ(Texts()[1], SshuPaneModel::kFillErrorText);
    EXPECT_EQ(Texts()[2], SshuPaneModel::kWasteErrorText);
}

TEST_F(SshuTest, PaneDrivesAfterTheValves) {
    SshuPaneModel pane(host, &unit);
    unit.SetRemainingVolume(1, 1.0);
    unit.SetShotVolume(1, 0.1);
    pane.Init();
    // Init takes over the unit's count: 1.0 ml left at 0.1 ml a shot gives 10. The volumes
    // therefore have to be set before Init.
    EXPECT_EQ(pane.shotsLeft, 10);

    // Cancel at the first valve box must leave the unit untouched; not even the waste may run.
    boxes.QueueAnswer(IDCANCEL);
    pane.DriveSequence();
    EXPECT_TRUE(unit.log.empty());

    // Two answers are needed, one for the valve box before the waste and one for the box between
    // the waste and the drive.
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDOK);
    unit.startDriveCode = 0x10270100;
    pane.DriveSequence();
    EXPECT_EQ(unit.log, (Strings{"Waste", "PrepareDrive", "StartDrive"}));
    EXPECT_EQ(Texts().back(), SshuPaneModel::kDriveEmptyText);
    // This start code brings up the drive-empty text but does not break the sequence off: the host
    // stays busy until the timers have run the poll to its end.
    EXPECT_EQ(host.busy, 1);
    host.RunTimers();
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);

    // A failed waste stops before the second valve box.
    unit.log.clear();
    boxes.Clear();
    unit.wasteCode = 0x10000004;
    boxes.QueueAnswer(IDOK);
    pane.DriveSequence();
    EXPECT_EQ(unit.log, Strings{"Waste"});
    // The one box is the valve question. The failed waste ends the sequence without a message,
    // unlike the failure in OnWaste above.
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(host.cursor, 0);

    // Notifications re-read the shots.
    unit.SetRemainingVolume(1, 0.3);
    unit.UpdateShotCount();
    // The pane keeps its own copy of the shot count, which is out of date until a notification
    // arrives. Here 0.3 ml at 0.1 ml a shot gives 3.
    EXPECT_EQ(pane.OnMessage(WM_KSHU_NOTIFY, 0, 0), 0);
    EXPECT_EQ(pane.shotsLeft, 3);
}

TEST_F(SshuTest, PaneWritesTheDriveIntoTheTemplate) {
    SshuPaneModel pane(host, &unit);
    unit.SetSyringeName(1, "Protein");
    unit.SetConcentration(1, 2.5);
    unit.SetSolution(1, "mM");
    unit.SetSyringeName(2, "Buffer");
    unit.SetShotVolume(1, 0.1);
    unit.SetShotVolume(2, 0.025);
    DataStore store;
    // The second argument is the direction: 0 writes the drive into the store, 1 reads. Each
    // remark starts with a blank, which belongs to the stored text.
    EXPECT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetRemarkValue("Solution 1 (LHS)"), " Protein");
    EXPECT_EQ(store.GetRemarkValue("Solution 1 Conc"), " 2.5 mM");
    EXPECT_EQ(store.GetRemarkValue("Solution 2 (RHS)"), " Buffer");
    // The unit counts in ml and the template in ul, so 0.1 becomes 100 and 0.025 becomes 25. The
    // total is their sum, 125.
    EXPECT_EQ(store.GetRemarkValue("DriveVolume 1"), " 100 ul");
    EXPECT_EQ(store.GetRemarkValue("DriveVolume 2"), " 25 ul");
    EXPECT_EQ(store.GetRemarkValue("TotalDriveVolume"), " 125 ul");
    EXPECT_EQ(store.GetRemarkValue("DriveTime 2"), " 20 ms");
    EXPECT_EQ(store.GetRemarkValue("Nominal DriveSpeed 1"), " 0.5 ul/ms");
    DataStore loaded;
    // Reading succeeds but must not write anything into the store that is being loaded.
    EXPECT_TRUE(pane.ExchangeDataStore(loaded, 1));
    EXPECT_EQ(loaded.GetRemarkValue("DriveVolume 1"), "");
}

TEST_F(SshuTest, SheetWithoutAUnitStillAsksForTheValves) {
    SshuSheetModel sheet(host, nullptr);
    sheet.InitPages();
    sheet.filling.volume[0] = 2.0;
    boxes.QueueAnswer(IDOK);
    sheet.FillOne(1);
    EXPECT_EQ(Texts(), Strings{SshuSheetModel::kFillValvesText});
    // The sheet does not fill by itself. It asks for the valves and posts a request with the
    // syringe number, which the pane's OnMessage carries out; that is why the request goes out
    // even without a unit.
    EXPECT_EQ(host.toSelf, (std::vector<Posted>{{WM_SSHU_FILL, 1, 0}}));
    // Cleared so that the check for an empty list below covers just the empty, the waste and the
    // initialisation.
    host.toSelf.clear();
    sheet.OnEmptySyringe(1); // the empty page cannot store without a unit
    sheet.OnWaste();
    EXPECT_FALSE(sheet.InitialiseOne(1));
    EXPECT_TRUE(host.toSelf.empty());
    EXPECT_EQ(SshuSheetModel::PageCaptions().size(), 8u);
}

TEST_F(SshuTest, SheetSolutionsFillAndEmpty) {
    unit.SetSyringeName(1, "A");
    unit.SetConcentration(2, 1.5);
    unit.SetSolution(1, "uM");
    unit.SetSolution(2, "mol/l"); // not in the table
    unit.SetSyringeVolume(3, 2.5);
    unit.fillSpeed = 0.3;
    SshuSheetModel sheet(host, &unit);
    // InitPages copies the unit's state into the pages, so the unit has to be prepared first. Page
    // arrays count from 0 and syringes from 1: name[3] belongs to syringe 4.
    sheet.InitPages();
    EXPECT_EQ(sheet.solutions.name[0], "A");
    EXPECT_EQ(sheet.solutions.unit[0], 3);
    // A text that is not in the table gives row -1. Setting the solutions then has to skip that
    // unit, or the syringe would lose its "mol/l".
    EXPECT_EQ(sheet.solutions.unit[1], -1);
    EXPECT_EQ(sheet.solutions.concentration[1], 1.5);
    EXPECT_EQ(sheet.filling.volume[2], 2.5);
    EXPECT_EQ(sheet.filling.speed, 0.3);
    sheet.solutions.name[3] = "D";
    sheet.solutions.unit[0] = 5;
    sheet.OnSolutionsSet();
    EXPECT_EQ(unit.GetSyringeName(4), "D");
    EXPECT_EQ(unit.GetSolution(1), "M");
    EXPECT_EQ(unit.GetSolution(2), "mol/l"); // kept, not cleared

    // Fill with an empty cycle first: both requests, volumes above 0 set.
    sheet.filling.emptyFirst = true;
    sheet.filling.volume[0] = 1.25;
    sheet.filling.volume[1] = 0.0;
    sheet.filling.speed = 0.0; // not written
    // One answer is for the valves of the empty cycle and one for those of the fill. The requests
    // must be posted in the same order, empty before fill.
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDOK);
    sheet.FillOne(0);
    EXPECT_EQ(host.toSelf, (std::vector<Posted>{{WM_SSHU_EMPTY, 0, 0}, {WM_SSHU_FILL, 0, 0}}));
    EXPECT_EQ(unit.GetSyringeVolume(1), 1.25);
    EXPECT_EQ(unit.GetSyringeVolume(2), 1e-6);
    EXPECT_EQ(unit.fillSpeed, 0.3);
    host.toSelf.clear();
    // The empty cycle is still switched on here, so a Cancel at its first question has to drop
    // both requests.
    boxes.QueueAnswer(IDCANCEL);
    sheet.FillOne(2);
    EXPECT_TRUE(host.toSelf.empty());

    sheet.emptying.speed = 0.7;
    sheet.OnEmptySyringe(3);
    EXPECT_EQ(unit.emptySpeed, 0.7);
    unit.wasteVolume = 0.05;
    sheet.OnWasteUpdate();
    // 0.05 ml are shown as 50 ul. The comparison allows for rounding in the conversion.
    EXPECT_DOUBLE_EQ(sheet.wasting.volumeUl, 50.0);
    sheet.OnWaste();
    EXPECT_EQ(host.toSelf, (std::vector<Posted>{{WM_SSHU_EMPTY, 3, 0}, {WM_SSHU_WASTE, 0, 0}}));
}

TEST_F(SshuTest, SheetInitialisesTheDrivesOneAfterTheOther) {
    SshuSheetModel sheet(host, &unit);
    sheet.InitDrives();
    EXPECT_TRUE(sheet.drives.enable[0] && sheet.drives.enable[1] && sheet.drives.enable[4]);
    EXPECT_FALSE(sheet.drives.enable[2]);
    sheet.drives.enable[1] = false;
    sheet.drives.enable[2] = true;
    sheet.OnEnableClicked();
    // The enables go out as one number with a bit for each drive: drives 1, 3 and 5 give 1 + 4 +
    // 16 = 21.
    EXPECT_EQ(unit.log.back(), "SetDriveEnables 21 1");

    unit.log.clear();
    // With 0 the drives 1 to 3 and the auto stop are initialised in turn, each started from the
    // timer once the unit is idle. Drive 2 is included although it was just disabled, so the
    // enables play no part in this.
    sheet.OnInitialise(0);
    EXPECT_EQ(unit.log, Strings{"InitialiseDrive 1"}); // the next waits for idle
    host.RunTimers();
    EXPECT_EQ(unit.log, (Strings{"InitialiseDrive 1", "InitialiseDrive 2", "InitialiseDrive 3",
                                 "InitialiseAutoStop"}));
    EXPECT_EQ(host.cursor, 0);
    unit.log.clear();
    // Drive 4 has nothing to initialise, so the request must not reach the unit.
    sheet.OnInitialise(4);
    EXPECT_TRUE(unit.log.empty());

    // A unit that stays busy is given 10 s; the sheet goes on then.
    unit.alwaysBusy = true;
    const int64_t start = host.clock.Ticks();
    EXPECT_TRUE(sheet.InitialiseOne(5));
    host.RunTimers();
    EXPECT_GE(host.clock.Ticks() - start, 10000);
    EXPECT_LT(host.clock.Ticks() - start, 10100);
    EXPECT_EQ(host.cursor, 0);
}

TEST_F(SshuTest, SheetDrivePageVolumesShotsAndSpeeds) {
    SshuSheetModel sheet(host, &unit);
    unit.SetMixingRatio(5);
    unit.SetShotVolume(1, 0.1);
    // A residue this small counts as empty. The page shows 0 and also corrects the unit, so both
    // agree afterwards.
    unit.SetRemainingVolume(1, 0.0000005);
    unit.SetRemainingVolume(3, 0.2);
    unit.SetShotVolume(3, 0.05);
    sheet.InitDrive();
    EXPECT_EQ(sheet.driving.ratioRow, 2);
    EXPECT_EQ(sheet.driving.partnerMode, 0);
    EXPECT_TRUE(sheet.driving.RowEnabled(2));
    EXPECT_FALSE(sheet.driving.RowEnabled(3));
    EXPECT_EQ(sheet.driving.current[0], 0.0);
    EXPECT_EQ(unit.GetRemainingVolume(1), 0.0); // written back
    EXPECT_EQ(sheet.driving.shotsLeft[2], 4);   // 0.2 ml / 50 ul
    EXPECT_EQ(sheet.driving.shotsLeft[0], 0);
    EXPECT_EQ(sheet.driving.time[1], 20.0);

    // Ratio 5 with 100 ul on drive 1: the partner gets 20 ul.
    sheet.OnRatioChanged(2);
    EXPECT_DOUBLE_EQ(unit.GetShotVolume(2), 0.02);
    EXPECT_DOUBLE_EQ(sheet.driving.volume[1], 20.0);
    EXPECT_EQ(unit.GetMixingRatio(), 5);

    // Speeds: ratio 5 matches the partner's time and slows it down.
    unit.log.clear();
    sheet.driving.speed[0] = 1.0;
    EXPECT_TRUE(sheet.ApplyDriveSpeeds());
    // The partner is given the time and end time 10, and a speed of 1.0 / 5 = 0.2, so that the
    // smaller volume takes as long as the larger one.
    EXPECT_EQ(unit.log, (Strings{"SetDriveSpeed 1 1", "SetDriveTime 2 10", "SetDriveEndTime 2 10",
                                 "SetDriveSpeed 2 0.2"}));
    // The sum works out to -10, so a negative delay is a proper result here.
    EXPECT_DOUBLE_EQ(unit.GetDriveDelay(2), 10.0 - 20.0 + 0.0);
    sheet.driving.ratioRow = 0;
    unit.log.clear();
    sheet.ApplyDriveSpeeds();
    // In row 0 the partner simply gets the speed of drive 1, and no time or end time is sent.
    EXPECT_EQ(unit.log, (Strings{"SetDriveSpeed 1 1", "SetDriveSpeed 2 1"}));
    EXPECT_EQ(sheet.driving.time[1], 20.0);

    // Partner buttons.
    sheet.driving.partnerMode = 1;
    sheet.OnPartnerClicked();
    // Mode 1 picks drive 3 as the partner, 1 + 4 + 16 = 21. Mode -1 below picks none and leaves 1
    // + 16 = 17, drives 1 and 5.
    EXPECT_EQ(unit.log.back(), "SetDriveEnables 21 1");
    sheet.driving.partnerMode = -1;
    sheet.OnPartnerClicked();
    EXPECT_EQ(unit.log.back(), "SetDriveEnables 17 1");

    // Shot volumes go to the enabled drives only (now 1 and 5).
    sheet.driving.volume[0] = 40.0;
    sheet.driving.volume[2] = 70.0;
    sheet.ApplyShotVolumes();
    EXPECT_DOUBLE_EQ(unit.GetShotVolume(1), 0.04);
    // Drive 3 is disabled by now, so the 70 entered for it is ignored and the 0.05 ml from the
    // start of the test stays.
    EXPECT_DOUBLE_EQ(unit.GetShotVolume(3), 0.05);

    sheet.OnProfilesUpdate();
    EXPECT_EQ(sheet.profiles.total[2], 18.0);
    EXPECT_EQ(sheet.profiles.slew[1], 6.0);
}

TEST_F(SshuTest, SheetDriveCycle) {
    SshuSheetModel sheet(host, &unit);
    sheet.driving.shotsLeft[0] = 3;
    // One empty drive is enough to refuse the cycle: the 3 shots left on drive 1 do not help while
    // drive 2 has none.
    sheet.driving.shotsLeft[1] = 0;
    sheet.DriveCycle();
    EXPECT_EQ(Texts(), Strings{SshuPaneModel::kSyringesEmptyText});
    EXPECT_TRUE(unit.log.empty());

    boxes.Clear();
    sheet.driving.shotsLeft[1] = 2;
    // As a result of the waste this code ends the cycle with a message. The same code from the
    // start of the drive, further down, gives another text and does not stop the poll.
    unit.wasteCode = 0x10270100;
    boxes.QueueAnswer(IDOK);
    sheet.DriveCycle();
    EXPECT_EQ(Texts().back(), SshuSheetModel::kWasteStartText);
    EXPECT_EQ(unit.log, Strings{"Waste"});

    // The pane is stricter: the same waste result ends its DriveSequence before the second valve
    // box, while the sheet goes on to prepare and start the drive.
    unit.wasteCode = 0x10000004; // other results go on
    unit.startDriveCode = 0x10270100;
    unit.log.clear();
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDOK);
    sheet.DriveCycle();
    EXPECT_EQ(unit.log, (Strings{"Waste", "PrepareDrive", "StartDrive"}));
    EXPECT_EQ(Texts().back(), SshuPaneModel::kDriveEmptyText);
    host.RunTimers();
    EXPECT_EQ(host.cursor, 0);
    EXPECT_EQ(host.busy, 0);
}

} // namespace
