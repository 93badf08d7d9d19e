// The end of a service window while its commands run: the window's thread
// (a stand-in GUI thread here) never waits for a command, the commands'
// waits and boxes end at the window's stop, and the window is told when its
// commands have let go. Runs under ThreadSanitizer with the service worker.

#include "service/CommandLife.h"
#include "service/ElectronicsPages.h"
#include "service/ServiceSequences.h"
#include "service/ServiceWorker.h"

#include "ServiceFakes.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using service::CommandLife;
using service::ServiceWorker;

namespace {

// How long a close may hold the GUI thread: 100 ms, times QM_TIMING_SLACK
// where the tests share a busy machine (script/test sets it). A close that
// waited for a command would take the command's seconds.
std::chrono::milliseconds HeldBound() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    const int factor = slack ? std::max(1, std::atoi(slack)) : 1;
    return std::chrono::milliseconds(100 * factor);
}

using Clock = std::chrono::steady_clock;

// A thread that runs what is posted to it in order, as the GUI thread runs
// queued calls; Call runs a function there and measures how long it took.
class FakeGui {
public:
    FakeGui() : m_thread([this] { Run(); }) {}
    ~FakeGui() {
        {
            std::lock_guard hold(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool Post(std::function<void()> fn) {
        {
            std::lock_guard hold(m_lock);
            if (m_drop)
                return true; // taken, and dropped unrun
            m_queue.push_back(std::move(fn));
        }
        m_wake.notify_all();
        return true;
    }
    CommandLife::GuiRunner Runner() {
        return [this](std::function<void()> fn) { return Post(std::move(fn)); };
    }
    // Runs fn on the GUI thread and answers how long it blocked that thread.
    Clock::duration Call(std::function<void()> fn) {
        std::promise<Clock::duration> took;
        auto result = took.get_future();
        Post([&] {
            const auto start = Clock::now();
            fn();
            took.set_value(Clock::now() - start);
        });
        return result.get();
    }
    void DropEverything() {
        std::lock_guard hold(m_lock);
        m_drop = true;
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock hold(m_lock);
                m_wake.wait(hold, [this] { return m_quit || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    bool m_drop = false;
    std::thread m_thread;
};

// A presenter whose box stays up until the test answers it (on the GUI
// thread, as a real box does; the command waits meanwhile).
class HeldPresenter : public support::MessagePresenter {
public:
    int Show(unsigned, const std::string&, const std::string& text) override {
        std::unique_lock hold(m_lock);
        m_shown.push_back(text);
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_answer != 0; });
        return std::exchange(m_answer, 0);
    }
    void Answer(int answer) {
        {
            std::lock_guard hold(m_lock);
            m_answer = answer;
        }
        m_changed.notify_all();
    }
    bool WaitShown(size_t count, std::chrono::milliseconds bound) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, bound, [&] { return m_shown.size() >= count; });
    }
    size_t Shown() {
        std::lock_guard hold(m_lock);
        return m_shown.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_shown;
    int m_answer = 0;
};

// Set once, waited for with a bound.
class Flag {
public:
    void Set() {
        // Notified under the lock: the waiter may destroy the flag once it sees it.
        std::lock_guard hold(m_lock);
        m_set = true;
        m_changed.notify_all();
    }
    bool Wait(std::chrono::milliseconds bound) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, bound, [this] { return m_set; });
    }
    bool IsSet() {
        std::lock_guard hold(m_lock);
        return m_set;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

TEST(CommandLife, NamesItsLongCommandsAndLetsGoAfterThem) {
    ServiceWorker worker;
    auto life = CommandLife::Create(worker.StopToken());
    Flag release, after;
    std::atomic<int> ran{0};
    ASSERT_TRUE(life->Post(worker, [&] {
        release.Wait(10s);
        ++ran;
    }, "Self test running...", [&] { after.Set(); }));
    ASSERT_TRUE(life->Post(worker, [&] { ++ran; }));
    EXPECT_EQ(life->Active(), 2);
    EXPECT_EQ(life->Running(), "Self test running...");
    release.Set();
    ASSERT_TRUE(after.Wait(10s));
    ASSERT_TRUE(worker.WaitIdle(10s));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(life->Active(), 0);
    EXPECT_EQ(life->Running(), "");
}

TEST(CommandLife, StopEndsTheWaitsOfItsCommandsAndSkipsTheQueuedOnes) {
    ServiceWorker worker;
    auto life = CommandLife::Create(worker.StopToken());
    Flag started, letGo;
    std::atomic<bool> waitedOut{true};
    std::atomic<bool> queuedRan{false};
    std::atomic<int> letGoCalls{0};
    ASSERT_TRUE(life->Post(worker, [&] {
        started.Set();
        waitedOut = service::StopWait(support::SystemClock(), 60s, life->StopToken());
    }));
    ASSERT_TRUE(life->Post(worker, [&] { queuedRan = true; }, "queued"));
    ASSERT_TRUE(started.Wait(10s));

    const auto start = Clock::now();
    life->RequestStop([&] {
        ++letGoCalls;
        letGo.Set();
    });
    EXPECT_LT(Clock::now() - start, HeldBound()) << "the stop never waits for the commands";
    ASSERT_TRUE(letGo.Wait(10s));
    EXPECT_FALSE(waitedOut.load());
    EXPECT_FALSE(queuedRan.load());
    EXPECT_EQ(life->Active(), 0);
    EXPECT_FALSE(life->Post(worker, [] {})) << "no command after the stop";
    ASSERT_TRUE(worker.WaitIdle(10s));
    EXPECT_EQ(letGoCalls.load(), 1);

    // Nothing running: the let-go notice comes at once, on the caller.
    auto idle = CommandLife::Create(worker.StopToken());
    bool now = false;
    idle->RequestStop([&] { now = true; });
    EXPECT_TRUE(now);
}

TEST(CommandLife, TheWorkersStopIsTheWindowsStopAndDroppedCommandsLetGo) {
    auto worker = std::make_unique<ServiceWorker>();
    auto life = CommandLife::Create(worker->StopToken());
    Flag started;
    std::atomic<int> ran{0};
    ASSERT_TRUE(life->Post(*worker, [&] {
        started.Set();
        service::StopWait(support::SystemClock(), 60s, life->StopToken());
        ++ran;
    }));
    ASSERT_TRUE(life->Post(*worker, [&] { ++ran; }));
    ASSERT_TRUE(started.Wait(10s));
    worker->Stop();
    EXPECT_TRUE(life->StopRequested());
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(life->Active(), 0);
    EXPECT_FALSE(life->Post(*worker, [] {}));
}

TEST(CommandBox, ShownOnTheGuiThreadUntilTheWindowStops) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    FakeGui gui;
    ServiceWorker worker;
    auto life = CommandLife::Create(worker.StopToken(), gui.Runner());
    boxes.QueueAnswer(IDYES);
    std::atomic<int> answer{0};
    ASSERT_TRUE(life->Post(worker, [&] { answer = service::CommandBox(MB_YESNO, "Go on %d?", 1); }));
    ASSERT_TRUE(worker.WaitIdle(10s));
    EXPECT_EQ(answer.load(), IDYES);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Go on 1?");

    // Outside any command it is the plain box.
    EXPECT_EQ(service::CommandBox(MB_OK, "%s", "plain"), IDOK);
    EXPECT_EQ(boxes.Count(), 2u);

    // After the stop nothing more is shown.
    life->RequestStop();
    auto closed = CommandLife::Create(worker.StopToken(), gui.Runner());
    closed->RequestStop();
    {
        service::CommandScope scope(closed.get());
        EXPECT_EQ(service::CommandBox(MB_YESNO, "%s", "late"), IDNO);
    }
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST(CommandBox, AStopBeforeTheBoxComesUpShowsNothingAndFreesTheCommand) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    FakeGui gui;
    ServiceWorker worker;
    Flag raised;
    auto life = CommandLife::Create(worker.StopToken(), [&](std::function<void()> fn) {
        raised.Set();
        return gui.Post(std::move(fn));
    });
    // The GUI thread is busy while the command raises its box; the window
    // closes before the GUI thread gets to the box.
    Flag guiBusy, guiFree;
    gui.Post([&] {
        guiBusy.Set();
        guiFree.Wait(10s);
    });
    ASSERT_TRUE(guiBusy.Wait(10s));
    std::atomic<int> answer{0};
    Flag letGo;
    ASSERT_TRUE(life->Post(worker, [&] { answer = service::CommandBox(MB_YESNO, "%s", "Please wait"); }));
    ASSERT_TRUE(raised.Wait(10s));
    life->RequestStop([&] { letGo.Set(); });
    ASSERT_TRUE(letGo.Wait(10s)) << "the command let go without the GUI thread";
    EXPECT_EQ(answer.load(), IDNO);
    guiFree.Set();
    gui.Call([] {});
    EXPECT_EQ(boxes.Count(), 0u) << "the box of a closed window never comes up";

    // A queued box that the GUI never runs (the application going away)
    // still answers.
    auto other = CommandLife::Create(worker.StopToken(), gui.Runner());
    gui.DropEverything();
    ASSERT_TRUE(other->Post(worker, [&] { answer = service::CommandBox(MB_OKCANCEL, "%s", "dropped"); }));
    ASSERT_TRUE(worker.WaitIdle(10s));
    EXPECT_EQ(answer.load(), IDCANCEL);
}

TEST(CommandBox, AWindowClosedWhileItsBoxIsUpDoesNotWaitForTheAnswer) {
    HeldPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    FakeGui gui;
    ServiceWorker worker;
    auto life = CommandLife::Create(worker.StopToken(), gui.Runner());
    std::atomic<int> answer{0};
    Flag letGo;
    ASSERT_TRUE(life->Post(worker, [&] { answer = service::CommandBox(MB_YESNO, "%s", "Sure?"); }));
    ASSERT_TRUE(boxes.WaitShown(1, 10s));
    life->RequestStop([&] { letGo.Set(); });
    ASSERT_TRUE(letGo.Wait(10s));
    EXPECT_EQ(answer.load(), IDNO);
    boxes.Answer(IDYES); // the user answers later; nobody waits for it any more
    gui.Call([] {});
}

// What a GUI thread does when a service page closes while its self test
// runs, at each moment of the test: before it starts, while it raises its
// box, while the box is up, while it waits for the unit. The window's
// thread is never blocked for long, the command lets go soon, and the box
// of a closed window does not come up.
class FakeComms : public service::ServiceComms {
public:
    bool IsPresent() override { return true; }
    int GetCommsModuleType() override { return 1; }
    bool IsBusy() override { return true; } // the unit works as long as it may
    ResultCode ReadStatus() override { return 0; }
    uint16_t StatusWord(int) override { return 0xFFFF; }
    ResultCode SelfTest() override {
        selfTests.fetch_add(1);
        return 0;
    }
    ResultCode SystemReset() override {
        resets.fetch_add(1);
        return 0;
    }
    ResultCode EchoTest() override { return 0; }
    std::atomic<int> selfTests{0};
    std::atomic<int> resets{0};
};

enum class Moment { BeforeStart, RaisingBox, BoxUp, Waiting };

class PageCloses : public ::testing::TestWithParam<Moment> {};

TEST_P(PageCloses, AtAnyMomentOfASelfTestOrReset) {
    const Moment moment = GetParam();
    HeldPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    FakeGui gui;
    ServiceWorker worker;
    for (const bool reset : {false, true}) {
        // The reset raises no box on its way: its moments are before the
        // start and while it waits.
        const Moment at = reset && moment != Moment::BeforeStart ? Moment::Waiting : moment;
        Flag raised;
        auto life = CommandLife::Create(worker.StopToken(), [&](std::function<void()> fn) {
            raised.Set();
            return gui.Post(std::move(fn));
        });
        auto comms = std::make_unique<FakeComms>();
        FakeComms* unit = comms.get();
        auto page = std::make_unique<service::CommsPageModel>("Electronics and Communications",
                                                              std::move(comms), support::SystemClock());
        page->SetStopToken(life->StopToken());
        service::CommsPageModel* model = page.get();
        Flag gate, letGo;
        std::atomic<Clock::rep> blocked{0};
        auto close = [&] {
            const auto start = Clock::now();
            life->RequestStop([&] { letGo.Set(); });
            blocked = (Clock::now() - start).count();
        };
        if (at == Moment::BeforeStart) { // the worker is still busy with another command
            ASSERT_TRUE(life->Post(worker, [&] { gate.Wait(10s); }));
        }
        const size_t shownBefore = boxes.Shown();
        ASSERT_TRUE(life->Post(worker, [model, reset] {
            if (reset)
                model->SystemReset();
            else
                model->SelfTest();
        }, reset ? "System reset running..." : "Self test running..."));

        switch (at) {
        case Moment::BeforeStart:
            gui.Call(close);
            gate.Set();
            break;
        case Moment::RaisingBox:
            // The GUI thread is busy when the box is asked for and closes the
            // page before it gets to the box.
            gui.Call([&] {
                raised.Wait(10s);
                close();
            });
            break;
        case Moment::BoxUp:
            ASSERT_TRUE(boxes.WaitShown(shownBefore + 1, 10s));
            close(); // from a timer inside the box's own loop
            break;
        case Moment::Waiting:
            if (!reset) {
                ASSERT_TRUE(boxes.WaitShown(shownBefore + 1, 10s));
                boxes.Answer(IDOK);
            }
            std::this_thread::sleep_for(300ms); // into the unit's wait
            gui.Call(close);
            break;
        }
        EXPECT_LT(Clock::duration(blocked.load()), HeldBound()) << "closing never waits for a command";
        ASSERT_TRUE(letGo.Wait(30s)) << "the page's commands let go soon after the stop";
        const int started = unit->selfTests + unit->resets;
        // The user answers the box after the command has let go (this GUI
        // stand-in has no nested loop to go on meanwhile).
        if (at == Moment::BoxUp)
            boxes.Answer(IDOK);
        // The page goes now, on the GUI thread, with nothing left using it.
        EXPECT_LT(gui.Call([&] { page.reset(); }), HeldBound());
        if (at == Moment::BeforeStart || at == Moment::RaisingBox) {
            EXPECT_EQ(boxes.Shown(), shownBefore) << "no box for a closed page";
        }
        if (at == Moment::BeforeStart) {
            EXPECT_EQ(started, 0);
        }
        ASSERT_TRUE(worker.WaitIdle(10s));
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, PageCloses,
                         ::testing::Values(Moment::BeforeStart, Moment::RaisingBox, Moment::BoxUp,
                                           Moment::Waiting));

// The device window's own sequences end at its stop as well: the reset's
// minute and the calibration's waits, the calibration putting the high
// voltages back.
TEST(WindowCloses, DuringTheResetOrTheCalibration) {
    ServiceWorker worker;
    for (const bool calibrate : {false, true}) {
        service::test::FakeServiceDevices devices;
        auto life = CommandLife::Create(worker.StopToken());
        Flag letGo;
        std::atomic<bool> stopped{false};
        ASSERT_TRUE(life->Post(worker, [&] {
            float saved[6] = {};
            const service::SequenceOutcome outcome =
                calibrate ? service::RunCalibrateZeroOffsets(devices, support::SystemClock(),
                                                             life->StopToken(), "x", {}, saved)
                          : service::RunSystemReset(devices, support::SystemClock(), life->StopToken());
            stopped = outcome.stopped;
        }));
        std::this_thread::sleep_for(200ms);
        const auto start = Clock::now();
        life->RequestStop([&] { letGo.Set(); });
        EXPECT_LT(Clock::now() - start, HeldBound());
        ASSERT_TRUE(letGo.Wait(30s));
        EXPECT_TRUE(stopped.load());
        if (calibrate) {
            ASSERT_FALSE(devices.calls.empty());
            EXPECT_EQ(devices.calls.back(), "SetHV 5 900");
        }
    }
}

} // namespace
