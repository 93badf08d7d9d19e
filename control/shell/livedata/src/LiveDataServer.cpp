#include "shell/livedata/LiveDataServer.h"

#include "LivePoints.h"
#include "LiveSessions.h"
#include "LocalLinkAcceptor.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/RunStoreCopy.h"
#include "datamodel/DataStore.h"
#include "livelink/LiveDataLink.grpc.pb.h"
#include "livelink/LiveLinkAccess.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"

#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/resource_quota.h>

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <thread>

using livelink::LiveStatus;

namespace {

// Requests are a session id and a few numbers.
constexpr int kMaxRequestBytes = 4096;

bool Regulated() { return GetComplianceFlags()->cfrCompliant.load() != 0; }

// True when something on this machine already listens on host:port. gRPC
// would find that out too, but tells it with a dump of its own on the
// standard error before the program can say it in its words.
bool PortTaken(const std::string& host, int port) {
    if (port <= 0) {
        return false;
    }
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(name.empty() ? nullptr : name.c_str(), service.c_str(), &hints, &found) != 0) {
        return false;
    }
    bool taken = false;
    for (addrinfo* entry = found; entry != nullptr && !taken; entry = entry->ai_next) {
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            continue;
        }
        // As gRPC binds its listeners.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        taken = bind(fd, entry->ai_addr, entry->ai_addrlen) != 0 && errno == EADDRINUSE;
        close(fd);
    }
    freeaddrinfo(found);
    return taken;
}

// Freed memory is given back to the system once this much text (and the
// store copies it was made from) has been let go.
constexpr int64_t kGiveBackAfterBytes = int64_t{1} << 20;

