#include "shell/TaskWorker.h"

#include "acquisition/AcquireClient.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

// What the worker thread and its owner share. The thread holds its own
// reference, so a thread that outlives its owner still finds it.
struct TaskWorker::State {
    explicit State(support::Clock& c) : clock(c) {}

    support::Clock& clock;

    // The four auto-reset events, and whether the thread has ended.
    std::mutex lock;
    std::condition_variable changed;
    bool goEvent = false;
    bool abortEvent = false;
    bool doneEvent = false;
    bool quitEvent = false;
    bool ended = false;

    // Read without the lock by either thread; changed under it where a
    // change must agree with an event.
    std::atomic<AcquireClient*> currentTask{nullptr};
    std::atomic<bool> taskRunning{false};
    std::atomic<bool> abortRequested{false};
    std::atomic<int> tasksTaken{0};

    // Tests the abort event without waiting; a set event is cleared.
    bool TakeAbortEvent() {
        std::lock_guard<std::mutex> hold(lock);
        const bool was = abortEvent;
        abortEvent = false;
        return was;
    }
};

namespace {

std::string ExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace

TaskWorker::TaskWorker(support::Clock& clock) : m_state(std::make_shared<State>(clock)) {}

TaskWorker::~TaskWorker() {
    if (!m_thread.joinable())
        return;
    if (!Quit(kQuitBound)) {
        support::ReportDiagnostic(
            "task worker: the thread did not end in time and is left to end on its own");
        m_thread.detach();
    }
}

bool TaskWorker::Start() {
    if (m_thread.joinable())
        return false;
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The events at creation: quit, go and abort clear, done set. The
        // thread's own start state (nothing running, nothing requested) is
        // set here too, before any caller can hand it a task.
        s.quitEvent = false;
        s.goEvent = false;
        s.abortEvent = false;
        s.doneEvent = true;
        s.ended = false;
        s.abortRequested = false;
        s.taskRunning = false;
        s.currentTask = nullptr;
    }
    try {
        m_thread = std::thread(&TaskWorker::TaskWorkerThread, m_state);
    } catch (const std::system_error& e) {
        support::DiagnosticLine() << "task worker: cannot start the thread: " << e.what();
        std::lock_guard<std::mutex> hold(s.lock);
        s.ended = true;
        return false;
    }
    return true;
}

bool TaskWorker::IsStarted() const {
    return m_thread.joinable();
}

bool TaskWorker::RunTask(AcquireClient* task) {
    if (task == nullptr || !m_thread.joinable())
        return false;
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // One task at a time: a second one would replace the task the worker
        // is stepping (or about to step) under its feet.
        if (s.ended || s.goEvent || s.taskRunning)
            return false;
        s.abortRequested = false;
        s.currentTask = task;
        s.goEvent = true;
    }
    s.changed.notify_all();
    return true;
}

void TaskWorker::AbortTask() {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.abortRequested = true;
        s.abortEvent = true;
    }
    s.changed.notify_all();
}

bool TaskWorker::ClearTask() {
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.taskRunning)
        return false;
    s.currentTask = nullptr;
    return true;
}

bool TaskWorker::WaitDone(std::chrono::milliseconds bound) {
    State& s = *m_state;
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.changed.wait_for(hold, bound, [&] { return s.doneEvent; }))
        return false;
    s.doneEvent = false;
    return true;
}

void TaskWorker::RequestQuit() {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.quitEvent = true;
    }
    s.changed.notify_all();
}

bool TaskWorker::Quit(std::chrono::milliseconds bound) {
    if (!m_thread.joinable())
        return true;
    RequestQuit();
    State& s = *m_state;
    {
        std::unique_lock<std::mutex> hold(s.lock);
        if (!s.changed.wait_for(hold, bound, [&] { return s.ended; }))
            return false;
    }
    m_thread.join();
    return true;
}

bool TaskWorker::Shutdown(std::chrono::milliseconds doneBound) {
    AbortTask();
    bool done = true;
    if (IsTaskRunning())
        done = WaitDone(doneBound);
    const bool ended = Quit(kQuitBound);
    return done && ended;
}

bool TaskWorker::IsTaskRunning() const {
    return m_state->taskRunning.load();
}
bool TaskWorker::IsAbortRequested() const {
    return m_state->abortRequested.load();
}
AcquireClient* TaskWorker::CurrentTask() const {
    return m_state->currentTask.load();
}
int TaskWorker::TasksTaken() const {
    return m_state->tasksTaken.load();
}

void TaskWorker::TaskWorkerThread(std::shared_ptr<State> state) {
    State& s = *state;
    for (;;) {
        AcquireClient* task = nullptr;
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.changed.wait(hold, [&] { return s.quitEvent || s.goEvent; });
            if (s.quitEvent) {
                s.quitEvent = false;
                break;
            }
            // Taking the task, clearing done and marking it running happen
            // together, so RunTask and ClearTask never see a gap between them.
            s.goEvent = false;
            s.doneEvent = false;
            s.taskRunning = true;
            task = s.currentTask.load();
            s.tasksTaken.fetch_add(1);
        }

        std::string failure;
        RunTaskSteps(s, task, failure);
        std::this_thread::yield();
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.taskRunning = false;
            s.doneEvent = true;
        }
        s.changed.notify_all();

        if (!failure.empty()) {
            // After "done", so a window thread waiting for the task is not
            // kept waiting by the box, which it has to show.
            support::DiagnosticLine() << "task worker: " << failure;
            try {
                support::CurrentMessagePresenter().Show(
                    MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST, support::kMessageBoxTitle,
                    support::Format(kStepFailedFormat, failure.c_str()));
            } catch (...) {
                support::ReportDiagnostic("task worker: the message presenter failed");
            }
        }
        try {
            s.clock.Sleep(kPauseAfterTask);
        } catch (...) {
            support::ReportDiagnostic("task worker: the clock failed to pause");
        }
    }
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.ended = true;
    }
    s.changed.notify_all();
}

int TaskWorker::RunTaskSteps(State& s, AcquireClient* task, std::string& failure) {
    if (task == nullptr || s.abortRequested)
        return 0;
    for (;;) {
        int r = 0;
        try {
            r = task->Step();
        } catch (...) {
            failure = ExceptionText();
            // Ended as an aborted task: its Abort records the incomplete run.
            try {
                task->Abort();
            } catch (...) {
                failure += "; abort: " + ExceptionText();
            }
            return 1;
        }
        if (r == 1) {
            std::this_thread::yield();
            return 1;
        }
        if (!s.TakeAbortEvent())
            continue;
        if (!s.abortRequested)
            continue; // a stale abort of an earlier request
        try {
            task->Abort();
        } catch (...) {
            failure = ExceptionText();
        }
        return 1;
    }
}
