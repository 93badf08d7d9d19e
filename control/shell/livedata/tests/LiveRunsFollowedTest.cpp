// The viewer's client thread against the real live-data server, driven as
// the control program drives it: runs that start the moment the one before
// ended are each followed, a session ends holding the name its run was
// stored under, and the program's end is heard as an end, never as a lost
// link.

#include "LiveServerFixture.h"

#include "viewer/live/LiveClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The client's events, each with the file name the receiver held then.
class Recorder {
public:
    explicit Recorder(CClientInfo& info) : m_info(info) {
        RegisterLiveCallback(&Recorder::Callback, reinterpret_cast<uintptr_t>(this));
    }
    ~Recorder() { UnregisterLiveCallback(&Recorder::Callback, reinterpret_cast<uintptr_t>(this)); }

    std::vector<std::string> Names(int code) const {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> names;
        for (const auto& [c, name] : m_events) {
            if (c == code) {
                names.push_back(name);
            }
        }
        return names;
    }
    size_t Count(int code) const { return Names(code).size(); }

private:
    static void Callback(uintptr_t context, uintptr_t code, uintptr_t) {
        auto* self = reinterpret_cast<Recorder*>(context);
        const std::string name = self->m_info.FileName();
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_events.emplace_back(static_cast<int>(code), name);
    }

    CClientInfo& m_info;
    mutable std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_events;
};

class LiveRunsFollowed : public LiveServerTest {
protected:
    void TearDown() override {
        thread.RequestStop();
        EXPECT_TRUE(thread.WaitStopped(5s));
        LiveServerTest::TearDown();
    }

    void StartClient(std::chrono::milliseconds callBound = LiveClientThread::Options{}.callBound) {
        LiveClientThread::Options options;
        options.linkFolder = m_links.Path();
        options.callBound = callBound;
        options.poll = 100ms;
        options.idleSleep = 10ms;
        ASSERT_TRUE(thread.Start(options));
        // The client is waiting for a run.
        ASSERT_TRUE(Eventually([&] { return m_server->WaitCount() > 0; }));
    }

    // As the control program begins a run the viewer follows: the run's
    // store served under its name, its points in the live-point table, the
    // viewer told.
    void BeginRun(const std::string& name) {
        m_store = MakeStore({4}, 1);
        StartRun(*m_store);
        m_view.Show(m_store, name);
        m_events.BeginRun(++m_run, m_store, name);
        m_events.Set(livelink::RemoteEventStarted);
    }
    void MeasureAll() { AppendRows(*m_store, 0, m_store->GetPointCount()); }
    // As the control program ends a run: stored (under storedName), the
    // viewer told.
    void EndRun(const std::string& storedName) {
        m_view.Show(m_store, storedName);
        m_events.EndRun(m_run, storedName);
        m_events.Set(livelink::RemoteEventStopped);
        m_events.Reset(livelink::RemoteEventStarted);
    }

    CClientInfo info;
    Recorder events{info};
    LiveClientThread thread{info};
    std::shared_ptr<DataStore> m_store;
    livelink::RunNumber m_run = 0;
};

// Stop and Acquire at once, again and again, and a series whose next run
// starts as the last one ends: the viewer opens a session on every run.
TEST_F(LiveRunsFollowed, ARunStartedTheMomentTheLastEndedIsFollowed) {
    StartClient();
    std::vector<std::string> names;
    for (int run = 1; run <= 6; ++run) {
        names.push_back("Spec0000" + std::to_string(run) + ".dsx");
    }
    BeginRun(names[0]);
    for (size_t run = 0; run < names.size(); ++run) {
        ASSERT_TRUE(Eventually([&] { return events.Count(LiveFileName) > run; }))
            << "no session was opened on run " << run + 1;
        MeasureAll();
        EndRun(names[run]);
        if (run + 1 < names.size()) {
            BeginRun(names[run + 1]); // no pause in between
        }
    }
    ASSERT_TRUE(Eventually([&] { return events.Count(LiveSessionClosed) == names.size(); }));
    EXPECT_EQ(events.Names(LiveFileName), names);
    EXPECT_EQ(events.Names(LiveSessionClosed), names);
    EXPECT_EQ(events.Count(LiveLinkLost), 0u);
    EXPECT_TRUE(thread.IsRunning());
}