// Gives the heap's free pages back to the system. The allocator keeps what
// the server's threads freed in pools of their own, so without this a
// server that prepared large texts for viewers that have gone keeps their
// size resident for good.
void GiveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Takes the engines' lock into hold within LiveDataServer::kEngineLockWait;
// false when an engine step holds it longer. The lock is a plain recursive
// mutex (no timed wait), so it is tried again every millisecond: an engine
// lets it go between its steps.
bool LockEnginesWithinBound(std::unique_lock<std::recursive_mutex>& hold) {
    const auto until = std::chrono::steady_clock::now() + LiveDataServer::kEngineLockWait;
    while (!hold.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int64_t StoreBytes(const DataStore& store) { return 4 * static_cast<int64_t>(store.values.GetCount()); }

// A store's text, written into a string. Every kCheckBytes it asks whether
// to go on; once told to stop it takes nothing more, so the stream goes bad
// and the rest of the writing costs next to nothing.
class StoppableText final : public std::streambuf {
public:
    explicit StoppableText(const std::function<bool()>& stop) : m_stop(stop) {}

    bool Stopped() const { return m_stopped; }
    int64_t Size() const { return static_cast<int64_t>(m_text.size()); }
    std::string Take() { return std::move(m_text); }

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (!GoOn(count)) {
            return 0;
        }
        m_text.append(bytes, static_cast<size_t>(count));
        return count;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (!GoOn(1)) {
            return traits_type::eof();
        }
        m_text.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    static constexpr std::streamsize kCheckBytes = 256 * 1024;

    bool GoOn(std::streamsize count) {
        if (m_stopped) {
            return false;
        }
        m_sinceCheck += count;
        if (m_sinceCheck >= kCheckBytes) {
            m_sinceCheck = 0;
            m_stopped = m_stop();
        }
        return !m_stopped;
    }

    const std::function<bool()>& m_stop;
    std::string m_text;
    std::streamsize m_sinceCheck = 0;
    bool m_stopped = false;
};

} // namespace

// One call in progress, counted from its start to its end.
class LiveDataServer::CallInFlight {
public:
    explicit CallInFlight(LiveDataServer& owner) : m_owner(owner) {
        std::lock_guard<std::mutex> hold(m_owner.m_flightLock);
        ++m_owner.m_callsInFlight;
    }
    ~CallInFlight() {
        {
            std::lock_guard<std::mutex> hold(m_owner.m_flightLock);
            --m_owner.m_callsInFlight;
        }
        m_owner.m_flightEnded.notify_all();
    }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;

private:
    LiveDataServer& m_owner;
};

// ---- Held calls --------------------------------------------------------------

// A wait of a caller (WaitForEvent, WaitForRun, WaitForRunEnd) or a watch of
// the program's end (WatchClosing): a call of gRPC's asynchronous API on the
// server's wait queue, held without a thread. The queue's one thread takes
// whatever happens to the call - its arrival, its end (the caller's
// cancellation among them), its answer's sending, an answer given on
// another thread - and does every step of gRPC's for it; nothing wakes
// while the call waits. The answer is claimed once: by the remote events
// (the event, or the wait's time-out), the closing (a watch), the caller's
// cancellation, the end of the caller's session (a session's own wait) or
// the server's stop. An answer given on another thread is handed to the
// queue's thread by an alarm. The call lives as long as a tag of its is out
// on the queue or a share of it is held elsewhere.
class LiveDataServer::HeldCall final : public std::enable_shared_from_this<HeldCall> {
public:
    enum class Kind { Event, Run, RunEnd, Watch };

    // Asks the service for the next call of kind (on the queue's thread,
    // or before it runs). Nothing once the queue drains.
    static void Request(LiveDataServer& owner, Listener& listener, Kind kind);
    // Every tag of the queue is one of these.
    struct Tag {
        enum class What { Arrived, Done, Sent, Handed };
        HeldCall* call;
        What what;
    };
    // The queue's thread: one of the call's tags came back.
    void Take(Tag::What what, bool ok);

    // The time-outs of the waits held, kept by the queue's thread itself: it
    // sleeps in the queue until the next tag or the earliest time-out.
    using TimeOuts = std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<HeldCall>>;
    // The queue's thread: the waits whose time-out has passed time out.
    static void ExpireDue(TimeOuts& timeOuts);

    // The server stops: the call ends unanswered.
    void Stop();
    // The program closes: a watch is answered so.
    void AnswerClosing();

    HeldCall(LiveDataServer& owner, Listener& listener, Kind kind);

private:
    // The answer, given on any thread by its claimer.
    struct Answer {
        explicit Answer(grpc::Status given) : status(std::move(given)) {}
        grpc::Status status;
        bool signalled = false;
        livelink::RunAnswer run;
        bool closing = false;
    };

    // The call has come (on the queue's thread): answered at once, or held.
    void Start();
    void StartWait(const RemoteEvents::WaitFor& what, int timeoutMs, livelink::SessionId sessionId);
    void StartWatch();
    // Takes the answer, and the wait back from the events when they hold
    // it; false when another has taken it.
    bool Claim();
    // The events' answer: the event, or the time-out.
    void Answered(const RemoteEvents::WaitEnd& end);
    // A session's own wait ends with the session, not signalled.
    void SessionEnded();
    // The caller has gone (the queue's thread).
    void Cancelled();
    // The wait's time-out has passed (the queue's thread).
    void TimedOut();
    // Only the claimer gives the answer. The wait is given back at once, so
    // that the caller's next wait finds it free; the answer goes from the
    // queue's thread.
    void Give(const Answer& answer);
    // The queue's thread: sends the answer given.
    void Send();
    // Once nothing of the call is out on the queue: it lets go of the
    // server.
    void ReleaseWhenOver();
    uintptr_t Key() const { return reinterpret_cast<uintptr_t>(this); }

    LiveDataServer& m_owner;
    Listener& m_listener;
    const Kind m_kind;
    std::optional<CallInFlight> m_flight; // from its arrival until it is over

    grpc::ServerContext m_context;
    livelink::WaitForEventRequest m_eventRequest;
    livelink::WaitForRunRequest m_runRequest;
    livelink::WaitForRunEndRequest m_endRequest;
    livelink::WatchClosingRequest m_watchRequest;
    grpc::ServerAsyncResponseWriter<livelink::WaitForEventReply> m_eventWriter{&m_context};
    grpc::ServerAsyncResponseWriter<livelink::WaitForRunReply> m_runWriter{&m_context};
    grpc::ServerAsyncResponseWriter<livelink::WatchClosingReply> m_watchWriter{&m_context};
    livelink::WaitForEventReply m_eventReply;
    livelink::WaitForRunReply m_runReply;
    livelink::WatchClosingReply m_watchReply;
    Tag m_arrivedTag{this, Tag::What::Arrived};
    Tag m_doneTag{this, Tag::What::Done};
    Tag m_sentTag{this, Tag::What::Sent};
    Tag m_handedTag{this, Tag::What::Handed};
    grpc::Alarm m_handOver;

    // Set on the queue's thread as the call comes (read elsewhere only once
    // the call is admitted, under m_lock).
    std::string m_peer;
    // The queue's thread only.
    std::optional<TimeOuts::iterator> m_timeOut;
    uint64_t m_openedUpTo = 0; // the sessions a cancelled wait takes with it
    bool m_done = false;
    bool m_sending = false;
    bool m_sent = false;

    std::mutex m_lock;
    bool m_claimed = false;
    bool m_toSend = false;                   // claimed, and the answer not sent yet
    RemoteEvents::HeldWaitId m_eventsId = 0; // held by the events
    std::optional<Answer> m_answer;          // given, to be sent
    bool m_handing = false;                  // the alarm is out
    // Set once admitted, before anyone but the queue's thread can claim.
    bool m_admitted = false;
    livelink::SessionId m_sessionId = 0;
    bool m_ownWait = false;
    std::shared_ptr<LiveSession> m_session; // the session whose own wait it is
};

// ---- The procedures ----------------------------------------------------------

// The waits and the watch of the program's end are held calls (HeldCall,
// asynchronous), the other procedures synchronous ones.
using LiveServiceBase = livelink::LiveDataLink::WithAsyncMethod_WatchClosing<
    livelink::LiveDataLink::WithAsyncMethod_WaitForEvent<livelink::LiveDataLink::WithAsyncMethod_WaitForRun<
        livelink::LiveDataLink::WithAsyncMethod_WaitForRunEnd<livelink::LiveDataLink::Service>>>>;

class LiveDataServer::Service final : public LiveServiceBase {
public:
    Service(LiveDataServer& owner, std::string credential)
        : m_owner(owner), m_credential(std::move(credential)) {}

    grpc::Status OpenSession(grpc::ServerContext* context, const livelink::OpenSessionRequest*,
                             livelink::OpenSessionReply* reply) override {
        return Run(context, "OpenSession", [&] {
            std::optional<LiveDataView> view = m_owner.m_source.CurrentView();
            if (!view) {
                reply->set_ok(false);
                return;
            }
            std::shared_ptr<LiveSession> session = m_owner.m_sessions->NewSession();
            session->peer = context->peer();
            session->store = std::move(view->store);
            session->fileName = std::move(view->fileName);
            session->generation = LivePointList().Generation();
            // The run of that store, whose stored name the session reports.
            if (std::optional<LiveRun> run = m_owner.m_events.RunOfStore(session->store.get())) {
                session->run = run->number;
            }
            const livelink::SessionId id = m_owner.m_sessions->Add(std::move(session));
            reply->set_ok(id != 0);
            reply->set_session(id);
        });
    }

    grpc::Status GetFileName(grpc::ServerContext* context, const livelink::GetFileNameRequest* request,
                             livelink::GetFileNameReply* reply) override {
        return Run(context, "GetFileName", [&] {
            std::shared_ptr<LiveSession> session = m_owner.m_sessions->Find(request->session());
            if (!session) {
                return;
            }
            std::lock_guard<std::mutex> hold(session->lock);
            // A session of a run answers the run's name as it is now: the
            // one it was stored under, once it is stored.
            if (session->run != 0) {
                if (std::optional<LiveRun> run = m_owner.m_events.FindRun(session->run)) {
                    session->fileName = std::move(run->fileName);
                }
            }
            const size_t length =
                std::min(session->fileName.size(), static_cast<size_t>(livelink::kFileNameBufferSize - 1));
            reply->set_name(session->fileName.data(), length);
        });
    }

    grpc::Status OpenRunSession(grpc::ServerContext* context, const livelink::OpenRunSessionRequest* request,
                                livelink::OpenSessionReply* reply) override {
        return Run(context, "OpenRunSession", [&] {
            std::optional<LiveRun> run = m_owner.m_events.FindRun(request->run());
            if (!run || !run->store) {
                reply->set_ok(false);
                return;
            }
            std::shared_ptr<LiveSession> session = m_owner.m_sessions->NewSession();
            session->peer = context->peer();
            session->store = std::move(run->store);
            session->fileName = std::move(run->fileName);
            session->generation = run->generation;
            session->run = run->number;
            const livelink::SessionId id = m_owner.m_sessions->Add(std::move(session));
            reply->set_ok(id != 0);
            reply->set_session(id);
        });
    }

    grpc::Status GetDataStoreText(grpc::ServerContext* context,
                                  const livelink::GetDataStoreTextRequest* request,
                                  livelink::GetDataStoreTextReply* reply) override {
        return Run(context, "GetDataStoreText", [&] {
            reply->set_status(livelink::LiveFailed);
            std::shared_ptr<LiveSession> session = m_owner.m_sessions->Find(request->session());
            if (!session) {
                return;
            }
            std::lock_guard<std::mutex> hold(session->lock);
            reply->set_status(TextStep(*session, request->header_only(), *reply->mutable_text(), [&] {
                return m_owner.m_stopping.load() || context->IsCancelled();
            }));
            // Preparing a large text takes a while; the session counts as
            // used until it is done.
            session->lastUsedMs = Sessions::NowMs();
        });
    }

    grpc::Status ReadPoints(grpc::ServerContext* context, const livelink::ReadPointsRequest* request,
                            livelink::ReadPointsReply* reply) override {
        return Run(context, "ReadPoints", [&] {
            reply->set_status(livelink::LiveFailed);
            std::shared_ptr<LiveSession> session = m_owner.m_sessions->Find(request->session());
            if (!session) {
                return;
            }
            std::lock_guard<std::mutex> hold(session->lock);
            int32_t count = 0;
            reply->set_status(PointStep(*session, livelink::kMaxPointsPerBlock, livelink::kTransferBufferSize,
                                        *reply->mutable_points(), count));
            reply->set_point_count(count);
        });
    }

    grpc::Status ReadPoint(grpc::ServerContext* context, const livelink::ReadPointRequest* request,
                           livelink::ReadPointReply* reply) override {
        return Run(context, "ReadPoint", [&] {
            reply->set_status(livelink::LiveFailed);
            std::shared_ptr<LiveSession> session = m_owner.m_sessions->Find(request->session());
            if (!session) {
                return;
            }
            std::lock_guard<std::mutex> hold(session->lock);
            int32_t count = 0;
            reply->set_status(
                PointStep(*session, 1, livelink::kPointBufferSize, *reply->mutable_point(), count));
        });
    }

    grpc::Status CloseSession(grpc::ServerContext* context, const livelink::CloseSessionRequest* request,
                              livelink::CloseSessionReply* reply) override {
        return Run(context, "CloseSession",
                   [&] { reply->set_ok(m_owner.m_sessions->Remove(request->session())); });
    }

    grpc::Status ShutdownNotice(grpc::ServerContext* context, const livelink::ShutdownNoticeRequest*,
                                livelink::ShutdownNoticeReply*) override {
        if (!HasCredential(*context)) {
            return Unauthenticated();
        }
        if (!IsLoopbackPeer(context->peer())) {
            support::DiagnosticLine() << "live-data server: shutdown notice from " << context->peer()
                                      << " refused (not a loopback peer)";
            return grpc::Status(grpc::StatusCode::PERMISSION_DENIED,
                                "a shutdown notice is taken only from this machine");
        }
        return Run(context, "ShutdownNotice", [&] {
            if (m_owner.m_configured.load()) {
                m_owner.m_source.OnShutdownNotice();
            }
        });
    }

    // OK when the peer is served, else why not.
    grpc::Status Admit(const grpc::ServerContextBase& context) const {
        if (!HasCredential(context)) {
            return Unauthenticated();
        }
        if (Regulated() && !IsLoopbackPeer(context.peer())) {
            return grpc::Status(grpc::StatusCode::PERMISSION_DENIED,
                                "in the regulated mode only this machine is served");
        }
        return grpc::Status::OK;
    }

private:
    bool HasCredential(const grpc::ServerContextBase& context) const {
        const auto& metadata = context.client_metadata();
        const auto found = metadata.find(livelink::kCredentialKey);
        if (found == metadata.end()) {
            return false;
        }
        return livelink::SameCredential(std::string_view(found->second.data(), found->second.size()),
                                        m_credential);
    }
    static grpc::Status Unauthenticated() {
        return grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                            "the live link serves only calls with the credential of this user's "
                            "control program");
    }

    // Admits the peer and runs the body; an exception becomes INTERNAL.
    template <class Body>
    grpc::Status Run(grpc::ServerContext* context, const char* procedure, Body body) {
        const CallInFlight counted(m_owner);
        grpc::Status admitted = Admit(*context);
        if (!admitted.ok()) {
            return admitted;
        }
        try {
            body();
            return grpc::Status::OK;
        } catch (const std::exception& error) {
            support::DiagnosticLine() << "live-data server: " << procedure << ": " << error.what();
            return grpc::Status(grpc::StatusCode::INTERNAL, error.what());
        }
    }

    // One step of a session's text transfer. A preparation stops as soon
    // as gone answers true (the caller has gone, or the server stops).
    LiveStatus TextStep(LiveSession& session, bool headerOnly, std::string& piece,
                        const std::function<bool()>& gone) {
        if (session.textDropped) {
            // The text went while it was being read: this read fails, the
            // next call prepares anew.
            session.textDropped = false;
            return livelink::LiveFailed;
        }
        if (!session.textReady) {
            if (!session.store) {
                return livelink::LiveFailed;
            }
            ++m_owner.m_preparing;
            // However the preparation ends, it may leave a text held or
            // memory to give back: the sweeper looks after them.
            struct Prepared {
                LiveDataServer& owner;
                ~Prepared() {
                    --owner.m_preparing;
                    owner.ArmSweeper();
                }
            } prepared{m_owner};
            try {
                if (gone()) {
                    return livelink::LiveFailed;
                }
                // The engines change the store only inside their steps; the
                // copy holds their lock a slice at a time, and a header's
                // text takes no values. A long step is not waited for: the
                // caller asks again.
                RunCopyControl control;
                control.lock = LockEnginesWithinBound;
                control.stop = gone;
                std::unique_ptr<DataStore> copy = CopyRunStore(
                    *session.store, headerOnly ? RunCopyParts::AllButValues : RunCopyParts::All, control);
                if (!copy) {
                    return gone() ? livelink::LiveFailed : livelink::LiveTextPrepared;
                }
                {
                    DataStore parent;
                    parent.attributes = copy->attributes;
                    copy->SetParentAttributes(parent, session.fileName, false, Regulated());
                }
                // The copy and the text's growth are let go below; they
                // count towards giving freed memory back.
                if (gone()) {
                    m_owner.m_sessions->NoteReleased(StoreBytes(*copy));
                    return livelink::LiveFailed;
                }
                StoppableText buffer(gone);
                std::ostream text(&buffer);
                copy->WriteQelBinaryX(text, headerOnly);
                m_owner.m_sessions->NoteReleased(StoreBytes(*copy) + buffer.Size());
                copy.reset();
                if (buffer.Stopped() || !text) {
                    return livelink::LiveFailed;
                }
                session.HoldText(buffer.Take());
            } catch (const std::exception& error) {
                support::DiagnosticLine() << "live-data server: the store's text cannot be made: "
                                          << error.what();
                session.DropText();
                return livelink::LiveFailed;
            }
            session.textOffset = 0;
            session.textReady = true;
            m_owner.m_sessions->TrimTexts(m_owner.m_limits.textBudget, &session);
            return livelink::LiveTextPrepared;
        }
        if (session.textOffset < session.text.size()) {
            const size_t length = std::min(session.text.size() - session.textOffset,
                                           static_cast<size_t>(livelink::kTransferBufferSize));
            piece.assign(session.text, session.textOffset, length);
            session.textOffset += length;
            return livelink::LiveTextMore;
        }
        session.textReady = false;
        session.DropText();
        return livelink::LiveTextEnd;
    }

    // The session's next points, at most maxPoints and bufferBytes.
    LiveStatus PointStep(LiveSession& session, int maxPoints, int bufferBytes, std::string& out,
                         int32_t& count) {
        out.clear();
        count = 0;
        if (!session.store) {
            return livelink::LiveFailed;
        }
        const PointPacker packer(*session.store);
        const int pointBytes = packer.PointBytes();
        if (pointBytes == 0 || pointBytes > bufferBytes || !packer.HasValues()) {
            return livelink::LiveFailed;
        }
        // The run this session followed is over for it once the view has
        // another store or the table another run.
        if (m_owner.m_source.CurrentStore() != session.store) {
            return livelink::LivePointsLast;
        }
        const LivePointTable& table = LivePointList();
        if (table.Generation() != session.generation) {
            return livelink::LivePointsLast;
        }
        // The table sends a point measured again once more, in a row of its
        // own; the session's place in the rows moves with a compaction.
        const int wanted = std::min(bufferBytes / pointBytes, maxPoints);
        LivePointRows read;
        bool placed = false;
        for (int attempt = 0; attempt < 2 && !placed; ++attempt) {
            if (!table.ReadRows(session.nextPoint, wanted, read)) {
                // A reset (the run is over) or a compaction came in between.
                return table.Generation() != session.generation ? livelink::LivePointsLast
                                                                : livelink::LiveNothingNew;
            }
            if (read.generation != session.generation) {
                return livelink::LivePointsLast;
            }
            placed = read.epoch == session.epoch;
            if (!placed) {
                // Every row read before the compaction: on after the rows
                // it made. Otherwise every point once more, from the start.
                const bool caughtUp =
                    read.epoch == session.epoch + 1 && session.nextPoint == read.compactedFrom;
                session.nextPoint = caughtUp ? read.compactedTo : 0;
                session.epoch = read.epoch;
            }
        }
        if (!placed) {
            return livelink::LiveNothingNew;
        }
        // Over once every row is sent and every point of the run has one
        // (said once; a point counted just after its row was sent is over
        // at the next call).
        const bool complete = read.points >= read.capacity;
        if (read.rows == 0) {
            if (complete && read.capacity > 0 && !session.lastSent && session.nextPoint >= read.count) {
                session.lastSent = true;
                return livelink::LivePointsLast;
            }
            return livelink::LiveNothingNew;
        }
        // The values as they are now: an engine measuring a point again
        // writes it inside its step, under this lock. A long step is not
        // waited for: these rows are read again at the next call.
        std::unique_lock<std::recursive_mutex> engines(AcquireCriticalSection(), std::defer_lock);
        if (!LockEnginesWithinBound(engines)) {
            return livelink::LivePointsMore;
        }
        out.resize(static_cast<size_t>(read.rows) * static_cast<size_t>(pointBytes));
        char* cursor = out.data();
        int written = 0;
        int64_t skipped = 0;
        for (int r = 0; r < read.rows; ++r) {
            const int32_t* row = read.cells.data() + static_cast<size_t>(r) * static_cast<size_t>(read.columns);
            if (packer.Pack(row, read.columns, cursor)) {
                cursor += pointBytes;
                ++written;
            } else {
                ++skipped;
            }
        }
        engines.unlock();
        out.resize(static_cast<size_t>(written) * static_cast<size_t>(pointBytes));
        if (skipped > 0 && session.skippedRows == 0) {
            support::DiagnosticLine() << "live-data server: rows of the live-point table name no point of the "
                                         "session's store (table columns "
                                      << read.columns << ", store dimensions "
                                      << session.store->GetDimensionCount() << "); they are not sent";
        }
        session.skippedRows += skipped;
        session.nextPoint += read.rows;
        count = written;
        session.lastSent = complete && session.nextPoint >= read.count;
        return session.lastSent ? livelink::LivePointsLast : livelink::LivePointsMore;
    }

    LiveDataServer& m_owner;
    const std::string m_credential;
};

