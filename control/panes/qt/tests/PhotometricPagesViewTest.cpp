// The absorbance, low-gain CD and linear dichroism pages offscreen, with
// fake detector channels and engine events from a worker thread.

#include "panes/qt/ModalRunner.h"
#include "panes/qt/QuickViewDlg.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/SigABSWin.h"
#include "panes/qt/SigCDLowGainWin.h"
#include "panes/qt/SigFDCDWin.h"
#include "panes/qt/SigLDWin.h"
#include "panes/qt/OrdDialogs.h"
#include "panes/qt/SigOrdWin.h"

#include "PaneTestHelpers.h"
#include "../../tests/CDPagesFakes.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"
#include "support/ProgramTempFolder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using panestest::FireFromWorker;
using panestest::RecordingView;

// Stands in for what the engine would have measured: the tests put it in a global store just
// before they fire EngineEventFinished. The number of samples matters, because the ORD test
// expects the quick view's count field to read "3".
DataStore RawStore() { return panestest::RawCdBackground({0.01f, 0.01f, 0.01f}); }

// Takes the accessor function instead of a reference, so that the store is both fetched and
// assigned while the acquisition lock is held. The value is built by the caller before the lock is
// taken.
void SetStore(DataStore& (*store)(), const DataStore& value) {
    AcquireLock hold(AcquireCriticalSection());
    store() = value;
}

// Adds nothing of its own: the view, message boxes, configuration and Devices() that the tests use
// come from the two bases.
struct PhotometricPagesViewTest : panestest::CDPagesViewFixture, CDChannels {};

TEST_F(PhotometricPagesViewTest, AbsorbancePageRunsAReferenceOnTheCdDetectorAndRecallsIt) {
    CSigABSWin page(nullptr, Devices());
    page.Host().SetView(&view);
    page.show();
    // No surrounding window switches pages here, so the test makes the activation call itself.
    page.Model()->OnPageActivated(true);
    EXPECT_EQ(page.AbsModel().DetectorChannel(), 4); // channel 1 absent
    EXPECT_TRUE(page.AbsorbanceButton()->isChecked());
    EXPECT_TRUE(page.AutoHvBox()->isChecked());
    EXPECT_FALSE(page.PmuButton()->isEnabled());
    page.TransmissionButton()->click();
    EXPECT_EQ(page.Model()->GetUnitsCode(), 3);
    // Goes back to absorbance, so the reference run below is not made in the transmission units
    // just checked.
    page.AbsorbanceButton()->click();
    page.FluorescenceBox()->click();
    EXPECT_TRUE(page.PmuButton()->isEnabled());

    // "P&MU..." runs the HV set-up for the fluorescence channel; engine
    // events meanwhile are not the page's.
    bool ran = false;
    {
        // While the runner is in scope, the lambda is called in place of a real modal loop, and
        // its return value is the dialog's result. The flag is needed because the expectation
        // inside the lambda would go unnoticed if no dialog opened.
        panes::ScopedModalRunner runner([&](QDialog&) {
            ran = true;
            EXPECT_TRUE(page.AbsModel().hidden);
            return int(QDialog::Rejected);
        });
        page.PmuButton()->click();
    }
    EXPECT_TRUE(ran);
    EXPECT_FALSE(page.AbsModel().hidden);

    // The message is posted, not sent, so the button's caption can be checked only after the event
    // queue has run.
    PostPrivateMessage(&page, WM_SEQUENCING_MODE, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.BaselineButton()->text(), QStringLiteral("Background"));
    page.BaselineButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 1, 0));
    // The event is raised on a worker thread, as the engine would do it. The checks straight after
    // it rely on the page having handled the event by the time this call returns.
    FireFromWorker(EngineEventReady);
    EXPECT_EQ(page.BaselineButton()->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(page.RecallButton()->isEnabled());
    // The store has to be filled before Finished is fired, because the page reacts to that event
    // by saving the reference to AbsCal.dsx and enabling Recall.
    SetStore(&AbsReferenceStore, RawStore());
    FireFromWorker(EngineEventFinished);
    EXPECT_EQ(page.BaselineButton()->text(), QStringLiteral("Background"));
    EXPECT_TRUE(page.RecallButton()->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(support::ProgramTempFolder() + "/AbsCal.dsx"));

    // A fresh page's "&Recall" reloads it.
    SetStore(&AbsReferenceStore, DataStore());
    // The global store was emptied just above, so the Channel dimension checked at the end has to
    // come from the recalled file. This page is neither shown nor activated; Recall works without
    // either.
    CSigABSWin fresh(nullptr, Devices());
    fresh.Host().SetView(&view);
    fresh.RecallButton()->click();
    EXPECT_EQ(boxes.Boxes().back().text, SigABSModel::kRecalledText);
    EXPECT_EQ(AbsReferenceStore().GetDimensionIndex("Channel"), 1);
}

