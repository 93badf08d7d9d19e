#include "shell/livedata/RemoteEvents.h"

namespace {

bool Valid(int event) { return event >= 0 && event < RemoteEvents::kCount; }

} // namespace

void RemoteEvents::Set(int event) {
    if (!Valid(event)) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_set[event] = true;
        ++m_sets[event];
    }
    m_changed.notify_all();
}

void RemoteEvents::Reset(int event) {
    if (!Valid(event)) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_set[event] = false;
}

bool RemoteEvents::IsSet(int event) const {
    if (!Valid(event)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return m_set[event];
}

void RemoteEvents::ResetAll() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (bool& set : m_set) {
        set = false;
    }
}

void RemoteEvents::WakeAll() {
    {
        // Taking the lock orders the wake after any abandon state the caller
        // changed before, so no waiter checks its test and then misses this.
        std::lock_guard<std::mutex> hold(m_lock);
    }
    m_changed.notify_all();
}

int RemoteEvents::WaiterCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_waiters;
}

void RemoteEvents::ConsumeLocked(int event) {
    switch (event) {
    case 0:
        m_set[1] = m_set[2] = m_set[3] = false;
        break;
    case 1:
        m_set[1] = false;
        break;
    default: // 2 and 3
        m_set[0] = false;
        break;
    }
}

RemoteEvents::WaitResult RemoteEvents::Wait(int event, int timeoutMs,
                                            const std::function<bool()>& abandon,
                                            std::chrono::milliseconds poll) {
    if (!Valid(event)) {
        return WaitResult::TimedOut;
    }
    using Steady = std::chrono::steady_clock;
    const bool bounded = timeoutMs >= 0;
    const Steady::time_point end = Steady::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    if (poll <= std::chrono::milliseconds::zero()) {
        poll = std::chrono::milliseconds(1);
    }

    std::unique_lock<std::mutex> hold(m_lock);
    // Counted while the lock is held (the guard goes before hold does).
    struct Waiter {
        int& count;
        explicit Waiter(int& c) : count(c) { ++count; }
        ~Waiter() { --count; }
    } waiter(m_waiters);
    const uint64_t setsAtStart = m_sets[event];
    for (;;) {
        if (m_set[event] || m_sets[event] != setsAtStart) {
            ConsumeLocked(event);
            return WaitResult::Signalled;
        }
        if (abandon && abandon()) {
            return WaitResult::Abandoned;
        }
        const Steady::time_point now = Steady::now();
        if (bounded && now >= end) {
            return WaitResult::TimedOut;
        }
        Steady::time_point until = now + poll;
        if (bounded && end < until) {
            until = end;
        }
        m_changed.wait_until(hold, until);
    }
}
