// The sample-handling pane on the emulated instrument (KORALSIM), whose
// unit is the emulated stopped-flow unit: the pane starts on its page, the
// set-up sheet's timings reach the emulated K-SHU module, and a drive and
// an empty cycle run from the page.

#include "panes/qt/KSHUWin.h"
#include "panes/qt/ShuWin.h"

#include "PaneTestHelpers.h"

#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KshuOnEmulator = panestest::OnEmulator;

TEST_F(KshuOnEmulator, ThePaneSetsUpDrivesAndEmptiesTheEmulatedUnit) {
    ASSERT_NE(g_KSHU, nullptr);
    ASSERT_TRUE(g_KSHU->IsConnected());
    AppServices services;
    {
        CSHUWin pane;
        pane.Init();
        pane.show();
        EXPECT_EQ(pane.Model().shuType, 1);
        CKSHUWin* page = pane.KshuPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(pane.ShownPage(), static_cast<CStackedPageEx*>(page));
        EXPECT_EQ(page->Model().Device(), g_KSHU);

        // A drive time of 300 ms in single mixing: ram 2 from 0 to 300 ms,
        // everything off 500 ms later.
        bool ran = false;
        page->runDialog = [&](QDialog& dialog) {
            auto& sheet = static_cast<CSHUSetupPropSheet&>(dialog);
            ran = true;
            if (sheet.seqEnable->isChecked()) sheet.seqEnable->click();
            sheet.ramEdits[5]->setText(QStringLiteral("300"));
            // The drive time alone does not enable Apply; a page touched does.
            sheet.txEnable->click();
            sheet.txEnable->click();
            EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
            sheet.ApplyButton()->click();
            return int(QDialog::Rejected);
        };
        page->SetupButton()->click();
        ASSERT_TRUE(ran);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Model().SequenceRunning(); }, 20000));
        int32_t on = -1, off = -1, allOff = -1;
        ASSERT_EQ(g_KSHU->GetTimer(2, &on, &off), rc::kOk);
        EXPECT_EQ(on, 0);
        EXPECT_EQ(off, 300);
        ASSERT_EQ(g_KSHU->GetTimersAllOffTime(&allOff), rc::kOk);
        EXPECT_EQ(allOff, 800);
        EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().back().text;

        // A drive uses one shot.
        const int shots = g_KSHU->GetShotCount();
        ASSERT_GT(shots, 0);
        page->DriveButton()->click();
        EXPECT_FALSE(page->DriveButton()->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !page->Model().SequenceRunning() && page->DriveButton()->isEnabled(); },
            30000));
        EXPECT_EQ(g_KSHU->GetShotCount(), shots - 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->ShotsEdit()->text(), QString::number(shots - 1));
        for (const auto& box : boxes.Boxes())
            EXPECT_EQ(box.text, KshuPaneModel::kTriggerWarningText);

        // The empty cycle runs through the unit's valve delays.
        const size_t before = boxes.Count();
        page->EmptyButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->Model().SequenceRunning(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Model().SequenceRunning(); }, 30000));
        EXPECT_EQ(boxes.Count(), before);
        EXPECT_EQ(g_KSHU->GetShotCount(), shots - 1);
    }
}

} // namespace
