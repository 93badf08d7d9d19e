/*
 * Keeps a set of numbered flags and a short book of runs, and lets callers wait for either, by a
 * callback or by blocking a thread. HoldLocked answers a wait at once when it can and otherwise
 * puts it in m_held; Set, the run methods and the timer thread take finished waits out under
 * m_lock and call their answers through Give once the lock is free. Block is built on the same
 * list, with an answer that wakes the blocked thread. Whoever takes a wait out of m_held settles
 * it, so none is answered twice.
 */
#include "shell/livedata/RemoteEvents.h"

#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"

#include <algorithm>

#include <pthread.h>

namespace {

bool Valid(int event) { return event >= 0 && event < RemoteEvents::kCount; }

} // namespace

RemoteEvents::~RemoteEvents() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so that the timer cannot test the flag, find it false and then miss
        // the notify before it sleeps.
        m_timerStop = true;
    }
    m_timerWake.notify_all();
    if (m_timer.joinable()) {
        m_timer.join();
    }
}

// Must be called without m_lock: the answer that Block registers takes that lock itself, and a
// std::mutex cannot be taken twice by one thread.
void RemoteEvents::Give(Answers& answers) {
    for (auto& [answer, end] : answers) {
        answer(end);
    }
    // The answers (and what they hold) go here, without the lock too.
    answers.clear();
}

void RemoteEvents::Set(int event) {
    if (!Valid(event)) {
        return;
    }
    Answers answers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_set[event] = true;
        // Every wait for it now, whatever the first one resets.
        bool answered = false;
        for (size_t i = 0; i < m_held.size();) {
            const WaitFor& what = m_held[i].what;
            if (what.kind == WaitFor::Kind::Event && what.event == event) {
                // TakeLocked moves the later waits down by one, so i stays where it is and names
                // the next one.
                answers.emplace_back(TakeLocked(i).answer, WaitEnd{WaitResult::Signalled, {}});
                answered = true;
            } else {
                ++i;
            }
        }
        if (answered) {
            // Done once, after all the waits are collected. Two waits for event 1 are both
            // answered and the flag is then cleared; with no wait held it stays set for the next
            // one to come.
            ConsumeLocked(event);
        }
    }
    Give(answers);
}

void RemoteEvents::Reset(int event) {
    if (!Valid(event)) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_set[event] = false;
}

bool RemoteEvents::IsSet(int event) const {
    if (!Valid(event)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    return m_set[event];
}

void RemoteEvents::ResetAll() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (bool& set : m_set) {
        set = false;
    }
}

// Makes the threads in Block run their abandon test now instead of at the next poll. Waits held
// with a callback are not touched.
void RemoteEvents::WakeAll() {
    {
        // Taking the lock orders the wake after any abandon state the caller
        // changed before, so no waiter checks its test and then misses this.
        std::lock_guard<std::mutex> hold(m_lock);
    }
    m_changed.notify_all();
}

int RemoteEvents::WaiterCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_waiters;
}

// Counts the waits of blocked threads too, since Block keeps its own in the same list.
int RemoteEvents::HeldWaits() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_held.size());
}

RemoteEvents::Timer RemoteEvents::TimerState() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_timerState;
}

// What a successful wait resets. Event 0 clears 1, 2 and 3 but stays set itself, so further waits
// for it succeed at once until a wait for 2 or 3, or a reset, clears it. Event 1 clears only
// itself.
void RemoteEvents::ConsumeLocked(int event) {
    switch (event) {
    case 0:
        m_set[1] = m_set[2] = m_set[3] = false;
        break;
    case 1:
        m_set[1] = false;
        break;
    default: // 2 and 3
        m_set[0] = false;
        break;
    }
}

// ---- Held waits --------------------------------------------------------------

std::optional<RemoteEvents::WaitEnd> RemoteEvents::Hold(const WaitFor& what, int timeoutMs, WaitAnswer answer,
                                                        HeldWaitId& id) {
    std::lock_guard<std::mutex> hold(m_lock);
    return HoldLocked(what, timeoutMs, std::move(answer), id);
}

