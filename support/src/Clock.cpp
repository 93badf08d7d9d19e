/*
 * Gives the program one replaceable source of time. SleepMs and Timeout ask SystemClock, which
 * answers the installed clock or else the steady one, so a FakeClock lets waits pass without real
 * waiting. An installed clock is not owned and has to outlive its use.
 */
#include "support/Clock.h"

#include <atomic>
#include <cmath>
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
    // A negative duration counts as zero, so that sleeping cannot turn the time back.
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

void SleepMs(int ms) {
    support::SystemClock().Sleep(support::Clock::Duration(ms > 0 ? ms : 0));
}

namespace {
// Cuts towards zero: 0.0019 s gives 1. The limits are checked before the cast, which is undefined
// for values that do not fit.
int32_t WholeMilliseconds(float seconds) {
    const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
    if (std::isnan(ms))
        return 0;
    if (ms >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (ms <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(ms);
}
} // namespace

Timeout::Timeout(float seconds)
    : m_start(support::SystemClock().Ticks()), m_duration(WholeMilliseconds(seconds)) {}

// With 0.25 s, 249 elapsed milliseconds are pending and 250 are not.
bool Timeout::IsPending() const {
    return support::SystemClock().Ticks() - m_start < m_duration;
}
