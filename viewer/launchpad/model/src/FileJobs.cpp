/*
 * Copies, moves and links files without replacing an existing target, either directly or in the
 * background. RunFileJob picks the operation, each operation answers with a FileJobResult, and
 * FileJobReportText words the failures. CFileJobWorker starts one thread at the first Queue, takes
 * the whole queue as a batch and hands the results to the reporter on that thread. m_lock guards
 * the queue and the busy flag, and m_changed announces changes to them; m_stop is atomic because
 * running copies read it without the lock.
 */
#include "viewer/launchpad/FileJobs.h"

#include "viewer/launchpad/LaunchPadPaths.h"

#include "support/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace launchpad {

namespace {

FileJobResult Result(const FileJob& job, const std::string& target, FileJobOutcome outcome,
                     int error = 0) {
    FileJobResult result{job, target, outcome, {}};
    if (error != 0) {
        result.error = std::strerror(error);
    }
    return result;
}

// Uses lstat, so a symbolic link is compared as itself and differs from the file it points to,
// while two hard links to one file are equal. False when either path cannot be examined.
bool SameEntry(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    return ::lstat(a.c_str(), &x) == 0 && ::lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// The outcome for a target that is there already.
FileJobOutcome Clash(const std::string& source, const std::string& target) {
    return SameEntry(source, target) ? FileJobOutcome::SameFile : FileJobOutcome::Exists;
}

bool Stopping(const std::atomic<bool>* stop) { return stop && stop->load(); }

// write may accept fewer bytes than asked for, so the rest is offered again. On false, errno still
// holds the reason for the caller.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the plain file source to target, which must not exist; the copy
// is flushed to the disk. Any failure or stop removes the partial target.
FileJobResult CopyToPath(const FileJob& job, const std::string& target,
                         const std::atomic<bool>* stop, const FileJobOptions& options) {
    const std::string& source = job.source;
    if (PathExists(target)) {
        return Result(job, target, Clash(source, target));
    }
    support::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) {
        return Result(job, target, FileJobOutcome::Failed, errno);
    }
    // Asks the open descriptor and not the path, so the file checked is the file read even if the
    // name changes hands meanwhile.
    struct stat info {};
    if (::fstat(in.Get(), &info) != 0) {
        return Result(job, target, FileJobOutcome::Failed, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        FileJobResult result = Result(job, target, FileJobOutcome::Failed);
        result.error = "only plain files can be copied";
        return result;
    }
    // O_EXCL refuses an entry that appeared after the check above, and so guarantees that the
    // target is newly made here. The source's permission bits are passed on, less those the umask
    // removes.
    support::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (out.Get() < 0) {
        const int error = errno;
        if (error == EEXIST) {
            return Result(job, target, Clash(source, target));
        }
        return Result(job, target, FileJobOutcome::Failed, error);
    }
    // Usable only once the target has been created here; earlier it would delete someone else's
    // entry. The error comes in by value, so closing and unlinking cannot overwrite it.
    auto abandon = [&](FileJobOutcome outcome, int error) {
        out.Close();
        ::unlink(target.c_str());
        return Result(job, target, outcome, error);
    };
    // A chunk size of 0 selects 1 << 20 = 1048576 bytes. The size also sets how often a stop is
    // noticed, as the loop looks once per chunk.
    std::vector<char> buffer(options.chunkBytes > 0 ? options.chunkBytes : 1 << 20);
    size_t done = 0;
    for (;;) {
        if (Stopping(stop)) {
            return abandon(FileJobOutcome::Stopped, 0);
        }
        const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon(FileJobOutcome::Failed, errno);
        }
        if (got == 0) {
            break;
        }
        if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(got))) {
            return abandon(FileJobOutcome::Failed, errno);
        }
        done += static_cast<size_t>(got);
        if (options.afterChunk) {
            options.afterChunk(done);
        }
    }
    // Catches a stop raised during the read that found the end of the file; the finished copy is
    // removed then too.
    if (Stopping(stop)) {
        return abandon(FileJobOutcome::Stopped, 0);
    }
    // The data must be on the disk before Done is reported, because MoveToPath deletes the source
    // on the strength of it.
    if (::fsync(out.Get()) != 0) {
        return abandon(FileJobOutcome::Failed, errno);
    }
    // Closing can still report a failed write. The descriptor is gone by then, so only the unlink
    // of abandon is repeated here.
    if (out.Close() != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return Result(job, target, FileJobOutcome::Failed, error);
    }
    return Result(job, target, FileJobOutcome::Done);
}

} // namespace

