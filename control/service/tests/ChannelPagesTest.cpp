// The photometric channel page, its two advanced dialogs with the phase
// tuning, the electronics page and the acquisition test page, on scripted
// devices and a fake clock.

#include "service/ChannelPages.h"
#include "service/ChannelDialogs.h"
#include "service/ElectronicsPages.h"

#include "PageFakes.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <numbers>
#include <set>

using namespace std::chrono_literals;

namespace service {
namespace {

using test::HasBox;
using test::Next;

// A photometric channel for the HV page, both dialogs and the tuning. Commands that tests check
// are logged, queues script the answers of the AutoPM sequence, and the fields kind and number let
// one object act as a DC or an AC channel between two calls.
class FakeChannel : public ServiceChannel {
public:
    // Three different values, so a test can tell which one a text came from: the module id "2" on
    // the page is slot, as the other two are 3 and 1.
    int number = 3, kind = 1, slot = 2;
    bool apd = false, digital = false;
    uint32_t flagA = 0;
    double hv = 500.0, offset = 0.25;
    // 0.125 is chosen for the status text, where two decimals give 0.12.
    double resultHV = 612.5, signalError = 0.125;
    // Anything but 0 makes the run a time-out even though the result call itself answered 0.
    uint32_t missed = 0;
    float timeout = 200.0f, target = 4.0f;
    std::deque<ResultCode> start, request, results, wait, getHV;
    ResultCode requestAlways = 0; // after the queue
    std::vector<std::string> log;
    // Registrations per notice code. An entry is erased when its count returns to 0, so an empty
    // map means that each listener was removed exactly as often as it was added.
    std::map<int, int> listeners;
    // Read by the DC dialog as AGC on, from the 16, with a maximum gain of 3.
    uint32_t agcWord = 16 | 3;
    float phase50 = 0.0f;
    // Runs after each change of the 50 kHz phase and lets a test step in at a chosen probe of a
    // tune.
    std::function<void(float)> onPhase;

