#include "livelink/LiveDataClient.h"

#include "livelink/LiveDataLink.grpc.pb.h"
#include "livelink/LiveLinkAccess.h"

#include <grpcpp/grpcpp.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

namespace livelink {

static_assert(LiveLinkError::kBusy == static_cast<int>(grpc::StatusCode::RESOURCE_EXHAUSTED));
static_assert(LiveLinkError::kUnauthenticated == static_cast<int>(grpc::StatusCode::UNAUTHENTICATED));
static_assert(LiveLinkError::kUnimplemented == static_cast<int>(grpc::StatusCode::UNIMPLEMENTED));
static_assert(LiveLinkError::kTooSlow == static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED));
static_assert(static_cast<int>(RunState::Going) == RUN_GOING && static_cast<int>(RunState::Ended) == RUN_ENDED &&
              static_cast<int>(RunState::ServerClosing) == SERVER_CLOSING);

namespace {

// Replies are small: the largest carries 24576 bytes of payload.
constexpr int kMaxReplyBytes = 64 * 1024;

void Refuse(const char* procedure, const std::string& what) {
    throw LiveLinkError(LiveLinkError::kProtocolError, std::string(procedure) + ": " + what);
}

RunAnswer AnswerOf(const char* procedure, const WaitForRunReply& reply) {
    const int state = reply.state();
    if (state < RUN_NONE || state > SERVER_CLOSING) {
        Refuse(procedure, "run state " + std::to_string(state));
    }
    return RunAnswer{static_cast<RunState>(state), reply.run()};
}

} // namespace

class LiveDataClient::Impl {
public:
    Impl(const std::string& target, LiveClientOptions options)
        : m_options(std::move(options)), m_credential(m_options.credential) {
        grpc::ChannelArguments args;
        // The link is between two programs of one machine (or a named
        // neighbour); it never goes through a web proxy.
        args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
        // A connection of its own: the server bounds the waits of each
        // connection and closes the sessions of a connection that went, so
        // two clients of one process must not share one.
        args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        args.SetMaxReceiveMessageSize(kMaxReplyBytes);
        // A control program that starts again is found within the viewer's
        // polling interval or soon after.
        // (The minimum back-off is left alone: gRPC takes it as the time a
        // connection attempt may last, and a slow machine needs longer.)
        args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 250);
        args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 2000);
        // The viewer keeps a call open on the link for as long as it follows
        // the program, so the channel is never idle: its idle timer would
        // only wake the process at rest.
        args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, INT_MAX);
        // No bandwidth probes: a reply is at most kMaxReplyBytes, so HTTP/2's
        // first window serves, and a probe after each reply would wake both
        // programs (its ping, its answer, its timer) each time a held wait
        // is answered at rest.
        args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
        m_stub = LiveDataLink::NewStub(
            grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args));
    }

    ~Impl() {
        {
            std::lock_guard<std::mutex> hold(m_watchLock);
            if (m_watchState == ClosingWatch::Waiting) {
                m_watch->context.TryCancel();
            }
            m_queue.Shutdown();
            void* tag = nullptr;
            bool ok = false;
            while (m_queue.Next(&tag, &ok)) {
            }
            ForgetWatchLocked();
        }
    }

    void WatchClosing() {
        std::lock_guard<std::mutex> hold(m_watchLock);
        TakeWatchAnswerLocked(std::chrono::milliseconds::zero());
        if (m_watchState == ClosingWatch::Waiting || m_watchState == ClosingWatch::Closing) {
            return;
        }
        ForgetWatchLocked();
        m_watch = std::make_unique<Watch>();
        const std::string credential = Credential(false);
        if (!credential.empty()) {
            m_watch->context.AddMetadata(kCredentialKey, credential);
        }
        {
            std::lock_guard<std::mutex> calls(m_lock);
            m_calls.insert(&m_watch->context);
        }
        m_watch->reader = m_stub->AsyncWatchClosing(&m_watch->context, WatchClosingRequest(), &m_queue);
        m_watch->reader->Finish(&m_watch->reply, &m_watch->status, m_watch.get());
        m_watchState = ClosingWatch::Waiting;
    }

    ClosingWatch ClosingWatchState(std::chrono::milliseconds wait) {
        std::lock_guard<std::mutex> hold(m_watchLock);
        TakeWatchAnswerLocked(wait);
        return m_watchState;
    }

    // Runs one call; a status other than OK throws. A call refused for want
    // of the credential is made once more when the credential file holds
    // another one by now.
    template <class Request, class Reply, class Method>
    void Call(const char* procedure, Method method, const Request& request, Reply& reply,
              std::optional<std::chrono::milliseconds> bound) {
        std::string sent = Credential(false);
        grpc::Status status = CallOnce(method, request, reply, bound, sent);
        if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED && !m_options.credentialFile.empty()) {
            const std::string renewed = Credential(true);
            if (renewed != sent) {
                reply.Clear();
                status = CallOnce(method, request, reply, bound, renewed);
            }
        }
        if (!status.ok()) {
            throw LiveLinkError(status.error_code(),
                                std::string(procedure) + ": " + status.error_message());
        }
    }

    void CancelCalls() {
        std::lock_guard<std::mutex> hold(m_lock);
        for (grpc::ClientContext* context : m_calls) {
            context->TryCancel();
        }
    }
    void RefuseCalls(bool refuse) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_refusing = refuse;
        if (refuse) {
            for (grpc::ClientContext* context : m_calls) {
                context->TryCancel();
            }
        }
    }

    std::chrono::milliseconds Bound() const { return m_options.callBound; }
    // The bound of a wait of timeoutMs on the server: none for a wait
    // without a time-out, else the wait and the bound of a call.
    std::optional<std::chrono::milliseconds> WaitBound(int timeoutMs) const {
        if (timeoutMs < 0) {
            return std::nullopt;
        }
        return Bound() + std::chrono::milliseconds(timeoutMs);
    }
    LiveDataLink::Stub* Stub() { return m_stub.get(); }