struct LiveDataServer::Listener {
    // The service and the held calls' queue first, so that the server,
    // which uses them, goes first.
    std::unique_ptr<Service> service;
    std::unique_ptr<grpc::ServerCompletionQueue> queue;
    std::unique_ptr<grpc::Server> server;
    // The local link's socket (none in the TCP mode); stopped before the
    // server shuts down.
    std::unique_ptr<LocalLinkAcceptor> acceptor;
    std::string credential;
    std::string credentialPath; // empty: not written
    // The held calls: the queue's thread, and every call requested and not
    // over yet. No step of gRPC's starts on the queue once it drains
    // (queueLock).
    std::thread queueThread;
    std::mutex queueLock;
    bool draining = false;
    std::map<const HeldCall*, std::shared_ptr<HeldCall>> calls;
    // The queue's thread only.
    HeldCall::TimeOuts timeOuts;
};

// ---- Held calls, their steps -------------------------------------------------

namespace {

// The listening whose queue the calling thread takes (null: none).
thread_local const void* t_queueOf = nullptr;

} // namespace

LiveDataServer::HeldCall::HeldCall(LiveDataServer& owner, Listener& listener, Kind kind)
    : m_owner(owner), m_listener(listener), m_kind(kind) {}

void LiveDataServer::HeldCall::Request(LiveDataServer& owner, Listener& listener, Kind kind) {
    auto call = std::make_shared<HeldCall>(owner, listener, kind);
    std::lock_guard<std::mutex> hold(listener.queueLock);
    if (listener.draining) {
        return;
    }
    listener.calls.emplace(call.get(), call);
    call->m_context.AsyncNotifyWhenDone(&call->m_doneTag);
    grpc::ServerCompletionQueue* queue = listener.queue.get();
    Service& service = *listener.service;
    switch (kind) {
    case Kind::Event:
        service.RequestWaitForEvent(&call->m_context, &call->m_eventRequest, &call->m_eventWriter, queue, queue,
                                    &call->m_arrivedTag);
        break;
    case Kind::Run:
        service.RequestWaitForRun(&call->m_context, &call->m_runRequest, &call->m_runWriter, queue, queue,
                                  &call->m_arrivedTag);
        break;
    case Kind::RunEnd:
        service.RequestWaitForRunEnd(&call->m_context, &call->m_endRequest, &call->m_runWriter, queue, queue,
                                     &call->m_arrivedTag);
        break;
    case Kind::Watch:
        service.RequestWatchClosing(&call->m_context, &call->m_watchRequest, &call->m_watchWriter, queue, queue,
                                    &call->m_arrivedTag);
        break;
    }
}

