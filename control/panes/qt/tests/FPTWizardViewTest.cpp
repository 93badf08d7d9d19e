// The T-format page offscreen with its set-up wizard driven by the test: the
// wizard's G factor request goes through the page to the view, client
// events update step 5, and leaving step 5 stops the run.

#include "panes/qt/ModalRunner.h"
#include "panes/qt/SigFPTWin.h"

#include "PaneTestHelpers.h"
#include "../../tests/FakeDevices.h"
#include "../../tests/FakeMono.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <bit>
#include <tuple>

namespace {

using panestest::RecordingView;

// Messages relayed from window to window need a pass each.
void Drain() {
    // A message posted while another is being handled may have to wait for the next pass; four
    // passes leave room for the way from sheet to page to view.
    for (int k = 0; k < 4; ++k) QCoreApplication::processEvents();
}

// The detectors, the monochromator and the view are members, so they outlive the page that each
// test creates as a local and that keeps pointers to them.
struct FPTWizardViewTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    RecordingView view;
    FakePmu ch1{1}, ch3{3};
    FakeMono mono{5};
    // The process values are global. They are reset before the test as well as after it, so that
    // neither an earlier test nor this one leaves a G factor or tolerance behind.
    void SetUp() override { ResetProcessValues(); }
    void TearDown() override { ResetProcessValues(); }
};

TEST_F(FPTWizardViewTest, WizardRunsTheGFactorThroughThePage) {
    CSigFPTWin page(&mono, {&ch1, &ch3, nullptr});
    page.Host().SetView(&view);
    // The page is not inside a signal-mode pane here, so the test activates it itself.
    page.FPTModel().OnPageActivated(true);
    EXPECT_TRUE(page.AnisotropyRadio()->isChecked());
    EXPECT_TRUE(page.TotalBox()->isChecked());
    page.PolarisationRadio()->click();
    EXPECT_EQ(page.FPTModel().GetUnitsCode(), 5);

    bool ran = false;
    // The set-up button opens the wizard through this runner, so the whole lambda runs inside the
    // click further down. The cast relies on the page opening no other dialog in that time. A
    // failed EXPECT lets the lambda go on to return a result.
    panes::ScopedModalRunner runner([&](QDialog& dialog) {
        auto& sheet = static_cast<CFPTWizSheet&>(dialog);
        ran = true;
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Fluorescence-Polarisation Setup"));
        EXPECT_EQ(sheet.ActivePage(), 0);
        EXPECT_FALSE(sheet.BackButton()->isEnabled());
        EXPECT_FALSE(sheet.FinishButton()->isEnabled());
        sheet.ZeroHVButton()->click();
        EXPECT_EQ(ch1.switchOffs, 1);
        EXPECT_EQ(ch3.switchOffs, 1);
        EXPECT_EQ(sheet.TargetSpin()->value(), 20.0);

        // The sheet starts at page 0, so one Next for each index brings it to the G factor page.
        for (int k = 0; k < FPTWizSheetModel::kGFactorPage; ++k) sheet.NextButton()->click();
        EXPECT_EQ(sheet.ActivePage(), FPTWizSheetModel::kGFactorPage);
        EXPECT_EQ(sheet.PrecisionSpin()->value(), 10.0);
        sheet.PrecisionSpin()->setValue(5.0);
        sheet.MeasureGButton()->click();
        Drain();
        // The tolerance is the square of the relative precision: 5 percent is 0.05, and 0.05
        // squared is 0.0025.
        EXPECT_DOUBLE_EQ(FPTCalibrationTolerance.load(), 0.0025);
        EXPECT_TRUE(sheet.Model().measuring);
        EXPECT_TRUE(page.FPTModel().gFactorPending);
        EXPECT_FALSE(view.messages.empty());
        // EXPECT does not stop the test, so the list is checked again before back(), which is
        // undefined on an empty vector.
        if (!view.messages.empty()) {
            EXPECT_EQ(view.messages.back(),
                      std::make_tuple(WM_ACQUIRE_REQUEST, uintptr_t(2), intptr_t(0)));
        }

        // The two floats travel as their bit patterns in integer arguments. The second is a
        // squared error: the root of 0.0001 is 0.01, shown as a precision of 1 percent.
        FireClientEvent(ClientEventLiveSignal, std::bit_cast<uint32_t>(1.25f),
                        std::bit_cast<uint32_t>(0.0001f));
        FireClientEvent(ClientEventProgress, 60, 0);
        QCoreApplication::processEvents();
        // One live signal has arrived, hence one iteration.
        EXPECT_EQ(sheet.IterationsEdit()->text(), QStringLiteral("1"));
        EXPECT_EQ(sheet.GFactorEdit()->text(), QStringLiteral("1.25"));
        EXPECT_EQ(sheet.PrecisionEdit()->text(), QStringLiteral("1"));
        EXPECT_EQ(sheet.Progress()->value(), 60);

        // Next while measuring stops the run through the page.
        sheet.NextButton()->click();
        Drain();
        EXPECT_FALSE(sheet.Model().measuring);
        if (!view.messages.empty()) {
            EXPECT_EQ(view.messages.back(),
                      std::make_tuple(WM_STOP_REQUEST, uintptr_t(0), intptr_t(0)));
        }
        EXPECT_TRUE(sheet.FinishButton()->isEnabled());
        sheet.FinishButton()->click();
        return dialog.result();
    });
    // Returns only after the lambda above has finished; the flag proves that the wizard was opened
    // at all.
    page.SetupButton()->click();
    EXPECT_TRUE(ran);

    // The test plays the engine's part: it sets the measured factor first and then posts the end
    // of the run, since the page reads the global when it handles that event.
    FPTCorrectionFactor = 1.07;
    PostPrivateMessage(&page, WM_ACQUIRE_EVENT, 2, 0);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(page.FPTModel().gFactor, 1.07);
    EXPECT_FALSE(page.FPTModel().gFactorPending);

    // After the wizard has gone, client events reach nobody.
    FireClientEvent(ClientEventLiveSignal, 0, 0);
    QCoreApplication::processEvents();
    page.FPTModel().OnPageActivated(false);
}

} // namespace
