#pragma once
// What a pane's model needs from the program around it: messages to the
// main form view and to its own window (queued), the application's busy
// counter and wait cursor, the clock and one-shot timers for timed steps,
// the folders and the administrator flag. The Qt views implement it over
// the shell's guarded handles; tests fake it.

#include "shell/PrivateMessages.h"
#include "support/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class PaneHost {
public:
    virtual ~PaneHost() = default;

    // Queued message to the main form view; dropped when there is none.
    virtual void PostToView(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    // Message to the main form view, handled before the call returns; 0
    // when there is no view.
    virtual intptr_t SendToView(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    // Message to the pane's own window, handled before the call returns;
    // 0 once the window has gone. The GUI thread only: for what the window
    // must know before the caller goes on (the sequencing mode).
    virtual intptr_t SendToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    // Queued message to the pane's own window; dropped once it has gone.
    // Safe from any thread (engine and device callbacks post through it).
    virtual void PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    // The same for a whole message, typed value and all. Safe from any
    // thread.
    virtual void PostMessageToSelf(PrivateMessage message) = 0;
    // Queued message M with its value to the pane's own window.
    template <unsigned M> void PostValueToSelf(MessageValueT<M> value) {
        PostMessageToSelf(PrivateMessage::Make<M>(std::move(value)));
    }

    virtual void BeginBusy() {}
    virtual void EndBusy() {}
    virtual void SetWaitCursor(bool /*on*/) {}
    virtual void Beep() {}

    virtual support::Clock& GetClock() { return support::SystemClock(); }
    // Device work of timed steps runs on a worker thread of their own (the
    // program's windows); without one (tests) it runs in the step.
    virtual bool HasDeviceWorker() const { return false; }
    // Runs step once after delay on the pane's thread, unless the pane has
    // gone by then.
    virtual void RunAfter(std::chrono::milliseconds delay, std::function<void()> step) = 0;

    // The user's roaming data folder and the configuration folder; empty
    // when unknown.
    virtual std::string UserDataFolder() const { return {}; }
    virtual std::string ConfigFolder() const { return {}; }
    virtual bool IsAdministrator() const { return false; }
    // The sequencing mode the main form view holds (-1 unknown).
    virtual int ViewSequencingMode() const { return -1; }
    // The device service window is open (its thread still runs).
    virtual bool DeviceServiceOpen() const { return false; }
    // The maker's support address, as the installation's settings give it.
    virtual std::string SupportAddress() const { return {}; }
};

// Registers (on) or removes the host for engine events 0, 1 and 2 (ready,
// aborted, finished); each event posts WM_ACQUIRE_EVENT (event id, value)
// to the host's own window. Callable twice in a row either way.
void SubscribeEngineEvents(PaneHost& host, bool on);

// The state of one button or box as the model wants it shown.
struct ControlState {
    bool enabled = true;
    std::string text;
};
