/*
 * Tests the misc pane's model against fakes for its attenuator, high-voltage channels, lid switch
 * and host window. The fixture owns the fakes and hands the model pointers to them, so a test
 * builds its own model, calls the handlers directly and then reads what the fakes recorded. What a
 * device or the engine fires lands in the host's queues, not in the model; a test passes it on to
 * OnMessage before the model's state changes. Message boxes go to a recording presenter, so none
 * waits for a user.
 */
#include "panes/MiscModel.h"

#include "CDPagesFakes.h"
#include "acquisition/AcquireEvents.h"
#include "FakePaneHost.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// The fakes are fixture members and the model is a local of the test body, so the pointers the
// model holds stay valid for its whole life. boxes stands before scoped because scoped is given
// its address.
struct MiscTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    FakeAttenuator attenuator;
    FakeApd apd;
    LidSwitch lid;
    HvPmu ch1{1, 1}, ch3{3, 6}, ch4{4, 1}, ch5{5, 2};
    MiscModel::Devices Devices() {
        MiscModel::Devices d;
        d.attenuator = &attenuator;
        d.apd = &apd;
        d.shu = &lid;
        d.channels[1] = &ch1;
        d.channels[3] = &ch3;
        d.channels[4] = &ch4;
        d.channels[5] = &ch5;
        return d;
    }
};

TEST_F(MiscTest, ZeroAndRestore) {
    MiscModel m(host, Devices());
    m.Init();
    EXPECT_EQ(ch1.switchOffs, 1); // channels 1 and 4 go off at start
    EXPECT_EQ(ch4.switchOffs, 1);
    EXPECT_EQ(ch3.switchOffs, 0);
    ch3.switchOffCodes = {7, 0}; // the retry succeeds
    m.OnZeroHV();
    EXPECT_EQ(apd.lastKind, 0);
    EXPECT_EQ(ch1.switchOffs, 2);
    // One press, two calls: the first answered 7 and was repeated. The 2 of ch1 is made up
    // differently, one switch-off from Init and one from this press.
    EXPECT_EQ(ch3.switchOffs, 2);
    EXPECT_EQ(ch5.switchOffs, 0); // not an HV-controlled channel
    EXPECT_EQ(m.hvButtonText, "Restore HV");
    EXPECT_EQ(host.toView.back(), (Posted{WM_RELAY_TO_PANES, WM_HV_SETUP_MODIFIED, 0}));
    EXPECT_EQ(boxes.Count(), 0u);

    // The bias comes back only when it was on (the fake answers state 0).
    ch4.restoreCode = 3;
    // The same handler works in both directions, and the caption now reads "Restore HV", so this
    // press restores. ch4 fails on the retry too, which gives two restores and one box, yet the
    // caption still goes back to "Zero HV".
    m.OnZeroHV();
    EXPECT_EQ(apd.biasCalls, 1);
    EXPECT_EQ(ch1.restores, 1);
    EXPECT_EQ(ch4.restores, 2);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "There was an error setting the HV on the CDDC detector.\n");
    EXPECT_EQ(m.hvButtonText, "Zero HV");
}

TEST_F(MiscTest, LidOpenTouchesNoDevice) {
    struct Case {
        bool restoring;
        const char* text;
    };
    for (const Case& c : {Case{false, MiscModel::kLidZeroText}, Case{true, MiscModel::kLidRestoreText}}) {
        boxes.Clear();
        MiscModel m(host, Devices());
        // The caption is set by hand because the model takes the direction of the press from it.
        m.hvButtonText = c.restoring ? "Restore HV" : "Zero HV";
        lid.open = true;
        // Both passes share the fakes, so the counts are compared with those just before the press
        // and not with fixed numbers.
        const int offs = ch1.switchOffs, restores = ch1.restores;
        m.OnZeroHV();
        EXPECT_EQ(ch1.switchOffs, offs);
        EXPECT_EQ(ch1.restores, restores);
        EXPECT_EQ(apd.biasCalls, 0);
        EXPECT_EQ(m.hvButtonText, c.restoring ? "Restore HV" : "Zero HV");
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.text);
    }
}

