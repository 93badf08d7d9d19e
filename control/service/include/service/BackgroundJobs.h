#pragma once
// The background jobs of a service page (titrator moves, CCD runs): threads
// the page starts, counted by its close question. A job ends on its own and
// then calls its finished handler (on the job's thread; the page's handler
// posts to the page through a guarded handle). Stopping is cooperative: a
// stop is asked for, the job sees it at its next wait, and the thread is
// joined; no thread is ever killed.

#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace service {

class BackgroundJobs {
public:
    using Job = std::function<void(std::stop_token)>;
    using Finished = std::function<void(unsigned id)>;

    BackgroundJobs() = default;
    ~BackgroundJobs(); // StopAndJoin()
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Starts job on a thread of its own and records it; answers its id, or
    // 0 when no thread could be started. finished runs on the job's thread
    // after the job (also after an exception, which is caught).
    unsigned Start(Job job, Finished finished = {});
    // Jobs recorded (running, or ended and not yet collected).
    int Count() const;
    // Jobs whose thread still runs them (a page that closes waits for none).
    int Running() const;
    // The finished message of job id: joins it when it has ended and drops
    // the record (false, as the design answers 0); true when it still runs.
    bool Collect(unsigned id);
    void RequestStop();
    // Asks every job to stop and joins them all; the record is empty after.
    void StopAndJoin();

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    mutable std::mutex m_lock;
    std::map<unsigned, Entry> m_jobs;
    unsigned m_nextId = 1;
};

} // namespace service
