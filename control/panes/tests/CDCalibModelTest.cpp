#include "panes/CDCalibModel.h"

#include "FakePaneHost.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>


namespace {

struct CDCalibTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    std::vector<Posted> toPage;
    std::vector<PrivateMessage> wholeToPage;
    std::unique_ptr<CDCalibModel> Dialog(bool admin) {
        host.administrator = admin;
        auto d = std::make_unique<CDCalibModel>(host, [this](PrivateMessage m) {
            toPage.push_back(Posted::Of(m));
            wholeToPage.push_back(std::move(m));
        });
        d->OnInitDialog();
        return d;
    }
    void TearDown() override {
        ResetProcessValues();
        ResetAcquireEvents();
    }
};

TEST_F(CDCalibTest, MeasureAskedCancelledStartsNothing) {
    CDCalibrationFactor = 1200.0;
    auto d = Dialog(true);
    EXPECT_FLOAT_EQ(d->newValue, 1200.0f);
    EXPECT_FLOAT_EQ(d->desiredValue, 327.9f);
    boxes.QueueAnswer(IDCANCEL);
    d->OnMeasure();
    EXPECT_TRUE(toPage.empty());
    EXPECT_FALSE(d->running);
}

TEST_F(CDCalibTest, MeasuredRunRescalesAndApplyAsksThePageToStore) {
    auto d = Dialog(true);
    d->desiredValue = 300.0f;
    boxes.QueueAnswer(IDOK);
    d->OnMeasure();
    EXPECT_DOUBLE_EQ(CDCalibrationTarget.load(), 300.0);
    ASSERT_EQ(toPage.size(), 1u);
    EXPECT_EQ(toPage[0], (Posted{WM_CD_CALIBRATION_RUN, 1, 0}));
    EXPECT_EQ(d->measureText, "A&bort");
    EXPECT_FALSE(d->applyEnabled);
    d->OnAcquireEvent(0);
    CDCalibrationFactor = 1111.5; // what the client left
    d->OnAcquireEvent(2);
    EXPECT_FALSE(d->running);
    EXPECT_TRUE(d->applyEnabled);
    EXPECT_FLOAT_EQ(d->newValue, 1111.5f);
    d->OnApply();
    EXPECT_FALSE(d->applyEnabled);
    ASSERT_EQ(toPage.size(), 2u);
    EXPECT_EQ(toPage[1].message, WM_CD_CALIBRATION_VALUE);
    const msg::CalibrationValue* v = wholeToPage[1].Value<WM_CD_CALIBRATION_VALUE>();
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->value, 1111.5);
    d->OnValueEdited();
    EXPECT_TRUE(d->applyEnabled);
}

TEST_F(CDCalibTest, ClosingDuringARunAsksAndStops) {
    auto d = Dialog(true);
    boxes.QueueAnswer(IDOK);
    d->OnMeasure();
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(d->OnCancel());
    EXPECT_TRUE(d->running);
    EXPECT_EQ(toPage.size(), 1u);
    boxes.QueueAnswer(IDYES);
    d->newValue = 1500.0f;
    EXPECT_TRUE(d->OnOK());
    EXPECT_TRUE(d->accepted);
    EXPECT_EQ(toPage.back(), (Posted{WM_CD_CALIBRATION_RUN, 2, 0}));
    EXPECT_EQ(d->measureText, "Aborting...");
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1500.0);
}

TEST_F(CDCalibTest, NonAdministratorsChangeNothing) {
    auto d = Dialog(false);
    EXPECT_FALSE(d->editable);
    d->OnMeasure();
    d->OnApply();
    d->newValue = 5.0f;
    EXPECT_TRUE(d->OnOK());
    EXPECT_FALSE(d->accepted);
    EXPECT_TRUE(toPage.empty());
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1.0);
}

} // namespace
