#include "panes/SequencerModel.h"

#include "FakePaneHost.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "shell/PrivateMessages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct SequencerModelTest : ::testing::Test {
    FakePaneHost host;
    SequencerModel model{host};
    void SetUp() override { model.Init(); }
};

TEST_F(SequencerModelTest, AcquireStopPauseResumeFollowTheEngine) {
    EXPECT_FALSE(model.Pause().enabled);
    model.OnAcquireClicked(0);
    EXPECT_FALSE(model.Acquire().enabled); // disabled at once
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 0, 1}));

    model.OnAcquireEvent(0);
    EXPECT_TRUE(model.Running());
    EXPECT_EQ(model.Acquire().text, "&Stop");
    EXPECT_TRUE(model.Acquire().enabled);
    EXPECT_TRUE(model.Pause().enabled);
    EXPECT_FALSE(model.ModeButtonsEnabled());

    model.OnPauseClicked();
    EXPECT_EQ(host.toView.back(), (Posted{WM_PAUSE_REQUEST, 0, 0}));
    model.OnAcquireEvent(4);
    EXPECT_EQ(model.Pause().text, "&Resume");
    model.OnPauseClicked();
    EXPECT_EQ(host.toView.back(), (Posted{WM_RESUME_REQUEST, 0, 0}));
    model.OnAcquireEvent(5);
    EXPECT_EQ(model.Pause().text, "&Pause");
    EXPECT_FALSE(model.Paused());

    model.OnAcquireClicked(0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 0, 0}));
    // Before the run's end is heard, the next click is the next start.
    EXPECT_TRUE(model.Acquire().enabled);
    EXPECT_EQ(model.Acquire().text, "&Acquire");
    EXPECT_FALSE(model.Pause().enabled);
    model.OnAcquireClicked(0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_ACQUIRE_REQUEST, 0, 1}));
    EXPECT_FALSE(model.Acquire().enabled);
    model.OnAcquireEvent(2);
    EXPECT_FALSE(model.Running());
    EXPECT_EQ(model.Acquire().text, "&Acquire");
    EXPECT_FALSE(model.Pause().enabled);
    EXPECT_TRUE(model.ModeButtonsEnabled());
}

// A press means what the button had shown for a reaction time before it
// was read: a click queued while the button read "&Stop" and read after the
// run's own end, or the second click of a double-click on "&Stop", is
// neither a start nor a stop. Steps: "start" and "end" are the engine's
// ready and finished events, "+n" moves the clock by n ms, "click" is a
// press and its click, "click-n" one made n ms before it is read, "press"
// and "release" the two apart (a release alone: a click made by the
// program), "drawn" the view drawing the button. Requests: A a start, X a
// stop.
TEST_F(SequencerModelTest, APressCountsOnlyForACaptionShownForAReactionTime) {
    const struct {
        const char* name;
        const char* steps;
        const char* requests;
    } cases[] = {
        {"the run's end, a press 50 ms later", "start +2000 end +50 click", ""},
        {"the run's end, a press 250 ms later", "start +2000 end +250 click", ""},
        {"the run's end, a press 350 ms later", "start +2000 end +350 click", "A"},
        {"a press on Stop", "start +2000 click", "X"},
        {"a double-click on Stop", "start +2000 click +150 click", "X"},
        {"a double-click on Stop, then Acquire", "start +2000 click +150 click +400 click", "XA"},
        {"Stop shown for 100 ms", "start +100 click", ""},
        {"pressed on Stop, released after the run's end", "start +2000 press end +100 release", ""},
        {"pressed on Acquire, released after a kept run started", "+0 press start release", ""},
        {"a double-click on Stop, the second read late", "start +2000 click +500 click-350", "X"},
        {"the run's end, a press made 350 ms later and read late", "start +2000 end +600 click-250", "A"},
        {"the run's end, a press made 250 ms later and read late", "start +2000 end +600 click-350", ""},
        {"the run's end drawn late, a press soon after", "start +2000 end +200 drawn +150 click", ""},
        {"the run's end drawn late, a press a while after", "start +2000 end +200 drawn +300 click", "A"},
        {"the run's end drawn again", "start +2000 end drawn +350 drawn click", "A"},
        {"a fresh pane", "click", "A"},
        {"a click made by the program", "start +2000 end release", "A"},
    };
    for (const auto& c : cases) {
        FakePaneHost h;
        SequencerModel m{h};
        m.Init();
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            if (step == "start") {
                m.OnAcquireEvent(0);
            } else if (step == "end") {
                m.OnAcquireEvent(2);
            } else if (step[0] == '+') {
                h.clock.Advance(std::chrono::milliseconds(std::stoi(step.substr(1))));
            } else if (step == "click") {
                m.OnAcquirePressed();
                m.OnAcquireClicked(0);
            } else if (step.rfind("click-", 0) == 0) {
                m.OnAcquirePressed(h.clock.Now() - std::chrono::milliseconds(std::stoi(step.substr(6))));
                m.OnAcquireClicked(0);
            } else if (step == "drawn") {
                m.OnAcquireDrawn();
            } else if (step == "press") {
                m.OnAcquirePressed();
            } else {
                ASSERT_EQ(step, "release");
                m.OnAcquireClicked(0);
            }
        }
        std::string requests;
        for (const Posted& p : h.toView) {
            if (p.message == WM_ACQUIRE_REQUEST)
                requests += 'A';
            else if (p.message == WM_STOP_REQUEST)
                requests += 'X';
        }
        EXPECT_EQ(requests, c.requests) << c.name;
    }
}

