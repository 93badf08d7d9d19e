// The task worker against scripted tasks and a clock whose pause the test
// can hold, so that a go, an abort or a quit can be placed exactly between
// two tasks.

#include "shell/TaskWorker.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Bounds of the test's own waits for the worker; reaching one fails the test.
constexpr auto kBound = 5000ms;

// A clock that moves only when slept on. While held, a sleep blocks until
// the test lets it go, so the worker can be kept in its pause after a task.
class HoldingClock : public support::Clock {
public:
    TimePoint Now() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_now;
    }
    void Sleep(Duration d) override {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_sleeps;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return !m_held; });
        m_now += d;
        m_slept += d;
    }
    void Hold() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_held = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // Waits until the worker has begun its n-th pause.
    bool WaitForSleeps(int n) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kBound, [&] { return m_sleeps >= n; });
    }
    Duration Slept() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_slept;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    TimePoint m_now{std::chrono::hours(1)};
    Duration m_slept{0};
    int m_sleeps = 0;
    bool m_held = false;
};

// A task that ends after `steps` steps (never with 0), can stop inside one
// step until let go, and can throw from one step.
class ScriptedTask : public AcquireClient {
public:
    explicit ScriptedTask(int steps = 1) : AcquireClient(AcquireModeMeasurement), m_endAt(steps) {}

    int gateAt = 0;  // the step that waits for Open(), 0 for none
    int throwAt = 0; // the step that throws, 0 for none

    int Step() override {
        const int n = ++m_steps;
        m_stepThread = std::this_thread::get_id();
        if (n == gateAt) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_inGate = true;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return m_open; });
        }
        if (n == throwAt)
            throw std::runtime_error("lamp supply failed");
        return (m_endAt > 0 && n >= m_endAt) ? 1 : 0;
    }
    void Abort() override {
        ++m_aborts;
        m_abortThread = std::this_thread::get_id();
    }
    void Pause() override {}
    void Resume() override {}
    int GetState() override { return 0; }
    ResultCode PrepareApd() override { return 0; }

    bool WaitInGate() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kBound, [&] { return m_inGate; });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }

    int Steps() const { return m_steps.load(); }
    int Aborts() const { return m_aborts.load(); }
    std::thread::id StepThread() const { return m_stepThread.load(); }
    std::thread::id AbortThread() const { return m_abortThread.load(); }

private:
    int m_endAt;
    std::atomic<int> m_steps{0};
    std::atomic<int> m_aborts{0};
    std::atomic<std::thread::id> m_stepThread{};
    std::atomic<std::thread::id> m_abortThread{};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_inGate = false;
    bool m_open = false;
};

class TaskWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(worker.Start());
        // The done event is set at creation, so a wait before the first task
        // returns at once; take it so later waits see only task ends.
        ASSERT_TRUE(worker.WaitDone(0ms));
    }

    // Runs a one-step task to its end and holds the worker in the pause
    // after it, so the next go, abort or quit lands while it is not waiting.
    void HoldAfterWarmUp() {
        clock.Hold();
        ASSERT_TRUE(worker.RunTask(&warmUp));
        ASSERT_TRUE(worker.WaitDone(kBound));
        ASSERT_TRUE(clock.WaitForSleeps(1));
    }

    HoldingClock clock;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scopedPresenter{&presenter};
    TaskWorker worker{clock};
    ScriptedTask warmUp{1};
};

TEST_F(TaskWorkerTest, StepsATaskToItsEndOnItsOwnThreadThenPauses) {
    for (int steps : {1, 4}) {
        SCOPED_TRACE(steps);
        ScriptedTask task(steps);
        ASSERT_TRUE(worker.RunTask(&task));
        ASSERT_TRUE(worker.WaitDone(kBound));
        EXPECT_EQ(task.Steps(), steps); // a first step that answers 1 is the only one
        EXPECT_EQ(task.Aborts(), 0);
        EXPECT_NE(task.StepThread(), std::this_thread::get_id());
        EXPECT_FALSE(worker.IsTaskRunning());
        EXPECT_EQ(worker.CurrentTask(), &task); // borrowed and kept until cleared
        EXPECT_TRUE(worker.ClearTask());
        EXPECT_EQ(worker.CurrentTask(), nullptr);
    }
    ASSERT_TRUE(clock.WaitForSleeps(2));
    EXPECT_TRUE(worker.Quit());
    EXPECT_EQ(clock.Slept(), 2 * TaskWorker::kPauseAfterTask);
}

TEST_F(TaskWorkerTest, RefusesASecondTaskWhileOneIsHandedOverOrRunning) {
    ScriptedTask other(1);
    EXPECT_FALSE(worker.RunTask(nullptr));

    // Handed over, not yet taken (the worker is in its pause).
    HoldAfterWarmUp();
    ScriptedTask first(2);
    first.gateAt = 1;
    ASSERT_TRUE(worker.RunTask(&first));
    EXPECT_FALSE(worker.RunTask(&other));
    EXPECT_EQ(worker.CurrentTask(), &first);
    clock.Release();

    // Running.
    ASSERT_TRUE(first.WaitInGate());
    EXPECT_TRUE(worker.IsTaskRunning());
    EXPECT_FALSE(worker.RunTask(&other));
    EXPECT_FALSE(worker.ClearTask());
    EXPECT_EQ(worker.CurrentTask(), &first);
    first.Open();
    ASSERT_TRUE(worker.WaitDone(kBound));
    EXPECT_EQ(first.Steps(), 2);
    EXPECT_EQ(other.Steps(), 0);

    // Free again once the task is done.
    EXPECT_TRUE(worker.RunTask(&other));
    ASSERT_TRUE(worker.WaitDone(kBound));
    EXPECT_EQ(other.Steps(), 1);
}

