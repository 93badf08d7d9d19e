#include "viewer/live/LiveClient.h"

#include "livelink/LiveDataClient.h"
#include "livelink/LiveLinkAccess.h"
#include "livelink/LiveDataWire.h"
#include "support/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>

namespace {

std::recursive_mutex& CallbackLock() {
    static std::recursive_mutex lock;
    return lock;
}

CBRegister& CallbackRegister() {
    static CBRegister callbacks;
    return callbacks;
}

// Thrown inside the loop when the owner asked the thread to end.
struct StopRequested {};

// How long a failed call waits for the answer of the watch of the
// program's end; that answer was sent before the link closed.
constexpr std::chrono::milliseconds kWatchAnswerWait{1000};

// How long the owner waits for a stopped thread: its call is cancelled, so
// this only covers a loaded machine.
constexpr std::chrono::milliseconds kStopWait{2000};

} // namespace

void RegisterLiveCallback(CBRegister::Callback callback, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(CallbackLock());
    CallbackRegister().Register(callback, context);
}

void UnregisterLiveCallback(CBRegister::Callback callback, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(CallbackLock());
    CallbackRegister().Unregister(callback, context);
}

void FireLiveEvent(int code, uintptr_t value) {
    std::lock_guard<std::recursive_mutex> hold(CallbackLock());
    CallbackRegister().Fire(static_cast<uintptr_t>(code), value);
}

int LiveCallbackCount() {
    std::lock_guard<std::recursive_mutex> hold(CallbackLock());
    return CallbackRegister().Count();
}

// What the thread and its owner share; the thread keeps it alive for as long
// as it runs, so an owner that stops waiting leaves nothing dangling.
struct LiveClientThread::State {
    explicit State(CClientInfo& receiver) : info(receiver) {}

    CClientInfo& info;
    Options options;
    std::unique_ptr<livelink::LiveDataClient> client; // set before the thread starts
    std::atomic<bool> stop{false};
    // The thread has seen the stop and says goodbye to the server: its
    // closing call is not cancelled.
    std::atomic<bool> stopSeen{false};
    // Held while a cancel is decided and sent, and while stopSeen is set: a
    // cancel asked for after the thread has seen the stop never reaches its
    // closing call.
    std::mutex cancelLock;
    bool closingSeen = false; // the server said it closes (the client thread only)
    mutable std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    Ending ending = Ending::None;
    livelink::SessionId session = 0; // the thread's own
    std::string socketPath;          // the local link's socket, when used
    bool busySaid = false;           // the server's refusals were logged
    // Since when the run's point reads answer too slowly (none: not now).
    std::optional<std::chrono::steady_clock::time_point> slowSince;

