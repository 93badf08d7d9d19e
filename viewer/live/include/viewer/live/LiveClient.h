#pragma once
// The viewer's live-data client thread: it follows the control program's
// acquisitions over the live-data link and reports through the live callback
// register.
//
// The loop, per run: ask for the run after the last one followed (the
// control program numbers its runs, so a run that starts the moment the last
// one ended, or while the thread was busy, is still found), open a session
// on it, take the data file name (LiveFileName), read the header text and
// build the live store (LiveHeaderReady), read point blocks until the run's
// last one or every one stored by its end, wait for the run's end and, for a
// temperature ramp, read the complete store (LiveStoreComplete); take the
// name the run was stored under, close the session (LiveSessionClosed) and
// ask for the next run. When the control program closes, the thread ends
// quietly (LiveServerClosed, Ending::ServerClosing), also when a call fails
// after it was told so. The thread keeps a watch of the program's end open
// on the link for as long as it follows the program, which the program
// answers before it stops listening: so an end is heard as an end whatever
// the thread was doing then (reading, or handing a run's end to the
// windows), and only a link that breaks without that answer is lost. A
// control program without numbered runs is followed through its remote
// events, as before: there a server that closes while a session opens ends
// the thread quietly.
//
// Waits. The thread waits for the next run, and for a run's end, in one
// call that the control program holds until the run starts (or ends), the
// program closes, or the wait's time-out (kWait) has passed; it then answers
// that nothing came, which also shows that it is alive, and the thread asks
// again. So a viewer that follows an idle control program makes one call
// per time-out, and a run that starts is followed as soon as it starts.
// (A control program without numbered runs is waited for in the same way
// for its start event; within its runs, whose closing is a flag of its own,
// the waits last one poll, kPoll.)
//
// Bounds. Every call on the link has a deadline (callBound, beside the time
// a wait asks for). RequestStop cancels the call in progress and refuses
// the calls the thread begins after it, so the thread ends at once in every
// state, however long its wait: it closes an open session (best effort) and
// reports itself stopped. A wait the server refuses because it holds all
// the waits it may is busy, not a failure: the thread looks at the event
// and tries again after a poll. A point read of a run that runs past its
// bound while the control program still answers a look at the run is slow,
// not lost: the thread opens its session on the run anew and reads the
// run's points again from the first (the lost answer may have moved the old
// session on), for at most slowBound of slow reads in a row. A call that
// fails for any other reason fires LiveLinkLost and ends the thread. The
// thread reports stopped on every way out (WaitStopped).

#include "viewer/live/ClientInfo.h"

#include "support/CBRegister.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The live callback register: callbacks run on the client thread as
// callback(context, event code, 0). Registration and firing are serialised,
// so once UnregisterLiveCallback has returned the pair is never called again.
void RegisterLiveCallback(CBRegister::Callback callback, uintptr_t context);
void UnregisterLiveCallback(CBRegister::Callback callback, uintptr_t context);
void FireLiveEvent(int code, uintptr_t value = 0);
int LiveCallbackCount();

class LiveClientThread {
public:
    static constexpr std::chrono::milliseconds kWait{20000};
    static constexpr std::chrono::milliseconds kPoll{250};
    static constexpr std::chrono::milliseconds kIdleSleep{100};

    struct Options {
        std::string host = "127.0.0.1";
        int port = 50151;
        // The user's own link folder (support::LocalLinkFolder), where the
        // control program keeps its socket and its credential. With one,
        // the control program of this machine (host 127.0.0.1) is reached
        // on its socket, or on host:port when tcp is set (its explicit
        // setting), and every call carries the credential read from there.
        // Without one: host:port, no credential.
        std::string linkFolder;
        bool tcp = false;
        // The bound of every call but the waits (which add their time-out).
        // A control program that answers late is not lost: on a loaded
        // machine (swapping, other work) it may stall for seconds as a
        // whole, and a viewer that called that a lost link would leave the
        // run. A refused or closed connection fails at once whatever the
        // bound; only a program that answers nothing for this long (hung)
        // counts as lost.
        std::chrono::milliseconds callBound{30000};
        // How long a run's point reads may keep running past their bound
        // while the control program still answers, before the link counts
        // as lost.
        std::chrono::milliseconds slowBound{30000};
        // The longest the control program holds a wait for a run, a run's
        // end or a run's start event before it answers that nothing came.
        std::chrono::milliseconds wait = kWait;
        // The pause before a refused wait is asked again, and the waits for
        // events within a run of a program without numbered runs.
        std::chrono::milliseconds poll = kPoll;
        // The pause before a point read that found nothing new is made again.
        std::chrono::milliseconds idleSleep = kIdleSleep;
    };

    explicit LiveClientThread(CClientInfo& info = LiveClientInfo());
    // Asks the thread to stop and waits for it (the poll and two seconds at
    // most: its call is cancelled); a thread that has not ended by then is
    // left to finish alone.
    ~LiveClientThread();
    LiveClientThread(const LiveClientThread&) = delete;
    LiveClientThread& operator=(const LiveClientThread&) = delete;

    // Starts the thread; false when one still runs or it cannot be started.
    // A thread that has ended is joined first.
    bool Start(const Options& options);
    // True from Start until the thread has ended. A thread that ends by
    // itself (a lost link, the program's closing) has ended before its
    // event is fired.
    bool IsRunning() const;
    // Asks the thread to end, cancels the call it is waiting in and refuses
    // the ones it would begin (but its closing of an open session).
    void RequestStop();
    // Waits until the thread has ended, at most timeout; true when it has
    // (and it is then joined).
    bool WaitStopped(std::chrono::milliseconds timeout);

    // The address the running (or last) thread was given.
    std::string Host() const;
    // The socket the running (or last) thread reached the control program
    // on; empty when it used host:port.
    std::string SocketPath() const;

    // How the last thread ended (for tests and the log).
    enum class Ending { None, Stopped, LinkLost, ServerClosing };
    Ending LastEnding() const;

private:
    struct State;
    static void RefuseCallsBeforeTheClose(State& state);
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
