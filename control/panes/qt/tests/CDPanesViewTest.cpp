// The misc pane, the HV set-up dialog, the CD calibration dialog, the CD
// background quick view and the circular dichroism page, offscreen, with
// fake devices and engine events from a worker thread.

#include "panes/qt/CDCalibDlg.h"
#include "panes/qt/MiscWin.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/QuickViewDlg.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/SignalWin.h"

#include "PaneTestHelpers.h"
#include "../../tests/CDPagesFakes.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/LinePlot.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using panestest::FireFromWorker;
using panestest::RecordingView;

using CDPanesViewTest = panestest::CDPagesViewFixture;

// Three points with one peak in the middle; the quick view shows them as 3 points from 200 to 220.
DataStore RawBackground() { return panestest::RawCdBackground({0.0f, 0.01f, 0.0f}); }

// One button toggles between zeroing and restoring the HV, and its text tells which comes next.
// The test then follows the attenuator and the auto shutter setting.
TEST_F(CDPanesViewTest, MiscPaneZeroesRestoresAndFollowsTheAttenuator) {
    FakeAttenuator attenuator;
    HvPmu ch1{1, 1};
    LidSwitch lid;
    MiscModel::Devices d;
    d.attenuator = &attenuator;
    d.shu = &lid;
    d.channels[1] = &ch1;
    CMiscWin pane(nullptr, d);
    pane.Host().SetView(&view);
    pane.show();
    EXPECT_EQ(pane.HvButton()->text(), QStringLiteral("Zero HV"));
    pane.HvButton()->click();
    EXPECT_EQ(pane.HvButton()->text(), QStringLiteral("Restore HV"));
    // The note to the other panes passes through the event queue, so events are processed before
    // the view is asked for it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.Got(WM_RELAY_TO_PANES, WM_HV_SETUP_MODIFIED, 0));
    // With the lid open a restore is refused: the button keeps its text and a box gives the
    // reason.
    lid.open = true;
    pane.HvButton()->click();
    EXPECT_EQ(pane.HvButton()->text(), QStringLiteral("Restore HV"));
    EXPECT_EQ(boxes.Boxes().back().text, MiscModel::kLidRestoreText);

    // The position comes from another thread, as from a real device. Joining the thread only
    // proves it was sent; the pane shows it after its own thread has processed events.
    std::thread([&] { attenuator.FirePosition(7); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.Picture()->text(), QStringLiteral("Attenuator 7"));
    pane.CloseButton()->click();
    EXPECT_EQ(attenuator.closes, 1);

    // One click on the box, then a store in direction 0, must give the setting with 0 as its first
    // entry.
    pane.AutoShutterBox()->click();
    DataStore t;
    ASSERT_TRUE(pane.ExchangeDataStore(t, 0));
    EXPECT_EQ(t.settings[0], "Misc_AutoShutter:0");
}

// Takes channel 3 through both pages of the dialog, a full AutoPM run and an OK with a new
// voltage.
TEST_F(CDPanesViewTest, HvDialogChoosesItsPageAppliesAndSettlesAutoPM) {
    HvPmu channel{3};
    channel.hv = 500.0;
    channel.target = 8.0f;
    channel.timeoutSeconds = 2.0f;
    channel.waitCodes = {0x10000003, 0x10000003, 0x10000003};
    CSetHvDlg dialog;
    dialog.Host().SetView(&view);
    dialog.SetDevice(&channel);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set HV - Channel 3 (Fluorescence)"));
    ASSERT_NE(dialog.ActivePage(), nullptr);
    EXPECT_EQ(dialog.ActivePage()->TemplateId(), 242u);
    // The toggle swaps the voltage page, 242, for the target page, 249, which shows the channel's
    // target of 8 but does not let it be edited.
    dialog.ActivePage()->ToggleButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.ActivePage()->TemplateId(), 249u);
    EXPECT_DOUBLE_EQ(dialog.ActivePage()->TargetEdit()->value(), 8.0);
    EXPECT_FALSE(dialog.ActivePage()->TargetEdit()->isEnabled());

    // AutoPM: timed steps while the window keeps painting.
    dialog.ActivePage()->AutoPMButton()->click();
    // Counts how often the wait loop gets to run. Had the click blocked until AutoPM was done, the
    // first check would already succeed and the count would be 1, so more than 3 shows that the
    // work is split into steps.
    int paints = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog.repaint();
        ++paints;
        // The wait count must be above zero too, or a run that never started would pass as a
        // finished one.
        return !dialog.Model().AutoPMActive() && channel.waits > 0;
    }, 5000));
    EXPECT_GT(paints, 3);
    EXPECT_EQ(dialog.Model().LastAutoPMCode(), 0u);
    EXPECT_EQ(channel.starts, 1);
    EXPECT_EQ(boxes.Count(), 0u);
    // Leaves time for the posted result to reach the view; its wParam is the channel number, 3.
    QTest::qWait(20);
    EXPECT_TRUE(view.Got(WM_RELAY_TO_PANES, WM_HV_SETUP_RESULT, 3));

    // OK with a changed voltage ends the dialog accepted.
    dialog.ActivePage()->HvEdit()->setValue(520.0);
    dialog.ActivePage()->OkButton()->click();
    // The dialog may close some time after the click, so the test waits up to two seconds for it
    // to vanish before reading the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(channel.hv, 520.0);
}

