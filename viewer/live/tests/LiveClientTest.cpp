// The live-data client thread against a scripted LiveDataLink server in this
// process: an acquisition followed from header to close, a temperature ramp
// downloaded again once stopped, the server closing in each phase, the link
// failing, an idle program asked once per wait, and a stop request in every
// state, each ended at once.

#include "LiveTestSupport.h"

#include "livelink/LiveDataLink.grpc.pb.h"
#include "livelink/LiveDataWire.h"
#include "livelink/LiveLinkAccess.h"
#include "support/Diagnostics.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>

namespace {

using namespace std::chrono_literals;
using livetest::DsxText;
using livetest::EventRecorder;
using livetest::MakeStore;
using livetest::Point;

struct Reply {
    int32_t status;
    std::string bytes;
    int32_t count = 0;
};

// Answers from scripts the test fills. Events are manual-reset flags; a
// script that runs dry answers "prepared" (text) or "nothing new" (points).
// A procedure named in stallIn blocks until the call is cancelled. Waits
// are held as the control program holds them: until they are answered,
// their time-out has passed, the test lets every wait's time pass at once
// (ElapseWaits) or the call is cancelled.
class ScriptedLink final : public livelink::LiveDataLink::Service {
public:
    void Set(int event, bool on) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events[event] = on;
    }
    void Header(std::vector<Reply> replies) { Fill(m_header, std::move(replies)); }
    void Complete(std::vector<Reply> replies) { Fill(m_complete, std::move(replies)); }
    void Points(std::vector<Reply> replies) { Fill(m_points, std::move(replies)); }
    void StallIn(std::string procedure, bool once = false) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stall = std::move(procedure);
        m_stallOnce = once;
    }

    // Every procedure called within the next duration answers only once it
    // has passed: the whole program stalls, as on a loaded machine.
    void PauseAll(std::chrono::milliseconds duration) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pausedUntil = std::chrono::steady_clock::now() + duration;
    }
    void Paused() {
        std::chrono::steady_clock::time_point until;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            until = m_pausedUntil;
        }
        if (std::chrono::steady_clock::now() < until) {
            ++pausedCalls;
            std::this_thread::sleep_until(until);
        }
    }
    std::atomic<int> pausedCalls{0};

    // With runs set, the link has numbered runs (a present control program):
    // newestRun is the newest run started (0: none yet), going until
    // runEnded; the runs before it have ended. Without, the runs'
    // procedures are unknown to it (an older one).
    std::atomic<bool> runs{false};
    std::atomic<uint64_t> newestRun{1};
    std::atomic<bool> runEnded{false};
    void StartRun() {
        runEnded = false;
        ++newestRun;
    }
    // Every wait held now answers as its time-out would.
    void ElapseWaits() { ++m_elapsed; }
    // The waits for a run and for a run's end asked (time-out not 0), and
    // those held at this moment.
    std::atomic<int> runWaits{0};
    std::atomic<int> runEndWaits{0};
    std::atomic<int> heldRunWaits{0};
    std::atomic<int> heldRunEndWaits{0};
    std::atomic<int> watches{0};
    // Every call but the waits for runs, their ends and the program's end.
    std::atomic<int> otherCalls{0};
    // The time-outs of the waits asked (time-out not 0), in order.
    std::vector<int> WaitTimeouts() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_waitTimeouts;
    }

    grpc::Status WaitForRun(grpc::ServerContext* context, const livelink::WaitForRunRequest* request,
                            livelink::WaitForRunReply* reply) override {
        Paused();
        if (!runs.load()) {
            return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "no runs");
        }
        const int timeout = request->timeout_ms();
        if (timeout != 0) {
            ++runWaits;
            NoteTimeout(timeout);
        }
        // A caller that followed nothing yet takes the run going on now.
        uint64_t base = request->after();
        if (base == 0) {
            const uint64_t newest = newestRun.load();
            base = newest > 0 && !runEnded.load() ? newest - 1 : newest;
        }
        if (Hold(context, timeout, heldRunWaits, [&] { return newestRun.load() > base; })) {
            const uint64_t run = base + 1;
            reply->set_run(run);
            reply->set_state(run == newestRun.load() && !runEnded.load() ? livelink::RUN_GOING
                                                                         : livelink::RUN_ENDED);
        } else {
            reply->set_run(newestRun.load());
            reply->set_state(livelink::RUN_NONE);
        }
        return grpc::Status::OK;
    }
    grpc::Status WaitForRunEnd(grpc::ServerContext* context, const livelink::WaitForRunEndRequest* request,
                               livelink::WaitForRunReply* reply) override {
        Paused();
        if (!runs.load()) {
            return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "no runs");
        }
        const int timeout = request->timeout_ms();
        if (timeout != 0) {
            ++runEndWaits;
            NoteTimeout(timeout);
        }
        const auto ended = [&] { return request->run() < newestRun.load() || runEnded.load(); };
        Hold(context, timeout, heldRunEndWaits, ended);
        reply->set_run(request->run());
        reply->set_state(ended() ? livelink::RUN_ENDED : livelink::RUN_GOING);
        return grpc::Status::OK;
    }
    grpc::Status OpenRunSession(grpc::ServerContext*, const livelink::OpenRunSessionRequest* request,
                                livelink::OpenSessionReply* reply) override {
        Paused();
        ++otherCalls;
        if (!runs.load()) {
            return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "no runs");
        }
        ++opened;
        reply->set_ok(request->run() >= 1 && request->run() <= newestRun.load());
        reply->set_session(0x5eed + opened.load());
        return grpc::Status::OK;
    }
    // Held until the program closes or the call is cancelled.
    grpc::Status WatchClosing(grpc::ServerContext* context, const livelink::WatchClosingRequest*,
                              livelink::WatchClosingReply* reply) override {
        ++watches;
        while (!context->IsCancelled()) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_events[livelink::RemoteEventClosing]) {
                    reply->set_closing(true);
                    return grpc::Status::OK;
                }
            }
            std::this_thread::sleep_for(2ms);
        }
        return grpc::Status::CANCELLED;
    }

    std::string name = "Spec00001.dsx";
    // The credential the last OpenSession carried (under m_lock).
    std::string credentialSeen;
    std::string CredentialSeen() {
        std::lock_guard<std::mutex> hold(m_lock);
        return credentialSeen;
    }
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<int> headerCalls{0};
    std::atomic<int> pointCalls{0};
    std::atomic<int> completeCalls{0};
    std::atomic<int> stalled{0};
    std::atomic<int> waits[livelink::kRemoteEventCount]{};
    // While busy, every wait that would block (time-out not 0) is refused
    // as a server holding all its waits refuses it.
    std::atomic<bool> busy{false};
    std::atomic<int> refused{0};
    // The session the last blocking wait for each event named.
    std::atomic<uint64_t> waitSession[livelink::kRemoteEventCount]{};

    grpc::Status OpenSession(grpc::ServerContext* context, const livelink::OpenSessionRequest*,
                             livelink::OpenSessionReply* reply) override {
        ++otherCalls;
        if (Stall(context, "OpenSession")) {
            return grpc::Status::CANCELLED; // consumes nothing of the scripts
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const auto found = context->client_metadata().find(livelink::kCredentialKey);
            credentialSeen = found == context->client_metadata().end()
                                 ? std::string()
                                 : std::string(found->second.data(), found->second.size());
        }
        ++opened;
        reply->set_ok(true);
        reply->set_session(0x5eed + opened.load());
        return grpc::Status::OK;
    }
    grpc::Status GetFileName(grpc::ServerContext*, const livelink::GetFileNameRequest*,
                             livelink::GetFileNameReply* reply) override {
        Paused();
        ++otherCalls;
        reply->set_name(name);
        return grpc::Status::OK;
    }
    grpc::Status WaitForEvent(grpc::ServerContext* context,
                              const livelink::WaitForEventRequest* request,
                              livelink::WaitForEventReply* reply) override {
        ++otherCalls;
        if (Stall(context, "WaitForEvent")) {
            return grpc::Status::CANCELLED; // consumes nothing of the scripts
        }
        const int event = request->event();
        ++waits[event];
        if (request->timeout_ms() != 0) {
            NoteTimeout(request->timeout_ms());
            waitSession[event] = request->session();
            if (busy.load()) {
                ++refused;
                return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "too many waits in progress");
            }
        }
        std::atomic<int> held{0};
        reply->set_signalled(Hold(context, request->timeout_ms(), held, [&] {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_events[event];
        }));
        return grpc::Status::OK;
    }
    grpc::Status GetDataStoreText(grpc::ServerContext* context,
                                  const livelink::GetDataStoreTextRequest* request,
                                  livelink::GetDataStoreTextReply* reply) override {
        ++otherCalls;
        if (Stall(context, "GetDataStoreText")) {
            return grpc::Status::CANCELLED; // consumes nothing of the scripts
        }
        ++(request->header_only() ? headerCalls : completeCalls);
        const Reply next = Next(request->header_only() ? m_header : m_complete, {0, {}});
        reply->set_status(next.status);
        reply->set_text(next.bytes);
        return grpc::Status::OK;
    }
    grpc::Status ReadPoints(grpc::ServerContext* context, const livelink::ReadPointsRequest*,
                            livelink::ReadPointsReply* reply) override {
        Paused();
        ++otherCalls;
        if (Stall(context, "ReadPoints")) {
            return grpc::Status::CANCELLED; // consumes nothing of the scripts
        }
        ++pointCalls;
        const Reply next = Next(m_points, {livelink::LiveNothingNew, {}});
        reply->set_status(next.status);
        reply->set_points(next.bytes);
        reply->set_point_count(next.count);
        return grpc::Status::OK;
    }
    grpc::Status CloseSession(grpc::ServerContext*, const livelink::CloseSessionRequest*,
                              livelink::CloseSessionReply* reply) override {
        Paused();
        ++otherCalls;
        ++closed;
        reply->set_ok(true);
        return grpc::Status::OK;
    }

