#pragma once
// What a device page's model asks of its window while it works on the
// service worker: that its controls be shown again, that it join or leave a
// poll list, that a message go to the control program's main window. The Qt
// page passes each on to the GUI thread; tests record them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>

namespace support {
class Clock;
}

namespace service {

// The private messages the pages post to the control program's main window
// (the shell's WM_MONO_WAVELENGTH, WM_MONO_BANDWIDTH, WM_EMMONO_WAVELENGTH).
inline constexpr unsigned kMainMonoWavelength = 0x52C;
inline constexpr unsigned kMainMonoBandwidth = 0x52A;
inline constexpr unsigned kMainEmMonoWavelength = 0x4CF;
// The wavelength posted when the monochromator is at none it knows (parked,
// homed, or its drive moved alone): the main window says it is not known.
inline constexpr double kWavelengthNotKnown = std::numeric_limits<double>::quiet_NaN();

// Polls busy every step until it answers false: true then; false when bound
// has passed first, or a stop was asked for.
bool WaitWhileBusy(support::Clock& clock, const std::stop_token& stop,
                   const std::function<bool()>& busy, std::chrono::milliseconds step,
                   std::chrono::milliseconds bound);

struct PageHooks {
    std::function<void()> changed;                          // the state changed
    std::function<void(int list)> joinPoll;                 // AddPollWindow
    std::function<void()> leavePoll;                        // RemovePollWindow
    std::function<void(unsigned message, double value)> postMain; // a double to the main window

    void Changed() const {
        if (changed)
            changed();
    }
    void JoinPoll(int list) const {
        if (joinPoll)
            joinPoll(list);
    }
    void LeavePoll() const {
        if (leavePoll)
            leavePoll();
    }
    void PostMain(unsigned message, double value) const {
        if (postMain)
            postMain(message, value);
    }
};

// The state of a page model, read by its window while the worker changes it.
template <class State> class GuardedState {
public:
    State Snapshot() const {
        std::lock_guard lock(m_lock);
        return m_state;
    }
    template <class Fn> void Edit(Fn fn) {
        std::lock_guard lock(m_lock);
        fn(m_state);
    }
    template <class Fn> auto Read(Fn fn) const {
        std::lock_guard lock(m_lock);
        return fn(m_state);
    }

private:
    mutable std::mutex m_lock;
    State m_state;
};

} // namespace service
