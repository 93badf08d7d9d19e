/*
 * Ties commands posted to a worker to the life of the window that asked for them. Post counts a
 * command in, its ticket counts it out through Finish, and the callback given to RequestStop runs
 * only once that count is zero. While the work runs, a thread-local pointer names its life, so
 * CommandBox can hand a message box to the GUI runner and wait there for the answer. The count,
 * the names and the pending callback share m_lock, and callbacks run after it is released.
 */
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cstdarg>
#include <exception>
#include <utility>

namespace service {

namespace {

thread_local CommandLife* t_current = nullptr;

// One box asked for on the GUI thread, until its command has the answer.
struct BoxCall {
    std::mutex lock;
    std::condition_variable_any answered;
    bool done = false;
    int answer = 0;

    // The first answer wins, so the default that BoxRelease sends later cannot replace the one the
    // user gave.
    void Complete(int a) {
        {
            std::lock_guard hold(lock);
            if (done)
                return;
            done = true;
            answer = a;
        }
        answered.notify_all();
    }
};

// Owned by the queued call only: a call dropped unrun still answers.
struct BoxRelease {
    BoxRelease(std::shared_ptr<BoxCall> c, unsigned s) : call(std::move(c)), style(s) {}
    BoxRelease(const BoxRelease&) = delete;
    BoxRelease& operator=(const BoxRelease&) = delete;
    ~BoxRelease() { call->Complete(support::DefaultAnswer(style)); }
    std::shared_ptr<BoxCall> call;
    unsigned style;
};

void NotShown(const std::string& text) {
    support::ReportDiagnostic(std::string("[") + support::kMessageBoxTitle +
                              "] not shown, its window is closing: " + text);
}

} // namespace

CommandLife::CommandLife(std::stop_token workerStop, GuiRunner gui) : m_gui(std::move(gui)) {
    m_forward.emplace(std::move(workerStop), ForwardStop{m_source});
}

CommandLife::~CommandLife() = default;

std::shared_ptr<CommandLife> CommandLife::Create(std::stop_token workerStop, GuiRunner gui) {
    // Post and Box call shared_from_this, so the object must be owned by a shared_ptr from the
    // start.
    return std::shared_ptr<CommandLife>(new CommandLife(std::move(workerStop), std::move(gui)));
}

bool CommandLife::Post(ServiceWorker& worker, std::function<void()> work, std::string what,
                       std::function<void()> after) {
    {
        std::lock_guard lock(m_lock);
        // Checked under the same lock as the count: a command is either refused here or seen as
        // active by RequestStop.
        if (StopRequested())
            return false;
        ++m_active;
        if (!what.empty())
            m_names.push_back(what);
    }
    // The command lets go when its ticket ends: after its work, or when the
    // worker drops it unrun.
    struct Ticket {
        Ticket(std::shared_ptr<CommandLife> l, std::string w) : life(std::move(l)), what(std::move(w)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { Done(); }
        void Done() {
            if (done)
                return;
            done = true;
            life->Finish(what);
        }
        std::shared_ptr<CommandLife> life;
        std::string what;
        bool done = false;
    };
    auto ticket = std::make_shared<Ticket>(shared_from_this(), std::move(what));
    return worker.Post([ticket, work = std::move(work), after = std::move(after)]() mutable {
        bool ran = false;
        {
            CommandScope scope(ticket->life.get());
            if (!ticket->life->StopRequested()) {
                // Set before the call, so work that throws still counts as run and its after
                // callback follows.
                ran = true;
                try {
                    work();
                } catch (const std::exception& e) {
                    support::ReportDiagnostic(std::string("service command failed: ") + e.what());
                } catch (...) {
                    support::ReportDiagnostic("service command failed");
                }
            }
        }
        // What the work holds goes before the command lets go: past this
        // point its window may be gone.
        work = nullptr;
        // Runs only after the command is counted out and outside the CommandScope, so a pending
        // letGo may already have run before it.
        std::function<void()> then = std::move(after);
        after = nullptr;
        ticket->Done();
        if (ran && then)
            then();
    });
}

void CommandLife::Finish(const std::string& what) {
    std::function<void()> letGo;
    {
        std::lock_guard lock(m_lock);
        --m_active;
        if (!what.empty()) {
            // Erases one entry only: of two running commands with the same name, the other stays
            // listed.
            auto it = std::find(m_names.begin(), m_names.end(), what);
            if (it != m_names.end())
                m_names.erase(it);
        }
        // Taking the callback out under the lock makes it run once, on the thread that ends the
        // last command.
        if (m_active == 0 && m_letGo)
            letGo = std::exchange(m_letGo, nullptr);
    }
    m_idle.notify_all();
    if (letGo)
        letGo();
}

void CommandLife::RequestStop(std::function<void()> letGo) {
    // The stop is raised before the count is read. A Post that missed it has already counted its
    // command, so letGo waits for it; in the reverse order a command could start after letGo had
    // run.
    m_source.request_stop();
    std::function<void()> now;
    {
        std::lock_guard lock(m_lock);
        if (m_active == 0)
            now = std::move(letGo);
        else
            m_letGo = std::move(letGo);
    }
    if (now)
        now();
}

int CommandLife::Active() const {
    std::lock_guard lock(m_lock);
    return m_active;
}

bool CommandLife::WaitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_lock);
    return m_idle.wait_for(lock, bound, [this] { return m_active == 0; });
}

