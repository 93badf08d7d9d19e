/*
 * Checks how the signal pane turns a list of mode names into combo lines and pages, switches
 * between them, and runs AutoPM on a detector. Make writes the list to a profile, lets the model
 * build its pages through a factory and calls Init; the tests then call the model or hand it
 * messages. Messages the model posts to itself only collect in host.toSelf, so a test passes them
 * on by hand, and timed steps go on only when it calls host.RunTimers. Outcomes are read from the
 * hosts, the recording pages, the fake channels and the message boxes.
 */
#include "panes/SignalModeModel.h"

#include "FakeDevices.h"
#include "FakePaneHost.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// A page that records what the pane asks of it.
class RecordingPage : public SignalPageModel {
public:
    RecordingPage(PaneHost& host, int id) : SignalPageModel(host, id) {}
    int AddToTemplate(DataStore& templ) override {
        // The page's number goes into the property, so a test can tell which page filled the
        // template, for example "Page114".
        templ.AddProperty(std::string("Page") + std::to_string(PageId()));
        return 1;
    }
    int ExchangeChannelSpec(DataStore&, int what, int direction) override {
        lastWhat = what;
        lastDirection = direction;
        ++exchanges;
        return 1;
    }
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord&) override {
        ++preferencesApplied;
        return true;
    }
    void OnPageActivated(bool shown) override { activations.push_back(shown); }
    int BuildDisplaySpec(DataStore&, int) override { return 1; }
    int AddDimensions(DataStore&, int) override { return 1; }

    // The -1 start values mean no exchange has happened yet; 0 is a real direction, the one for
    // storing.
    int lastWhat = -1, lastDirection = -1, exchanges = 0, preferencesApplied = 0;
    std::vector<bool> activations;
};

struct SignalModeTest : ::testing::Test {
    FakePaneHost host;
    support::RecordingPresenter presenter;
    // Declared after presenter, so it is destroyed first and does not outlive the object it points
    // to.
    support::ScopedMessagePresenter scoped{&presenter};
    MemoryProfile machine, user;
    // Each page has a host of its own, which keeps messages handed to a page apart from those the
    // pane posts for itself. The hosts stand before the pages because each page is built on a
    // reference to its host and has to be destroyed first.
    std::map<int, std::unique_ptr<FakePaneHost>> pageHosts;
    std::map<int, std::unique_ptr<RecordingPage>> pages;
    std::vector<int> notBuilt;
    // There is no channel 2, which gives the AutoPM tests a number without a device.
    FakePmu channel1{1}, channel3{3}, channel4{4}, channel5{5};
    FakeApd apd;
    LidSwitch lid;
    NullPDA pda;
    // Kept last so that it is destroyed before the pages, channels and profiles it was given
    // pointers to.
    std::unique_ptr<SignalModeModel> model;

    SignalModeModel::Devices Devices() {
        SignalModeModel::Devices d;
        d.channels[1] = &channel1;
        d.channels[3] = &channel3;
        d.channels[4] = &channel4;
        d.channels[5] = &channel5;
        d.shu = &lid;
        d.pda = &pda;
        return d;
    }
    // Names are stored under the keys "0", "1" and so on, with their number under "Entries". An
    // empty list writes nothing at all, so the model finds no list and has to fall back to its
    // defaults.
    void Make(const std::vector<std::string>& listed) {
        model.reset(); // before its pages go
        for (size_t i = 0; i < listed.size(); ++i)
            machine.WriteString("SignalOptions", std::to_string(i), listed[i]);
        if (!listed.empty()) machine.WriteInt("SignalOptions", "Entries", int(listed.size()));
        model = std::make_unique<SignalModeModel>(
            host,
            [this](int id) -> SignalPageModel* {
                // A null result stands for a page that could not be built; the model then leaves
                // that mode out of the combo.
                for (int n : notBuilt)
                    if (n == id) return nullptr;
                auto& h = pageHosts[id];
                h = std::make_unique<FakePaneHost>();
                auto& p = pages[id];
                p = std::make_unique<RecordingPage>(*h, id);
                // The model gets a plain pointer; the fixture keeps ownership.
                return p.get();
            },
            Devices());
        model->Init(&machine, &user);
    }
    DataStore WithProperty(const char* text) {
        DataStore store;
        store.AddProperty(text);
        return store;
    }
};