std::optional<RemoteEvents::WaitEnd> RemoteEvents::HoldLocked(const WaitFor& what, int timeoutMs,
                                                              WaitAnswer answer, HeldWaitId& id) {
    // An id of 0 goes with a result returned at once, and the answer is then never called. With
    // std::nullopt the id names the held wait. A timeoutMs of 0 only looks, and a negative one
    // waits without limit.
    id = 0;
    if (what.kind == WaitFor::Kind::Event && !Valid(what.event)) {
        return WaitEnd{WaitResult::TimedOut, {}};
    }
    Held held;
    held.what = what;
    if (what.kind == WaitFor::Kind::Run) {
        // A caller that followed nothing yet takes the run going on now, or
        // the next one; a run that has already ended is not news to it.
        held.base = what.run;
        if (what.run == 0) {
            // With run 7 the newest and still going, base becomes 6 and run 7 is the answer at
            // once. With run 7 ended, base is 7 and the wait is for a later run.
            held.base = m_newest;
            const LiveRun* newest = FindLocked(m_newest);
            if (newest && !newest->ended) {
                held.base = m_newest - 1;
            }
        }
    }
    if (std::optional<WaitEnd> now = ReadyLocked(what, held.base)) {
        return now;
    }
    if (timeoutMs == 0) {
        return TimedOutLocked(held);
    }
    held.id = ++m_lastId;
    held.answer = std::move(answer);
    held.timed = timeoutMs > 0;
    if (held.timed) {
        held.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The thread starts with the first timed wait. KeepTime needs m_lock, which the caller
        // still holds, so it first looks at the list when this wait is already in it.
        if (!m_timer.joinable()) {
            m_timerState = Timer::Asleep;
            m_timer = std::thread([this] { KeepTime(); });
        }
        // The timer sleeps on until the earliest time-out: woken only when
        // this one comes first.
        if (m_timerState != Timer::Armed || held.deadline < m_timerDeadline) {
            m_timerWake.notify_all();
        }
    }
    id = held.id;
    m_held.push_back(std::move(held));
    return std::nullopt;
}

RemoteEvents::Held RemoteEvents::TakeLocked(size_t index) {
    Held held = std::move(m_held[index]);
    m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(index));
    // The timer armed for this one goes to sleep until the next.
    if (held.timed && m_timerState == Timer::Armed && held.deadline <= m_timerDeadline) {
        m_timerWake.notify_all();
    }
    return held;
}

// True means that the answer will not be called. False means that the wait is no longer held: its
// answer may have run already or may be about to run on another thread.
bool RemoteEvents::Withdraw(HeldWaitId id) {
    Held taken; // let go after the lock
    // Declared after taken, so it is destroyed first: the lock is free by the time the answer and
    // whatever it captured are destroyed.
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_held.size(); ++i) {
        if (m_held[i].id == id) {
            taken = TakeLocked(i);
            return true;
        }
    }
    return false;
}

// Ends a wait ahead of its deadline with the result a time-out would give. The stored answer is
// not called; the caller gets the result to deliver. Nothing comes back when the wait has been
// taken out already.
std::optional<RemoteEvents::WaitEnd> RemoteEvents::Expire(HeldWaitId id) {
    Held taken; // let go after the lock
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < m_held.size(); ++i) {
        if (m_held[i].id == id) {
            taken = TakeLocked(i);
            return TimedOutLocked(taken);
        }
    }
    return std::nullopt;
}

