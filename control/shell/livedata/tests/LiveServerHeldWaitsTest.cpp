// The waits of the live-data server held without threads: many more waits
// than the server has threads, all answered by the event itself, a wait
// ended by its time-out, its caller, its session or the server's stop
// without anything waking meanwhile, and the text sweeper asleep while no
// text is held.

#include "HeldCalls.h"

#include "livelink/LiveDataLink.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <dirent.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using livelink::RunAnswer;
using livelink::RunState;
using livelink::SessionId;

// The threads of this process.
int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.';
    }
    closedir(tasks);
    return count;
}

class LiveServerHeldWaits : public LiveServerTest {
protected:
    // Limits that admit count waits from one connection.
    static LiveServerLimits Admitting(int count) {
        LiveServerLimits limits;
        limits.maxWaits = count;
        limits.maxWaitsPerPeer = count;
        return limits;
    }
    std::unique_ptr<HeldCalls> Calls(int channels) {
        return std::make_unique<HeldCalls>(Target(), m_server->Credential(), channels);
    }
    // Until the server holds count waits, with nothing waiting for them in
    // the events but the held waits themselves.
    ::testing::AssertionResult Held(int count) {
        if (!Eventually([&] { return m_server->WaitCount() == count && m_events.HeldWaits() == count; },
                        30s * TimingSlack())) {
            return ::testing::AssertionFailure() << "the server holds " << m_server->WaitCount()
                                                 << " waits, the events " << m_events.HeldWaits() << ", not "
                                                 << count;
        }
        return ::testing::AssertionSuccess();
    }
};

// Three hundred waits, many more than the server has threads: each is held
// without a thread of its own and without a thread waiting in the events
// for it, and one run's start, one event and one run's end answer them.
TEST_F(LiveServerHeldWaits, ManyMoreWaitsThanThreadsAreHeldAndTheEventAnswersThemAll) {
    constexpr int kPerKind = 100;
    static_assert(3 * kPerKind > LiveDataServer::kMaxServerThreads);
    Restart(Admitting(3 * kPerKind));
    m_view.Show(MakeStore({4}, 1));
    m_events.BeginRun(1, MakeStore({4}, 1), "Spec00001.dsx");
    m_client->GetFileName(0); // the server's threads for calls are there
    const int threadsBefore = ThreadCount();

    auto calls = Calls(6);
    for (int k = 0; k < kPerKind; ++k) {
        calls->Send(k, Kind::Run, 1, livelink::kWaitInfinite);
        calls->Send(k, Kind::Event, livelink::RemoteEventNewData, livelink::kWaitInfinite);
        calls->Send(k, Kind::RunEnd, 1, livelink::kWaitInfinite);
    }
    ASSERT_TRUE(Held(3 * kPerKind));
    EXPECT_EQ(m_events.WaiterCount(), 0) << "threads wait in the events for the held waits";
    EXPECT_LT(ThreadCount() - threadsBefore, LiveDataServer::kMaxServerThreads / 4)
        << "the held waits took threads";
    // The other calls are served meanwhile.
    SessionId session = 0;
    EXPECT_TRUE(m_client->OpenSession(session));

    // Each event answers exactly the waits for it, all of them.
    const struct {
        Kind kind;
        std::function<void()> event;
        RunAnswer run;
    } steps[] = {
        {Kind::Run, [&] { m_events.BeginRun(2, MakeStore({4}, 1), "Spec00002.dsx"); }, {RunState::Going, 2}},
        {Kind::Event, [&] { m_events.Set(livelink::RemoteEventNewData); }, {}},
        {Kind::RunEnd, [&] { m_events.EndRun(1, "Spec00001.dsx"); }, {RunState::Ended, 1}},
    };
    int held = 3 * kPerKind;
    for (const auto& step : steps) {
        SCOPED_TRACE(NameOf(step.kind));
        step.event();
        ASSERT_TRUE(calls->Take(kPerKind));
        held -= kPerKind;
        for (const Answered& answer : calls->Answers()) {
            ASSERT_EQ(answer.kind, step.kind) << NameOf(answer.kind) << " answered too";
            ASSERT_EQ(answer.code, grpc::StatusCode::OK);
            if (step.kind == Kind::Event) {
                EXPECT_TRUE(answer.signalled);
            } else {
                EXPECT_EQ(answer.run.state, step.run.state);
                EXPECT_EQ(answer.run.run, step.run.run);
            }
        }
        EXPECT_TRUE(Eventually([&] { return m_server->WaitCount() == held; })) << m_server->WaitCount();
        EXPECT_EQ(m_events.HeldWaits(), held);
    }
    EXPECT_FALSE(m_events.IsSet(livelink::RemoteEventNewData)) << "the waits for new data did not reset it";
}

