/*
 * Tests the model of the monochromator page, and the advanced setup dialog's model that feeds it,
 * with a fake device, a fake host and a scratch folder. A move runs in stages: a handler posts a
 * message to the page, the message sends the command to the device, a timer later tells the view,
 * and a refresh that finds the device idle ends the move. The tests play the message loop
 * themselves, step by step through the host's queues or in one go with Pump. The page's callbacks
 * just append to links and passed, so the order of calls can be compared.
 */
#include "panes/AdvMonoSetupModel.h"
#include "panes/MonoPageModel.h"
#include "panes/WavelengthFiles.h"

#include "FakeMono.h"
#include "FakePaneHost.h"
#include "ScratchRoot.h"

#include "datamodel/DataStore.h"
#include "devices/Device.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Waits (at most 20 s) until the page's temperature reading is back.
bool TemperatureReadBack(const MonoPageModel& page) {
    // The steady clock keeps the bound at 20 s even if the system time is set meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (page.TemperatureReadingOut()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ScratchRoot is a base and not a member, so the folder is set up before the members and goes
// after them, the page included.
struct MonoPageTest : ::testing::Test, ScratchRoot {
    MonoPageTest() : ScratchRoot("monopage", {"user"}) {}
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    FakeMono mono{5};
    std::vector<std::string> links;
    std::vector<double> passed;
    std::unique_ptr<MonoPageModel> page;

    void SetUp() override {
        host.userFolder = (folder / "user").string();
        host.viewMode = 0;
    }
    // Ends the page while the host, the fixture's own mono and the lists its callbacks write to
    // still exist.
    void TearDown() override { page.reset(); }
    // A null argument means the fixture's own mono; either way one device fills all three roles. A
    // further call destroys the previous page, so a reference returned earlier must not be used
    // after it.
    MonoPageModel& Make(Mono* active = nullptr) {
        MonoPageModel::Devices d;
        d.active = active ? active : &mono;
        d.placeholder = d.electronics = d.active;
        MonoPageModel::Links l;
        l.refreshList = [this](bool join) { links.push_back(join ? "join" : "leave"); };
        l.lockView = [this](bool lock) { links.push_back(lock ? "lock" : "unlock"); };
        l.passWavelength = [this](double nm, bool) { passed.push_back(nm); };
        page = std::make_unique<MonoPageModel>(host, d, l);
        return *page;
    }
    // Delivers the page's own messages and runs its timed steps until both are done.
    void Pump() {
        // Messages go before timers, so a timed step runs only once the queue is empty. Either may
        // bring new messages or timers, hence one item per round; the 1000 rounds keep a page that
        // goes on rearming from hanging the test.
        for (int guard = 0; guard < 1000; ++guard) {
            if (!host.toSelf.empty()) {
                // Copied and taken off the queue before delivery, because the handler may post
                // again and so invalidate a reference into the queue.
                const Posted m = host.toSelf.front();
                host.toSelf.erase(host.toSelf.begin());
                page->OnMessage(m.message, m.wParam, m.lParam);
            } else if (!host.timers.empty()) {
                host.RunTimers(1);
            } else {
                return;
            }
        }
    }
    // A page initialised and standing after its first move, in mode 0.
    MonoPageModel& Ready() {
        Make();
        page->OnPageActivated(true);
        page->OnSequencingMode(0);
        page->InitPage();
        Pump();
        // The fake does not come to rest by itself. Clearing busy and refreshing is what ends the
        // first move; without both the page would still count as moving.
        mono.busy = false;
        page->OnRefresh();
        // Wiped last, so that a test sees only its own links, relays and commands. passed is not
        // cleared and still holds the start-up wavelength.
        links.clear();
        host.toView.clear();
        mono.commands.clear();
        return *page;
    }
    // Searches the whole record, since other relays may follow the count. An earlier relay with
    // the same count matches too, so a test that repeats a count has to clear host.toView first.
    bool RelayedCount(int n) const {
        for (const Posted& p : host.toView)
            if (p == Posted{WM_RELAY_TO_PANES, WM_SAMPLING_NOTIFY_531, n}) return true;
        return false;
    }
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return. Binary mode keeps line ends exactly as the test gives them.
        std::ofstream(path, std::ios::binary) << text;
    }
    static DataStore TemplateWith(const Dimension& d) {
        DataStore t;
        t.AddProperty("CircularDichroism -mdeg");
        t.AddDimension(d);
        return t;
    }
};

