/*
 * Checks how typed time and point counts become whole samples per point, a list of time values and
 * a Time dimension in a data store. Typed text goes through RecalculateTimebase, which corrects
 * the texts and fills the numbers the tests read back. ExchangeDataStore then carries the result
 * out with direction 0 and back in with direction 1. The expected values rest on the 250 us sample
 * period that SetUp puts in the model.
 */
#include "acquisition/ProcessValues.h"
#include "panes/TimeBaseModel.h"

#include "FakeAcquire.h"
#include "FakePaneHost.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The order of the members matters: the model takes the host and the acquire device, and scoped
// takes the presenter's address, so those are built first and destroyed last.
struct TimeBaseTest : ::testing::Test {
    FakePaneHost host;
    FakeAcquire acquire;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    TimeBaseModel model{host, &acquire, nullptr, nullptr};

    void SetUp() override { model.samplePeriod = 250.0; }
    // Recalculates at once, so the split switch and the second half's texts must be set before
    // this call. The argument 0 lets the model rewrite the texts it corrects.
    void Type(const char* time, const char* points) {
        model.timeText = time;
        model.pointsText = points;
        model.RecalculateTimebase(0);
    }
};

TEST_F(TimeBaseTest, LinearSpansBecomeWholeSamplesPerPoint) {
    Type("1.0", "100");
    // 1.0 s over 100 points is 10 ms a point, which is 40 samples of 250 us.
    EXPECT_EQ(model.samplesPerPoint, 40);
    EXPECT_DOUBLE_EQ(model.time, 1.0);
    ASSERT_EQ(model.times.size(), 100u);
    EXPECT_NEAR(model.times.front(), 0.01, 1e-12);
    EXPECT_NEAR(model.times.back(), 1.0, 1e-12);
    EXPECT_EQ(model.samplesText, "40");
    EXPECT_EQ(model.periodText, "250.0 us");

    Type("0.1", "3");
    // 0.1 s over 3 points asks for 133.3 samples a point. It is cut to 133, and the time shown
    // becomes 3 x 133 x 250 us = 0.09975 s.
    EXPECT_EQ(model.samplesPerPoint, 133);
    EXPECT_EQ(model.timeText, "0.09975");

    // Bit 0 leaves the typed text alone.
    model.timeText = "0.1";
    model.RecalculateTimebase(1);
    EXPECT_EQ(model.timeText, "0.1");
}

TEST_F(TimeBaseTest, OutOfRangeEntriesAreCorrectedWithABeep) {
    Type("400000", "0");
    EXPECT_EQ(model.timeText, "360000.0");
    EXPECT_EQ(model.pointsText, "1");
    // Both entries were out of range, yet the user hears one beep for the recalculation.
    EXPECT_EQ(host.beeps, 1);
    Type("1", "20000");
    EXPECT_EQ(model.pointsText, "16000");

    model.OnSplitClicked(true);
    model.time2Text = "1";
    model.points2Text = "9000";
    Type("1", "10000");
    // The two halves share the limit of 16000 points: the first keeps its 10000 and the second is
    // cut from 9000 to 6000.
    EXPECT_EQ(model.points2, 6000);
    EXPECT_EQ(model.points2Text, "6000");
    EXPECT_EQ(presenter.Count(), 0u);
}

TEST_F(TimeBaseTest, LogarithmicValues) {
    model.OnLogClicked(true);
    Type("1.0", "10");
    ASSERT_EQ(model.times.size(), 10u);
    for (int i = 1; i <= 9; ++i)
        EXPECT_NEAR(model.times[i - 1], (std::pow(10.0, i / 10.0) - 1.0) * 0.1, 1e-12) << i;
    // The formula would end at (10 - 1) x 0.1 = 0.9 s for the tenth point, so the last value is
    // the typed time itself.
    EXPECT_DOUBLE_EQ(model.times.back(), 1.0);
}

TEST_F(TimeBaseTest, SplitStoresAndLoadsBack) {
    model.OnSplitClicked(true);
    model.time2Text = "10";
    model.points2Text = "50";
    model.trigger = 1;
    model.pressureHold = true;
    Type("1", "100");
    DataStore store;
    ASSERT_TRUE(model.ExchangeDataStore(store, 0));
    ASSERT_EQ(store.GetDimensionCount(), 1);
    const Dimension& d = store.dimensions[0];
    EXPECT_EQ(d.GetName(), "Time -ovs -splittb -trigger -ptd ");
    ASSERT_EQ(d.GetCount(), 150);
    // The second half continues from the end of the first: 1 s + 10 s = 11 s at the last of 100 +
    // 50 points.
    EXPECT_NEAR(d[149], 11.0, 1e-4);
    EXPECT_EQ(acquire.channels, 150);
    EXPECT_EQ(store.GetPropertyName(0), "Count  -sampleperiod 2500 -ovs");
    EXPECT_EQ(store.GetRemarkValue("Sample period"), " 250.0 us");
    EXPECT_EQ(store.GetRemarkValue("Samples per point"), ""); // split: none

    FakePaneHost other;
    TimeBaseModel back(other, &acquire, nullptr, nullptr);
    // Loaded into a model with its own host, so the values can come from the store alone and the
    // messages seen are those of the load.
    ASSERT_TRUE(back.ExchangeDataStore(store, 1));
    EXPECT_TRUE(back.split);
    EXPECT_EQ(back.points, 100);
    EXPECT_EQ(back.points2, 50);
    EXPECT_NEAR(back.time, 1.0, 1e-6);
    EXPECT_NEAR(back.time2, 10.0, 1e-4);
    EXPECT_EQ(back.trigger, 1);
    EXPECT_TRUE(back.pressureHold);
    EXPECT_EQ(other.toView.front(), (Posted{WM_SHU_NOTIFY, 0, 1}));
    EXPECT_EQ(other.toView.back(), (Posted{WM_SAMPLING_NOTIFY_531, 0, 150}));
}

