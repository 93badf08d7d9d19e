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
// The events are flags: a waiter's success resets them for everybody, so a
// viewer can miss a run that starts the moment the last one ended. The runs
// are therefore also kept in a book: each run a viewer follows has a number
// (from 1, growing with each run of the program), the store and name it is
// served under, and whether it has ended (with the name it was stored
// under). A viewer asks for the run after the last one it followed and so
// never misses one. The book keeps the last kRunsKept runs, and the stores
// of the last kRunStoresKept of them (a session holds its own reference to
// its store). Close marks the program's end: every wait for a run answers
// ServerClosing from then on, until Reopen.
//
// Threads: any thread may call anything.

#include "livelink/LiveDataWire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class DataStore;

// One run in the book.
struct LiveRun {
    livelink::RunNumber number = 0;
    std::shared_ptr<DataStore> store; // null once the book let it go
    // The name the run was started under, the one it was stored under once
    // it is stored.
    std::string fileName;
    bool ended = false;
    uint64_t generation = 0; // the live-point table's run (LivePointTable::Generation)
};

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

    // ---- The runs ----
    static constexpr size_t kRunsKept = 16;
    static constexpr size_t kRunStoresKept = 2;

    // A run has started: served with store under fileName, its points in the
    // live-point table's current run. A number not above the newest one is
    // ignored.
    void BeginRun(livelink::RunNumber run, std::shared_ptr<DataStore> store, std::string fileName);
    // The run has ended, stored under storedName ("": it keeps its name).
    void EndRun(livelink::RunNumber run, const std::string& storedName);
    // The program is closing (the server shuts its connections down), and
    // no longer.
    void Close();
    void Reopen();
    bool IsClosing() const;
    livelink::RunNumber NewestRun() const;
    std::optional<LiveRun> FindRun(livelink::RunNumber run) const;
    // The newest run served with this store (nullopt: none).
    std::optional<LiveRun> RunOfStore(const DataStore* store) const;

    // Waits for the first run numbered above after (0: the run going on, or
    // the next to start); answer is set on Signalled (the run, Going or
    // Ended, or ServerClosing) and on TimedOut (None, the newest run's
    // number). abandon as for Wait.
    WaitResult WaitForRun(livelink::RunNumber after, int timeoutMs, const std::function<bool()>& abandon,
                          livelink::RunAnswer& answer,
                          std::chrono::milliseconds poll = std::chrono::milliseconds(50));
    // Waits for the end of run: Ended (a run the book does not hold counts as
    // ended), or ServerClosing; Going on TimedOut.
    WaitResult WaitForRunEnd(livelink::RunNumber run, int timeoutMs, const std::function<bool()>& abandon,
                             livelink::RunAnswer& answer,
                             std::chrono::milliseconds poll = std::chrono::milliseconds(50));

private:
    void ConsumeLocked(int event);
    // Waits until ready answers true (Signalled), the time-out or abandon.
    WaitResult WaitUntil(int timeoutMs, const std::function<bool()>& ready, const std::function<bool()>& abandon,
                         std::chrono::milliseconds poll, std::unique_lock<std::mutex>& hold);
    const LiveRun* FindLocked(livelink::RunNumber run) const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set[kCount] = {};
    uint64_t m_sets[kCount] = {}; // Set calls so far, per event
    int m_waiters = 0;

    std::deque<LiveRun> m_runs; // oldest first
    livelink::RunNumber m_newest = 0;
    bool m_closing = false;
};