// The monochromator's temperature reading takes its time (eight samples):
// the page begins it and goes on, and the reading is made beside it.
TEST_F(MonoPageTest, ThePageReadsTheMonochromatorsTemperatureAside) {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    // Holds the reading back until the test sets open. The wait has its own limit, so a test that
    // stops early cannot block the reading for good.
    mono.beforeMeasure = [&] {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate is checked before sleeping as well, so an open set before the reading gets
        // here is not missed.
        changed.wait_for(hold, std::chrono::seconds(20), [&] { return open; });
    };
    MonoPageModel& p = Make();
    p.OnPageActivated(true);
    p.InitPage();
    EXPECT_TRUE(p.initialised);
    EXPECT_TRUE(p.TemperatureReadingOut());
    // Still 0 because the hook has not let the reading through. A page that measured inside
    // InitPage would have sat out the hook's wait and would show 1 here.
    EXPECT_EQ(mono.temperatures, 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
    }
    changed.notify_all();
    // Also needed for the test's own end: the hook refers to lock, changed and open, which are
    // locals and must outlive the reading.
    ASSERT_TRUE(TemperatureReadBack(p));
    EXPECT_EQ(mono.temperatures, 1);
    mono.beforeMeasure = nullptr;
}

TEST_F(MonoPageTest, StartsOnTheLabelledBuiltInAxisAndMovesThereWithTheFirstMoveWait) {
    MonoPageModel& p = Make();
    p.OnPageActivated(true);
    p.InitPage();
    EXPECT_TRUE(p.initialised);
    EXPECT_EQ(mono.initialised, 1);
    ASSERT_TRUE(TemperatureReadBack(p));
    EXPECT_EQ(mono.temperatures, 1);
    EXPECT_DOUBLE_EQ(p.axis.minWavelength, 160.0);
    EXPECT_DOUBLE_EQ(p.axis.maxWavelength, 1000.0);
    // Both ends count: from 320 down to 200 in steps of 1 is 120 steps and so 121 points.
    ASSERT_EQ(p.wavelength.GetCount(), 121);
    EXPECT_EQ(p.wavelength.GetName(), "Wavelength -en 1.000000 -ex 1.000000 -iter -range");
    EXPECT_EQ(p.highText, "320.0");
    EXPECT_EQ(p.lowText, "200.0");
    EXPECT_EQ(p.stepText, "1.0");
    EXPECT_EQ(p.wavelengthText, "320.0");
    EXPECT_TRUE(p.ruler.RangeSet());

    // The move request reaches the page as its own message.
    ASSERT_EQ(host.toSelf.size(), 1u);
    EXPECT_EQ(host.toSelf[0], (Posted{WM_MONO_NOTIFY_4C9, 1, 0}));
    p.OnMessage(WM_MONO_NOTIFY_4C9, 1, 0);
    // The device takes tenths of a nanometre: 320.0 becomes 3200 and the bandwidth 1.0 becomes 10.
    EXPECT_EQ(mono.commands, std::vector<std::string>{"MoveTo 3200 10"});
    EXPECT_FALSE(p.wavelengthEnabled);
    EXPECT_FALSE(p.setEnabled);
    EXPECT_TRUE(p.moving);
    EXPECT_EQ(host.busy, 1);
    EXPECT_TRUE(links.empty());
    // 250 ms and, the first time, 500 ms more before the view hears of it.
    ASSERT_EQ(host.timers.size(), 1u);
    EXPECT_EQ(host.timers[0].first, std::chrono::milliseconds(750));
    host.RunTimers();
    EXPECT_EQ(links, (std::vector<std::string>{"join", "lock"}));
    EXPECT_EQ(passed, std::vector<double>{320.0});
    // The host's busy count ends with the timed step and not with the drive. The device is still
    // moving here, and the controls stay disabled until a refresh finds it idle.
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4C9, 0}));

    // While it drives the edit follows; when it stops the view unlocks.
    mono.wavelength = 3150;
    p.OnMessage(WM_REFRESH, 0, 0);
    EXPECT_EQ(p.wavelengthText, "315.0");
    EXPECT_TRUE(p.viewLocked);
    EXPECT_FALSE(p.wavelengthEnabled);
    mono.busy = false;
    mono.wavelength = 3200;
    // Differs from the 1.0 the page started with, so the "2.0" below must have been read from the
    // device when the move ended.
    mono.bandwidth = 20;
    p.OnMessage(WM_REFRESH, 0, 0);
    EXPECT_EQ(links, (std::vector<std::string>{"join", "lock", "leave", "unlock"}));
    EXPECT_FALSE(p.moving);
    EXPECT_TRUE(p.wavelengthEnabled && p.setEnabled && p.bandwidthEnabled);
    EXPECT_EQ(p.bandwidthText, "2.0");
    EXPECT_EQ(p.wavelengthText, "320.0");

    // A second move waits 250 ms only.
    p.SetWavelengthText("250");
    p.OnSet();
    Pump();
    EXPECT_EQ(mono.commands.back(), "MoveTo 2500 20"); // the bandwidth last read
}

