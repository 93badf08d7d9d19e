#pragma once
// When was an input made? Input events carry the moment they were made on
// the window system's clock: milliseconds from an origin of its own, often
// 32 bits that wrap. InputTime places such a moment on another clock (the
// one the caller reads when it handles the event) by the smallest delay
// seen between an event's own time and its handling: the event handled
// soonest tells how the two clocks stand, and one handled late is placed
// back at the moment it was made.
//
// The clocks may run at slightly different rates, so the smallest delay is
// taken over the last minute or so only. An event that would have waited
// longer than kLongestWait (the window system's clock wrapped, or a new
// display) starts the reckoning afresh: it counts as made when handled.

#include <chrono>
#include <cstdint>
#include <optional>

namespace support {

class InputTime {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    static constexpr std::chrono::seconds kLongestWait{10};
    static constexpr std::chrono::seconds kWindow{30};

    // The moment an event carrying eventMs (0: the event does not say) was
    // made, on the clock handledAt was read from; never later than handledAt.
    TimePoint MadeAt(uint64_t eventMs, TimePoint handledAt);

private:
    // handledAt minus the event's time: the clocks' difference plus the wait.
    struct Window {
        TimePoint start;
        Duration least;
    };
    std::optional<Window> m_current;
    std::optional<Duration> m_previous; // the least of the window before
};

} // namespace support