TEST_F(SignalModeTest, MissingListIsCreatedInTheUserSettingsWithTheDefaults) {
    Make({});
    EXPECT_EQ(model->ComboLines(),
              (std::vector<std::string>{"Circular Dichroism", "Absorbance", "Fluorescence",
                                        "Voltage"}));
    EXPECT_EQ(user.GetInt("SignalOptions", "Entries", -1), 4);
    EXPECT_EQ(user.GetString("SignalOptions", "3", ""), "Voltage");
    EXPECT_EQ(model->comboIndex, 0);
    // The first page is shown but no mode chosen yet.
    ASSERT_NE(model->ActivePage(), nullptr);
    EXPECT_EQ(model->ActivePage()->PageId(), 116);
    EXPECT_EQ(model->CurrentPageId(), -1);
    EXPECT_EQ(presenter.Count(), 0u);
}

TEST_F(SignalModeTest, ListedNamesMapToTableRowsAndUnbuiltPagesAreLeftOut) {
    // The unknown name is dropped without disturbing its neighbours, and the repeated name keeps
    // both combo lines. Since a machine list exists, the user settings stay untouched.
    Make({"Absorbance", "No Such Mode", "Absorbance"});
    EXPECT_EQ(model->ComboLines(), (std::vector<std::string>{"Absorbance", "Absorbance"}));
    EXPECT_EQ(pages.size(), 1u); // one page for both lines
    EXPECT_TRUE(user.values.empty());

    machine.values.clear();
    // The model goes before the pages it points to.
    model.reset();
    pages.clear();
    notBuilt = {352};
    Make({"Circular Dichroism", "Low Gain Circular Dichroism", "Voltage"});
    EXPECT_EQ(model->ComboLines(), (std::vector<std::string>{"Circular Dichroism", "Voltage"}));
    // With the low gain page left out, its property still matches the CircularDichroism keyword,
    // so the load lands on the ordinary page 116.
    DataStore lowGain = WithProperty("CircularDichroism -lowgain -mdeg");
    EXPECT_EQ(model->ExchangeDataStore(lowGain, 2, 1), 1);
    EXPECT_EQ(model->CurrentPageId(), 116);
}

TEST_F(SignalModeTest, LoadChoosesTheModeByKeywordThenByItsToken) {
    Make({"Circular Dichroism", "Low Gain Circular Dichroism", "FDCD", "Absorbance"});
    // The rows run on one model, so each starts from the mode the previous row left; that is why
    // the failed last row still expects 114. Options must match as whole words and may stand
    // anywhere: "-mdeg -fdcd" selects 347, but "-fdcdx" does not and falls back to 116. The
    // keyword itself needs only to begin the word, but in full: "AbsorbanceX" is accepted,
    // "Absorb" is not.
    struct Case {
        const char* property;
        int result;
        int page;
    } cases[] = {
        {"CircularDichroism -autopm -mdeg", 1, 116},
        {"CircularDichroism -lowgain -mdeg", 1, 352},
        {"CircularDichroism -mdeg -fdcd", 1, 347},
        {"CircularDichroism -fdcdx", 1, 116},
        {"AbsorbanceX -x", 1, 114}, // the keyword is a prefix of the word
        {"Absorb", 0, 114},         // not found: nothing changes
    };
    for (const auto& c : cases) {
        DataStore store = WithProperty(c.property);
        EXPECT_EQ(model->ExchangeDataStore(store, 2, 1), c.result) << c.property;
        EXPECT_EQ(model->CurrentPageId(), c.page) << c.property;
        EXPECT_EQ(model->ActivePage()->PageId(), c.page) << c.property;
    }
    EXPECT_EQ(pages[352]->lastDirection, 1);
    // Storing hands the request to the page of the combo's line.
    DataStore out;
    EXPECT_EQ(model->ExchangeDataStore(out, 0, 0), 1);
    EXPECT_EQ(pages[114]->lastWhat, 0);
    EXPECT_EQ(pages[114]->lastDirection, 0);
}