private:
    template <class Request, class Reply, class Method>
    grpc::Status CallOnce(Method method, const Request& request, Reply& reply,
                          std::optional<std::chrono::milliseconds> bound, const std::string& credential) {
        grpc::ClientContext context;
        if (bound) {
            context.set_deadline(std::chrono::system_clock::now() + *bound);
        }
        if (!credential.empty()) {
            context.AddMetadata(kCredentialKey, credential);
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_refusing) {
                return grpc::Status(grpc::StatusCode::CANCELLED, "the calls are refused: the caller stops");
            }
            m_calls.insert(&context);
        }
        grpc::Status status = (m_stub.get()->*method)(&context, request, &reply);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.erase(&context);
        }
        return status;
    }

    // The credential to send: the one held, read from the file when there is
    // none yet or fresh is set.
    std::string Credential(bool fresh) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_options.credentialFile.empty() && (fresh || m_credential.empty())) {
            m_credential = ReadCredential(m_options.credentialFile);
        }
        return m_credential;
    }

    // One watch of the program's end: its call, with what it answers.
    struct Watch {
        grpc::ClientContext context;
        WatchClosingReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<WatchClosingReply>> reader;
    };

    // Takes the watch's answer when it comes within wait.
    void TakeWatchAnswerLocked(std::chrono::milliseconds wait) {
        if (m_watchState != ClosingWatch::Waiting) {
            return;
        }
        void* tag = nullptr;
        bool ok = false;
        const auto status = m_queue.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + wait);
        if (status == grpc::CompletionQueue::TIMEOUT) {
            return;
        }
        const grpc::StatusCode code = m_watch->status.error_code();
        if (status == grpc::CompletionQueue::GOT_EVENT && ok && m_watch->status.ok()) {
            m_watchState = m_watch->reply.closing() ? ClosingWatch::Closing : ClosingWatch::None;
        } else if (status == grpc::CompletionQueue::GOT_EVENT &&
                   (code == grpc::StatusCode::RESOURCE_EXHAUSTED || code == grpc::StatusCode::UNIMPLEMENTED ||
                    code == grpc::StatusCode::UNAUTHENTICATED)) {
            // Refused: the link itself is fine.
            m_watchState = ClosingWatch::None;
        } else {
            m_watchState = ClosingWatch::Failed;
        }
        ForgetWatchLocked();
    }
    void ForgetWatchLocked() {
        if (m_watch) {
            std::lock_guard<std::mutex> calls(m_lock);
            m_calls.erase(&m_watch->context);
        }
        m_watch.reset();
    }

    LiveClientOptions m_options;
    std::unique_ptr<LiveDataLink::Stub> m_stub;
    std::mutex m_watchLock; // taken before m_lock
    grpc::CompletionQueue m_queue;
    std::unique_ptr<Watch> m_watch;
    ClosingWatch m_watchState = ClosingWatch::None;
    std::mutex m_lock;
    std::set<grpc::ClientContext*> m_calls;
    bool m_refusing = false; // guarded by m_lock
    std::string m_credential; // guarded by m_lock
};

