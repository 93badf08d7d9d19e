#pragma once
// The live-data server: the LiveDataLink service (support/livelink) of the
// control program, through which the viewer follows a running measurement.
//
// Life: the view calls StartServer (state 1, configured), then
// AcceptConnections, which listens on the settings' address (state gains 4),
// and ShutdownConnections at the end or on a viewer's shutdown notice
// (state 2). StartServer and AcceptConnections again start anew. A failure
// to listen shows "failed to setup the server ..." with the code 0x10500100,
// reports a diagnostic line and leaves the state at 2; the program goes on.
//
// Sessions. OpenSession gives a random 64-bit id naming a session on the
// view's current store. The table holds at most kMaxSessions; the oldest
// session goes when a new one needs room. A session holds a shared
// reference to its store, so the store lives as long as the session does.
// Each session has its own text transfer and its own next point.
//
// Points. A session reads the rows of the process-wide live-point table
// (acquisition/LivePointTable.h) that are counted when it asks (acquire
// ordering), never past the table's rows, and only of the run that was in
// the table when it was opened. Each point carries exactly the session
// store's dimension count of indices, followed by one float per property:
// the table's columns are matched to the store's dimensions in order,
// columns beyond the store's dimensions are left out, and a dimension
// without a column takes position 0 when it has a single value. A row with
// an index outside the store is skipped. Once the view's store is another
// one, or the table holds another run, a point read answers 6 with no
// points (the session's run is over for it); text reads still serve the
// session's own store. A point of size zero, over 1024 bytes for ReadPoint
// or over 24576 bytes for ReadPoints answers 3.
//
// Text. The first GetDataStoreText of a transfer copies the session's store
// (CopyRunStore: under the engines' lock, AcquireCriticalSection, a slice at
// a time; for a header's text without its values), renews the copy's file
// attributes and writes it in the QelBinaryX form; the next calls return it
// in pieces of at most 24576 bytes, then status 1.
//
// The engines' lock. A point read packs the values under the engines' lock,
// and a text transfer copies the store under it, a slice at a time. An engine holds that lock
// for a whole step, and some steps take seconds (the monochromator flying
// back between two repeats of a scan waits for the drive under it). A read
// never waits behind such a step: it waits for the lock at most
// kEngineLockWait, then answers that the points are still to come (4 with
// no points; the same rows are read at the next call) or, for a text not
// yet prepared, 0 with nothing prepared (the next call tries again). So
// every call is answered well within a viewer's call bound, and a slow
// engine step is never taken for a lost link.
//
// Peers. The link belongs to the user who runs the program (see
// livelink/LiveLinkAccess.h). By default the server listens on the socket in
// the settings' link folder, the user's private folder, so each user's
// program has a link of its own; it takes a connection only from a process
// of its own user or of an account the settings allow (its uid, by
// SO_PEERCRED), and closes any other at once. A socket that another server
// still listens on is not taken over. Listening on a TCP port (127.0.0.1
// unless the settings name another address) is an explicit setting.
// Each time the server starts listening it makes a new credential and
// writes it to the link folder (0600); every call without it is refused
// with UNAUTHENTICATED, whichever the listener. ShutdownNotice is honoured
// only from this machine (the socket or a loopback address), and in the
// regulated mode (ComplianceFlags::cfrCompliant) only this machine is served
// at all; any other peer gets PERMISSION_DENIED.
//
// Runs. The server answers the runs of the remote events' book (see
// RemoteEvents.h): WaitForRun, WaitForRunEnd and OpenRunSession, a session
// bound to its run. A session opened with OpenSession is bound to the run
// whose store it serves, when the book knows one. GetFileName of a session
// bound to a run answers the run's name as the book has it now: the name the
// run was stored under, once it is stored. ShutdownConnections first closes
// the book, so that every wait for a run answers that the program closes,
// and gives the viewers a moment to hear it: the viewers that asked for a
// run shortly before, and those with sessions (at most kClosingHeardWait).
//
// The program's end. A WatchClosing call holds no thread while it waits: the
// server keeps it, and the closing itself answers every watch held (closing
// true) before the server stops listening; a watch that comes once the
// program closes is answered at once. A watch whose caller goes is ended (its
// peer's sessions go with it, as with a cancelled wait). The watches count
// as waits of their peers (the bounds below apply to them too).
//
// The shutdown. Once the viewers have heard the end, the server stops taking
// connections and lets the calls still in progress end (at most
// kShutdownGrace); then gRPC's server is shut down at once, closing every
// connection, also those of viewers that send nothing any more. It waits for
// no call that is not in progress (LastShutdown tells what it waited for).
//
// Waits. WaitForEvent with -1 waits until the event, the caller's
// cancellation or the server's shutdown (which answers UNAVAILABLE). The
// waits (WaitForEvent, WaitForRun, WaitForRunEnd) and the watches are held
// calls of gRPC's asynchronous API: one thread of the server's own takes
// whatever happens to them from their queue and sleeps there otherwise, so
// a wait holds no thread and nothing wakes for it while it waits. The remote
// events answer a wait with the event (RemoteEvents' held waits); the queue's
// thread keeps the time-outs, asleep until the earliest one; its caller's
// cancellation, its session's end and the server's stop end a wait as well. The other procedures are synchronous: the server
// takes at least ten of them at once, whatever the waits held. A peer still
// gets only so many waits, so that no viewer's waits are crowded out by
// another connection's:
//  - A wait that names an open session takes that session's own wait
//    (maxWaitsPerSession at once); nobody else can take it, so a viewer
//    with a session always gets its wait. The session's waits end when the
//    session does (answered false), and as sessions are bounded (the oldest
//    goes), so are these waits (at most kMaxSessions times
//    maxWaitsPerSession).
//  - Any other wait (no session, an unknown one, or its own waits taken)
//    shares the rest: at most maxWaitsPerPeer at once from one peer (one
//    connection) and maxWaits in all.
//  - A wait with a time-out of 0 only looks and is never refused.
// A wait beyond the bounds is answered at once with RESOURCE_EXHAUSTED and
// a text that says which bound it met: the caller may try again later.
//
// Memory. A session's prepared text is let go when the session's peer goes
// away (a wait of that peer ends because its caller is gone: every session
// the peer opened is closed), when the session has not been used for
// textIdle, and, oldest use first, while the texts of all sessions exceed
// textBudget (a text being prepared is always served, whatever its size).
// A transfer whose text was let go answers 3 at its next read and starts
// afresh with the following call. While a text is held, a thread of the
// server's own looks for idle texts a few times per textIdle (it sleeps
// without a time-out while none is), and once texts of a megabyte or more
// have been let go it gives the heap's free pages back to the system (the
// allocator would otherwise keep them in the pools of the threads that
// freed them). A preparation whose caller has gone (or that the server's
// shutdown overtakes) stops: before the copy, after it and every 256 KiB
// of text; it holds no text and the session's next call starts afresh.
//
// Threads: the view's thread calls StartServer, AcceptConnections and
// ShutdownConnections; the synchronous procedures run on gRPC's threads, the
// held calls on the server's queue thread. An answer given on another thread
// (the one that changes the remote events, the events' timer thread, the
// view's at the end) is handed to the queue's thread to send.
// ShutdownConnections must not be called from a procedure (it waits for
// them to end).