std::string CommandLife::Running() const {
    std::lock_guard lock(m_lock);
    // Names are added at the back, so this is the named command posted first among those not yet
    // finished.
    return m_names.empty() ? std::string() : m_names.front();
}

CommandLife* CommandLife::Current() {
    return t_current;
}

int CommandLife::Box(unsigned style, const std::string& text) {
    if (StopRequested()) {
        NotShown(text);
        return support::DefaultAnswer(style);
    }
    if (!m_gui)
        return AppMessageBox(style, "%s", text.c_str());
    auto call = std::make_shared<BoxCall>();
    bool queued = false;
    {
        // The local reference ends with this block, which leaves the queued call as the only
        // holder. If that call is destroyed unrun, the destructor supplies the default answer.
        auto release = std::make_shared<BoxRelease>(call, style);
        std::shared_ptr<CommandLife> self = shared_from_this();
        // Decided on the window's thread, where the stop is asked for: a box
        // whose window closed before it came up is never shown.
        queued = m_gui([self, release, style, text] {
            int answer = support::DefaultAnswer(style);
            if (self->StopRequested())
                NotShown(text);
            else
                answer = AppMessageBox(style, "%s", text.c_str());
            release->call->Complete(answer);
        });
    }
    // The runner did not take the call, so the box comes up on the calling thread.
    if (!queued)
        return AppMessageBox(style, "%s", text.c_str());
    std::unique_lock hold(call->lock);
    // The wait also ends on a stop, so the command does not hang on an open box. It yields false
    // only if no answer has arrived by then.
    if (!call->answered.wait(hold, StopToken(), [&] { return call->done; }))
        return support::DefaultAnswer(style);
    return call->answer;
}

// Keeps the outer life, so a nested scope hands it back when it ends.
CommandScope::CommandScope(CommandLife* life) : m_previous(t_current) {
    t_current = life;
}

CommandScope::~CommandScope() {
    t_current = m_previous;
}

int CommandBox(unsigned style, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = support::FormatV(format, args);
    va_end(args);
    // The text is finished at this point and goes on through "%s", so a percent sign in it is not
    // read as a format again. Outside a CommandScope the box is shown directly.
    if (CommandLife* life = CommandLife::Current())
        return life->Box(style, text);
    return AppMessageBox(style, "%s", text.c_str());
}

} // namespace service