TEST_F(SignalModeTest, LeavingAModeSwitchesDetectorsOffExceptFromFluorescence) {
    Make({"Circular Dichroism", "Fluorescence", "Absorbance"});
    // The first choice after start-up always switches off; AC and
    // fluorescence channels keep their voltage.
    ASSERT_TRUE(model->SelectSignalMode(0));
    // Trace of channel1.switchOffs through this test: 1 after the first choice, still 1 when the
    // shown mode is chosen again, 2 on leaving Circular Dichroism, still 2 on leaving
    // Fluorescence, and 4 once a refusal makes the model ask twice.
    EXPECT_EQ(channel1.switchOffs, 1);
    EXPECT_EQ(channel4.switchOffs, 1);
    EXPECT_EQ(channel3.switchOffs + channel5.switchOffs, 0);
    EXPECT_TRUE(model->SelectSignalMode(0)); // the shown mode: nothing
    EXPECT_EQ(channel1.switchOffs, 1);
    model->SelectSignalMode(1);
    EXPECT_EQ(channel1.switchOffs, 2);
    model->SelectSignalMode(2); // from fluorescence
    EXPECT_EQ(channel1.switchOffs, 2);
    // A refusing channel is asked once more.
    channel1.switchOffCode = rc::kFailed;
    model->SelectSignalMode(0);
    EXPECT_EQ(channel1.switchOffs, 4);

    EXPECT_FALSE(model->SelectSignalMode(7));
    // The single box belongs to the invalid index 7, so the refused switch-off just before brought
    // no message. Page 116 also shows that the refusal did not stop that mode change.
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, SignalModeModel::kInvalidModeText);
    EXPECT_EQ(model->CurrentPageId(), 116);
}

// The unit busy with other work (a test acquisition of the device window)
// answers at once on the window's thread: the mode changes, and the user is
// told once that the detectors' voltages stay as they were.
TEST_F(SignalModeTest, DetectorsABusyUnitKeepsOnAreNamedOnce) {
    Make({"Circular Dichroism", "Fluorescence", "Absorbance"});
    ASSERT_TRUE(model->SelectSignalMode(0));
    ASSERT_EQ(presenter.Count(), 0u);
    channel1.switchOffCode = rc::kEUBusy;
    channel4.switchOffCode = rc::kEUBusy;
    ASSERT_TRUE(model->SelectSignalMode(2));
    EXPECT_EQ(model->CurrentPageId(), 114);
    // One switch-off came from the first choice and two from this change. Channel 4 was busy as
    // well, yet there is only one box for both.
    EXPECT_EQ(channel1.switchOffs, 3); // asked once more, as any refusal
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, SignalModeModel::kDetectorsBusyText);
    // Once the unit answers, a change switches them off without a word.
    channel1.switchOffCode = channel4.switchOffCode = 0;
    ASSERT_TRUE(model->SelectSignalMode(0));
    EXPECT_EQ(presenter.Count(), 1u);
}

TEST_F(SignalModeTest, AMissingPhotodiodeArrayFallsBackToTheFirstMode) {
    Make({"Absorbance", "Photodiode Array"});
    model->OnModeSelChange(1);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, SignalModeModel::kNoPdaText);
    EXPECT_EQ(model->comboIndex, 0);
    EXPECT_EQ(model->CurrentPageId(), 114);
}