private:
    // Holds a wait of timeoutMs (-1: none) until answered() (then true), its
    // time-out, ElapseWaits or the caller's cancellation; held counts it
    // meanwhile.
    bool Hold(grpc::ServerContext* context, int timeoutMs, std::atomic<int>& held,
              const std::function<bool()>& answered) {
        const int elapsed = m_elapsed.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
        ++held;
        struct Release {
            std::atomic<int>& count;
            ~Release() { --count; }
        } release{held};
        while (!answered()) {
            if (context->IsCancelled() || m_elapsed.load() != elapsed ||
                (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end)) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void NoteTimeout(int timeoutMs) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_waitTimeouts.push_back(timeoutMs);
    }
    void Fill(std::deque<Reply>& script, std::vector<Reply> replies) {
        std::lock_guard<std::mutex> hold(m_lock);
        script.assign(replies.begin(), replies.end());
    }
    Reply Next(std::deque<Reply>& script, Reply dry) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (script.empty()) {
            return dry;
        }
        Reply next = script.front();
        script.pop_front();
        return next;
    }
    bool Stall(grpc::ServerContext* context, const char* procedure) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_stall != procedure) {
                return false;
            }
            if (m_stallOnce) {
                m_stall.clear();
            }
        }
        ++stalled;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!context->IsCancelled() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    std::mutex m_lock;
    bool m_events[livelink::kRemoteEventCount] = {};
    std::deque<Reply> m_header;
    std::deque<Reply> m_complete;
    std::deque<Reply> m_points;
    std::string m_stall;
    bool m_stallOnce = false;
    std::chrono::steady_clock::time_point m_pausedUntil{};
    std::atomic<int> m_elapsed{0};
    std::vector<int> m_waitTimeouts;
};

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class LiveClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        info.Reset();
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(&link);
        server = builder.BuildAndStart();
        ASSERT_TRUE(server);
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        thread.RequestStop();
        EXPECT_TRUE(thread.WaitStopped(5s));
        if (server) {
            server->Shutdown(std::chrono::system_clock::now() + 1s);
        }
    }
    LiveClientThread::Options Options() const {
        LiveClientThread::Options options;
        options.port = port;
        return options;
    }
    // A header of the store, in two pieces after the preparing call.
    std::vector<Reply> HeaderScript(bool ramp) {
        const std::string text = DsxText(MakeStore(ramp), true);
        return {{livelink::LiveTextPrepared, {}},
                {livelink::LiveTextMore, text.substr(0, text.size() / 2)},
                {livelink::LiveTextMore, text.substr(text.size() / 2)},
                {livelink::LiveTextEnd, {}}};
    }
    float Value(int wavelength, int temperature = 0) {
        std::lock_guard<std::mutex> hold(info.StoreLock());
        DataStore& store = *info.Store();
        QLIB::Array<int> indices(static_cast<uint32_t>(store.GetDimensionCount()));
        indices[0] = wavelength;
        if (store.GetDimensionCount() > 1) {
            indices[1] = temperature;
        }
        return store.GetPoint(indices)[0];
    }
    // Asks for the stop and checks that the thread ended at once.
    void StopAtOnce(const char* state) {
        // One poll plus room for a loaded machine, but far below a wait's
        // time-out and the bound of a call: a stop that waited for a call to
        // end by itself fails.
        const auto bound = LiveClientThread::kPoll + 1000ms;
        static_assert(LiveClientThread::kPoll + 1000ms < LiveClientThread::kWait / 4);
        const auto asked = std::chrono::steady_clock::now();
        thread.RequestStop();
        EXPECT_TRUE(thread.WaitStopped(bound)) << state;
        EXPECT_LE(std::chrono::steady_clock::now() - asked, bound) << state;
        EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::Stopped) << state;
        EXPECT_FALSE(thread.IsRunning()) << state;
    }

    CClientInfo& info = LiveClientInfo();
    ScriptedLink link;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
    EventRecorder events;
    LiveClientThread thread;
};

