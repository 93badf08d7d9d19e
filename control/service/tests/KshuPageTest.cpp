/*
 * Exercises the KSHU page model against a fake unit that logs the commands it receives and answers
 * reads from plain fields. A test sets those fields, opens the page with InitialiseDevices, then
 * compares the page state, the logged commands and the message boxes. Time is measured on the fake
 * clock handed to the page, so the busy waits can be bounded exactly. The status formatting is
 * checked separately, without a page or a unit.
 */
#include "service/KshuPage.h"

#include "PageFakes.h"

#include "devices/Kshu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using service::test::CallLog;

namespace {

// Stands in for the unit. Commands are logged with their arguments before a result is returned, so
// a refused command still appears in the log. The getters are not logged, which keeps the expected
// call lists down to initialising and writing. The on and off arrays have one entry per channel
// that may be read: two timers and four delays, indexed by k - 1.
class FakeKshu : public KSHU {
public:
    explicit FakeKshu(CallLog& log) : log(log) {}
    CallLog& log;
    bool initialises = true, connected = true;
    int busyAnswers = 0; // -1: always busy
    int32_t timerOn[2] = {100, 300}, timerOff[2] = {250, 100};
    int32_t delayOn[4] = {0, 600, 1000, 0}, delayOff[4] = {500, 800, 1500, 0};
    int32_t timersAllOff = 1000, delaysAllOff = 3500, timerState = 1;
    uint32_t timerEnables = 2, delayEnables = 7;
    ResultCode failTimer2 = 0, failSetDelay4 = 0;

    // Fills the inherited self-test record directly. Initialise leaves it alone, so a record set
    // before the page opens is the one the page shows.
    void SetRecord(const KshuSelfTest& r) { m_selfTest = r; }

    bool Initialise() override { log.Note("Initialise"); return initialises; }
    bool IsConnected() override { return connected; }
    bool IsBusy() override {
        if (busyAnswers == 0)
            return false;
        // A positive count runs down to zero, so 2 answers busy twice and then idle; -1 is never
        // decremented and stays busy.
        if (busyAnswers > 0)
            --busyAnswers;
        return true;
    }
    void Invalidate() override {}
    ResultCode GetTriggerState(int32_t*) override { return 0; }
    ResultCode GetTimerState(int32_t* s) override { *s = timerState; return 0; }
    ResultCode SetTimer(int k, int32_t on, int32_t off) override {
        log.Note("SetTimer " + std::to_string(k) + " " + std::to_string(on) + " " + std::to_string(off));
        return 0;
    }
    ResultCode GetTimer(int k, int32_t* on, int32_t* off) override {
        // Returns before touching the outputs, as a failed read would, so a caller that used them
        // anyway would show up.
        if (k == 2 && failTimer2)
            return failTimer2;
        *on = timerOn[k - 1];
        *off = timerOff[k - 1];
        return 0;
    }
    ResultCode SetTimersAllOffTime(int32_t t) override { log.Note("TimersAllOff " + std::to_string(t)); return 0; }
    ResultCode GetTimersAllOffTime(int32_t* t) override { *t = timersAllOff; return 0; }
    ResultCode SetPostTriggerDelay(int32_t) override { return 0; }
    ResultCode GetPostTriggerDelay(int32_t*) override { return 0; }
    ResultCode EnableTimers(uint32_t e) override { log.Note("EnableTimers " + std::to_string(e)); return 0; }
    ResultCode GetTimerEnables(uint32_t* e) override { *e = timerEnables; return 0; }
    ResultCode SetDelay(int k, int32_t on, int32_t off) override {
        log.Note("SetDelay " + std::to_string(k) + " " + std::to_string(on) + " " + std::to_string(off));
        return k == 4 ? failSetDelay4 : 0;
    }
    ResultCode GetDelay(int k, int32_t* on, int32_t* off) override {
        *on = delayOn[k - 1];
        *off = delayOff[k - 1];
        return 0;
    }
    ResultCode SetDelaysAllOffTime(int32_t t) override { log.Note("DelaysAllOff " + std::to_string(t)); return 0; }
    ResultCode GetDelaysAllOffTime(int32_t* t) override { *t = delaysAllOff; return 0; }
    ResultCode EnableDelays(uint32_t e) override { log.Note("EnableDelays " + std::to_string(e)); return 0; }
    ResultCode GetDelayEnables(uint32_t* e) override { *e = delayEnables; return 0; }
    ResultCode Reserved31() override { return 0; }
    ResultCode Reserved32() override { return 0; }
    ResultCode GetRamState(int, int32_t*) override { return 1; }
    ResultCode SetRamState(int, int32_t) override { return 1; }
    ResultCode ReadDriveProfile(int, std::vector<double>*, std::vector<double>*, int32_t) override { return 1; }
};

// Members are built in this order and destroyed in reverse: the log needs the clock, the fake
// needs the log, and the installed presenter must go before the box recorder it points to.
class KshuPage : public ::testing::Test {
protected:
    support::FakeClock clock;
    CallLog log{&clock};
    FakeKshu kshu{log};
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    int begins = 0, ends = 0;
    std::unique_ptr<service::KshuPageModel> Make(KSHU* device) {
        auto m = std::make_unique<service::KshuPageModel>("Kinetics Sample Handling Unit (KSHU)", device, clock);
        // The hooks capture the fixture, so the page must not outlive it. The tests hold the page
        // in a local variable, which is destroyed first.
        m->SetBusyHooks([this] { ++begins; }, [this] { ++ends; });
        return m;
    }
};

} // namespace

