// The watches of the program's end: held by the server without a thread of
// its own, answered by the closing itself, and a shutdown that waits for no
// call that is not in progress.

#include "LiveServerFixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

class LiveServerEnd : public LiveServerTest {
protected:
    // Viewers that each keep a watch of the program's end, held by the
    // server (each counts as one wait).
    void HoldWatches(int count) {
        for (int i = 0; i < count; ++i) {
            m_viewers.push_back(NewClient());
            m_viewers.back()->WatchClosing();
        }
        ASSERT_TRUE(Eventually([&] { return m_server->WaitCount() == count; })) << m_server->WaitCount();
    }

    std::vector<std::unique_ptr<livelink::LiveDataClient>> m_viewers;
};

// A watch waits for the closing event without a thread: no wait of the
// events is in progress for it, so nothing wakes for it while the program
// runs, however long.
TEST_F(LiveServerEnd, HeldWatchesKeepNoThreadWaiting) {
    HoldWatches(3);
    EXPECT_EQ(m_server->WatchesHeld(), 3);
    EXPECT_EQ(m_events.WaiterCount(), 0) << "a thread waits for each watch";
    for (auto& viewer : m_viewers) {
        EXPECT_EQ(viewer->ClosingWatchState(0ms), livelink::LiveDataClient::ClosingWatch::Waiting);
    }
}

// Exit with viewers watching: every watch hears the end, and the shutdown
// then waits for no call (none is in progress): gRPC's server is not given
// its grace, which it would spend on the connections of viewers that send
// nothing any more.
TEST_F(LiveServerEnd, ExitAnswersEveryWatchAndWaitsForNoCall) {
    HoldWatches(3);
    m_server->ShutdownConnections();
    for (auto& viewer : m_viewers) {
        EXPECT_EQ(viewer->ClosingWatchState(5000ms * TimingSlack()), livelink::LiveDataClient::ClosingWatch::Closing);
    }
    const LiveServerShutdown shutdown = m_server->LastShutdown();
    EXPECT_EQ(shutdown.callsInFlight, 0);
    EXPECT_EQ(shutdown.callsCancelled, 0);
    EXPECT_EQ(shutdown.grpcGrace.count(), 0);
    EXPECT_EQ(m_server->WatchesHeld(), 0);
    EXPECT_EQ(m_server->CallsInFlight(), 0);
}

// A watch whose viewer goes is let go at once (its wait given back); the
// others still hear the end.
TEST_F(LiveServerEnd, AWatchWhoseViewerGoesIsLetGo) {
    HoldWatches(2);
    m_viewers.front().reset(); // its watch is cancelled
    ASSERT_TRUE(Eventually([&] { return m_server->WatchesHeld() == 1 && m_server->WaitCount() == 1; }));
    m_server->ShutdownConnections();
    EXPECT_EQ(m_viewers.back()->ClosingWatchState(5000ms * TimingSlack()),
              livelink::LiveDataClient::ClosingWatch::Closing);
    EXPECT_EQ(m_server->WatchesHeld(), 0);
    EXPECT_EQ(m_server->WaitCount(), 0);
}

} // namespace
