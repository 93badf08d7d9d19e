#include "support/Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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

// The owner takes the section a second time while it holds it. A section that
// is not re-entrant would block that thread for good, so the owner runs on a
// thread of its own and every step is awaited with a deadline: such a section
// fails the test instead of hanging it.
TEST(EZCriticalSection, IsReentrant) {
    constexpr auto kDeadline = std::chrono::seconds(20);
    // Shared with the owner thread, which a failed test leaves blocked for
    // good and therefore detaches: nothing it uses may live on this stack.
    struct Steps {
        EZCriticalSection section;
        std::promise<void> heldTwice, releaseInner, innerReleased, releaseOuter;
        std::future<void> mayReleaseInner = releaseInner.get_future();
        std::future<void> mayReleaseOuter = releaseOuter.get_future();
    };
    const auto steps = std::make_shared<Steps>();
    std::future<void> heldTwice = steps->heldTwice.get_future();
    std::future<void> innerReleased = steps->innerReleased.get_future();
    std::thread owner([steps] {
        OrvCriticalCodeLock outer(steps->section);
        {
            OrvCriticalCodeLock inner(steps->section);
            steps->heldTwice.set_value();
            steps->mayReleaseInner.wait();
        }
        steps->innerReleased.set_value();
        steps->mayReleaseOuter.wait();
    });

    if (heldTwice.wait_for(kDeadline) != std::future_status::ready) {
        owner.detach();
        FAIL() << "the owner's second take of the section did not return within "
               << kDeadline.count() << " s: the section is not re-entrant";
    }
    // Held twice by the owner: closed to every other thread.
    EXPECT_FALSE(steps->section.TryEnter());

    steps->releaseInner.set_value();
    if (innerReleased.wait_for(kDeadline) != std::future_status::ready) {
        steps->releaseOuter.set_value();
        owner.detach();
        FAIL() << "the owner's inner lock did not let go within " << kDeadline.count() << " s";
    }
    // One release of two: still the owner's.
    EXPECT_FALSE(steps->section.TryEnter());

    steps->releaseOuter.set_value();
    owner.join();
    // Released as often as taken: free again.
    ASSERT_TRUE(steps->section.TryEnter());
    steps->section.Leave();
}

} // namespace