// A source "/data/run" and the folder "/x" give "/x/run", or "/x/Shortcut to run" for a shortcut.
// Trailing slashes of the source are ignored.
std::string TargetPathOf(const FileJob& job, FileJobKind kind) {
    std::string name = FileNameOfPath(job.source);
    if (kind == FileJobKind::Shortcut) {
        name = "Shortcut to " + name;
    }
    return JoinPath(job.targetFolder, name);
}

FileJobResult CopyEntry(const FileJob& job, const std::atomic<bool>* stop,
                        const FileJobOptions& options) {
    return CopyToPath(job, TargetPathOf(job, FileJobKind::Copy), stop, options);
}

FileJobResult MoveToPath(const std::string& source, const std::string& target,
                         const std::atomic<bool>* stop, const FileJobOptions& options) {
    const FileJob job{source, FolderOfPath(target)};
    // RENAME_NOREPLACE joins the test for an existing target and the rename in one step, so no
    // entry can slip in between and be overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return Result(job, target, FileJobOutcome::Done);
    }
    const int error = errno;
    if (error == EEXIST) {
        return Result(job, target, Clash(source, target));
    }
    // EXDEV means the two paths lie on different file systems, which needs a copy. EINVAL and
    // ENOSYS can mean that the flag or the call is not supported, which the hard link makes up
    // for.
    if (error == EXDEV || error == EINVAL || error == ENOSYS) {
        struct stat info {};
        if (::lstat(source.c_str(), &info) != 0) {
            return Result(job, target, FileJobOutcome::Failed, errno);
        }
        // Folders and symbolic links get no fallback and fail with the error of the rename.
        if (!S_ISREG(info.st_mode)) {
            return Result(job, target, FileJobOutcome::Failed, error);
        }
        if (error != EXDEV) {
            // The file system cannot refuse to replace in a rename: a hard
            // link can, and the source's name goes once the link stands.
            if (::link(source.c_str(), target.c_str()) != 0) {
                const int linkError = errno;
                return Result(job, target,
                              linkError == EEXIST ? Clash(source, target) : FileJobOutcome::Failed,
                              linkError == EEXIST ? 0 : linkError);
            }
        } else {
            // The one branch in which stop and options matter; a stopped or failed copy leaves the
            // source in place.
            FileJobResult copied = CopyToPath(job, target, stop, options);
            if (copied.outcome != FileJobOutcome::Done) {
                return copied;
            }
        }
        // The source goes only after the target is complete. If it cannot be removed the outcome
        // is Failed and both entries remain.
        if (::unlink(source.c_str()) != 0) {
            return Result(job, target, FileJobOutcome::Failed, errno);
        }
        return Result(job, target, FileJobOutcome::Done);
    }
    return Result(job, target, FileJobOutcome::Failed, error);
}

FileJobResult MoveEntry(const FileJob& job, const std::atomic<bool>* stop,
                        const FileJobOptions& options) {
    FileJobResult result = MoveToPath(job.source, TargetPathOf(job, FileJobKind::Move), stop, options);
    // MoveToPath builds a job of its own from the target path; the caller's job is put back so
    // that the result names what was queued.
    result.job = job;
    return result;
}

FileJobResult LinkEntry(const FileJob& job) {
    const std::string target = TargetPathOf(job, FileJobKind::Shortcut);
    // The source text is stored in the link as it stands, so a relative path would be resolved
    // from the target folder and not from the current one.
    if (::symlink(job.source.c_str(), target.c_str()) == 0) {
        return Result(job, target, FileJobOutcome::Done);
    }
    const int error = errno;
    if (error == EEXIST) {
        return Result(job, target, FileJobOutcome::Exists);
    }
    return Result(job, target, FileJobOutcome::Failed, error);
}

