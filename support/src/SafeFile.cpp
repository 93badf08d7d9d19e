#include "support/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace support {
namespace {

// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int kMaxLinkHops = 40;
// The extended attribute that holds a file's access list.
constexpr char kAccessList[] = "system.posix_acl_access";
// Characters of the target's name kept in the temporary name, so that the
// temporary name stays within the file-name limit.
constexpr size_t kMaxNameStem = 200;

// An output stream buffer on a file descriptor; large writes bypass the buffer.
class FileDescriptorBuffer : public std::streambuf {
public:
    explicit FileDescriptorBuffer(int fd) : m_fd(fd) { setp(m_buffer, m_buffer + sizeof m_buffer); }
    FileDescriptorBuffer(const FileDescriptorBuffer&) = delete;
    FileDescriptorBuffer& operator=(const FileDescriptorBuffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (count >= static_cast<std::streamsize>(sizeof m_buffer)) {
            if (!Drain() || !WriteAll(data, static_cast<size_t>(count))) {
                return 0;
            }
            return count;
        }
        return std::streambuf::xsputn(data, count);
    }

    int sync() override { return Drain() ? 0 : -1; }

public:
    // The errno of the write that failed; 0 while none has.
    int Error() const { return m_error; }

private:
    bool Drain() {
        const size_t pending = static_cast<size_t>(pptr() - pbase());
        const bool ok = WriteAll(pbase(), pending);
        setp(m_buffer, m_buffer + sizeof m_buffer);
        return ok;
    }

    bool WriteAll(const char* data, size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(m_fd, data, count);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                m_error = errno;
                return false;
            }
            data += written;
            count -= static_cast<size_t>(written);
        }
        return true;
    }

    int m_fd;
    int m_error = 0;
    char m_buffer[1 << 16];
};

// The folder the writer's paths are taken from: the current folder, or a
// folder held open (a relative path is then one in that folder, whatever
// its path names now). shown is that folder's path, for the reasons given.
struct Place {
    int fd = AT_FDCWD;
    std::string shown;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path of place as the reasons name it.
std::string Shown(const Place& place, const std::string& path) {
    if (place.fd == AT_FDCWD || path.empty() || path[0] == '/') {
        return path;
    }
    if (path == ".") {
        return place.shown;
    }
    return place.shown + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// A path of place that calls without a folder descriptor can take.
std::string Reachable(const Place& place, const std::string& path) {
    if (place.fd == AT_FDCWD || path[0] == '/') {
        return path;
    }
    return "/proc/self/fd/" + std::to_string(place.fd) + "/" + path;
}

// The file the path finally names: the path itself unless it is a symbolic
// link, else the target of the chain's last link (a relative target is taken
// from the folder of its link). Empty for a chain that loops or a link that
// cannot be read.
std::string FinalTarget(const Place& place, const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::fstatat(place.fd, current.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode)) {
            return current; // not there yet, or a file of any other kind
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlinkat(place.fd, current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            return {};
        }
        const std::string next(target.data(), static_cast<size_t>(length));
        current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
    }
    errno = ELOOP;
    return {};
}

// Creates a new file beside target that nobody else uses; -1 on failure.
int CreateTemporaryFile(const Place& place, const std::string& target, mode_t mode,
                        std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = FolderOf(target) + "/." + NameOf(target).substr(0, kMaxNameStem) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            stem + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd =
            ::openat(place.fd, temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// The extended attributes of the file at path, by name; false when they
// cannot be read (a file system without them has none).
bool ReadAttributes(const std::string& path, std::vector<std::pair<std::string, std::string>>& attributes) {
    std::vector<char> names;
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP;
        }
        names.resize(static_cast<size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        std::string value;
        for (;;) {
            const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) {
                if (errno == ENODATA) {
                    break; // gone meanwhile
                }
                return false;
            }
            value.resize(static_cast<size_t>(size));
            const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<size_t>(got));
                attributes.emplace_back(name, std::move(value));
                break;
            }
            if (errno != ERANGE) {
                return false;
            }
        }
    }
    return true;
}