TEST_F(MonoPageTest, WithoutAMonochromatorThePageStaysUninitialised) {
    FakeMono none{7};
    MonoPageModel& p = Make(&none);
    p.InitPage();
    EXPECT_FALSE(p.initialised);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, MonoPageModel::kNoMonoText);
    // Pressed all the same: a page that is not initialised must not post a move request.
    p.OnSet();
    EXPECT_TRUE(host.toSelf.empty());
}

TEST_F(MonoPageTest, FailedMovesShowTheirTextAndGiveTheControlsBack) {
    struct Case {
        ResultCode code;
        std::string text;
    };
    const std::string contact = "<support@example.org>";
    // Known codes have a text of their own and kNoSlitDrive shows none. A code the page does not
    // know gets the general text, which gives the whole code in hex and its low-order part as the
    // number, 5 for 0x10230405.
    const std::vector<Case> cases = {
        {rc::kMonoIllegalWavelength, MonoPageModel::kWavelengthRangeText},
        {rc::kMonoIllegalBandwidth, MonoPageModel::kBandwidthRangeText},
        {rc::kMotorError, MonoPageModel::kMonoErrorText + contact},
        {rc::kMonoBadMotor, MonoPageModel::kMonoErrorText + contact},
        {rc::kMonoCalibrationData, MonoPageModel::kCalibrationText + contact + "."},
        {rc::kNoSlitDrive, ""},
        {0x10230405, "The Monochromator reported an error has occurred sending the command to the "
                     "electronics.\n\nError code = 5 (0x10230405)\n\nPlease try again.\n"},
    };
    MonoPageModel& p = Ready();
    // One page serves all the cases, so each case also shows that the failure before it left the
    // page able to start another move.
    for (const Case& c : cases) {
        boxes.Clear();
        mono.codes = {c.code};
        p.SetWavelengthText("300");
        p.OnSet();
        Pump();
        if (c.text.empty()) {
            EXPECT_EQ(boxes.Count(), 0u) << std::hex << c.code;
        } else {
            ASSERT_EQ(boxes.Count(), 1u) << std::hex << c.code;
            EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        }
        EXPECT_TRUE(p.wavelengthEnabled && p.bandwidthEnabled && p.setEnabled);
        EXPECT_FALSE(p.moving);
        EXPECT_FALSE(p.bandwidthBusy);
        EXPECT_EQ(host.busy, 0);
        // A refused move never reached the view, so there is no join or lock to take back.
        EXPECT_TRUE(links.empty());
    }

    // Busy twice: one retry 2 ms later, then the busy text.
    boxes.Clear();
    mono.commands.clear();
    mono.codes = {rc::kEUBusy, rc::kEUBusy};
    p.OnSet();
    Pump();
    EXPECT_EQ(mono.commands.size(), 2u);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, MonoPageModel::kElectronicsBusyText);
    EXPECT_TRUE(p.setEnabled);
    // Busy once: the retry goes through.
    mono.codes = {rc::kEUBusy};
    mono.commands.clear();
    p.OnSet();
    Pump();
    // The list held one code, so the second command gets the fake's ordinary answer and the move
    // stands.
    EXPECT_EQ(mono.commands.size(), 2u);
    EXPECT_TRUE(p.moving);
}

