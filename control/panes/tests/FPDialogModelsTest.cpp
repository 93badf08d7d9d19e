/*
 * Runs the calibration dialog and the HV dialog as models, calling their handlers in the order a
 * user would. Results are read from the messages given to the poster, the recorded message boxes
 * and the shared FPCalibration constants. Detector changes arrive in the fake host instead, and
 * the test carries them to the dialog by hand.
 */
#include "panes/FPDialogModels.h"

#include "FakeDevices.h"
#include "FakePaneHost.h"

#include "acquisition/ProcessValues.h"
#include "devices/Device.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// GetHV gives 640 and GetHVValue 600, so the number in a dialog shows which of the two filled it.
class FPHvPmu : public TargetPmu {
public:
    explicit FPHvPmu(int detector) : TargetPmu(detector, 1.5f) {}
    ResultCode GetHV(double* v) override {
        *v = 640.0;
        return hvCode;
    }
    double GetHVValue() override { return 600.0; }
    ResultCode SetHV(double v) override {
        setHV = v;
        return PMU::SetHV(v); // tells the listeners
    }
    // Stays at -1 until the override runs. A call written as PMU::SetHV goes past the override, so
    // it raises a change without touching this record.
    double setHV = -1.0;
    ResultCode hvCode = 0;
};

struct FPDialogTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    FPHvPmu detector{4};
    std::vector<Posted> toPage;
    std::vector<PrivateMessage> wholeToPage;
    PagePoster Poster() {
        return [this](PrivateMessage m) {
            // The comparable copy is taken first, because m is moved away on the next line.
            toPage.push_back(Posted::Of(m));
            wholeToPage.push_back(std::move(m));
        };
    }
    // The constants outlive a test and the calibration test writes Cal, so they are set again
    // before each test.
    void SetUp() override { FPCalibration.Set(1.0, 1.72, 0.0, -0.4318); }
};

TEST_F(FPDialogTest, CalibrationDialogRequestsRunsAndHandsTheValueBack) {
    FPCalDlgModel dlg(host, &detector, &FPCalibration, Poster());
    dlg.InitDialog();
    EXPECT_EQ(boxes.Count(), 0u);

    dlg.desiredValue = 0.0;
    dlg.OnMeasure();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, FPCalDlgModel::kDesiredText);
    EXPECT_TRUE(toPage.empty());

    dlg.desiredValue = 0.3;
    dlg.OnMeasure();
    // The first word is 1 to start a run; the stop request further down carries 2.
    EXPECT_EQ(toPage.back(), (Posted{WM_FP_CALIBRATION_RUN, 1, 0}));
    EXPECT_EQ(dlg.measureCaption, "A&bort");
    EXPECT_FALSE(dlg.applyEnabled);
    // The run leaves its value in the shared constants.
    FPCalibration.Cal = 1.07;
    // Event 2 finishes the run for the model: calValue is taken from the shared constants and
    // Apply is enabled again.
    dlg.OnAcquireEvent(2);
    EXPECT_DOUBLE_EQ(dlg.calValue, 1.07);
    EXPECT_TRUE(dlg.applyEnabled);

    dlg.calValue = 0.95;
    dlg.OnApply();
    const msg::CalibrationValue* value = wholeToPage.back().Value<WM_FP_CALIBRATION_VALUE>();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->value, 0.95);

    // OK while measuring: asked; No keeps it open, Yes stops the run.
    dlg.OnMeasure();
    boxes.Clear();
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(dlg.OnClose(true));
    boxes.QueueAnswer(IDYES);
    dlg.calValue = 1.2;
    // A Yes both asks the page to stop and stores the edited value, so 1.2 ends up in
    // FPCalibration.Cal.
    EXPECT_TRUE(dlg.OnClose(true));
    EXPECT_EQ(toPage.back(), (Posted{WM_FP_CALIBRATION_RUN, 2, 0}));
    EXPECT_EQ(dlg.measureCaption, "Aborting...");
    EXPECT_DOUBLE_EQ(FPCalibration.Cal.load(), 1.2);

    FPCalDlgModel none(host, nullptr, &FPCalibration, Poster());
    boxes.Clear();
    none.InitDialog();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, FPCalDlgModel::kNoDetectorText);
}

TEST_F(FPDialogTest, SetHVDialogFollowsTheDetectorAndTheAutoSetRun) {
    FPSetHVDlgModel dlg(host, &detector, Poster());
    dlg.InitDialog();
    EXPECT_FLOAT_EQ(dlg.hv, 640.0f);

    // The listener: a change made elsewhere reaches the dialog as a message.
    detector.target = 3.0f;
    detector.PMU::SetHV(702.5);
    ASSERT_FALSE(host.valuesToSelf.empty());
    const PrivateMessage& m = host.valuesToSelf.back();
    EXPECT_EQ(m.message, WM_DETECTOR_HV);
    // One message refreshes both fields: the new HV and the target of 3.0 set on the detector
    // beforehand.
    dlg.OnMessageValue(m);
    EXPECT_FLOAT_EQ(dlg.hv, 702.5f);
    EXPECT_FLOAT_EQ(dlg.target, 3.0f);

    dlg.OnAutoSet();
    EXPECT_EQ(toPage.back(), (Posted{WM_FP_AUTOSET_RUN, 1, 0}));
    dlg.OnAcquireEvent(2);
    EXPECT_TRUE(dlg.autoSetDone);
    EXPECT_FALSE(dlg.autoSetRunning);

    dlg.target = 4.0f;
    dlg.hv = 650.0f;
    dlg.OnApply();
    EXPECT_FLOAT_EQ(detector.target, 4.0f);
    EXPECT_DOUBLE_EQ(detector.setHV, 650.0);
    EXPECT_EQ(toPage.back(), (Posted{WM_FP_HV_APPLIED, 1, 0}));

    // "Set..." left with OK clears the AutoSet, with Cancel keeps it.
    dlg.OnSet([](PMU&) { return false; });
    EXPECT_TRUE(dlg.autoSetDone);
    dlg.OnSet([](PMU& d) {
        d.SetTarget(5.0f);
        return true;
    });
    EXPECT_FALSE(dlg.autoSetDone);
    EXPECT_FLOAT_EQ(dlg.target, 5.0f);

    // Gone: no more messages from the detector.
    dlg.Shutdown();
    // Earlier messages are cleared so that the check sees only what the next SetHV causes.
    host.toSelf.clear();
    detector.PMU::SetHV(700.0);
    EXPECT_TRUE(host.toSelf.empty());

    // A failed HV read falls back to the stored value.
    detector.hvCode = 1;
    // GetHV still writes 640 when it fails, so 600 here proves that the result code was heeded.
    FPSetHVDlgModel second(host, &detector, Poster());
    second.InitDialog();
    EXPECT_FLOAT_EQ(second.hv, 600.0f);
}

} // namespace
