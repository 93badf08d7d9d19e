// The live-data server's bounds on loopback: viewers that vanish leave no
// prepared text behind, the texts held stay within their budget, and a
// flood of waits neither takes the server's threads nor keeps a session
// from opening.

#include "LiveServerFixture.h"

#include "livelink/LiveDataLink.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define QM_HAVE_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The bytes the process has allocated and not freed.
int64_t HeapInUse() {
#if defined(QM_HAVE_SANITIZER_ALLOCATOR) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

// Polls until done answers true or the deadline has passed.
template <class Done>
bool Eventually(Done done, std::chrono::milliseconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class LiveServerLimitsTest : public LiveServerTest {
protected:
    void Restart(const LiveServerLimits& limits) {
        m_client.reset();
        m_server.reset();
        m_server = std::make_unique<LiveDataServer>(m_view, m_events, limits);
        m_server->StartServer({"127.0.0.1", 0});
        ASSERT_TRUE(m_server->AcceptConnections());
        m_client = NewClient();
    }
};

} // namespace

TEST_F(LiveServerLimitsTest, AbandonedSessionsGiveBackTheirTextsAndTheHeapReturns) {
    LiveServerLimits limits;
    limits.textIdle = std::chrono::milliseconds(1500);
    limits.textBudget = int64_t{6} << 20;
    Restart(limits);
    // About 1 MB of text per session.
    m_view.Show(MakeStore({250000}, 1));

    // One whole transfer first, so that what the link keeps for itself is
    // in the starting figure.
    {
        const livelink::SessionId session = Open();
        std::string text;
        m_client->GetDataStoreText(session, text, false);
        ReadText(session, false, text);
        ASSERT_GT(text.size(), 900000u);
        livelink::SessionId closing = session;
        m_client->CloseSession(closing);
    }
    ASSERT_TRUE(Eventually([&] { return m_server->HeldTextBytes() == 0; }, std::chrono::seconds(10)));
    const int64_t start = HeapInUse();

    int64_t largest = 0;
    for (int k = 0; k < 100; ++k) {
        const size_t sessionsBefore = m_server->SessionCount();
        auto viewer = NewClient();
        livelink::SessionId session = 0;
        ASSERT_TRUE(viewer->OpenSession(session));
        std::string piece;
        ASSERT_EQ(viewer->GetDataStoreText(session, piece, false), livelink::LiveTextPrepared);
        ASSERT_EQ(viewer->GetDataStoreText(session, piece, false), livelink::LiveTextMore);
        if (k % 2 == 0) {
            // Gone while waiting: the wait ends without its caller.
            std::thread waiting([&] {
                try {
                    viewer->WaitForEvent(livelink::RemoteEventClosing, livelink::kWaitInfinite);
                } catch (const livelink::LiveLinkError&) {
                }
            });
            ASSERT_TRUE(Eventually([&] { return m_server->WaitCount() == 1; }, std::chrono::seconds(10)));
            viewer->CancelCalls();
            waiting.join();
            // The peer's session has gone with it. (Fewer is possible: a
            // peer that vanished earlier from the port this one reuses goes
            // with it.)
            EXPECT_TRUE(Eventually([&] { return m_server->SessionCount() <= sessionsBefore; },
                                   std::chrono::seconds(10)))
                << k;
        }
        viewer.reset(); // the rest simply vanish
        largest = std::max(largest, m_server->HeldTextBytes());
    }
    // Never more than the budget and the text being prepared.
    EXPECT_LE(largest, limits.textBudget + (int64_t{2} << 20));

    // Idle texts go; the sessions of the peers seen going are closed.
    EXPECT_TRUE(Eventually([&] { return m_server->HeldTextBytes() == 0; }, std::chrono::seconds(10)));
    EXPECT_LE(m_server->SessionCount(), 50u);
    const bool settled =
        Eventually([&] { return HeapInUse() <= start + start / 10; }, std::chrono::seconds(10));
    EXPECT_TRUE(settled) << "heap " << HeapInUse() << " bytes, at the start " << start;
}

TEST_F(LiveServerLimitsTest, ReadOfATextLetGoFailsOnceThenTheTransferStartsAfresh) {
    LiveServerLimits limits;
    limits.textIdle = std::chrono::milliseconds(1500);
    Restart(limits);
    m_view.Show(MakeStore({20000}, 1));
    const livelink::SessionId session = Open();
    std::string piece;
    ASSERT_EQ(m_client->GetDataStoreText(session, piece, false), livelink::LiveTextPrepared);
    ASSERT_TRUE(Eventually([&] { return m_server->HeldTextBytes() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(m_client->GetDataStoreText(session, piece, false), livelink::LiveFailed);
    std::string text;
    const std::vector<int32_t> statuses = ReadText(session, false, text);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), livelink::LiveTextPrepared);
    EXPECT_EQ(statuses.back(), livelink::LiveTextEnd);
    EXPECT_GT(text.size(), 80000u);
}

TEST_F(LiveServerLimitsTest, FloodOfWaitsIsBoundedAndSessionsStillOpenAtOnce) {
    // A viewer connected before the flood.
    m_view.Show(MakeStore({10}, 1));
    m_client->GetFileName(0);

    constexpr int kChannels = 50;
    constexpr int kPerChannel = 20;
    constexpr int kCalls = kChannels * kPerChannel;
    struct Call {
        grpc::ClientContext context;
        livelink::WaitForEventReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<livelink::WaitForEventReply>> reader;
        int channel = 0;
    };
    grpc::CompletionQueue queue;
    std::vector<std::unique_ptr<livelink::LiveDataLink::Stub>> stubs;
    const std::string target = livelink::ComposeAddress("127.0.0.1", m_server->Port());
    for (int c = 0; c < kChannels; ++c) {
        grpc::ChannelArguments arguments;
        arguments.SetInt("qm.flood.channel", c); // a connection of its own each
        stubs.push_back(livelink::LiveDataLink::NewStub(
            grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments)));
    }
    std::vector<std::unique_ptr<Call>> calls;
    livelink::WaitForEventRequest request;
    request.set_event(livelink::RemoteEventClosing);
    request.set_timeout_ms(livelink::kWaitInfinite);
    for (int i = 0; i < kCalls; ++i) {
        auto call = std::make_unique<Call>();
        call->channel = i % kChannels;
        call->reader = stubs[static_cast<size_t>(call->channel)]->AsyncWaitForEvent(&call->context,
                                                                                   request, &queue);
        call->reader->Finish(&call->reply, &call->status, call.get());
        calls.push_back(std::move(call));
    }

    // The surplus is answered at once; the waits admitted stay.
    int answered = 0;
    int refused = 0;
    std::vector<int> admitted(kChannels, kPerChannel);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (answered + m_server->WaitCount() < kCalls && Clock::now() < end) {
        void* tag = nullptr;
        bool ok = false;
        const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(200);
        if (queue.AsyncNext(&tag, &ok, deadline) != grpc::CompletionQueue::GOT_EVENT) {
            continue;
        }
        ++answered;
        const Call& call = *static_cast<Call*>(tag);
        --admitted[static_cast<size_t>(call.channel)];
        if (call.status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
            ++refused;
            if (refused == 1) {
                EXPECT_NE(call.status.error_message().find("too many waits"), std::string::npos)
                    << call.status.error_message();
            }
        }
    }
    const int waiting = m_server->WaitCount();
    EXPECT_EQ(answered + waiting, kCalls);
    EXPECT_EQ(refused, answered);
    EXPECT_GT(waiting, 0);
    EXPECT_LE(waiting, LiveServerLimits{}.maxWaits);
    for (int held : admitted) {
        EXPECT_LE(held, LiveServerLimits{}.maxWaitsPerPeer);
    }

    // A viewer's session opens at once.
    const Clock::time_point before = Clock::now();
    livelink::SessionId session = 0;
    EXPECT_TRUE(m_client->OpenSession(session));
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    // 100 ms, times QM_TIMING_SLACK where the tests share a busy machine
    // (script/test sets it); a server out of threads would refuse the call.
    const char* slack = std::getenv("QM_TIMING_SLACK");
    const int bound = 100 * (slack ? std::max(1, std::atoi(slack)) : 1);
    EXPECT_LT(latency.count(), bound) << "OpenSession took " << latency.count() << " ms under the flood";
    EXPECT_NE(session, 0u);

    // The waits end when their callers go.
    for (const auto& call : calls) {
        call->context.TryCancel();
    }
    while (answered < kCalls) {
        void* tag = nullptr;
        bool ok = false;
        if (queue.AsyncNext(&tag, &ok, std::chrono::system_clock::now() + std::chrono::seconds(30)) !=
            grpc::CompletionQueue::GOT_EVENT) {
            break;
        }
        ++answered;
    }
    EXPECT_EQ(answered, kCalls);
    EXPECT_TRUE(Eventually([&] { return m_server->WaitCount() == 0; }, std::chrono::seconds(10)));
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
}