// Each way a held wait ends, for each of the three waits: what the caller is
// answered, and that nothing of the wait is left behind (no wait held in the
// events, no time-out kept, the wait given back).
TEST_F(LiveServerHeldWaits, EveryWayAHeldWaitEndsLeavesNothingBehind) {
    enum class End { TimeOut, Cancel, SessionEnd, Stop };
    const struct Case {
        End end;
        Kind kind;
        grpc::StatusCode code;
        bool signalled;
        RunState state;
        bool runNumber; // the run waited for (or after) is answered, else 0
    } cases[] = {
        {End::TimeOut, Kind::Event, grpc::StatusCode::OK, false, RunState::None, false},
        {End::TimeOut, Kind::Run, grpc::StatusCode::OK, false, RunState::None, true},
        {End::TimeOut, Kind::RunEnd, grpc::StatusCode::OK, false, RunState::Going, true},
        {End::Cancel, Kind::Event, grpc::StatusCode::CANCELLED, false, RunState::None, false},
        {End::Cancel, Kind::Run, grpc::StatusCode::CANCELLED, false, RunState::None, false},
        {End::Cancel, Kind::RunEnd, grpc::StatusCode::CANCELLED, false, RunState::None, false},
        // A session's own wait ends with the session, unanswered.
        {End::SessionEnd, Kind::Event, grpc::StatusCode::OK, false, RunState::None, false},
        {End::SessionEnd, Kind::Run, grpc::StatusCode::OK, false, RunState::None, false},
        {End::SessionEnd, Kind::RunEnd, grpc::StatusCode::OK, false, RunState::None, false},
        // The stop first closes the book: the waits for runs hear it.
        {End::Stop, Kind::Event, grpc::StatusCode::UNAVAILABLE, false, RunState::None, false},
        {End::Stop, Kind::Run, grpc::StatusCode::OK, false, RunState::ServerClosing, false},
        {End::Stop, Kind::RunEnd, grpc::StatusCode::OK, false, RunState::ServerClosing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.kind)) + " ended by " +
                     std::to_string(static_cast<int>(c.end)));
        if (!m_server || (m_server->State() & LiveDataServer::StateAccepting) == 0) {
            Restart(LiveServerLimits{});
        }
        m_events.ResetAll();
        m_view.Show(MakeStore({4}, 1));
        m_events.BeginRun(m_events.NewestRun() + 1, MakeStore({4}, 1), "Spec.dsx");
        const livelink::RunNumber run = m_events.NewestRun();
        const SessionId session = c.end == End::SessionEnd ? Open() : 0;
        auto calls = Calls(1);
        // A time-out that passes in the test, or one that never does.
        const int timeout = c.end == End::TimeOut ? 50 : 600000;
        const uint64_t value = c.kind == Kind::Event ? uint64_t{livelink::RemoteEventStopped} : run;
        calls->Send(0, c.kind, value, timeout, session);
        if (c.end != End::TimeOut) {
            ASSERT_TRUE(Held(1));
            EXPECT_EQ(m_events.WaiterCount(), 0) << "a thread waits in the events for the held wait";
            EXPECT_TRUE(Eventually([&] { return m_server->TimeOutsKept() == 1; })) << "the time-out is not kept";
            EXPECT_EQ(m_events.TimerState(), RemoteEvents::Timer::Gone) << "a thread of its own keeps the time-out";
        }
        switch (c.end) {
        case End::TimeOut:
            break;
        case End::Cancel:
            calls->CancelAll();
            break;
        case End::SessionEnd: {
            SessionId closing = session;
            ASSERT_TRUE(m_client->CloseSession(closing));
            break;
        }
        case End::Stop:
            m_server->ShutdownConnections();
            break;
        }
        ASSERT_TRUE(calls->Take(1));
        const std::vector<Answered> answers = calls->Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].code, c.code) << answers[0].code;
        if (c.code == grpc::StatusCode::OK) {
            EXPECT_EQ(answers[0].signalled, c.signalled);
            EXPECT_EQ(answers[0].run.state, c.state);
            EXPECT_EQ(answers[0].run.run, c.runNumber ? run : 0);
        }
        // A cancelled call ends at the caller at once, at the server a
        // moment later.
        EXPECT_TRUE(Eventually([&] { return m_server->WaitCount() == 0 && m_events.HeldWaits() == 0; }))
            << m_server->WaitCount() << " waits, " << m_events.HeldWaits() << " held";
        // Nothing is left to time out: the server's queue sleeps until
        // something happens to a call.
        EXPECT_TRUE(Eventually([&] { return m_server->TimeOutsKept() == 0; })) << m_server->TimeOutsKept();
    }
}

// The text sweeper runs only while a text is held: it sleeps without a
// time-out from the start, is armed by a prepared text, and sleeps again
// once the texts are gone.
TEST_F(LiveServerHeldWaits, TheTextSweeperSleepsWhileNoTextIsHeld) {
    LiveServerLimits limits;
    limits.textIdle = 10min; // no text goes for being idle within the test
    Restart(limits);
    using Sweeper = LiveDataServer::Sweeper;
    ASSERT_TRUE(Eventually([&] { return m_server->SweeperState() == Sweeper::Asleep; }))
        << "the sweeper runs with no text held";

    m_view.Show(MakeStore({2000}, 1));
    const SessionId session = Open();
    std::string text;
    ASSERT_EQ(m_client->GetDataStoreText(session, text, false), livelink::LiveTextPrepared);
    ASSERT_GT(m_server->HeldTextBytes(), 0);
    EXPECT_TRUE(Eventually([&] { return m_server->SweeperState() == Sweeper::Armed; }))
        << "a text is held and the sweeper does not look after it";
    // The transfer ends and lets its text go: the sweeper sleeps again.
    const std::vector<int32_t> statuses = ReadText(session, false, text);
    ASSERT_EQ(statuses.back(), livelink::LiveTextEnd);
    ASSERT_EQ(m_server->HeldTextBytes(), 0);
    EXPECT_TRUE(Eventually([&] { return m_server->SweeperState() == Sweeper::Asleep; }))
        << "the sweeper runs on with no text held";
}

} // namespace
