// Sessions bound to a run: opened by the run's number or on its store, they
// serve that run's store and points and report the name the run was stored
// under once it is stored (two programs storing into one folder give a run
// another name than the one it started with).

#include "LiveServerFixture.h"

namespace {

using livelink::SessionId;

TEST_F(LiveServerTest, ASessionOfARunReportsTheNameItsRunWasStoredUnder) {
    auto store = MakeStore({4}, 1);
    StartRun(*store);
    m_view.Show(store, "Spec00001.dsx");
    m_events.BeginRun(1, store, "Spec00001.dsx");
    const SessionId byStore = Open();
    SessionId byNumber = 0;
    ASSERT_TRUE(m_client->OpenRunSession(1, byNumber));
    for (SessionId session : {byStore, byNumber}) {
        EXPECT_EQ(m_client->GetFileName(session), "Spec00001.dsx");
    }
    AppendRows(*store, 0, 4);
    std::string block;
    int32_t count = 0;
    EXPECT_EQ(m_client->ReadPoints(byNumber, block, count), livelink::LivePointsLast);
    EXPECT_EQ(count, 4);

    // Stored under the next free name; the view names it so too.
    m_view.Show(store, "Spec00002.dsx");
    m_events.EndRun(1, "Spec00002.dsx");
    for (SessionId session : {byStore, byNumber}) {
        EXPECT_EQ(m_client->GetFileName(session), "Spec00002.dsx");
    }

    // A run the server does not hold (never, or its store let go) opens no
    // session.
    SessionId none = 0;
    EXPECT_FALSE(m_client->OpenRunSession(7, none));
    EXPECT_EQ(none, 0u);
    for (livelink::RunNumber run = 2; run < 2 + RemoteEvents::kRunStoresKept; ++run) {
        m_events.BeginRun(run, MakeStore({4}, 1), "next.dsx");
    }
    EXPECT_FALSE(m_client->OpenRunSession(1, none));
}

} // namespace