TEST_F(LiveClientTest, FollowsAnAcquisitionFromHeaderToClose) {
    link.name = "../elsewhere/Spec00007.dsx";
    link.Header(HeaderScript(false));
    link.Points({{livelink::LiveNothingNew, {}},
                 {livelink::LivePointsMore, Point({0}, {1.0f}) + Point({1}, {2.0f}), 2},
                 {livelink::LivePointsMore, Point({7}, {9.0f}), 1}, // dropped: index
                 {livelink::LivePointsLast, Point({2}, {3.0f}), 1}});
    link.Set(livelink::RemoteEventStarted, true);
    ASSERT_TRUE(thread.Start(Options()));
    EXPECT_FALSE(thread.Start(Options())); // one thread at a time

    ASSERT_TRUE(events.WaitFor(LiveHeaderReady));
    EXPECT_EQ(info.FileName(), "../elsewhere/Spec00007.dsx");
    EXPECT_EQ(LiveFileLeafName(info.FileName()), "Spec00007.dsx");
    ASSERT_TRUE(Eventually([&] { return link.pointCalls.load() >= 4; }));
    // The run is over: the client waits for the stop, then closes.
    EXPECT_EQ(link.closed.load(), 0);
    link.Set(livelink::RemoteEventStarted, false);
    link.Set(livelink::RemoteEventStopped, true);
    ASSERT_TRUE(events.WaitFor(LiveSessionClosed));
    EXPECT_EQ(link.closed.load(), 1);
    EXPECT_EQ(Value(0), 1.0f);
    EXPECT_EQ(Value(1), 2.0f);
    EXPECT_EQ(Value(2), 3.0f);
    EXPECT_TRUE(info.IsDataReady());
    EXPECT_EQ(link.completeCalls.load(), 0); // no temperature: no second download
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveFileName, LiveHeaderReady, LiveSessionClosed}));
    EXPECT_TRUE(thread.IsRunning()); // waiting for the next run
}

