#include "support/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace support {
namespace {

// How long the caller keeps its core waiting for pieces still running on
// helpers before it sleeps.
constexpr auto kMostSpin = std::chrono::milliseconds(2);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One job. It lives until the caller and every helper that joined it have
// let go of it, so a helper that wakes late may still look at it safely; the
// body is only called for pieces taken before the last piece ended, and the
// caller waits for exactly those.
struct Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};  // the next piece to take
    std::atomic<std::size_t> ended{0}; // pieces run, or passed over after a failure
    std::atomic<bool> failed{false};
    unsigned seats = 0; // helpers that may still join; under the pool's lock
    std::mutex lock;    // guards failure and wakes the caller
    std::condition_variable allEnded;
    std::exception_ptr failure;
};

// Takes pieces of the job until none is left. After a failure the pieces not
// yet begun are passed over (counted as ended, not run).
void RunPieces(Job& job) {
    for (std::size_t i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
        if (!job.failed.load(std::memory_order_relaxed)) {
            try {
                (*job.body)(i);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(job.lock);
                if (!job.failure)
                    job.failure = std::current_exception();
                job.failed = true;
            }
        }
        if (job.ended.fetch_add(1, std::memory_order_acq_rel) + 1 == job.count) {
            const std::lock_guard<std::mutex> hold(job.lock);
            job.allEnded.notify_all();
        }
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
        const auto job = std::make_shared<Job>();
        job->count = count;
        job->body = &body;
        std::unique_lock<std::mutex> hold(m_lock);
        const bool alone = m_job != nullptr || threads <= 1 || count <= 1;
        if (!alone) {
            Grow(std::min<std::size_t>(threads - 1, count - 1));
            job->seats = static_cast<unsigned>(std::min<std::size_t>(threads - 1, m_threads.size()));
            m_job = job;
            ++m_generation;
        }
        hold.unlock();
        if (!alone)
            m_wake.notify_all();
        RunPieces(*job);
        if (!alone) {
            // Every piece is taken: helpers that look from now on find
            // nothing to do, and the next job may have them.
            hold.lock();
            if (m_job == job)
                m_job = nullptr;
            hold.unlock();
            // Wait for the pieces helpers have taken, not for the helpers:
            // one that woke late and found nothing left holds nobody up. A
            // piece still running is usually about to end, so keep this core
            // a moment rather than sleep and wait for a core again after.
            const auto until = std::chrono::steady_clock::now() + kMostSpin;
            while (job->ended.load(std::memory_order_acquire) != count &&
                   std::chrono::steady_clock::now() < until) {
                for (int i = 0; i < 64; ++i)
                    Pause();
            }
            std::unique_lock<std::mutex> wait(job->lock);
            job->allEnded.wait(wait, [&] { return job->ended.load(std::memory_order_acquire) == count; });
        }
        std::exception_ptr failure;
        {
            const std::lock_guard<std::mutex> read(job->lock);
            failure = job->failure;
        }
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    // Called under m_lock, before the job's generation is counted: a new
    // helper has seen only the generations before it, so it joins the job
    // it was started for.
    void Grow(std::size_t wanted) {
        while (m_threads.size() < wanted) {
            try {
                m_threads.emplace_back([this, seen = m_generation] { Serve(seen); });
            } catch (const std::system_error&) {
                return; // fewer helpers, then
            }
        }
    }

    void Serve(unsigned long long seen) {
        // Helpers are batch work: woken on a busy machine they wait for a
        // core of their own rather than take the caller's (which would stall
        // the caller's share of the job and the window it serves). Where the
        // policy is refused they stay as they are.
        const sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            const std::shared_ptr<Job> job = m_job;
            if (!job || job->seats == 0)
                continue;
            --job->seats;
            hold.unlock();
            RunPieces(*job);
            hold.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::thread> m_threads;
    std::shared_ptr<Job> m_job;
    unsigned long long m_generation = 0;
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