#include "livelink/LiveDataWire.h"
#include "shell/livedata/LiveDataSource.h"
#include "shell/livedata/RemoteEvents.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

// Where the server listens and whom it serves: the machine-wide settings
// "LiveDataAddress", "LiveDataPort" and "LiveDataUsers", and the user's
// link folder.
struct LiveServerSettings {
    enum class Mode {
        LocalSocket, // the socket in linkFolder (the default)
        Tcp,         // address:port (the explicit setting)
    };
    Mode mode = Mode::LocalSocket;
    // The user's private link folder (support::LocalLinkFolder), checked by
    // whoever chose it: the socket and the credential file go there. Empty
    // in the TCP mode: the credential is only the server's (Credential()).
    std::string linkFolder;
    std::string address = livelink::kDefaultLiveDataAddress;
    // Port 0 takes any free port (tests).
    int port = livelink::kDefaultLiveDataPort;
    // Accounts besides the program's own whose processes may connect to the
    // socket.
    std::vector<uid_t> allowedUsers;

    static LiveServerSettings Local(std::string folder) {
        LiveServerSettings settings;
        settings.linkFolder = std::move(folder);
        return settings;
    }
    static LiveServerSettings Tcp(std::string address, int port, std::string folder = {}) {
        LiveServerSettings settings;
        settings.mode = Mode::Tcp;
        settings.address = std::move(address);
        settings.port = port;
        settings.linkFolder = std::move(folder);
        return settings;
    }
};

