#pragma once
// Copying, moving and linking files dropped on the launch pad's tree, and
// the three workers that do it in the background.
//
// None of them ever replaces an entry: a job whose target exists, or whose
// target is its own source, is skipped and reported. Copies go in chunks and
// look at the stop flag between chunks, so a stop ends a copy at once and
// removes its partial target. A move is one rename that refuses to replace
// (renameat2 with RENAME_NOREPLACE); across file systems a plain file is
// copied, flushed to the disk, and only then is the source removed. A
// shortcut is a symbolic link "Shortcut to <name>" in the target folder.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launchpad {

enum class FileJobKind { Copy, Move, Shortcut };

struct FileJob {
    std::string source;       // full path
    std::string targetFolder; // folder the result goes into
};

enum class FileJobOutcome {
    Done,
    Exists,   // the target's name is taken: nothing changed
    SameFile, // the target is the source itself: nothing changed
    Failed,   // the system refused: see the error text
    Stopped,  // a stop ended the job; a partial target was removed
};

struct FileJobResult {
    FileJob job;
    std::string target;
    FileJobOutcome outcome = FileJobOutcome::Failed;
    std::string error;
};

struct FileJobOptions {
    size_t chunkBytes = 1 << 20;
    // Called on the working thread after each chunk written (tests).
    std::function<void(size_t bytesSoFar)> afterChunk;
};

// The path a job creates: target folder + "/" + the source's name, or for
// a shortcut "Shortcut to " + the name.
std::string TargetPathOf(const FileJob& job, FileJobKind kind);

// The three operations, on the calling thread. stop may be null.
FileJobResult CopyEntry(const FileJob& job, const std::atomic<bool>* stop,
                        const FileJobOptions& options = {});
FileJobResult MoveEntry(const FileJob& job, const std::atomic<bool>* stop,
                        const FileJobOptions& options = {});
FileJobResult LinkEntry(const FileJob& job);
// source to the exact path target, never replacing (the move of a rename).
FileJobResult MoveToPath(const std::string& source, const std::string& target,
                         const std::atomic<bool>* stop, const FileJobOptions& options = {});
FileJobResult RunFileJob(FileJobKind kind, const FileJob& job, const std::atomic<bool>* stop,
                         const FileJobOptions& options = {});

// The text that tells the user which jobs of a batch did not happen and
// why; empty when every job was done (or stopped).
std::string FileJobReportText(FileJobKind kind, const std::vector<FileJobResult>& results);

// One worker thread for one kind of job. The thread starts with the first
// queued batch and ends only when the worker is stopped or destroyed
// (joined, never killed). After each batch the reporter, when set, gets the
// results on the worker thread; it must not throw.
class CFileJobWorker {
public:
    using Reporter = std::function<void(FileJobKind, const std::vector<FileJobResult>&)>;

    explicit CFileJobWorker(FileJobKind kind, Reporter reporter = {}, FileJobOptions options = {});
    ~CFileJobWorker();
    CFileJobWorker(const CFileJobWorker&) = delete;
    CFileJobWorker& operator=(const CFileJobWorker&) = delete;

    // Appends the jobs; false (nothing queued) when the thread cannot start
    // or the worker was stopped.
    bool Queue(const std::vector<FileJob>& jobs);
    // Ends the running job at once and the thread after it; pending jobs
    // are dropped.
    void RequestStop();
    // Stops and joins the thread.
    void Stop();
    // Waits until the queue is empty and no batch runs; false on time-out.
    bool WaitIdle(int milliseconds);
    FileJobKind Kind() const { return m_kind; }
    bool IsStarted() const { return m_thread.joinable(); }

private:
    void Run();

    FileJobKind m_kind;
    Reporter m_reporter;
    FileJobOptions m_options;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<FileJob> m_queue;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace launchpad
