// The blocking client against a scripted in-process server: what reaches the
// caller, what is refused as breaking the link's limits, and how calls end
// when the server is missing, slow or the caller cancels.

#include "livelink/LiveDataClient.h"

#include "livelink/LiveDataLink.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using livelink::LiveDataClient;
using livelink::LiveLinkError;

// Answers from fields the test sets; WaitForEvent blocks until the call is
// cancelled (or the test's own bound of 10 s passes).
class ScriptedService final : public livelink::LiveDataLink::Service {
public:
    // The test sets these plain fields before it makes a call, and the handlers read them on the
    // server's threads. They have no lock, so they must not change while a call that reads them is
    // running.
    std::string name;
    std::string text;
    // The bytes and the count are set separately, so a test can make them contradict each other.
    std::string points;
    int32_t pointCount = 0;
    std::string point;
    // Atomic because a handler thread raises it while the test thread polls it to learn that a
    // wait has arrived.
    std::atomic<int> waitsStarted{0};
    std::atomic<int> waitsCancelled{0};

    grpc::Status OpenSession(grpc::ServerContext*, const livelink::OpenSessionRequest*,
                             livelink::OpenSessionReply* reply) override {
        reply->set_ok(true);
        // The id needs more than 32 bits, so a client that cut it short would fail the comparison
        // and the later close.
        reply->set_session(0x1234567890abcdefULL);
        return grpc::Status::OK;
    }
    grpc::Status GetFileName(grpc::ServerContext*, const livelink::GetFileNameRequest*,
                             livelink::GetFileNameReply* reply) override {
        reply->set_name(name);
        return grpc::Status::OK;
    }
    grpc::Status WaitForEvent(grpc::ServerContext* context, const livelink::WaitForEventRequest*,
                              livelink::WaitForEventReply*) override {
        ++waitsStarted;
        const auto end = std::chrono::steady_clock::now() + 10s;
        // A synchronous handler is not interrupted by a cancel; it has to ask for it, here every 5
        // ms. The time bound lets the handler thread end even if no cancel arrives.
        while (!context->IsCancelled() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        ++waitsCancelled;
        return grpc::Status::OK;
    }
    grpc::Status GetDataStoreText(grpc::ServerContext*, const livelink::GetDataStoreTextRequest*,
                                  livelink::GetDataStoreTextReply* reply) override {
        reply->set_status(2);
        reply->set_text(text);
        return grpc::Status::OK;
    }
    grpc::Status ReadPoints(grpc::ServerContext*, const livelink::ReadPointsRequest*,
                            livelink::ReadPointsReply* reply) override {
        reply->set_status(4);
        reply->set_points(points);
        reply->set_point_count(pointCount);
        return grpc::Status::OK;
    }
    grpc::Status ReadPoint(grpc::ServerContext*, const livelink::ReadPointRequest*,
                           livelink::ReadPointReply* reply) override {
        reply->set_status(4);
        reply->set_point(point);
        return grpc::Status::OK;
    }
    grpc::Status CloseSession(grpc::ServerContext*, const livelink::CloseSessionRequest* request,
                              livelink::CloseSessionReply* reply) override {
        // Only the id handed out by OpenSession closes successfully; the other handlers ignore the
        // session, so tests may pass them any number.
        reply->set_ok(request->session() == 0x1234567890abcdefULL);
        return grpc::Status::OK;
    }
};

class LiveDataClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free port. The number is stored in m_port when
        // BuildAndStart binds it, so Target is usable only after SetUp.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
        builder.RegisterService(&m_service);
        m_server = builder.BuildAndStart();
        ASSERT_TRUE(m_server);
        ASSERT_GT(m_port, 0);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no server. Calls still
        // running after the 2 s are cancelled.
        if (m_server) {
            m_server->Shutdown(std::chrono::system_clock::now() + 2s);
        }
    }
    std::string Target() const { return livelink::ComposeAddress("127.0.0.1", m_port); }

    // Declared before m_server and therefore destroyed after it, because the server holds a plain
    // pointer to the service.
    ScriptedService m_service;
    std::unique_ptr<grpc::Server> m_server;
    int m_port = 0;
};