TEST_F(LiveClientTest, ATemperatureRampIsDownloadedAgainOnceStopped) {
    link.Header(HeaderScript(true));
    link.Points({{livelink::LivePointsLast, Point({1, 1}, {4.0f}), 1}});
    const std::string complete = DsxText(MakeStore(true, 10.0f), false);
    link.Complete({{livelink::LiveTextPrepared, {}},
                   {livelink::LiveTextMore, complete},
                   {livelink::LiveTextEnd, {}}});
    link.Set(livelink::RemoteEventStarted, true);
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(events.WaitFor(LiveHeaderReady));
    const std::shared_ptr<DataStore> header = info.Store();
    ASSERT_TRUE(Eventually([&] { return link.waits[livelink::RemoteEventStopped].load() > 0; }));
    EXPECT_EQ(link.completeCalls.load(), 0); // not before the run has stopped
    link.Set(livelink::RemoteEventStarted, false);
    link.Set(livelink::RemoteEventStopped, true);
    ASSERT_TRUE(events.WaitFor(LiveSessionClosed));
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveFileName, LiveHeaderReady, LiveStoreComplete,
                                                 LiveSessionClosed}));
    EXPECT_NE(info.Store(), header); // a new store; the old reference stays whole
    EXPECT_EQ(Value(1, 1), 10.0f + 4.0f);
    {
        std::lock_guard<std::mutex> hold(info.StoreLock());
        EXPECT_TRUE(std::isnan(header->GetPoint(QLIB::Array<int>(2))[0])); // as the header left it
    }
}

