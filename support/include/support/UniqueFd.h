#pragma once
// An open file descriptor that is closed when its holder goes.

#include <unistd.h>

namespace support {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    // The result of close: 0, or -1 with errno.
    int Close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 ? 0 : ::close(fd);
    }
    // Gives the descriptor up without closing it; -1 is held after.
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the one held and holds fd instead.
    void Reset(int fd = -1) {
        Close();
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace support