    int GetModuleWord1() override { return number; }
    int GetModuleWord2() override { return kind; }
    bool IsApdChannel() override { return apd; }
    int GetChannelNumber() override { return slot; }
    ResultCode GetFlags(uint32_t* a, uint32_t*, uint32_t*) override {
        *a = flagA;
        return 0;
    }
    ResultCode SwitchOffHV() override {
        log.push_back("SwitchOffHV");
        hv = 0.0;
        return 0;
    }
    ResultCode SetHV(double v) override {
        log.push_back("SetHV " + std::to_string(v));
        hv = v;
        return 0;
    }
    ResultCode GetHV(double* v) override {
        *v = hv;
        return Next(getHV);
    }
    ResultCode SetOffset(double v) override {
        offset = v;
        return 0;
    }
    ResultCode GetOffset(double* v) override {
        *v = offset;
        return 0;
    }
    ResultCode StartAutoPM() override {
        log.push_back("StartAutoPM");
        return Next(start);
    }
    ResultCode WaitAutoPM(double*, double*) override { return Next(wait); }
    // First the queued answers, then requestAlways for ever. With busy as the lasting answer the
    // caller has to stop by its own time limit.
    ResultCode RequestAutoPMResults() override { return Next(request, requestAlways); }
    ResultCode GetAutoPMResults(double* s, double* h, uint32_t* m) override {
        *s = signalError;
        *h = resultHV;
        *m = missed;
        // The HV moves to the result even when the scripted code is a failure. A page that shows 0
        // V after a failed AutoPM must therefore have zeroed it and cannot have read it from an
        // untouched channel.
        hv = resultHV;
        return Next(results);
    }
    float GetTimeout() override { return timeout; }
    float GetTarget() override { return target; }
    float GetFineWindow() override { return 1.0f; }
    double GetSettlingTime() override { return 100.0; }
    ResultCode SetTarget(float v) override {
        log.push_back("SetTarget");
        target = v;
        return 0;
    }
    uint32_t SetFineWindow(float) override { return 0; }
    uint32_t SetSettlingTime(float) override { return 0; }
    uint32_t SetTimeout(float v) override {
        timeout = v;
        return 0;
    }
    ResultCode GetFilter(int* s) override {
        *s = 2;
        return 0;
    }
    ResultCode SetFilter(int s) override {
        log.push_back("SetFilter " + std::to_string(s));
        return 0;
    }
    ResultCode GetAgcEnables(uint32_t* w) override {
        *w = agcWord;
        return 0;
    }
    ResultCode SetAgcEnables(int w) override {
        log.push_back("SetAgcEnables " + std::to_string(w));
        return 0;
    }
    ResultCode WriteConfig() override { return 0; }
    ResultCode SetDemodulationFrequency(uint32_t i, uint32_t r) override {
        log.push_back("SetFrequency " + std::to_string(i) + " " + std::to_string(r));
        return 0;
    }
    ResultCode GetDemodulationFrequency(uint32_t* i, uint32_t* r) override {
        *i = 0;
        *r = 1;
        return 0;
    }
    ResultCode SetSubchannelEnables(uint32_t x, uint32_t y, uint32_t xy) override {
        log.push_back("Enables " + std::to_string(x) + std::to_string(y) + std::to_string(xy));
        return 0;
    }
    ResultCode GetSubchannelEnables(uint32_t* e) override {
        *e = 0;
        return 0;
    }
    ResultCode SetLowPassFilter(uint32_t) override { return 0; }
    ResultCode SetTestDac(uint32_t) override { return 0; }
    ResultCode GetACStateFlag(uint32_t* v) override {
        *v = 1;
        return 0;
    }
    ResultCode GetACMode(uint32_t* v) override {
        *v = 2;
        return 0;
    }
    ResultCode GetACStateValue(uint32_t* v) override {
        *v = 65535;
        return 0;
    }
    ResultCode SetDemodulatorOffsetTrims(uint32_t t) override {
        log.push_back("Trims " + std::to_string(t));
        return 0;
    }
    // Two trims packed in one word: the low byte 0x10 is shown as trim A and the high byte 0x05 as
    // trim B.
    ResultCode GetDemodulatorOffsetTrims(uint32_t* t) override {
        *t = 0x0510;
        return 0;
    }
    ResultCode Set50kHzPhaseAngle(float d) override {
        // Stored before the hook runs, so the hook and any signal computed from the phase see the
        // new angle.
        phase50 = d;
        if (onPhase)
            onPhase(d);
        return 0;
    }
    ResultCode Get50kHzPhaseAngle(float* d) override {
        *d = phase50;
        return 0;
    }
    ResultCode Set100kHzPhaseAngle(float) override { return 0; }
    ResultCode Get100kHzPhaseAngle(float* d) override {
        *d = 12.5f;
        return 0;
    }
    ResultCode EnableDemodulatorTestMode(uint32_t m) override {
        log.push_back("TestMode " + std::to_string(m));
        return 0;
    }
    bool IsDigital() override { return digital; }
    ResultCode GetACStatusWord1(uint32_t* w) override {
        *w = 1;
        return 0;
    }
    ResultCode GetACStatusWord2(uint32_t* w) override {
        *w = 3;
        return 0;
    }
    // As the callback register: 1 for a new entry, 0 for one already there.
    int RegisterCallback(int c, CBRegister::Callback, uintptr_t) override {
        // The index creates an entry at 0 on first use, so the first registration counts to 1 and
        // answers 1. A second for the same code answers 0.
        return ++listeners[c] == 1 ? 1 : 0;
    }
    int UnregisterCallback(int c, CBRegister::Callback, uintptr_t) override {
        // An extra removal would create an entry at -1 that is not erased. It stays in the map and
        // so shows up in the check that the map is empty.
        if (--listeners[c] == 0)
            listeners.erase(c);
        return 0;
    }
};

class FakeBias : public ServiceBias {
public:
    // The modes in the order they were sent. ZeroHV is checked against this list as a whole, so a
    // bias call made by Apply would be noticed too.
    std::vector<int> modes;
    ResultCode SetBias(int mode, double) override {
        modes.push_back(mode);
        return 0;
    }
    ResultCode GetBias(int* m, double* v) override {
        *m = 1;
        *v = 0.0;
        return 0;
    }
};

class FakeAcquire : public ServiceAcquire {
public:
    explicit FakeAcquire(support::Clock& clock) : clock(clock) {}
    support::Clock& clock;
    bool neverCopied = false;
    // How many more polls report an acquisition: 0 is idle, a positive number counts down to idle,
    // a negative one never ends until StopAcquisition resets it.
    int acquiringPolls = 0;
    // Each value equals its index, so a value shown by a page tells which element it was read
    // from.
    std::vector<float> data = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    std::function<double()> signal; // channel 5's value when set
    double period = 25.0;
    int reads = 0;
    int stops = 0;
    // Kept apart from the answers to the polls: ReadFrames sets it and StopAcquisition clears it.
    // Tests look at it to learn whether a run was left going when the page gave up.
    bool running = false;        // an acquisition is under way on the card
    std::function<void()> onPoll; // runs at each poll of the acquisition
    bool Initialise() override { return true; }
    bool IsBusy() override { return false; }
    bool IsAcquiring() override {
        // The hook comes before the answer, so a stop requested at this poll is already in force
        // when the caller sees the result. GetCurrentCopiedFrame does the same and counts as a
        // poll as well.
        if (onPoll)
            onPoll();
        if (acquiringPolls == 0)
            return false;
        if (acquiringPolls > 0)
            --acquiringPolls;
        return true;
    }
    ResultCode SetTriggerMode(int) override { return 0; }
    ResultCode SetSampleCount(int) override { return 0; }
    void SetAutoRange(bool) override {}
    bool GetAutoRange() override { return true; }
    ResultCode ReadFrames() override {
        ++reads;
        running = true;
        return 0;
    }
    ResultCode StopAcquisition() override {
        ++stops;
        running = false;
        acquiringPolls = 0;
        return 0;
    }
    int GetCurrentCopiedFrame() override {
        if (onPoll)
            onPoll();
        return neverCopied ? -1 : 0;
    }
    std::vector<float> GetChannelData() override {
        auto d = data;
        // The size is checked because tests may shorten data, and writing past its end would be
        // undefined.
        if (signal && d.size() > 5)
            d[5] = static_cast<float>(signal());
        return d;
    }
    double GetSamplePeriodLimit() override { return period; }
    ResultCode SetSamplePeriod(double us) override {
        period = us;
        return 0;
    }
};

struct Fixture : ::testing::Test {
    support::FakeClock clock;
    support::RecordingPresenter boxes;
    // Declared after boxes, whose address it takes, and therefore destroyed before it.
    support::ScopedMessagePresenter scoped{&boxes};
};

// ---- The channel page ---------------------------------------------------------------------------

TEST(ChannelPage, DetectorNumberFromTitle) {
    // A title without a known channel gives 0, the same number that the refusal text names in the
    // next test.
    const std::pair<const char*, int> cases[] = {
        {"Aux 1 Photometric Channel (Channel #1)", 1},
        {"Aux 2 / FP AC Photometric Channel (Channel #2)", 2},
        {"Fluorescence / FP DC Photometric Channel (Channel #3)", 3},
        {"CD DC Photometric Channel (Channel #4)", 4},
        {"CD AC Photometric Channel (Channel #5)", 5},
        {"Nothing here", 0},
    };
    for (const auto& [title, number] : cases)
        EXPECT_EQ(DetectorNumberFromTitle(title), number) << title;
}

TEST_F(Fixture, MissingChannelRefusesThePage) {
    try {
        PmuPageModel page("Nothing here", 0, nullptr, nullptr, {}, clock);
        FAIL();
    } catch (const PageError& e) {
        EXPECT_STREQ(e.what(), "Photometric Unit number 0 (Nothing here) is not installed.\n");
    }
}

TEST_F(Fixture, AutoPMSucceedsAndReadsTheHVBack) {
    auto owned = std::make_unique<FakeChannel>();
    FakeChannel& ch = *owned;
    // Two busy answers, then success, so the page has to repeat the request before it fetches the
    // results.
    ch.request = {rc::kEUBusy, rc::kEUBusy};
    int busy = 0;
    PmuPageModel page("Fluorescence", 3, std::move(owned), nullptr, {}, clock);
    page.SetBusyHooks([&] { ++busy; }, [&] { --busy; });
    page.InitialiseDevices();
    EXPECT_EQ(page.Hv().State().status, "Ready.");
    EXPECT_EQ(page.Hv().State().selfTest, "Passed");
    EXPECT_EQ(page.Hv().State().moduleId, "2");
    page.Hv().AutoPM();
    const auto s = page.Hv().State();
    EXPECT_EQ(s.status, "AutoPM Successful.");
    // The channel began at 500 V and the fetched results moved it to 612.5, so the HV shown is the
    // one after AutoPM.
    EXPECT_DOUBLE_EQ(s.hv, 612.5);
    EXPECT_DOUBLE_EQ(s.offset, 0.25);
    EXPECT_FALSE(s.autoPM);
    EXPECT_TRUE(s.autoPMButton);
    EXPECT_EQ(busy, 0);
    EXPECT_FALSE(page.IsBusy());
}

TEST_F(Fixture, AutoPMOutcomes) {
    // Each row drives one outcome: missed readings, a result that timed out, another result error,
    // and a refused start. The first two share a text, although the first has a result code of 0.
    struct Case {
        ResultCode start, result;
        uint32_t missed;
        const char* status;
    } cases[] = {
        {0, 0, 1, "AutoPM Timeout. Signal error = 0.12."},
        {0, rc::kEUTimedOut, 0, "AutoPM Timeout. Signal error = 0.12."},
        {0, 0x10000009, 0, "AutoPM Error!"},
        {rc::kPmuAutoPMStart, 0, 0, "AutoPM FAILED!"},
    };
    for (const auto& c : cases) {
        FakeChannel ch;
        // A bare dialog page serves as the holder of the busy mark, so the channel model can be
        // tested without the whole channel page.
        DialogQelModel page("p");
        PmuChannelModel model(page, ch, nullptr, {}, clock);
        ch.start = {c.start};
        ch.results = {c.result};
        ch.missed = c.missed;
        model.AutoPM();
        EXPECT_EQ(model.State().status, c.status);
        EXPECT_DOUBLE_EQ(model.State().hv, 0.0) << "the HV is kept on anything but success";
        EXPECT_FALSE(model.State().autoPM);
        EXPECT_FALSE(page.IsBusy());
    }
    EXPECT_TRUE(HasBox(boxes, kAutoPMStartFailedText));
}

TEST_F(Fixture, ResultsRequestThatStaysBusyEndsAfterTwiceTheTimeout) {
    FakeChannel ch;
    // The channel's time-out is 200 ms, so the wait has to end after 2 x 200 = 400 ms. The upper
    // limit of 700 ms leaves room for the other waits of the run.
    ch.requestAlways = rc::kEUBusy;
    DialogQelModel page("p");
    PmuChannelModel model(page, ch, nullptr, {}, clock);
    const auto t0 = clock.Now();
    model.AutoPM();
    const auto spent = clock.Now() - t0;
    EXPECT_GE(spent, 400ms);
    EXPECT_LT(spent, 700ms);
}

TEST_F(Fixture, LidOpenStopsAutoPMWithoutTheBusyMark) {
    FakeChannel ch;
    DialogQelModel page("p");
    PmuChannelModel model(
        page, ch, nullptr, [] { return true; }, clock);
    model.AutoPM();
    EXPECT_TRUE(HasBox(boxes, kLidOpenText));
    // With the lid open nothing at all may reach the channel, and since the run never began there
    // is no busy mark to give back.
    EXPECT_TRUE(ch.log.empty());
    EXPECT_FALSE(page.IsBusy());
}

// A notice exactly 0.001 V from the edit and the cached HV (either way, as a
// float rounds it) changes nothing; a real change shows at every level.
TEST_F(Fixture, HVNoticesAtTheMillivoltEdge) {
    // The steps between floats grow with the level: about 0.0000001 near 1 but 0.00003 near 500. A
    // float of 500.001 can thus lie slightly more than 0.001 from 500, and a bare comparison with
    // 0.001 would behave differently from level to level.
    for (const double level : {1.0, 250.0, 500.0}) {
        SCOPED_TRACE(level);
        FakeChannel ch;
        DialogQelModel page("p");
        PmuChannelModel model(page, ch, nullptr, {}, clock);
        // The first notice fills the cached HV and the edit, which gives the comparisons below a
        // common starting point.
        model.HeardHV(static_cast<float>(level));
        EXPECT_EQ(model.State().status, "HV Updated.");
        EXPECT_DOUBLE_EQ(model.State().hvEdit, level);
        for (const double edit : {level + 0.001, level - 0.001}) {
            // A marker text: if it is still there after the notice, the notice was taken as no
            // change.
            model.SetStatus("x");
            model.SetHVEdit(edit);
            model.HeardHV(static_cast<float>(level));
            EXPECT_EQ(model.State().status, "x");
            EXPECT_DOUBLE_EQ(model.State().hvEdit, edit);
        }
        // The other direction: the edit sits exactly on the level and the notice is 0.001 off,
        // above and below.
        for (const double heard : {level + 0.001, level - 0.001}) {
            model.SetStatus("x");
            model.SetHVEdit(level);
            model.HeardHV(static_cast<float>(heard));
            EXPECT_EQ(model.State().status, "x");
            EXPECT_DOUBLE_EQ(model.State().hvEdit, level);
        }
        model.HeardHV(static_cast<float>(level + 0.5));
        EXPECT_EQ(model.State().status, "HV Updated.");
        EXPECT_DOUBLE_EQ(model.State().hvEdit, static_cast<float>(level + 0.5));
        // The tolerance has to end before 0.002, so a difference of two millivolts counts as a
        // change even at 500 V.
        EXPECT_TRUE(HVDiffers(level, static_cast<float>(level + 0.002)));
    }
}

TEST_F(Fixture, ZeroHVApplyAndNotifications) {
    FakeChannel ch;
    FakeBias bias;
    DialogQelModel page("p");
    PmuChannelModel model(page, ch, &bias, {}, clock);
    model.Apply(350.04);
    EXPECT_EQ(model.State().status, "Set HV to 350.04.");
    model.ZeroHV();
    EXPECT_EQ(model.State().status, "Zero HV Successful.");
    // One call with mode 0, made by ZeroHV. Apply has changed the HV before without touching the
    // bias.
    EXPECT_EQ(bias.modes, std::vector<int>{0});

    model.HeardHV(350.0f);
    EXPECT_EQ(model.State().status, "HV Updated.");
    model.SetStatus("x");
    model.SetHVEdit(350.001);
    model.HeardHV(350.0f); // the edit is 0.001 away and the cache equal: nothing changes
    EXPECT_EQ(model.State().status, "x");
    EXPECT_NEAR(model.State().hvEdit, 350.001, 1e-9);

    ch.kind = 2; // AC: no HV of its own
    ch.log.clear();
    model.ZeroHV();
    model.AutoPM();
    EXPECT_TRUE(ch.log.empty());
    // Detector 5 as well: Apply must not send an HV to the AC channel any more than ZeroHV and
    // AutoPM do.
    ch.number = 5;
    model.Apply(100.0);
    EXPECT_TRUE(ch.log.empty());
}

// ---- DC dialog
// ------------------------------------------------------------------------------------

TEST_F(Fixture, DcDialogReadsGainAndSendsAgcWords) {
    FakeChannel ch;
    PmuAdvModel dlg(ch, 500.0, {}, clock);
    dlg.Init();
    auto s = dlg.State();
    EXPECT_TRUE(s.agc);
    EXPECT_EQ(s.maxAgcGain, 3);
    EXPECT_TRUE(s.maxAgcEnabled);
    EXPECT_FALSE(s.currentGainEnabled);
    EXPECT_EQ(s.currentGain, 2);
    ch.log.clear();
    // With AGC off the word goes out without the 16, as 5 and not 21. The enables are sent first
    // and the filter after them, and the exact log fixes that order.
    dlg.SetAgc(false, 5, 3);
    EXPECT_EQ(ch.log, (std::vector<std::string>{"SetAgcEnables 5", "SetFilter 5"}));

    // Kind 6 has no gain group, and -1 stands for no gain selected.
    ch.kind = 6;
    PmuAdvModel six(ch, 0.0, {}, clock);
    six.Init();
    EXPECT_FALSE(six.State().gainGroup);
    EXPECT_EQ(six.State().currentGain, -1);
}

TEST_F(Fixture, DcDialogAutoPMTimeoutKeepsHVAndListenersGoOnClose) {
    FakeChannel ch;
    ch.missed = 1;
    PmuAdvModel dlg(ch, 480.0, {}, clock);
    dlg.Init();
    // Null callbacks are enough, since the fake counts registrations per code and calls none of
    // them.
    dlg.RegisterListeners({{0, nullptr}, {1, nullptr}, {3, nullptr}}, 7);
    EXPECT_EQ(ch.listeners.size(), 3u);
    const ResultCode r = dlg.AutoPM({5.0, 1.0, 100.0, 50.0});
    EXPECT_EQ(r, rc::kEUTimedOut);
    EXPECT_TRUE(HasBox(boxes, kAutoPMTimeoutText));
    EXPECT_EQ(dlg.State().autoPMStatus, "Timeout");
    // The run moved the fake's HV to 612.5 and the dialog was opened with 480, yet the time-out
    // must leave 500 on show, the HV the channel had before the run.
    EXPECT_DOUBLE_EQ(dlg.State().resultHV, 500.0);
    EXPECT_TRUE(dlg.State().controls);
    dlg.Stop();
    dlg.UnregisterListeners();
    // The second call has to do nothing. Were it passed on to the channel, the counts would drop
    // below 0 and the map would not be empty.
    dlg.UnregisterListeners();
    EXPECT_TRUE(ch.listeners.empty());

    ch.start = {rc::kPmuNoAutoPM};
    // The time-out box from the first run is cleared, so that the count of 0 speaks for the second
    // run alone: this code is returned without a message.
    boxes.Clear();
    EXPECT_EQ(dlg.AutoPM({5.0, 1.0, 100.0, 50.0}), rc::kPmuNoAutoPM);
    EXPECT_EQ(boxes.Count(), 0u);
}

// ---- AC dialog and the tuning
// ----------------------------------------------------------------------

TEST_F(Fixture, AcDialogLockAndCommands) {
    FakeChannel ch;
    ch.kind = 2;
    ch.number = 5;
    int beeps = 0;
    AcPmuAdvModel dlg(ch, {}, {}, clock);
    dlg.SetBeep([&] { ++beeps; });
    dlg.Init();
    auto s = dlg.State();
    EXPECT_TRUE(s.reducedGain);
    EXPECT_EQ(s.attached, "Yes");
    EXPECT_EQ(s.testResult, "Passed.");
    EXPECT_EQ(s.trimA, 0x10);
    EXPECT_EQ(s.trimB, 0x05);
    EXPECT_FALSE(dlg.Enables().phase50);
    ch.log.clear();
    // The dialog opens locked. Both commands are refused with a beep each, the phase shows dashes,
    // and the channel receives nothing.
    dlg.SetTrims(1, 2);
    dlg.SetPhase(0, 10.0);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(dlg.State().phase50Text, "----");
    EXPECT_TRUE(ch.log.empty());

    dlg.SetLocked(false);
    // The dialog counts as busy for as long as it is unlocked; locking it again below ends that.
    EXPECT_TRUE(dlg.IsBusy());
    EXPECT_TRUE(dlg.Enables().phase50);
    // The fake reports frequency index 0, where the 50 kHz phase applies. The 100 kHz phase is
    // enabled at index 1, as the AcEnables test shows.
    EXPECT_FALSE(dlg.Enables().phase100);
    // A full turn wraps to 0. 359.9 is sent as 359.8, the highest phase that goes out; the tuning
    // test holds its probes to the same limit of 3598 tenths.
    dlg.SetPhase(0, 360.0);
    EXPECT_FLOAT_EQ(ch.phase50, 0.0f);
    dlg.SetPhase(0, 359.9);
    EXPECT_FLOAT_EQ(ch.phase50, 359.8f);
    // The three switches are set together, which makes mode 7.
    dlg.SetTestModes(true, true, true, 1);
    // B goes in the high byte and A in the low one: 0x1122 is 4386.
    dlg.SetTrims(0x22, 0x11);
    // With digital off the first subchannel is still enabled, hence "100", and no frequency is
    // sent. The phases are absent from the expected log because the fake does not log them.
    dlg.SetDigital(false, false, false, 0, 0);
    EXPECT_EQ(ch.log, (std::vector<std::string>{"TestMode 7", "Trims 4386", "Enables 100"}));
    dlg.SetLocked(true);
    EXPECT_FALSE(dlg.IsBusy());
}

// The enables are computed from the state alone, so this needs no channel. A digital module swaps
// the trims for the subchannels, and switching the subchannels off in the state disables them even
// when unlocked.
TEST(AcEnables, ReleasedDigitalModuleEnablesSubchannels) {
    AcPmuAdvState s;
    s.locked = false;
    s.digital = true;
    s.frequency = 1;
    const AcPmuAdvEnables e = AcEnables(s);
    EXPECT_TRUE(e.subchannels);
    EXPECT_TRUE(e.digital);
    EXPECT_FALSE(e.trims);
    EXPECT_TRUE(e.phase100);
    s.subchannels = false;
    EXPECT_FALSE(AcEnables(s).subchannels);
}

// A demodulated signal that crosses zero at `zero` tenths (and 1800 later).
struct TuningCase {
    // The starting phase is in degrees, while the zero crossing beside it is in tenths of a
    // degree.
    float start;
    int zero;
};

class Tuning : public Fixture, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(Tuning, LandsNinetyDegreesFromACrossing) {
    const TuningCase c = GetParam();
    FakeChannel ch;
    ch.kind = 2;
    ch.number = 5;
    ch.phase50 = c.start;
    FakeAcquire* acquire = nullptr;
    AcPmuAdvModel dlg(
        ch,
        [&]() -> std::unique_ptr<ServiceAcquire> {
            auto a = std::make_unique<FakeAcquire>(clock);
            acquire = a.get();
            // Computed from the channel's present phase at each read, so every probe of the tune
            // sees the effect of the phase it has just set.
            acquire->signal = [&] {
                // Degrees times ten give tenths, and 1800 tenths are half a turn, or pi. With a
                // crossing at 1234 the signal is 0 at 123.4 degrees and largest at 213.4.
                return std::sin((ch.phase50 * 10.0 - c.zero) * std::numbers::pi / 1800.0);
            };
            return a;
        },
        [](float* v) {
            *v = 1.0f;
            return ResultCode(0);
        },
        clock);
    dlg.Init();
    dlg.SetLocked(false);
    ASSERT_TRUE(dlg.AutoTunePhase(0));
    const auto& sent = dlg.PhasesSent();
    // The limit makes sure the tune searches for the crossing and does not sweep the circle in
    // small steps.
    EXPECT_LE(sent.size(), 24u);
    for (int t : sent) {
        EXPECT_GE(t, 0);
        EXPECT_LE(t, 3598);
    }
    const int final = sent.back();
    // Either side of either crossing is accepted. For a zero at 1234 both 2134 and 334 are 900
    // away; for 3550 a final 850 gives 2700, and 2700 % 1800 is 900.
    int distance = std::abs(final - c.zero) % 1800;
    EXPECT_NEAR(distance, 900, 2) << "final " << final;
    EXPECT_FALSE(dlg.State().tuning);
}

INSTANTIATE_TEST_SUITE_P(Crossings, Tuning,
                         ::testing::Values(TuningCase{30.0f, 1234}, TuningCase{300.0f, 3550},
                                           TuningCase{350.0f, 100}, TuningCase{200.0f, 2500}));

// The dialog closed at each probe of a tune: the module gets its starting
// phase back, and the dialog shows it.
TEST_F(Fixture, ATuneClosedAtAnyProbePutsTheStartingPhaseBack) {
    const float start = 25.0f;
    int probes = 0;
    // No end condition here: each round stops one probe later, until a stop comes too late to
    // matter and the tune succeeds. Channel and dialog are new each time, so a stop from one round
    // cannot affect the next.
    for (int stopAt = 0;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        FakeChannel ch;
        ch.kind = 2;
        ch.number = 5;
        ch.phase50 = start;
        AcPmuAdvModel dlg(
            ch,
            [&]() -> std::unique_ptr<ServiceAcquire> {
                auto a = std::make_unique<FakeAcquire>(clock);
                a->signal = [&] { return std::sin((ch.phase50 * 10.0 - 1234) * std::numbers::pi / 1800.0); };
                return a;
            },
            [](float* v) {
                *v = 1.0f;
                return ResultCode(0);
            },
            clock);
        dlg.Init();
        dlg.SetLocked(false);
        int sent = 0;
        // Set after Init and the unlocking, so that it counts just the phases sent by the tune.
        // The equality holds once per round, and the phase sent to restore the start does not
        // trigger a second stop.
        ch.onPhase = [&](float) {
            if (sent++ == stopAt)
                dlg.Stop();
        };
        const bool tuned = dlg.AutoTunePhase(0);
        // The hook refers to sent, which is destroyed before the dialog and the channel, so it is
        // taken off as soon as the tune returns.
        ch.onPhase = nullptr;
        if (tuned) { // past the last probe: the tune finished
            probes = stopAt;
            break;
        }
        EXPECT_FLOAT_EQ(ch.phase50, start);
        EXPECT_FLOAT_EQ(dlg.State().phase50, start);
        EXPECT_FALSE(dlg.State().tuning);
    }
    // Guards the loop itself: a tune that finished after a probe or two would leave the checks
    // above almost unused.
    EXPECT_GT(probes, 3);
}

TEST_F(Fixture, TuningRefusesWithoutPEMAmplitudeAndWhenAcquisitionHangs) {
    FakeChannel ch;
    ch.number = 5;
    AcPmuAdvModel dlg(
        ch, [&] { return std::make_unique<FakeAcquire>(clock); },
        [](float* v) {
            *v = 0.0f;
            return ResultCode(0);
        },
        clock);
    dlg.Init();
    dlg.SetLocked(false);
    EXPECT_FALSE(dlg.AutoTunePhase(0));
    EXPECT_TRUE(HasBox(boxes, kPemZeroText));
    EXPECT_TRUE(HasBox(boxes, kTuneInitText));
    EXPECT_TRUE(HasBox(boxes, kTuneFailedText));

    AcPmuAdvModel hang(
        ch,
        [&] {
            auto a = std::make_unique<FakeAcquire>(clock);
            // An acquisition that never ends. The tune has to give up by itself, within 15 seconds
            // of fake time.
            a->acquiringPolls = -1;
            return a;
        },
        [](float* v) {
            *v = 1.0f;
            return ResultCode(0);
        },
        clock);
    hang.Init();
    hang.SetLocked(false);
    const auto t0 = clock.Now();
    EXPECT_FALSE(hang.AutoTunePhase(0));
    EXPECT_LT(clock.Now() - t0, 15s);
}

// ---- Electronics page
// ----------------------------------------------------------------------------

class FakeComms : public ServiceComms {
public:
    std::map<int, uint16_t> words;
    int busyPolls = 0; // -1: always
    // The first calls of EchoTest fail, as many as this says. The count keeps falling below 0
    // afterwards, which still answers success.
    int echoFailures = 0;
    ResultCode read = 0;
    bool IsPresent() override { return true; }
    int GetCommsModuleType() override { return 11; }
    bool IsBusy() override {
        if (busyPolls == 0)
            return false;
        if (busyPolls > 0)
            --busyPolls;
        return true;
    }
    ResultCode ReadStatus() override { return read; }
    // A word no test has set reads as 0, and looking first keeps the read from adding an entry to
    // the map.
    uint16_t StatusWord(int w) override { return words.count(w) ? words[w] : 0; }
    ResultCode SelfTest() override { return 0; }
    ResultCode SystemReset() override { return 0; }
    ResultCode EchoTest() override { return echoFailures-- > 0 ? 1 : 0; }
};

TEST_F(Fixture, ElectronicsStatus) {
    auto owned = std::make_unique<FakeComms>();
    FakeComms& c = *owned;
    // Words 202 and 201 work bit by bit: with 3 and 1, the first module has both bits and shows 2,
    // the second has only the first and shows 1, the third has neither and shows 0. The low part
    // of 0x0107 is shown as 7.
    c.words = {{202, 0x0003}, {201, 0x0001}, {183, 2560}, {190, 2048},
               {179, 2048},   {188, 1024},   {167, 42},   {4, 0x0107}};
    CommsPageModel page("Electronics", std::move(owned), clock);
    page.InitialiseDevices();
    auto s = page.State();
    EXPECT_EQ(s.online, "Yes.");
    EXPECT_EQ(s.statusResult, "Passed.");
    EXPECT_EQ(s.rackTemperature, "25.0");
    EXPECT_EQ(s.temperature1, "0.0");
    EXPECT_EQ(s.supplies[0], "12.00");
    EXPECT_EQ(s.supplies[5], "16.50");
    EXPECT_EQ(s.uptime, "42");
    EXPECT_EQ(s.pld, "7");
    EXPECT_EQ(s.fitted, "0x3");
    EXPECT_EQ(s.modules[0], 2);
    EXPECT_EQ(s.modules[1], 1);
    EXPECT_EQ(s.modules[2], 0);

    // A failed read has to replace the old figures. Leaving the uptime at 42 would pass off stale
    // values as current ones.
    c.read = 1;
    page.GetStatus();
    s = page.State();
    EXPECT_EQ(s.uptime, "Error!");
    EXPECT_EQ(s.supplies[3], "Error!");
    EXPECT_EQ(s.statusResult, "Error!");
}

TEST_F(Fixture, SelfTestReportsTheRealOutcome) {
    // Three polls of busy and then idle is a test that finishes; -1 is one that never does. The
    // last row has perfect result words, yet it must fail with the time-out code, because words
    // read from an unfinished test prove nothing.
    struct Case {
        int busyPolls;
        uint16_t word176;
        const char* text;
        ResultCode result;
    } cases[] = {
        {3, 0xFFFF, "Passed", 0},
        {3, 0x0004, "Failed", 1},
        {-1, 0xFFFF, "Failed", rc::kEUTimedOut},
    };
    for (const auto& k : cases) {
        auto owned = std::make_unique<FakeComms>();
        for (int w = 173; w <= 178; ++w)
            owned->words[w] = 0xFFFF;
        // Written after the loop, which has just marked all six words as passed, so a single
        // deviating word decides the outcome.
        owned->words[176] = k.word176;
        owned->busyPolls = k.busyPolls;
        CommsPageModel page("Electronics", std::move(owned), clock);
        EXPECT_EQ(page.SelfTest(), k.result);
        EXPECT_EQ(page.State().selfTestResult, k.text);
        EXPECT_FALSE(page.IsBusy());
    }
}

TEST_F(Fixture, EchoTest) {
    auto owned = std::make_unique<FakeComms>();
    FakeComms& c = *owned;
    CommsPageModel page("Electronics", std::move(owned), clock);
    // 0 repetitions are raised to 1, so the test runs at least once and cannot pass without an
    // echo.
    page.SetRepetitions(0);
    EXPECT_EQ(page.EchoTest(), 0);
    EXPECT_EQ(page.State().repetitions, 1);
    // A search from position 0 that must return 0 checks the beginning of the text only; the time
    // that follows is left open.
    EXPECT_EQ(page.State().echoResult.rfind("Passed. 1 reps in ", 0), 0u);
    c.echoFailures = 2;
    page.SetRepetitions(5);
    // All five repetitions are carried out, and the return value is the number of errors, not an
    // error code.
    EXPECT_EQ(page.EchoTest(), 2);
    EXPECT_EQ(page.State().echoResult, "Failed. 2 errors.");
}

// ---- Acquisition page -------------------------------------------------------------------------

TEST(ChannelValue, IndexedOnlyWhenHeld) {
    // The index counts from 0 and one past the end gives an empty result, so a short frame never
    // leads to a read outside the data.
    EXPECT_FALSE(ChannelValue({1.0f, 2.0f}, 3));
    EXPECT_FALSE(ChannelValue({}, 0));
    EXPECT_DOUBLE_EQ(*ChannelValue({1.0f, 2.0f}, 1), 2.0);
}

TEST_F(Fixture, AcquisitionPage) {
    auto owned = std::make_unique<FakeAcquire>(clock);
    FakeAcquire& a = *owned;
    AcqTestPageModel page(
        "DAQ", std::move(owned), [](int) { return nullptr; }, clock);
    page.InitialiseDevices();
    AcqTestValues v = page.State().values;
    EXPECT_DOUBLE_EQ(v.samplePeriod, 25.0);
    v.samplePeriod = 50.0;
    v.channel = 3;
    v.repeats = 2;
    page.SetValues(v);
    page.SetSamplePeriod();
    EXPECT_DOUBLE_EQ(a.period, 50.0);
    EXPECT_EQ(page.Acquire(), 0);
    // Channel 3 on the page is index 4 in the data, and as each value equals its index the result
    // is 4.0.
    EXPECT_DOUBLE_EQ(page.State().value, 4.0);
    EXPECT_EQ(a.reads, 2);

    v.disableOversampling = true;
    page.SetValues(v);
    page.SetSamplePeriod();
    page.DisableOversampling(true);
    int warnings = 0;
    // Both calls above concern oversampling, but the user must be warned just once.
    for (const auto& b : boxes.Boxes())
        warnings += b.text == kOversamplingWarningText;
    EXPECT_EQ(warnings, 1);

    a.neverCopied = true;
    const auto t0 = clock.Now();
    EXPECT_EQ(page.Acquire(), rc::kEUTimedOut);
    EXPECT_LT(clock.Now() - t0, 6s);
    a.neverCopied = false;
    // With three values left there is no index 4 for channel 3, so the acquisition itself works
    // and the result is still a failure.
    a.data.resize(3);
    EXPECT_EQ(page.Acquire(), rc::kFailed);

    // Channel 7 is not one AutoPM can be run on, so the user is told to select one. Channel 0 is
    // accepted, but then the factory has no channel to give, which leads to the other text.
    v.channel = 7;
    page.SetValues(v);
    page.AutoPM();
    EXPECT_TRUE(HasBox(boxes, kSelectChannelText));
    v.channel = 0;
    page.SetValues(v);
    page.AutoPM();
    EXPECT_TRUE(HasBox(boxes, kPmuMissingText));
    EXPECT_FALSE(page.IsBusy());
}

// Cancelled (the page closed) at each moment of a long acquisition, or
// waited for in vain: the card's acquisition is stopped, never left running.
TEST_F(Fixture, AnAcquisitionLeftEarlyIsStoppedOnTheCard) {
    struct Case {
        const char* name;
        int stopAtPoll;   // the stop is requested at this poll; -1: never
        bool neverCopied; // the frame never arrives
        int acquiringPolls;
    };
    const Case cases[] = {
        {"before the frame is copied", 3, true, 0},
        {"while the card acquires", 2, false, -1},
        {"at the first poll", 0, false, -1},
        {"never finished", -1, false, -1},
        {"never copied", -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<FakeAcquire>(clock);
        FakeAcquire& a = *owned;
        a.neverCopied = c.neverCopied;
        a.acquiringPolls = c.acquiringPolls;
        std::stop_source stop;
        int polls = 0;
        a.onPoll = [&] {
            // Counts the polls for a copied frame and for the end of the acquisition together. The
            // value -1 never matches, because polls starts at 0.
            if (polls++ == c.stopAtPoll)
                stop.request_stop();
        };
        AcqTestPageModel page(
            "DAQ", std::move(owned), [](int) { return nullptr; }, clock);
        page.SetStopToken(stop.get_token());
        page.InitialiseDevices();
        AcqTestValues v = page.State().values;
        v.channel = 1;
        // Three repeats are asked for and exactly one read is expected: giving up during the first
        // must also keep the others from starting.
        v.repeats = 3;
        page.SetValues(v);
        page.Acquire();
        EXPECT_EQ(a.reads, 1);
        EXPECT_FALSE(a.running) << "the card still acquires";
        EXPECT_FALSE(page.IsBusy());
    }
    // One that finishes needs no stop, and one never started has nothing to stop.
    auto owned = std::make_unique<FakeAcquire>(clock);
    FakeAcquire& a = *owned;
    // The poll marks the acquisition as ended, as a card that finishes by itself would, so a stop
    // sent now would be one too many.
    a.onPoll = [&] { a.running = false; };
    std::stop_source stop;
    AcqTestPageModel page(
        "DAQ", std::move(owned), [](int) { return nullptr; }, clock);
    page.SetStopToken(stop.get_token());
    page.InitialiseDevices();
    AcqTestValues v = page.State().values;
    v.channel = 1;
    page.SetValues(v);
    EXPECT_EQ(page.Acquire(), 0);
    EXPECT_EQ(a.stops, 0);
    // The stop is already requested before Acquire is called, so the number of reads stays at 1
    // and there is nothing to stop on the card.
    stop.request_stop();
    page.Acquire();
    EXPECT_EQ(a.reads, 1);
    EXPECT_EQ(a.stops, 0);
}

TEST_F(Fixture, MonitoredAutoPMStopsAtTheTimeout) {
    AcqTestPageModel page(
        "DAQ", std::make_unique<FakeAcquire>(clock),
        [](int) {
            auto ch = std::make_unique<FakeChannel>();
            // Many more busy answers than the time-out leaves room for. The run must end by time,
            // or it would reach the end of the queue and be taken for a success.
            ch->wait = std::deque<ResultCode>(1000, rc::kEUBusy);
            return ch;
        },
        clock);
    page.InitialiseDevices();
    page.AutoPM();
    // The box gives the returned code in hexadecimal and repeats its low part, 3, in parentheses.
    EXPECT_TRUE(HasBox(boxes, "Error! monitor_auto_pm returned an error! 0x10000003 (3)"));
}

} // namespace
} // namespace service
