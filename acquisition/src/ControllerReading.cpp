#include "ControllerReading.h"

#include "support/Diagnostics.h"

#include <limits>
#include <system_error>
#include <utility>

namespace {

constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

} // namespace

ControllerReading::ControllerReading(Reader read) : m_read(std::move(read)) {}

ControllerReading::~ControllerReading() {
    Finish();
}

void ControllerReading::Begin() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Out, or back and not yet taken: the point has its reading. An earlier
    // point's reading still out: this point has none.
    if (m_finished || m_slot != Slot::None || m_asked != m_served) {
        return;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Work(); });
        } catch (const std::system_error& e) {
            support::DiagnosticLine() << "controller reading: no reader thread: " << e.what();
            return;
        }
    }
    ++m_asked;
    m_slot = Slot::Pending;
    m_waitAsked = false;
    m_waitDue = false;
    m_changed.notify_all();
}

bool ControllerReading::Pending() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_slot == Slot::Pending;
}

bool ControllerReading::AskWait() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_slot != Slot::Pending || m_waitAsked) {
        return false;
    }
    m_waitAsked = true;
    m_waitDue = true;
    return true;
}

void ControllerReading::WaitIfAsked(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!std::exchange(m_waitDue, false)) {
        return;
    }
    m_changed.wait_for(hold, bound, [this] { return m_slot != Slot::Pending; });
}

float ControllerReading::Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    const float degrees = m_slot == Slot::Back ? m_value : kMissing;
    m_slot = Slot::None;
    m_waitDue = false;
    m_changed.notify_all();
    return degrees;
}

void ControllerReading::Finish() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_finished = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int ControllerReading::Made() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_made;
}

bool ControllerReading::Busy() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_asked != m_served;
}

void ControllerReading::Work() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [this] { return m_finished || m_asked != m_served; });
        if (m_finished) {
            // A reading asked for but not begun is not made at the end.
            m_served = m_asked;
            return;
        }
        const uint64_t reading = m_asked;
        hold.unlock();
        float degrees = kMissing;
        try {
            degrees = m_read();
        } catch (...) {
            // A reading that throws is a failed one.
        }
        hold.lock();
        ++m_made;
        m_served = reading;
        // Only the reading of the point still waiting for it counts.
        if (m_slot == Slot::Pending && reading == m_asked) {
            m_slot = Slot::Back;
            m_value = degrees;
        }
        m_changed.notify_all();
    }
}
