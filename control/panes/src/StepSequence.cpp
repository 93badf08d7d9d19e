/*
 * Runs lists of steps one after another without blocking the caller during pauses. Continue calls
 * a step and follows its result: go on, run the same step again, or stop; pauses are handed to the
 * host's RunAfter. One list runs at a time and later ones wait in m_pending. That state has no
 * lock, so Start and the host's timed calls must share one thread; OnWorker can move slow work to
 * a second one.
 */
#include "panes/StepSequence.h"

#include <algorithm>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

// One thread that runs the work handed to it in turn; it ends after the
// work in hand, dropping what was not begun.
class StepSequence::Worker {
public:
    Worker() : m_thread([this] { Loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_all();
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    // Declared last so that the lock, queue and stop flag exist before the thread starts using
    // them.
    std::thread m_thread;
};

StepSequence::Step StepSequence::Do(std::function<void()> action) {
    return [action = std::move(action)] {
        action();
        return Next();
    };
}

StepSequence::Step StepSequence::Sleep(int ms) {
    return [ms] { return Next(ms); };
}

// The start time is taken at the first poll, not when the step is built, and goes back to -1 so
// the step can be used again. Busy is tested before the limit, so a device that turns idle right
// at the limit still passes. On timeout a handler means Stop; without one the sequence goes on.
StepSequence::Step StepSequence::WaitWhile(PaneHost& host, std::function<bool()> busy, int pollMs,
                                           int boundMs, std::function<void()> timedOut) {
    auto start = std::make_shared<int64_t>(-1);
    return [&host, busy = std::move(busy), pollMs, boundMs, timedOut = std::move(timedOut),
            start]() -> Result {
        const int64_t now = host.GetClock().Ticks();
        if (*start < 0) *start = now;
        if (!busy()) {
            *start = -1;
            return Next();
        }
        if (now - *start >= boundMs) {
            *start = -1;
            if (timedOut) {
                timedOut();
                return Stop();
            }
            return Next();
        }
        return Repeat(pollMs);
    };
}

StepSequence::Step StepSequence::WaitWhileAtMost(PaneHost& host, std::function<bool()> busy,
                                                 int pollMs, int boundMs) {
    return WaitWhile(host, std::move(busy), pollMs, boundMs, {});
}

// The deadline is read at each poll, so an earlier step can still set it through the shared
// pointer.
StepSequence::Step StepSequence::SleepUntil(PaneHost& host, std::shared_ptr<int64_t> deadline,
                                            int stepMs) {
    return [&host, deadline = std::move(deadline), stepMs]() -> Result {
        if (host.GetClock().Ticks() >= *deadline) return Next();
        return Repeat(stepMs);
    };
}

StepSequence::Step StepSequence::OnWorker(std::function<Result()> work, int pollMs) {
    struct Answer {
        std::mutex lock;
        bool out = false;
        std::optional<Result> result;
    };
    auto answer = std::make_shared<Answer>();
    return [this, work = std::move(work), pollMs, answer]() -> Result {
        // Without a worker the job runs in place. After EndWorker this also covers a job the
        // worker dropped, which would otherwise be polled for without end.
        if (!m_host.HasDeviceWorker() || m_workerEnded) return work();
        {
            std::lock_guard<std::mutex> hold(answer->lock);
            if (answer->result) {
                // The answer is cleared on reading, so a job that returned Repeat is posted afresh
                // at the next run.
                const Result result = *answer->result;
                answer->result.reset();
                answer->out = false;
                return result;
            }
            if (answer->out) return Repeat(pollMs);
            answer->out = true;
        }
        if (!m_worker) m_worker = std::make_unique<Worker>();
        m_worker->Post([work, answer] {
            const Result result = work();
            std::lock_guard<std::mutex> hold(answer->lock);
            answer->result = result;
        });
        return Repeat(pollMs);
    };
}

void StepSequence::EndWorker() {
    m_workerEnded = true;
    m_worker.reset();
}

StepSequence::StepSequence(PaneHost& host) : m_host(host), m_alive(std::make_shared<bool>(true)) {}

StepSequence::~StepSequence() {
    *m_alive = false;
    m_worker.reset();
}

// If nothing is running, the first step runs before Start returns.
void StepSequence::Start(std::vector<Step> steps, std::function<void()> finish) {
    m_pending.push_back({std::move(steps), std::move(finish)});
    if (!m_running) Begin();
}

void StepSequence::Begin() {
    if (m_pending.empty()) return;
    m_current = std::move(m_pending.front());
    m_pending.pop_front();
    m_running = true;
    Continue(0);
}

void StepSequence::Continue(size_t index) {
    while (index < m_current.steps.size()) {
        const Result result = m_current.steps[index]();
        if (result.kind == Result::Stop) break;
        size_t next = result.kind == Result::Next ? index + 1 : index;
        if (result.delay.count() > 0 || result.kind == Result::Repeat) {
            std::weak_ptr<bool> alive = m_alive;
            // A Repeat with no delay still waits 1 ms, so polling goes through the host and does
            // not spin here.
            const auto delay = std::max(result.delay, std::chrono::milliseconds(1));
            m_host.RunAfter(delay, [this, alive, next] {
                // The weak token turns a timed call that arrives after destruction into nothing.
                const auto token = alive.lock();
                if (token && *token) Continue(next);
            });
            return;
        }
        index = next;
    }
    // Also reached after Stop, so finish runs in either case. The state is cleared first because
    // finish may call Start, which would otherwise just queue; Begin follows if finish left
    // nothing running.
    auto finish = std::move(m_current.finish);
    m_current = {};
    m_running = false;
    if (finish) finish();
    if (!m_running) Begin();
}