void LiveDataServer::HeldCall::Take(Tag::What what, bool ok) {
    // The listening keeps the call while a tag of it is out; this step may
    // end that.
    const std::shared_ptr<HeldCall> keep = shared_from_this();
    switch (what) {
    case Tag::What::Arrived:
        if (!ok) {
            // The server stopped before a call came: nothing else comes.
            std::lock_guard<std::mutex> hold(m_listener.queueLock);
            m_listener.calls.erase(this);
            return;
        }
        Request(m_owner, m_listener, m_kind); // the next call of this kind
        m_flight.emplace(m_owner);
        m_peer = m_context.peer();
        m_openedUpTo = m_owner.m_sessions->Added();
        Start();
        break;
    case Tag::What::Done:
        m_done = true;
        if (m_context.IsCancelled()) {
            Cancelled();
        }
        break;
    case Tag::What::Handed:
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_handing = false;
        }
        Send();
        break;
    case Tag::What::Sent:
        m_sent = true;
        break;
    }
    ReleaseWhenOver();
}

void LiveDataServer::HeldCall::Start() {
    const grpc::Status admitted = m_listener.service->Admit(m_context);
    if (!admitted.ok()) {
        if (Claim()) {
            Give(Answer{admitted});
        }
        return;
    }
    const char* procedure = "WatchClosing";
    try {
        switch (m_kind) {
        case Kind::Event: {
            procedure = "WaitForEvent";
            const int event = m_eventRequest.event();
            if (event < 0 || event >= livelink::kRemoteEventCount) {
                // Not a wait: answered at once.
                if (Claim()) {
                    Give(Answer{grpc::Status::OK});
                }
                return;
            }
            StartWait(RemoteEvents::WaitFor::Event(event), m_eventRequest.timeout_ms(), m_eventRequest.session());
            break;
        }
        case Kind::Run:
            procedure = "WaitForRun";
            StartWait(RemoteEvents::WaitFor::RunAfter(m_runRequest.after()), m_runRequest.timeout_ms(),
                      m_runRequest.session());
            break;
        case Kind::RunEnd:
            procedure = "WaitForRunEnd";
            StartWait(RemoteEvents::WaitFor::EndOf(m_endRequest.run()), m_endRequest.timeout_ms(),
                      m_endRequest.session());
            break;
        case Kind::Watch:
            StartWatch();
            break;
        }
    } catch (const std::exception& error) {
        support::DiagnosticLine() << "live-data server: " << procedure << ": " << error.what();
        if (Claim()) {
            Give(Answer{grpc::Status(grpc::StatusCode::INTERNAL, error.what())});
        }
    }
}

