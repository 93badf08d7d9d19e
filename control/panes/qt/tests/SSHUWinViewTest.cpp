// The sample-handling pane's K-SHU, VR5000 and S-SHU pages and the S-SHU
// set-up sheet, offscreen.

#include "panes/qt/KSHUWin.h"
#include "panes/qt/SSHUWin.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/VRSHUWin.h"

#include "../../tests/FakeKshu.h"
#include "../../tests/FakeSshu.h"

#include "datamodel/DataStore.h"
#include "devices/NullDevices.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A connected VR5000 whose trigger answer the test sets. The state is written even when the result
// code reports a failure, so a reader has to go by the code and not by the number it got back.
class FakeVr5k : public NullSSC {
public:
    bool IsConnected() override { return true; }
    const char* GetName() override { return "VR5000"; }
    ResultCode GetTriggerState(int32_t* s) override {
        *s = state;
        return code;
    }
    int32_t state = 1;
    ResultCode code = 0;
};

// Message boxes are recorded here instead of being shown, and take their answers from a queue. The
// presenter is declared before the scoped object that holds its address, so it is destroyed after
// it.
struct SshuViews : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
};

// One container walks through three pages: K-SHU chosen by name, then VR5000 and S-SHU chosen by
// the number in a posted message (2 and 3). After each step the stored data must come from the
// page that is shown.
TEST_F(SshuViews, ContainerMakesTheKshuVrAndSshuPages) {
    FakeKshu kshu;
    kshu.connected = true;
    FakeVr5k vr;
    SHUContainerModel::Units units;
    units.kshu = &kshu;
    units.vr5k = &vr;
    CSHUWin pane(units, {}, nullptr);

    pane.Init("KSHU");
    ASSERT_NE(pane.KshuPage(), nullptr);
    EXPECT_EQ(pane.ShownPage(), pane.KshuPage());
    EXPECT_EQ(pane.KshuPage()->Model().Device(), &kshu);
    pane.KshuPage()->Model().record.cellType = "Quartz";
    DataStore store;
    ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetRemarkValue("Cell type"), " Quartz");

    // The message is only queued here, so the VR page does not exist until the events have been
    // processed.
    PostPrivateMessage(&pane, WM_SHU_CHANGED, 0, 2);
    QCoreApplication::processEvents();
    CVRSHUWin* vrPage = pane.VrPage();
    ASSERT_NE(vrPage, nullptr);
    EXPECT_EQ(pane.ShownPage(), vrPage);
    EXPECT_EQ(vrPage->StatusEdit()->text(), QStringLiteral("Online."));
    vrPage->TestButton()->click();
    EXPECT_EQ(vrPage->TriggerEdit()->text(), QStringLiteral("Triggered"));
    // The fake's state is still 1, which read "Triggered" a moment ago, so only the result code
    // can turn the text into "Error!".
    vr.code = 0x10000003;
    vrPage->TestButton()->click();
    EXPECT_EQ(vrPage->TriggerEdit()->text(), QStringLiteral("Error!"));
    // The K-SHU model still holds "Quartz", but its page is no longer the shown one. The fresh
    // store must therefore stay without a cell type.
    DataStore none;
    EXPECT_TRUE(pane.ExchangeDataStore(none, 0));
    EXPECT_EQ(none.GetRemarkValue("Cell type"), "");

    // The S-SHU page is shown without asking for a unit.
    PostPrivateMessage(&pane, WM_SHU_CHANGED, 0, 3);
    QCoreApplication::processEvents();
    ASSERT_NE(pane.SshuPage(), nullptr);
    EXPECT_EQ(pane.ShownPage(), pane.SshuPage());
    EXPECT_TRUE(pane.ExchangeDataStore(none, 0));
}

