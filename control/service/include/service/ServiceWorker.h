#pragma once
// The one worker thread that does the device work of the service window and
// its pages, first in first out, so that pages stay serialised. Waits on the
// worker are clock waits in steps of at most 100 ms that give up when a stop
// is asked for; tests run them on a fake clock.

#include "support/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace service {

inline constexpr std::chrono::milliseconds kStopCheckStep{100};

// Waits duration on clock in steps of at most kStopCheckStep; false as soon
// as stop is requested (true when the whole duration passed).
bool StopWait(support::Clock& clock, std::chrono::milliseconds duration, const std::stop_token& stop);

class ServiceWorker {
public:
    using Task = std::function<void()>;

    explicit ServiceWorker(support::Clock& clock = support::SystemClock());
    ~ServiceWorker(); // Stop()
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    // Queues a task; false (nothing queued) once stopped. A task that throws
    // is caught and reported to the diagnostics sink.
    bool Post(Task task);
    // Asks the running task to end at its next wait, drops the queue and
    // joins the thread.
    void Stop();

    // On the worker: a stop-aware wait on the worker's clock.
    bool Wait(std::chrono::milliseconds duration);
    bool StopRequested() const { return m_thread.get_stop_token().stop_requested(); }
    const std::stop_token StopToken() const { return m_thread.get_stop_token(); }
    support::Clock& Clock() const { return m_clock; }
    bool OnWorker() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Tasks queued or running.
    size_t Pending() const;
    // Blocks until nothing is queued or running, at most bound (tests and
    // shutdown); false at the bound.
    bool WaitIdle(std::chrono::milliseconds bound);

private:
    void Run(std::stop_token stop);

    support::Clock& m_clock;
    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_queue;
    bool m_running = false;
    bool m_stopped = false;
    std::jthread m_thread;
};

} // namespace service