    void CheckStop() const {
        if (stop.load()) {
            throw StopRequested{};
        }
    }
    // Sleeps for at most duration; a stop request ends the sleep early.
    void Sleep(std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, duration, [this] { return stop.load(); });
        hold.unlock();
        CheckStop();
    }
    // Waits at most timeout for event (naming the open session, whose own
    // wait the server keeps for it). A server that holds all the waits it
    // may refuses the wait: the link is busy, not lost, so the client looks
    // at the event without waiting and, when it is not set, pauses for one
    // poll before it is asked again.
    bool WaitForEvent(int event, std::chrono::milliseconds timeout) {
        return WaitWith<bool>(timeout, [&](int ms) { return client->WaitForEvent(event, ms, session); },
                              [](bool signalled) { return signalled; });
    }
    bool Closing() {
        CheckStop();
        const bool closing = client->WaitForEvent(livelink::RemoteEventClosing, 0, session);
        closingSeen = closingSeen || closing;
        return closing;
    }

    // One call of wait (a call taking a time-out in ms, giving an Answer)
    // that the server holds for at most timeout; settled tells whether an
    // answer ends the wait. A server that holds all the waits it may
    // refuses the wait: the link is busy, not lost, so the client looks
    // without waiting and, when that answer does not settle it, pauses for
    // one poll before it is asked again.
    template <class Answer, class Wait, class Settled>
    Answer WaitWith(std::chrono::milliseconds timeout, Wait wait, Settled settled) {
        CheckStop();
        Answer answer{};
        try {
            answer = wait(static_cast<int>(timeout.count()));
            busySaid = false;
        } catch (const livelink::LiveLinkError& e) {
            if (e.Code() != livelink::LiveLinkError::kBusy || stop.load()) {
                throw;
            }
            if (!busySaid) {
                support::DiagnosticLine() << "Qel-Data: live data: " << client->Target()
                                          << " is busy; its waits are tried again: " << e.what();
                busySaid = true;
            }
            answer = wait(0);
            if (!settled(answer)) {
                Sleep(options.poll);
            }
        }
        CheckStop();
        return answer;
    }
    // Tells the receiver that the run's session is closed, and waits until
    // it has handled that (a receiver that takes runs in turn): only then
    // may the next run's name and store be written over this one's.
    void SessionClosed() {
        const uint64_t closed = info.NextSessionClosed();
        FireLiveEvent(LiveSessionClosed, closed);
        while (!info.IsSessionClosedTaken(closed) && LiveCallbackCount() > 0) {
            Sleep(std::min(options.idleSleep, std::chrono::milliseconds(20)));
        }
    }
    template <class Wait, class Settled>
    livelink::RunAnswer WaitRun(Wait wait, Settled settled) {
        const livelink::RunAnswer answer = WaitWith<livelink::RunAnswer>(options.wait, wait, settled);
        if (answer.state == livelink::RunState::ServerClosing) {
            closingSeen = true;
        }
        return answer;
    }
    // The next run after the one followed: one wait, answered by the run's
    // start, the program's closing, or after options.wait with nothing.
    livelink::RunAnswer WaitNextRun(livelink::RunNumber followed) {
        client->WatchClosing();
        return WaitRun([&](int timeout) { return client->WaitForRun(followed, timeout, session); },
                       [](const livelink::RunAnswer& a) { return a.state != livelink::RunState::None; });
    }
    // The end of the run: one wait, as for the next run.
    livelink::RunAnswer WaitRunEnd(livelink::RunNumber run) {
        return WaitRun([&](int timeout) { return client->WaitForRunEnd(run, timeout, session); },
                       [](const livelink::RunAnswer& a) { return a.state != livelink::RunState::Going; });
    }
    // Whether the run goes on, has ended, or the server closes: a look.
    livelink::RunState LookAtRun(livelink::RunNumber run) {
        CheckStop();
        client->WatchClosing();
        const livelink::RunState state = client->WaitForRunEnd(run, 0, session).state;
        closingSeen = closingSeen || state == livelink::RunState::ServerClosing;
        return state;
    }

    // A point read of the run ran past its bound (error). The server may
    // have sent those points all the same, so the place of the session in
    // the run is not known any more: when the server still answers a look
    // at the run, the session is opened on the run anew and every point is
    // read again from the first (the points are whole values at their
    // positions, so reading one again changes nothing). The answer is
    // slow, not lost: only when the server does not answer, or the reads
    // stay too slow for slowBound, does the error end the link. The state
    // of the run after the look (Ended when the server no longer holds the
    // run: nothing more comes).
    livelink::RunState ReadAgainAfterSlowAnswer(livelink::RunNumber run, const livelink::LiveLinkError& error);

    // Whether the control program said it closes: a wait of its own
    // answered so, or its watch of the end (which the program answers
    // before it stops listening: a call that finds the link closed may come
    // a moment before that answer is taken).
    bool HeardClosing() {
        closingSeen = closingSeen || client->ClosingWatchState(kWatchAnswerWait) ==
                                         livelink::LiveDataClient::ClosingWatch::Closing;
        return closingSeen;
    }

    void Run();
    // Follows the runs by their numbers; returns when the server closes.
    // Throws LiveLinkError with kUnimplemented at its first call when the
    // server has no runs (an older control program).
    void FollowRuns();
    // One run's session; true when the server closes.
    bool RunSession(livelink::RunNumber run);
    // Follows the acquisitions by the remote events (an older control
    // program); returns when the server closes as a session opens.
    void FollowEvents();
    void Session();

    // The name the run was stored under, asked once it has ended (the
    // control program chooses it as it stores the run); the name known
    // stays when the server cannot tell.
    void TakeStoredName();
    // The store's header, until its end or closing() says the server
    // closes (then true); wantComplete tells whether the complete store is
    // to be read once the run has ended (a temperature ramp).
    bool ReadHeader(const std::function<bool()>& closing, bool& wantComplete);
    // The complete store, read once the run has ended; true when closing()
    // says the server closes first.
    bool ReadCompleteStore(const std::function<bool()>& closing);
    void Finish(Ending how) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = how;
            running = false;
        }
        changed.notify_all();
    }
};

