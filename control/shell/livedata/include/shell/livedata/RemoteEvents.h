#pragma once
// The four remote events of the live-data link - 0 run started, 1 new data,
// 2 run stopped, 3 closing (livelink::RemoteEvent) - as manual-reset events
// under one lock with one condition variable. The main view sets and resets
// them; the live-data server's procedures wait on them for the viewer.
//
// A Set releases every wait that is in progress on that event, even when the
// event is reset again before a waiter gets to run. A wait that succeeds
// applies the link's rules at once, under the lock: a wait for 0 resets 1, 2
// and 3 (0 stays set); a wait for 2 or 3 resets 0 (and its own event stays
// set); a wait for 1 resets 1.
//
// Threads: any thread may call anything.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class RemoteEvents {
public:
    static constexpr int kCount = 4;

    enum class WaitResult {
        Signalled,
        TimedOut,
        Abandoned, // the abandon test answered true
    };

    RemoteEvents() = default;
    RemoteEvents(const RemoteEvents&) = delete;
    RemoteEvents& operator=(const RemoteEvents&) = delete;

    // Events outside 0..3 are ignored (IsSet answers false).
    void Set(int event);
    void Reset(int event);
    bool IsSet(int event) const;
    // Every event reset.
    void ResetAll();

    // Waits until the event is signalled, timeoutMs has passed (a negative
    // time-out never passes) or abandon answers true. abandon is asked before
    // the wait, after every WakeAll and at least every poll interval; it runs
    // with the events' lock held and must not touch the events. An event
    // outside 0..3 answers TimedOut at once.
    WaitResult Wait(int event, int timeoutMs, const std::function<bool()>& abandon,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(50));

    // Wakes every waiter so that it asks its abandon test now.
    void WakeAll();

    // The Wait calls in progress (for tests that must know a waiter is in
    // place before they signal).
    int WaiterCount() const;

private:
    void ConsumeLocked(int event);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set[kCount] = {};
    uint64_t m_sets[kCount] = {}; // Set calls so far, per event
    int m_waiters = 0;
};
