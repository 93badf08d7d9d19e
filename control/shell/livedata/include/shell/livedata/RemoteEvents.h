#pragma once
// The four remote events of the live-data link - 0 run started, 1 new data,
// 2 run stopped, 3 closing (livelink::RemoteEvent) - as manual-reset events
// under one lock. The main view sets and resets them; the live-data server's
// procedures wait on them for the viewer.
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
// Held waits. A wait is kept without a thread (Hold): the change that
// answers it - a Set, a run's begin or end, the closing - hands it its
// answer, on the thread that made the change, and so does its time-out, on
// the events' timer thread. That thread exists once a wait with a time-out
// was held; it sleeps until the earliest time-out held, and without a
// time-out while none is. Nothing wakes for a wait in between. The blocking
// waits (Wait, WaitForRun, WaitForRunEnd) are held waits whose thread sleeps
// until the answer comes.
//
// Threads: any thread may call anything. An answer is given without the
// events' lock, so it may call the events again.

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
#include <thread>
#include <utility>
#include <vector>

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

    // What a wait waits for.
    struct WaitFor {
        enum class Kind { Event, Run, RunEnd };
        Kind kind = Kind::Event;
        int event = 0;               // Event: the event
        livelink::RunNumber run = 0; // Run: the run after which; RunEnd: the run

        static WaitFor Event(int event) { return {Kind::Event, event, 0}; }
        static WaitFor RunAfter(livelink::RunNumber after) { return {Kind::Run, 0, after}; }
        static WaitFor EndOf(livelink::RunNumber run) { return {Kind::RunEnd, 0, run}; }
    };
    // How a wait ended: Signalled or TimedOut, and what a wait for a run
    // answers (see WaitForRun and WaitForRunEnd).
    struct WaitEnd {
        WaitResult result = WaitResult::TimedOut;
        livelink::RunAnswer answer;
    };
    using HeldWaitId = uint64_t;
    using WaitAnswer = std::function<void(const WaitEnd&)>;

    RemoteEvents() = default;
    // Lets go of the waits still held without answering them.
    ~RemoteEvents();
    RemoteEvents(const RemoteEvents&) = delete;
    RemoteEvents& operator=(const RemoteEvents&) = delete;

    // Events outside 0..3 are ignored (IsSet answers false).
    void Set(int event);
    void Reset(int event);
    bool IsSet(int event) const;
    // Every event reset.
    void ResetAll();

    // Answers the wait now when it can be (signalled, or timed out for a
    // time-out of 0; an event outside 0..3 times out at once). Otherwise
    // holds it - until its time-out, without one for a negative time-out -
    // and answers nullopt: answer is called once with its end, unless it is
    // withdrawn first. id names the held wait.
    std::optional<WaitEnd> Hold(const WaitFor& what, int timeoutMs, WaitAnswer answer, HeldWaitId& id);
    // Takes a held wait back: true when it was still held (its answer is
    // never called); false when it has been answered or is being answered.
    bool Withdraw(HeldWaitId id);
    // Takes a held wait back as timed out, for a holder that keeps its
    // time-out itself (it held the wait without one): what its time-out
    // answers, or nullopt when it has been answered or is being answered.
    std::optional<WaitEnd> Expire(HeldWaitId id);
    // The waits held (the blocking ones among them).
    int HeldWaits() const;

    // What the timer of the time-outs does: not started yet, asleep until a
    // wait with a time-out is held, or asleep until the earliest time-out.
    enum class Timer { Gone, Asleep, Armed };
    Timer TimerState() const;

    // Waits until the event is signalled, timeoutMs has passed (a negative
    // time-out never passes) or abandon answers true. abandon is asked before
    // the wait, after every WakeAll and at least every poll interval; it runs
    // with the events' lock held and must not touch the events. Without an
    // abandon test nothing polls. An event outside 0..3 answers TimedOut at
    // once.
    WaitResult Wait(int event, int timeoutMs, const std::function<bool()>& abandon,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(50));

    // Wakes every blocking waiter so that it asks its abandon test now.
    void WakeAll();

    // The blocking waits in progress (for tests that must know a waiter is
    // in place before they signal).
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
    using Clock = std::chrono::steady_clock;

    struct Held {
        HeldWaitId id = 0;
        WaitFor what;
        // Run: the runs numbered above this one answer the wait.
        livelink::RunNumber base = 0;
        bool timed = false;
        Clock::time_point deadline;
        WaitAnswer answer;
    };
    // Answers taken out under the lock, given after it.
    using Answers = std::vector<std::pair<WaitAnswer, WaitEnd>>;
    static void Give(Answers& answers);

    std::optional<WaitEnd> HoldLocked(const WaitFor& what, int timeoutMs, WaitAnswer answer, HeldWaitId& id);
    // The end of the wait if it is answered now (applying a successful
    // wait's resets), or nullopt.
    std::optional<WaitEnd> ReadyLocked(const WaitFor& what, livelink::RunNumber base);
    WaitEnd TimedOutLocked(const Held& held) const;
    // Takes every held wait for a run that the book answers now.
    void AnswerRunsLocked(Answers& answers);
    // Takes the held wait at index out of the list.
    Held TakeLocked(size_t index);
    void ConsumeLocked(int event);
    const LiveRun* FindLocked(livelink::RunNumber run) const;

    // A held wait's blocking form.
    WaitEnd Block(const WaitFor& what, int timeoutMs, const std::function<bool()>& abandon,
                  std::chrono::milliseconds poll);

    // The timer thread: answers the waits whose time-out has passed.
    void KeepTime();

    mutable std::mutex m_lock;
    std::condition_variable m_changed; // a blocking wait's answer, WakeAll
    bool m_set[kCount] = {};
    int m_waiters = 0;

    std::vector<Held> m_held; // in the order they came
    HeldWaitId m_lastId = 0;

    std::thread m_timer;
    std::condition_variable m_timerWake;
    Timer m_timerState = Timer::Gone;
    Clock::time_point m_timerDeadline; // while armed
    bool m_timerStop = false;

    std::deque<LiveRun> m_runs; // oldest first
    livelink::RunNumber m_newest = 0;
    bool m_closing = false;
};
