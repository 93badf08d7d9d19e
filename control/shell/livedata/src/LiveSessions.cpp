/*
 * Keeps the table of open sessions, ends them, and limits the text they hold in memory. A session
 * enters through Add and leaves by eviction, Remove, RemovePeer or Clear; each of these marks it
 * closed and takes it out of the table under m_lock, then runs its hooks through TellClosed once
 * the lock is released. m_sessions and m_order must name the same ids. HoldText and DropText count
 * held and released bytes, and DropIdleTexts, TrimTexts and TakeReleased work from such counters.
 */
#include "LiveSessions.h"

#include <algorithm>
#include <chrono>

// The caller must hold m_lock, since the table is searched for duplicates. 0 is passed over
// because Add returns it when no session was added.
livelink::SessionId LiveDataServer::Sessions::NewIdLocked() {
    for (;;) {
        const uint64_t high = m_random();
        const uint64_t low = m_random();
        const livelink::SessionId id = (high << 32) ^ low;
        if (id != 0 && m_sessions.find(id) == m_sessions.end()) {
            return id;
        }
    }
}

// Must be called without m_lock: the hooks are arbitrary code, and one that came back to the table
// would lock the same mutex twice.
void LiveDataServer::Sessions::TellClosed(const std::vector<std::shared_ptr<LiveSession>>& leaving) {
    for (const std::shared_ptr<LiveSession>& session : leaving) {
        session->Closed();
    }
}

livelink::SessionId LiveDataServer::Sessions::Add(std::shared_ptr<LiveSession> session) {
    std::vector<std::shared_ptr<LiveSession>> leaving; // told and released after the lock
    livelink::SessionId id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_capacity == 0) {
            return 0;
        }
        // Eviction follows the order of opening, not of use, because Find does not touch m_order.
        // With room for 2 and A, B open, adding C ends A even if A was used last.
        while (m_sessions.size() >= m_capacity && !m_order.empty()) {
            auto oldest = m_sessions.find(m_order.front());
            if (oldest != m_sessions.end()) {
                oldest->second->closed = true;
                leaving.push_back(std::move(oldest->second));
                m_sessions.erase(oldest);
            }
            m_order.pop_front();
        }
        id = NewIdLocked();
        // These fields are set before the session is moved into the table, where other threads can
        // find it.
        session->lastUsedMs = NowMs();
        session->ordinal = ++m_added;
        m_sessions.emplace(id, std::move(session));
        m_order.push_back(id);
    }
    TellClosed(leaving);
    return id;
}

// Looking a session up here counts as a use and puts off DropIdleTexts; Peek leaves the time
// alone. The returned pointer keeps the session alive even if it is removed meanwhile, so a holder
// may see closed turn true.
std::shared_ptr<LiveSession> LiveDataServer::Sessions::Find(livelink::SessionId id) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) {
        return nullptr;
    }
    it->second->lastUsedMs = NowMs();
    return it->second;
}

std::shared_ptr<LiveSession> LiveDataServer::Sessions::Peek(livelink::SessionId id) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second;
}

bool LiveDataServer::Sessions::Remove(livelink::SessionId id) {
    std::vector<std::shared_ptr<LiveSession>> leaving;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_sessions.find(id);
        if (it == m_sessions.end()) {
            return false;
        }
        it->second->closed = true;
        leaving.push_back(std::move(it->second));
        m_sessions.erase(it);
        // This relies on the id being in m_order: erasing the end iterator would be undefined.
        m_order.erase(std::find(m_order.begin(), m_order.end(), id));
    }
    TellClosed(leaving);
    return true;
}

void LiveDataServer::Sessions::Clear() {
    std::vector<std::shared_ptr<LiveSession>> leaving;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& entry : m_sessions) {
            entry.second->closed = true;
            leaving.push_back(std::move(entry.second));
        }
        m_sessions.clear();
        m_order.clear();
    }
    TellClosed(leaving);
}

size_t LiveDataServer::Sessions::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessions.size();
}

uint64_t LiveDataServer::Sessions::Added() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_added;
}

