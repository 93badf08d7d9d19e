// The stopped-flow page, its set-up sheet and the profile viewer, offscreen.

#include "panes/qt/KSHUWin.h"

#include "../../tests/FakeKshu.h"

#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"
#include "support/qt/LinePlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Gives each test a fake unit, an empty folder for drive profiles and a presenter that records
// message boxes instead of showing them. The page is a local of the test, so it goes before the
// unit it drives.
struct KshuView : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    QTemporaryDir temp;
    FakeKshu kshu;

    void SetUp() override {
        // A timer is a pair of on and off times. Timer 2 runs from 0 to 50 and all timers are off
        // at 60; the set-up tests later look for 700 as its new off time.
        kshu.timers[2] = {0, 50};
        kshu.timersAllOff = 60;
        kshu.delaysAllOff = 20;
    }
    std::string Folder() const { return temp.path().toStdString(); }
};

TEST_F(KshuView, PageShowsTheUnitAndDrives) {
    CKSHUWin page(&kshu, nullptr, Folder());
    ASSERT_TRUE(page.Create(121, nullptr));
    EXPECT_EQ(page.Group()->title(), QStringLiteral("KSHU (Single Mixing)"));
    EXPECT_EQ(page.ShotsEdit()->text(), QStringLiteral("25"));
    // The folder is still empty, so there are no profiles to view.
    EXPECT_FALSE(page.ProfilesButton()->isEnabled());

    // The drive runs as a sequence apart from the click: the button is disabled at once and comes
    // back when the sequence has ended. The waiting macros keep handling events meanwhile, which
    // the page needs in order to go on.
    page.DriveButton()->click();
    EXPECT_FALSE(page.DriveButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(kshu.Find("StartTimers") >= 0, true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(page.DriveButton()->isEnabled(), true, 5000);
    // Find gives the position of a command in the log, negative when it is absent. The delays have
    // to be started before the timers.
    EXPECT_LT(kshu.Find("StartDelays"), kshu.Find("StartTimers"));

    // Without this the StartDelays left by the drive would satisfy the next check before the empty
    // cycle had done anything.
    kshu.log.clear();
    page.EmptyButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(kshu.Find("StartDelays") >= 0, true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().SequenceRunning(), false, 5000);

    // A temperature of -96 is shown as dashes, not as a number.
    page.Host().PostValueToSelf<WM_KSHU_TEMPERATURE>({-96.0f});
    QTRY_COMPARE_WITH_TIMEOUT(page.TemperatureEdit()->text(), QStringLiteral("----"), 2000);
    // The acquisition event with value 0 has to lock the set-up button.
    page.Host().PostToSelf(WM_ACQUIRE_EVENT, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(page.SetupButton()->isEnabled(), false, 2000);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A unit whose commands each take 600 ms, as a slow link's would: the
// page's thread never waits for them, for the drive, the empty cycle or the
// set-up written to the unit. The longest the page's thread spends in the
// click or in one round of its events, until the unit has had the slow
// command and the page's steps are over, stays under 50 ms (times the
// machine's slack).
TEST_F(KshuView, ThePageAnswersWhileTheUnitTakesItsTime) {
    // Each override sleeps on the thread that calls it before the fake logs the command. A page
    // that called the unit from its own thread would thus spend at least 600 ms in one click or
    // one round of events, far over the bound.
    struct SlowKshu : FakeKshu {
        static void Wait() { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }
        ResultCode StartDelays() override {
            Wait();
            return FakeKshu::StartDelays();
        }
        ResultCode StartTimers() override {
            Wait();
            return FakeKshu::StartTimers();
        }
        ResultCode SetTimer(int timer, int32_t on, int32_t off) override {
            Wait();
            return FakeKshu::SetTimer(timer, on, off);
        }
    };
    // Each case clicks and answers how long the click itself took.
    struct Case {
        // The first text names the case in failure messages; the second is the command as the fake
        // logs it, which tells the loop below when the unit has been reached.
        const char* what;
        const char* slowCommand;
        std::function<qint64(CKSHUWin&)> click;
    };
    const auto timedClick = [](QPushButton* button) {
        QElapsedTimer took;
        took.start();
        button->click();
        return took.elapsed();
    };
    const Case cases[] = {
        {"drive", "StartTimers",
         [&](CKSHUWin& page) {
             const qint64 took = timedClick(page.DriveButton());
             EXPECT_FALSE(page.DriveButton()->isEnabled());
             return took;
         }},
        {"empty cycle", "StartDelays", [&](CKSHUWin& page) { return timedClick(page.EmptyButton()); }},
        {"set-up", "SetTimer",
         [&](CKSHUWin& page) {
             // Only the press of Apply is timed, not the opening of the sheet. The time is taken
             // inside the dialog's lambda and handed out through this variable.
             qint64 took = 0;
             page.runDialog = [&](QDialog& dialog) {
                 auto& sheet = static_cast<CSHUSetupPropSheet&>(dialog);
                 sheet.txEnable->click(); // a change: Apply can be pressed
                 sheet.txEnable->click();
                 sheet.ramEdits[5]->setText(QStringLiteral("700"));
                 EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
                 took = timedClick(sheet.ApplyButton());
                 // The sheet is closed as rejected, so whatever reaches the unit was written by
                 // Apply.
                 return int(QDialog::Rejected);
             };
             page.SetupButton()->click();
             return took;
         }},
    };
    // An unset variable reads as 0 and the maximum makes it 1, so the bound is 50 ms; a slack of 4
    // gives 200 ms. From 12 on the bound reaches the 600 ms of one slow command and no longer
    // tells waiting from not waiting.
    const qint64 bound = 50 * std::max(1, qEnvironmentVariableIntValue("QM_TIMING_SLACK"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit for each case, so the log holds only that case's commands. It is declared
        // before the page and so outlives it.
        SlowKshu slow;
        slow.timers[2] = {0, 50};
        slow.timersAllOff = 60;
        slow.delaysAllOff = 20;
        CKSHUWin page(&slow, nullptr, Folder());
        ASSERT_TRUE(page.Create(121, nullptr));
        // The click counts as the first candidate for the longest time; each round of events below
        // may replace it.
        qint64 worst = c.click(page);
        QElapsedTimer since;
        since.start();
        // Both conditions are needed: the command may be logged while later steps are still
        // running, and a sequence that is not running says nothing about whether the command was
        // sent. After 10 s the loop gives up and the checks below fail.
        while (since.elapsed() < 10000 &&
               !(slow.Find(c.slowCommand) >= 0 && !page.Model().SequenceRunning())) {
            QElapsedTimer round;
            round.start();
            // Handles what is pending and returns without waiting for more, so the round measures
            // work on the page's thread and not idle time.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            worst = std::max(worst, round.elapsed());
            // Outside the timed round; it keeps the loop from taking a whole processor while the
            // unit's commands sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(page.Model().SequenceRunning()) << "the steps ended";
        ASSERT_GE(slow.Find(c.slowCommand), 0);
        EXPECT_TRUE(page.DriveButton()->isEnabled());
        EXPECT_LT(worst, bound) << "the page's thread waited for the unit";
        EXPECT_TRUE(boxes.Boxes().empty());
        // Compared as a std::string, because comparing two char pointers would compare addresses
        // and not text.
        if (c.slowCommand == std::string("StartTimers")) {
            EXPECT_LT(slow.Find("StartDelays"), slow.Find("StartTimers"));
        }
        if (c.slowCommand == std::string("SetTimer")) {
            EXPECT_EQ(slow.timers[2], std::make_pair(0, 700));
        }
    }
}

TEST_F(KshuView, SheetPagesEnableAndApplyReachesTheUnit) {
    kshu.timerState = 0; // timers unavailable: no sequential mixing
    // This volume has to be in the unit unchanged after Apply, although the sheet has no entry
    // selected in syringe box 4; -1 is Qt's index for no selection.
    kshu.SetStopSyringeVolume(0.3);
    CKSHUWin page(&kshu, nullptr, Folder());
    ASSERT_TRUE(page.Create(121, nullptr));
    bool ran = false;
    page.runDialog = [&](QDialog& dialog) {
        auto& sheet = static_cast<CSHUSetupPropSheet&>(dialog);
        ran = true;
        EXPECT_EQ(sheet.Tabs()->count(), 8);
        EXPECT_FALSE(sheet.seqEnable->isEnabled());
        EXPECT_FALSE(sheet.seqDelay->isEnabled());
        EXPECT_EQ(sheet.syringeBoxes[4]->currentIndex(), -1);
        EXPECT_TRUE(sheet.txCalibration->isEnabled()); // the unit has transducers
        // Each click toggles the box. Calibration follows it, disabled without transducers and
        // enabled again with them.
        sheet.txEnable->click();
        EXPECT_FALSE(sheet.txCalibration->isEnabled());
        sheet.txEnable->click();
        EXPECT_TRUE(sheet.txCalibration->isEnabled());
        // Stopping by transducer fixes the choice: the first is cleared, the second set, and
        // neither can be changed by hand. After Apply the unit reports a stop transducer.
        sheet.txStop->click();
        EXPECT_FALSE(sheet.tx1->isChecked());
        EXPECT_TRUE(sheet.tx2->isChecked());
        EXPECT_FALSE(sheet.tx1->isEnabled() || sheet.tx2->isEnabled());
        EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
        // Edit 5 is the off time of timer 2. With 700 entered, edit 4 reads 1200 after Apply, and
        // the same 1200 is later found in the unit as the time when all timers are off.
        sheet.ramEdits[5]->setText(QStringLiteral("700"));
        sheet.ApplyButton()->click();
        EXPECT_EQ(sheet.ramEdits[4]->text(), QStringLiteral("1200"));
        // The page is visited twice, yet only one box is counted at the end.
        sheet.Tabs()->setCurrentIndex(5); // the empty-cycle notice, once
        sheet.Tabs()->setCurrentIndex(0);
        sheet.Tabs()->setCurrentIndex(5);
        return int(QDialog::Rejected);
    };
    page.SetupButton()->click();
    ASSERT_TRUE(ran);
    // Apply starts a sequence and returns before the unit has had everything, so the fake is read
    // only when the sequence is over.
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().SequenceRunning(), false, 5000);
    EXPECT_EQ(kshu.timers[2], std::make_pair(0, 700));
    EXPECT_EQ(kshu.timersAllOff, 1200);
    EXPECT_TRUE(kshu.HasStopTransducer());
    EXPECT_DOUBLE_EQ(kshu.GetStopSyringeVolume(), 0.3);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, KshuSheetModel::kWasteNotice);
}

// The sheet opens as wide as its row of tabs needs: every tab reads whole,
// none scrolled out of sight or elided ("Shot Co" behind scroll arrows).
TEST_F(KshuView, SheetIsAsWideAsItsTabs) {
    CKSHUWin page(&kshu, nullptr, Folder());
    ASSERT_TRUE(page.Create(121, nullptr));
    bool ran = false;
    page.runDialog = [&](QDialog& dialog) {
        auto& sheet = static_cast<CSHUSetupPropSheet&>(dialog);
        ran = true;
        sheet.show();
        // The tab rectangles are measured once the window is on screen, when its layout has been
        // done.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QTabBar* bar = sheet.Tabs()->tabBar();
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            // A tab that had been scrolled away would lie partly outside the bar's own rectangle.
            EXPECT_TRUE(bar->rect().contains(tab)) << bar->tabText(i).toStdString();
            // A tab narrower than its text would show it elided. The width is measured with the
            // bar's own font, so the check holds for whatever font the platform uses.
            EXPECT_GE(tab.width(), fm.horizontalAdvance(bar->tabText(i)))
                << bar->tabText(i).toStdString();
        }
        EXPECT_GE(sheet.width(), bar->sizeHint().width());
        // Saved under a relative name, so the picture lands in the working directory of the test.
        sheet.grab().save(QStringLiteral("shu-setup-sheet.png"));
        return int(QDialog::Rejected);
    };
    page.SetupButton()->click();
    ASSERT_TRUE(ran);
}

TEST_F(KshuView, ViewerPlotsTheSavedProfiles) {
    kshu.transducer.drives = 3;
    kshu.profileTimes = {0.0, 0.1, 0.2};
    kshu.profileValues = {0.0, 40.0, 80.0};
    // The profiles are saved before the page is created, so that it finds them in the folder and
    // enables its button. The result is the number of drives saved.
    ASSERT_EQ(SaveDriveProfiles(kshu, false, 0, Folder()), 3);
    CKSHUWin page(&kshu, nullptr, Folder());
    ASSERT_TRUE(page.Create(121, nullptr));
    EXPECT_TRUE(page.ProfilesButton()->isEnabled());
    bool shown = false;
    page.runDialog = [&](QDialog& dialog) {
        auto& viewer = static_cast<CDriveProfilesDlg&>(dialog);
        shown = true;
        EXPECT_EQ(viewer.Plot()->SeriesCount(), 2);
        // The axis leaves room on both sides of the saved values, which start at 0: it begins at
        // -16 and ends at 176.
        EXPECT_FLOAT_EQ(viewer.Plot()->Limits().yMax, 176.0f);
        EXPECT_FLOAT_EQ(viewer.Plot()->Limits().yMin, -16.0f);
        EXPECT_EQ(viewer.Plot()->xDecimals, 3);
        EXPECT_EQ(viewer.TitleEdit()->text(), QStringLiteral("Ram Profiles"));
        EXPECT_TRUE(viewer.DetailsEdit()->toPlainText().startsWith("SequentialMixing: false"));
        return int(QDialog::Accepted);
    };
    page.ProfilesButton()->click();
    EXPECT_TRUE(shown);
}

} // namespace
