#pragma once
// A run of steps on the pane's thread that waits between steps on the
// host's timers instead of sleeping: each step answers whether to go on at
// once, go on after a delay, run itself again after a delay (a poll), or
// stop. A sequence asked for while another runs starts when that one ends.
// The steps of a sequence whose owner has gone are skipped.

#include "panes/PaneHost.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class StepSequence {
public:
    struct Result {
        enum Kind { Next, Repeat, Stop } kind = Next;
        std::chrono::milliseconds delay{0};
    };
    using Step = std::function<Result()>;

    static Result Next(int ms = 0) { return {Result::Next, std::chrono::milliseconds(ms)}; }
    static Result Repeat(int ms) { return {Result::Repeat, std::chrono::milliseconds(ms)}; }
    static Result Stop() { return {Result::Stop, {}}; }

    // Steps made of actions and waits.
    static Step Do(std::function<void()> action);
    static Step Sleep(int ms);
    // Polls busy() every pollMs until it answers false (then goes on); once
    // boundMs have passed since the first poll, timedOut() runs and the
    // sequence stops.
    static Step WaitWhile(PaneHost& host, std::function<bool()> busy, int pollMs, int boundMs,
                          std::function<void()> timedOut);
    // The same without a failure: after boundMs the sequence goes on.
    static Step WaitWhileAtMost(PaneHost& host, std::function<bool()> busy, int pollMs,
                                int boundMs);
    // Sleeps stepMs at a time until the clock reaches *deadline (ticks).
    static Step SleepUntil(PaneHost& host, std::shared_ptr<int64_t> deadline, int stepMs);

    // A step whose work (device calls) runs on the sequence's worker thread
    // where the host has one (PaneHost::HasDeviceWorker), else at once: the
    // pane's thread hands it over and looks for its answer every pollMs, so
    // it never waits for the device. The work answers as a step does; it
    // may touch nothing of the pane's thread (no boxes, cursor or busy mark).
    Step OnWorker(std::function<Result()> work, int pollMs = 5);
    // Waits for the work in hand to end and ends the worker; work handed
    // over later runs at once. For an owner whose members the work uses,
    // before they go.
    void EndWorker();

    explicit StepSequence(PaneHost& host);
    ~StepSequence();
    StepSequence(const StepSequence&) = delete;
    StepSequence& operator=(const StepSequence&) = delete;

    // Runs steps (now, or after the sequences already asked for); finish
    // runs after the last step or a stop.
    void Start(std::vector<Step> steps, std::function<void()> finish = {});
    bool Running() const { return m_running; }

private:
    struct Run {
        std::vector<Step> steps;
        std::function<void()> finish;
    };
    void Begin();
    void Continue(size_t index);

    class Worker;

    PaneHost& m_host;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<Worker> m_worker;
    bool m_workerEnded = false;
    std::deque<Run> m_pending;
    Run m_current;
    bool m_running = false;
};