FileJobResult RunFileJob(FileJobKind kind, const FileJob& job, const std::atomic<bool>* stop,
                         const FileJobOptions& options) {
    switch (kind) {
    case FileJobKind::Copy:
        return CopyEntry(job, stop, options);
    case FileJobKind::Move:
        return MoveEntry(job, stop, options);
    case FileJobKind::Shortcut:
        return LinkEntry(job);
    }
    return Result(job, {}, FileJobOutcome::Failed);
}

// Finished and stopped jobs add no line, and without any line the text is empty, meaning there is
// nothing to show.
std::string FileJobReportText(FileJobKind kind, const std::vector<FileJobResult>& results) {
    const char* verb = kind == FileJobKind::Copy   ? "copied"
                       : kind == FileJobKind::Move ? "moved"
                                                   : "linked";
    std::string lines;
    for (const FileJobResult& result : results) {
        switch (result.outcome) {
        case FileJobOutcome::Exists:
            lines += result.target + ": an entry of that name exists already\n";
            break;
        case FileJobOutcome::SameFile:
            lines += result.job.source + ": the target is the file itself\n";
            break;
        case FileJobOutcome::Failed:
            lines += result.job.source + ": " + result.error + "\n";
            break;
        case FileJobOutcome::Done:
        case FileJobOutcome::Stopped:
            break;
        }
    }
    if (lines.empty()) {
        return {};
    }
    return std::string("Warning!\n\nThese files were not ") + verb + ":\n" + lines;
}

CFileJobWorker::CFileJobWorker(FileJobKind kind, Reporter reporter, FileJobOptions options)
    : m_kind(kind), m_reporter(std::move(reporter)), m_options(std::move(options)) {}

CFileJobWorker::~CFileJobWorker() { Stop(); }

// Answers false once a stop was requested, which is final as nothing resets m_stop, or when the
// thread cannot be started. The jobs are not queued then.
bool CFileJobWorker::Queue(const std::vector<FileJob>& jobs) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop) {
        return false;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    m_queue.insert(m_queue.end(), jobs.begin(), jobs.end());
    m_changed.notify_all();
    return true;
}

void CFileJobWorker::RequestStop() {
    // The lock is needed although m_stop is atomic: without it the worker could test its wait
    // condition, miss the notification and sleep on.
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
    m_queue.clear();
    m_changed.notify_all();
}

// Waits for the operation in progress and for the reporter. It must not be called from the
// reporter, since a thread cannot join itself.
void CFileJobWorker::Stop() {
    RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Idle means the queue is empty and the last report has returned, as m_busy is cleared after it.
// False when the time runs out first.
bool CFileJobWorker::WaitIdle(int milliseconds) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                              [this] { return m_queue.empty() && !m_busy; });
}

void CFileJobWorker::Run() {
    for (;;) {
        std::vector<FileJob> batch;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                m_busy = false;
                m_changed.notify_all();
                return;
            }
            // Emptying the queue and setting m_busy under one lock keeps WaitIdle from seeing an
            // idle moment in between. Jobs queued from now on form the next batch.
            batch.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
            m_busy = true;
        }
        std::vector<FileJobResult> results;
        for (const FileJob& job : batch) {
            // Jobs not yet begun get no result, so a report can hold fewer results than there were
            // jobs.
            if (m_stop) {
                break;
            }
            // An exception leaving the thread function would end the program; here it becomes a
            // failed result and the rest of the batch goes on.
            try {
                results.push_back(RunFileJob(m_kind, job, &m_stop, m_options));
            } catch (const std::exception& error) {
                FileJobResult failed{job, {}, FileJobOutcome::Failed, error.what()};
                results.push_back(std::move(failed));
            }
        }
        // Called without the lock, so the reporter may queue more jobs. It is called after a stop
        // as well, with the results reached so far.
        if (m_reporter) {
            try {
                m_reporter(m_kind, results);
            } catch (...) {
                // A reporter must not end the worker.
            }
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace launchpad