// A loaded template's settings that no pane keeps go on into the templates
// built after it; those a pane keeps are that pane's alone to write, so the
// misc pane, storing last, writes none of them back over the pane's.
TEST_F(MiscTest, CarriesOnlyTheSettingsNoPaneKeeps) {
    MiscModel m(host, Devices());
    DataStore loaded;
    // Written as raw name:value text. "Lab note:a:b" checks that only the first colon separates:
    // the name is "Lab note" and the value "a:b".
    const char* entries[] = {"ShuTemp_SettlingTime:60.000000", "AdvMono_ScanMode:2", "CDUnits:1",
                             "ShuStirrer_StirTime:12", "SequencingMode:0", "Lab note:a:b",
                             "Misc_AutoShutter:0"};
    loaded.settings = PropertyList(std::size(entries));
    for (size_t i = 0; i < std::size(entries); ++i) loaded.settings[static_cast<int64_t>(i)] = entries[i];
    // The second argument gives the direction: 1 takes settings from the store into the model, 0
    // writes the model's into the store.
    ASSERT_TRUE(m.ExchangeDataStore(loaded, 1));
    EXPECT_FALSE(m.autoShutter);

    DataStore built; // as the panes before the misc pane left it
    // 0.500000 differs from the loaded 60.000000 so that a write-back would show as a changed
    // value. ShuStirrer_StirTime and SequencingMode are not set here, so a write-back of those
    // would show as an entry that should be absent.
    SetPropertyEntry(built.settings, "ShuTemp_SettlingTime", "0.500000");
    SetPropertyEntry(built.settings, "CDUnits", "0");
    ASSERT_TRUE(m.ExchangeDataStore(built, 0));
    struct Row {
        const char* name;
        const char* value; // null: absent
    } rows[] = {{"ShuTemp_SettlingTime", "0.500000"}, {"CDUnits", "0"},
                {"ShuStirrer_StirTime", nullptr}, {"SequencingMode", nullptr},
                {"AdvMono_ScanMode", "2"},          {"Lab note", "a:b"},
                {"Misc_AutoShutter", "0"}};
    for (const Row& r : rows) {
        std::string v;
        const bool found = GetPropertyEntryByName(built.settings, r.name, v);
        EXPECT_EQ(found, r.value != nullptr) << r.name;
        if (found && r.value) {
            EXPECT_EQ(v, r.value) << r.name;
        }
    }
}

TEST_F(MiscTest, TemplateSettingAndNotifications) {
    MiscModel m(host, Devices());
    m.Init();
    DataStore loaded;
    SetPropertyEntry(loaded.settings, "Misc_AutoShutter", "0");
    ASSERT_TRUE(m.ExchangeDataStore(loaded, 1));
    EXPECT_FALSE(m.autoShutter);
    // Changed after loading "0", so that the "1" stored below can come only from the current
    // member and not from the loaded text.
    m.autoShutter = true;
    DataStore stored;
    ASSERT_TRUE(m.ExchangeDataStore(stored, 0));
    std::string v;
    ASSERT_TRUE(GetPropertyEntryByName(stored.settings, "Misc_AutoShutter", v));
    EXPECT_EQ(v, "1");

    // Attenuator positions reach the pane as posted messages.
    attenuator.FirePosition(4);
    ASSERT_FALSE(host.toSelf.empty());
    EXPECT_EQ(host.toSelf.back().message, WM_ATTENUATOR_POSITION);
    m.OnMessage(WM_ATTENUATOR_POSITION, host.toSelf.back().wParam, 0);
    EXPECT_EQ(m.picture, 4);
    attenuator.open = true;
    m.OnMessage(WM_ATTENUATOR_POSITION, 11, 0);
    EXPECT_EQ(m.picture, MiscModel::kShutterOpenPicture);

    // The caption returns to "Zero HV" at 0.1 V or more; 1500 V counts as 1000.
    struct Case {
        float hv;
        const char* caption;
    };
    for (const Case& c : {Case{0.05f, "Restore HV"}, Case{1500.0f, "Zero HV"}, Case{0.1f, "Zero HV"}}) {
        // Put back for every case: the 1500 V case leaves "Zero HV" behind, and the 0.1 V case
        // would then pass without the model doing anything.
        m.hvButtonText = "Restore HV";
        m.OnMessageValue(PrivateMessage::Make<WM_DETECTOR_HV>({c.hv}));
        EXPECT_EQ(m.hvButtonText, c.caption) << c.hv;
    }
    // A watched detector's HV change reaches the pane with its value.
    host.valuesToSelf.clear();
    // The qualified name runs the base class's SetHV, whatever the fake itself defines, so the
    // notification tested is the real one.
    ch3.PMU::SetHV(512.5);
    ASSERT_EQ(host.valuesToSelf.size(), 1u);
    const msg::Volts* hv = host.valuesToSelf[0].Value<WM_DETECTOR_HV>();
    ASSERT_NE(hv, nullptr);
    EXPECT_EQ(hv->volts, 512.5f);

    // Close retries once when busy and reports a final failure.
    attenuator.closeCodes = {0x10000003, 5};
    m.OnClose();
    EXPECT_EQ(attenuator.closes, 2);
    EXPECT_EQ(boxes.Boxes().back().text, MiscModel::kCloseFailedText);
    m.Shutdown();
    host.toSelf.clear();
    attenuator.FirePosition(2);
    EXPECT_TRUE(host.toSelf.empty());
}