TEST_F(LiveClientTest, ServerClosingInEachPhaseClosesTheSession) {
    struct Case {
        const char* phase;
        bool headerDone;
    } cases[] = {{"header", false}, {"points", true}};
    int round = 0;
    for (const Case& c : cases) {
        ++round;
        link.Set(livelink::RemoteEventClosing, false);
        if (c.headerDone) {
            link.Header(HeaderScript(false));
        } else {
            link.Header({}); // the header never ends: "prepared" again and again
        }
        link.Points({});
        link.Set(livelink::RemoteEventStarted, true);
        if (!thread.IsRunning()) {
            ASSERT_TRUE(thread.Start(Options()));
        }
        ASSERT_TRUE(Eventually([&] {
            return c.headerDone ? link.pointCalls.load() > 0 : link.headerCalls.load() > 2;
        })) << c.phase;
        link.Set(livelink::RemoteEventStarted, false);
        link.Set(livelink::RemoteEventClosing, true);
        ASSERT_TRUE(events.WaitFor(LiveSessionClosed, round)) << c.phase;
        EXPECT_EQ(link.closed.load(), round) << c.phase;
        link.pointCalls = 0;
        link.headerCalls = 0;
    }
    EXPECT_TRUE(thread.IsRunning()); // polling for the next run
    EXPECT_EQ(events.Count(LiveLinkLost), 0);
}

// The program's end is said in one line that begins with the viewer's
// name, as every line of the viewer does.
TEST_F(LiveClientTest, ServerClosingAsTheSessionOpensEndsTheThreadQuietly) {
    support::ScopedDiagnosticCapture log;
    link.Set(livelink::RemoteEventStarted, true);
    link.Set(livelink::RemoteEventClosing, true);
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(thread.WaitStopped(5s));
    EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::ServerClosing);
    EXPECT_EQ(link.closed.load(), 0);
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveFileName, LiveServerClosed}));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    EXPECT_EQ(lines[0].rfind("Qel-Data: live data: ", 0), 0u) << lines[0];
}

TEST_F(LiveClientTest, AMissingOrVanishingServerIsOneLostLink) {
    // Nobody listens on the port of a server that has gone.
    server->Shutdown(std::chrono::system_clock::now());
    server->Wait();
    server.reset();
    support::ScopedDiagnosticCapture log;
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(thread.WaitStopped(5s));
    EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::LinkLost);
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveLinkLost}));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("Qel-Data: live data: ", 0), 0u) << log.Lines()[0];
    // The next start is a new thread.
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(thread.WaitStopped(5s));
    EXPECT_EQ(events.Count(LiveLinkLost), 2);
}

// A receiver that hears of the thread's end (a lost link, the program's
// closing) finds it ended: a client still running then is a newer one.
TEST_F(LiveClientTest, TheThreadHasEndedWhenItsEndIsHeard) {
    struct Probe {
        LiveClientThread* thread;
        std::atomic<int> heard{0};
        std::atomic<int> runningWhenHeard{0};
        static void Callback(uintptr_t context, uintptr_t code, uintptr_t) {
            auto* self = reinterpret_cast<Probe*>(context);
            if (code == LiveLinkLost || code == LiveServerClosed) {
                self->runningWhenHeard += self->thread->IsRunning() ? 1 : 0;
                ++self->heard;
            }
        }
    } probe{&thread};
    RegisterLiveCallback(&Probe::Callback, reinterpret_cast<uintptr_t>(&probe));
    const struct {
        const char* ending;
        bool closing;
    } endings[] = {{"the program closed", true}, {"the link lost", false}};
    for (const auto& e : endings) {
        SCOPED_TRACE(e.ending);
        const int heard = probe.heard.load();
        link.Set(livelink::RemoteEventStarted, true);
        link.Set(livelink::RemoteEventClosing, e.closing);
        if (!e.closing) {
            server->Shutdown(std::chrono::system_clock::now());
            server->Wait();
            server.reset();
        }
        ASSERT_TRUE(thread.Start(Options()));
        ASSERT_TRUE(Eventually([&] { return probe.heard.load() > heard; }));
        EXPECT_EQ(probe.runningWhenHeard.load(), 0);
        ASSERT_TRUE(thread.WaitStopped(5s));
    }
    UnregisterLiveCallback(&Probe::Callback, reinterpret_cast<uintptr_t>(&probe));
}

TEST_F(LiveClientTest, AServerThatGoesAwayMidRunIsALostLink) {
    link.Header(HeaderScript(false));
    link.Set(livelink::RemoteEventStarted, true);
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(Eventually([&] { return link.pointCalls.load() > 0; }));
    support::ScopedDiagnosticCapture log;
    server->Shutdown(std::chrono::system_clock::now() + 100ms);
    ASSERT_TRUE(thread.WaitStopped(5s));
    EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::LinkLost);
    EXPECT_EQ(events.Count(LiveLinkLost), 1);
}