TEST_F(SignalModeTest, PagesAndViewHearOfUnitsModesAndRuns) {
    Make({"Circular Dichroism", "Absorbance"});
    // Cleared because the view's messages are compared as an exact list further down, and start-up
    // may have left some.
    host.toView.clear();
    model->OnMessage(WM_SEQUENCING_MODE, 0, 1);
    model->OnMessage(WM_SEQUENCING_MODE, 0, 1); // unchanged: not passed on
    // Handed by a call: the page has it before the pane goes on.
    EXPECT_EQ(pageHosts[116]->sentToSelf, (std::vector<Posted>{{WM_SEQUENCING_MODE, 0, 1}}));

    // The shown page's new units reach the pane as a posted message; unitsText follows once that
    // message is handled.
    pages[116]->SetUnitsCode(0);
    ASSERT_EQ(host.toSelf.back(), (Posted{WM_SIGNAL_UNITS, 0, 0}));
    model->OnMessage(WM_SIGNAL_UNITS, 0, 0);
    EXPECT_EQ(model->unitsText, "mdeg");

    // A page change tells the view and hands the mode to the new page.
    pages[114]->SetUnitsCode(1);
    // This page is still hidden. Its units are picked up when it is selected, with no
    // WM_SIGNAL_UNITS passed on by the test.
    model->SelectSignalMode(1);
    EXPECT_EQ(model->unitsText, "del A");
    EXPECT_EQ(host.toView, (std::vector<Posted>{{WM_SIGNAL_PAGE_CHANGED, 0, 114},
                                                {WM_SIGNAL_UNITS, 0, 1}}));
    // The new page gets the sequencing mode that arrived while it was hidden, so it does not start
    // with an outdated one.
    EXPECT_EQ(pageHosts[114]->sentToSelf.back(), (Posted{WM_SEQUENCING_MODE, 0, 1}));
    EXPECT_EQ(pages[116]->activations, (std::vector<bool>{true, false}));
    // The hidden page's units no longer reach the pane.
    const size_t posted = host.toSelf.size();
    pages[116]->SetUnitsCode(2);
    EXPECT_EQ(host.toSelf.size(), posted);

    model->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_FALSE(model->comboEnabled);
    EXPECT_FALSE(model->liveEnabled);
    model->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(model->comboEnabled);

    // Setup results go unchanged to the page being shown, this time as a posted message and not by
    // a direct call.
    model->OnMessage(WM_HV_SETUP_RESULT, 3, 4);
    EXPECT_EQ(pageHosts[114]->toSelf.back(), (Posted{WM_HV_SETUP_RESULT, 3, 4}));
    EXPECT_EQ(SignalModeModel::UnitsText(-1), "");
    EXPECT_EQ(SignalModeModel::UnitsText(7), "V");
}

TEST_F(SignalModeTest, SignalValuesReachTheLiveDisplayOnlyBetweenRuns) {
    Make({"Circular Dichroism"});
    std::vector<PrivateMessage> display;
    ASSERT_TRUE(model->OnLiveDisplay());
    model->LiveDisplayShown([&](PrivateMessage m) { display.push_back(std::move(m)); });
    EXPECT_EQ(host.toView.back(), (Posted{WM_LIVE_DISPLAY_STATE, 0, 1}));
    // The return value says whether the displayed text changed, not whether the value was
    // accepted.
    EXPECT_TRUE(model->ShowSignalValue(1.5));
    EXPECT_FALSE(model->ShowSignalValue(1.5)); // same text: unchanged
    EXPECT_EQ(model->valueText, "1.5");
    const size_t before = display.size();
    model->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    model->ShowSignalValue(2.0);
    EXPECT_EQ(display.size(), before);
    // The run began before 2.0 came in, so the newest message in the display is still the one with
    // 1.5.
    const msg::Reading* shown = display.back().Value<WM_LIVE_SIGNAL_VALUE>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->value, 1.5f);

    model->OnMessage(WM_LIVE_DISPLAY_CLOSED, 0, 0);
    EXPECT_FALSE(model->LiveDisplayOpen());
    // The live display is closed by now, so the refusal below comes from the open device windows
    // alone.
    host.deviceServiceOpen = true;
    EXPECT_FALSE(model->OnLiveDisplay());
    EXPECT_EQ(presenter.Boxes().back().text, SignalModeModel::kDeviceWindowsOpenText);
}