// Clicks that come faster than the engine's events: each click asks for
// the opposite of the user's previous request, and once the events have
// caught up the run is where the last click asked it to be. A pause that
// did not come from the button (the close asks for one) is followed too.
TEST_F(SequencerModelTest, PauseButtonFollowsTheLastRequestNotTheLastEvent) {
    struct Case {
        const char* name;
        const char* steps; // c: a click of the pause button; 4, 5: engine events
        std::vector<unsigned> requests;
        bool paused;
    } cases[] = {
        {"pause then resume before any event", "cc45", {WM_PAUSE_REQUEST, WM_RESUME_REQUEST}, false},
        {"three clicks before any event", "ccc454",
         {WM_PAUSE_REQUEST, WM_RESUME_REQUEST, WM_PAUSE_REQUEST}, true},
        {"resume clicked between the events", "c4c5", {WM_PAUSE_REQUEST, WM_RESUME_REQUEST}, false},
        {"a pause from elsewhere, then resume", "4c5", {WM_RESUME_REQUEST}, false},
        {"a resume from elsewhere, then pause", "c45c4",
         {WM_PAUSE_REQUEST, WM_PAUSE_REQUEST}, true},
    };
    for (const Case& c : cases) {
        FakePaneHost h;
        SequencerModel m{h};
        m.Init();
        m.OnAcquireEvent(0);
        h.toView.clear();
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'c')
                m.OnPauseClicked();
            else
                m.OnAcquireEvent(*s - '0');
        }
        std::vector<unsigned> requests;
        for (const Posted& p : h.toView)
            requests.push_back(p.message);
        EXPECT_EQ(requests, c.requests) << c.name;
        EXPECT_EQ(m.Paused(), c.paused) << c.name;
        EXPECT_EQ(m.Pause().text, c.paused ? "&Resume" : "&Pause") << c.name;
        EXPECT_TRUE(m.Pause().enabled) << c.name;
    }

    // A run that ends with a request still on its way leaves nothing behind:
    // the next run's first click pauses it.
    model.OnAcquireEvent(0);
    model.OnPauseClicked();
    model.OnAcquireEvent(1);
    model.OnAcquireEvent(0);
    host.toView.clear();
    model.OnPauseClicked();
    ASSERT_EQ(host.toView.size(), 1u);
    EXPECT_EQ(host.toView.back().message, WM_PAUSE_REQUEST);
}