TEST_F(PhotometricPagesViewTest, LowGainPageRunsABackgroundAndShowsIt) {
    CSigCDLowGainWin page(nullptr, Devices());
    page.Host().SetView(&view);
    page.show();
    page.Model()->OnPageActivated(true);
    EXPECT_TRUE(page.MdegButton()->isChecked());
    EXPECT_TRUE(page.FluorescenceBox()->isEnabled());
    page.DeltaAButton()->click();
    EXPECT_EQ(page.LowGainModel().units, 0);

    page.BackgroundButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 1, 0));
    FireFromWorker(EngineEventReady);
    EXPECT_EQ(page.BackgroundButton()->text(), QStringLiteral("Stop"));
    SetStore(&CDBaselineStore, RawStore());
    FireFromWorker(EngineEventFinished);
    EXPECT_TRUE(page.LowGainModel().backgroundAvailable);

    bool shown = false;
    {
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            // Casting to a reference throws std::bad_cast if some other dialog opens, so the test
            // fails instead of reading the wrong type.
            auto& quick = dynamic_cast<CQuickViewDlg&>(dialog);
            shown = quick.Model().HasStore();
            return int(QDialog::Rejected);
        });
        page.ShowButton()->click();
    }
    EXPECT_TRUE(shown);
}

TEST_F(PhotometricPagesViewTest, LdPageRunsABackgroundAndRecallsIt) {
    CSigLDWin page(nullptr, Devices());
    page.Host().SetView(&view);
    page.show();
    page.Model()->OnPageActivated(true);
    EXPECT_TRUE(page.AbsorbanceBox()->isChecked());
    // There is nothing to subtract until a background exists; the same box is checked again after
    // the run, when it must be enabled.
    EXPECT_FALSE(page.AutoSubtractBox()->isEnabled());
    page.BackgroundButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 1, 0));
    FireFromWorker(EngineEventReady);
    EXPECT_EQ(page.BackgroundButton()->text(), QStringLiteral("Stop"));
    SetStore(&LDBaselineStore, RawStore());
    FireFromWorker(EngineEventFinished);
    EXPECT_TRUE(page.AutoSubtractBox()->isEnabled());
    page.AutoSubtractBox()->click();
    DataStore t;
    // The setting reaches the acquisition through the channel's property name: with the box
    // ticked, the name at index 0 contains " -autosub".
    page.Model()->ExchangeChannelSpec(t, 0, 0);
    EXPECT_NE(t.GetPropertyName(0).find(" -autosub"), std::string::npos);

    // This page has had no run of its own, yet after Recall its auto-subtraction must be
    // available.
    CSigLDWin fresh(nullptr, Devices());
    fresh.Host().SetView(&view);
    fresh.RecallButton()->click();
    EXPECT_EQ(boxes.Boxes().back().text, SigLDModel::kRecalledText);
    EXPECT_TRUE(fresh.AutoSubtractBox()->isEnabled());
}