TEST_F(LiveClientTest, AStopEndsTheThreadAtOnceInEveryState) {
    struct Case {
        const char* state;
        std::function<void()> script;      // before the start
        std::function<bool()> reached;     // the state has been reached
        bool sessionOpen;
    } cases[] = {
        {"waiting for a run", [] {},
         [this] { return link.waits[livelink::RemoteEventStarted].load() > 0; }, false},
        {"opening a session (call stalled)",
         [this] {
             link.StallIn("OpenSession");
             link.Set(livelink::RemoteEventStarted, true);
         },
         [this] { return link.stalled.load() > 0; }, false},
        {"reading the header",
         [this] {
             link.Header({});
             link.Set(livelink::RemoteEventStarted, true);
         },
         [this] { return link.headerCalls.load() > 2; }, true},
        {"reading points (nothing new)",
         [this] {
             link.Header(HeaderScript(false));
             link.Set(livelink::RemoteEventStarted, true);
         },
         [this] { return link.pointCalls.load() > 1; }, true},
        {"reading points (call stalled)",
         [this] {
             link.Header(HeaderScript(false));
             link.StallIn("ReadPoints");
             link.Set(livelink::RemoteEventStarted, true);
         },
         [this] { return link.stalled.load() > 0; }, true},
        {"waiting for a ramp to stop",
         [this] {
             link.Header(HeaderScript(true));
             link.Points({{livelink::LivePointsLast, {}, 0}});
             link.Set(livelink::RemoteEventStarted, true);
         },
         [this] { return link.waits[livelink::RemoteEventStopped].load() > 0; }, true},
        {"waiting for the run's end",
         [this] {
             link.Header(HeaderScript(false));
             link.Points({{livelink::LivePointsLast, {}, 0}});
             link.Set(livelink::RemoteEventStarted, true);
         },
         [this] { return link.waits[livelink::RemoteEventStopped].load() > 0; }, true},
        {"waiting for a run (a held wait)",
         [this] {
             link.runs = true;
             link.newestRun = 0;
         },
         [this] { return link.heldRunWaits.load() > 0; }, false},
        {"waiting for a numbered run's end (a held wait)",
         [this] {
             link.runs = true;
             link.Header(HeaderScript(false));
             link.Points({{livelink::LivePointsLast, {}, 0}});
         },
         [this] { return link.heldRunEndWaits.load() > 0; }, true},
    };
    for (const Case& c : cases) {
        link.runs = false;
        link.newestRun = 1;
        link.runEnded = false;
        link.StallIn({});
        link.Set(livelink::RemoteEventStarted, false);
        link.Header({});
        link.Points({});
        link.stalled = 0;
        link.headerCalls = 0;
        link.pointCalls = 0;
        link.closed = 0;
        link.waits[livelink::RemoteEventStarted] = 0;
        link.waits[livelink::RemoteEventStopped] = 0;
        c.script();
        ASSERT_TRUE(thread.Start(Options())) << c.state;
        ASSERT_TRUE(Eventually(c.reached)) << c.state;
        StopAtOnce(c.state);
        EXPECT_EQ(link.closed.load(), c.sessionOpen ? 1 : 0) << c.state;
    }
    EXPECT_EQ(events.Count(LiveLinkLost), 0);
}