TEST_F(SshuViews, SshuPageWithoutAUnit) {
    CSSHUWin page(nullptr, nullptr);
    ASSERT_TRUE(page.Create(288, nullptr));
    EXPECT_EQ(page.SyringeBox()->count(), 5);
    EXPECT_EQ(page.SyringeBox()->currentIndex(), 0);
    EXPECT_EQ(page.ShotsEdit()->text(), QStringLiteral("0"));
    // With 0 shots left, Drive must end in exactly one box that tells the user why, not in a
    // drive.
    page.DriveButton()->click();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, SshuPaneModel::kSyringesEmptyText);

    int tabs = 0;
    // The callback stands in for running the sheet modally: it is called during the Setup click,
    // plays the user and returns the sheet's result. The tab count is carried out of it, so the
    // check after the click also proves that the sheet was run at all.
    page.runSheet = [&](CSSHUSetup& sheet) {
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("S-SHU Setup"));
        tabs = sheet.Tabs()->count();
        EXPECT_EQ(sheet.Tabs()->tabText(5), QStringLiteral("Waste Cycle / AutoStop Control"));
        // The answer has to be queued before the click, because the question is asked while the
        // click is being handled.
        boxes.QueueAnswer(IDOK);
        sheet.fillButtons[0]->click(); // asks for the FILL position and passes it on
        return 1;
    };
    // Drops the box of the Drive click, so that the count below covers the sheet alone.
    boxes.Clear();
    page.SetupButton()->click();
    EXPECT_EQ(tabs, 8);
    QCoreApplication::processEvents();
    // The pane cannot fill without a unit: nothing else than the valve box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, SshuSheetModel::kFillValvesText);
}

// Shown, the page takes its place in the slow refresh list, where it has
// nothing to refresh: it keeps no timer of the main frame running.
TEST_F(SshuViews, TheShownSshuPageKeepsNoRefreshTimerRunning) {
    AppServices services;
    FakeSshu unit;
    CSSHUWin page(&unit, nullptr);
    ASSERT_TRUE(page.Create(288, nullptr));
    page.OnPageActivated(1);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshSlow), 1);
    EXPECT_FALSE(services.NeedsTicks(AppServices::RefreshSlow));
    page.OnPageActivated(0);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshSlow), 0);
}

TEST_F(SshuViews, SshuSheetOnAUnit) {
    FakeSshu unit;
    // Syringe 1 has 0.2 / 0.05 = 4 shots left and syringe 2 has 0.5 / 0.05 = 10. The page shows 4,
    // since the emptier syringe ends the series.
    unit.SetShotVolume(1, 0.05);
    unit.SetRemainingVolume(1, 0.2);
    unit.SetShotVolume(2, 0.05);
    unit.SetRemainingVolume(2, 0.5);
    unit.UpdateShotCount();
    CSSHUWin page(&unit, nullptr);
    ASSERT_TRUE(page.Create(288, nullptr));
    EXPECT_EQ(page.ShotsEdit()->text(), QStringLiteral("4"));

    page.runSheet = [&](CSSHUSetup& sheet) {
        // Partner 2: syringe 2's row enabled, syringe 3's not.
        EXPECT_TRUE(sheet.use12->isChecked());
        // The rows count from 0: driveCells[1] is syringe 2 and driveCells[2] is syringe 3.
        EXPECT_TRUE(sheet.driveCells[1][0]->isEnabled());
        EXPECT_FALSE(sheet.driveCells[2][0]->isEnabled());
        EXPECT_EQ(sheet.shotsLeft[0]->text(), QStringLiteral("4"));
        sheet.use13->click();
        EXPECT_EQ(unit.log.back(), "SetDriveEnables 21 1");
        EXPECT_FALSE(sheet.driveCells[1][0]->isEnabled());
        EXPECT_TRUE(sheet.driveCells[2][0]->isEnabled());

        // A typed fill volume stays out of the unit on OK.
        sheet.fillVolume[3]->setValue(3.5);
        sheet.solName[0]->setText(QStringLiteral("Enzyme"));
        sheet.accept();
        return sheet.result();
    };
    page.SetupButton()->click();
    // Row 3 of the sheet is syringe 4, whose volume in the unit is still 1e-6 after 3.5 was typed.
    // The name typed for syringe 1 has not reached the unit either.
    EXPECT_EQ(unit.GetSyringeVolume(4), 1e-6);
    EXPECT_EQ(unit.GetSyringeName(1), "");

    // Emptying syringe 3 from the sheet runs on the page.
    unit.log.clear();
    page.runSheet = [&](CSSHUSetup& sheet) {
        sheet.emptyButtons[2]->click();
        return 1;
    };
    page.SetupButton()->click();
    // The sheet has already returned, so the command can only come from the page's own sequence,
    // which advances while the event loop runs. The second wait lets that sequence finish before
    // the page and the unit go out of scope.
    QTRY_COMPARE_WITH_TIMEOUT(unit.Find("Empty 3") >= 0, true, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(page.Model().SequenceRunning(), false, 3000);
}

} // namespace
