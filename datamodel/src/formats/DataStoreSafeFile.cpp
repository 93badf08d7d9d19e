#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <streambuf>
#include <unistd.h>

#include "datamodel/DataStore.h"
#include "datamodel/SafeFileWriter.h"

namespace {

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

// Creates a new file next to path that nobody else uses; -1 on failure.
int CreateTemporaryFile(const std::string& path, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Makes the rename itself durable; a folder that cannot be synchronised
// changes nothing about the outcome.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteFileSafely(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::string temporaryPath;
    const int fd = CreateTemporaryFile(path, temporaryPath);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    try {
        FileDescriptorBuffer buffer(fd);
        std::ostream out(&buffer);
        write(out);
        out.flush();
        ok = out.good() && ::fsync(fd) == 0;
    } catch (...) {
        ::close(fd);
        ::unlink(temporaryPath.c_str());
        throw;
    }
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporaryPath.c_str(), path.c_str()) == 0) {
        SyncFolderOf(path);
        return true;
    }
    ::unlink(temporaryPath.c_str());
    return false;
}

namespace {

bool WriteStoreFile(DataStore& store, const std::string& path,
                    const std::function<void(std::ostream&)>& write) {
    const bool wasSaved = store.saved;
    const bool written = WriteFileSafely(path, write);
    if (!written) {
        store.saved = wasSaved;
    }
    return written;
}

} // namespace

bool DataStore::WriteQelBinaryXFile(const std::string& path, bool headerOnly) {
    if (!ValidateForQelBinaryX(headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    return WriteStoreFile(*this, path,
                          [&](std::ostream& out) { WriteQelBinaryX(out, headerOnly); });
}

bool DataStore::WriteQelDataStoreFile(const std::string& path, bool headerOnly) {
    if (!ValidateForQelDataStore(headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    return WriteStoreFile(*this, path,
                          [&](std::ostream& out) { WriteQelDataStore(out, headerOnly); });
}