// A viewer that follows an idle control program asks it once per wait: one
// call, held until the wait's time-out has passed, then the next, beside
// the one watch of the program's end. A run that starts while a wait is held
// is followed at once, by that wait, and its end is waited for the same way.
TEST_F(LiveClientTest, AnIdleProgramIsAskedOncePerWaitAndARunIsFollowedAtOnce) {
    link.runs = true;
    link.newestRun = 0;
    link.Header(HeaderScript(false));
    link.Points({{livelink::LivePointsLast, Point({0}, {1.0f}) + Point({1}, {2.0f}), 2}});
    ASSERT_TRUE(thread.Start(Options()));
    // The time-outs of three waits pass with nothing new.
    const int idleWaits = 4;
    for (int wait = 1; wait <= idleWaits; ++wait) {
        ASSERT_TRUE(Eventually([&] { return link.runWaits.load() == wait && link.heldRunWaits.load() == 1; }))
            << "wait " << wait << ": " << link.runWaits.load() << " asked";
        if (wait < idleWaits) {
            link.ElapseWaits();
        }
    }
    EXPECT_EQ(link.watches.load(), 1);
    EXPECT_EQ(link.otherCalls.load(), 0);

    // A run starts while the fourth wait is held: that wait answers it.
    link.StartRun();
    ASSERT_TRUE(events.WaitFor(LiveHeaderReady));
    // The run's points are read and its end is waited for (on a loaded
    // machine the points may come after the wait is held).
    ASSERT_TRUE(Eventually([&] {
        return link.heldRunEndWaits.load() == 1 && link.runEndWaits.load() == 1 && Value(1) == 2.0f;
    })) << link.runEndWaits.load() << " waits for the end, value " << Value(1);
    EXPECT_EQ(link.runWaits.load(), idleWaits);
    link.ElapseWaits();
    ASSERT_TRUE(Eventually([&] { return link.runEndWaits.load() == 2 && link.heldRunEndWaits.load() == 1; }));
    link.runEnded = true;
    ASSERT_TRUE(events.WaitFor(LiveSessionClosed));
    EXPECT_EQ(link.runEndWaits.load(), 2);
    // On to the next run, with one wait again.
    ASSERT_TRUE(Eventually([&] { return link.heldRunWaits.load() == 1; }));
    EXPECT_EQ(link.runWaits.load(), idleWaits + 1);
    EXPECT_EQ(link.watches.load(), 1);
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveFileName, LiveHeaderReady, LiveSessionClosed}));
    // Each wait was one of the long ones.
    for (const int timeout : link.WaitTimeouts()) {
        EXPECT_EQ(timeout, LiveClientThread::kWait.count());
    }
}

// A server that holds all the waits it may refuses more: the client takes
// that as busy, looks at the event and tries again, and follows the run.
TEST_F(LiveClientTest, ARefusedWaitIsBusyNotALostLink) {
    support::ScopedDiagnosticCapture log;
    link.busy = true;
    link.Header(HeaderScript(false));
    link.Points({{livelink::LivePointsLast, Point({0}, {1.0f}) + Point({1}, {2.0f}), 2}});
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(Eventually([&] { return link.refused.load() >= 2; })) << "the refused wait was not tried again";
    link.Set(livelink::RemoteEventStarted, true);
    ASSERT_TRUE(events.WaitFor(LiveHeaderReady));
    ASSERT_TRUE(Eventually([&] { return link.waits[livelink::RemoteEventStopped].load() > 0; }));
    link.Set(livelink::RemoteEventStarted, false);
    link.Set(livelink::RemoteEventStopped, true);
    ASSERT_TRUE(events.WaitFor(LiveSessionClosed));
    EXPECT_EQ(Value(1), 2.0f);
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveFileName, LiveHeaderReady, LiveSessionClosed}));
    EXPECT_TRUE(thread.IsRunning());
    // The waits within the run named its session, the others none.
    EXPECT_EQ(link.waitSession[livelink::RemoteEventStopped].load(), 0x5eedu + 1);
    EXPECT_EQ(link.waitSession[livelink::RemoteEventStarted].load(), 0u);
    EXPECT_EQ(log.Lines().size(), 1u) << "a busy server is logged once, not at every wait";
}

// A point read of a run that runs past its call bound while the control
// program still answers is slow, not a lost link: the client opens its
// session on the run anew and reads every point again (the lost answer may
// have moved the old session on). Reads that stay too slow for the slow
// bound are a lost link after all.
TEST_F(LiveClientTest, ASlowPointReadIsReadAgainNotALostLink) {
    support::ScopedDiagnosticCapture log;
    link.runs = true;
    link.Header(HeaderScript(false));
    link.Points({{livelink::LivePointsLast, Point({0}, {1.0f}) + Point({1}, {2.0f}) + Point({2}, {3.0f}), 3}});
    link.StallIn("ReadPoints", true);
    LiveClientThread::Options options = Options();
    options.callBound = 1000ms;
    ASSERT_TRUE(thread.Start(options));
    ASSERT_TRUE(Eventually([&] { return link.pointCalls.load() > 0; }));
    link.runEnded = true;
    ASSERT_TRUE(events.WaitFor(LiveSessionClosed));
    EXPECT_EQ(link.stalled.load(), 1);
    EXPECT_EQ(link.opened.load(), 2);
    EXPECT_EQ(link.closed.load(), 2);
    EXPECT_EQ(Value(0), 1.0f);
    EXPECT_EQ(Value(2), 3.0f);
    EXPECT_EQ(events.Count(LiveLinkLost), 0);
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveFileName, LiveHeaderReady, LiveSessionClosed}));
    EXPECT_TRUE(thread.IsRunning());
}

