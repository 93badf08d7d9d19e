#include "support/Locks.h"

#include <thread>

uint64_t RecursiveSpinLock::CurrentThreadId() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t id = next.fetch_add(1);
    return id;
}

bool RecursiveSpinLock::TryAcquire() {
    uint64_t expected = 0;
    if (m_owner.compare_exchange_strong(expected, CurrentThreadId(), std::memory_order_acquire)) {
        m_count = 1;
        return true;
    }
    return false;
}

void RecursiveSpinLock::Lock() {
    if (m_owner.load(std::memory_order_relaxed) == CurrentThreadId()) {
        ++m_count;
        return;
    }
    while (!TryAcquire())
        std::this_thread::yield();
}

void RecursiveSpinLock::Unlock() {
    if (m_owner.load(std::memory_order_relaxed) != CurrentThreadId())
        return; // only the owner can release it
    if (m_count > 1) {
        --m_count;
        return;
    }
    m_count = 0;
    m_owner.exchange(0, std::memory_order_release);
}