TEST_F(LiveDataClientTest, PassesRepliesWithinTheLimits) {
    LiveDataClient client(Target());
    livelink::SessionId session = 0;
    ASSERT_TRUE(client.OpenSession(session));
    EXPECT_EQ(session, 0x1234567890abcdefULL);

    // 1023 characters pass here, and the next test shows 1024 being refused.
    m_service.name = std::string(1023, 'n');
    EXPECT_EQ(client.GetFileName(session), m_service.name);

    m_service.text = std::string(livelink::kTransferBufferSize, 't');
    std::string text;
    // The scripted status is the return value, while the text comes back through the reference;
    // ReadPoints and ReadPoint follow the same pattern.
    EXPECT_EQ(client.GetDataStoreText(session, text, true), 2);
    EXPECT_EQ(text, m_service.text);

    // 1024 points of 20 bytes make 20480 bytes. The count is the largest one taken, as 1025 is
    // refused below.
    m_service.points = std::string(1024 * 20, 'p');
    m_service.pointCount = 1024;
    std::string block;
    int32_t count = 0;
    EXPECT_EQ(client.ReadPoints(session, block, count), 4);
    EXPECT_EQ(count, 1024);
    EXPECT_EQ(block.size(), 1024u * 20u);

    m_service.point = std::string(livelink::kPointBufferSize, 'q');
    std::string point;
    EXPECT_EQ(client.ReadPoint(session, point), 4);
    EXPECT_EQ(point.size(), 1024u);

    // A successful close sets the caller's id to 0, so closing the same variable again reports
    // false.
    EXPECT_TRUE(client.CloseSession(session));
    EXPECT_EQ(session, 0u);
    EXPECT_FALSE(client.CloseSession(session));
}

// A reply the caller could not copy into its fixed buffers is a failure of
// the link, never a truncated or overflowing copy.
TEST_F(LiveDataClientTest, RefusesRepliesBeyondTheLimits) {
    LiveDataClient client(Target());
    std::string out;
    int32_t count = 0;
    // ADD_FAILURE records the failure without leaving the test, so the remaining cases still run.
    // An exception of another type is not caught here and fails the test.
    const auto expectRefused = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "the reply was taken";
        } catch (const LiveLinkError& error) {
            EXPECT_EQ(error.Code(), LiveLinkError::kProtocolError) << error.what();
        }
    };

    // Each of these replies is one byte longer than the size accepted in the test above.
    m_service.name = std::string(1024, 'n');
    expectRefused([&] { client.GetFileName(1); });
    m_service.text = std::string(livelink::kTransferBufferSize + 1, 't');
    expectRefused([&] { client.GetDataStoreText(1, out, false); });
    m_service.point = std::string(livelink::kPointBufferSize + 1, 'q');
    expectRefused([&] { client.ReadPoint(1, out); });

    struct Block {
        size_t bytes;
        int32_t points;
    };
    // In order: too many bytes for one point, bytes without a point, 21 bytes that do not divide
    // between 2 points, one point more than 1024 at 8 bytes each, and a negative count.
    for (const Block& bad : {Block{24580, 1}, Block{20, 0}, Block{21, 2}, Block{1025 * 8, 1025},
                             Block{0, -1}}) {
        m_service.points = std::string(bad.bytes, 'p');
        m_service.pointCount = bad.points;
        // Adds the block to any failure message, since all the cases share the same check.
        SCOPED_TRACE(std::to_string(bad.points) + " points in " + std::to_string(bad.bytes));
        expectRefused([&] { client.ReadPoints(1, out, count); });
    }
}

TEST_F(LiveDataClientTest, CancelCallsEndsAnInfiniteWait) {
    LiveDataClient client(Target());
    // The wait blocks, so it needs a thread of its own. It uses client by reference; the future is
    // declared later, so its destructor joins the thread before client goes away.
    auto wait = std::async(std::launch::async, [&] {
        try {
            client.WaitForEvent(0, livelink::kWaitInfinite);
            // Marks a wait that returned normally; gRPC status codes are not negative, so it
            // cannot be mistaken for one.
            return -100;
        } catch (const LiveLinkError& error) {
            return error.Code();
        }
    });
    // Cancel until the wait has gone (a cancel before the call started would
    // miss it).
    while (wait.wait_for(20ms) != std::future_status::ready) {
        // Repeating is harmless: a cancel that finds no call in progress leaves the next one
        // unaffected, hence the loop.
        client.CancelCalls();
    }
    EXPECT_EQ(wait.get(), static_cast<int>(grpc::StatusCode::CANCELLED));

    // Later calls run as usual.
    livelink::SessionId session = 0;
    EXPECT_TRUE(client.OpenSession(session));
}