// True when the new file already holds this attribute with this value.
bool HasAttribute(int fd, const std::string& name, const std::string& value) {
    std::string mine(value.size() + 1, '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), mine.data(), mine.size());
    return got >= 0 && static_cast<size_t>(got) == value.size() && mine.compare(0, value.size(), value) == 0;
}

// Gives the temporary file what the file it replaces carries besides its
// content: its owner and group as far as the process may (a caller that may
// not give a file away keeps the owner it has, and still the group when it
// belongs to it), every extended attribute (the access list among them, and
// no access list the old file did not have), and its permission bits.
// Ownership goes first, because a change of owner clears set-id bits.
// "" or why not.
std::string TakeOverAttributes(int fd, const std::string& reachable, const std::string& target,
                               const struct stat& old) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) {
        return target + ": the new file cannot be examined: " + std::strerror(errno);
    }
    if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && mine.st_gid != old.st_gid) {
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    std::vector<std::pair<std::string, std::string>> attributes;
    if (!ReadAttributes(reachable, attributes)) {
        return target + ": its extended attributes cannot be read: " + std::strerror(errno);
    }
    bool accessList = false;
    for (const auto& [name, value] : attributes) {
        accessList = accessList || name == kAccessList;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 &&
            !HasAttribute(fd, name, value)) {
            return target + ": its extended attribute " + name +
                   " cannot be kept on the new file: " + std::strerror(errno);
        }
    }
    // An access list the folder's default list gave the new file goes.
    if (!accessList && ::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return target + ": the new file's access list cannot be made the old one's: " +
               std::strerror(errno);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        return target + ": the new file cannot be given the old one's permissions: " +
               std::strerror(errno);
    }
    return {};
}