TEST_F(TaskWorkerTest, RefusesTasksWithoutARunningThread) {
    TaskWorker idle{clock};
    ScriptedTask task(1);
    EXPECT_FALSE(idle.RunTask(&task));
    EXPECT_TRUE(idle.Quit());     // nothing to end
    EXPECT_FALSE(worker.Start()); // started once already
    EXPECT_TRUE(worker.Quit());
    EXPECT_FALSE(worker.RunTask(&task));
    EXPECT_EQ(task.Steps(), 0);
}

TEST_F(TaskWorkerTest, AbortEndsTheTaskAfterTheStepThatRuns) {
    ScriptedTask task(0); // never ends by itself
    task.gateAt = 2;
    ASSERT_TRUE(worker.RunTask(&task));
    ASSERT_TRUE(task.WaitInGate());
    worker.AbortTask();
    EXPECT_TRUE(worker.IsAbortRequested());
    task.Open();
    ASSERT_TRUE(worker.WaitDone(kBound));
    EXPECT_EQ(task.Steps(), 2);
    EXPECT_EQ(task.Aborts(), 1);
    EXPECT_EQ(task.AbortThread(), task.StepThread());
}

TEST_F(TaskWorkerTest, AStaleAbortIsConsumedByTheNextTaskWithoutEffect) {
    worker.AbortTask(); // no task runs: the event stays set
    ScriptedTask task(5);
    ASSERT_TRUE(worker.RunTask(&task));
    EXPECT_FALSE(worker.IsAbortRequested());
    ASSERT_TRUE(worker.WaitDone(kBound));
    EXPECT_EQ(task.Steps(), 5);
    EXPECT_EQ(task.Aborts(), 0);
}

TEST_F(TaskWorkerTest, AnAbortBeforeTheWorkerWakesSkipsTheTask) {
    HoldAfterWarmUp();
    ScriptedTask task(3);
    ASSERT_TRUE(worker.RunTask(&task));
    worker.AbortTask();
    clock.Release();
    ASSERT_TRUE(worker.WaitDone(kBound)); // done as after any task
    EXPECT_EQ(task.Steps(), 0);
    EXPECT_EQ(task.Aborts(), 0);
    EXPECT_EQ(worker.TasksTaken(), 2);
}

TEST_F(TaskWorkerTest, QuitWinsOverAGoSignalledWithIt) {
    HoldAfterWarmUp();
    ScriptedTask task(1);
    ASSERT_TRUE(worker.RunTask(&task));
    worker.RequestQuit();
    clock.Release();
    EXPECT_TRUE(worker.Quit());
    EXPECT_EQ(task.Steps(), 0);
    EXPECT_EQ(worker.TasksTaken(), 1);
}

TEST_F(TaskWorkerTest, AThrowingStepEndsTheTaskAsAbortedAndIsShown) {
    ScriptedTask failing(0);
    failing.throwAt = 2;
    ASSERT_TRUE(worker.RunTask(&failing));
    ASSERT_TRUE(worker.WaitDone(kBound));
    EXPECT_EQ(failing.Steps(), 2);
    EXPECT_EQ(failing.Aborts(), 1);
    EXPECT_FALSE(worker.IsTaskRunning());

    // The worker lives on: the next task runs, and by then the box is shown.
    ScriptedTask next(2);
    ASSERT_TRUE(worker.RunTask(&next));
    ASSERT_TRUE(worker.WaitDone(kBound));
    EXPECT_EQ(next.Steps(), 2);
    const auto boxes = presenter.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("(lamp supply failed)"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].title, support::kMessageBoxTitle);
    EXPECT_EQ(boxes[0].style & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
}

TEST_F(TaskWorkerTest, ShutdownAbortsTheRunningTaskAndEndsTheThread) {
    ScriptedTask task(0);
    task.gateAt = 1;
    ASSERT_TRUE(worker.RunTask(&task));
    ASSERT_TRUE(task.WaitInGate());
    std::thread opener([&] {
        std::this_thread::sleep_for(5ms);
        task.Open();
    });
    EXPECT_TRUE(worker.Shutdown(kBound));
    opener.join();
    EXPECT_EQ(task.Aborts(), 1);
    EXPECT_FALSE(worker.IsStarted());
}

TEST_F(TaskWorkerTest, ManyShortTasksFromTheWindowThreadWhileAbortsArrive) {
    // Hand-over and abort race each other; every task ends exactly once,
    // either run to its end or aborted (or skipped when the abort came first).
    for (int i = 0; i < 50; ++i) {
        ScriptedTask task(3);
        ASSERT_TRUE(worker.RunTask(&task));
        if (i % 2 == 1)
            worker.AbortTask();
        ASSERT_TRUE(worker.WaitDone(kBound));
        EXPECT_LE(task.Aborts(), 1);
        EXPECT_TRUE(task.Steps() == 3 || task.Aborts() == 1 || task.Steps() == 0) << i;
    }
}

} // namespace
