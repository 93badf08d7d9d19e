#include "LiveSessions.h"

#include <algorithm>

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

livelink::SessionId LiveDataServer::Sessions::Add(std::shared_ptr<LiveSession> session) {
    std::shared_ptr<LiveSession> leaving; // released after the lock
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_capacity == 0) {
        return 0;
    }
    while (m_sessions.size() >= m_capacity && !m_order.empty()) {
        auto oldest = m_sessions.find(m_order.front());
        if (oldest != m_sessions.end()) {
            leaving = std::move(oldest->second);
            m_sessions.erase(oldest);
        }
        m_order.pop_front();
    }
    const livelink::SessionId id = NewIdLocked();
    m_sessions.emplace(id, std::move(session));
    m_order.push_back(id);
    return id;
}

std::shared_ptr<LiveSession> LiveDataServer::Sessions::Find(livelink::SessionId id) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second;
}

bool LiveDataServer::Sessions::Remove(livelink::SessionId id) {
    std::shared_ptr<LiveSession> leaving;
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) {
        return false;
    }
    leaving = std::move(it->second);
    m_sessions.erase(it);
    m_order.erase(std::find(m_order.begin(), m_order.end(), id));
    return true;
}

void LiveDataServer::Sessions::Clear() {
    std::unordered_map<livelink::SessionId, std::shared_ptr<LiveSession>> leaving;
    std::lock_guard<std::mutex> hold(m_lock);
    leaving.swap(m_sessions);
    m_order.clear();
}

size_t LiveDataServer::Sessions::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessions.size();
}