// The viewer's windows hear of the client's events later, on their own
// thread, and read the run's name and store then. Runs that follow at once,
// with events taken late: each session's end is heard while the name and the
// store are still that run's, never the next run's.
TEST_F(LiveRunsFollowed, AReceiverThatTakesTheEventsLateReadsEachRunsOwnNameAndStore) {
    struct Late {
        explicit Late(CClientInfo& receiver) : info(receiver) {}
        CClientInfo& info;
        std::mutex lock;
        std::vector<std::pair<int, uintptr_t>> queued;
        std::vector<std::string> closedNames;
        std::vector<std::shared_ptr<DataStore>> closedStores;
        std::vector<std::shared_ptr<DataStore>> headerStores; // as the client built them
        static void Callback(uintptr_t context, uintptr_t code, uintptr_t value) {
            auto* self = reinterpret_cast<Late*>(context);
            std::lock_guard<std::mutex> hold(self->lock);
            if (code == LiveHeaderReady) {
                self->headerStores.push_back(self->info.Store());
            }
            self->queued.emplace_back(static_cast<int>(code), value);
        }
        size_t Queued(int code) {
            std::lock_guard<std::mutex> hold(lock);
            return static_cast<size_t>(
                std::count_if(queued.begin(), queued.end(), [code](const auto& e) { return e.first == code; }));
        }
        // Handles what has come, as the window's thread does.
        void Handle() {
            std::vector<std::pair<int, uintptr_t>> now;
            {
                std::lock_guard<std::mutex> hold(lock);
                now.swap(queued);
            }
            for (const auto& [code, value] : now) {
                if (code == LiveSessionClosed) {
                    closedNames.push_back(info.FileName());
                    closedStores.push_back(info.Store());
                    info.TakenSessionClosed(value);
                }
            }
        }
    } late(info);
    RegisterLiveCallback(&Late::Callback, reinterpret_cast<uintptr_t>(&late));
    info.SetTakesRunsInTurn(true);
    StartClient();

    BeginRun("Spec00001.dsx");
    ASSERT_TRUE(Eventually([&] { return late.Queued(LiveFileName) == 1; }));
    MeasureAll();
    EndRun("Spec00001.dsx");
    BeginRun("Spec00002.dsx"); // no pause in between
    ASSERT_TRUE(Eventually([&] { return late.Queued(LiveSessionClosed) == 1; }));
    // The window's thread is busy a while: the client does not go on to the
    // next run meanwhile.
    EXPECT_FALSE(Eventually([&] { return late.Queued(LiveFileName) == 2; }, 500ms));
    late.Handle();
    ASSERT_TRUE(Eventually([&] { return late.Queued(LiveFileName) == 1; }));
    MeasureAll();
    EndRun("Spec00002.dsx");
    ASSERT_TRUE(Eventually([&] { return late.Queued(LiveSessionClosed) == 1; }));
    late.Handle();

    EXPECT_EQ(late.closedNames, (std::vector<std::string>{"Spec00001.dsx", "Spec00002.dsx"}));
    ASSERT_EQ(late.headerStores.size(), 2u);
    EXPECT_EQ(late.closedStores, late.headerStores);
    EXPECT_EQ(events.Count(LiveLinkLost), 0u);
    info.SetTakesRunsInTurn(false);
    UnregisterLiveCallback(&Late::Callback, reinterpret_cast<uintptr_t>(&late));
}

// A scan of 5 repeats: between two repeats the engine's step holds the
// engines' lock while the monochromator flies back, longer than a call of
// the viewer may take, with the last points of the repeat not yet read. The
// viewer waits for them: it follows the run to its end with every value,
// and the link is not lost.
TEST_F(LiveRunsFollowed, AnEngineStepLongerThanACallIsNoLostLink) {
    constexpr auto kCallBound = 1000ms;
    StartClient(kCallBound);
    m_store = MakeStore({121, 5}, 1);
    StartRun(*m_store);
    m_view.Show(m_store, "Spec00001.dsx");
    m_events.BeginRun(++m_run, m_store, "Spec00001.dsx");
    m_events.Set(livelink::RemoteEventStarted);
    ASSERT_TRUE(Eventually([&] { return events.Count(LiveHeaderReady) == 1; }));

    constexpr int64_t kRepeat = 121;
    AppendRows(*m_store, 0, 3 * kRepeat);
    std::thread flyBack([&] {
        // The step that measures the repeat's last point and starts the next
        // repeat: the points go into the table under the lock, then the
        // step waits for the drive.
        AcquireLock engines(AcquireCriticalSection());
        AppendRows(*m_store, 3 * kRepeat, 4 * kRepeat);
        std::this_thread::sleep_for(3 * kCallBound);
    });
    flyBack.join();
    AppendRows(*m_store, 4 * kRepeat, 5 * kRepeat);
    EndRun("Spec00001.dsx");

    ASSERT_TRUE(Eventually([&] { return events.Count(LiveSessionClosed) == 1; }));
    EXPECT_EQ(events.Count(LiveLinkLost), 0u);
    EXPECT_TRUE(thread.IsRunning());
    const std::shared_ptr<DataStore> followed = info.Store();
    ASSERT_TRUE(followed);
    ASSERT_EQ(followed->values.GetCount(), m_store->values.GetCount());
    for (int64_t i = 0; i < m_store->GetPointCount(); ++i) {
        ASSERT_EQ(followed->values[i], m_store->values[i]) << "point " << i;
    }
}

