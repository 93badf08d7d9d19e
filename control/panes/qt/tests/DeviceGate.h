#pragma once
// Every exchange of a fake device passes a gate: while it is shut, an
// exchange waits, as a driver waits for the reply of a device that has
// stopped answering.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace panestest {

class DeviceGate {
public:
    // Waits while the gate is shut, at most 20 s so that no test hangs.
    void Pass() { PassWithin(std::chrono::seconds(20)); }
    // As a driver waits for a reply: true when the gate opened within bound.
    bool PassWithin(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, bound, [this] { return m_open; });
    }
    void Shut() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = false;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
};

} // namespace panestest
