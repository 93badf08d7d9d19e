/*
 * Converts an event's millisecond timestamp to the clock of handledAt, taking the least recent
 * difference between the two as their offset. Late handling only enlarges a difference, so the
 * least is the best estimate. m_current gathers it for the running window and m_previous keeps the
 * window before, which lets old values expire.
 */
#include "support/InputTime.h"

#include <algorithm>

namespace support {

InputTime::TimePoint InputTime::MadeAt(uint64_t eventMs, TimePoint handledAt) {
    if (eventMs == 0)
        return handledAt;
    const Duration eventTime = std::chrono::milliseconds(static_cast<int64_t>(eventMs));
    const Duration difference = handledAt.time_since_epoch() - eventTime;

    std::optional<Duration> least = m_previous;
    if (m_current)
        least = least ? std::min(*least, m_current->least) : m_current->least;
    if (least && difference - *least > kLongestWait) {
        // Waited implausibly long: the window system's clock has moved.
        m_current.reset();
        m_previous.reset();
        least.reset();
    }
    if (m_current && handledAt - m_current->start >= kWindow) {
        // A window that ended a while ago tells nothing any more.
        m_previous = handledAt - m_current->start < 2 * kWindow
                         ? std::optional<Duration>(m_current->least)
                         : std::nullopt;
        m_current.reset();
    }
    if (!m_current)
        m_current = Window{handledAt, difference};
    else
        m_current->least = std::min(m_current->least, difference);

    least = m_previous ? std::min(*m_previous, m_current->least) : m_current->least;
    // The least includes this event's own difference, so the result is never later than handledAt.
    return TimePoint(eventTime + *least);
}

} // namespace support