// Two programs storing into one data folder: this program's run took the
// next free name when it was stored. The session reports that name.
TEST_F(LiveRunsFollowed, ASessionEndsWithTheNameItsRunWasStoredUnder) {
    StartClient();
    BeginRun("Spec00001.dsx");
    ASSERT_TRUE(Eventually([&] { return events.Count(LiveFileName) == 1; }));
    MeasureAll();
    EndRun("Spec00002.dsx");
    ASSERT_TRUE(Eventually([&] { return events.Count(LiveSessionClosed) == 1; }));
    EXPECT_EQ(events.Names(LiveSessionClosed), std::vector<std::string>{"Spec00002.dsx"});
}

// The program's end, with no run going or at a run's end, ends the client
// quietly: no lost link.
TEST_F(LiveRunsFollowed, TheProgramsEndIsHeardAsAnEnd) {
    const struct {
        const char* when;
        bool atARunsEnd;
    } cases[] = {{"no run going", false}, {"a run just ended", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        if (!m_server) {
            Listen(LiveServerSettings::Local(m_links.Path()));
        }
        m_events.ResetAll();
        StartClient();
        if (c.atARunsEnd) {
            BeginRun("Spec00001.dsx");
            ASSERT_TRUE(Eventually([&] { return events.Count(LiveFileName) > 0; }));
            MeasureAll();
            EndRun("Spec00001.dsx");
            m_events.Set(livelink::RemoteEventClosing);
            m_events.Reset(livelink::RemoteEventStarted);
        }
        m_server->ShutdownConnections();
        ASSERT_TRUE(thread.WaitStopped(5s));
        EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::ServerClosing);
        EXPECT_EQ(events.Count(LiveLinkLost), 0u);
        m_server.reset();
    }
}

// The program ends while the viewer is still handing the last run's end to
// its windows (a window's thread is busy), and so asks nothing of it for as
// long as that takes: the end is heard as an end, not as a lost link.
TEST_F(LiveRunsFollowed, AnEndWhileTheViewerHandsOnTheLastRunIsHeardAsAnEnd) {
    std::atomic<uint64_t> closedValue{0};
    struct Busy {
        static void Callback(uintptr_t context, uintptr_t code, uintptr_t value) {
            if (code == LiveSessionClosed) {
                reinterpret_cast<std::atomic<uint64_t>*>(context)->store(value);
            }
        }
    };
    RegisterLiveCallback(&Busy::Callback, reinterpret_cast<uintptr_t>(&closedValue));
    info.SetTakesRunsInTurn(true);
    StartClient();
    BeginRun("Spec00001.dsx");
    ASSERT_TRUE(Eventually([&] { return events.Count(LiveFileName) == 1; }));
    MeasureAll();
    EndRun("Spec00001.dsx");
    ASSERT_TRUE(Eventually([&] { return closedValue.load() != 0; }));

    // The program's end, whole, while the window's thread is still busy.
    m_server->ShutdownConnections();
    EXPECT_TRUE(thread.IsRunning());
    info.TakenSessionClosed(closedValue.load());

    ASSERT_TRUE(thread.WaitStopped(5s));
    EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::ServerClosing);
    EXPECT_EQ(events.Count(LiveLinkLost), 0u);
    info.SetTakesRunsInTurn(false);
    UnregisterLiveCallback(&Busy::Callback, reinterpret_cast<uintptr_t>(&closedValue));
}

} // namespace
