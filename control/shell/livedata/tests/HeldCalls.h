#pragma once
// Waits of the live link (for an event, a run or a run's end) sent through
// the asynchronous stub on connections of their own and answered into one
// completion queue, so that a test can hold many more of them than it has
// threads. Those still held at the end are cancelled and drained.

#include "LiveServerFixture.h"

#include "livelink/LiveDataLink.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Kind { Event, Run, RunEnd };

inline const char* NameOf(Kind kind) {
    switch (kind) {
    case Kind::Event:
        return "WaitForEvent";
    case Kind::Run:
        return "WaitForRun";
    case Kind::RunEnd:
        return "WaitForRunEnd";
    }
    return "?";
}

// What a wait was answered.
struct Answered {
    Kind kind = Kind::Event;
    grpc::StatusCode code = grpc::StatusCode::OK;
    bool signalled = false;
    livelink::RunAnswer run;
};

class HeldCalls {
public:
    HeldCalls(const std::string& target, std::string credential, int channels)
        : m_credential(std::move(credential)) {
        for (int c = 0; c < channels; ++c) {
            grpc::ChannelArguments arguments;
            arguments.SetInt("qm.held.channel", c); // a connection of its own each
            m_stubs.push_back(livelink::LiveDataLink::NewStub(
                grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments)));
        }
    }
    ~HeldCalls() {
        for (const auto& call : m_calls) {
            call->context.TryCancel();
        }
        while (m_taken < static_cast<int>(m_calls.size()) && TakeOne(std::chrono::seconds(30))) {
        }
        m_queue.Shutdown();
        void* tag = nullptr;
        bool ok = false;
        while (m_queue.Next(&tag, &ok)) {
        }
    }
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    // A wait of kind on the channel: for event (Event), for the run after
    // run (Run) or for the end of run (RunEnd).
    void Send(int channel, Kind kind, uint64_t value, int timeoutMs, livelink::SessionId session = 0) {
        auto call = std::make_unique<Call>();
        call->kind = kind;
        Authorise(call->context);
        livelink::LiveDataLink::Stub& stub = Stub(channel);
        switch (kind) {
        case Kind::Event: {
            livelink::WaitForEventRequest request;
            request.set_event(static_cast<int32_t>(value));
            request.set_timeout_ms(timeoutMs);
            request.set_session(session);
            call->event = stub.AsyncWaitForEvent(&call->context, request, &m_queue);
            call->event->Finish(&call->eventReply, &call->status, call.get());
            break;
        }
        case Kind::Run: {
            livelink::WaitForRunRequest request;
            request.set_after(value);
            request.set_timeout_ms(timeoutMs);
            request.set_session(session);
            call->run = stub.AsyncWaitForRun(&call->context, request, &m_queue);
            call->run->Finish(&call->runReply, &call->status, call.get());
            break;
        }
        case Kind::RunEnd: {
            livelink::WaitForRunEndRequest request;
            request.set_run(value);
            request.set_timeout_ms(timeoutMs);
            request.set_session(session);
            call->run = stub.AsyncWaitForRunEnd(&call->context, request, &m_queue);
            call->run->Finish(&call->runReply, &call->status, call.get());
            break;
        }
        }
        m_calls.push_back(std::move(call));
    }

    // Takes count answers, each within bound; false when one did not come.
    bool Take(int count, std::chrono::milliseconds bound = std::chrono::seconds(10) * TimingSlack()) {
        for (int k = 0; k < count; ++k) {
            if (!TakeOne(bound)) {
                return false;
            }
        }
        return true;
    }
    // The answers taken so far, and forgets them.
    std::vector<Answered> Answers() { return std::move(m_answers); }
    // The calls sent, the answers taken and those of them refused as busy.
    int Count() const { return static_cast<int>(m_calls.size()); }
    int Taken() const { return m_taken; }
    int Refused() const { return m_refused; }
    // The stub of the channel, for other calls on its connection.
    livelink::LiveDataLink::Stub& Stub(int channel) {
        return *m_stubs[static_cast<size_t>(channel) % m_stubs.size()];
    }
    // Gives another call on a channel the credential the waits carry.
    void Authorise(grpc::ClientContext& context) const {
        context.AddMetadata(livelink::kCredentialKey, m_credential);
    }
    // Cancels the calls sent so far.
    void CancelAll() {
        for (const auto& call : m_calls) {
            call->context.TryCancel();
        }
    }

private:
    struct Call {
        Kind kind = Kind::Event;
        grpc::ClientContext context;
        grpc::Status status;
        livelink::WaitForEventReply eventReply;
        livelink::WaitForRunReply runReply;
        std::unique_ptr<grpc::ClientAsyncResponseReader<livelink::WaitForEventReply>> event;
        std::unique_ptr<grpc::ClientAsyncResponseReader<livelink::WaitForRunReply>> run;
    };

    bool TakeOne(std::chrono::milliseconds bound) {
        void* tag = nullptr;
        bool ok = false;
        if (m_queue.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + bound) !=
            grpc::CompletionQueue::GOT_EVENT) {
            return false;
        }
        ++m_taken;
        const Call& call = *static_cast<const Call*>(tag);
        m_refused += call.status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED;
        Answered answer;
        answer.kind = call.kind;
        answer.code = call.status.error_code();
        answer.signalled = call.eventReply.signalled();
        answer.run = {static_cast<livelink::RunState>(call.runReply.state()), call.runReply.run()};
        m_answers.push_back(answer);
        return true;
    }

    std::string m_credential;
    grpc::CompletionQueue m_queue;
    std::vector<std::unique_ptr<livelink::LiveDataLink::Stub>> m_stubs;
    std::vector<std::unique_ptr<Call>> m_calls;
    std::vector<Answered> m_answers;
    int m_taken = 0;
    int m_refused = 0;
};

} // namespace
