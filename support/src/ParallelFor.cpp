#include "support/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace support {
namespace {

// How long the caller keeps its core waiting for helpers still inside a job
// before it sleeps.
constexpr auto kMostSpin = std::chrono::milliseconds(2);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

struct Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure; // under the pool's lock
    unsigned seats = 0;         // helpers that may still join
};

// Runs pieces of the job until none is left; false when one threw.
bool RunPieces(Job& job, std::exception_ptr& failure) {
    try {
        for (std::size_t i = job.next++; i < job.count; i = job.next++)
            (*job.body)(i);
        return true;
    } catch (...) {
        failure = std::current_exception();
        job.next = job.count; // the pieces not begun are left
        return false;
    }
}

class Pool {
public:
    ~Pool() {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    void Run(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body) {
        Job job;
        job.count = count;
        job.body = &body;
        std::unique_lock<std::mutex> hold(m_lock);
        const bool alone = m_job != nullptr || threads <= 1 || count <= 1;
        if (!alone) {
            Grow(std::min<std::size_t>(threads - 1, count - 1));
            job.seats = static_cast<unsigned>(std::min<std::size_t>(threads - 1, m_threads.size()));
            m_job = &job;
            ++m_generation;
        }
        hold.unlock();
        if (!alone)
            m_wake.notify_all();
        std::exception_ptr failure;
        RunPieces(job, failure);
        hold.lock();
        if (!alone) {
            // Helpers that have not joined yet will not: wait only for those inside.
            m_job = nullptr;
            if (m_inside != 0) {
                // A helper still inside is usually about to finish: keep this
                // core while it does rather than sleep, so that on a busy
                // machine this thread need not wait for a core again after.
                hold.unlock();
                const auto until = std::chrono::steady_clock::now() + kMostSpin;
                while (m_inside.load(std::memory_order_acquire) != 0 &&
                       std::chrono::steady_clock::now() < until) {
                    for (int i = 0; i < 64; ++i) Pause();
                }
                hold.lock();
            }
            m_done.wait(hold, [this] { return m_inside == 0; });
        }
        if (!failure)
            failure = job.failure;
        hold.unlock();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void Grow(std::size_t wanted) {
        while (m_threads.size() < wanted) {
            try {
                m_threads.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                return; // fewer helpers, then
            }
        }
    }

    void Serve() {
        // Helpers are batch work: woken on a busy machine they wait for a
        // core of their own rather than take the caller's (which would stall
        // the caller's share of the job and the window it serves). Where the
        // policy is refused they stay as they are.
        const sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
        std::unique_lock<std::mutex> hold(m_lock);
        unsigned long long seen = m_generation;
        for (;;) {
            m_wake.wait(hold, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            Job* job = m_job;
            if (job == nullptr || job->seats == 0)
                continue;
            --job->seats;
            ++m_inside;
            hold.unlock();
            std::exception_ptr failure;
            RunPieces(*job, failure);
            hold.lock();
            if (failure && !job->failure)
                job->failure = failure;
            if (--m_inside == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    Job* m_job = nullptr;
    unsigned long long m_generation = 0;
    std::atomic<unsigned> m_inside{0}; // changed under m_lock
    bool m_stop = false;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

} // namespace

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body) {
    if (count == 0)
        return;
    ThePool().Run(count, threads, body);
}

unsigned ThreadsFor(std::size_t work, std::size_t perThread) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>({cores, 8u, work / std::max<std::size_t>(perThread, 1) + 1}));
}

} // namespace support
