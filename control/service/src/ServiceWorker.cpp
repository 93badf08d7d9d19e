/*
 * Runs posted tasks one at a time, in order, on a single thread and offers waits that a stop
 * request can cut short. Post queues a task and wakes the thread; Run takes it out and executes it
 * outside the lock, so a task may itself call Post. Stop drops tasks that have not started and
 * lets the running one finish.
 */
#include "service/ServiceWorker.h"

#include "support/Diagnostics.h"

#include <algorithm>
#include <exception>

namespace service {

bool StopWait(support::Clock& clock, std::chrono::milliseconds duration, const std::stop_token& stop) {
    const auto deadline = clock.Now() + duration;
    for (;;) {
        if (stop.stop_requested())
            return false;
        const auto now = clock.Now();
        if (now >= deadline)
            return true;
        // Sleeping in steps of at most kStopCheckStep bounds how long a stop goes unnoticed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        clock.Sleep(std::min(left, kStopCheckStep));
    }
}

ServiceWorker::ServiceWorker(support::Clock& clock)
    : m_clock(clock), m_thread([this](std::stop_token stop) { Run(stop); }) {}

ServiceWorker::~ServiceWorker() {
    Stop();
}

bool ServiceWorker::Post(Task task) {
    {
        std::lock_guard lock(m_lock);
        if (m_stopped)
            return false;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void ServiceWorker::Stop() {
    {
        std::lock_guard lock(m_lock);
        // Set under the lock that Post takes, so no task can be queued after the queue is cleared.
        m_stopped = true;
        m_queue.clear();
    }
    m_thread.request_stop();
    m_wake.notify_all();
    // A thread cannot join itself, so a Stop called from a task only requests the stop.
    if (m_thread.joinable() && !OnWorker())
        m_thread.join();
    m_idle.notify_all();
}

bool ServiceWorker::Wait(std::chrono::milliseconds duration) {
    return StopWait(m_clock, duration, m_thread.get_stop_token());
}

size_t ServiceWorker::Pending() const {
    std::lock_guard lock(m_lock);
    return m_queue.size() + (m_running ? 1 : 0);
}

bool ServiceWorker::WaitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, bound, [this] { return m_queue.empty() && !m_running; });
}

void ServiceWorker::Run(std::stop_token stop) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested() || m_queue.empty())
                break;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the removal, so WaitIdle cannot mistake a task in
            // progress for an idle worker.
            m_running = true;
        }
        try {
            task();
        } catch (const std::exception& e) {
            support::ReportDiagnostic(std::string("service worker: a task failed: ") + e.what());
        } catch (...) {
            support::ReportDiagnostic("service worker: a task failed");
        }
        {
            std::lock_guard lock(m_lock);
            m_running = false;
        }
        m_idle.notify_all();
    }
    {
        std::lock_guard lock(m_lock);
        m_running = false;
        m_queue.clear();
    }
    m_idle.notify_all();
}

} // namespace service