void LiveClientThread::State::Run() {
    Ending how = Ending::Stopped;
    try {
        client->WatchClosing();
        try {
            FollowRuns();
        } catch (const livelink::LiveLinkError& e) {
            if (e.Code() != livelink::LiveLinkError::kUnimplemented || stop.load()) {
                throw;
            }
            FollowEvents();
        }
        how = Ending::ServerClosing;
    } catch (const StopRequested&) {
        how = Ending::Stopped;
    } catch (const std::exception& e) {
        if (stop.load()) {
            how = Ending::Stopped;
        } else if (HeardClosing()) {
            // The control program said it closes: its going is no lost link.
            how = Ending::ServerClosing;
        } else {
            support::DiagnosticLine() << "Qel-Data: live data: the link to " << client->Target()
                                      << " failed: " << e.what();
            how = Ending::LinkLost;
        }
    }
    if (how == Ending::Stopped && session != 0) {
        {
            // The goodbye goes through: the owner's refusal of the calls
            // ends here, and a later one does not come (stopSeen).
            std::lock_guard<std::mutex> hold(cancelLock);
            stopSeen.store(true);
            client->AllowCalls();
        }
        try {
            client->CloseSession(session);
        } catch (const std::exception&) {
            // the server may be gone as well
        }
    }
    // The watch of the end goes with the thread.
    client->CancelCalls();
    if (how == Ending::ServerClosing) {
        support::DiagnosticLine() << "Qel-Data: live data: the control program at " << client->Target()
                                  << " has closed; off-line";
    }
    // Ended before the event goes out: a receiver that hears of the end
    // finds the thread no longer running.
    Finish(how);
    if (how == Ending::LinkLost) {
        FireLiveEvent(LiveLinkLost);
    } else if (how == Ending::ServerClosing) {
        FireLiveEvent(LiveServerClosed);
    }
}

void LiveClientThread::State::FollowRuns() {
    livelink::RunNumber followed = 0;
    while (true) {
        const livelink::RunAnswer next = WaitNextRun(followed);
        if (next.state == livelink::RunState::ServerClosing) {
            return;
        }
        if (next.state == livelink::RunState::None) {
            // Nothing new: the runs before the newest are not news.
            followed = std::max(followed, next.run);
            continue;
        }
        if (!client->OpenRunSession(next.run, session)) {
            // The server no longer holds that run: on to the next.
            followed = next.run;
            continue;
        }
        info.SetFileName(client->GetFileName(session));
        FireLiveEvent(LiveFileName);
        const bool closing = RunSession(next.run);
        CheckStop();
        try {
            client->CloseSession(session);
        } catch (const std::exception&) {
            if (!closing) {
                throw;
            }
            session = 0; // the closing server has let it go
        }
        SessionClosed();
        followed = next.run;
    }
}

bool LiveClientThread::State::RunSession(livelink::RunNumber run) {
    bool closing = false;
    bool wantComplete = false;
    slowSince.reset();

    // The header.
    closing = ReadHeader([&] { return LookAtRun(run) == livelink::RunState::ServerClosing; }, wantComplete);

    // The points, until the run's last ones, or every one stored by its end.
    while (!closing) {
        const livelink::RunState state = LookAtRun(run);
        if (state == livelink::RunState::ServerClosing) {
            closing = true;
            break;
        }
        std::string block;
        int32_t count = 0;
        int32_t status = livelink::LiveNothingNew;
        try {
            status = client->ReadPoints(session, block, count);
            slowSince.reset();
        } catch (const livelink::LiveLinkError& e) {
            if (e.Code() != livelink::LiveLinkError::kTooSlow || stop.load()) {
                throw;
            }
            const livelink::RunState now = ReadAgainAfterSlowAnswer(run, e);
            if (now == livelink::RunState::ServerClosing) {
                closing = true;
            } else if (now == livelink::RunState::Ended && session == 0) {
                break; // the server no longer holds the run
            }
            continue;
        }
        if (status == livelink::LivePointsMore || status == livelink::LivePointsLast) {
            info.UnpackPoints(block, count);
            if (status == livelink::LivePointsLast) {
                break;
            }
            continue;
        }
        if (state == livelink::RunState::Ended) {
            break; // ended before this read: nothing more comes
        }
        Sleep(options.idleSleep);
    }

    // The run's end (or the server's closing).
    while (!closing) {
        const livelink::RunAnswer end = WaitRunEnd(run);
        if (end.state == livelink::RunState::ServerClosing) {
            closing = true;
        } else if (end.state == livelink::RunState::Ended) {
            break;
        }
    }

    // A temperature ramp: the complete store once the run has ended (while
    // the server still holds it).
    if (!closing && wantComplete && session != 0) {
        closing = ReadCompleteStore([&] {
            CheckStop();
            return false;
        });
    }
    TakeStoredName();
    return closing;
}

