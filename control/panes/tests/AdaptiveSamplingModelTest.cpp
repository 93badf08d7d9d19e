/*
 * Drives the sampling page model and its advanced dialog against a fake acquisition device, with
 * message boxes recorded instead of shown. A time per point is divided by the sample period to get
 * a sample count, the count is held within limits, and the time it really gives is worked back
 * into text. The tests follow that path through typed values, device messages, the saved property
 * text and the dialog. Init reads the device, so the fake's values have to be set before it is
 * called. The fixture is built anew for each test, so no state carries over.
 */
#include "panes/AdaptiveSamplingModel.h"

#include "FakeAcquire.h"
#include "FakePaneHost.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// The recorder is declared before the scope object that points to it, so it is built first and
// destroyed last.
struct AdaptiveTest : ::testing::Test {
    FakePaneHost host;
    FakeAcquire acquire;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};

    void SetUp() override {
        // At the fake's period of 250 us, 1000 samples make 0.25 s a point. The maximum lies far
        // above the 4000000 samples that 1000 s needs, so the time cap can be tested apart from
        // the sample limit.
        acquire.sampleSize = 1000;
        acquire.minSize = 100;
        acquire.maxSize = 40000000;
    }
};

TEST_F(AdaptiveTest, TimePerPointBecomesSamplesWithinTheLimits) {
    AdaptiveSamplingModel model(host, &acquire);
    model.Init();
    EXPECT_EQ(model.samples, 1000);
    EXPECT_DOUBLE_EQ(model.samplePeriod, 250.0);
    EXPECT_EQ(model.timeText, "0.2500");

    // 1.0 s / 250 us = 4000 samples, inside the limits, so the count reaches the device uncut.
    model.OnTimeEdited("1.0");
    EXPECT_EQ(model.samples, 4000);
    EXPECT_EQ(acquire.sampleSize, 4000);
    EXPECT_EQ(model.currentText, "1.0000");

    // With the maximum lowered, 4000 is cut to 2000. The text comes from the cut count, 2000 x 250
    // us = 0.5 s, not from what was typed.
    model.maxSamples = 2000;
    model.OnTimeEdited("1.0");
    EXPECT_EQ(model.samples, 2000);
    EXPECT_EQ(model.currentText, "0.5000");

    // Above the most a point may take: 1000 s.
    model.maxSamples = 40000000;
    // 5000 s would be 20000000 samples, still under the maximum, so only the time cap acts: 1000 s
    // / 250 us = 4000000.
    model.OnTimeEdited("5000");
    EXPECT_EQ(model.samples, 4000000);

    // Frozen while a run goes.
    model.OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_FALSE(model.controlsEnabled);
    model.OnTimeEdited("0.5");
    EXPECT_EQ(model.samples, 4000000);
}

// Zero limits have to mean "no limit". Applied as a range they would force the count to 0, where
// 0.5 s at 250 us must give 2000.
TEST_F(AdaptiveTest, WithoutADeviceTheLimitsOfZeroAreNotApplied) {
    AdaptiveSamplingModel model(host, nullptr);
    model.Init();
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_NE(presenter.Boxes()[0].text.find("<support@example.org>"), std::string::npos);
    EXPECT_EQ(model.minSamples, 0);
    EXPECT_EQ(model.maxSamples, 0);
    // There was no device to take a period from, and without one the typed time cannot be
    // converted.
    model.samplePeriod = 250.0;
    model.OnTimeEdited("0.5");
    EXPECT_EQ(model.samples, 2000);
    DataStore store;
    model.adaptive = true;
    model.ExchangeDataStore(store, 0);
    // The period is written in tenths of a microsecond, 250.0 as 2500. The double blanks are part
    // of the expected text.
    EXPECT_EQ(store.GetPropertyName(0),
              "Count -auto  -current 2000 -min 0 -max 0  -sampleperiod 2500 ");
    // No period at all: the 1000 samples of a missing device.
    AdaptiveSamplingModel bare(host, nullptr);
    bare.Init();
    bare.OnTimeEdited("1.0");
    EXPECT_EQ(bare.samples, 1000);
}