TEST_F(MonoPageTest, StillDrivingDeviceIsWaitedForInTimedPolls) {
    MonoPageModel& p = Ready();
    mono.busy = true; // driven from elsewhere
    // The targets are in nanometres and come out as tenths in the command below, 250.0 and 1.0 as
    // "2500 10".
    p.SetTargets(250.0, 1.0, -1.0);
    p.OnMessage(WM_MONO_NOTIFY_4C9, 1, 0);
    EXPECT_TRUE(mono.commands.empty());
    EXPECT_TRUE(p.MoveStarting());
    // Each run is one poll that finds the device busy and sets up the next. No command may go out
    // before the device is idle.
    host.RunTimers(3);
    EXPECT_TRUE(mono.commands.empty());
    mono.busy = false;
    Pump();
    EXPECT_EQ(mono.commands, std::vector<std::string>{"MoveTo 2500 10"});
    // Still busy past the bound: the busy text, no command.
    mono.busy = true;
    mono.commands.clear();
    p.OnSequencingMode(0);
    boxes.Clear();
    p.OnMessage(WM_REFRESH, 0, 0); // still driving: nothing ends
    // Dropped by hand: the refresh has just left the page's state alone because the device still
    // drives, and the next request has to count as a new move.
    p.moving = false;
    p.OnMessage(WM_MONO_NOTIFY_4C9, 1, 0);
    // Runs the polls until the page gives up. The page's own bound therefore has to be reached
    // within Pump's 1000 rounds.
    Pump();
    EXPECT_TRUE(mono.commands.empty());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, MonoPageModel::kElectronicsBusyText);
}

TEST_F(MonoPageTest, SetChecksTheRangeAndTheMoveUnderWay) {
    MonoPageModel& p = Ready();
    // Above the axis's upper limit of 1000 nm, so it is refused before anything is posted.
    p.SetWavelengthText("1200");
    p.OnSet();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "The wavelength value (1200.000000) is out-of-range for this instrument.");
    EXPECT_TRUE(host.toSelf.empty());

    p.SetWavelengthText("300");
    p.OnSet();
    Pump();
    ASSERT_TRUE(p.moving);
    p.OnSet();
    EXPECT_EQ(boxes.Boxes().back().text, MonoPageModel::kMoveBusyText);
    EXPECT_FALSE(p.moving); // the next Set goes through
    // The refusal itself takes the cursor, and a timer gives it back; the Pump above had already
    // run the timers of the move.
    EXPECT_EQ(host.cursor, 1);
    host.RunTimers();
    EXPECT_EQ(host.cursor, 0);

    p.running = true;
    p.OnSet();
    EXPECT_EQ(host.beeps, 1);
}

TEST_F(MonoPageTest, TemplateLoadRebuildsTheScanAndDrivesToTheFirstValue) {
    MonoPageModel& p = Ready();
    // The name says neither -range nor -list, so the scan mode has to come from the values: 121
    // points from 320 to 200 are evenly spaced by 120 / 120 = 1.0, which makes a range. The -en
    // value gives the bandwidth, 2.0 in the edit and 20 in the command.
    DataStore t = TemplateWith(Dimension("Wavelength -en 2.000000 -ex 2.000000 -iter", 320.0, 200.0, 121));
    t.settings = QLIB::Array<std::string>(1);
    t.settings[0] = "Mono:1";
    EXPECT_EQ(p.ExchangeDataStore(t, 1), 1);
    EXPECT_EQ(p.axis.scanMode, kScanRange);
    EXPECT_EQ(p.highText, "320.0");
    EXPECT_EQ(p.lowText, "200.0");
    EXPECT_EQ(p.stepText, "1.0");
    EXPECT_EQ(p.bandwidthText, "2.0");
    EXPECT_DOUBLE_EQ(p.axis.entranceBandwidth, 2.0);
    EXPECT_TRUE(RelayedCount(121));
    ASSERT_EQ(host.toSelf.size(), 1u);
    Pump();
    EXPECT_EQ(mono.commands.back(), "MoveTo 3200 20");

    // Stored again: the axis as loaded; the template's settings are not the
    // page's to write back (the misc pane carries those no pane keeps).
    DataStore out;
    EXPECT_EQ(p.ExchangeDataStore(out, 0), 1);
    ASSERT_EQ(out.GetDimensionCount(), 1);
    EXPECT_EQ(out.dimensions[0].GetCount(), 121);
    EXPECT_EQ(out.settings.GetCount(), 0u);

    // One value: single, Low and Step show "----".
    DataStore one = TemplateWith(Dimension("Wavelength -iter", 280.0f));
    p.ExchangeDataStore(one, 1);
    EXPECT_EQ(p.axis.scanMode, kScanSingle);
    EXPECT_EQ(p.lowText, kNoNumberText);
    EXPECT_EQ(p.stepText, kNoNumberText);

    // A photodiode-array axis and a template without one leave the page alone.
    const std::string before = p.wavelength.GetName();
    // Cleared so that the empty queue below speaks for the next two templates alone. Both loads
    // still return 1: a template without a usable wavelength axis is not an error.
    host.toSelf.clear();
    DataStore pda = TemplateWith(Dimension("Wavelength -pda", 190.0, 800.0, 512));
    EXPECT_EQ(p.ExchangeDataStore(pda, 1), 1);
    DataStore none;
    none.AddDimension(Dimension("Time", 0.0, 1.0, 11));
    EXPECT_EQ(p.ExchangeDataStore(none, 1), 1);
    EXPECT_EQ(p.wavelength.GetName(), before);
    EXPECT_TRUE(host.toSelf.empty());
}