void LiveDataServer::HeldCall::StartWait(const RemoteEvents::WaitFor& what, int timeoutMs,
                                         livelink::SessionId sessionId) {
    if (timeoutMs < livelink::kWaitInfinite) {
        if (Claim()) {
            Give(Answer{grpc::Status::OK});
        }
        return;
    }
    if (timeoutMs == 0) {
        // A look that holds nothing: never refused.
        RemoteEvents::HeldWaitId none = 0;
        const std::optional<RemoteEvents::WaitEnd> end = m_owner.m_events.Hold(what, 0, nullptr, none);
        Answer answer{grpc::Status::OK};
        if (end) {
            answer.signalled = end->result == RemoteEvents::WaitResult::Signalled;
            answer.run = end->answer;
        }
        if (Claim()) {
            Give(answer);
        }
        return;
    }
    // A session of the caller's own, which keeps a wait for it.
    std::shared_ptr<LiveSession> session;
    if (sessionId != 0) {
        session = m_owner.m_sessions->Peek(sessionId);
    }
    bool ownWait = false;
    const std::string refused = m_owner.AdmitWait(m_peer, session ? sessionId : 0, ownWait);
    if (!refused.empty()) {
        if (Claim()) {
            Give(Answer{grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, refused)});
        }
        return;
    }
    if (!ownWait) {
        session.reset();
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_admitted = true;
        m_sessionId = sessionId;
        m_ownWait = ownWait;
        m_session = session;
    }
    // Held from here on: the server's stop, the session's end and the
    // events each answer it.
    if (!m_owner.KeepHeld(shared_from_this())) {
        Stop();
        return;
    }
    if (session) {
        std::weak_ptr<HeldCall> weak = shared_from_this();
        const bool open = session->OnClosed(Key(), [weak] {
            if (std::shared_ptr<HeldCall> call = weak.lock()) {
                call->SessionEnded();
            }
        });
        if (!open) {
            SessionEnded();
            return;
        }
    }
    // The events hold the wait; its time-out is the queue's.
    RemoteEvents::HeldWaitId id = 0;
    const std::optional<RemoteEvents::WaitEnd> now = m_owner.m_events.Hold(
        what, livelink::kWaitInfinite,
        [self = shared_from_this()](const RemoteEvents::WaitEnd& end) { self->Answered(end); }, id);
    if (now) {
        Answered(*now);
        return;
    }
    bool held = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_claimed) {
            m_eventsId = id;
            held = true;
        }
    }
    if (!held) {
        // Answered meanwhile (the stop, the session's end): the events let
        // it go.
        m_owner.m_events.Withdraw(id);
        return;
    }
    if (timeoutMs > 0) {
        m_timeOut = m_listener.timeOuts.emplace(
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), weak_from_this());
    }
}

void LiveDataServer::HeldCall::StartWatch() {
    bool ownWait = false;
    const std::string busy = m_owner.AdmitWait(m_peer, 0, ownWait);
    if (!busy.empty()) {
        if (Claim()) {
            Give(Answer{grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, busy)});
        }
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_admitted = true;
    }
    // A watch that comes once the program closes hears it at once.
    bool closed = false;
    {
        std::lock_guard<std::mutex> hold(m_owner.m_watchLock);
        closed = m_owner.m_watchesAnswered;
        if (!closed) {
            m_owner.m_watches.push_back(shared_from_this());
        }
    }
    if (closed) {
        AnswerClosing();
        return;
    }
    if (!m_owner.KeepHeld(shared_from_this())) {
        Stop();
    }
}

bool LiveDataServer::HeldCall::Claim() {
    RemoteEvents::HeldWaitId id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_claimed) {
            return false;
        }
        m_claimed = true;
        m_toSend = true;
        id = std::exchange(m_eventsId, 0);
    }
    if (id != 0) {
        m_owner.m_events.Withdraw(id);
    }
    return true;
}

void LiveDataServer::HeldCall::Answered(const RemoteEvents::WaitEnd& end) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_claimed) {
            return;
        }
        m_claimed = true;
        m_toSend = true;
        m_eventsId = 0;
    }
    Answer answer{grpc::Status::OK};
    answer.signalled = end.result == RemoteEvents::WaitResult::Signalled;
    answer.run = end.answer;
    Give(answer);
}

void LiveDataServer::HeldCall::SessionEnded() {
    if (Claim()) {
        Give(Answer{grpc::Status::OK});
    }
}