// The dialog is as tall as the page it shows: nothing but the layout's
// margin lies under the buttons, on either page and after each toggle.
TEST_F(CDPanesViewTest, HvDialogFitsThePageItShows) {
    HvPmu channel{3};
    channel.hv = 500.0;
    channel.target = 8.0f;
    CSetHvDlg dialog;
    dialog.Host().SetView(&view);
    dialog.SetDevice(&channel);
    dialog.show();
    // Sizes are final only once the window is exposed; measured earlier, the height could be that
    // of an unfinished layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Three rounds with a toggle after each show the first page, the other one, and the first
    // again, so growing and shrinking are both covered.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        CSetHvPageBase* page = dialog.ActivePage();
        ASSERT_NE(page, nullptr);
        const QPushButton* ok = page->OkButton();
        // The distance from the button's lower edge to the dialog's. In a dialog 300 high with
        // that edge at 289 it is 11; a style margin of 9 allows 2 * 9 + 4 = 22, so that passes.
        // Below zero the button would be cut off.
        const int below = dialog.height() - ok->mapTo(&dialog, QPoint(0, ok->height())).y();
        const int margin = 2 * dialog.style()->pixelMetric(QStyle::PM_LayoutBottomMargin) + 4;
        EXPECT_LE(below, margin) << "page " << page->TemplateId() << ", round " << round;
        EXPECT_GE(below, 0) << "page " << page->TemplateId();
        // The picture is named after the page, so the third round writes over the first one's.
        dialog.grab().save(QStringLiteral("set-hv-%1.png").arg(page->TemplateId()));
        page->ToggleButton()->click();
    }
}

TEST_F(CDPanesViewTest, QuickViewShowsSmoothsAndHandsBackTheRawForm) {
    // The factor is global and another test here sets it to 1234.5, so it is set before use
    // instead of being taken as found.
    CDCalibrationFactor = 1000.0;
    CQuickViewDlg dialog;
    dialog.Model().millidegrees = true;
    dialog.SetStore(RawBackground());
    dialog.show();
    EXPECT_EQ(dialog.Plot()->SeriesCount(), 1);
    EXPECT_EQ(dialog.CountEdit()->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog.FromEdit()->text(), QStringLiteral("200"));
    EXPECT_EQ(dialog.ToEdit()->text(), QStringLiteral("220"));
    EXPECT_TRUE(dialog.SaveButton()->isEnabled());
    EXPECT_EQ(dialog.Plot()->yAxisTitle, QStringLiteral("CD / mdeg"));
    dialog.SmoothButton()->click();
    // Smoothing must replace the curve; a count of 2 would mean it was drawn over the old one.
    EXPECT_EQ(dialog.Plot()->SeriesCount(), 1);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The store handed back must still have its Channel dimension, which marks the raw form,
    // although the plot shows millidegrees.
    EXPECT_GE(dialog.GetStore().GetDimensionIndex("Channel"), 0);

    // A dialog that was given no store must open without a curve and offer nothing to save.
    CQuickViewDlg empty;
    empty.show();
    EXPECT_FALSE(empty.SaveButton()->isEnabled());
    EXPECT_EQ(empty.Plot()->SeriesCount(), 0);
}

// The quick view's Save writes a data file (QelBinaryX), and its name says
// so: one typed with another extension gets ".dsx" (a box tells which
// name), one without gets it silently; nothing is written under a name
// typed with another extension.
TEST_F(CDPanesViewTest, QuickViewSavesADataFileUnderItsOwnSuffix) {
    CDCalibrationFactor = 1000.0;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each row gives the name typed, the name the file must get and whether a box tells of the
    // change. The last row shows that the suffix is matched without regard to case and kept as
    // typed.
    const struct {
        const char* typed;
        const char* written;
        bool told;
    } cases[] = {
        {"background.csv", "background.csv.dsx", true},
        {"background.jdx", "background.jdx.dsx", true},
        {"plain", "plain.dsx", false},
        {"kept.DSX", "kept.DSX", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CQuickViewDlg dialog;
        dialog.Model().millidegrees = true;
        dialog.SetStore(RawBackground());
        dialog.show();
        // Made anew for each row, so the request count below is that of one save; the boxes are
        // cleared for the same reason.
        support::qt::ScriptedFileDialogs dialogs;
        dialogs.QueueAccept({dir.filePath(QLatin1String(c.typed))});
        boxes.Clear();
        dialog.SaveButton()->click();
        ASSERT_EQ(dialogs.Requests().size(), 1u);
        DataStore back;
        ASSERT_TRUE(back.Load(dir.filePath(QLatin1String(c.written)).toStdString()));
        EXPECT_EQ(back.GetFormatName(), "QelBinaryX");
        // Only where the names differ must the typed one be absent; for "kept.DSX" it is the very
        // file that was written.
        if (std::strcmp(c.typed, c.written) != 0) {
            EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(c.typed))));
        }
        ASSERT_EQ(boxes.Count(), c.told ? 1u : 0u);
        if (c.told) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the text begins with the typed name in quotes.
            EXPECT_EQ(boxes.Boxes()[0].text.rfind(std::string("The name \"") + c.typed + "\"", 0), 0u)
                << boxes.Boxes()[0].text;
        }
    }
}

