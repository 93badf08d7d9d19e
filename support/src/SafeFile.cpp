#include "support/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {
namespace {

// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int kMaxLinkHops = 40;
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
                return false;
            }
            data += written;
            count -= static_cast<size_t>(written);
        }
        return true;
    }

    int m_fd;
    char m_buffer[1 << 16];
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

// The file the path finally names: the path itself unless it is a symbolic
// link, else the target of the chain's last link (a relative target is taken
// from the folder of its link). Empty for a chain that loops or a link that
// cannot be read.
std::string FinalTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current; // not there yet, or a file of any other kind
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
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
int CreateTemporaryFile(const std::string& target, mode_t mode, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = FolderOf(target) + "/." + NameOf(target).substr(0, kMaxNameStem) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            stem + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives the temporary file the permission bits of the file it replaces, and
// its owner and group as far as the process may: a caller that may not give
// a file away keeps the owner it has, and still the group when it belongs to
// it. Ownership goes first, because a change of owner clears set-id bits.
bool TakeOverAttributes(int fd, const struct stat& old) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) {
        return false;
    }
    if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && mine.st_gid != old.st_gid) {
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename itself durable; a folder that cannot be synchronised
// changes nothing about the outcome.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteFileSafely(const std::string& path, const std::function<void(std::ostream&)>& write) {
    const std::string target = FinalTarget(path);
    if (target.empty()) {
        return false;
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Renaming over a file needs only the right to write its folder; the
    // file itself is replaced only where the caller could have written it
    // in place (mode, owner, access lists, a read-only mount), as the
    // system answers for the effective user. Nothing is created otherwise.
    if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }

    // A file that replaces another is private until it has the old bits, so
    // that the content of a protected file is never readable by others.
    std::string temporaryPath;
    const int fd = CreateTemporaryFile(target, replacing ? 0600 : 0666, temporaryPath);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    try {
        ok = !replacing || TakeOverAttributes(fd, old);
        if (ok) {
            FileDescriptorBuffer buffer(fd);
            std::ostream out(&buffer);
            write(out);
            out.flush();
            ok = out.good() && ::fsync(fd) == 0;
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporaryPath.c_str());
        throw;
    }
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporaryPath.c_str(), target.c_str()) == 0) {
        SyncFolder(FolderOf(target));
        return true;
    }
    ::unlink(temporaryPath.c_str());
    return false;
}

} // namespace support