// The ordinal limit spares newer sessions of the same peer: if Added() gave 7 and that is passed
// here, a session opened later has ordinal 8 or more and stays.
size_t LiveDataServer::Sessions::RemovePeer(const std::string& peer, uint64_t openedUpTo) {
    std::vector<std::shared_ptr<LiveSession>> leaving; // told and released after the lock
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (it->second->peer == peer && it->second->ordinal <= openedUpTo) {
                it->second->closed = true;
                leaving.push_back(std::move(it->second));
                // The id is read through the iterator, so m_order must be cleaned before the map
                // entry is erased.
                m_order.erase(std::find(m_order.begin(), m_order.end(), it->first));
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    TellClosed(leaving);
    return leaving.size();
}

// Claims the released count once it reaches the given size. With 130 released and 100 asked, one
// caller swaps in 0 and gets true, and the next sees 0 and gets false. A failed exchange reloads
// the count, so the loop tests it afresh.
bool LiveDataServer::Sessions::TakeReleased(int64_t bytes) {
    int64_t released = m_texts.released.load();
    while (released >= bytes) {
        if (m_texts.released.compare_exchange_weak(released, 0)) {
            return true;
        }
    }
    return false;
}

// The steady clock does not jump when the system time is set. Its values are good for differences,
// not as dates.
int64_t LiveDataServer::Sessions::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The copied pointers keep the sessions alive after m_lock is released, so the text sweeps can
// take session locks without holding the table's lock.
std::vector<std::shared_ptr<LiveSession>> LiveDataServer::Sessions::Snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::shared_ptr<LiveSession>> out;
    out.reserve(m_sessions.size());
    for (const auto& entry : m_sessions) {
        out.push_back(entry.second);
    }
    return out;
}

void LiveDataServer::Sessions::DropIdleTexts(int64_t nowMs, int64_t idleMs) {
    if (m_texts.held.load() == 0) {
        return;
    }
    for (const std::shared_ptr<LiveSession>& session : Snapshot()) {
        if (nowMs - session->lastUsedMs.load() < idleMs) {
            continue;
        }
        // A session whose lock is taken is in use, so it is skipped rather than waited for; a
        // later sweep can still drop its text.
        std::unique_lock<std::mutex> hold(session->lock, std::try_to_lock);
        if (hold.owns_lock() && session->HeldTextSize() > 0) {
            session->DropText();
        }
    }
}

// Drops texts until the held total is within budget. The session passed as keep is spared, and
// busy ones are skipped, so the total may still be above budget on return.
void LiveDataServer::Sessions::TrimTexts(int64_t budget, const LiveSession* keep) {
    if (m_texts.held.load() <= budget) {
        return;
    }
    std::vector<std::shared_ptr<LiveSession>> sessions = Snapshot();
    std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        return a->lastUsedMs.load() < b->lastUsedMs.load();
    });
    for (const std::shared_ptr<LiveSession>& session : sessions) {
        if (m_texts.held.load() <= budget) {
            return;
        }
        if (session.get() == keep) {
            continue;
        }
        std::unique_lock<std::mutex> hold(session->lock, std::try_to_lock);
        if (hold.owns_lock() && session->HeldTextSize() > 0) {
            session->DropText();
        }
    }
}

// ---- A session's end ---------------------------------------------------------

bool LiveSession::OnClosed(uintptr_t key, std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(m_hookLock);
    // The table marks the session closed before it calls the hooks, which
    // it takes under this lock: a hook kept here is called.
    if (closed.load()) {
        return false;
    }
    // A second hook under the same key replaces the first. After a false return the hook was not
    // kept and will not be called.
    m_closedHooks[key] = std::move(hook);
    return true;
}

// Locals are destroyed in reverse order, so forgotten must stay declared before the lock guard.
// Once Closed() has taken the hooks out, the key is not found here and the hook still runs.
void LiveSession::ForgetClosed(uintptr_t key) {
    std::function<void()> forgotten; // let go after the lock
    std::lock_guard<std::mutex> hold(m_hookLock);
    auto it = m_closedHooks.find(key);
    if (it != m_closedHooks.end()) {
        forgotten = std::move(it->second);
        m_closedHooks.erase(it);
    }
}

void LiveSession::Closed() {
    std::map<uintptr_t, std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> hold(m_hookLock);
        // Swapping the map out lets the hooks run without m_hookLock, so they may call
        // ForgetClosed, and a second Closed() finds nothing to repeat.
        hooks.swap(m_closedHooks);
    }
    for (auto& entry : hooks) {
        entry.second();
    }
}

// ---- A session's text --------------------------------------------------------

void LiveSession::HoldText(std::string prepared) {
    // The old text is dropped first so that its bytes leave the held count. That may set
    // textDropped, which is why the flag is reset afterwards.
    DropText();
    textDropped = false;
    text = std::move(prepared);
    if (texts) {
        texts->held.fetch_add(static_cast<int64_t>(text.size()));
    }
}

void LiveSession::DropText() {
    if (text.empty() && text.capacity() == 0) {
        return;
    }
    if (texts) {
        // Held goes by size, as HoldText added it, so the text must keep its length while held.
        // Released goes by capacity, the memory given back: size 900 in capacity 1024 means 900
        // off held and 1024 onto released.
        texts->held.fetch_sub(static_cast<int64_t>(text.size()));
        texts->released.fetch_add(static_cast<int64_t>(text.capacity()));
    }
    // Notes that a ready text was lost, so this test must come before textReady is cleared.
    if (textReady) {
        textDropped = true;
    }
    textReady = false;
    textOffset = 0;
    // Swapping with an empty string gives the buffer up; clear() would normally keep the capacity.
    std::string().swap(text);
}