livelink::RunState LiveClientThread::State::ReadAgainAfterSlowAnswer(livelink::RunNumber run,
                                                                    const livelink::LiveLinkError& error) {
    const auto now = std::chrono::steady_clock::now();
    if (!slowSince) {
        slowSince = now;
        support::DiagnosticLine() << "Qel-Data: live data: " << client->Target()
                                  << " answered a point read too slowly (" << error.what()
                                  << "); the run's points are read again";
    } else if (now - *slowSince > options.slowBound) {
        throw error;
    }
    // A link that is broken fails here.
    const livelink::RunState state = LookAtRun(run);
    if (state == livelink::RunState::ServerClosing) {
        return state;
    }
    try {
        client->CloseSession(session);
    } catch (const livelink::LiveLinkError&) {
        // It goes with the peer's other sessions, or when it has aged.
    }
    session = 0;
    if (!client->OpenRunSession(run, session)) {
        session = 0;
        return livelink::RunState::Ended;
    }
    return state;
}

void LiveClientThread::State::FollowEvents() {
    while (true) {
        // Waiting for an acquisition: the program says nothing of its end
        // meanwhile, so the wait may be long.
        if (!WaitForEvent(livelink::RemoteEventStarted, options.wait)) {
            continue;
        }
        CheckStop();
        if (!client->OpenSession(session)) {
            Sleep(options.idleSleep);
            continue;
        }
        info.SetFileName(client->GetFileName(session));
        FireLiveEvent(LiveFileName);
        if (Closing()) {
            // The control program is going away as the session opens.
            session = 0;
            return;
        }
        Session();
        CheckStop();
        client->CloseSession(session);
        SessionClosed();
    }
}

bool LiveClientThread::State::ReadHeader(const std::function<bool()>& closing, bool& wantComplete) {
    std::string text;
    for (;;) {
        if (closing()) {
            return true;
        }
        const int32_t status = client->GetDataStoreText(session, text, true);
        if (status == livelink::LiveTextPrepared) {
            continue;
        }
        if (status == livelink::LiveTextMore) {
            info.AppendText(text, true, false);
            continue;
        }
        if (status == livelink::LiveTextEnd) {
            if (info.AppendText(text, true, true)) {
                FireLiveEvent(LiveHeaderReady);
            }
            wantComplete = info.HasTemperatureDimension();
        }
        return false;
    }
}

bool LiveClientThread::State::ReadCompleteStore(const std::function<bool()>& closing) {
    std::string text;
    for (;;) {
        if (closing()) {
            return true;
        }
        const int32_t status = client->GetDataStoreText(session, text, false);
        if (status == livelink::LiveTextEnd) {
            if (info.AppendText(text, false, true)) {
                FireLiveEvent(LiveStoreComplete);
            }
            return false;
        }
        if (status == livelink::LiveTextMore) {
            info.AppendText(text, false, false);
        } else if (status == livelink::LiveFailed) {
            Sleep(options.idleSleep);
        }
    }
}

void LiveClientThread::State::TakeStoredName() {
    try {
        const std::string stored = client->GetFileName(session);
        if (!stored.empty()) {
            info.SetFileName(stored);
        }
    } catch (const std::exception&) {
        // Gone with the server: the name given at the start stays.
    }
}