std::optional<RemoteEvents::WaitEnd> RemoteEvents::ReadyLocked(const WaitFor& what, livelink::RunNumber base) {
    switch (what.kind) {
    case WaitFor::Kind::Event:
        if (m_set[what.event]) {
            // Asking has an effect here: the success is used up, as in Set, so a ready event must
            // be reported to the caller and not merely tested.
            ConsumeLocked(what.event);
            return WaitEnd{WaitResult::Signalled, {}};
        }
        return std::nullopt;
    case WaitFor::Kind::Run:
        // Closing comes before any run in the book, so nobody is sent to a new run while the
        // server closes. For RunEnd the order is the other way round: an end that has happened is
        // still reported as one.
        if (m_closing) {
            return WaitEnd{WaitResult::Signalled, {livelink::RunState::ServerClosing, 0}};
        }
        // The oldest run the book holds above base: numbers grow, so the
        // first one found is it.
        for (const LiveRun& record : m_runs) {
            if (record.number > base) {
                return WaitEnd{WaitResult::Signalled,
                               {record.ended ? livelink::RunState::Ended : livelink::RunState::Going, record.number}};
            }
        }
        return std::nullopt;
    case WaitFor::Kind::RunEnd: {
        const LiveRun* record = FindLocked(what.run);
        // A run that is not in the book counts as ended, whether it was dropped as too old or
        // never begun; a wait for it would otherwise have nothing to end it.
        if (!record || record->ended) {
            return WaitEnd{WaitResult::Signalled, {livelink::RunState::Ended, what.run}};
        }
        if (m_closing) {
            return WaitEnd{WaitResult::Signalled, {livelink::RunState::ServerClosing, what.run}};
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

RemoteEvents::WaitEnd RemoteEvents::TimedOutLocked(const Held& held) const {
    switch (held.what.kind) {
    case WaitFor::Kind::Run:
        // Gives the caller a number to go on from. One that asked with 0 after run 7 had ended
        // gets 7; asking again with 7, it also learns of a run 8 that began and ended in between.
        return {WaitResult::TimedOut, {livelink::RunState::None, std::max(held.base, held.what.run)}};
    case WaitFor::Kind::RunEnd:
        return {WaitResult::TimedOut, {livelink::RunState::Going, held.what.run}};
    case WaitFor::Kind::Event:
        break;
    }
    return {WaitResult::TimedOut, {}};
}

// To be called after each change to m_runs or m_closing, as held run waits are looked at nowhere
// else. It only collects the answers; the caller gives them after unlocking.
void RemoteEvents::AnswerRunsLocked(Answers& answers) {
    for (size_t i = 0; i < m_held.size();) {
        const Held& held = m_held[i];
        std::optional<WaitEnd> end;
        if (held.what.kind != WaitFor::Kind::Event) {
            end = ReadyLocked(held.what, held.base);
        }
        if (end) {
            answers.emplace_back(TakeLocked(i).answer, *end);
        } else {
            ++i;
        }
    }
}

void RemoteEvents::KeepTime() {
    // Linux takes thread names of up to 15 characters; this one has 13.
    pthread_setname_np(pthread_self(), "live-timeouts");
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_timerStop) {
        // Worked out afresh on each round, because waits may have come or gone during the sleep. A
        // wake without cause does no harm: only deadlines that have passed are answered below.
        std::optional<Clock::time_point> earliest;
        for (const Held& held : m_held) {
            if (held.timed && (!earliest || held.deadline < *earliest)) {
                earliest = held.deadline;
            }
        }
        if (earliest) {
            m_timerState = Timer::Armed;
            m_timerDeadline = *earliest;
            m_timerWake.wait_until(hold, *earliest);
        } else {
            m_timerState = Timer::Asleep;
            m_timerWake.wait(hold);
        }
        const Clock::time_point now = Clock::now();
        Answers answers;
        for (size_t i = 0; i < m_held.size();) {
            if (m_held[i].timed && m_held[i].deadline <= now) {
                // Worked out before TakeLocked, which moves the wait out of the list.
                const WaitEnd end = TimedOutLocked(m_held[i]);
                answers.emplace_back(TakeLocked(i).answer, end);
            } else {
                ++i;
            }
        }
        if (!answers.empty()) {
            // A wait added while the lock is free may notify when nobody sleeps. It is not lost,
            // since the loop looks through the list, and at m_timerStop, before it sleeps again.
            hold.unlock();
            Give(answers);
            hold.lock();
        }
    }
    m_timerState = Timer::Gone;
}

// ---- Blocking waits ----------------------------------------------------------

RemoteEvents::WaitEnd RemoteEvents::Block(const WaitFor& what, int timeoutMs,
                                          const std::function<bool()>& abandon,
                                          std::chrono::milliseconds poll) {
    std::unique_lock<std::mutex> hold(m_lock);
    // Set by the answer, under the lock.
    std::optional<WaitEnd> end;
    // From here the held answer refers to end on this thread's stack, so Block may return only
    // after end has been set or the wait has been taken back.
    HeldWaitId id = 0;
    if (std::optional<WaitEnd> now = HoldLocked(
            what, timeoutMs,
            [this, &end](const WaitEnd& given) {
                {
                    std::lock_guard<std::mutex> answered(m_lock);
                    end = given;
                }
                m_changed.notify_all();
            },
            id)) {
        return *now;
    }
    // A poll of zero or less would make the loop below spin.
    if (poll <= std::chrono::milliseconds::zero()) {
        poll = std::chrono::milliseconds(1);
    }
    // Declared after hold and so destroyed before it on every return: the count changes only under
    // m_lock.
    struct Waiter {
        int& count;
        explicit Waiter(int& c) : count(c) { ++count; }
        ~Waiter() { --count; }
    } waiter(m_waiters);
    for (;;) {
        if (end) {
            return *end;
        }
        // Called with m_lock held, so abandon must not call this object's locking methods. It
        // comes after the look at end: a wait already answered is not reported as abandoned.
        if (abandon && abandon()) {
            for (size_t i = 0; i < m_held.size(); ++i) {
                if (m_held[i].id == id) {
                    TakeLocked(i);
                    return {WaitResult::Abandoned, {}};
                }
            }
            // Being answered: the answer is on its way.
            m_changed.wait(hold, [&] { return end.has_value(); });
            // The wait was out of the list with its answer still to run. Returning earlier would
            // have let that answer write to a stack frame that is gone, so its result is returned
            // instead of Abandoned.
            return *end;
        }
        if (abandon) {
            // The wake by poll is only for the abandon test; the time-out itself arrives as an
            // answer from KeepTime.
            m_changed.wait_for(hold, poll);
        } else {
            m_changed.wait(hold);
        }
    }
}

RemoteEvents::WaitResult RemoteEvents::Wait(int event, int timeoutMs,
                                            const std::function<bool()>& abandon,
                                            std::chrono::milliseconds poll) {
    return Block(WaitFor::Event(event), timeoutMs, abandon, poll).result;
}

// ---- The runs ----------------------------------------------------------------

void RemoteEvents::BeginRun(livelink::RunNumber run, std::shared_ptr<DataStore> store, std::string fileName) {
    Answers answers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Numbers must grow: a repeated or older one is ignored. This keeps m_runs in ascending
        // order, on which the search in ReadyLocked relies.
        if (run <= m_newest) {
            return;
        }
        m_newest = run;
        LiveRun record;
        record.number = run;
        record.store = std::move(store);
        record.fileName = std::move(fileName);
        record.generation = LivePointList().Generation();
        m_runs.push_back(std::move(record));
        while (m_runs.size() > kRunsKept) {
            m_runs.pop_front();
        }
        // Only the newest runs keep their stores: an older one is served
        // to nobody new.
        for (size_t i = 0; i + kRunStoresKept < m_runs.size(); ++i) {
            // With 5 runs in the book and 2 stores kept, the runs at 0, 1 and 2 lose theirs. The
            // sum in the condition avoids an unsigned subtraction that would wrap when there are
            // fewer runs than stores kept.
            m_runs[i].store.reset();
        }
        AnswerRunsLocked(answers);
    }
    Give(answers);
}

void RemoteEvents::EndRun(livelink::RunNumber run, const std::string& storedName) {
    Answers answers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = std::find_if(m_runs.begin(), m_runs.end(), [run](const LiveRun& r) { return r.number == run; });
        if (it == m_runs.end()) {
            return;
        }
        it->ended = true;
        // An empty name keeps the one given to BeginRun.
        if (!storedName.empty()) {
            it->fileName = storedName;
        }
        AnswerRunsLocked(answers);
    }
    Give(answers);
}

void RemoteEvents::Close() {
    Answers answers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Stays set until Reopen, so later run waits are answered at once too. Event waits are
        // left in the list.
        m_closing = true;
        AnswerRunsLocked(answers);
    }
    Give(answers);
}

