#pragma once
// Locks of the support library: a re-entrant critical section with its scoped
// lock, and a recursive spin lock with its guard.

#include <atomic>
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

// Spin lock that its owner may take again; waiters yield between attempts
// and never block in the kernel. Free when owner is 0.
class RecursiveSpinLock {
public:
    void Lock();
    void Unlock();
    bool TryAcquire();

    uint64_t Owner() const { return m_owner.load(); }
    uint32_t Count() const { return m_count; }

    // A non-zero identifier of the calling thread.
    static uint64_t CurrentThreadId();

private:
    std::atomic<uint64_t> m_owner{0};
    uint32_t m_count = 0;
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
