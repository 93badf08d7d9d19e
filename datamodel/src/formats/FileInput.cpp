/*
 * Backs a std::istream with a file descriptor, using a buffer of its own and allowing free
 * movement in the file. Open admits regular files only; stream reads then go through underflow and
 * xsgetn, which fetch bytes with pread at m_end, the file offset just behind the buffered bytes.
 * As pread takes its offset from the caller, ReadAt can read elsewhere without disturbing the
 * stream. MoveTo empties the buffer and sets m_end together, since later reads and seeks rely on
 * the two agreeing.
 */
#include "FileInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileInput::~FileInput() {
    Close();
}

bool FileInput::Open(const std::string& path) {
    Close();
    // Without blocking: opening a named pipe would otherwise wait for a
    // writer. Only a regular file is kept; a folder, a pipe or a device is
    // no data file and counts as one that cannot be opened.
    do {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (m_fd < 0 && errno == EINTR);
    struct stat info {};
    if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) {
        // The flag was needed for the opening alone. If the flags cannot be read, the file stays
        // open as it is.
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    MoveTo(0);
    return m_fd >= 0;
}

void FileInput::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    MoveTo(0);
}

// Keeps reading until n bytes are there, as one pread may deliver fewer. A result below n means
// the end of the file, and -1 a read error, even when some bytes were already copied.
int64_t FileInput::ReadSome(char* to, size_t n, int64_t at) const {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, to + done, n - done, static_cast<off_t>(at) + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break; // the end of the file
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool FileInput::ReadAt(char* to, size_t n, int64_t at) const {
    return m_fd >= 0 && at >= 0 && ReadSome(to, n, at) == static_cast<int64_t>(n);
}

void FileInput::MoveTo(int64_t at) {
    m_end = at;
    setg(m_buffer, m_buffer, m_buffer);
}

FileInput::int_type FileInput::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (m_fd < 0) {
        return traits_type::eof();
    }
    const int64_t got = ReadSome(m_buffer, kBufferBytes, m_end);
    if (got <= 0) {
        return traits_type::eof(); // the end, or a failed read: the stream stops
    }
    setg(m_buffer, m_buffer, m_buffer + got);
    m_end += got;
    return traits_type::to_int_type(*gptr());
}

std::streamsize FileInput::xsgetn(char* s, std::streamsize n) {
    std::streamsize done = 0;
    // What is buffered first, then a large rest straight into s.
    const std::streamsize buffered = std::min<std::streamsize>(n, egptr() - gptr());
    if (buffered > 0) {
        std::memcpy(s, gptr(), static_cast<size_t>(buffered));
        gbump(static_cast<int>(buffered));
        done = buffered;
    }
    // A rest of at least one buffer is read past the buffer. MoveTo then empties it, since its
    // bytes no longer lie just before m_end. A failed read adds nothing, and the call returns what
    // was copied before.
    if (n - done >= static_cast<std::streamsize>(kBufferBytes) && m_fd >= 0) {
        const int64_t got = ReadSome(s + done, static_cast<size_t>(n - done), m_end);
        if (got > 0) {
            MoveTo(m_end + got);
            done += got;
        }
        return done;
    }
    while (done < n && underflow() != traits_type::eof()) {
        const std::streamsize part = std::min<std::streamsize>(n - done, egptr() - gptr());
        std::memcpy(s + done, gptr(), static_cast<size_t>(part));
        gbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

FileInput::pos_type FileInput::seekoff(off_type off, std::ios_base::seekdir dir,
                                       std::ios_base::openmode which) {
    if (m_fd < 0 || !(which & std::ios_base::in)) {
        return pos_type(off_type(-1));
    }
    int64_t base = 0;
    if (dir == std::ios_base::cur) {
        base = Position();
    } else if (dir == std::ios_base::end) {
        struct stat status {};
        if (::fstat(m_fd, &status) != 0) {
            return pos_type(off_type(-1));
        }
        base = status.st_size;
    }
    const int64_t target = base + off;
    if (target < 0) {
        return pos_type(off_type(-1));
    }
    // A position inside the buffer keeps it (the readers step back a little).
    const int64_t bufferStart = m_end - (egptr() - eback());
    // With 4096 bytes buffered and m_end at 8192, a seek to 5000 just sets the read pointer 904
    // bytes into the buffer. A target equal to m_end leaves nothing buffered to read, so the next
    // underflow fetches from there.
    if (target >= bufferStart && target <= m_end) {
        setg(eback(), eback() + (target - bufferStart), egptr());
    } else {
        MoveTo(target);
    }
    return pos_type(off_type(target));
}

FileInput::pos_type FileInput::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}
