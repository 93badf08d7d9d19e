#pragma once
// The commands one window of the service window (a device page, or the
// device form with its reset and calibration) runs on the service worker,
// and the end of that window.
//
// The window's thread never waits for a command: a window that closes asks
// its commands to stop (RequestStop) and goes once they have let go; the
// let-go notice comes from whichever thread finished last. Every wait of a
// command watches StopToken(), which is also stopped when the worker stops.
// A box a command raises (CommandBox) is not shown once the stop has been
// asked for: it answers as a box nobody can press (support::DefaultAnswer).
// No lock of this class is held while a command runs or a box waits.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace service {

class ServiceWorker;

class CommandLife : public std::enable_shared_from_this<CommandLife> {
public:
    // Runs fn on the window's (GUI) thread later; false when it will not
    // (then the box is asked for on the command's own thread, as without a
    // window).
    using GuiRunner = std::function<bool(std::function<void()> fn)>;

    // workerStop: the stop of the worker the commands run on; asking for it
    // asks this life's stop too.
    static std::shared_ptr<CommandLife> Create(std::stop_token workerStop = {}, GuiRunner gui = {});
    ~CommandLife();
    CommandLife(const CommandLife&) = delete;
    CommandLife& operator=(const CommandLife&) = delete;

    // Queues work on worker. what names a long command (the window shows it
    // while it is queued or runs); empty for a short one. after runs on the
    // worker once work is over and the command has let go (not when it was
    // skipped). False, and nothing queued, once the stop was asked for or
    // the worker has stopped.
    bool Post(ServiceWorker& worker, std::function<void()> work, std::string what = {},
              std::function<void()> after = {});

    // Asks every command to stop; no new one is taken. letGo runs once, when
    // no command is queued or running any more: here at once when none is,
    // else on the thread that lets go last. Never waits.
    void RequestStop(std::function<void()> letGo = {});
    bool StopRequested() const { return m_source.stop_requested(); }
    std::stop_token StopToken() const { return m_source.get_token(); }

    // Commands queued or running.
    int Active() const;
    // Blocks until no command is queued or running, at most bound; false at
    // the bound. Only for a window deleted outside its form's close (tests,
    // the end of the program), after RequestStop: the stopped commands end
    // at their next wait, and none waits for the caller's thread.
    bool WaitIdle(std::chrono::milliseconds bound);
    // The first long command queued or running, empty when none.
    std::string Running() const;

    // The life whose command runs on this thread, or null.
    static CommandLife* Current();

    // The box of a command of this life (see CommandBox).
    int Box(unsigned style, const std::string& text);

private:
    CommandLife(std::stop_token workerStop, GuiRunner gui);
    void Finish(const std::string& what);
    friend class CommandScope;

    mutable std::mutex m_lock;
    std::stop_source m_source;
    struct ForwardStop {
        std::stop_source source;
        void operator()() const { source.request_stop(); }
    };
    std::optional<std::stop_callback<ForwardStop>> m_forward;
    GuiRunner m_gui;
    int m_active = 0;
    std::condition_variable m_idle;
    std::vector<std::string> m_names;
    std::function<void()> m_letGo;
};

// Marks the calling thread as running a command of life for its own life
// (the service worker does this around each command; a page's job thread
// may do it too).
class CommandScope {
public:
    explicit CommandScope(CommandLife* life);
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    CommandLife* m_previous;
};

// A box raised by device work: printf-style, titled and styled as
// AppMessageBox. Inside a command of a window whose stop was asked for it is
// not shown and answers support::DefaultAnswer(style); inside a command of a
// window with a GUI runner it is shown on the window's thread, only if the
// stop has not been asked for by then, and the command waits for the answer
// watching the stop. Elsewhere it is AppMessageBox.
int CommandBox(unsigned style, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace service
