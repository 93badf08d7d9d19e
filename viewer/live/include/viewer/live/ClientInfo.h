#pragma once
// The receiver of a running measurement's data on the viewer's side: the
// live data store rebuilt from the text the control program sends, the data
// file name of the run, and the hand-over flag between the client thread and
// the window that draws the store.
//
// Threads. The client thread writes (AppendText, UnpackPoints, SetFileName);
// the GUI thread reads. Point blocks are written into the store under
// StoreLock(), and a reader of the store's values takes the same lock. A new
// store is always a new object: a reader that keeps its shared reference to
// an older one is never disturbed by the replacement.

#include "datamodel/DataStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The events of the live client, fired on the live callback register as
// (code, value): value is 0, but for LiveSessionClosed, whose value is the
// number the receiver hands back to TakenSessionClosed.
enum LiveEvent : int {
    LiveLinkLost = 1,      // a call on the link failed; the thread ends
    LiveFileName = 2,      // a session opened; FileName() holds the run's name
    LiveSessionClosed = 3, // the session of one acquisition was closed
    LiveServerClosed = 4,  // the control program closed; the thread ends quietly
    LiveHeaderReady = 8,   // a new store was built from the header text
    LiveStoreComplete = 9, // a new store was built from the complete text
};

class CClientInfo {
public:
    // The most text one store may take: the .dsx reader's 256 MiB of values
    // and room for a header of 16 MiB.
    static constexpr size_t kMaxText = static_cast<size_t>(DataStore::kMaxValueBytes) + (16u << 20);

    CClientInfo() = default;
    virtual ~CClientInfo() = default;
    CClientInfo(const CClientInfo&) = delete;
    CClientInfo& operator=(const CClientInfo&) = delete;

    // Starts a session: the name as the server reported it; any text left
    // from an earlier session is dropped.
    void SetFileName(std::string name);
    std::string FileName() const;

    // Takes a piece of the data-store text. With last, the text received so
    // far is read as a .dsx store (headerOnly: dimensions, properties and
    // remarks, values zero) and becomes the live store; the text is then
    // cleared for the next one. Answers true when a store was built. A text
    // that cannot be read, or one that grew beyond kMaxText, builds no store
    // and leaves none (logged).
    bool AppendText(std::string_view piece, bool headerOnly, bool last);

    // Writes a block of pointCount points into the live store: each point is
    // N little-endian int32 indices (one per dimension) and M little-endian
    // float values (one per property). The block is taken only when its size
    // is exactly pointCount * 4 * (N + M) bytes, at most the link's 24576,
    // and every index lies within its dimension; otherwise, and when there is
    // no store, nothing is written (logged). Answers the points written; sets
    // the data-ready flag when that is above 0.
    int UnpackPoints(std::string_view block, int32_t pointCount);

    // Whether the live store has a dimension whose first word is
    // "Temperature" (false without a store).
    bool HasTemperatureDimension() const;

    void SetDataReady(bool ready) { m_dataReady.store(ready); }
    bool IsDataReady() const { return m_dataReady.load(); }

    // The live store (null when none); may be called with StoreLock() held.
    // Hold StoreLock() while reading its values.
    std::shared_ptr<DataStore> Store() const;
    std::mutex& StoreLock() const { return m_storeLock; }

    // One run after the other. A receiver that handles the events later, on
    // its own thread, reads the name and the store of the run an event is
    // about only if the client waits before it writes the next run's: a
    // receiver that says so (SetTakesRunsInTurn) hands back the value of
    // each LiveSessionClosed once it has handled it, and the client opens
    // no next session before. A receiver that does not say so is not
    // waited for.
    void SetTakesRunsInTurn(bool inTurn) { m_inTurn.store(inTurn); }
    bool TakesRunsInTurn() const { return m_inTurn.load(); }
    // The client thread: the value of the next LiveSessionClosed.
    uint64_t NextSessionClosed() { return m_closedFired.fetch_add(1) + 1; }
    // The receiver: the LiveSessionClosed of this value (and those before)
    // is handled; 0 is nothing.
    void TakenSessionClosed(uint64_t value);
    // Whether the receiver has handled the LiveSessionClosed of value (or
    // does not take runs in turn).
    bool IsSessionClosedTaken(uint64_t value) const { return !m_inTurn.load() || m_closedTaken.load() >= value; }

    // Forgets store, name, text and flag (between tests and runs).
    void Reset();
    // Lowers the text limit below kMaxText (tests).
    void SetTextLimit(size_t limit) { m_textLimit = limit < kMaxText ? limit : kMaxText; }

private:
    mutable std::mutex m_storeLock;   // the store's values and its replacement
    mutable std::mutex m_pointerLock; // the pointer alone, taken inside m_storeLock
    std::shared_ptr<DataStore> m_store;
    mutable std::mutex m_nameLock;
    std::string m_fileName;
    std::string m_text;        // the client thread's own
    bool m_textTooLong = false; // the client thread's own
    size_t m_textLimit = kMaxText;
    std::atomic<bool> m_dataReady{false};
    std::atomic<bool> m_inTurn{false};
    std::atomic<uint64_t> m_closedFired{0};
    std::atomic<uint64_t> m_closedTaken{0};
};

// The process-wide receiver of live data.
CClientInfo& LiveClientInfo();

// The part of a name from the server that may name a file in the working
// folder: its last component (after the last '/' or '\'), cut at a zero
// byte; empty for an empty name and for "." and "..".
std::string LiveFileLeafName(std::string_view name);