void RemoteEvents::Reopen() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closing = false;
}

bool RemoteEvents::IsClosing() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closing;
}

livelink::RunNumber RemoteEvents::NewestRun() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_newest;
}

// The pointer leads into m_runs and holds only while m_lock is held and the book is unchanged;
// FindRun therefore hands out a copy, whose shared pointer keeps the store alive.
const LiveRun* RemoteEvents::FindLocked(livelink::RunNumber run) const {
    for (const LiveRun& record : m_runs) {
        if (record.number == run) {
            return &record;
        }
    }
    return nullptr;
}

std::optional<LiveRun> RemoteEvents::FindRun(livelink::RunNumber run) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const LiveRun* record = FindLocked(run);
    return record ? std::optional<LiveRun>(*record) : std::nullopt;
}

std::optional<LiveRun> RemoteEvents::RunOfStore(const DataStore* store) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Runs whose stores were let go hold null, and a null argument would match them.
    if (store == nullptr) {
        return std::nullopt;
    }
    // Newest first, so a store that served several runs gives the latest of them.
    for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it) {
        if (it->store.get() == store) {
            return *it;
        }
    }
    return std::nullopt;
}

RemoteEvents::WaitResult RemoteEvents::WaitForRun(livelink::RunNumber after, int timeoutMs,
                                                  const std::function<bool()>& abandon,
                                                  livelink::RunAnswer& answer, std::chrono::milliseconds poll) {
    const WaitEnd end = Block(WaitFor::RunAfter(after), timeoutMs, abandon, poll);
    // An abandoned wait has nothing to tell, so the caller's answer keeps its old value; a
    // time-out does fill it in.
    if (end.result != WaitResult::Abandoned) {
        answer = end.answer;
    }
    return end.result;
}

RemoteEvents::WaitResult RemoteEvents::WaitForRunEnd(livelink::RunNumber run, int timeoutMs,
                                                     const std::function<bool()>& abandon,
                                                     livelink::RunAnswer& answer, std::chrono::milliseconds poll) {
    const WaitEnd end = Block(WaitFor::EndOf(run), timeoutMs, abandon, poll);
    if (end.result != WaitResult::Abandoned) {
        answer = end.answer;
    }
    return end.result;
}