TEST_F(SignalModeTest, GetChannelSpecAddsTheTimeDimensionOnRequest) {
    Make({"Absorbance"});
    DataStore store;
    EXPECT_EQ(model->GetChannelSpec(store, 1), 1);
    EXPECT_EQ(store.GetPropertyName(0), "Page114");
    // RecordingPage adds no dimensions, so the one found here was added by the model for the
    // argument 1.
    ASSERT_EQ(store.GetDimensionCount(), 1);
    EXPECT_EQ(store.GetDimensionName(0), "Time -ovs");
    PreferenceRecord prefs{};
    EXPECT_TRUE(model->ApplyPreferences(prefs));
    EXPECT_EQ(pages[114]->preferencesApplied, 1);
}

// ---- AutoPM ---------------------------------------------------------------

TEST_F(SignalModeTest, AutoPMPollsOnTheClockUntilTheChannelIsDone) {
    Make({"Circular Dichroism"});
    EXPECT_EQ(model->OnStartAutoPM(2), 1); // no such channel
    EXPECT_EQ(host.busy, 0);

    // These codes are handed out one per wait; once they are used up, finalWaitCode answers each
    // further wait. 0x10000003 means still busy.
    channel1.waitCodes = {0x10000003, 0x10000003, 0x10000003};
    channel1.finalWaitCode = 0;
    EXPECT_EQ(model->OnStartAutoPM(1), 0);
    EXPECT_EQ(host.busy, 1);
    ASSERT_EQ(host.toSelf.back(), (Posted{WM_AUTOPM_WAIT, 1, 0}));
    const auto start = host.clock.Now();
    // The handler returns at once and leaves the polling to timers, so AutoPM is still active here
    // and the busy count stays at 1 until RunTimers.
    EXPECT_EQ(model->OnMessage(WM_AUTOPM_WAIT, 1, 0), 0);
    EXPECT_TRUE(model->AutoPMActive());
    EXPECT_EQ(host.busy, 1); // still busy: the wait is in timed steps
    host.RunTimers();
    EXPECT_FALSE(model->AutoPMActive());
    EXPECT_EQ(model->LastAutoPMCode(), 0u);
    EXPECT_EQ(channel1.waits, 5); // three busy, the one ending the loop, the last
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
    EXPECT_LT(host.clock.Now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(presenter.Count(), 0u);
}

TEST_F(SignalModeTest, AutoPMStopsAtItsDeadlineAndReportsFailures) {
    Make({"Circular Dichroism"});
    channel1.timeoutSeconds = 0.5f;
    channel1.finalWaitCode = 0x10000003; // never done
    model->OnStartAutoPM(1);
    model->OnWaitAutoPM(1);
    const auto start = host.clock.Now();
    host.RunTimers();
    const auto took = host.clock.Now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    // The timeout of 0.5 s gives the lower bound of 500 ms; the extra 40 ms leave room for a
    // polling step that ends just past the deadline.
    EXPECT_LE(took, std::chrono::milliseconds(540));
    EXPECT_EQ(model->LastAutoPMCode(), 0x10000003u);
    EXPECT_EQ(presenter.Count(), 0u); // still busy is no error
    EXPECT_EQ(host.busy, 0);

    struct Case {
        ResultCode code;
        const char* text;
    } cases[] = {{0x10000005, SignalModeModel::kTargetNotReachedText},
                 {0x10000004, SignalModeModel::kTargetNotReachedText},
                 {0x10000009, SignalModeModel::kUnknownWaitText}};
    for (const auto& c : cases) {
        channel1.finalWaitCode = c.code;
        model->OnStartAutoPM(1);
        model->OnWaitAutoPM(1);
        host.RunTimers();
        // Boxes pile up over the cases, so only the newest one is compared.
        EXPECT_EQ(presenter.Boxes().back().text, c.text);
        EXPECT_EQ(host.busy, 0);
    }
}

TEST_F(SignalModeTest, AutoPMStartRefusalsLeaveTheBusyState) {
    Make({"Circular Dichroism"});
    lid.open = true;
    EXPECT_EQ(model->OnStartAutoPM(1), 1);
    EXPECT_EQ(presenter.Boxes().back().text, SignalModeModel::kLidOpenText);
    // The lid is checked before the channel is touched, so no start was attempted.
    EXPECT_EQ(channel1.starts, 0);
    lid.open = false;

    // Busy once: asked again after a pause, then the wait follows.
    channel1.startCodes = {0x10000003, 0};
    // The result is 0 although the first start was answered with busy, because the second attempt
    // comes later from a timer.
    EXPECT_EQ(model->OnStartAutoPM(1), 0);
    host.RunTimers();
    EXPECT_EQ(channel1.starts, 2);
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_AUTOPM_WAIT, 1, 0}));
    // The wait posted above is never handled, so this AutoPM does not lower the busy count itself.
    // It is reset by hand, or the checks for 0 below would count it too.
    host.busy = 0;
    model.reset(); // ends the pending AutoPM state with the pane
    Make({"Circular Dichroism"});

    // Two busy answers in a row end in a message, so a start is repeated only once. The code
    // 0x10261f00 ends AutoPM without a box but must still release the busy state and the cursor.
    // In the last row the 7 in the text matches the final hex digit of 0x10000027.
    struct Case {
        std::deque<ResultCode> codes;
        const char* text; // null: no message
    } cases[] = {{{0x10000003, 0x10000003}, SignalModeModel::kBusyText},
                 {{0x10000004}, SignalModeModel::kStartFailedText},
                 {{0x10261f00}, nullptr},
                 {{0x10000027}, "Unknown error (7). Press the \"Reset System\" button in the "
                                "Electronics and Communications Device Window."}};
    for (auto& c : cases) {
        presenter.Clear();
        channel1.startCodes = c.codes;
        model->OnStartAutoPM(1);
        // Needed for the busy row, whose second attempt and message come only after the pause.
        host.RunTimers();
        EXPECT_EQ(host.busy, 0);
        EXPECT_EQ(host.cursor, 0);
        if (c.text) {
            ASSERT_EQ(presenter.Count(), 1u);
            EXPECT_EQ(presenter.Boxes()[0].text, c.text);
        } else {
            EXPECT_EQ(presenter.Count(), 0u);
        }
    }
}