TEST_F(SequencerModelTest, PauseEventsWhileIdleChangeNothingAndPendingClears) {
    model.OnAcquireEvent(4);
    EXPECT_FALSE(model.Paused());
    EXPECT_EQ(model.Pause().text, "&Pause");

    model.ShowStartPending();
    EXPECT_EQ(model.Acquire().text, "Please wait...");
    EXPECT_FALSE(model.Acquire().enabled);
    model.ClearStartPending();
    EXPECT_EQ(model.Acquire().text, "&Acquire");
    EXPECT_TRUE(model.Acquire().enabled);

    // Reset returns the buttons to idle.
    model.OnAcquireEvent(0);
    model.OnSequencerReset();
    EXPECT_FALSE(model.Running());
    EXPECT_EQ(model.Acquire().text, "&Acquire");
    EXPECT_FALSE(model.Pause().enabled);
}

TEST_F(SequencerModelTest, SignalPagesChooseTheirModes) {
    model.OnModeClicked(1);
    EXPECT_EQ(host.sentToView.back(), (Posted{WM_SEQUENCING_MODE, 0, 1}));
    model.OnSignalPageChanged(118);
    EXPECT_EQ(model.Mode(), 3);
    EXPECT_EQ(host.sentToView.back(), (Posted{WM_SEQUENCING_MODE, 0, 3}));
    EXPECT_FALSE(model.ModeButtonsEnabled());
    model.OnSignalPageChanged(116);
    EXPECT_EQ(model.Mode(), 1);
    EXPECT_TRUE(model.ModeButtonsEnabled());

    // Mode 3 keeps the radio selection, mode 4 leaves none.
    EXPECT_EQ(model.OnSequencingMode(3), 0);
    EXPECT_EQ(model.RadioIndex(), 1);
    EXPECT_EQ(model.OnSequencingMode(4), 0);
    EXPECT_EQ(model.RadioIndex(), 4);
    EXPECT_EQ(model.OnSequencingMode(7), 1);
}

TEST_F(SequencerModelTest, TemplatesChooseTheMode) {
    struct Case {
        const char* name;
        const char* entry;
        const char* property;
        int wavelengths; // 0: no Wavelength dimension
        bool time;
        bool ccd;
        int mode;
    };
    const Case cases[] = {
        {"entry wins without time", "2", "CircularDichroism", 5, false, false, 2},
        {"time and one wavelength", nullptr, "CircularDichroism", 1, true, false, 1},
        {"time without wavelength", nullptr, "CircularDichroism", 0, true, false, 1},
        {"time and a scan", nullptr, "CircularDichroism", 3, true, false, 2},
        {"plain spectrum", nullptr, "CircularDichroism", 3, false, false, 0},
        {"photodiode array", "1", "PhotodiodeArray -x", 3, false, false, 3},
        {"ccd range", "1", "CCD", 3, true, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataStore store;
        store.AddProperty(c.property);
        if (c.entry) SetPropertyEntry(store.settings, "SequencingMode", c.entry);
        if (c.wavelengths == 1) store.AddDimension(Dimension("Wavelength -set", 200.0f));
        if (c.wavelengths > 1) store.AddDimension(Dimension("Wavelength -iter", 200.0, 300.0, c.wavelengths));
        if (c.time) store.AddDimension(Dimension("Time -ovs", 0.0, 1.0, 10));
        if (c.ccd) store.AddDimension(Dimension("Ccdwlrange", 1.0f));
        FakePaneHost h;
        SequencerModel m(h);
        EXPECT_TRUE(m.ExchangeDataStore(store, 1));
        EXPECT_EQ(m.Mode(), c.mode);
        ASSERT_FALSE(h.sentToView.empty());
        EXPECT_EQ(h.sentToView.back(), (Posted{WM_SEQUENCING_MODE, 0, c.mode}));
        EXPECT_TRUE(m.ExchangeDataStore(store, 0)); // storing leaves the store alone
        EXPECT_TRUE(store.settings.GetCount() <= 1);
    }
}

} // namespace