TEST_F(MonoPageTest, RangeButtonBuildsTheLabelledAxisAndKineticsStoresOnePoint) {
    MonoPageModel& p = Ready();
    // High and Low are typed the wrong way round. The axis still runs downwards, with 320 at index
    // 0 and 200 at index 120.
    p.highText = "200";
    p.lowText = "320";
    p.stepText = "1";
    p.bandwidthText = "1.5";
    p.OnSetRange();
    ASSERT_EQ(p.wavelength.GetCount(), 121);
    EXPECT_FLOAT_EQ(p.wavelength[0], 320.0f);
    EXPECT_FLOAT_EQ(p.wavelength[120], 200.0f);
    EXPECT_EQ(p.wavelength.GetName(), "Wavelength -en 1.500000 -ex 1.500000 -iter -range");
    EXPECT_TRUE(RelayedCount(121));

    // Equal ends leave no distance to step over, so the axis gets one point and Step shows no
    // number.
    p.highText = p.lowText = "250.04";
    p.OnSetRange();
    EXPECT_EQ(p.wavelength.GetCount(), 1);
    EXPECT_EQ(p.stepText, kNoNumberText);

    // Kinetics: one point at the edit's wavelength, whatever the type.
    p.OnSequencingMode(1);
    EXPECT_FALSE(p.highEnabled);
    EXPECT_TRUE(RelayedCount(1));
    p.SetWavelengthText("410.5");
    DataStore out;
    p.ExchangeDataStore(out, 0);
    ASSERT_EQ(out.GetDimensionCount(), 1);
    // The 1.5 set with the range button is kept in kinetics, while -range is gone because a single
    // point is no range.
    EXPECT_EQ(out.dimensions[0].GetName(), "Wavelength -en 1.500000 -ex 1.500000 -iter");
    ASSERT_EQ(out.dimensions[0].GetCount(), 1);
    EXPECT_FLOAT_EQ(out.dimensions[0][0], 410.5f);
}