// The dialog asks the page behind its handle to run the calibration and then follows the engine's
// events, so a recording view plays the page.
TEST_F(CDPanesViewTest, CalibrationDialogFollowsTheEngineAndAsksThePage) {
    RecordingView page;
    page.show();
    CCDCalibDlg dialog(page.Handle());
    dialog.Host().SetView(&view);
    ASSERT_FALSE(dialog.Model().editable); // not an administrator here
    EXPECT_FALSE(dialog.MeasureButton()->isEnabled());
    // The right to edit is given by hand, and the button is enabled by hand as well, since
    // changing the model's flag alone does not repaint it.
    dialog.Model().editable = true;
    // The answer is queued before the click, because the question is asked while the click is
    // being handled.
    boxes.QueueAnswer(IDOK);
    dialog.MeasureButton()->setEnabled(true);
    dialog.MeasureButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.Got(WM_CD_CALIBRATION_RUN, 1, 0));
    FireFromWorker(EngineEventReady);
    EXPECT_EQ(dialog.MeasureButton()->text(), QStringLiteral("A&bort"));
    // The engine's result is in place before the finish event, since the dialog reads the factor
    // when that event arrives.
    CDCalibrationFactor = 1234.5;
    FireFromWorker(EngineEventFinished);
    EXPECT_EQ(dialog.MeasureButton()->text(), QStringLiteral("&Measure"));
    EXPECT_EQ(dialog.ValueEdit()->text(), QStringLiteral("1234.5"));
    EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
}

// Follows the page from having no background, through a run, to showing the new one in the quick
// view.
TEST_F(CDPanesViewTest, CdPageRunsABackgroundAndShowsIt) {
    HvPmu dc{4}, ac{5};
    SigCDModel::Devices d;
    d.channels[4] = &dc;
    d.channels[5] = &ac;
    CSigCDWin page(nullptr, d);
    page.Host().SetView(&view);
    page.show();
    // The page stands alone here, with no pane around it to activate it, so the test does so
    // itself.
    page.Model()->OnPageActivated(true);
    EXPECT_TRUE(page.MdegButton()->isChecked());
    EXPECT_FALSE(page.AutoSubtractBox()->isEnabled());
    // Without a background Absorbance cannot be measured: its box says so;
    // no NCO probe, no NCO box to tick.
    EXPECT_TRUE(page.AbsorbanceBox()->isChecked());
    EXPECT_FALSE(page.AbsorbanceBox()->isEnabled());
    EXPECT_EQ(page.AbsorbanceBox()->toolTip().toStdString(), SigCDModel::kNoBackgroundTip);
    EXPECT_FALSE(page.NcoBox()->isEnabled());
    EXPECT_EQ(page.NcoBox()->toolTip().toStdString(), SigCDModel::kNoNcoProbeTip);
    page.grab().save(QStringLiteral("cd-page-without-background.png"));
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1000.0);
    // The two numbers differ on purpose: the page's own units value is 0 for delta A, while the
    // units code the model gives out is 1. The next click goes back to millidegrees for the rest
    // of the test.
    page.DeltaAButton()->click();
    EXPECT_EQ(page.CDModel().units, 0);
    EXPECT_EQ(page.Model()->GetUnitsCode(), 1);
    page.MdegButton()->click();

    page.BackgroundButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 1, 0));
    FireFromWorker(EngineEventReady);
    EXPECT_EQ(page.BackgroundButton()->text(), QStringLiteral("Stop"));
    {
        // The shared baseline is written under the acquisition lock, as the engine would do. The
        // inner scope frees the lock before the finish event, so that whoever handles the event
        // can take it.
        AcquireLock hold(AcquireCriticalSection());
        CDBaselineStore() = RawBackground();
    }
    FireFromWorker(EngineEventFinished);
    EXPECT_EQ(page.BackgroundButton()->text(), QStringLiteral("&Background"));
    EXPECT_TRUE(page.AutoSubtractBox()->isEnabled());
    EXPECT_TRUE(page.AbsorbanceBox()->isEnabled());
    EXPECT_TRUE(page.AbsorbanceBox()->toolTip().isEmpty());

    // "&Show..." hands the background to the quick view; a smoothed one
    // comes back.
    bool shown = false;
    {
        // While it is in scope, the runner gets each modal dialog in place of a blocking exec, so
        // the test can press the buttons itself. Its return value is what the page sees as the
        // dialog's result.
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            // The cast is to a reference, so any other kind of dialog throws and fails the test.
            auto& quick = dynamic_cast<CQuickViewDlg&>(dialog);
            quick.show();
            shown = quick.Plot()->SeriesCount() == 1;
            quick.SmoothButton()->click();
            quick.OkButton()->click();
            return quick.result();
        });
        page.ShowButton()->click();
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(page.CDModel().backgroundAvailable);
}