void LiveDataServer::HeldCall::Stop() {
    if (Claim()) {
        Give(Answer{grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down")});
    }
}

void LiveDataServer::HeldCall::AnswerClosing() {
    if (Claim()) {
        Answer answer{grpc::Status::OK};
        answer.closing = true;
        Give(answer);
    }
}

void LiveDataServer::HeldCall::Cancelled() {
    if (!Claim()) {
        return;
    }
    if (m_owner.m_stopping.load()) {
        Give(Answer{grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is shutting down")});
        return;
    }
    bool admitted = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        admitted = m_admitted;
    }
    // Cancelled before its deadline: the peer went away or stopped
    // following, so the sessions it had opened by then and their texts go.
    if (admitted && std::chrono::system_clock::now() < m_context.deadline()) {
        m_owner.m_sessions->RemovePeer(m_peer, m_openedUpTo);
    }
    Give(Answer{grpc::Status(grpc::StatusCode::CANCELLED,
                             m_kind == Kind::Watch ? "the watch was cancelled" : "the wait was cancelled")});
}

void LiveDataServer::HeldCall::TimedOut() {
    m_timeOut.reset();
    RemoteEvents::HeldWaitId id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        id = m_eventsId;
    }
    // What the time-out answers, unless the wait has been answered meanwhile.
    if (id != 0) {
        if (std::optional<RemoteEvents::WaitEnd> end = m_owner.m_events.Expire(id)) {
            Answered(*end);
        }
    }
}

void LiveDataServer::HeldCall::ExpireDue(TimeOuts& timeOuts) {
    const auto now = std::chrono::steady_clock::now();
    while (!timeOuts.empty() && timeOuts.begin()->first <= now) {
        const std::shared_ptr<HeldCall> call = timeOuts.begin()->second.lock();
        timeOuts.erase(timeOuts.begin());
        if (call) {
            call->TimedOut();
        }
    }
}

void LiveDataServer::HeldCall::Give(const Answer& answer) {
    const bool here = t_queueOf == &m_listener;
    bool admitted = false;
    livelink::SessionId sessionId = 0;
    bool ownWait = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answer = answer;
        m_handing = !here;
        admitted = m_admitted;
        sessionId = m_sessionId;
        ownWait = m_ownWait;
    }
    if (admitted) {
        // m_peer was set before the call was admitted, and so before anyone
        // else could claim it.
        m_owner.EndWait(m_peer, sessionId, ownWait);
    }
    if (here) {
        Send();
        return;
    }
    bool handed = false;
    {
        std::lock_guard<std::mutex> hold(m_listener.queueLock);
        if (!m_listener.draining) {
            m_handOver.Set(m_listener.queue.get(), std::chrono::system_clock::now(), &m_handedTag);
            handed = true;
        }
    }
    if (!handed) {
        // The queue drains: the call ends with the server.
        std::lock_guard<std::mutex> hold(m_lock);
        m_handing = false;
    }
}

void LiveDataServer::HeldCall::Send() {
    std::optional<Answer> answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        answer.swap(m_answer);
    }
    if (!answer) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_listener.queueLock);
        if (!m_listener.draining) {
            m_sending = true;
            switch (m_kind) {
            case Kind::Event:
                m_eventReply.set_signalled(answer->signalled);
                m_eventWriter.Finish(m_eventReply, answer->status, &m_sentTag);
                break;
            case Kind::Run:
            case Kind::RunEnd:
                m_runReply.set_state(static_cast<livelink::RunStateCode>(answer->run.state));
                m_runReply.set_run(answer->run.run);
                m_runWriter.Finish(m_runReply, answer->status, &m_sentTag);
                break;
            case Kind::Watch:
                m_watchReply.set_closing(answer->closing);
                m_watchWriter.Finish(m_watchReply, answer->status, &m_sentTag);
                break;
            }
        }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_toSend = false;
}

void LiveDataServer::HeldCall::ReleaseWhenOver() {
    if (!m_done || (m_sending && !m_sent)) {
        return;
    }
    std::shared_ptr<LiveSession> session;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_toSend || m_handing) {
            return;
        }
        session = std::move(m_session);
    }
    if (m_timeOut) {
        m_listener.timeOuts.erase(*m_timeOut);
        m_timeOut.reset();
    }
    // No longer a call in progress, before it stops counting as held: a
    // shutdown that sees no watch held sees no call of it either.
    m_flight.reset();
    m_owner.ForgetHeld(this);
    if (session) {
        session->ForgetClosed(Key());
    }
    std::lock_guard<std::mutex> hold(m_listener.queueLock);
    m_listener.calls.erase(this);
}

// ---- The server's life -------------------------------------------------------

LiveDataServer::LiveDataServer(LiveDataSource& source, RemoteEvents& events, LiveServerLimits limits)
    : m_source(source), m_events(events), m_limits(limits),
      m_sessions(std::make_unique<Sessions>(kMaxSessions)) {}

LiveDataServer::~LiveDataServer() { ShutdownConnections(); }

void LiveDataServer::StartServer(const LiveServerSettings& settings) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_settings = settings;
    m_info.configured = true;
    if (settings.mode == LiveServerSettings::Mode::Tcp) {
        m_info.address = livelink::ComposeAddress(settings.address, settings.port);
    } else {
        m_info.address = settings.linkFolder.empty() ? std::string("the live link's socket")
                                                     : livelink::LinkSocketPath(settings.linkFolder);
    }
    m_info.status = 0;
    m_configured = true;
    m_state = StateStarted;
}

namespace {

// The gRPC server's settings, whichever the listener; the held calls'
// queue.
std::unique_ptr<grpc::ServerCompletionQueue> ConfigureBuilder(grpc::ServerBuilder& builder, grpc::Service& service) {
    builder.RegisterService(&service);
    grpc::ResourceQuota quota("live-data server");
    quota.SetMaxThreads(LiveDataServer::kMaxServerThreads);
    builder.SetResourceQuota(quota);
    // A second program on the same port is a failure to listen, not a
    // neighbour that takes half the connections.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    builder.SetMaxReceiveMessageSize(kMaxRequestBytes);
    // No bandwidth probes: every message on the link is small (a request of
    // at most 4 KB, a reply of at most 64 KB), so HTTP/2's first window
    // serves, and a probe after each message would wake both programs for
    // its ping, its answer and its 100 ms timer each time a held wait is
    // answered at rest.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    return builder.AddCompletionQueue();
}

} // namespace

bool LiveDataServer::StartTcp(Listener& listener, const std::string& address, std::string& why) {
    if (PortTaken(m_settings.address, m_settings.port)) {
        why = "another program may be using it";
        return false;
    }
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &m_port);
    listener.queue = ConfigureBuilder(builder, *listener.service);
    listener.server = builder.BuildAndStart();
    if (!listener.server || m_port == 0) {
        m_port = 0;
        why = "another program may be using it";
        return false;
    }
    return true;
}

bool LiveDataServer::StartLocal(Listener& listener, std::string& why) {
    if (m_settings.linkFolder.empty()) {
        why = "the program has no private folder for it";
        return false;
    }
    listener.acceptor = std::make_unique<LocalLinkAcceptor>();
    if (!listener.acceptor->Listen(livelink::LinkSocketPath(m_settings.linkFolder), why)) {
        return false;
    }
    // No port of its own: the connections come from the socket.
    grpc::ServerBuilder builder;
    listener.queue = ConfigureBuilder(builder, *listener.service);
    listener.server = builder.BuildAndStart();
    if (!listener.server) {
        why = "the live-data service cannot start";
        return false;
    }
    return listener.acceptor->Start(*listener.server, geteuid(), m_settings.allowedUsers);
}

void LiveDataServer::RemoveLinkFiles(const Listener& listener) {
    if (listener.acceptor) {
        listener.acceptor->Stop();
    }
    // Only this listening's credential: a later start may have written its own.
    if (!listener.credentialPath.empty() &&
        livelink::SameCredential(livelink::ReadCredential(listener.credentialPath), listener.credential)) {
        unlink(listener.credentialPath.c_str());
    }
}