// The whole control program stalls for a few seconds (swapping, a loaded
// machine) in the middle of a run: every call, the looks at the run among
// them, answers late. A late answer is no lost link: the run is followed to
// its end with every point.
TEST_F(LiveClientTest, AProgramThatStallsAsAWholeIsNoLostLink) {
    link.runs = true;
    link.Header(HeaderScript(false));
    link.Points({{livelink::LivePointsMore, Point({0}, {1.0f}), 1}});
    ASSERT_TRUE(thread.Start(Options()));
    ASSERT_TRUE(Eventually([&] { return link.pointCalls.load() > 1; }));
    link.PauseAll(2500ms);
    ASSERT_TRUE(Eventually([&] { return link.pausedCalls.load() > 0; }));
    link.Points({{livelink::LivePointsLast, Point({1}, {2.0f}) + Point({2}, {3.0f}), 2}});
    link.runEnded = true;
    ASSERT_TRUE(events.WaitFor(LiveSessionClosed));
    EXPECT_EQ(events.Count(LiveLinkLost), 0);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(Value(0), 1.0f);
    EXPECT_EQ(Value(2), 3.0f);
}

TEST_F(LiveClientTest, PointReadsThatStaySlowAreALostLink) {
    support::ScopedDiagnosticCapture log;
    link.runs = true;
    link.Header(HeaderScript(false));
    link.StallIn("ReadPoints");
    LiveClientThread::Options options = Options();
    options.callBound = 1000ms;
    options.slowBound = 2500ms;
    ASSERT_TRUE(thread.Start(options));
    ASSERT_TRUE(thread.WaitStopped(10s));
    EXPECT_EQ(thread.LastEnding(), LiveClientThread::Ending::LinkLost);
    EXPECT_EQ(events.Count(LiveLinkLost), 1);
    EXPECT_GE(link.stalled.load(), 2);
    EXPECT_EQ(link.opened.load(), link.stalled.load());
}

TEST_F(LiveClientTest, AnUnregisteredCallbackIsNoLongerCalled) {
    auto late = std::make_unique<EventRecorder>();
    late.reset();
    const int before = LiveCallbackCount();
    {
        EventRecorder extra;
        EXPECT_EQ(LiveCallbackCount(), before + 1);
    }
    EXPECT_EQ(LiveCallbackCount(), before);
    FireLiveEvent(LiveSessionClosed);
    EXPECT_EQ(events.Events(), (std::vector<int>{LiveSessionClosed}));
}

// The viewer finds its own user's control program from the link folder
// alone: on the socket there by default, on the port of the explicit setting
// otherwise, and sends the credential the program keeps there.
TEST_F(LiveClientTest, TheUsersOwnProgramIsFoundThroughItsLinkFolder) {
    std::string folder = "/tmp/qm-viewer-link-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    struct Removed {
        std::string path;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{folder};
    // The program on its socket; the fixture's server stands for one on a
    // port.
    ScriptedLink onSocket;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(livelink::LocalLinkTarget(folder), grpc::InsecureServerCredentials());
    builder.RegisterService(&onSocket);
    std::unique_ptr<grpc::Server> local = builder.BuildAndStart();
    ASSERT_TRUE(local);
    const struct {
        const char* name;
        bool tcp;
        ScriptedLink* program;
    } cases[] = {{"socket", false, &onSocket}, {"explicit port", true, &link}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string credential = livelink::MakeCredential();
        ASSERT_TRUE(livelink::WriteCredential(livelink::CredentialPath(folder, c.tcp ? port : 0), credential));
        c.program->Set(livelink::RemoteEventStarted, true);
        c.program->Header(HeaderScript(false));
        LiveClientThread::Options options = Options();
        options.linkFolder = folder;
        options.tcp = c.tcp;
        ASSERT_TRUE(thread.Start(options));
        ASSERT_TRUE(Eventually([&] { return c.program->opened.load() > 0; }));
        EXPECT_EQ(c.program->CredentialSeen(), credential);
        thread.RequestStop();
        ASSERT_TRUE(thread.WaitStopped(5s));
        c.program->Set(livelink::RemoteEventStarted, false);
    }
    local->Shutdown(std::chrono::system_clock::now() + 1s);
}

} // namespace
