#pragma once
// The live-data server's sessions: one record per opened session, named by
// a random 64-bit id, in a table of bounded size that lets the oldest
// session go when a new one needs room.

#include "livelink/LiveDataWire.h"
#include "shell/livedata/LiveDataServer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

class DataStore;

struct LiveSession {
    // Taken by every procedure that uses the session, so that two calls on
    // one session do not interleave.
    std::mutex lock;

    std::shared_ptr<DataStore> store; // the view's store when opened
    std::string fileName;
    uint64_t generation = 0; // the live-point table's run when opened
    int nextPoint = 0;

    // The text transfer: prepared text and the read position; textReady is
    // false in the prepare phase.
    bool textReady = false;
    std::string text;
    size_t textOffset = 0;

    // Rows skipped because they named no point of the store (reported once).
    int64_t skippedRows = 0;
};

class LiveDataServer::Sessions {
public:
    explicit Sessions(size_t capacity) : m_capacity(capacity) {}

    // Adds the session under a new id and answers it; the oldest session
    // goes first when the table is full.
    livelink::SessionId Add(std::shared_ptr<LiveSession> session);
    // Null for an id the table does not hold (0 included).
    std::shared_ptr<LiveSession> Find(livelink::SessionId id) const;
    bool Remove(livelink::SessionId id);
    void Clear();
    size_t Count() const;

private:
    livelink::SessionId NewIdLocked();

    const size_t m_capacity;
    mutable std::mutex m_lock;
    std::unordered_map<livelink::SessionId, std::shared_ptr<LiveSession>> m_sessions;
    std::deque<livelink::SessionId> m_order; // oldest first
    std::random_device m_random;
};