// What High, Low and Step show is what a run measures: a range typed (or
// spun) but not set with the range button or Enter is set as Enter would
// set it when the page is stored, and a template's axis loaded in a mode
// that does not scan is shown in them.
TEST_F(MonoPageTest, StoredAxisIsTheRangeTheScanEditsShow) {
    MonoPageModel& p = Ready();
    p.highText = "300";
    // The text is assigned first and the handler called after it, as when a user types. No range
    // button follows, so the axis stored below has to be built from the edits.
    p.OnHighLowChanged();
    p.lowText = "260";
    p.OnHighLowChanged();
    p.stepText = "2";
    p.OnStepChanged();
    DataStore typed;
    ASSERT_EQ(p.ExchangeDataStore(typed, 0), 1);
    ASSERT_EQ(typed.GetDimensionCount(), 1);
    // (300 - 260) / 2 = 20 steps, which makes 21 points, the last at index 20.
    ASSERT_EQ(typed.dimensions[0].GetCount(), 21);
    EXPECT_FLOAT_EQ(typed.dimensions[0][0], 300.0f);
    EXPECT_FLOAT_EQ(typed.dimensions[0][20], 260.0f);
    EXPECT_EQ(typed.dimensions[0].GetName(), "Wavelength -en 1.000000 -ex 1.000000 -iter -range");
    // The typed "300" has become "300.0": setting the range also writes the edits back with one
    // decimal.
    EXPECT_EQ(p.highText, "300.0");
    EXPECT_EQ(p.stepText, "2.0");
    EXPECT_TRUE(RelayedCount(21));

    // Stored again untouched: the same axis, nothing built anew.
    host.toView.clear();
    DataStore again;
    p.ExchangeDataStore(again, 0);
    EXPECT_EQ(again.dimensions[0].GetCount(), 21);

    // A kinetics template's one wavelength, then a spectrum: the scan
    // edits show the one point the axis holds.
    p.OnSequencingMode(1);
    DataStore kinetics = TemplateWith(Dimension("Wavelength -en 1.000000 -ex 1.000000 -iter", 222.0f));
    p.ExchangeDataStore(kinetics, 1);
    p.OnSequencingMode(0);
    DataStore spectrum;
    p.ExchangeDataStore(spectrum, 0);
    const Dimension& axis = spectrum.dimensions[0];
    ASSERT_GE(axis.GetCount(), 1);
    const auto tenths = [](double v) { return support::Format("%.1f", v); };
    EXPECT_EQ(p.highText, tenths(axis[0]));
    // Compared with the axis itself and not with fixed numbers, so the check holds for any count
    // of points. The axis runs from high to low, so Low is its last value; with one point there is
    // no Low to show.
    EXPECT_EQ(p.lowText, axis.GetCount() == 1 ? std::string(kNoNumberText)
                                              : tenths(axis[axis.GetCount() - 1]));
}

TEST_F(MonoPageTest, MessagesFollowTheDeviceAndTheEngine) {
    MonoPageModel& p = Ready();
    p.OnMessageValue(PrivateMessage::Make<WM_MONO_BANDWIDTH>({1.03}));
    EXPECT_EQ(p.bandwidthText, "1.0");
    p.OnMessageValue(PrivateMessage::Make<WM_MONO_BANDWIDTH>({4.0}));
    EXPECT_EQ(p.bandwidthText, "4.0");
    // One reported bandwidth sets the exit side too; there is no separate message for it here.
    EXPECT_DOUBLE_EQ(p.axis.exitBandwidth, 4.0);

    p.OnMessageValue(PrivateMessage::Make<WM_MONO_WAVELENGTH>({333.3}));
    EXPECT_EQ(p.wavelengthText, "333.3");
    EXPECT_EQ(p.ruler.Value(), 333.3);

    // 0 locks the controls and 2 gives them back, all four together.
    p.OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_FALSE(p.setEnabled || p.setRangeEnabled || p.wavelengthEnabled || p.advEnabled);
    p.OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(p.setEnabled && p.setRangeEnabled && p.wavelengthEnabled && p.advEnabled);

    p.OnMessage(WM_SIGNAL_PAGE_CHANGED, 0, 117);
    EXPECT_EQ(p.groupCaption, "Excitation mono");
    p.OnMessage(WM_SIGNAL_PAGE_CHANGED, 0, 116);
    EXPECT_EQ(p.groupCaption, "Monochromator");

    // The device's own notifications reach the page as its messages.
    host.toSelf.clear();
    // The base class's SetWavelength notifies in tenths, and the page's message carries
    // nanometres: 2500 arrives as 250.0. The host keeps the message number in toSelf and the typed
    // value in valuesToSelf.
    mono.Mono::SetWavelength(2500);
    ASSERT_EQ(host.toSelf.size(), 1u);
    EXPECT_EQ(host.toSelf[0].message, WM_MONO_WAVELENGTH);
    ASSERT_FALSE(host.valuesToSelf.empty());
    const msg::Nanometres* moved = host.valuesToSelf.back().Value<WM_MONO_WAVELENGTH>();
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->nm, 250.0);
    p.OnPageActivated(false);
    mono.Mono::SetWavelength(2400);
    // Still the one message from before: a page that is not active no longer passes on what the
    // device reports.
    EXPECT_EQ(host.toSelf.size(), 1u);
}

