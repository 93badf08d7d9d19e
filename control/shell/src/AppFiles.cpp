/*
 * Keeps track of what earlier sessions of the program left behind in its temporary and backup
 * folders, and helps bring unsaved runs back. Each running instance holds a locked mark file named
 * by its pid; TidyLeftovers reads those locks to tell which templates and backups still have an
 * owner. A backup whose bytes already stand in a data folder is removed, and the others are
 * returned through BackupsAtStartUp, worded by BackupsFoundText and copied by
 * StoreBackupsInDataFolder. File names carry the state between sessions: a "-p<pid>" part names
 * the owner, a special ending says that the run is stored, and a list file remembers which backups
 * were reported. At the end stand helpers for old files, the temperature log and the process
 * priority.
 */
#include "shell/AppFiles.h"

#include "shell/RunControl.h"

#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"

#include "support/Diagnostics.h"
#include "support/ProgramTempFolder.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <array>
#include <functional>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Makes only the last part of the path: where the parent is missing, mkdir fails and the answer is
// false. A folder that exists is accepted with the permissions it has.
bool PrepareFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        // EEXIST says only that the name is taken, perhaps by a plain file, so the type is
        // checked. stat follows a link, which lets a link to a folder pass.
        struct stat st{};
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

// Must give the same name as InstanceMark::Take builds, or InstanceRuns would look for a mark that
// no instance makes.
std::string MarkPath(const std::string& folder, pid_t pid) {
    return folder + "/instance-" + std::to_string(pid) + ".lock";
}

