#pragma once
// A host that records what a pane's model sends out and runs its timed
// steps when the test says so, on a fake clock. Every message posted to the
// pane's own window is in toSelf (number and words, in order); those posted
// with a typed value are also in valuesToSelf whole; those sent (handled at
// once) are in sentToSelf.

#include "panes/PaneHost.h"

#include <functional>
#include <utility>
#include <vector>

struct Posted {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Posted&) const = default;
    // The number and words of a message forwarded whole.
    static Posted Of(const PrivateMessage& m) { return {m.message, m.wParam, m.lParam}; }
};

class FakePaneHost : public PaneHost {
public:
    void PostToView(unsigned m, uintptr_t w, intptr_t l) override { toView.push_back({m, w, l}); }
    intptr_t SendToView(unsigned m, uintptr_t w, intptr_t l) override {
        sentToView.push_back({m, w, l});
        return 0;
    }
    intptr_t SendToSelf(unsigned m, uintptr_t w, intptr_t l) override {
        sentToSelf.push_back({m, w, l});
        return 0;
    }
    void PostToSelf(unsigned m, uintptr_t w, intptr_t l) override { toSelf.push_back({m, w, l}); }
    void PostMessageToSelf(PrivateMessage m) override {
        toSelf.push_back(Posted::Of(m));
        valuesToSelf.push_back(std::move(m));
    }
    void BeginBusy() override { ++busy; }
    void EndBusy() override { --busy; }
    void SetWaitCursor(bool on) override { cursor += on ? 1 : -1; }
    void Beep() override { ++beeps; }
    support::Clock& GetClock() override { return clock; }
    void RunAfter(std::chrono::milliseconds delay, std::function<void()> step) override {
        timers.emplace_back(delay, std::move(step));
    }
    std::string UserDataFolder() const override { return userFolder; }
    std::string ConfigFolder() const override { return configFolder; }
    bool IsAdministrator() const override { return administrator; }
    int ViewSequencingMode() const override { return viewMode; }
    bool DeviceServiceOpen() const override { return deviceServiceOpen; }
    std::string SupportAddress() const override { return "support@example.org"; }

    // Runs the pending timed steps (and those they add) in order, moving the
    // clock by each step's delay; stops after limit steps.
    int RunTimers(int limit = 100000) {
        int run = 0;
        while (!timers.empty() && run < limit) {
            auto [delay, step] = std::move(timers.front());
            timers.erase(timers.begin());
            clock.Advance(delay);
            step();
            ++run;
        }
        return run;
    }

    std::vector<Posted> toView, sentToView, toSelf, sentToSelf;
    std::vector<PrivateMessage> valuesToSelf;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    support::FakeClock clock;
    int busy = 0;
    int cursor = 0;
    int beeps = 0;
    std::string userFolder, configFolder;
    bool administrator = false;
    int viewMode = -1;
    bool deviceServiceOpen = false;
};
