#pragma once
// The clock and sleep that device, engine and pane code takes, so that tests
// can run timed behaviour in milliseconds. Elapsed time is the steady clock.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace support {

class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() = 0;
    virtual void Sleep(Duration d) = 0;

    // Milliseconds since an arbitrary fixed start, as the design's tick counts.
    int64_t Ticks() {
        return std::chrono::duration_cast<Duration>(Now().time_since_epoch()).count();
    }
};

// The real steady clock and a real sleep.
class SteadyClock : public Clock {
public:
    TimePoint Now() override;
    void Sleep(Duration d) override;
};

// A clock that moves only when told to, or when slept on. Thread-safe.
class FakeClock : public Clock {
public:
    TimePoint Now() override;
    void Sleep(Duration d) override;
    void Advance(Duration d);

private:
    std::mutex m_lock;
    TimePoint m_now{std::chrono::hours(1)};
};

// The process-wide clock: the steady clock unless a test has put another in.
Clock& SystemClock();
void SetSystemClock(Clock* clock); // null puts the steady clock back

// Installs a clock for the life of the object.
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous;
};

} // namespace support

// Blocks the calling thread for `ms` milliseconds on the process clock
// (support::SystemClock()); 0 or less gives up the rest of the time slice.
void SleepMs(int ms);

// A time-out on the process clock: pending until `seconds` have elapsed
// since construction (whole milliseconds, truncated toward zero; NaN gives 0,
// a duration beyond the 32-bit range the nearer end of it).
class Timeout {
public:
    explicit Timeout(float seconds);
    bool IsPending() const;
    int32_t DurationMs() const { return m_duration; }

private:
    int64_t m_start;
    int32_t m_duration;
};