// Shown and idle, the page keeps nothing running that would wake the
// program: what it shows changes with the clicks and the runs alone.
TEST_F(CDPanesViewTest, AShownCdPageRunsNoTimer) {
    // Activated like a page in use, but with no run started, so any timer found belongs to the
    // idle page.
    HvPmu dc{4}, ac{5};
    SigCDModel::Devices d;
    d.channels[4] = &dc;
    d.channels[5] = &ac;
    CSigCDWin page(nullptr, d);
    page.Host().SetView(&view);
    page.show();
    page.Model()->OnPageActivated(true);
    // Comparing with an empty list, and not just its size, makes a failure print the timers that
    // were running.
    EXPECT_EQ(panestest::RunningTimers(&page), std::vector<std::string>{});
}

// A template loaded into the signal pane is what the CD page's boxes show,
// and the page's refresh, which takes the boxes into the page, keeps it: each
// extra signal ticked the other way before the load is as the template says
// after it.
TEST_F(CDPanesViewTest, ALoadedTemplateIsWhatTheCdPageShowsAndKeeps) {
    // The signal pane and the CD page are given the same two fake channels, though each has its
    // own type of device list.
    HvPmu dc{4}, ac{5};
    SignalModeModel::Devices devices;
    devices.channels[4] = &dc;
    devices.channels[5] = &ac;
    SigCDModel::Devices d;
    d.channels[4] = &dc;
    d.channels[5] = &ac;
    CSignalWin pane(nullptr, devices);
    pane.Host().SetView(&view);
    CSigCDWin* page = nullptr;
    // The pane asks for its pages by id; only the CD page is made, and null for the others must be
    // accepted.
    pane.Init([&](unsigned id) -> CSignalPage* {
        if (id != SigCDModel::kPageId) return nullptr;
        page = new CSigCDWin(nullptr, d);
        page->Host().SetView(&view);
        return page;
    });
    pane.show();
    ASSERT_NE(page, nullptr);

    // The four rows are all the combinations of the two extra signals, with the properties a
    // template holds for each.
    struct Row {
        const char* name;
        std::vector<const char*> properties;
        bool absorbance, nco;
    } rows[] = {
        {"no extra signal", {"CircularDichroism -mdeg", "HV"}, false, false},
        {"NCO", {"CircularDichroism -mdeg", "HV", "NCO"}, false, true},
        {"absorbance", {"CircularDichroism -mdeg", "HV", "Absorbance"}, true, false},
        {"both", {"CircularDichroism -mdeg", "HV", "Absorbance", "NCO"}, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A box that already matches the row is clicked away from it, so each load has something
        // to change. In the "NCO" row the box is still clear from the row before and stays so; the
        // absorbance box, clear too, is clicked on and the load must clear it.
        if (page->NcoBox()->isChecked() == r.nco) page->NcoBox()->click();
        if (page->AbsorbanceBox()->isChecked() == r.absorbance) page->AbsorbanceBox()->click();
        DataStore templ;
        for (const char* property : r.properties) templ.AddProperty(property);
        templ.AddDimension(Dimension("Wavelength -iter", 222.0f));
        ASSERT_TRUE(pane.ExchangeDataStore(templ, SignalWhole, TemplateLoad));
        EXPECT_EQ(page->NcoBox()->isChecked(), r.nco);
        EXPECT_EQ(page->AbsorbanceBox()->isChecked(), r.absorbance);
        // The refresh copies the boxes into the model. Had the load changed the model but not the
        // boxes, their old ticks would overwrite it here and the next two checks would fail.
        SendPrivateMessage(page, WM_REFRESH, 0, 0); // as a refresh does
        EXPECT_EQ(page->CDModel().auxNco, r.nco);
        EXPECT_EQ(page->CDModel().auxAbsorbance, r.absorbance);
    }
}

} // namespace