// The settings from the texts of "LiveDataAddress", "LiveDataPort" and
// "LiveDataUsers" (nullopt for a value that is not set), without a link
// folder. Either of the first two with a value asks for the TCP mode. A
// missing or blank address is 127.0.0.1; a missing port is 50151; a port
// that is not a whole number in 1..65535 is 50151 too, with a diagnostic
// line. The users are account names or uids, separated by commas or blanks;
// an unknown name is left out with a diagnostic line.
LiveServerSettings ParseLiveServerSettings(const std::optional<std::string>& address,
                                           const std::optional<std::string>& port,
                                           const std::optional<std::string>& users = std::nullopt);

// The server's bounds (see the header's notes on waits and memory).
struct LiveServerLimits {
    int maxWaits = 32;
    int maxWaitsPerPeer = 4;
    int maxWaitsPerSession = 1;
    std::chrono::milliseconds textIdle{30000};
    int64_t textBudget = int64_t{64} << 20;
};

// The server's state record, guarded by the server's lock.
struct CServerInfo {
    bool configured = false;
    std::string address; // "host:port" or the socket's path asked for
    uint32_t status = 0; // the last failure's code, 0 for none
};

// What the last shutdown of the connections waited for.
struct LiveServerShutdown {
    // The calls in progress when the server stopped listening.
    int callsInFlight = 0;
    // Calls still in progress when their grace was over (gRPC cancels them).
    int callsCancelled = 0;
    // The time gRPC's own shutdown was given for calls in progress.
    std::chrono::milliseconds grpcGrace{0};
};

// True for a gRPC peer text of a loopback address ("ipv4:127.0.0.1:5000",
// "ipv6:[::1]:5000", an IPv4-mapped loopback, a Unix socket) or of a
// connection the server took from its own socket ("fd:<n>").
bool IsLoopbackPeer(std::string_view peer);

class LiveDataServer {
public:
    enum StateBit : int {
        StateStarted = 1,
        StateStopped = 2,
        StateAccepting = 4,
    };
    static constexpr uint32_t kSetupFailedCode = 0x10500100;
    static constexpr size_t kMaxSessions = 64;
    // The most threads the server runs for its synchronous procedures (each
    // such call takes one while it runs; the held calls take none).
    static constexpr int kMaxServerThreads = 128;
    // How long a closing server waits for its viewers to hear it.
    static constexpr std::chrono::milliseconds kClosingHeardWait{1500};
    // The longest a read waits for the engines' lock (see above).
    static constexpr std::chrono::milliseconds kEngineLockWait{200};
    // How long the shutdown lets calls in progress end.
    static constexpr std::chrono::milliseconds kShutdownGrace{2000};

    // source and events must outlive the server.
    LiveDataServer(LiveDataSource& source, RemoteEvents& events, LiveServerLimits limits = {});
    // Shuts the connections down.
    ~LiveDataServer();
    LiveDataServer(const LiveDataServer&) = delete;
    LiveDataServer& operator=(const LiveDataServer&) = delete;

    // Configures the server for settings; state = 1.
    void StartServer(const LiveServerSettings& settings);
    // When the state has 1 and not 4: listens and gains 4 (true). False when
    // not started, already listening, or listening failed (see above).
    bool AcceptConnections();
    // Stops listening and ends every session; in-flight waits end at once.
    // State = 2.
    void ShutdownConnections();

