/*
 * A lock its owner can take again, with one Unlock needed per Lock. m_mutex guards only the change
 * of owner and is not held while the lock is.
 */
#include "support/Locks.h"

uint64_t RecursiveSpinLock::CurrentThreadId() {
    // Starts at 1 because 0 in m_owner means free.
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t id = next.fetch_add(1);
    return id;
}

// Unlike Lock, this fails for the owner too, so it never nests.
bool RecursiveSpinLock::TryAcquire() {
    const uint64_t me = CurrentThreadId();
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_owner.load(std::memory_order_relaxed) != 0) {
        return false;
    }
    m_owner.store(me);
    m_count.store(1, std::memory_order_relaxed);
    return true;
}

void RecursiveSpinLock::Lock() {
    const uint64_t me = CurrentThreadId();
    // Only this thread can have stored its own identifier.
    if (m_owner.load(std::memory_order_relaxed) == me) {
        m_count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::unique_lock<std::mutex> hold(m_mutex);
    m_released.wait(hold, [this] { return m_owner.load(std::memory_order_relaxed) == 0; });
    m_owner.store(me);
    m_count.store(1, std::memory_order_relaxed);
}

void RecursiveSpinLock::Unlock() {
    if (m_owner.load(std::memory_order_relaxed) != CurrentThreadId()) {
        return; // only the owner can release it
    }
    if (m_count.load(std::memory_order_relaxed) > 1) {
        m_count.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    {
        // Clearing the owner under the mutex keeps a waiter from testing it, missing the
        // notification and then sleeping on.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_count.store(0, std::memory_order_relaxed);
        m_owner.store(0);
    }
    m_released.notify_one();
}