TEST(KshuStatusTexts, VoltagesTestsAndLink) {
    KshuSelfTest r;
    r.moduleId = 6;
    // Raw readings are scaled per supply, so the same 2048 gives 30, -15, 15 or 3.3. The last one
    // fits 5 x 4095 / 4096 = 4.9988, shown as 4.999. Shorter figures are padded to six characters,
    // hence the leading space.
    const uint32_t supplies[] = {4096, 2048, 2048, 2048, 2048, 4095};
    std::copy(std::begin(supplies), std::end(supplies), r.supplies);
    std::fill(std::begin(r.tests), std::end(r.tests), KshuSelfTest::kPassed);
    service::KshuStatusTexts t = service::KshuStatus(r, 1);
    EXPECT_EQ(t.moduleId, "6");
    EXPECT_EQ(t.supplies[0], "12.000");
    EXPECT_EQ(t.supplies[1], "30.000");
    EXPECT_EQ(t.supplies[2], "-15.000");
    EXPECT_EQ(t.supplies[3], "15.000");
    EXPECT_EQ(t.supplies[4], " 3.300");
    EXPECT_EQ(t.supplies[5], " 4.999");
    EXPECT_EQ(t.sqLink, "Sequential");
    EXPECT_EQ(t.testStatus, "Passed");
    // One test with a value other than kPassed is enough to turn the overall result to failed; its
    // own text carries the number.
    r.tests[9] = 3;
    t = service::KshuStatus(r, 0);
    EXPECT_EQ(t.tests[8], "Passed");
    EXPECT_EQ(t.tests[9], "Fail at 3.\n");
    EXPECT_EQ(t.sqLink, "Single");
    EXPECT_EQ(t.testStatus, "Failed.");
}

TEST_F(KshuPage, AbsentUnitRefusesTheOfflineUnitReadsClose) {
    auto none = Make(nullptr);
    // The inner handler checks the message and rethrows, because EXPECT_THROW itself only checks
    // the type.
    EXPECT_THROW(
        {
            try {
                none->InitialiseDevices();
            } catch (const service::PageError& e) {
                EXPECT_STREQ(e.what(), "The KSHU Module is not installed.\n");
                throw;
            }
        },
        service::PageError);

    // Unlike a missing unit, a disconnected one does not throw: the page opens as offline.
    kshu.connected = false;
    auto page = Make(&kshu);
    page->InitialiseDevices();
    service::KshuPageState s = page->State();
    EXPECT_EQ(s.status, "Offline");
    EXPECT_EQ(s.okText, "Close");
    // The fake would have answered 100 here, so 0 shows that the read was skipped.
    EXPECT_EQ(s.times.timers[0].on, 0); // nothing read
    EXPECT_TRUE(s.texts.moduleId.empty());
    EXPECT_FALSE(page->Ok()); // the page stays open
}

