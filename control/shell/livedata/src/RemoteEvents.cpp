#include "shell/livedata/RemoteEvents.h"

#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"

#include <algorithm>

namespace {

bool Valid(int event) { return event >= 0 && event < RemoteEvents::kCount; }

} // namespace

void RemoteEvents::Set(int event) {
    if (!Valid(event)) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_set[event] = true;
        ++m_sets[event];
    }
    m_changed.notify_all();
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

RemoteEvents::WaitResult RemoteEvents::Wait(int event, int timeoutMs,
                                            const std::function<bool()>& abandon,
                                            std::chrono::milliseconds poll) {
    if (!Valid(event)) {
        return WaitResult::TimedOut;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    const uint64_t setsAtStart = m_sets[event];
    return WaitUntil(
        timeoutMs,
        [&] {
            if (m_set[event] || m_sets[event] != setsAtStart) {
                ConsumeLocked(event);
                return true;
            }
            return false;
        },
        abandon, poll, hold);
}

// ---- The runs ----------------------------------------------------------------

void RemoteEvents::BeginRun(livelink::RunNumber run, std::shared_ptr<DataStore> store, std::string fileName) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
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
            m_runs[i].store.reset();
        }
    }
    m_changed.notify_all();
}

void RemoteEvents::EndRun(livelink::RunNumber run, const std::string& storedName) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = std::find_if(m_runs.begin(), m_runs.end(), [run](const LiveRun& r) { return r.number == run; });
        if (it == m_runs.end()) {
            return;
        }
        it->ended = true;
        if (!storedName.empty()) {
            it->fileName = storedName;
        }
    }
    m_changed.notify_all();
}

void RemoteEvents::Close() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closing = true;
    }
    m_changed.notify_all();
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
    if (store == nullptr) {
        return std::nullopt;
    }
    for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it) {
        if (it->store.get() == store) {
            return *it;
        }
    }
    return std::nullopt;
}

RemoteEvents::WaitResult RemoteEvents::WaitUntil(int timeoutMs, const std::function<bool()>& ready,
                                                 const std::function<bool()>& abandon,
                                                 std::chrono::milliseconds poll,
                                                 std::unique_lock<std::mutex>& hold) {
    using Steady = std::chrono::steady_clock;
    const bool bounded = timeoutMs >= 0;
    const Steady::time_point end = Steady::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    if (poll <= std::chrono::milliseconds::zero()) {
        poll = std::chrono::milliseconds(1);
    }
    struct Waiter {
        int& count;
        explicit Waiter(int& c) : count(c) { ++count; }
        ~Waiter() { --count; }
    } waiter(m_waiters);
    for (;;) {
        if (ready()) {
            return WaitResult::Signalled;
        }
        if (abandon && abandon()) {
            return WaitResult::Abandoned;
        }
        const Steady::time_point now = Steady::now();
        if (bounded && now >= end) {
            return WaitResult::TimedOut;
        }
        Steady::time_point until = now + poll;
        if (bounded && end < until) {
            until = end;
        }
        m_changed.wait_until(hold, until);
    }
}

RemoteEvents::WaitResult RemoteEvents::WaitForRun(livelink::RunNumber after, int timeoutMs,
                                                  const std::function<bool()>& abandon,
                                                  livelink::RunAnswer& answer, std::chrono::milliseconds poll) {
    std::unique_lock<std::mutex> hold(m_lock);
    // A caller that followed nothing yet takes the run going on now, or the
    // next one; a run that has already ended is not news to it.
    livelink::RunNumber base = after;
    if (after == 0) {
        base = m_newest;
        const LiveRun* newest = FindLocked(m_newest);
        if (newest && !newest->ended) {
            base = m_newest - 1;
        }
    }
    const WaitResult result = WaitUntil(
        timeoutMs,
        [&] {
            if (m_closing) {
                answer = {livelink::RunState::ServerClosing, 0};
                return true;
            }
            // The oldest run the book holds above base: numbers grow, so
            // the first one found is it.
            for (const LiveRun& record : m_runs) {
                if (record.number > base) {
                    answer = {record.ended ? livelink::RunState::Ended : livelink::RunState::Going, record.number};
                    return true;
                }
            }
            return false;
        },
        abandon, poll, hold);
    if (result == WaitResult::TimedOut) {
        answer = {livelink::RunState::None, std::max(base, after)};
    }
    return result;
}

RemoteEvents::WaitResult RemoteEvents::WaitForRunEnd(livelink::RunNumber run, int timeoutMs,
                                                     const std::function<bool()>& abandon,
                                                     livelink::RunAnswer& answer, std::chrono::milliseconds poll) {
    std::unique_lock<std::mutex> hold(m_lock);
    const WaitResult result = WaitUntil(
        timeoutMs,
        [&] {
            const LiveRun* record = FindLocked(run);
            if (!record || record->ended) {
                answer = {livelink::RunState::Ended, run};
                return true;
            }
            if (m_closing) {
                answer = {livelink::RunState::ServerClosing, run};
                return true;
            }
            return false;
        },
        abandon, poll, hold);
    if (result == WaitResult::TimedOut) {
        answer = {livelink::RunState::Going, run};
    }
    return result;
}