TEST_F(MiscTest, ARunLeavesTheShutterAndTheHighVoltagesAsTheyAreUntilItEnds) {
    MiscModel m(host, Devices());
    m.Init();
    // The engine's run events reach the pane as posted messages.
    host.toSelf.clear();
    FireEngineEvent(EngineEventReady, EngineEventReady, 0);
    ASSERT_EQ(host.toSelf.size(), 1u);
    EXPECT_EQ(host.toSelf[0], (Posted{WM_ACQUIRE_EVENT, EngineEventReady, 0}));
    m.OnMessage(WM_ACQUIRE_EVENT, EngineEventReady, 0);
    EXPECT_TRUE(m.runGoing);
    const int offs = ch1.switchOffs;
    m.OnOpen();
    m.OnClose();
    m.OnZeroHV();
    EXPECT_EQ(attenuator.opens, 0);
    EXPECT_EQ(attenuator.closes, 0);
    EXPECT_EQ(ch1.switchOffs, offs);
    EXPECT_EQ(m.hvButtonText, "Zero HV");
    for (int end : {EngineEventAborted, EngineEventFinished}) {
        // Sent again in each pass because the first end has already cleared runGoing; without it
        // the second pass would prove nothing.
        m.OnMessage(WM_ACQUIRE_EVENT, EngineEventReady, 0);
        m.OnMessage(WM_ACQUIRE_EVENT, static_cast<uintptr_t>(end), 0);
        EXPECT_FALSE(m.runGoing) << end;
    }
    // The same three calls as during the run. That they act now shows it was the run that held
    // them back.
    m.OnOpen();
    m.OnClose();
    m.OnZeroHV();
    EXPECT_EQ(attenuator.opens, 1);
    EXPECT_EQ(attenuator.closes, 1);
    EXPECT_EQ(ch1.switchOffs, offs + 1);
    // Gone, the pane hears no more of runs.
    m.Shutdown();
    host.toSelf.clear();
    FireEngineEvent(EngineEventReady, EngineEventReady, 0);
    EXPECT_TRUE(host.toSelf.empty());
}

TEST_F(MiscTest, WithoutDevicesNothingHappens) {
    MiscModel m(host, MiscModel::Devices{});
    m.Init();
    m.OnOpen();
    m.OnClose();
    EXPECT_EQ(m.picture, 0);
    EXPECT_EQ(m.OnMessage(WM_ATTENUATOR_POSITION, 3, 0), 1);
    m.OnZeroHV();
    // With no channel to switch nothing can fail, so the caption turns as it does after a success.
    EXPECT_EQ(m.hvButtonText, "Restore HV");
}

} // namespace
