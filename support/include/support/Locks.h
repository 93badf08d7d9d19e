#pragma once
// Locks of the support library: a re-entrant critical section with its scoped
// lock, and the recursive "spin" lock with its guard (its waiters block).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Re-entrant lock for the owner thread.
class EZCriticalSection {
public:
    EZCriticalSection() = default;
    virtual ~EZCriticalSection() = default;
    EZCriticalSection(const EZCriticalSection&) = delete;
    EZCriticalSection& operator=(const EZCriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds an EZCriticalSection for its lifetime.
class OrvCriticalCodeLock {
public:
    explicit OrvCriticalCodeLock(EZCriticalSection& section) : m_section(&section) {
        m_section->Enter();
    }
    explicit OrvCriticalCodeLock(EZCriticalSection* section) : m_section(section) {
        m_section->Enter();
    }
    virtual ~OrvCriticalCodeLock() { m_section->Leave(); }
    OrvCriticalCodeLock(const OrvCriticalCodeLock&) = delete;
    OrvCriticalCodeLock& operator=(const OrvCriticalCodeLock&) = delete;

private:
    EZCriticalSection* m_section;
};

// Lock that its owner may take again, kept under the design's name. A thread
// that finds it taken blocks until it is released rather than spinning: an
// exchange with a controller can hold it for seconds. Free when owner is 0.
class RecursiveSpinLock {
public:
    RecursiveSpinLock() = default;
    RecursiveSpinLock(const RecursiveSpinLock&) = delete;
    RecursiveSpinLock& operator=(const RecursiveSpinLock&) = delete;

    // The owner only counts up; another thread waits until the lock is free.
    void Lock();
    // By the owner: counts down, and frees the lock at 0. By another thread:
    // no effect.
    void Unlock();
    // Takes a free lock for the calling thread (count 1); false when it is
    // taken, by the caller too.
    bool TryAcquire();

    uint64_t Owner() const { return m_owner.load(); }
    uint32_t Count() const { return m_count.load(std::memory_order_relaxed); }

    // A non-zero identifier of the calling thread.
    static uint64_t CurrentThreadId();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::atomic<uint64_t> m_owner{0};
    std::atomic<uint32_t> m_count{0};
};

class SpinLockGuard {
public:
    explicit SpinLockGuard(RecursiveSpinLock& lock) : m_lock(&lock) { m_lock->Lock(); }
    explicit SpinLockGuard(RecursiveSpinLock* lock) : m_lock(lock) { m_lock->Lock(); }
    ~SpinLockGuard() { m_lock->Unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    RecursiveSpinLock* m_lock;
};