TEST_F(KshuPage, ReadsRowsDurationsAndTheSelfTest) {
    KshuSelfTest r;
    r.moduleId = 6;
    std::fill(std::begin(r.tests), std::end(r.tests), KshuSelfTest::kPassed);
    kshu.SetRecord(r);
    auto page = Make(&kshu);
    page->InitialiseDevices();
    EXPECT_EQ(log.Count("Initialise"), 2);
    const service::KshuPageState s = page->State();
    EXPECT_EQ(s.status, "Online");
    EXPECT_EQ(s.okText, "OK");
    // The enables are bit masks with channel 1 in bit 0. Timer mask 2 turns on the second timer
    // only; delay mask 7 turns on the first three delays and leaves the fourth off.
    EXPECT_FALSE(s.times.timers[0].enabled);
    EXPECT_TRUE(s.times.timers[1].enabled);
    // Duration is off minus on, here 250 - 100 = 150, and does not go below zero.
    EXPECT_EQ(s.times.timers[0].duration, 150);
    EXPECT_EQ(s.times.timers[1].duration, 0); // off 100 before on 300
    EXPECT_EQ(s.times.timersAllOff, 1000);
    EXPECT_TRUE(s.times.delays[2].enabled);
    EXPECT_FALSE(s.times.delays[3].enabled);
    EXPECT_EQ(s.times.delays[2].duration, 500);
    EXPECT_EQ(s.times.delaysAllOff, 3500);
    EXPECT_EQ(s.texts.moduleId, "6");
    EXPECT_EQ(s.texts.testStatus, "Passed");
    EXPECT_TRUE(page->Ok());

    // A failed read of timer 2 keeps its row and the all-off time.
    kshu.failTimer2 = 0x10271A00;
    // The fake now holds 7 and 9, so the old 300 and 1000 can only come from the earlier read.
    kshu.timerOn[1] = 7;
    kshu.timersAllOff = 9;
    page->ReadTimes();
    EXPECT_EQ(page->State().times.timers[1].on, 300);
    EXPECT_EQ(page->State().times.timersAllOff, 1000);
}

TEST_F(KshuPage, WritesTimersAndDelaysWithBoundedBusyWaits) {
    auto page = Make(&kshu);
    page->InitialiseDevices();
    // Starting from the state just read keeps the untouched rows valid: timer 2 stays enabled and
    // is written back as 300 and 100.
    service::KshuTimes typed = page->State().times;
    typed.timers[0] = {true, 10, 40, 0};
    typed.timers[2] = {true, 5, 9, 0};
    typed.timersAllOff = 2000;
    log.Clear();
    kshu.busyAnswers = -1; // a unit that never settles: each wait gives up at 500 ms
    const auto start = clock.Now();
    page->WriteTimers(typed);
    // The mask is 1 + 2 + 4 = 7. The third timer counts in the mask and gets a duration, but no
    // SetTimer is sent for it.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"EnableTimers 7", "SetTimer 1 10 40", "SetTimer 2 300 100",
                                                   "TimersAllOff 2000"}));
    const auto waited = clock.Now() - start;
    // Four commands wait up to 500 ms each on top of a fixed 250 ms, 2250 ms in total. The upper
    // bound leaves 20 ms per wait for overshoot.
    EXPECT_GE(waited, 250ms + 4 * 500ms);
    EXPECT_LE(waited, 250ms + 4 * 520ms);
    EXPECT_EQ(page->State().times.timers[0].duration, 30);
    EXPECT_EQ(page->State().times.timers[2].duration, 4);
    // A wait that runs out is not an error: the remaining commands are still sent and no box
    // appears.
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    kshu.busyAnswers = 0;
    kshu.failSetDelay4 = 0x10270700;
    typed.delays[3] = {true, 20, 10, 0};
    log.Clear();
    page->WriteDelays(typed);
    // Delays 1 to 3 were enabled by the read and the fourth was added, so the mask is 7 + 8 = 15.
    EXPECT_TRUE(log.Has("EnableDelays 15"));
    EXPECT_TRUE(log.Has("SetDelay 4 20 10"));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "There were errors writing the delay values to the electronics.\n");
    // The end hook must also run when a write fails, or the page would stay marked busy.
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}