TEST_F(PhotometricPagesViewTest, OrdPageRunsABackgroundAndShowsItInTheOrdQuickView) {
    config.Write("ORDConf.conf", "Cal:1\nGchan:1\nJ0:0\nJ2:0.5\n");
    SigOrdModel::Devices d;
    // Assigns just the base part of the structure from the fake devices; the members that
    // SigOrdModel::Devices adds keep their defaults.
    static_cast<SigCDModel::Devices&>(d) = Devices();
    CSigOrdWin page(nullptr, d);
    page.Host().SetView(&view);
    page.show();
    page.Model()->OnPageActivated(true);
    EXPECT_FALSE(page.CalibrationButton()->isEnabled()); // not an administrator
    page.BackgroundButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 1, 0));
    FireFromWorker(EngineEventReady);
    // Show is not available while a run is in progress.
    EXPECT_FALSE(page.ShowButton()->isEnabled());
    SetStore(&ORDBaselineStore, RawStore());
    FireFromWorker(EngineEventFinished);
    EXPECT_TRUE(page.AutoSubtractBox()->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(support::ProgramTempFolder() + "/ORDCal.dsx"));

    bool shown = false;
    {
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            auto& quick = dynamic_cast<CQVOrdDlg&>(dialog);
            // The dialog is shown without a modal loop, so the buttons can be clicked directly. OK
            // sets the result, which is handed back as if the loop had ended.
            quick.show();
            shown = quick.CountEdit()->text() == QStringLiteral("3");
            quick.SmoothButton()->click();
            quick.OkButton()->click();
            return quick.result();
        });
        page.ShowButton()->click();
    }
    EXPECT_TRUE(shown);
    // The store must still have its Channel dimension at index 1 after the smoothing was accepted
    // with OK.
    EXPECT_EQ(ORDBaselineStore().GetDimensionIndex("Channel"), 1);

    // The calibration dialog asks the page for a run and follows the engine.
    CORDCalibDlg dialog(page.Handle());
    // The answer is queued first because the click on Measure raises a message box that needs it
    // at once.
    boxes.QueueAnswer(IDOK);
    dialog.MeasureButton()->click();
    QCoreApplication::processEvents(); // the dialog's request reaches the page
    QCoreApplication::processEvents(); // and the page's the view
    EXPECT_TRUE(page.OrdModel().calibrationPending);
    // The calibration run is requested with 2, where the background run above used 1.
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 2, 0));
    FireFromWorker(EngineEventReady);
    EXPECT_EQ(dialog.MeasureButton()->text(), QStringLiteral("A&bort"));
    // Plays the engine's part of storing the measured factor. It must be set before Finished,
    // since the dialog then shows it: 1.75 becomes the text "1.75".
    ORDCalibrationFactor = 1.75;
    FireFromWorker(EngineEventFinished);
    EXPECT_EQ(dialog.ValueEdit()->text(), QStringLiteral("1.75"));
    EXPECT_FALSE(page.OrdModel().calibrationPending);
}

TEST_F(PhotometricPagesViewTest, FdcdPageAndItsCalibrationDialog) {
    // Written before the page is created. The value then shows up twice: as the global factor 1.5
    // after activation, and as "1.5" in the calibration dialog.
    config.Write("FDCDConf.conf", "Cal:1.5\n");
    SigFDCDModel::Devices d;
    static_cast<SigCDModel::Devices&>(d) = Devices();
    CSigFDCDWin page(nullptr, d);
    page.Host().SetView(&view);
    page.show();
    page.Model()->OnPageActivated(true);
    EXPECT_DOUBLE_EQ(FDCDCalibrationFactor.load(), 1.5);
    EXPECT_TRUE(page.MdegButton()->isChecked());
    EXPECT_FALSE(page.CalibrationButton()->isEnabled()); // not an administrator
    page.FluorescenceBox()->click();
    DataStore t;
    // With fluorescence ticked, the call returns 1 and the entry at that index is named
    // "Fluorescence".
    EXPECT_EQ(page.Model()->ExchangeChannelSpec(t, 0, 0), 1);
    EXPECT_EQ(t.GetPropertyName(1), "Fluorescence");

    // The dialog applies a typed value; Save only beeps for a non-administrator.
    bool ran = false;
    {
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            auto& cal = dynamic_cast<CFDCDCalDlg&>(dialog);
            ran = cal.ValueEdit()->text() == QStringLiteral("1.5");
            EXPECT_FALSE(cal.SaveButton()->isEnabled());
            cal.ValueEdit()->setText(QStringLiteral("1.25"));
            cal.OkButton()->click();
            return cal.result();
        });
        // Called directly because the Calibration button is disabled here, and click() on a
        // disabled button does nothing.
        page.OnCalibration();
    }
    EXPECT_TRUE(ran);
    // OK replaced the 1.5 from the configuration with the typed 1.25, and the next check shows
    // that no message box was raised on the way.
    EXPECT_DOUBLE_EQ(FDCDCalibrationFactor.load(), 1.25);
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
