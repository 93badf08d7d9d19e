#include "support/Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(EZCriticalSection, IsReentrant) {
    EZCriticalSection section;
    OrvCriticalCodeLock outer(section);
    OrvCriticalCodeLock inner(section);
    SUCCEED();
}

} // namespace
