#pragma once
// What a run has measured so far, kept on the disk while it runs, so that
// a run survives a crash of the program: now and then a copy of the run's
// store is written to the journal's file through the safe writer, as a run
// stopped there would be stored (the points not measured yet missing, the
// run marked as not completed). The start-up names such a file as it names
// the backups of runs that were stored nowhere.
//
// The cost is bounded: a copy is taken at most every minimum interval, and
// never sooner after the last one than twenty times what that one took, so
// that writing takes at most a twentieth of one thread's time. The copy is
// taken on the journal's own thread under the engines' lock, the store's
// small fields once and then a slice of its dimension values and its values
// at a time (CopyRunStore; never the writing), so that the engines wait for
// it no longer than for one slice; the window thread only starts it.
//
// Threads: Keep, Wait and Remove are called from one thread (the window's);
// the copy and the write run on a thread of the journal's own.

#include "support/PrivateFolder.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DataStore;

class RunJournal {
public:
    static constexpr std::chrono::milliseconds kMinInterval{5000};
    static constexpr int kCostFactor = 20;

    explicit RunJournal(std::string path, std::chrono::milliseconds minInterval = kMinInterval);
    // The file name in the folder held open: written and removed there,
    // whatever the folder's path names meanwhile.
    RunJournal(support::HeldFolder folder, const std::string& name,
               std::chrono::milliseconds minInterval = kMinInterval);
    // Waits for a write under way; the file stays.
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const std::string& Path() const { return m_path; }
    // Whether a copy is due now: none is being written and the bounds allow.
    bool Due(std::chrono::steady_clock::time_point now) const;
    // Starts writing a copy of store (which the journal holds until it is
    // copied); false when none is due.
    bool Keep(std::shared_ptr<DataStore> store);
    // Waits for a write under way.
    void Wait();
    // Waits, then removes the file: the run is kept elsewhere now.
    void Remove();
    // Copies written so far, and why the last write failed ("" if it did not).
    int Written() const { return m_written.load(); }
    std::string LastError() const;

private:
    void WriteCopy(std::shared_ptr<DataStore> store);

    std::string m_path;
    support::HeldFolder m_folder; // when open, the file is m_name in it
    std::string m_name;
    std::chrono::milliseconds m_minInterval;
    std::thread m_thread;
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_written{0};
    // When the last copy began and how long it took (the writer sets the
    // cost once it is done; read after m_busy is seen false).
    std::chrono::steady_clock::time_point m_lastStart{};
    std::atomic<int64_t> m_lastCostUs{0};
    mutable std::mutex m_errorLock;
    std::string m_lastError;
};
