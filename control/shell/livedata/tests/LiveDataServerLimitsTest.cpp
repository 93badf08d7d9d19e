// The live-data server's bounds on loopback: viewers that vanish leave no
// prepared text behind, the texts held stay within their budget, and a
// flood of waits neither takes the server's threads nor keeps a session
// from opening.

#include "HeldCalls.h"

#include "acquisition/AcquireEvents.h"
#include "livelink/LiveDataLink.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_SANITIZER_ALLOCATOR 1
// The sanitizers' runtimes answer it; not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The memory the server is held to give back. With the ordinary allocator
// that is what the machine pays for, the resident memory: freed memory that
// the allocator keeps in its threads' pools counts. Under the sanitizers
// resident memory says nothing (their allocator keeps freed memory in a
// quarantine by design, beside its shadow memory), so there it is the bytes
// allocated and not freed.
#if defined(QM_SANITIZER_ALLOCATOR)
constexpr const char* kMemoryMeasure = "heap in use";
int64_t MemoryInUse() { return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()); }
#else
constexpr const char* kMemoryMeasure = "resident memory";
int64_t MemoryInUse() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return statm ? resident * static_cast<int64_t>(sysconf(_SC_PAGESIZE)) : -1;
}
#endif

// Polls until done answers true or the deadline has passed.
template <class Done>
bool PollUntilDone(Done done, std::chrono::milliseconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class LiveServerLimitsTest : public LiveServerTest {};

} // namespace

TEST_F(LiveServerLimitsTest, AbandonedSessionsGiveBackTheirTextsAndTheHeapReturns) {
    LiveServerLimits limits;
    // A viewer that reads on is never idle this long, however busy the
    // machine: its text stays while it reads.
    limits.textIdle = std::chrono::milliseconds(1500) * TimingSlack();
    const auto settle = std::chrono::seconds(10) + limits.textIdle;
    // Each session's text is about 4 bytes a value; the budget holds six of
    // them. Under ThreadSanitizer, where writing a text costs many times as
    // much, the texts are a quarter of the size: the budget, the table's
    // bound and the idle sweep are reached all the same.
#if defined(__SANITIZE_THREAD__)
    constexpr int kValues = 62500;
#else
    constexpr int kValues = 250000;
#endif
    constexpr int64_t kTextBytes = int64_t{4} * kValues;
    limits.textBudget = 6 * kTextBytes;
    Restart(limits);
    m_view.Show(MakeStore({kValues}, 1));

    // One whole transfer first, so that what the link keeps for itself is
    // in the starting figure.
    {
        const livelink::SessionId session = Open();
        std::string text;
        m_client->GetDataStoreText(session, text, false);
        ReadText(session, false, text);
        ASSERT_GT(static_cast<int64_t>(text.size()), kTextBytes * 9 / 10);
        livelink::SessionId closing = session;
        m_client->CloseSession(closing);
    }
    ASSERT_TRUE(PollUntilDone([&] { return m_server->HeldTextBytes() == 0; }, settle));
    const int64_t start = MemoryInUse();
    ASSERT_GT(start, 0);
    int64_t peak = start;

    int64_t largest = 0;
    for (int k = 0; k < 100; ++k) {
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
            ASSERT_TRUE(PollUntilDone([&] { return m_server->WaitCount() == 1; }, std::chrono::seconds(10)));
            viewer->CancelCalls();
            waiting.join();
            // The peer's session has gone with it (the table, full from
            // the 64th session on, does not show it in its count).
            EXPECT_TRUE(PollUntilDone([&] { return m_client->GetFileName(session).empty(); },
                                      std::chrono::seconds(10)))
                << k;
        }
        viewer.reset(); // the rest simply vanish
        largest = std::max(largest, m_server->HeldTextBytes());
        peak = std::max(peak, MemoryInUse());
    }
    // Never more than the budget and the text being prepared.
    EXPECT_LE(largest, limits.textBudget + 2 * kTextBytes);

    // Idle texts go; the sessions of the peers seen going are closed.
    EXPECT_TRUE(PollUntilDone([&] { return m_server->HeldTextBytes() == 0; }, settle));
    EXPECT_LE(m_server->SessionCount(), 50u);
    const bool settled =
        PollUntilDone([&] { return MemoryInUse() <= start + start / 10; }, std::chrono::seconds(10));
    EXPECT_TRUE(settled) << kMemoryMeasure << " " << MemoryInUse() << " bytes, at the start " << start
                         << ", at most " << peak;

}