TEST_F(AdaptiveTest, ScanTimeTexts) {
    // Values sit on both sides of the changes in wording: 50 s is still "< 1 minute", 60 s is "~ 1
    // minute", yet 70 s goes back to seconds. Larger units are cut, not rounded: 100000 s is 27.8
    // hours and reads 27, and 6000000 s is 9.9 weeks and reads 9.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0.25, "250 ms."},      {0.0, "0 seconds."},          {-3.0, "-3 seconds."},
        {44.9, "44 seconds."},  {50.0, "< 1 minute."},        {60.0, "~ 1 minute."},
        {70.0, "70 seconds."},  {100.0, "< 2 minutes."},      {1800.0, "~ 30 minutes."},
        {3700.0, "~ 1 hour."},  {4500.0, "About one and a half hours."},
        {6000.0, "< 2 hours."}, {36000.0, "~ 10 hours"},      {88000.0, "About 1 day (24 hours)"},
        {100000.0, "~ 27 hours"}, {200000.0, "~ 2 days"},     {650000.0, "~ 1 week"},
        {1000000.0, "~ 11 days"}, {3000000.0, "~ 4 weeks"},   {6000000.0, "~ 9 weeks!!"},
    };
    for (const auto& c : cases) EXPECT_EQ(AdaptiveSamplingModel::ScanTimeText(c.seconds), c.text);

    // 100 points at 0.1 s: 10 s + 35 s + 5 s.
    acquire.period = 100.0;
    AdaptiveSamplingModel model(host, &acquire);
    model.Init();
    // The number of points comes in lParam, and the text is worked out again at once.
    model.OnMessage(WM_SAMPLING_NOTIFY_531, 0, 100);
    EXPECT_EQ(model.scanTimeText, "< 1 minute.");
    // CCD runs: points times the CCD's time per point.
    model.OnMessage(WM_SAMPLING_NOTIFY_52E, 0, 2500);
    // The 100 points are kept from the earlier message; 250 s is 4.17 minutes, cut to 4.
    model.OnMessage(WM_SEQUENCING_MODE, 0, 4);
    EXPECT_EQ(model.scanTimeText, "~ 4 minutes."); // 100 x 2.5 s
}

// The last argument of ExchangeDataStore is the direction: 0 writes the page into the store, 1
// loads it from there.
TEST_F(AdaptiveTest, CountPropertyRoundTrip) {
    AdaptiveSamplingModel model(host, &acquire);
    model.Init();
    DataStore store;
    store.AddDimension(Dimension("Time -ovs", 0.0, 1.0, 10));
    model.OnTimeEdited("0.25");
    ASSERT_TRUE(model.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetDimensionCount(), 0); // a spectrum has no time base
    // No limits are written when sampling is not adaptive. The closing blank matters, since a
    // token at the very end of the text is read as having no value.
    EXPECT_EQ(store.GetPropertyName(0), "Count  -current 1000  -sampleperiod 2500 ");
    EXPECT_EQ(store.GetRemarkValue("Time per point"), " 0.25 s"); // "#Time per point: 0.25 s"

    DataStore adaptive;
    adaptive.AddProperty("Count -auto  -current 800 -min 100 -max 4000  -sampleperiod 2500 -noovs ");
    AdaptiveSamplingModel loaded(host, nullptr);
    // Set by hand in place of Init, which without a device would put up a box and leave the limits
    // at 0.
    loaded.initialised = true;
    ASSERT_TRUE(loaded.ExchangeDataStore(adaptive, 1));
    EXPECT_TRUE(loaded.adaptive);
    EXPECT_EQ(loaded.minSamples, 100);
    EXPECT_EQ(loaded.maxSamples, 4000);
    EXPECT_EQ(loaded.samples, 800);
    EXPECT_EQ(loaded.currentSamples, 800);
    EXPECT_DOUBLE_EQ(loaded.samplePeriod, 250.0);
    EXPECT_TRUE(loaded.noOversampling);
    // The shown time follows from the loaded count and period: 800 x 250 us = 0.2 s.
    EXPECT_EQ(loaded.timeText, "0.2000");
    DataStore again;
    loaded.ExchangeDataStore(again, 0);
    // Saving again must give the same text, blanks and order of tokens included.
    EXPECT_EQ(again.GetPropertyName(0), adaptive.GetPropertyName(0));

    // "-adaptive" keeps its value; a token at the very end has none.
    DataStore older;
    older.AddProperty("Count -adaptive 0.25  -current 500 -sampleperiod 2500");
    loaded.ExchangeDataStore(older, 1);
    EXPECT_TRUE(loaded.adaptive);
    EXPECT_EQ(loaded.adaptiveParameter, "0.25");
    EXPECT_EQ(loaded.samples, 500);
    EXPECT_DOUBLE_EQ(loaded.samplePeriod, 250.0);
}