bool LiveDataServer::AcceptConnections() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!(m_state & StateStarted) || (m_state & StateAccepting)) {
        return false;
    }
    const std::string address = m_info.address;
    const bool tcp = m_settings.mode == LiveServerSettings::Mode::Tcp;
    auto listener = std::make_unique<Listener>();
    std::string why;
    try {
        listener->credential = livelink::MakeCredential();
    } catch (const std::exception& error) {
        why = error.what();
    }
    listener->service = std::make_unique<Service>(*this, listener->credential);
    m_stopping = false;
    m_events.Reopen();
    {
        std::lock_guard<std::mutex> watches(m_watchLock);
        m_watchesAnswered = false;
    }
    {
        std::lock_guard<std::mutex> held(m_heldLock);
        m_heldStopped = false;
    }
    bool listening = !listener->credential.empty() &&
                     (tcp ? StartTcp(*listener, address, why) : StartLocal(*listener, why));
    if (listening && !m_settings.linkFolder.empty()) {
        // Where the user's viewer finds it.
        listener->credentialPath = livelink::CredentialPath(m_settings.linkFolder, tcp ? m_port : 0);
        std::string writeWhy;
        if (!livelink::WriteCredential(listener->credentialPath, listener->credential, &writeWhy)) {
            listener->credentialPath.clear();
            why = "its credential cannot be written: " + writeWhy;
            listening = false;
        }
    }
    if (!listening) {
        if (listener->acceptor) {
            listener->acceptor->Stop();
        }
        if (listener->server) {
            listener->server->Shutdown(std::chrono::system_clock::now());
            listener->server->Wait();
        }
        StopQueue(*listener);
        listener.reset();
        m_port = 0;
        m_info.status = kSetupFailedCode;
        m_state = StateStopped;
        hold.unlock();
        support::DiagnosticLine() << "live-data server: cannot listen on " << address << ": " << why;
        // Said once, at the start: the program measures and stores as usual.
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION,
                      "Warning! The live link to the viewer is not available: %s cannot be listened "
                      "on (%s).\nMeasurements are taken and stored as usual; the viewer cannot follow "
                      "them live.\n\n"
                      "failed to setup the server, try it again or report the error to ORV (code: %x)\n",
                      address.c_str(), why.c_str(), kSetupFailedCode);
        return false;
    }
    // The held calls' queue takes calls from here on.
    Listener& accepting = *listener;
    accepting.queueThread = std::thread([this, &accepting] { RunQueue(accepting); });
    for (HeldCall::Kind kind :
         {HeldCall::Kind::Event, HeldCall::Kind::Run, HeldCall::Kind::RunEnd, HeldCall::Kind::Watch}) {
        HeldCall::Request(*this, accepting, kind);
    }
    m_listener = std::move(listener);
    m_state |= StateAccepting;
    {
        std::lock_guard<std::mutex> sweep(m_sweepLock);
        m_sweepStop = false;
        if (!m_sweeper.joinable()) {
            m_sweepState = Sweeper::Asleep;
            m_sweeper = std::thread([this] { SweepTexts(); });
        }
    }
    return true;
}

void LiveDataServer::ShutdownConnections() {
    // The viewers hear that the program closes before it stops listening:
    // every viewer's watch is answered, and the viewers end their sessions
    // themselves (a closing is no lost link to them). A viewer that does not
    // is not waited for beyond the bound.
    bool accepting = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        accepting = m_listener != nullptr;
    }
    if (accepting) {
        m_events.Close();
        AnswerWatches();
        if (m_sessions->Count() > 0) {
            m_events.Set(livelink::RemoteEventClosing);
        }
        const auto until = std::chrono::steady_clock::now() + kClosingHeardWait;
        while ((m_sessions->Count() > 0 || WatchesHeld() > 0) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::unique_ptr<Listener> listener;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        listener = std::move(m_listener);
        m_stopping = true;
        m_port = 0;
        m_state = StateStopped;
    }
    m_events.WakeAll();
    StopHeldWaits();
    if (listener) {
        // No new connection, and the viewer's link files go at once.
        RemoveLinkFiles(*listener);
        // The calls in progress end (waits and preparations stop as the
        // server does); then gRPC's server stops at once: it would wait
        // its whole grace for connections that a viewer no longer uses.
        const LiveServerShutdown record = WaitForCallsInFlight(kShutdownGrace);
        {
            std::lock_guard<std::mutex> hold(m_flightLock);
            m_lastShutdown = record;
        }
        listener->server->Shutdown(std::chrono::system_clock::now() + record.grpcGrace);
        listener->server->Wait();
        StopQueue(*listener);
        listener.reset();
    }
    {
        // What a call the server's end overtook left held goes with it.
        std::lock_guard<std::mutex> hold(m_heldLock);
        m_heldCalls.clear();
    }
    {
        std::lock_guard<std::mutex> hold(m_watchLock);
        m_watches.clear();
    }
    StopSweeper();
    m_sessions->Clear();
    if (m_sessions->TakeReleased(kGiveBackAfterBytes)) {
        GiveBackFreedMemory();
    }
}

void LiveDataServer::AnswerWatches() {
    std::vector<std::shared_ptr<HeldCall>> held;
    {
        std::lock_guard<std::mutex> hold(m_watchLock);
        m_watchesAnswered = true;
        held = m_watches;
    }
    // Answered without the lock: a watch that is over forgets itself.
    for (const std::shared_ptr<HeldCall>& watch : held) {
        watch->AnswerClosing();
    }
}

void LiveDataServer::RunQueue(Listener& listener) {
    pthread_setname_np(pthread_self(), "live-waits");
    t_queueOf = &listener;
    for (;;) {
        void* tag = nullptr;
        bool ok = false;
        grpc::CompletionQueue::NextStatus status = grpc::CompletionQueue::GOT_EVENT;
        if (listener.timeOuts.empty()) {
            // Nothing to time out: asleep until something happens to a call.
            if (!listener.queue->Next(&tag, &ok)) {
                status = grpc::CompletionQueue::SHUTDOWN;
            }
        } else {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(listener.timeOuts.begin()->first -
                                                                          std::chrono::steady_clock::now());
            const gpr_timespec until =
                gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC),
                             gpr_time_from_millis(std::max<int64_t>(left.count(), 0), GPR_TIMESPAN));
            status = listener.queue->AsyncNext(&tag, &ok, until);
        }
        if (status == grpc::CompletionQueue::SHUTDOWN) {
            break;
        }
        if (status == grpc::CompletionQueue::GOT_EVENT) {
            auto* taken = static_cast<HeldCall::Tag*>(tag);
            taken->call->Take(taken->what, ok);
        }
        HeldCall::ExpireDue(listener.timeOuts);
        m_timeOutsKept = static_cast<int>(listener.timeOuts.size());
    }
    t_queueOf = nullptr;
    m_timeOutsKept = 0;
}

void LiveDataServer::StopQueue(Listener& listener) {
    if (!listener.queue) {
        return;
    }
    {
        // No step of gRPC's starts on the queue from here on.
        std::lock_guard<std::mutex> hold(listener.queueLock);
        listener.draining = true;
        listener.queue->Shutdown();
    }
    if (listener.queueThread.joinable()) {
        listener.queueThread.join();
    } else {
        void* tag = nullptr;
        bool ok = false;
        while (listener.queue->Next(&tag, &ok)) {
        }
    }
    // A call whose answer came as the queue drained ends with the server.
    std::map<const HeldCall*, std::shared_ptr<HeldCall>> left;
    {
        std::lock_guard<std::mutex> hold(listener.queueLock);
        left.swap(listener.calls);
    }
}

