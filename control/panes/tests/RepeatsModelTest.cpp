/*
 * Checks how the repeats pane turns its text fields and boxes into a Repeat dimension and back,
 * and which controls it enables. ExchangeDataStore writes the store with direction 0 and loads
 * from it with direction 1, so the round trips fill one model, write, and load into a fresh one.
 * The later tests set fields directly and then call the handler a view would call. Init comes
 * first on each model.
 */
#include "panes/RepeatsModel.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

std::vector<float> Values(const Dimension& d) {
    std::vector<float> v;
    for (int i = 0; i < d.GetCount(); ++i) v.push_back(d[i]);
    return v;
}

// Builds a model ready to write timed repeats. The fields are set without the click handlers, so
// writing the store must depend on the field values and not on the handlers having run.
RepeatsModel Timed(const char* count, const char* interval, const char* unit) {
    RepeatsModel m;
    m.Init();
    m.repeats = true;
    m.timed = true;
    m.countText = count;
    m.intervalText = interval;
    m.unitText = unit;
    return m;
}

TEST(RepeatsModel, TimedRepeatsRoundTrip) {
    struct Case {
        const char* count;
        const char* interval;
        const char* unit;
        float last;
        const char* shown;
        const char* shownUnit;
    };
    // The last value is (count - 1) * interval in seconds: 9 * 0.5 = 4.5 for 10 repeats of 500 ms.
    // Loading picks a unit from the size of the interval rather than the one typed, so 40000 s
    // comes back as 40000 / 3600 = 11.111111 hours.
    const Case cases[] = {
        {"5", "2", "s", 8.0f, "2.000000", "s"},
        {"10", "500", "ms", 4.5f, "500.000000", "ms"},
        {"2", "10", "mins", 600.0f, "10.000000", "mins"},
        {"2", "40000", "s", 40000.0f, "11.111111", "hours"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        RepeatsModel m = Timed(c.count, c.interval, c.unit);
        DataStore store;
        ASSERT_TRUE(m.ExchangeDataStore(store, 0));
        ASSERT_EQ(store.GetDimensionCount(), 1);
        EXPECT_EQ(store.dimensions[0].GetName(), "Repeat -timed -iter");
        const auto v = Values(store.dimensions[0]);
        EXPECT_FLOAT_EQ(v.back(), c.last);
        EXPECT_FLOAT_EQ(v.front(), 0.0f);

        // A fresh model, so what it shows can only have come from the store or from Init.
        RepeatsModel back;
        back.Init();
        back.ExchangeDataStore(store, 1);
        EXPECT_TRUE(back.repeats && back.timed && !back.triggered);
        EXPECT_EQ(back.countText, c.count);
        EXPECT_EQ(back.intervalText, c.shown);
        EXPECT_EQ(back.unitText, c.shownUnit);
        EXPECT_TRUE(back.intervalEnabled);
    }
    RepeatsModel five = Timed("5", "2", "s");
    DataStore store;
    five.ExchangeDataStore(store, 0);
    EXPECT_EQ(Values(store.dimensions[0]), (std::vector<float>{0, 2, 4, 6, 8}));
}

TEST(RepeatsModel, TriggeredPlainAndNoneStores) {
    RepeatsModel m;
    m.Init();
    m.repeats = true;
    m.triggered = true;
    m.countText = "4";
    DataStore store;
    m.ExchangeDataStore(store, 0);
    ASSERT_EQ(store.GetDimensionCount(), 1);
    EXPECT_EQ(store.dimensions[0].GetName(), "Repeat -triggered -iter");
    // Triggered repeats have no interval, so the dimension holds the plain indices 0 to 3.
    EXPECT_EQ(Values(store.dimensions[0]), (std::vector<float>{0, 1, 2, 3}));

    RepeatsModel back;
    back.Init();
    back.ExchangeDataStore(store, 1);
    EXPECT_TRUE(back.triggered);
    EXPECT_FALSE(back.timed);
    EXPECT_FALSE(back.intervalEnabled);
    EXPECT_FALSE(back.unitEnabled);

    // A count of 1 stores nothing; neither does an unticked box.
    for (bool ticked : {true, false}) {
        RepeatsModel one;
        one.Init();
        one.repeats = ticked;
        // The unticked case uses a count of 5, which would be stored if the box were ticked, so it
        // is the box that is tested there.
        one.countText = ticked ? "1" : "5";
        DataStore none;
        one.ExchangeDataStore(none, 0);
        EXPECT_EQ(none.GetDimensionCount(), 0);
    }

    // Loading a template without a Repeat dimension clears the boxes.
    DataStore empty;
    // The model still holds the triggered state loaded above, so this shows that loading clears
    // old state and does not just leave defaults.
    back.ExchangeDataStore(empty, 1);
    EXPECT_FALSE(back.repeats || back.timed || back.triggered);
    EXPECT_FALSE(back.countEnabled);
}

TEST(RepeatsModel, OutOfRangeEntriesAreRefused) {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped(&presenter);
    RepeatsModel m;
    m.Init();
    // Leaving the field with a value out of range shows a box and puts in a replacement, here 2
    // for a count of 0. A count of 1000 is accepted and kept without a box.
    m.countText = "0";
    m.OnCountLeft();
    EXPECT_EQ(m.countText, "2");
    m.countText = "1000";
    m.OnCountLeft();
    EXPECT_EQ(m.countText, "1000");
    m.intervalText = "0.001";
    m.OnIntervalLeft();
    EXPECT_EQ(m.intervalText, "0.1");
    m.intervalText = "abc";
    m.OnIntervalLeft();
    // The three boxes come from the count 0, the interval 0.001 and the text abc; the accepted
    // 1000 adds none.
    ASSERT_EQ(presenter.Count(), 3u);
    EXPECT_EQ(presenter.Boxes()[0].text, RepeatsModel::kCountRangeText);
    EXPECT_EQ(presenter.Boxes()[1].text, RepeatsModel::kIntervalRangeText);
}

TEST(RepeatsModel, EnablingFollowsBoxesModesAndRuns) {
    RepeatsModel m;
    m.Init();
    m.repeats = true;
    m.OnRepeatsClicked();
    EXPECT_TRUE(m.countEnabled && m.timedEnabled && m.triggeredEnabled);
    EXPECT_FALSE(m.intervalEnabled);
    m.timed = true;
    // Timed and triggered exclude each other: ticking timed opens the interval and unit fields and
    // locks triggered.
    m.OnTimedClicked();
    EXPECT_TRUE(m.intervalEnabled && m.unitEnabled);
    EXPECT_FALSE(m.triggeredEnabled);
    m.triggered = true; // the view would not allow it; the rule still clears timed
    m.OnTriggeredClicked();
    EXPECT_FALSE(m.timed);
    EXPECT_FALSE(m.timedEnabled || m.intervalEnabled);

    m.triggered = false;
    m.timed = true;
    // Mode 2 locks the controls but leaves the ticks alone, so going back to mode 0 restores the
    // enabling from the timed tick set above.
    m.OnSequencingMode(2);
    EXPECT_FALSE(m.repeatsEnabled || m.timedEnabled || m.triggeredEnabled);
    m.OnSequencingMode(0);
    EXPECT_TRUE(m.repeatsEnabled && m.timedEnabled && m.intervalEnabled);
    // Event 0 starts a run and locks the controls; event 2 ends it and the enabling is worked out
    // again.
    m.OnAcquireEvent(0);
    EXPECT_TRUE(m.Running());
    EXPECT_FALSE(m.repeatsEnabled || m.countEnabled || m.intervalEnabled);
    m.OnAcquireEvent(2);
    EXPECT_TRUE(m.repeatsEnabled && m.countEnabled && m.intervalEnabled);
    // The mode and the run lock independently: an acquire event must not unlock the boxes while
    // the mode forbids repeats.
    m.OnSequencingMode(3);
    m.OnAcquireEvent(1);
    EXPECT_FALSE(m.repeatsEnabled);
}

} // namespace