// One acquisition, from the header to the run's end; returns when the
// session is to be closed.
void LiveClientThread::State::Session() {
    bool closing = false;
    bool wantComplete = false;

    // The header.
    closing = ReadHeader([&] { return Closing(); }, wantComplete);

    // The points.
    while (!closing) {
        if (Closing()) {
            closing = true;
            break;
        }
        std::string block;
        int32_t count = 0;
        const int32_t status = client->ReadPoints(session, block, count);
        if (status == livelink::LiveNothingNew || status == livelink::LiveFailed) {
            Sleep(options.idleSleep);
            continue;
        }
        info.UnpackPoints(block, count);
        if (status == livelink::LivePointsLast) {
            break;
        }
    }

    // A temperature ramp: the complete store once the run has stopped. The
    // program's closing is a flag of its own, looked at between the waits
    // for the stop: these are short.
    if (!closing && wantComplete) {
        while (!WaitForEvent(livelink::RemoteEventStopped, options.poll)) {
            if (Closing()) {
                closing = true;
                break;
            }
        }
        if (!closing) {
            closing = ReadCompleteStore([&] { return Closing(); });
        }
    }

    // The run's end (or the server's closing).
    while (!closing && !WaitForEvent(livelink::RemoteEventStopped, options.poll)) {
        closing = Closing();
    }
    TakeStoredName();
}

LiveClientThread::LiveClientThread(CClientInfo& info) : m_state(std::make_shared<State>(info)) {}

LiveClientThread::~LiveClientThread() {
    RequestStop();
    if (!WaitStopped(m_state->options.poll + kStopWait) && m_thread.joinable()) {
        support::DiagnosticLine() << "Qel-Data: live data: the client thread did not end; it is left to finish";
        m_thread.detach();
    }
}

bool LiveClientThread::Start(const Options& options) {
    if (IsRunning()) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // A fresh state for each thread: a thread left to finish keeps its own.
    auto state = std::make_shared<State>(m_state->info);
    state->options = options;
    livelink::LiveClientOptions clientOptions;
    clientOptions.callBound = options.callBound;
    std::string target = livelink::ComposeAddress(options.host, options.port);
    if (!options.linkFolder.empty()) {
        const bool local = !options.tcp && options.host == livelink::kDefaultLiveDataAddress;
        if (local) {
            target = livelink::LocalLinkTarget(options.linkFolder);
            state->socketPath = livelink::LinkSocketPath(options.linkFolder);
        }
        clientOptions.credentialFile = livelink::CredentialPath(options.linkFolder, local ? 0 : options.port);
    }
    try {
        state->client = std::make_unique<livelink::LiveDataClient>(target, clientOptions);
    } catch (const std::exception& e) {
        support::DiagnosticLine() << "Qel-Data: live data: the client thread cannot start: " << e.what();
        return false;
    }
    // The state is in place before the thread runs: a receiver of its
    // events may ask whether it runs from the thread itself.
    state->running = true;
    m_state = state;
    try {
        m_thread = std::thread([state] { state->Run(); });
    } catch (const std::exception& e) {
        support::DiagnosticLine() << "Qel-Data: live data: the client thread cannot start: " << e.what();
        std::lock_guard<std::mutex> hold(state->lock);
        state->running = false;
        return false;
    }
    return true;
}

bool LiveClientThread::IsRunning() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->running;
}

// Cancels the thread's calls in flight and refuses the ones it begins
// later, unless the thread has seen the stop and says goodbye to the
// server: that call goes through.
void LiveClientThread::RefuseCallsBeforeTheClose(State& state) {
    std::lock_guard<std::mutex> hold(state.cancelLock);
    if (state.client && !state.stopSeen.load()) {
        state.client->RefuseCalls();
    }
}

void LiveClientThread::RequestStop() {
    {
        // Under the lock: a sleep that has just looked at the flag is
        // waiting by the time it is told.
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->stop.store(true);
    }
    m_state->changed.notify_all();
    RefuseCallsBeforeTheClose(*m_state);
}

bool LiveClientThread::WaitStopped(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    if (!m_state->changed.wait_for(hold, timeout, [this] { return !m_state->running; })) {
        return false;
    }
    hold.unlock();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

std::string LiveClientThread::Host() const { return m_state->options.host; }

std::string LiveClientThread::SocketPath() const { return m_state->socketPath; }

LiveClientThread::Ending LiveClientThread::LastEnding() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->ending;
}