bool LiveDataServer::KeepHeld(std::shared_ptr<HeldCall> call) {
    std::lock_guard<std::mutex> hold(m_heldLock);
    if (m_heldStopped) {
        return false;
    }
    m_heldCalls.push_back(std::move(call));
    return true;
}

void LiveDataServer::ForgetHeld(const HeldCall* call) {
    std::vector<std::shared_ptr<HeldCall>> forgotten; // let go after the locks
    auto take = [&](std::vector<std::shared_ptr<HeldCall>>& from) {
        auto it = std::find_if(from.begin(), from.end(),
                               [call](const std::shared_ptr<HeldCall>& held) { return held.get() == call; });
        if (it != from.end()) {
            forgotten.push_back(std::move(*it));
            from.erase(it);
        }
    };
    {
        std::lock_guard<std::mutex> hold(m_heldLock);
        take(m_heldCalls);
    }
    std::lock_guard<std::mutex> hold(m_watchLock);
    take(m_watches);
}

void LiveDataServer::StopHeldWaits() {
    std::vector<std::shared_ptr<HeldCall>> held;
    {
        std::lock_guard<std::mutex> hold(m_heldLock);
        m_heldStopped = true;
        held = m_heldCalls;
    }
    // Answered without the lock: a call that is over forgets itself.
    for (const std::shared_ptr<HeldCall>& call : held) {
        call->Stop();
    }
}

LiveServerShutdown LiveDataServer::WaitForCallsInFlight(std::chrono::milliseconds grace) {
    LiveServerShutdown record;
    std::unique_lock<std::mutex> hold(m_flightLock);
    record.callsInFlight = m_callsInFlight;
    m_flightEnded.wait_for(hold, grace, [this] { return m_callsInFlight == 0; });
    record.callsCancelled = m_callsInFlight;
    return record;
}

int LiveDataServer::WatchesHeld() const {
    std::lock_guard<std::mutex> hold(m_watchLock);
    return static_cast<int>(m_watches.size());
}

int LiveDataServer::CallsInFlight() const {
    std::lock_guard<std::mutex> hold(m_flightLock);
    return m_callsInFlight;
}

LiveServerShutdown LiveDataServer::LastShutdown() const {
    std::lock_guard<std::mutex> hold(m_flightLock);
    return m_lastShutdown;
}

void LiveDataServer::StopSweeper() {
    {
        std::lock_guard<std::mutex> hold(m_sweepLock);
        m_sweepStop = true;
    }
    m_sweepWake.notify_all();
    if (m_sweeper.joinable()) {
        m_sweeper.join();
    }
}

bool LiveDataServer::SweepNeeded() const {
    return m_sessions->HeldTextBytes() > 0 || m_sessions->ReleasedBytes() >= kGiveBackAfterBytes;
}

void LiveDataServer::ArmSweeper() {
    {
        // Under the lock: the sweeper either sees the work when it looks,
        // or is asleep already and hears this.
        std::lock_guard<std::mutex> hold(m_sweepLock);
    }
    m_sweepWake.notify_all();
}

LiveDataServer::Sweeper LiveDataServer::SweeperState() const {
    std::lock_guard<std::mutex> hold(m_sweepLock);
    return m_sweepState;
}

void LiveDataServer::SweepTexts() {
    pthread_setname_np(pthread_self(), "live-sweeper");
    using std::chrono::milliseconds;
    const milliseconds interval =
        std::clamp(std::chrono::duration_cast<milliseconds>(m_limits.textIdle / 4), milliseconds(10),
                   milliseconds(1000));
    std::unique_lock<std::mutex> hold(m_sweepLock);
    while (!m_sweepStop) {
        if (!SweepNeeded()) {
            // Nothing to look after: asleep until a text is held.
            m_sweepState = Sweeper::Asleep;
            m_sweepWake.wait(hold, [this] { return m_sweepStop || SweepNeeded(); });
            continue;
        }
        m_sweepState = Sweeper::Armed;
        if (m_sweepWake.wait_for(hold, interval, [this] { return m_sweepStop; })) {
            break;
        }
        hold.unlock();
        m_sessions->DropIdleTexts(Sessions::NowMs(), m_limits.textIdle.count());
        if (m_sessions->TakeReleased(kGiveBackAfterBytes)) {
            GiveBackFreedMemory();
        }
        hold.lock();
    }
    m_sweepState = Sweeper::Gone;
}

std::string LiveDataServer::AdmitWait(const std::string& peer, livelink::SessionId session,
                                      bool& ownWait) {
    std::lock_guard<std::mutex> hold(m_waitLock);
    ownWait = false;
    if (session != 0) {
        // The sessions' own waits are bounded by the sessions the table
        // holds; a closed session's wait may linger for a moment, so the
        // total is held to that bound as well.
        int& mine = m_waitsOfSession[session];
        if (mine < m_limits.maxWaitsPerSession &&
            m_sessionWaits < static_cast<int>(kMaxSessions) * m_limits.maxWaitsPerSession) {
            ++mine;
            ++m_sessionWaits;
            ownWait = true;
            return {};
        }
        if (mine == 0) {
            m_waitsOfSession.erase(session);
        }
    }
    if (m_waits >= m_limits.maxWaits) {
        return "too many waits in progress on the live-data server (at most " +
               std::to_string(m_limits.maxWaits) + "); try again later";
    }
    int& mine = m_peerWaits[peer];
    if (mine >= m_limits.maxWaitsPerPeer) {
        if (mine == 0) {
            m_peerWaits.erase(peer);
        }
        return "too many waits in progress from this connection (at most " +
               std::to_string(m_limits.maxWaitsPerPeer) + " at once)";
    }
    ++mine;
    ++m_waits;
    return {};
}

void LiveDataServer::EndWait(const std::string& peer, livelink::SessionId session, bool ownWait) {
    std::lock_guard<std::mutex> hold(m_waitLock);
    if (ownWait) {
        auto it = m_waitsOfSession.find(session);
        if (it != m_waitsOfSession.end() && --it->second <= 0) {
            m_waitsOfSession.erase(it);
        }
        --m_sessionWaits;
        return;
    }
    auto it = m_peerWaits.find(peer);
    if (it != m_peerWaits.end() && --it->second <= 0) {
        m_peerWaits.erase(it);
    }
    --m_waits;
}

int64_t LiveDataServer::HeldTextBytes() const { return m_sessions->HeldTextBytes(); }

int LiveDataServer::WaitCount() const {
    std::lock_guard<std::mutex> hold(m_waitLock);
    return m_waits + m_sessionWaits;
}

int LiveDataServer::TextsInPreparation() const { return m_preparing.load(); }

int LiveDataServer::State() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_state;
}

int LiveDataServer::Port() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_port;
}

std::string LiveDataServer::SocketPath() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_listener && m_listener->acceptor ? m_listener->acceptor->Path() : std::string();
}

std::string LiveDataServer::Credential() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_listener ? m_listener->credential : std::string();
}

CServerInfo LiveDataServer::Info() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_info;
}

size_t LiveDataServer::SessionCount() const { return m_sessions->Count(); }

uint64_t LiveDataServer::SessionsOpened() const { return m_sessions->Added(); }