TEST_F(TimeBaseTest, LinearStoreCarriesRemarksAndTheLongFlag) {
    Type("10", "100");
    DataStore store;
    ASSERT_TRUE(model.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetRemarkValue("Samples per point"), " 400");
    // The flag outlives the store call and is shared by the whole program, so a second, shorter
    // run must also be seen to clear it.
    EXPECT_TRUE(LiveKineticSetting.load());
    Type("1", "100");
    DataStore second;
    ASSERT_TRUE(model.ExchangeDataStore(second, 0));
    EXPECT_FALSE(LiveKineticSetting.load());
}

TEST_F(TimeBaseTest, TriggerNamesLoad) {
    struct Case {
        const char* name;
        int trigger;
    };
    // The three flags all end in "trigger", so a search for that word alone would take
    // "-pretrigger" for the plain trigger.
    for (const Case& c : {Case{"Time -ovs -remotetrigger ", 2}, Case{"Time -ovs -pretrigger", 3},
                          Case{"Time -noovs -trigger ", 1}, Case{"Time -ovs ", 0}}) {
        DataStore store;
        store.AddDimension(Dimension(c.name, 0.1, 1.0, 10));
        FakePaneHost h;
        TimeBaseModel m(h, &acquire, nullptr, nullptr);
        m.ExchangeDataStore(store, 1);
        EXPECT_EQ(m.trigger, c.trigger) << c.name;
        EXPECT_EQ(m.points, 10);
        EXPECT_FLOAT_EQ(static_cast<float>(m.time), 1.0f);
    }
    // A template without a Time dimension changes nothing.
    DataStore none;
    model.points = 77;
    EXPECT_TRUE(model.ExchangeDataStore(none, 1));
    EXPECT_EQ(model.points, 77);
}

TEST_F(TimeBaseTest, ExternalTriggerNeedsTheKShu) {
    EXPECT_FALSE(model.SelectTrigger(1));
    EXPECT_EQ(model.trigger, 0);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, TimeBaseModel::kNoTriggerText);
    // The same model now accepts the triggers, so the refusal hung on shuType and not on the
    // missing devices.
    model.shuType = 1;
    EXPECT_TRUE(model.SelectTrigger(3));
    EXPECT_TRUE(model.SelectTrigger(2));
}

TEST_F(TimeBaseTest, PdaModeCutsSplitPoints) {
    model.split = true;
    model.points = 10000;
    model.points2 = 10000;
    // The counts were set directly, past the recalculation, so the cut to 16000 in total has to
    // come from the mode change.
    model.OnSequencingMode(3);
    EXPECT_EQ(model.points, 10000);
    EXPECT_EQ(model.points2, 6000);
}

// Without a device or with a period of 0 the time base cannot be made: the
// store fails with the message and nothing is divided by zero.
TEST_F(TimeBaseTest, NoDeviceOrNoPeriodFailsWithTheTimebaseError) {
    FakePaneHost h;
    TimeBaseModel lone(h, nullptr, nullptr, nullptr);
    lone.samplePeriod = 0.0;
    lone.timeText = "1";
    lone.pointsText = "100";
    DataStore store;
    EXPECT_FALSE(lone.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetDimensionCount(), 0);
    // The model still names and sizes its own dimension although the store received none.
    EXPECT_EQ(lone.timeDimension.GetName(), "Time -ovs");
    EXPECT_EQ(lone.timeDimension.GetCount(), 100);
    EXPECT_TRUE(std::isfinite(lone.time));

    // The device's period and the model's own are both 0, so neither can supply a usable one.
    acquire.period = 0.0;
    model.samplePeriod = 0.0;
    DataStore second;
    EXPECT_FALSE(model.ExchangeDataStore(second, 0));
    ASSERT_EQ(presenter.Count(), 2u);
    EXPECT_EQ(presenter.Boxes()[1].text, TimeBaseModel::kTimebaseErrorText);
}

} // namespace