// Makes the rename itself durable; a folder that cannot be synchronised
// changes nothing about the outcome.
void SyncFolder(const Place& place, const std::string& folder) {
    const int fd = ::openat(place.fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the reason of a failure to the caller that asked for it; false.
bool Fail(std::string* why, const std::string& text) {
    if (why) {
        *why = text;
    }
    return false;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string Taken(const std::string& path) {
    return path + ": a file of this name exists";
}

// Gives the temporary file the name path, which must be free; an existing
// file is never replaced. Where the file system cannot rename without
// replacing, a second link is made and the temporary name removed.
bool LinkIntoPlace(const Place& place, const std::string& temporaryPath, const std::string& path,
                   std::string* why) {
    const std::string shown = Shown(place, path);
    if (::renameat2(place.fd, temporaryPath.c_str(), place.fd, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return Fail(why, errno == EEXIST ? Taken(shown) : shown + ": " + ErrorText(errno));
    }
    if (::linkat(place.fd, temporaryPath.c_str(), place.fd, path.c_str(), 0) != 0) {
        return Fail(why, errno == EEXIST ? Taken(shown) : shown + ": " + ErrorText(errno));
    }
    ::unlinkat(place.fd, temporaryPath.c_str(), 0);
    return true;
}

// Whether the process pid has ended and only waits for its parent to take
// its exit status (it writes nothing any more).
bool IsZombie(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "pid (name) state ...": the name may hold any character, ')' too.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether the process pid still runs. A process of any account counts: one
// that runs under another account (the superuser's among them) may still
// write a file that it gives this account.
bool ProcessRuns(long pid) {
    if (pid <= 0 || pid > INT_MAX) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        return !IsZombie(pid);
    }
    return errno != ESRCH;
}

} // namespace

bool IsTemporaryFileName(const std::string& name, long* pid) {
    // "." + stem + "." + digits + "-" + digits + ".tmp", the stem not empty.
    static const std::string suffix = ".tmp";
    if (name.size() < 1 + 1 + 1 + 1 + 1 + 1 + suffix.size() || name[0] != '.' ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const size_t end = name.size() - suffix.size();
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t at = end;
    while (at > 0 && isDigit(name[at - 1])) {
        --at;
    }
    if (at == end || at == 0 || name[at - 1] != '-') {
        return false;
    }
    const size_t dash = at - 1;
    at = dash;
    while (at > 0 && isDigit(name[at - 1])) {
        --at;
    }
    const size_t digits = dash - at;
    if (digits == 0 || digits > 10 || at < 3 || name[at - 1] != '.') {
        return false; // "." + at least one character of the stem + "."
    }
    if (pid) {
        *pid = std::stol(name.substr(at, digits));
    }
    return true;
}

int RemoveLeftoverTemporaryFiles(const std::string& folder) {
    if (folder.empty()) {
        return 0;
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const uid_t me = ::geteuid();
    const long own = static_cast<long>(::getpid());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        const std::string name = entry->d_name;
        if (!IsTemporaryFileName(name, &pid) || pid == own) {
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me || ProcessRuns(pid)) {
            continue;
        }
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

namespace {

bool WriteSafelyIn(const Place& place, const std::string& path,
                   const std::function<void(std::ostream&)>& write, IfExists ifExists,
                   std::string* why, Sync sync = Sync::Durable) {
    const bool durable = sync == Sync::Durable;
    const bool refuseExisting = ifExists == IfExists::Refuse;
    if (path.empty()) {
        return Fail(why, "no file name");
    }
    // Without replacing, the name itself must be free: a link there counts
    // as taken, wherever it points.
    const std::string target = refuseExisting ? path : FinalTarget(place, path);
    if (target.empty()) {
        return Fail(why, Shown(place, path) + ": " + ErrorText(errno));
    }
    const std::string shown = Shown(place, target);
    struct stat old {};
    if (refuseExisting && ::fstatat(place.fd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        return Fail(why, Taken(shown));
    }
    const bool replacing = !refuseExisting && ::fstatat(place.fd, target.c_str(), &old, 0) == 0 &&
                           S_ISREG(old.st_mode);
    // Renaming over a file needs only the right to write its folder; the
    // file itself is replaced only where the caller could have written it
    // in place (mode, owner, access lists, a read-only mount), as the
    // system answers for the effective user. Nothing is created otherwise.
    if (replacing && ::faccessat(place.fd, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return Fail(why, shown + ": " + ErrorText(errno));
    }
    // A file with several names (hard links) would keep the old content
    // under its other names: such a file is not replaced.
    if (replacing && old.st_nlink > 1) {
        return Fail(why, shown + ": the file has " + std::to_string(old.st_nlink) +
                             " names (hard links), which a save would part; it is left as it is. "
                             "Save under a new name, or remove its other names first.");
    }

    // A file that replaces another is private until it has the old bits, so
    // that the content of a protected file is never readable by others.
    std::string temporaryPath;
    const int fd = CreateTemporaryFile(place, target, replacing ? 0600 : 0666, temporaryPath);
    if (fd < 0) {
        return Fail(why, Shown(place, FolderOf(target)) + ": " + ErrorText(errno));
    }
    std::string failure;
    try {
        if (replacing) {
            failure = TakeOverAttributes(fd, Reachable(place, target), shown, old);
        }
        if (failure.empty()) {
            FileDescriptorBuffer buffer(fd);
            std::ostream out(&buffer);
            write(out);
            out.flush();
            if (!out.good()) {
                failure = shown + ": the file could not be written" +
                          (buffer.Error() ? ": " + ErrorText(buffer.Error()) : std::string());
            } else if (durable && ::fsync(fd) != 0) {
                failure = shown + ": the file could not be written: " + ErrorText(errno);
            }
        }
    } catch (...) {
        ::close(fd);
        ::unlinkat(place.fd, temporaryPath.c_str(), 0);
        throw;
    }
    if (::close(fd) != 0 && failure.empty()) {
        failure = shown + ": the file could not be written: " + ErrorText(errno);
    }
    if (failure.empty()) {
        if (refuseExisting) {
            if (LinkIntoPlace(place, temporaryPath, target, why)) {
                if (durable) {
                    SyncFolder(place, FolderOf(target));
                }
                return true;
            }
            ::unlinkat(place.fd, temporaryPath.c_str(), 0);
            return false;
        }
        if (::renameat(place.fd, temporaryPath.c_str(), place.fd, target.c_str()) == 0) {
            if (durable) {
                SyncFolder(place, FolderOf(target));
            }
            return true;
        }
        failure = shown + ": " + ErrorText(errno);
    }
    ::unlinkat(place.fd, temporaryPath.c_str(), 0);
    return Fail(why, failure);
}

} // namespace

bool WriteFileSafely(const std::string& path, const std::function<void(std::ostream&)>& write,
                     IfExists ifExists, std::string* why, Sync sync) {
    return WriteSafelyIn(Place{}, path, write, ifExists, why, sync);
}

bool WriteFileSafelyIn(int folderFd, const std::string& folderPath, const std::string& name,
                       const std::function<void(std::ostream&)>& write, IfExists ifExists,
                       std::string* why) {
    if (folderFd < 0) {
        return Fail(why, folderPath + ": the folder is not open");
    }
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return Fail(why, folderPath + "/" + name + ": not a file name");
    }
    return WriteSafelyIn(Place{folderFd, folderPath}, name, write, ifExists, why);
}

} // namespace support