// A caller that goes while its text is prepared leaves nothing prepared
// behind: the preparation stops, and the session's next call starts anew.
TEST_F(LiveServerLimitsTest, APreparationWhoseCallerHasGoneStops) {
    LiveServerLimits limits;
    limits.textIdle = std::chrono::minutes(10); // no sweep within the test
    Restart(limits);
    m_view.Show(MakeStore({500000}, 1)); // 2 MB of values
    const livelink::SessionId session = Open();
    auto caller = NewClient();
    std::future<int> call;
    {
        // The engines hold their lock: the preparation waits for its copy.
        AcquireLock engines(AcquireCriticalSection());
        call = std::async(std::launch::async, [&] {
            std::string piece;
            try {
                return caller->GetDataStoreText(session, piece, false);
            } catch (const livelink::LiveLinkError& error) {
                return -error.Code();
            }
        });
        ASSERT_TRUE(PollUntilDone([&] { return m_server->TextsInPreparation() == 1; }, std::chrono::seconds(10)));
        while (call.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            caller->CancelCalls();
        }
        EXPECT_EQ(call.get(), -static_cast<int>(grpc::StatusCode::CANCELLED));
    }
    ASSERT_TRUE(PollUntilDone([&] { return m_server->TextsInPreparation() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(m_server->HeldTextBytes(), 0);
    std::string piece;
    EXPECT_EQ(m_client->GetDataStoreText(session, piece, true), livelink::LiveTextPrepared);
}

// A cancelled wait takes the sessions its connection opened before the wait
// began. A session opened since is not that viewer's for certain: a new
// connection may have the name of one that vanished (its descriptor number
// or its port) before the server saw the vanished one's wait end.
TEST_F(LiveServerLimitsTest, ACancelledWaitTakesOnlyTheSessionsOpenedBeforeIt) {
    m_view.Show(MakeStore({10}, 1));
    auto viewer = NewClient();
    livelink::SessionId before = 0;
    ASSERT_TRUE(viewer->OpenSession(before));
    auto waiting = std::async(std::launch::async, [&] {
        return CodeOf([&] { viewer->WaitForEvent(livelink::RemoteEventClosing, livelink::kWaitInfinite); });
    });
    ASSERT_TRUE(PollUntilDone([&] { return m_server->WaitCount() == 1; }, std::chrono::seconds(10)));
    livelink::SessionId since = 0;
    ASSERT_TRUE(viewer->OpenSession(since));
    while (waiting.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        viewer->CancelCalls();
    }
    EXPECT_EQ(waiting.get(), static_cast<int>(grpc::StatusCode::CANCELLED));
    ASSERT_TRUE(PollUntilDone([&] { return m_server->WaitCount() == 0; }, std::chrono::seconds(10)));

    EXPECT_EQ(m_client->GetFileName(before), "") << "the session opened before the wait stayed";
    EXPECT_EQ(m_client->GetFileName(since), "Spec00000.dsx") << "a session opened after the wait went";
    std::string piece;
    EXPECT_EQ(m_client->GetDataStoreText(since, piece, false), livelink::LiveTextPrepared);
    EXPECT_EQ(m_client->GetDataStoreText(since, piece, false), livelink::LiveTextMore);
}

TEST_F(LiveServerLimitsTest, ReadOfATextLetGoFailsOnceThenTheTransferStartsAfresh) {
    LiveServerLimits limits;
    limits.textIdle = std::chrono::milliseconds(1500);
    Restart(limits);
    m_view.Show(MakeStore({20000}, 1));
    const livelink::SessionId session = Open();
    std::string piece;
    ASSERT_EQ(m_client->GetDataStoreText(session, piece, false), livelink::LiveTextPrepared);
    ASSERT_TRUE(PollUntilDone([&] { return m_server->HeldTextBytes() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(m_client->GetDataStoreText(session, piece, false), livelink::LiveFailed);
    std::string text;
    const std::vector<int32_t> statuses = ReadText(session, false, text);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), livelink::LiveTextPrepared);
    EXPECT_EQ(statuses.back(), livelink::LiveTextEnd);
    EXPECT_GT(text.size(), 80000u);
}

TEST_F(LiveServerLimitsTest, FloodOfWaitsIsBoundedAndSessionsStillOpenAtOnce) {
    // Fifty connections of their own: over TCP, where each is quick to make.
    Listen(LiveServerSettings::Tcp("127.0.0.1", 0, m_links.Path()));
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
    const std::string target = Target();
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
        Authorise(call->context);
        call->reader = stubs[static_cast<size_t>(call->channel)]->AsyncWaitForEvent(&call->context,
                                                                                   request, &queue);
        call->reader->Finish(&call->reply, &call->status, call.get());
        calls.push_back(std::move(call));
    }

    // The surplus is answered at once; the waits admitted stay.
    int answered = 0;
    int refused = 0;
    std::vector<int> admitted(kChannels, kPerChannel);
    // A bound for a thousand calls under ThreadSanitizer on a busy machine;
    // the loop ends as soon as every call is answered or held.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(300);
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
    const int bound = 100 * TimingSlack();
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
    EXPECT_TRUE(PollUntilDone([&] { return m_server->WaitCount() == 0; }, std::chrono::seconds(10)));
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
}

// One program with eight connections takes every wait it can, on sessions
// of its own as well; a viewer's session still gets its wait, and a glance
// at an event (time-out 0) is never refused.
TEST_F(LiveServerLimitsTest, AViewersSessionGetsItsWaitWhileOtherConnectionsHoldEveryWait) {
    m_view.Show(MakeStore({10}, 1));
    const LiveServerLimits limits;
    constexpr int kConnections = 8;
    HeldCalls greedy(Target(), m_server->Credential(), kConnections);
    for (int c = 0; c < kConnections; ++c) {
        grpc::ClientContext context;
        greedy.Authorise(context);
        livelink::OpenSessionReply opened;
        ASSERT_TRUE(greedy.Stub(c).OpenSession(&context, livelink::OpenSessionRequest(), &opened).ok());
        ASSERT_TRUE(opened.ok());
        for (int k = 0; k <= limits.maxWaitsPerPeer; ++k) {
            greedy.Send(c, Kind::Event, livelink::RemoteEventClosing, livelink::kWaitInfinite);
        }
        greedy.Send(c, Kind::Event, livelink::RemoteEventClosing, livelink::kWaitInfinite, opened.session());
        greedy.Send(c, Kind::Event, livelink::RemoteEventClosing, livelink::kWaitInfinite, opened.session());
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (greedy.Taken() + m_server->WaitCount() < greedy.Count() && Clock::now() < end) {
        greedy.Take(1, std::chrono::milliseconds(200));
    }
    ASSERT_EQ(greedy.Taken() + m_server->WaitCount(), greedy.Count());
    EXPECT_EQ(greedy.Refused(), greedy.Taken());
    // Every shared wait and one wait per session are held.
    const int held = limits.maxWaits + kConnections;
    EXPECT_EQ(m_server->WaitCount(), held);

    // The viewer: without a session it is refused as busy, but it may look.
    EXPECT_FALSE(m_client->WaitForEvent(livelink::RemoteEventStarted, 0));
    try {
        m_client->WaitForEvent(livelink::RemoteEventStarted, 10);
        ADD_FAILURE() << "a wait beyond the shared bound was admitted";
    } catch (const livelink::LiveLinkError& error) {
        EXPECT_EQ(error.Code(), livelink::LiveLinkError::kBusy) << error.what();
    }
    // Its session's wait is admitted and answered.
    const livelink::SessionId session = Open();
    std::future<bool> wait = std::async(std::launch::async, [&] {
        return m_client->WaitForEvent(livelink::RemoteEventStarted, livelink::kWaitInfinite, session);
    });
    ASSERT_TRUE(PollUntilDone([&] { return m_server->WaitCount() == held + 1; }, std::chrono::seconds(10)))
        << "the viewer's wait was not admitted";
    m_events.Set(livelink::RemoteEventStarted);
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(wait.get());
}

#undef QM_SANITIZER_ALLOCATOR