// An owner that stops the thread making the calls refuses them: the call in
// progress ends, and so does one the thread begins a moment after the
// refusal (which a cancel alone would miss), until the calls are allowed
// again.
TEST_F(LiveDataClientTest, RefusedCallsEndAtOnceUntilAllowedAgain) {
    LiveDataClient client(Target());
    // Shared by the wait on the second thread and the one made directly below, so both outcomes
    // are compared as the same kind of code.
    const auto waitCode = [&] {
        try {
            client.WaitForEvent(0, livelink::kWaitInfinite);
            return -100;
        } catch (const LiveLinkError& error) {
            return error.Code();
        }
    };
    const int cancelled = static_cast<int>(grpc::StatusCode::CANCELLED);
    auto held = std::async(std::launch::async, waitCode);
    // The wait has reached the server.
    while (m_service.waitsStarted.load() == 0) {
        // Without this pause for arrival, RefuseCalls could come before the first wait, and the
        // test would not cover ending a call in progress.
        std::this_thread::sleep_for(1ms);
    }
    client.RefuseCalls();
    EXPECT_EQ(held.get(), cancelled);
    // Begun after the refusal: it ends at once, without reaching the server.
    EXPECT_EQ(waitCode(), cancelled);
    livelink::SessionId session = 0;
    EXPECT_THROW(client.OpenSession(session), LiveLinkError);
    // The count is still 1 from the held wait, which shows that the second wait was turned away in
    // the client. OpenSession is refused too, so the refusal is not limited to waits.
    EXPECT_EQ(m_service.waitsStarted.load(), 1);

    client.AllowCalls();
    EXPECT_TRUE(client.OpenSession(session));
}

// The scripted server holds a wait for up to 10 s, so an end within 5 s with DEADLINE_EXCEEDED
// must come from the client's own deadline. The generous bound leaves room for a slow machine.
TEST_F(LiveDataClientTest, BoundedWaitEndsAtItsDeadline) {
    LiveDataClient client(Target(), livelink::LiveClientOptions{200ms});
    const auto start = std::chrono::steady_clock::now();
    try {
        client.WaitForEvent(1, 100);
        ADD_FAILURE() << "the wait returned";
    } catch (const LiveLinkError& error) {
        EXPECT_EQ(error.Code(), static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(LiveDataClientNoServer, FailsWithUnavailable) {
    // A port that was free a moment ago and has nobody listening now.
    int port = 0;
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed port in address asks the system for a free one, and getsockname then reads
        // back which it chose. The socket never listens and is closed before the client is made,
        // so a connection is refused.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        close(fd);
    }
    LiveDataClient client(livelink::ComposeAddress("127.0.0.1", port));
    try {
        client.WaitForEvent(0, 250);
        FAIL() << "the call succeeded";
    } catch (const LiveLinkError& error) {
        // The missing server must show as UNAVAILABLE, not as the deadline error that a silent but
        // running server gives.
        EXPECT_EQ(error.Code(), static_cast<int>(grpc::StatusCode::UNAVAILABLE)) << error.what();
    }
}

// Covers a host without colons, a bare IPv6 host that gains brackets, and a bracketed one that
// must not get a second pair. Port 0 is written like any other number.
TEST(ComposeAddress, PutsIPv6HostsInBrackets) {
    EXPECT_EQ(livelink::ComposeAddress("127.0.0.1", 50151), "127.0.0.1:50151");
    EXPECT_EQ(livelink::ComposeAddress("localhost", 1), "localhost:1");
    EXPECT_EQ(livelink::ComposeAddress("::1", 50151), "[::1]:50151");
    EXPECT_EQ(livelink::ComposeAddress("[::1]", 0), "[::1]:0");
}

} // namespace