TEST_F(SignalModeTest, APhotodiodeChannelGetsItsBiasFirst) {
    auto devices = Devices();
    devices.apd = &apd;
    channel4.moduleType = 10;
    Make({"Circular Dichroism"});
    // Make uses Devices(), which leaves apd unset, so the model is replaced by one that has it. It
    // shares the page already built and is used without Init.
    model = std::make_unique<SignalModeModel>(host, [&](int) { return pages[116].get(); }, devices);
    EXPECT_EQ(model->OnStartAutoPM(4), 0);
    EXPECT_EQ(apd.lastKind, 1);
    EXPECT_EQ(channel4.starts, 0); // after the bias settles
    host.RunTimers(1);
    EXPECT_EQ(channel4.starts, 1);
    // A second AutoPM is refused while one goes on.
    EXPECT_EQ(model->OnStartAutoPM(4), 1);
    // Finishing the first AutoPM also shows that the refused second one left nothing behind in the
    // busy count.
    model->OnMessage(WM_AUTOPM_WAIT, 4, 0);
    host.RunTimers();
    EXPECT_EQ(host.busy, 0);

    apd.biasCode = 0x10000004;
    // A failed bias is reported by the call itself, with no timer run, and the busy state is
    // released again.
    EXPECT_EQ(model->OnStartAutoPM(4), 1);
    EXPECT_EQ(presenter.Boxes().back().text, SignalModeModel::kBiasText);
    EXPECT_EQ(host.busy, 0);
}

} // namespace