// A park or a drive moved alone leaves the monochromator at no wavelength the
// pane knows: the pane says so and keeps the typed wavelength for the next Set
// or run, until the monochromator reports a wavelength again.
TEST_F(MonoPageTest, AWavelengthNotKnownIsSaidSoUntilOneIsReported) {
    MonoPageModel& p = Ready();
    p.OnMessageValue(PrivateMessage::Make<WM_MONO_WAVELENGTH>({320.0}));
    // Not-a-number stands for a position nobody knows. It is unequal even to itself, so comparing
    // values cannot detect it, and formatted as it is it would overwrite the typed 320.0.
    p.OnMessageValue(PrivateMessage::Make<WM_MONO_WAVELENGTH>({std::nan("")}));
    EXPECT_EQ(p.wavelengthText, "320.0");
    EXPECT_EQ(p.ruler.Value(), 320.0);
    EXPECT_EQ(p.Caption(), "Monochromator - wavelength not known");
    // The group caption changes while the wavelength is unknown, so the addition has to be kept
    // apart from it and joined on when the caption is asked for.
    p.OnMessage(WM_SIGNAL_PAGE_CHANGED, 0, 117);
    EXPECT_EQ(p.Caption(), "Excitation mono - wavelength not known");
    p.OnMessage(WM_SIGNAL_PAGE_CHANGED, 0, 116);
    mono.Mono::SetWavelength(3300); // the monochromator moved and says where
    ASSERT_FALSE(host.valuesToSelf.empty());
    p.OnMessageValue(host.valuesToSelf.back());
    EXPECT_EQ(p.wavelengthText, "330.0");
    EXPECT_EQ(p.Caption(), "Monochromator");
}

TEST_F(MonoPageTest, AdvancedDialogRoundTrip) {
    MonoPageModel& p = Ready();
    AdvMonoSetupModel dialog;
    p.PrepareAdvanced(dialog);
    EXPECT_EQ(dialog.scanMode, kScanRange);
    EXPECT_DOUBLE_EQ(dialog.start, 320.0);
    EXPECT_DOUBLE_EQ(dialog.end, 200.0);
    EXPECT_EQ(dialog.axis.GetCount(), 121);
    dialog.Open();
    dialog.scanMode = 2;
    // Rows 0 and 1 hold 320 and 319. That leaves 119 values, the first of them 318, which is where
    // the page then wants to drive.
    dialog.DeleteRows({0, 1});
    ASSERT_TRUE(dialog.Validate());
    host.toSelf.clear();
    p.AdvancedAccepted(dialog);
    EXPECT_EQ(p.axis.scanMode, kScanList);
    EXPECT_EQ(p.wavelength.GetCount(), 119);
    EXPECT_EQ(p.wavelength.GetName(), "Wavelength -en 1.000000 -ex 1.000000 -iter -list");
    EXPECT_EQ(p.stepText, kNoNumberText);
    EXPECT_EQ(p.wavelengthText, "318.0");
    EXPECT_TRUE(RelayedCount(119));
    ASSERT_EQ(host.toSelf.size(), 1u);
}

TEST_F(MonoPageTest, SavedDefaultIsReadByAFreshPageFromEitherCopy) {
    AdvMonoSetupModel dialog;
    dialog.scanMode = 1;
    dialog.start = 500;
    dialog.end = 400;
    dialog.step = 2;
    dialog.entranceEdit = 2.5;
    dialog.noFlyback = true;
    // Queued beforehand, because SaveDefault asks its question and needs the answer within the
    // call.
    boxes.QueueAnswer(IDYES);
    ASSERT_TRUE(dialog.SaveDefault(host.userFolder));
    const std::string user = UserWavelengthDefaultsPath(host.userFolder);
    ASSERT_TRUE(fs::exists(user));
    ASSERT_TRUE(fs::exists(ConfigWavelengthDefaultsPath()));
    {
        std::ifstream in(user, std::ios::binary);
        std::string first;
        std::getline(in, first);
        // getline stops at the line feed and the binary stream keeps the carriage return, so the
        // \r shows that lines end in CR LF. The one entrance value 2.5 is written for -en and -ex
        // alike.
        EXPECT_EQ(first, "Wavelength -en 2.500000 -ex 2.500000 -iter -noflyback\r");
    }

    MonoPageModel& p = Make();
    p.InitPage();
    // From 500 down to 400 in steps of 2 is 50 steps and so 51 points.
    EXPECT_EQ(p.wavelength.GetCount(), 51);
    EXPECT_EQ(p.wavelength.GetName(), "Wavelength -en 2.500000 -ex 2.500000 -iter -noflyback");
    EXPECT_EQ(p.bandwidthText, "2.5");
    EXPECT_EQ(p.stepText, "2.0");

    // The user's copy gone: the configuration root's.
    fs::remove(user);
    // Make replaces the page, so p no longer refers to a live object; from here on the new page is
    // reached through the page member.
    Make().InitPage();
    EXPECT_EQ(page->wavelength.GetCount(), 51);

    // An empty axis keeps the old one and names the file.
    Write(user, "Wavelength\r\n0\r\n");
    boxes.Clear();
    Make().InitPage();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Error in configuration file " + user + ".\n");

    // Saying No writes nothing.
    fs::remove(user);
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(dialog.SaveDefault(host.userFolder));
    EXPECT_FALSE(fs::exists(user));
}

