#pragma once
// The live-data server's sessions: one record per opened session, named by
// a random 64-bit id, in a table of bounded size that lets the oldest
// session go when a new one needs room. The table also keeps the account
// of the prepared texts the sessions hold, so that the server can let go
// of the texts of idle sessions and keep their total within a budget.

#include "livelink/LiveDataWire.h"
#include "shell/livedata/LiveDataServer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class DataStore;

// The prepared texts of every session of a server: the bytes held, and the
// bytes let go (texts and the store copies they were made from) since the
// server last gave freed memory back to the system.
struct LiveTextAccount {
    std::atomic<int64_t> held{0};
    std::atomic<int64_t> released{0};
};

struct LiveSession {
    // account: where the session's text is counted (none: not counted).
    explicit LiveSession(LiveTextAccount* account = nullptr) : texts(account) {}
    ~LiveSession() { DropText(); }
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Taken by every procedure that uses the session, so that two calls on
    // one session do not interleave.
    std::mutex lock;

    std::shared_ptr<DataStore> store; // the view's store when opened
    std::string fileName;
    uint64_t generation = 0; // the live-point table's run when opened
    livelink::RunNumber run = 0; // the run the session is bound to (0: none known)
    uint64_t epoch = 0;      // the compaction of the run that nextPoint counts in
    int nextPoint = 0;       // the next row of the table to send
    bool lastSent = false;   // the run's last points went (status 6)

    // The text transfer: prepared text and the read position; textReady is
    // false in the prepare phase. textDropped: the server let the prepared
    // text go (idle, or room for others) while it was being read.
    bool textReady = false;
    std::string text;
    size_t textOffset = 0;
    bool textDropped = false;

    // Rows skipped because they named no point of the store (reported once).
    int64_t skippedRows = 0;

    // The peer that opened the session, and when a procedure last used it
    // (steady clock, ms). Set by the table.
    std::string peer;
    std::atomic<int64_t> lastUsedMs{0};
    // Where the session stands among all the table ever added (1 for the
    // first). Set by the table.
    uint64_t ordinal = 0;
    // Set when the table lets the session go (closed, its peer gone, pushed
    // out); its own waits then end.
    std::atomic<bool> closed{false};

    // The session's own waits hear of its end: hook is called once the
    // table has let the session go (true), or not kept when it has gone
    // already (false). ForgetClosed takes a hook back (key names it).
    bool OnClosed(uintptr_t key, std::function<void()> hook);
    void ForgetClosed(uintptr_t key);
    // Called by the table, without its lock, once it has let the session
    // go: calls the hooks.
    void Closed();

    // The text, counted in the server's total (the lock held).
    void HoldText(std::string prepared);
    // Lets the text go (the lock held); a transfer in progress learns of it
    // at its next read.
    void DropText();
    size_t HeldTextSize() const { return text.size(); }

private:
    LiveTextAccount* texts;
    std::mutex m_hookLock;
    std::map<uintptr_t, std::function<void()>> m_closedHooks;
};

class LiveDataServer::Sessions {
public:
    explicit Sessions(size_t capacity) : m_capacity(capacity) {}

    // Adds the session under a new id and answers it; the oldest session
    // goes first when the table is full.
    livelink::SessionId Add(std::shared_ptr<LiveSession> session);
    // Null for an id the table does not hold (0 included); marks the
    // session used.
    std::shared_ptr<LiveSession> Find(livelink::SessionId id) const;
    // As Find, but the session does not count as used (a wait).
    std::shared_ptr<LiveSession> Peek(livelink::SessionId id) const;
    bool Remove(livelink::SessionId id);
    // Every session the peer opened among the first openedUpTo the table
    // added (see Added); answers how many went. A peer's name (a descriptor
    // number, a port) is given again to a later connection once its own
    // has closed, so sessions added since are not told apart from another
    // viewer's.
    size_t RemovePeer(const std::string& peer, uint64_t openedUpTo);
    void Clear();
    size_t Count() const;
    // Every session ever added (a count that only grows).
    uint64_t Added() const;

    // A new session counting its text in this table's total.
    std::shared_ptr<LiveSession> NewSession() { return std::make_shared<LiveSession>(&m_texts); }
    // The prepared text all sessions hold, in bytes.
    int64_t HeldTextBytes() const { return m_texts.held.load(); }
    // Counts bytes of preparation let go besides the texts (store copies).
    void NoteReleased(int64_t bytes) { m_texts.released.fetch_add(bytes); }
    // True, once, when at least bytes have been let go since the last
    // true answer: time to give freed memory back.
    bool TakeReleased(int64_t bytes);
    // The bytes let go since the memory was last given back.
    int64_t ReleasedBytes() const { return m_texts.released.load(); }
    // Lets go of the texts of sessions unused for idleMs or longer.
    void DropIdleTexts(int64_t nowMs, int64_t idleMs);
    // While the texts held exceed budget bytes, lets go of the text of the
    // session used longest ago, keep excepted. A session busy in a
    // procedure keeps its text.
    void TrimTexts(int64_t budget, const LiveSession* keep);

    static int64_t NowMs();

private:
    livelink::SessionId NewIdLocked();
    // Tells the sessions the table let go that they are closed.
    static void TellClosed(const std::vector<std::shared_ptr<LiveSession>>& leaving);
    std::vector<std::shared_ptr<LiveSession>> Snapshot() const;

    const size_t m_capacity;
    // Before the sessions: they count down into it as they go.
    LiveTextAccount m_texts;
    mutable std::mutex m_lock;
    std::unordered_map<livelink::SessionId, std::shared_ptr<LiveSession>> m_sessions;
    std::deque<livelink::SessionId> m_order; // oldest first
    uint64_t m_added = 0;
    std::random_device m_random;
};
