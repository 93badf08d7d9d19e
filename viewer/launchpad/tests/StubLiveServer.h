/*
 * Runs an in-process gRPC server whose handlers answer from a small set of shared atomics. The
 * test thread raises or clears event flags, and handler threads poll them inside the event wait,
 * so a test steers a client without further locking. Construction starts the server, and stopping
 * or destroying the object ends it.
 */
#pragma once
// A stand-in for a control program's live-data server in the viewer's
// tests: the link's service on the socket of a link folder, whose remote
// events the test sets. It opens sessions, names one file and answers
// every other call with nothing new; it counts the sessions opened.

#include "livelink/LiveDataLink.grpc.pb.h"
#include "livelink/LiveDataWire.h"
#include "livelink/LiveLinkAccess.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace livetest {

class StubLiveServer final : public livelink::LiveDataLink::Service {
public:
    // Listens on the socket in folder.
    explicit StubLiveServer(const std::string& folder) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort(livelink::LocalLinkTarget(folder), grpc::InsecureServerCredentials());
        builder.RegisterService(this);
        // BuildAndStart gives null when the server cannot start, so check Listening() before
        // relying on the stub.
        m_server = builder.BuildAndStart();
    }
    ~StubLiveServer() override { Stop(); }

    bool Listening() const { return m_server != nullptr; }
    // A flag is a level, not a pulse: it answers every wait on that event until it is cleared. The
    // event indexes the array directly, so it must lie in 0 to kRemoteEventCount - 1.
    void Set(int event, bool on) { m_events[event].store(on); }
    // Goes away as a closing control program does: closing, then gone.
    void Stop() {
        // Raised before the shutdown so that a wait on the closing event can still be answered as
        // signalled.
        Set(livelink::RemoteEventClosing, true);
        if (m_server) {
            // Calls still running after one second are cancelled, which WaitForEvent notices in
            // its loop. A second Stop finds no server and only sets the flag again.
            m_server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
            m_server->Wait();
            m_server.reset();
        }
    }

    std::atomic<int> opened{0};
    std::atomic<int> waits{0};

    grpc::Status OpenSession(grpc::ServerContext*, const livelink::OpenSessionRequest*,
                             livelink::OpenSessionReply* reply) override {
        ++opened;
        reply->set_ok(true);
        // Sessions opened one after another get 0x5eee, 0x5eef and so on, never zero at the start.
        reply->set_session(0x5eed + opened.load());
        return grpc::Status::OK;
    }
    grpc::Status GetFileName(grpc::ServerContext*, const livelink::GetFileNameRequest*,
                             livelink::GetFileNameReply* reply) override {
        reply->set_name("Spec00001.dsx");
        return grpc::Status::OK;
    }
    grpc::Status WaitForEvent(grpc::ServerContext* context, const livelink::WaitForEventRequest* request,
                              livelink::WaitForEventReply* reply) override {
        ++waits;
        const int event = request->event();
        if (event < 0 || event >= livelink::kRemoteEventCount) {
            return grpc::Status::OK;
        }
        // Holds a wait for 0 to 1000 ms: a request for 20000 becomes 1000, and -5 becomes 0.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(std::max(0, std::min(request->timeout_ms(), 1000)));
        while (true) {
            // Tested before the deadline, so even a zero time-out reports a flag that is already
            // set.
            if (m_events[event].load()) {
                reply->set_signalled(true);
                return grpc::Status::OK;
            }
            if (context->IsCancelled() || std::chrono::steady_clock::now() >= end) {
                return grpc::Status::OK;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    grpc::Status GetDataStoreText(grpc::ServerContext*, const livelink::GetDataStoreTextRequest*,
                                  livelink::GetDataStoreTextReply* reply) override {
        reply->set_status(livelink::LiveTextPrepared);
        return grpc::Status::OK;
    }
    grpc::Status ReadPoints(grpc::ServerContext*, const livelink::ReadPointsRequest*,
                            livelink::ReadPointsReply* reply) override {
        reply->set_status(livelink::LiveNothingNew);
        return grpc::Status::OK;
    }
    grpc::Status CloseSession(grpc::ServerContext*, const livelink::CloseSessionRequest*,
                              livelink::CloseSessionReply* reply) override {
        reply->set_ok(true);
        return grpc::Status::OK;
    }

private:
    std::atomic<bool> m_events[livelink::kRemoteEventCount] = {};
    std::unique_ptr<grpc::Server> m_server;
};

} // namespace livetest
