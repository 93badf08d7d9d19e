#pragma once
// What the tests of the engines' lock share: whether a step holds the lock
// now, and a clock whose sleeps are looked at before they are taken.

#include "acquisition/AcquireEvents.h"
#include "support/Clock.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace enginelocktest {

using namespace std::chrono_literals;

// Whether the stepping thread holds the engines' lock now (it is inside the
// device call or the sleep looked at): tried from a new thread a few times,
// so that a live reader holding it for a moment is not taken for it.
inline bool HeldByTheStep() {
    bool held = true;
    std::thread probe([&held] {
        for (int attempt = 0; attempt < 3 && held; ++attempt) {
            std::unique_lock<std::recursive_mutex> hold(AcquireCriticalSection(), std::try_to_lock);
            held = !hold.owns_lock();
            if (held) {
                std::this_thread::sleep_for(2ms);
            }
        }
    });
    probe.join();
    return held;
}

// The fixture's clock with each sleep looked at before it is taken; a
// sleep of 0 (the step's yield) lets other threads in for a moment.
class SleepWatchingClock : public support::Clock {
public:
    SleepWatchingClock(support::Clock& inner, std::function<void(Duration)> watch)
        : m_inner(inner), m_watch(std::move(watch)) {}
    TimePoint Now() override { return m_inner.Now(); }
    void Sleep(Duration d) override {
        if (d.count() > 0) {
            m_watch(d);
        } else {
            std::this_thread::sleep_for(20us);
        }
        m_inner.Sleep(d);
    }

private:
    support::Clock& m_inner;
    std::function<void(Duration)> m_watch;
};

} // namespace enginelocktest