// The names in folder that match the pattern and are not folders.
std::vector<std::string> FilesMatching(const std::string& folder, const char* pattern) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder. The
    // unique_ptr closes the directory on each way out.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        // With FNM_PERIOD a wildcard does not match a leading dot, so hidden files stay out.
        if (fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0)
            continue;
        struct stat st{};
        if (lstat((folder + "/" + entry->d_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    // readdir gives no set order; sorting makes the order of removal and of reporting the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The pid a name carries between prefix and suffix ("" -> -1).
pid_t PidIn(const std::string& name, const std::string& marker, const std::string& suffix) {
    // The last marker counts, for the text before it may hold the same letters. With marker "-p"
    // and suffix ".dsa", "templ7-p42.dsa" gives 42, and "templ7.dsa" gives -1.
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits =
        name.substr(at + marker.size(), name.size() - suffix.size() - at - marker.size());
    // Nine digits at most keep the number below 999999999, which fits a 32-bit pid_t, and the
    // digit check keeps std::stol from throwing.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return static_cast<pid_t>(std::stol(digits));
}

// The pid a backup's name carries: the last "-p<digits>" followed by ".",
// "_" or "-" (-1: none).
pid_t BackupOwner(const std::string& name) {
    // Goes through each "-p" and keeps the last that qualifies, so a pid added later by MarkStored
    // wins over one already in the name. "tmp20240102_1-p45_2.dsx" gives 45; in "a-p12x.dsx" the
    // digits are followed by "x", so the answer is -1.
    pid_t owner = -1;
    for (size_t at = name.find("-p"); at != std::string::npos; at = name.find("-p", at + 1)) {
        size_t end = at + 2;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        const size_t digits = end - at - 2;
        // The digits must be followed by a separator; a number at the very end of the name does
        // not count.
        if (digits == 0 || digits > 9 || end >= name.size() ||
            (name[end] != '.' && name[end] != '_' && name[end] != '-'))
            continue;
        owner = static_cast<pid_t>(std::stol(name.substr(at + 2, digits)));
    }
    return owner;
}

} // namespace

// All three signs are needed: the "tmp" start, the stored ending and a readable pid. TidyLeftovers
// deletes such a file without comparing its bytes, so the test must not become looser.
bool IsStoredBackupName(const std::string& name) {
    const std::string end = kStoredBackupEnd;
    return name.rfind("tmp", 0) == 0 && name.size() > end.size() &&
           name.compare(name.size() - end.size(), end.size(), end) == 0 && BackupOwner(name) >= 0;
}

namespace {

// Marks the backup path of the folder folderFd (AT_FDCWD: the current
// folder); the marked path, or "".
std::string MarkStored(int folderFd, const std::string& path, pid_t pid) {
    const std::string dsx = ".dsx";
    // A name without the ".dsx" ending has no place for the mark, so the file is deleted instead.
    // Call this only for a backup whose run is already stored whole.
    if (path.size() <= dsx.size() || path.compare(path.size() - dsx.size(), dsx.size(), dsx) != 0) {
        ::unlinkat(folderFd, path.c_str(), 0);
        return {};
    }
    // The pid and the ending go in place of ".dsx": for pid 42, "tmp1.dsx" becomes "tmp1-p42"
    // followed by kStoredBackupEnd.
    const std::string marked =
        path.substr(0, path.size() - dsx.size()) + "-p" + std::to_string(pid) + kStoredBackupEnd;
    // Renames in one step and never over an existing file; if the marked name is taken, the backup
    // is removed further down instead.
    if (::renameat2(folderFd, path.c_str(), folderFd, marked.c_str(), RENAME_NOREPLACE) == 0)
        return marked;
    // A file system that cannot rename without replacing: a second name.
    if ((errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
        ::linkat(folderFd, path.c_str(), folderFd, marked.c_str(), 0) == 0) {
        ::unlinkat(folderFd, path.c_str(), 0);
        // linkat also refuses a name that exists, so this way round keeps the same rule as the
        // rename.
        return marked;
    }
    ::unlinkat(folderFd, path.c_str(), 0);
    // An empty answer means that there is no marked file to speak of, not that the backup is still
    // in its place.
    return {};
}

} // namespace

std::string MarkBackupStored(const std::string& path, pid_t pid) {
    return MarkStored(AT_FDCWD, path, pid);
}

std::string MarkBackupStoredIn(int folderFd, const std::string& folderPath, const std::string& name,
                               pid_t pid) {
    // A slash in the name could lead out of the folder that folderFd holds, so only a bare file
    // name is accepted.
    if (folderFd < 0 || name.empty() || name.find('/') != std::string::npos)
        return {};
    const std::string marked = MarkStored(folderFd, name, pid);
    // The work was done through folderFd; folderPath serves only to build the answer and is not
    // checked against the descriptor.
    return marked.empty() ? std::string() : folderPath + "/" + marked;
}

// The "-p<pid>.dsa" end is what TidyLeftovers reads to find the owner: stamp "7" and pid 42 give
// "templ7-p42.dsa". Change both together.
std::string TemplateFileName(const std::string& stamp, pid_t pid) {
    return "templ" + stamp + "-p" + std::to_string(pid) + ".dsa";
}

// The lock, not the file, says that an instance lives. The kernel drops a flock when its last
// descriptor closes, so a program that crashed leaves a mark that nobody holds. A mark taken
// earlier by this object is given up first, even if the new one then fails.
bool InstanceMark::Take(const support::HeldFolder& folder, pid_t pid) {
    Release();
    if (!folder.IsOpen())
        return false;
    const std::string name = "instance-" + std::to_string(pid) + ".lock";
    // A start-up tidying the folder may hold an unheld mark for a moment, or
    // remove it between our open and our lock: try again, a bounded number
    // of times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_NOFOLLOW refuses a link standing under the mark's name, and O_CLOEXEC keeps a program
        // started from here from inheriting the lock and holding it past our end.
        const int fd =
            ::openat(folder.Fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a busy or replaced mark is worth another try; a failure to open ends the attempt at
        // once.
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The lock may have been won on a file whose name was removed in the meantime. Others
            // look the mark up by name and would not see that lock, so device and inode of the
            // held file and the named one must agree.
            struct stat held{}, named{};
            if (::fstat(fd, &held) == 0 &&
                ::fstatat(folder.Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_fd = fd;
                // The copy keeps the folder's descriptor open, which Release needs to remove the
                // name.
                m_folder = folder;
                m_name = name;
                return true;
            }
        }
        ::close(fd);
        // A hundred tries with 5 ms between them make about half a second before the answer is
        // false.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool InstanceMark::Take(const std::string& folder, pid_t pid) {
    support::HeldFolder held;
    held.path = folder;
    // The folder is opened once and used by descriptor from then on, so the mark is made and
    // removed in the same folder even if its path is renamed meanwhile.
    held.fd = std::make_shared<const support::UniqueFd>(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return Take(held, pid);
}

void InstanceMark::Release() {
    // Without a mark there is nothing to do, so a second call does no harm. Below, the name goes
    // while the lock is still held: closed first, the file could be locked and checked by someone
    // else, who would then lose its name.
    if (m_fd < 0)
        return;
    ::unlinkat(m_folder.Fd(), m_name.c_str(), 0);
    ::close(m_fd);
    m_fd = -1;
    m_folder = {};
    m_name.clear();
}

// Asks by trying to lock the mark for a moment; Take's repeated tries cover a start that meets
// this. An flock belongs to the open file, so even the process that holds the mark is answered
// that it runs.
bool InstanceRuns(const std::string& folder, pid_t pid) {
    const int fd = ::open(MarkPath(folder, pid).c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing mark proves that the instance is gone. With any other error the answer is
    // that it runs, so that its files are left alone.
    if (fd < 0)
        return errno != ENOENT;
    // Held by its instance (or not to be told): it runs.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

namespace {

// Whether the two open files hold the same size bytes. Two runs mostly
// differ early, in their headers: a small piece first.
bool SameBytes(int a, int b, off_t size) {
    // pread leaves the files' own positions alone. A file that ends or fails before size counts as
    // different, so a doubtful comparison never makes two files equal.
    std::vector<char> left(1 << 16), right(1 << 16);
    for (off_t at = 0; at < size;) {
        // For 100000 bytes the pieces are 4096, 65536 and 30368.
        const off_t piece = at == 0 ? 4096 : static_cast<off_t>(left.size());
        const size_t want = static_cast<size_t>(std::min<off_t>(size - at, piece));
        const ssize_t got = ::pread(a, left.data(), want, at);
        if (got <= 0)
            return false;
        const size_t n = static_cast<size_t>(got);
        // The second file may return fewer bytes than asked, so it is read until it has as many as
        // the first gave.
        for (size_t done = 0; done < n;) {
            const ssize_t more = ::pread(b, right.data() + done, n - done, at + static_cast<off_t>(done));
            if (more <= 0)
                return false;
            done += static_cast<size_t>(more);
        }
        if (std::memcmp(left.data(), right.data(), n) != 0)
            return false;
        at += static_cast<off_t>(n);
    }
    return true;
}

// Whether name is a backup's ("tmp<date>_<time>...dsx"), which holds no
// stored run whatever folder it is in.
bool IsBackupName(const std::string& name) {
    // Asks for eight digits and an underscore after "tmp": "tmp20240102_1.dsx" is a backup, while
    // "tmp1.dsx" still counts as a possible stored run.
    return fnmatch("tmp[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_*.dsx", name.c_str(), FNM_PERIOD) == 0;
}

// The files of the folders where runs are stored, by size: listed once, when
// the first backup is looked for there.
class StoredFiles {
public:
    explicit StoredFiles(const std::vector<std::string>& folders) : m_folders(folders) {}

    // The file that holds the backup at path whole ("" none).
    std::string Holding(const std::string& path) {
        // The backup stays open for the whole search, so each comparison reads the same file even
        // if the path changes. Links are refused.
        const support::UniqueFd backup(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat own{};
        // An empty backup would equal any empty file, so it has no holder.
        if (backup.Get() < 0 || ::fstat(backup.Get(), &own) != 0 || !S_ISREG(own.st_mode) || own.st_size <= 0)
            return {};
        List();
        // The stored file was written just after the backup: those written
        // nearest to it first, for a folder may hold many runs of one size.
        const auto [from, to] = m_bySize.equal_range(own.st_size);
        // Holds pointers into m_bySize, which is not changed while they are used. For a backup
        // written at second 1000, a file from 1002 (distance 2) is compared before one from 1500
        // (distance 500).
        std::vector<std::pair<long long, const std::string*>> nearest;
        for (auto it = from; it != to; ++it)
            nearest.emplace_back(std::llabs(static_cast<long long>(it->second.first) -
                                            static_cast<long long>(own.st_mtime)),
                                 &it->second.second);
        std::sort(nearest.begin(), nearest.end());
        for (const auto& [distance, name] : nearest) {
            const std::string& candidate = *name;
            const support::UniqueFd stored(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            struct stat st{};
            // The listing may be out of date, so the open file is measured again. The same device
            // and inode is the backup itself reached by another path; taking it for a second copy
            // would let the only one be deleted.
            if (stored.Get() < 0 || ::fstat(stored.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
                st.st_size != own.st_size || (st.st_dev == own.st_dev && st.st_ino == own.st_ino))
                continue;
            if (!SameBytes(backup.Get(), stored.Get(), own.st_size))
                continue;
            // On the disk, file and name, before the copy may go.
            const std::string folder = candidate.substr(0, candidate.find_last_of('/'));
            // For a file directly under the root, such as "/a.dsx", the folder part is empty and
            // "/" is opened.
            const support::UniqueFd dir(::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            // The caller deletes the backup on this answer. If either fsync fails, the candidate
            // does not count and the next one is tried.
            if (::fsync(stored.Get()) == 0 && dir.Get() >= 0 && ::fsync(dir.Get()) == 0)
                return candidate;
        }
        return {};
    }

private:
    void List() {
        if (m_listed)
            return;
        // Set before reading, so a folder that cannot be read is not tried again for each backup.
        // Files that arrive after the listing are not seen.
        m_listed = true;
        for (const std::string& folder : m_folders) {
            if (folder.empty())
                continue;
            std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
            if (!dir)
                continue;
            while (const dirent* entry = readdir(dir.get())) {
                // Backups are left out because the data folder may also be a backup folder: one
                // copy must not vouch for another.
                const std::string name = entry->d_name;
                // Hidden files and the writer's unfinished ones hold no stored run.
                if (name.empty() || name[0] == '.' || support::IsTemporaryFileName(name) || IsBackupName(name))
                    continue;
                struct stat st{};
                // Links and empty files are left out here too, in keeping with the checks in
                // Holding.
                if (::fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && st.st_size > 0)
                    m_bySize.emplace(st.st_size,
                                     std::make_pair(st.st_mtime, (folder.back() == '/' ? folder : folder + "/") + name));
            }
        }
    }

    std::vector<std::string> m_folders;
    bool m_listed = false;
    // Size -> (last write, path).
    std::multimap<off_t, std::pair<time_t, std::string>> m_bySize;
};

} // namespace

// Lists the folders anew at each call; for many backups TidyLeftovers keeps one StoredFiles
// instead.
std::string StoredCopyOf(const std::string& path, const std::vector<std::string>& dataFolders) {
    return StoredFiles(dataFolders).Holding(path);
}

// The order matters: the marks are read first, for the templates and backups are then judged by
// the set of running pids. Removes what has no owner and returns the backups that remain, split
// into left over and in use.
Leftovers TidyLeftovers(const std::string& folder, pid_t own, const std::vector<std::string>& dataFolders) {
    Leftovers left;
    // Which instances run: those whose mark is held. A mark nobody holds is
    // removed while this start holds it, so that no instance takes it
    // meanwhile (Take checks that the mark it locked is still the named one).
    std::set<pid_t> running{own};
    bool othersRun = false;
    for (const std::string& name : FilesMatching(folder, "instance-*.lock")) {
        const pid_t pid = PidIn(name, "instance-", ".lock");
        if (pid < 0)
            continue;
        // Our own mark is passed over; trying its lock here could remove the very file that shows
        // others that we run.
        if (pid == own)
            continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        } else {
            // The lock was refused, so the mark is held and its instance lives.
            running.insert(pid);
            othersRun = true;
        }
        ::close(fd);
    }
    for (const std::string& name : FilesMatching(folder, "templ*.dsa")) {
        const pid_t pid = PidIn(name, "-p", ".dsa");
        // A template without a pid could belong to any instance, so it goes only when no other
        // runs. With own pid 10 and 20 running, "templ7-p30.dsa" is removed, while
        // "templ7-p20.dsa" and "templ7.dsa" stay.
        const bool ended = pid >= 0 ? running.count(pid) == 0 : !othersRun;
        if (ended && ::unlink((folder + "/" + name).c_str()) == 0)
            ++left.templatesRemoved;
    }
    // Backups: those of a program that still runs are not left over. This
    // start has written none yet, so its own pid does not count.
    StoredFiles stored(dataFolders);
    for (const std::string& name : FilesMatching(folder, "tmp*.dsx")) {
        const pid_t pid = BackupOwner(name);
        if (IsStoredBackupName(name)) {
            // Its run is whole in the data folder: no copy to report.
            const bool runs = pid != own && running.count(pid) != 0;
            if (!runs && ::unlink((folder + "/" + name).c_str()) == 0)
                ++left.storedBackupsRemoved;
            continue;
        }
        // The same rule for backups, but an own pid in the name means an earlier process that had
        // the same number. With own pid 10 and 20 running, "-p20" is in use, "-p10" and "-p30" are
        // left over, and a name without a pid counts as in use.
        const bool runs = pid >= 0 ? pid != own && running.count(pid) != 0 : othersRun;
        const std::string path = folder + "/" + name;
        if (!runs) {
            // Its program may have ended after it stored the run and before
            // it renamed the backup to say so.
            const std::string holder = stored.Holding(path);
            // If the file cannot be removed, it falls through and is reported like the others.
            if (!holder.empty() && ::unlink(path.c_str()) == 0) {
                support::DiagnosticLine() << "Quellmark: removed " << path << ": its run is stored whole in "
                                          << holder;
                ++left.storedBackupsRemoved;
                continue;
            }
        }
        (runs ? left.backupsInUse : left.backups).push_back(path);
    }
    return left;
}

namespace {

// The names in the folder's list of reported backups.
std::set<std::string> ReportedNames(const std::string& listPath) {
    std::set<std::string> reported;
    // Without a list file the set is empty and each backup counts as new.
    std::ifstream in(listPath);
    std::string line;
    while (std::getline(in, line)) {
        // WriteReportedNames ends its lines with "\r\n" and getline takes only the "\n"; a "\r"
        // left on would keep a name from matching.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            reported.insert(line);
    }
    return reported;
}

void WriteReportedNames(const std::string& listPath, const std::set<std::string>& names) {
    // The whole list is written anew each time, in the set's sorted order. A failure is only noted
    // in the diagnostics, and the caller goes on.
    const bool written = support::WriteFileSafely(listPath, [&](std::ostream& out) {
        for (const std::string& name : names)
            out << name << "\r\n";
    });
    if (!written)
        support::DiagnosticLine() << "Quellmark: the list of reported backups could not be written to "
                                  << listPath;
}

// Without a slash, find_last_of gives npos, and npos + 1 is 0, so the whole text is the name.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

} // namespace

// Returns the backups not yet on the list and drops names whose files are gone. With a, b and c
// listed, a and d left over and b in use, the answer is d and the list becomes a and b.
std::vector<std::string> UnreportedBackups(const std::string& folder,
                                           const std::vector<std::string>& backups,
                                           const std::vector<std::string>& inUse) {
    const std::string listPath = folder + "/" + kReportedBackupsName;
    const std::set<std::string> reported = ReportedNames(listPath);
    std::vector<std::string> fresh;
    std::set<std::string> kept;
    for (const std::string& path : backups) {
        const std::string name = NameOf(path);
        if (reported.count(name))
            kept.insert(name);
        else
            fresh.push_back(path);
    }
    // One reported before that now looks in use stays reported.
    for (const std::string& path : inUse) {
        const std::string name = NameOf(path);
        if (reported.count(name))
            kept.insert(name);
    }
    // Only the names of removed backups drop out here: a backup joins the
    // list once its box was shown (MarkBackupsReported).
    if (kept != reported)
        WriteReportedNames(listPath, kept);
    return fresh;
}

void MarkBackupsReported(const std::string& folder, const std::vector<std::string>& backups) {
    if (backups.empty())
        return;
    const std::string listPath = folder + "/" + kReportedBackupsName;
    std::set<std::string> names = ReportedNames(listPath);
    // Names are only added, so an unchanged size means that nothing is new and the file need not
    // be written.
    const size_t before = names.size();
    for (const std::string& path : backups)
        names.insert(NameOf(path));
    if (names.size() != before)
        WriteReportedNames(listPath, names);
}

void MarkBackupsReported(const std::vector<FoundBackups>& found) {
    for (const FoundBackups& group : found)
        MarkBackupsReported(group.folder, group.backups);
}

// Lists the backups as reported at once, without waiting for a box to be shown; UnreportedBackups
// alone leaves that step to the caller.
std::vector<std::string> BackupsToReport(const std::string& folder,
                                         const std::vector<std::string>& backups,
                                         const std::vector<std::string>& inUse) {
    std::vector<std::string> fresh = UnreportedBackups(folder, backups, inUse);
    MarkBackupsReported(folder, fresh);
    return fresh;
}

std::vector<FoundBackups> BackupsAtStartUp(const std::string& tempFolder,
                                           const std::string& backupFolder, pid_t own,
                                           const std::vector<std::string>& dataFolders) {
    std::vector<FoundBackups> found;
    auto look = [&](const std::string& folder, bool emptiedAtRestart) {
        // Tidying comes first: it deletes files, and the list of reported names is then compared
        // with what is left.
        const Leftovers left = TidyLeftovers(folder, own, dataFolders);
        std::vector<std::string> fresh = UnreportedBackups(folder, left.backups, left.backupsInUse);
        if (!fresh.empty())
            found.push_back({folder, std::move(fresh), emptiedAtRestart});
    };
    // If both paths are the same, the folder is looked at once only; a second pass would report
    // its backups twice.
    const bool apart = !backupFolder.empty() && backupFolder != tempFolder;
    if (apart)
        look(backupFolder, false);
    // The templates; and backups an earlier version kept here.
    if (!tempFolder.empty())
        look(tempFolder, apart);
    return found;
}

std::string BackupsFoundText(const std::vector<FoundBackups>& found, const std::string& dataFolder) {
    size_t count = 0;
    for (const FoundBackups& group : found)
        count += group.backups.size();
    // An empty text tells the caller that there is nothing to show.
    if (count == 0)
        return {};
    std::string text = count == 1 ? "A copy of a run from an earlier session is in\n"
                                  : "Copies of " + std::to_string(count) +
                                        " runs from earlier sessions are in\n";
    for (size_t g = 0; g < found.size(); ++g) {
        const FoundBackups& group = found[g];
        if (group.backups.empty())
            continue;
        if (g > 0)
            text += "and in\n";
        text += group.folder + "\n\n";
        // Runs a program did not live to end come first (their copies carry
        // the program's pid), then the newest.
        std::vector<std::string> names;
        for (const std::string& path : group.backups)
            names.push_back(path.substr(path.find_last_of('/') + 1));
        // Among names of one kind the greater text comes first, which is the newer one as the date
        // leads the name. So "tmp20240101_1-p5.dsx" stands before "tmp20240301_1.dsx", and that
        // before "tmp20240201_1.dsx".
        std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const bool cutA = BackupOwner(a) >= 0;
            const bool cutB = BackupOwner(b) >= 0;
            return cutA != cutB ? cutA : a > b;
        });
        // At most ten names for each folder keep the box readable: of 12 copies, 10 are named and
        // "and 2 more" follows.
        const size_t shown = std::min<size_t>(names.size(), 10);
        for (size_t i = 0; i < shown; ++i)
            text += "    " + names[i] + (BackupOwner(names[i]) >= 0 ? "   (a run the program did not end)" : "") + "\n";
        if (shown < group.backups.size())
            text += "    and " + std::to_string(group.backups.size() - shown) + " more\n";
        text += "\n";
    }
    text += count == 1 ? "It may be the only copy of a run that was not stored in the data folder.\n"
                       : "They may be the only copy of runs that were not stored in the data folder.\n";
    for (const FoundBackups& group : found)
        if (group.emptiedAtRestart && !group.backups.empty()) {
            text += "The temporary folder is emptied when the computer restarts: the copies there are "
                    "lost then.\n";
            // Said once, however many folders it applies to.
            break;
        }
    // Without a data folder there is nowhere to store the copies, so the text ends with advice
    // instead of a question.
    if (dataFolder.empty()) {
        text += "Copy a file into the data folder to keep its run there; Quellmark never deletes them.\n";
        return text;
    }
    text += count == 1 ? "\nStore it in the data folder now?\n    " + dataFolder +
                             "\n\nYes: it is stored there under the next free run name, as a run is, with its "
                             "values as they are.\nNo: it stays where it is, and Quellmark asks again at its "
                             "next start.\n"
                       : "\nStore them in the data folder now?\n    " + dataFolder +
                             "\n\nYes: each is stored there under the next free run name, as a run is, with its "
                             "values as they are.\nNo: they stay where they are, and Quellmark asks again at "
                             "its next start.\n";
    return text;
}

namespace {

// Stores each backup of found in dataFolder under the first free name of
// its seed (seedOf: the seed and the run index to start from, which moves
// past each name taken) and removes it once stored.
std::vector<StoredBackup> StoreBackups(const std::vector<FoundBackups>& found, const std::string& dataFolder,
                                       const std::function<std::pair<std::string, int*>(const std::string&)>& seedOf,
                                       pid_t pid) {
    std::vector<StoredBackup> result;
    // An empty answer from MakeFolder means that the folder is there; otherwise the text is the
    // reason, and it is given to each backup so that none is missing from the result.
    const std::string made = dataFolder.empty() ? std::string("no data folder") : MakeFolder(dataFolder);
    for (const FoundBackups& group : found) {
        for (const std::string& backup : group.backups) {
            StoredBackup one{backup, {}, made};
            if (!made.empty()) {
                result.push_back(one);
                continue;
            }
            std::string bytes;
            {
                std::ifstream in(backup, std::ios::binary);
                std::ostringstream all;
                all << in.rdbuf();
                // Inserting an empty buffer sets the fail bit of the output stream, so an empty
                // backup also ends here and stays where it is.
                if (!in || !all) {
                    one.why = backup + ": the copy cannot be read";
                    result.push_back(one);
                    continue;
                }
                bytes = all.str();
            }
            // next points at a counter shared by the backups of one seed, so each starts after the
            // number the last one used.
            const auto [seed, next] = seedOf(backup);
            int index = *next;
            // The first free name now; one taken between the look and the
            // write is passed over, as a run's is.
            for (int tries = 0; tries < 1000; ++tries) {
                // If index 7 is free at the look but another program writes it first,
                // IfExists::Refuse makes our write fail, lstat finds the file, and the search goes
                // on from 8. After 1000 tries the last reason stands.
                index = FirstFreeIndex(dataFolder, seed, index);
                const std::string path = dataFolder + "/" + MakeDataFileName(seed, index);
                std::string why;
                if (support::WriteFileSafely(
                        path, [&](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
                        support::IfExists::Refuse, &why)) {
                    one.stored = path;
                    // An earlier try may have left its reason, which no longer holds.
                    one.why.clear();
                    ++index;
                    break;
                }
                one.why = why.empty() ? path + ": the file could not be written" : why;
                struct stat st {};
                // lstat, not stat, so that a link pointing nowhere also counts as a name taken. If
                // there is nothing under the name, another number would not help either.
                if (::lstat(path.c_str(), &st) != 0)
                    break; // refused for another reason than the name
                ++index;
            }
            *next = index;
            // The run is whole (and on the disk) in the data folder: its
            // copy goes. One that cannot go now is marked stored, and a
            // later start removes it.
            if (!one.stored.empty() && ::unlink(backup.c_str()) != 0 && errno != ENOENT)
                MarkBackupStored(backup, pid);
            result.push_back(one);
        }
    }
    return result;
}

} // namespace

// Chooses the name series in which a rescued run is stored, by working out the mode it was
// measured in. A file that cannot be loaded, by answer or by exception, is treated as a spectrum,
// so it can still be stored.
int RescuedRunSeedKind(const std::string& path) {
    DataStore run;
    try {
        if (!run.Load(path, true))
            return SeedSpectrum;
    } catch (const std::exception&) {
        return SeedSpectrum;
    }
    // As the sequencer reads a template's mode.
    int mode = -1;
    std::string value;
    if (GetPropertyEntryByName(run.settings, "SequencingMode", value))
        mode = std::atoi(value.c_str());
    // A first property of this name outranks the mode written in the settings.
    if (run.GetPropertyCount() > 0 && run.GetPropertyName(0, true).find("PhotodiodeArray") != std::string::npos)
        mode = 3;
    // Only when neither source gave a mode do the dimensions decide: without "Time" it is 0, with
    // "Time" and at most one wavelength 1, with "Time" and several wavelengths 2.
    if (mode == -1) {
        mode = 0;
        if (run.GetDimensionIndex("Time") >= 0) {
            const int w = run.GetDimensionIndex("Wavelength");
            mode = w >= 0 && run.dimensions[w].GetCount() > 1 ? 2 : 1;
        }
    }
    // Comes last because this dimension overrides whatever was found before.
    if (run.GetDimensionIndex("Ccdwlrange") >= 0)
        mode = 4;
    // A mode without a series of its own gives a negative kind, which must not reach the callers
    // as an array index.
    const int kind = SeedKindToAdvance(0, mode);
    return kind >= 0 ? kind : SeedSpectrum;
}

std::vector<StoredBackup> StoreBackupsInDataFolder(const std::vector<FoundBackups>& found,
                                                   const std::string& dataFolder, const std::string& seed,
                                                   int index, pid_t pid) {
    // One seed and one counter for all the backups. index is this function's own copy, so the
    // caller's number does not move.
    return StoreBackups(
        found, dataFolder, [&](const std::string&) { return std::pair<std::string, int*>(seed, &index); }, pid);
}

std::vector<StoredBackup> StoreBackupsInDataFolder(const std::vector<FoundBackups>& found,
                                                   const std::string& dataFolder, const SeedNamesRecord& seeds,
                                                   pid_t pid) {
    // One counter for each kind, so spectra and other runs count on separately. The record itself
    // is not changed; the array must outlive the call, since StoreBackups writes through pointers
    // into it.
    std::array<int, kSeedKindCount> next{};
    for (int kind = 0; kind < kSeedKindCount; ++kind)
        next[static_cast<size_t>(kind)] = seeds.Index(kind);
    return StoreBackups(
        found, dataFolder,
        [&](const std::string& backup) {
            // Loads the backup to learn its kind, in addition to the raw read in StoreBackups,
            // which copies the bytes unchanged.
            const int kind = RescuedRunSeedKind(backup);
            return std::pair<std::string, int*>(std::string(seeds.Seed(kind)), &next[static_cast<size_t>(kind)]);
        },
        pid);
}

std::string StoredBackupsText(const std::vector<StoredBackup>& stored, const std::string& dataFolder) {
    std::string done;
    std::string failed;
    for (const StoredBackup& one : stored) {
        // A path in stored is the sign of success; why has a meaning only without it.
        if (!one.stored.empty())
            done += "    " + NameOf(one.backup) + "  ->  " + NameOf(one.stored) + "\n";
        else
            failed += "    " + NameOf(one.backup) + ": " + one.why + "\n";
    }
    std::string text;
    if (!done.empty())
        text += "Stored in the data folder " + dataFolder + ":\n" + done;
    if (!failed.empty())
        text += std::string(text.empty() ? "" : "\n") +
                "Not stored (the copies stay where they are, and Quellmark offers them again at its next "
                "start):\n" + failed;
    return text;
}

// Gives what is still to be offered after a storing, in the same groups. Backups are matched by
// their full path, for two folders may hold files of one name.
std::vector<FoundBackups> BackupsNotStored(const std::vector<FoundBackups>& found,
                                           const std::vector<StoredBackup>& stored) {
    std::set<std::string> done;
    for (const StoredBackup& one : stored)
        if (!one.stored.empty())
            done.insert(one.backup);
    std::vector<FoundBackups> left;
    for (const FoundBackups& group : found) {
        FoundBackups rest{group.folder, {}, group.emptiedAtRestart};
        for (const std::string& backup : group.backups)
            if (!done.count(backup))
                rest.backups.push_back(backup);
        // A group with nothing left is dropped, so an empty result means that all were stored.
        if (!rest.backups.empty())
            left.push_back(std::move(rest));
    }
    return left;
}

std::string BackupsFoundText(const std::string& folder, const std::vector<std::string>& backups) {
    return BackupsFoundText(std::vector<FoundBackups>{{folder, backups}});
}

std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why) {
    return support::ProgramTempFolder(base, uid, why);
}

// Answers the number of files deleted, or -1 if the folder cannot be made or read. A missing
// folder is made and gives 0.
int DeleteStaleFiles(const std::string& folder, const std::string& pattern,
                     std::chrono::system_clock::time_point now) {
    if (!PrepareFolder(folder))
        return -1;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return -1;
    const long long nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    int deleted = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st{};
        // lstat judges a link by its own age, and unlink removes the link, not the file it points
        // to.
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        // Whole days, rounded down: 1 day and 23 hours count as 1. The age must exceed
        // kStaleFileDays, so a file exactly that old stays.
        const long long ageDays = (nowSeconds - static_cast<long long>(st.st_mtime)) / 86400;
        if (ageDays > kStaleFileDays && unlink(path.c_str()) == 0)
            ++deleted;
    }
    return deleted;
}

bool RotateTemperatureLog(const std::string& folder, std::chrono::system_clock::time_point now) {
    if (!PrepareFolder(folder))
        return false;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // The stamp is local time, such as "20240305_140709" for 14:07:09 on 5 March 2024.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string from = folder + "/" + kTemperatureLogName;
    const std::string to = folder + "/CalTempr" + stamp + ".LOG";
    // Without a log the answer is false, yet the old ones are still cleared. Renaming does not
    // change the last-write time, and DeleteStaleFiles goes by that time, not by the stamp in the
    // name.
    const bool renamed = std::rename(from.c_str(), to.c_str()) == 0;
    DeleteStaleFiles(folder, "CalTempr*.LOG", now);
    return renamed;
}

bool RaiseProcessPriority() {
    // getpriority may rightly answer -1, so only errno tells a failure, and it must be cleared
    // first.
    errno = 0;
    // A lower nice value means a higher priority: 0 becomes -5. The system holds values below its
    // limit of -20 at -20.
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return false;
    // "Above normal": a few steps up, never a real-time class.
    // An ordinary account may not raise it: that is no fault, and nothing
    // the user can change, so it is not said.
    return setpriority(PRIO_PROCESS, 0, current - 5) == 0;
}