LiveDataClient::LiveDataClient(const std::string& target, LiveClientOptions options)
    : m_target(target), m_impl(std::make_unique<Impl>(target, options)) {}

LiveDataClient::~LiveDataClient() = default;

bool LiveDataClient::OpenSession(SessionId& session) {
    OpenSessionRequest request;
    OpenSessionReply reply;
    m_impl->Call("OpenSession", &LiveDataLink::Stub::OpenSession, request, reply, m_impl->Bound());
    session = reply.ok() ? reply.session() : 0;
    return reply.ok() && session != 0;
}

std::string LiveDataClient::GetFileName(SessionId session) {
    GetFileNameRequest request;
    request.set_session(session);
    GetFileNameReply reply;
    m_impl->Call("GetFileName", &LiveDataLink::Stub::GetFileName, request, reply, m_impl->Bound());
    if (reply.name().size() >= static_cast<size_t>(kFileNameBufferSize)) {
        Refuse("GetFileName", "name of " + std::to_string(reply.name().size()) + " bytes");
    }
    return std::move(*reply.mutable_name());
}

bool LiveDataClient::WaitForEvent(int event, int timeoutMs, SessionId session) {
    WaitForEventRequest request;
    request.set_event(event);
    request.set_timeout_ms(timeoutMs);
    request.set_session(session);
    WaitForEventReply reply;
    const std::optional<std::chrono::milliseconds> bound = m_impl->WaitBound(timeoutMs);
    m_impl->Call("WaitForEvent", &LiveDataLink::Stub::WaitForEvent, request, reply, bound);
    return reply.signalled();
}

int32_t LiveDataClient::GetDataStoreText(SessionId session, std::string& text, bool headerOnly) {
    GetDataStoreTextRequest request;
    request.set_session(session);
    request.set_header_only(headerOnly);
    GetDataStoreTextReply reply;
    m_impl->Call("GetDataStoreText", &LiveDataLink::Stub::GetDataStoreText, request, reply,
                 m_impl->Bound());
    if (reply.text().size() > static_cast<size_t>(kTransferBufferSize)) {
        Refuse("GetDataStoreText", "text piece of " + std::to_string(reply.text().size()) + " bytes");
    }
    text = std::move(*reply.mutable_text());
    return reply.status();
}

