/*
 * Runs jobs on threads of their own under numbered ids and lets the owner count, collect and stop
 * them. Start puts the thread into m_jobs; when its job ends the thread sets a shared done flag
 * and calls the finished handler, after which Collect can take the entry out. m_lock guards the
 * table, and joins happen with it released, so a finished handler that needs the table cannot
 * block the join.
 */
#include "service/BackgroundJobs.h"

#include "support/Diagnostics.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace service {

BackgroundJobs::~BackgroundJobs() {
    StopAndJoin();
}

// Holds the lock until the entry is in the table, so a very short job's handler that calls back in
// waits and then finds its id. Returns 0 when the thread cannot be created.
unsigned BackgroundJobs::Start(Job job, Finished finished) {
    std::lock_guard lock(m_lock);
    const unsigned id = m_nextId++;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::jthread thread([job = std::move(job), finished = std::move(finished), done,
                             id](std::stop_token stop) {
            // An exception leaving a thread function would end the whole program, so it is
            // reported here instead.
            try {
                job(stop);
            } catch (const std::exception& e) {
                support::ReportDiagnostic(std::string("service job failed: ") + e.what());
            } catch (...) {
                support::ReportDiagnostic("service job failed");
            }
            // Set before the handler runs, so that a Collect prompted by the handler already sees
            // the job as done.
            done->store(true);
            if (finished)
                finished(id);
        });
        m_jobs.emplace(id, Entry{std::move(thread), done});
    } catch (const std::system_error&) {
        return 0;
    }
    return id;
}

int BackgroundJobs::Count() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_jobs.size());
}

int BackgroundJobs::Running() const {
    std::lock_guard lock(m_lock);
    int running = 0;
    for (const auto& [id, entry] : m_jobs)
        if (!entry.done->load())
            ++running;
    return running;
}

// True means still running, try again; false means collected now or not in the table. It must not
// be called from the job's own thread, which cannot join itself.
bool BackgroundJobs::Collect(unsigned id) {
    std::jthread ended;
    {
        std::lock_guard lock(m_lock);
        auto it = m_jobs.find(id);
        if (it == m_jobs.end())
            return false;
        if (!it->second.done->load())
            return true;
        ended = std::move(it->second.thread);
        m_jobs.erase(it);
    }
    // Past its finished handler the thread only returns: the join is short.
    if (ended.joinable())
        ended.join();
    return false;
}

void BackgroundJobs::RequestStop() {
    std::lock_guard lock(m_lock);
    for (auto& [id, entry] : m_jobs)
        entry.thread.request_stop();
}

void BackgroundJobs::StopAndJoin() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(m_lock);
        for (auto& [id, entry] : m_jobs) {
            entry.thread.request_stop();
            threads.push_back(std::move(entry.thread));
        }
        m_jobs.clear();
    }
    // A job that calls this itself cannot join its own thread, so that one is detached.
    for (std::jthread& thread : threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        else if (thread.joinable())
            thread.detach();
}

} // namespace service