// The device's sample count counts only between acquire event 0, the start of a run, and event 2,
// its end.
TEST_F(AdaptiveTest, RunsFollowTheDevicesSampleCount) {
    AdaptiveSamplingModel model(host, &acquire);
    model.Init();
    model.RegisterNotifications(true);
    acquire.SetSampleCount(1234); // idle: ignored
    // The change arrives as a message posted to the host, so the model sees nothing until the test
    // hands it over.
    ASSERT_EQ(host.toSelf.size(), 1u);
    model.OnMessage(host.toSelf[0].message, host.toSelf[0].wParam, host.toSelf[0].lParam);
    EXPECT_EQ(model.currentSamples, 1000);
    model.OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    model.OnMessage(WM_SAMPLE_COUNT_CHANGED, 2000, 0);
    EXPECT_EQ(model.currentSamples, 2000);
    EXPECT_EQ(model.currentText, "0.5000");
    EXPECT_EQ(model.timeText, "0.2500"); // the user's entry stays while running
    model.OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(model.controlsEnabled);
    model.RegisterNotifications(false);
    acquire.SetSampleCount(99);
    // Still the one message from the first change: the test never removes it, and after
    // unregistering no second one is posted.
    EXPECT_EQ(host.toSelf.size(), 1u);
}

// ---- Advanced acquisition dialog ---------------------------------------------

TEST_F(AdaptiveTest, AdvancedDialogAppliesToTheDevice) {
    AdvancedAcquisitionModel dialog(host, &acquire);
    dialog.seqMode = 0;
    dialog.Init();
    EXPECT_EQ(dialog.periodText, "250.0");
    EXPECT_EQ(dialog.samplesText, "1000");
    EXPECT_EQ(dialog.lowHvText, "190");
    EXPECT_FALSE(dialog.saveEnabled);

    // 3 is too short a period: 6.5 reaches the device, and the field is rewritten to show what was
    // really set.
    dialog.periodText = "3";
    dialog.OnApplyPeriod();
    EXPECT_DOUBLE_EQ(acquire.period, 6.5);
    EXPECT_EQ(dialog.periodText, "6.5");

    // This code has a text of its own about the range. The refused 9000 is taken out of the field
    // and the period in force put back.
    acquire.periodCode = 0x10000002;
    dialog.periodText = "9000";
    dialog.OnApplyPeriod();
    EXPECT_EQ(presenter.Boxes().back().text, AdvancedAcquisitionModel::kPeriodRangeText);
    EXPECT_EQ(dialog.periodText, "6.5");
    // Any code without its own text is shown in decimal and in hex, so the box names exactly what
    // the device returned.
    acquire.periodCode = 0x10000009;
    dialog.OnApplyPeriod();
    EXPECT_EQ(presenter.Boxes().back().text,
              "There was an error setting the sample period.\n\nThe returned error code was "
              "268435465 (0x10000009).\n");
    // The device must accept periods again, or the OK below could not set 100.
    acquire.periodCode = 0;

    dialog.samplesText = "800";
    dialog.minText = "300";
    dialog.maxText = "200"; // made at least the minimum
    dialog.periodText = "100";
    dialog.adaptive = true;
    dialog.OnOversamplingClicked(true);
    EXPECT_EQ(presenter.Boxes().back().text, AdvancedAcquisitionModel::kOversamplingWarningText);
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_EQ(acquire.sampleSize, 800);
    EXPECT_EQ(acquire.minSize, 300);
    EXPECT_EQ(acquire.maxSize, 300);
    EXPECT_TRUE(acquire.adaptive);
    EXPECT_FALSE(acquire.autoRange);
    EXPECT_DOUBLE_EQ(acquire.period, 100.0);

    // A failed write of the configuration makes OnSave return false and tell the user.
    acquire.writeCode = 1;
    EXPECT_FALSE(dialog.OnSave());
    EXPECT_EQ(presenter.Boxes().back().text, AdvancedAcquisitionModel::kSaveFailedText);

    // The page takes the dialog's values on OK.
    AdaptiveSamplingModel page(host, &acquire);
    page.Init();
    page.OnAdvancedClosed(dialog, true);
    EXPECT_EQ(page.samples, 800);
    EXPECT_DOUBLE_EQ(page.samplePeriod, 100.0);
    EXPECT_TRUE(page.noOversampling);
}

// Mode 3 locks both the counts and the period, mode 1 only the counts. Saving is open here because
// the host reports an administrator.
TEST_F(AdaptiveTest, AdvancedDialogByMode) {
    host.administrator = true;
    AdvancedAcquisitionModel pda(host, &acquire);
    pda.seqMode = 3;
    pda.Init();
    EXPECT_FALSE(pda.countsEnabled);
    EXPECT_FALSE(pda.periodEnabled);
    EXPECT_EQ(pda.periodText, "----");
    EXPECT_TRUE(pda.saveEnabled);
    EXPECT_TRUE(pda.OnSave());
    EXPECT_EQ(acquire.configWrites, 1);
    EXPECT_DOUBLE_EQ(acquire.period, 250.0); // the dash is not a period

    AdvancedAcquisitionModel kinetics(host, &acquire);
    kinetics.seqMode = 1;
    kinetics.Init();
    EXPECT_FALSE(kinetics.countsEnabled);
    EXPECT_TRUE(kinetics.periodEnabled);
}

} // namespace
