#include "support/Clock.h"

#include <atomic>
#include <thread>

namespace support {

Clock::TimePoint SteadyClock::Now() { return std::chrono::steady_clock::now(); }

void SteadyClock::Sleep(Duration d) {
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
    else
        std::this_thread::yield();
}

Clock::TimePoint FakeClock::Now() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_now;
}

void FakeClock::Sleep(Duration d) {
    Advance(d.count() > 0 ? d : Duration(0));
    std::this_thread::yield();
}

void FakeClock::Advance(Duration d) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_now += d;
}

namespace {
std::atomic<Clock*>& ClockSlot() {
    static std::atomic<Clock*> slot{nullptr};
    return slot;
}
} // namespace

Clock& SystemClock() {
    static SteadyClock steady;
    Clock* c = ClockSlot().load();
    return c ? *c : steady;
}

void SetSystemClock(Clock* clock) { ClockSlot().store(clock); }

ScopedClock::ScopedClock(Clock* clock) : m_previous(ClockSlot().exchange(clock)) {}
ScopedClock::~ScopedClock() { ClockSlot().store(m_previous); }

} // namespace support