TEST_F(MonoPageTest, UnwritableUserDefaultIsReportedWithItsPath) {
    AdvMonoSetupModel dialog;
    dialog.scanMode = 0;
    dialog.singleWavelength = 222;
    const std::string blocked = (folder / "blocked").string();
    // A plain file sits where a folder is needed, so the write fails even for a user whom file
    // permissions would not stop.
    Write(folder / "blocked/Orvane", "a file where a folder should be");
    boxes.QueueAnswer(IDYES);
    EXPECT_FALSE(dialog.SaveDefault(blocked));
    // The question comes first and the failure second, hence index 1 below.
    ASSERT_EQ(boxes.Count(), 2u);
    std::string why;
    // The same write is tried directly to get its reason, which depends on the system. The
    // expected text is then put together from it and not tied to one wording.
    EXPECT_FALSE(support::WriteUserDefaultsFile(blocked, kWavelengthDefaultsFile,
                                                [](std::ostream&) {}, &why));
    EXPECT_EQ(boxes.Boxes()[1].text,
              support::WithWriteReason("Cannot save to configuration file " +
                                           UserWavelengthDefaultsPath(blocked) +
                                           ".\n\nCheck that the file is not write protected.\n",
                                       why));
}

TEST_F(MonoPageTest, LoadAndSaveAsRoundTripAFile) {
    AdvMonoSetupModel dialog;
    dialog.axis = Dimension("Wavelength -iter", 300.0, 290.0, 2);
    const std::string path = (folder / "two.conf").string();
    ASSERT_TRUE(dialog.SaveAxisAs(path));
    AdvMonoSetupModel other;
    ASSERT_TRUE(other.LoadAxis(path));
    EXPECT_EQ(other.scanMode, 1); // two values are a range
    EXPECT_EQ(other.values.size(), 2u);
    EXPECT_EQ(other.axis.GetName(), "Wavelength -iter");

    EXPECT_FALSE(other.LoadAxis((folder / "missing.conf").string()));
    EXPECT_EQ(boxes.Boxes().back().text, "Can't open " + (folder / "missing.conf").string() + ".");
    // The second line announces 99999 values and only two follow.
    Write(folder / "bad.conf", "Wavelength\n99999\n1,2\n");
    EXPECT_FALSE(other.LoadAxis((folder / "bad.conf").string()));
    EXPECT_EQ(boxes.Boxes().back().text, "The file is corrupt.\n");
    // A failed load leaves the dialog as it was: these are still the two values from two.conf.
    EXPECT_EQ(other.values.size(), 2u);
    // Below a file: no folder can be made there.
    const std::string below = (folder / "bad.conf" / "x.conf").string();
    EXPECT_FALSE(dialog.SaveAxisAs(below));
    std::string why;
    // Repeated directly for the reason once more. The empty writer makes no difference, since the
    // path itself cannot be created.
    EXPECT_FALSE(support::WriteFileSafely(below, [](std::ostream&) {}, support::IfExists::Replace,
                                          &why));
    EXPECT_EQ(boxes.Boxes().back().text,
              support::WithWriteReason("Can't open " + below + " for writing.", why));
}

} // namespace