    int State() const;
    // The port listened on (the one chosen for port 0); 0 while not
    // listening or on the socket.
    int Port() const;
    // The socket listened on; empty while not listening or on a port.
    std::string SocketPath() const;
    // The credential of this listening (empty while not listening).
    std::string Credential() const;
    CServerInfo Info() const;
    // The sessions open now, and every session opened since the server was
    // made (a viewer closes one run's session and opens the next one's).
    size_t SessionCount() const;
    uint64_t SessionsOpened() const;
    // The bytes of prepared text all sessions hold.
    int64_t HeldTextBytes() const;
    // The waits in progress (shared and sessions' own).
    int WaitCount() const;
    // The texts being prepared at this moment.
    int TextsInPreparation() const;
    // The watches of the program's end held (not answered yet).
    int WatchesHeld() const;
    // The calls in progress (the watches held among them).
    int CallsInFlight() const;
    // The time-outs of held waits the server keeps (a wait that has ended
    // leaves none behind).
    int TimeOutsKept() const { return m_timeOutsKept.load(); }
    LiveServerShutdown LastShutdown() const;
    // What the idle-text sweeper does: not started, asleep while no text is
    // held, or armed (it looks every few parts of textIdle).
    enum class Sweeper { Gone, Asleep, Armed };
    Sweeper SweeperState() const;

private:
    class Service;
    class Sessions;
    struct Listener;
    class HeldCall;
    class CallInFlight;

    // Starts the gRPC server of listener on the settings' port, or (port
    // 0 in local mode) on no port at all; false with why.
    bool StartTcp(Listener& listener, const std::string& address, std::string& why);
    bool StartLocal(Listener& listener, std::string& why);
    // Removes the files of a listening that has ended (the socket and the
    // credential file, as far as they are still its own).
    static void RemoveLinkFiles(const Listener& listener);

    // Admits one more wait of the peer, on the session's own waits when
    // session (its id) is open and has one free; an empty text, or why
    // not. ownWait tells which kind was admitted.
    std::string AdmitWait(const std::string& peer, livelink::SessionId session, bool& ownWait);
    void EndWait(const std::string& peer, livelink::SessionId session, bool ownWait);
    // The idle-text sweeper's loop (until the server stops listening).
    void SweepTexts();
    void StopSweeper();
    // Wakes the sweeper for a text held or memory let go.
    void ArmSweeper();
    // True while the sweeper has work: a text held, or memory to give back.
    bool SweepNeeded() const;

    LiveDataSource& m_source;
    RemoteEvents& m_events;
    const LiveServerLimits m_limits;
    std::unique_ptr<Sessions> m_sessions;

    mutable std::mutex m_waitLock;
    int m_waits = 0; // shared waits
    std::map<std::string, int> m_peerWaits;
    int m_sessionWaits = 0; // waits of sessions of their own
    std::map<livelink::SessionId, int> m_waitsOfSession;

    // The watches of the program's end held, and whether the program's end
    // has answered them (a watch that comes later is answered at once).
    mutable std::mutex m_watchLock;
    std::vector<std::shared_ptr<HeldCall>> m_watches;
    bool m_watchesAnswered = false;
    // Answers every watch held: the program closes (or the status).
    void AnswerWatches();

    // The calls in progress, and what the last shutdown waited for.
    mutable std::mutex m_flightLock;
    std::condition_variable m_flightEnded;
    int m_callsInFlight = 0;
    LiveServerShutdown m_lastShutdown;
    // Waits (at most grace) until no call is in progress; the calls in
    // progress at the start and at the end.
    LiveServerShutdown WaitForCallsInFlight(std::chrono::milliseconds grace);

    // The calls held, waits and watches (answered UNAVAILABLE when the
    // server stops; one that comes later is answered so at once).
    mutable std::mutex m_heldLock;
    std::vector<std::shared_ptr<HeldCall>> m_heldCalls;
    bool m_heldStopped = false;
    // Keeps the call until it is over; false once the server has stopped.
    bool KeepHeld(std::shared_ptr<HeldCall> call);
    // The call is over: no longer held (nor a watch).
    void ForgetHeld(const HeldCall* call);
    // Answers every call held: the server stops.
    void StopHeldWaits();
    // The held calls' queue: its thread's loop, and its end once the
    // gRPC server has stopped.
    void RunQueue(Listener& listener);
    static void StopQueue(Listener& listener);

    mutable std::mutex m_sweepLock;
    std::condition_variable m_sweepWake;
    bool m_sweepStop = false;
    Sweeper m_sweepState = Sweeper::Gone;
    std::thread m_sweeper;
    // Read by the procedures without the lock.
    std::atomic<bool> m_configured{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_preparing{0};
    std::atomic<int> m_timeOutsKept{0};

    mutable std::mutex m_lock;
    CServerInfo m_info;
    LiveServerSettings m_settings;
    int m_state = 0;
    int m_port = 0;
    std::unique_ptr<Listener> m_listener; // the gRPC server and its service
};
