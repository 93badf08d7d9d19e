#include "support/Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

namespace {

TEST(RecursiveSpinLock, OwnerMustUnlockAsOftenAsItLocked) {
    RecursiveSpinLock lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();
    EXPECT_EQ(lock.Count(), 3u);

    std::atomic<bool> taken{false};
    std::thread other([&] {
        lock.Unlock(); // not the owner: no effect
        taken = lock.TryAcquire();
    });
    other.join();
    EXPECT_FALSE(taken);
    EXPECT_EQ(lock.Count(), 3u);

    lock.Unlock();
    lock.Unlock();
    std::thread still([&] { taken = lock.TryAcquire(); });
    still.join();
    EXPECT_FALSE(taken);

    lock.Unlock();
    EXPECT_EQ(lock.Owner(), 0u);
    std::thread now([&] {
        taken = lock.TryAcquire();
        lock.Unlock();
    });
    now.join();
    EXPECT_TRUE(taken);
}

TEST(RecursiveSpinLock, GuardsACounterAcrossThreads) {
    RecursiveSpinLock lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            SpinLockGuard outer(lock);
            SpinLockGuard inner(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 6000);
    EXPECT_EQ(lock.Owner(), 0u);
}

// CPU time the calling thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(RecursiveSpinLock, AWaiterSleepsUntilTheOwnerReleases) {
    // The owner holds the lock for 300 ms, as a controller exchange does for
    // longer; the waiter must use next to no CPU time meanwhile (a spinning
    // waiter would use most of it).
    RecursiveSpinLock lock;
    lock.Lock();
    std::atomic<bool> started{false};
    std::atomic<bool> acquired{false};
    std::chrono::nanoseconds waiterCpu{};
    std::thread waiter([&] {
        const auto before = ThreadCpuTime();
        started = true;
        lock.Lock();
        waiterCpu = ThreadCpuTime() - before;
        acquired = true;
        lock.Unlock();
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(acquired);
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_LT(waiterCpu, std::chrono::milliseconds(100));
    EXPECT_EQ(lock.Owner(), 0u);
}

TEST(EZCriticalSection, IsReentrant) {
    EZCriticalSection section;
    OrvCriticalCodeLock outer(section);
    OrvCriticalCodeLock inner(section);
    SUCCEED();
}

} // namespace
