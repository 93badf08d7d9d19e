#pragma once
// The task worker: one long-lived thread that runs measurements and
// calibrations off the window thread, one task at a time. A task is a
// measurement client (AcquireClient) that the main form view hands over; the
// worker steps it until Step answers 1 and calls its Abort once when the
// window thread asks for an abort. The task is borrowed: the worker never
// deletes it, and the view deletes it only after the worker is done with it
// (WaitDone, or ClearTask answering true).
//
// Hand-over is through four auto-reset events - go, abort, done and quit -
// kept as flags under one mutex with a condition variable. A wait that
// returns because of an event clears it; so does a successful test of the
// abort event between two steps. The worker waits on quit and go together,
// quit first, so a quit wins over a simultaneous go.
//
// An abort takes effect between two steps: the step that runs completes
// first. A stale abort (one asked for while no task ran) is cleared when the
// next task is handed over and consumed by that task's first test without
// effect. After each task the worker pauses kPauseAfterTask on its clock
// before it takes the next one.
//
// Threads: the window thread calls RunTask, AbortTask, ClearTask, WaitDone
// and Quit and may read the state at any time; the worker thread calls the
// task's Step and Abort and nothing else of it. No exception leaves the
// worker: a task whose Step throws is ended as aborted (its Abort is called
// once) and the text is shown through the message presenter after the task
// is done, with no lock held.

#include "support/Clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

class AcquireClient;

class TaskWorker {
public:
    static constexpr std::chrono::milliseconds kPauseAfterTask{100};
    static constexpr std::chrono::milliseconds kQuitBound{2000};

    // The clock paces the pause after each task; it must outlive the thread.
    explicit TaskWorker(support::Clock& clock = support::SystemClock());
    // Quits the thread if the owner has not (Quit with kQuitBound). A thread
    // that does not end in time is left to end on its own and reported as a
    // diagnostic; it keeps what it uses alive.
    ~TaskWorker();
    TaskWorker(const TaskWorker&) = delete;
    TaskWorker& operator=(const TaskWorker&) = delete;

    // Creates the events (go, abort and quit clear; done set, so that a wait
    // for "done" before the first task returns at once) and starts the
    // thread. False when the thread cannot be started or was started before.
    bool Start();
    bool IsStarted() const;

    // Hands a task to the worker: abortRequested = false, currentTask = task,
    // go. Refused (false) for a null task, without a running thread, and while
    // another task is handed over or running: the task in hand is kept.
    bool RunTask(AcquireClient* task);
    // abortRequested = true and the abort event set.
    void AbortTask();
    // Forgets the current task; refused (false) while a task runs.
    bool ClearTask();

    // Waits at most `bound` for the done event and clears it; false on time-out.
    bool WaitDone(std::chrono::milliseconds bound);
    // Sets the quit event.
    void RequestQuit();
    // RequestQuit, then waits at most `bound` for the thread to end and joins
    // it. True when it has ended (or never ran).
    bool Quit(std::chrono::milliseconds bound = kQuitBound);
    // Shutdown order: AbortTask; when a task runs, WaitDone(doneBound); then
    // Quit(kQuitBound). False when either wait ran out.
    bool Shutdown(std::chrono::milliseconds doneBound);

    bool IsTaskRunning() const;
    bool IsAbortRequested() const;
    AcquireClient* CurrentTask() const;
    // Tasks taken from the go event so far (tests and diagnostics).
    int TasksTaken() const;

    // The text the presenter shows for a task whose step failed; %s is the
    // exception's text.
    static constexpr const char* kStepFailedFormat =
        "Error! The acquisition task stopped after an internal error.\n(%s)\n";

private:
    struct State;
    static void TaskWorkerThread(std::shared_ptr<State> state);
    // 1 when it ran the task, 0 when it did not start it. A step or abort
    // that throws leaves its text in failure.
    static int RunTaskSteps(State& state, AcquireClient* task, std::string& failure);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