int32_t LiveDataClient::ReadPoints(SessionId session, std::string& block, int32_t& pointCount) {
    ReadPointsRequest request;
    request.set_session(session);
    ReadPointsReply reply;
    m_impl->Call("ReadPoints", &LiveDataLink::Stub::ReadPoints, request, reply, m_impl->Bound());
    const size_t size = reply.points().size();
    const int32_t count = reply.point_count();
    if (size > static_cast<size_t>(kTransferBufferSize)) {
        Refuse("ReadPoints", "block of " + std::to_string(size) + " bytes");
    }
    if (count < 0 || count > kMaxPointsPerBlock || (count == 0 && size != 0) ||
        (count > 0 && size % static_cast<size_t>(count) != 0)) {
        Refuse("ReadPoints", std::to_string(count) + " points in " + std::to_string(size) + " bytes");
    }
    block = std::move(*reply.mutable_points());
    pointCount = count;
    return reply.status();
}

int32_t LiveDataClient::ReadPoint(SessionId session, std::string& point) {
    ReadPointRequest request;
    request.set_session(session);
    ReadPointReply reply;
    m_impl->Call("ReadPoint", &LiveDataLink::Stub::ReadPoint, request, reply, m_impl->Bound());
    if (reply.point().size() > static_cast<size_t>(kPointBufferSize)) {
        Refuse("ReadPoint", "point of " + std::to_string(reply.point().size()) + " bytes");
    }
    point = std::move(*reply.mutable_point());
    return reply.status();
}

bool LiveDataClient::CloseSession(SessionId& session) {
    CloseSessionRequest request;
    request.set_session(session);
    CloseSessionReply reply;
    m_impl->Call("CloseSession", &LiveDataLink::Stub::CloseSession, request, reply, m_impl->Bound());
    session = 0;
    return reply.ok();
}

void LiveDataClient::ShutdownNotice() {
    ShutdownNoticeRequest request;
    ShutdownNoticeReply reply;
    m_impl->Call("ShutdownNotice", &LiveDataLink::Stub::ShutdownNotice, request, reply, m_impl->Bound());
}

RunAnswer LiveDataClient::WaitForRun(RunNumber after, int timeoutMs, SessionId session) {
    WaitForRunRequest request;
    request.set_after(after);
    request.set_timeout_ms(timeoutMs);
    request.set_session(session);
    WaitForRunReply reply;
    const std::optional<std::chrono::milliseconds> bound = m_impl->WaitBound(timeoutMs);
    m_impl->Call("WaitForRun", &LiveDataLink::Stub::WaitForRun, request, reply, bound);
    return AnswerOf("WaitForRun", reply);
}

RunAnswer LiveDataClient::WaitForRunEnd(RunNumber run, int timeoutMs, SessionId session) {
    WaitForRunEndRequest request;
    request.set_run(run);
    request.set_timeout_ms(timeoutMs);
    request.set_session(session);
    WaitForRunReply reply;
    const std::optional<std::chrono::milliseconds> bound = m_impl->WaitBound(timeoutMs);
    m_impl->Call("WaitForRunEnd", &LiveDataLink::Stub::WaitForRunEnd, request, reply, bound);
    return AnswerOf("WaitForRunEnd", reply);
}

bool LiveDataClient::OpenRunSession(RunNumber run, SessionId& session) {
    OpenRunSessionRequest request;
    request.set_run(run);
    OpenSessionReply reply;
    m_impl->Call("OpenRunSession", &LiveDataLink::Stub::OpenRunSession, request, reply, m_impl->Bound());
    session = reply.ok() ? reply.session() : 0;
    return reply.ok() && session != 0;
}

void LiveDataClient::WatchClosing() { m_impl->WatchClosing(); }

LiveDataClient::ClosingWatch LiveDataClient::ClosingWatchState(std::chrono::milliseconds wait) {
    return m_impl->ClosingWatchState(wait);
}

void TurnOffBackupPolls() {
    // Read by gRPC when it starts; a value the environment sets is kept.
    setenv("GRPC_CLIENT_CHANNEL_BACKUP_POLL_INTERVAL_MS", "0", 0);
}

void LiveDataClient::CancelCalls() { m_impl->CancelCalls(); }

void LiveDataClient::RefuseCalls() { m_impl->RefuseCalls(true); }

void LiveDataClient::AllowCalls() { m_impl->RefuseCalls(false); }

} // namespace livelink
