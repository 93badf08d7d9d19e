#pragma once
// The blocking client of the live-data link: one method per procedure of the
// LiveDataLink service (LiveDataLink.proto), each a single call that waits
// for its reply.
//
// Failures. A call that does not complete - the server cannot be reached or
// went away, it refused this peer or a call without the right credential
// (UNAUTHENTICATED, kUnauthenticated), the call was cancelled or ran past its
// bound - throws LiveLinkError with the gRPC status code. So does a reply
// that breaks the link's limits (a name of 1024 bytes or more, a text piece
// or point block over 24576 bytes, a point over 1024 bytes, a point count
// that does not fit its block), with the code kProtocolError; the caller can
// therefore copy every reply into buffers of the sizes in LiveDataWire.h.
// Statuses and false answers are not failures: they are returned.
//
// Bounds. Every call but an infinite WaitForEvent has a deadline: the
// options' call bound, plus the time-out for a bounded WaitForEvent. An
// infinite wait ends with the event, the server's shutdown, or CancelCalls
// from another thread.
//
// Threads. Every method may be called from any thread, several at once;
// the watch of the program's end is one thread's at a time.

#include "livelink/LiveDataWire.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace livelink {

class LiveLinkError : public std::runtime_error {
public:
    // The code of a reply that breaks the link's limits (gRPC codes are 0..16).
    static constexpr int kProtocolError = -1;
    // The code of a wait the server refused because it holds all the waits
    // it may (gRPC's RESOURCE_EXHAUSTED).
    static constexpr int kBusy = 8;
    // The code of a call the server refused for want of its credential
    // (gRPC's UNAUTHENTICATED).
    static constexpr int kUnauthenticated = 16;
    // The code of a procedure the server does not have (an older control
    // program: gRPC's UNIMPLEMENTED).
    static constexpr int kUnimplemented = 12;
    // The code of a call that ran past its bound (gRPC's DEADLINE_EXCEEDED).
    static constexpr int kTooSlow = 4;

    LiveLinkError(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    // The gRPC status code, or kProtocolError.
    int Code() const { return m_code; }

private:
    int m_code;
};

struct LiveClientOptions {
    // The bound of every call but an infinite wait.
    std::chrono::milliseconds callBound{10000};
    // The control program's credential (LiveLinkAccess.h), sent with every
    // call: the text itself, or, when credentialFile is set, read from that
    // file before the first call and again when the server refuses a call
    // for want of it (the program has started listening anew since): the
    // call is then made once more with the new credential.
    std::string credential{};
    std::string credentialFile{};
};

// Turns gRPC's backup polls of client channels off (a timer every five
// seconds, which wakes a program at rest), unless the environment names
// their interval. For a program whose client keeps a call in progress on the
// link while it follows the control program (that call polls the
// connection): called first thing in main, before any other thread runs
// and before gRPC starts.
void TurnOffBackupPolls();

class LiveDataClient {
public:
    // target: "host:port" (see ComposeAddress) or the local link's
    // "unix:<socket>" (LocalLinkTarget). No connection is made until the
    // first call.
    explicit LiveDataClient(const std::string& target, LiveClientOptions options = {});
    ~LiveDataClient();
    LiveDataClient(const LiveDataClient&) = delete;
    LiveDataClient& operator=(const LiveDataClient&) = delete;

    // True with a new session id in session; false (session 0) when the
    // control program has nothing to serve.
    bool OpenSession(SessionId& session);
    // The session's data file name (at most kFileNameBufferSize - 1 bytes);
    // empty without one or for an unknown session.
    std::string GetFileName(SessionId session);
    // True when the event (0..3) was signalled within timeoutMs
    // (kWaitInfinite: no bound); false otherwise, and for an event outside
    // 0..3 or a time-out below kWaitInfinite. session: the caller's open
    // session (0 for none), whose own wait the server keeps for it. A
    // server that holds all the waits it may throws LiveLinkError with
    // RESOURCE_EXHAUSTED (kBusy): the link is fine, the wait can be tried
    // again (a time-out of 0 is never refused).
    bool WaitForEvent(int event, int timeoutMs, SessionId session = 0);
    // One step of the text transfer: the status, with the piece of text (at
    // most kTransferBufferSize bytes) in text.
    int32_t GetDataStoreText(SessionId session, std::string& text, bool headerOnly);
    // The next block of points: the status, the bytes in block and the
    // number of points in pointCount (at most kMaxPointsPerBlock).
    int32_t ReadPoints(SessionId session, std::string& block, int32_t& pointCount);
    // The next point: the status, its bytes in point.
    int32_t ReadPoint(SessionId session, std::string& point);
    // Closes the session and sets it to 0; false for an unknown session.
    bool CloseSession(SessionId& session);
    // Asks the control program to shut its connections down.
    void ShutdownNotice();

    // The runs (see LiveDataLink.proto). The first run numbered above after
    // (0: the run going on now or the next), within timeoutMs; the end of a
    // run; a session on a run's store (false when the server no longer holds
    // it). The waits are bounded and refused as WaitForEvent is. A server
    // without these procedures throws with kUnimplemented.
    RunAnswer WaitForRun(RunNumber after, int timeoutMs, SessionId session = 0);
    RunAnswer WaitForRunEnd(RunNumber run, int timeoutMs, SessionId session = 0);
    bool OpenRunSession(RunNumber run, SessionId& session);

    // The watch of the program's end (see LiveDataLink.proto): one
    // WatchClosing call kept open beside the others, without a deadline.
    enum class ClosingWatch {
        None,    // none sent, or the last one was refused (busy, an older program)
        Waiting, // sent and not answered yet
        Closing, // answered: the control program closes
        Failed,  // ended without that answer: the link broke, or it was cancelled
    };
    // Sends a watch unless one is waiting or has heard the end; returns at
    // once.
    void WatchClosing();
    // How the watch stands, waiting at most wait for its answer.
    ClosingWatch ClosingWatchState(std::chrono::milliseconds wait);

    // Cancels every call that is in progress at this moment, on any thread;
    // each of them throws LiveLinkError (code CANCELLED). Later calls run as
    // usual.
    void CancelCalls();
    // Cancels every call in progress, and every call made from now on until
    // AllowCalls, which then throws LiveLinkError (CANCELLED) at once
    // without reaching the server: for an owner that stops the thread making
    // the calls, whose next call may begin just after the cancel. The watch
    // of the program's end is cancelled with the calls in progress.
    void RefuseCalls();
    void AllowCalls();

    const std::string& Target() const { return m_target; }

private:
    class Impl;
    std::string m_target;
    std::unique_ptr<Impl> m_impl;
};

} // namespace livelink
