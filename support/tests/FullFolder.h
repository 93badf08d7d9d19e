#pragma once
// A folder with no room left in it, for tests of writes that fail: a small
// file system of its own (tmpfs) mounted for the test and filled up with one
// file. Only an account that may mount can make one; elsewhere Ready() is
// false, Problem() says why, and the test skips.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class FullFolder {
public:
    static constexpr const char* kFiller = "filler";

    FullFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-full-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) {
            m_path = made;
        } else {
            m_problem = std::string("no folder: ") + std::strerror(errno);
            return;
        }
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
            m_problem = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        const int fd = ::open((m_path + "/" + kFiller).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_problem = std::string("no filler: ") + std::strerror(errno);
            return;
        }
        char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        const int error = errno;
        ::close(fd);
        if (error != ENOSPC) {
            m_problem = std::string("not filled: ") + std::strerror(error);
            return;
        }
        m_ready = true;
    }
    ~FullFolder() {
        if (m_mounted) {
            ::umount2(m_path.c_str(), MNT_DETACH);
        }
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Problem() const { return m_problem; }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // The names in the folder besides the filler.
    std::set<std::string> Written() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(m_path, error)) {
            const std::string name = entry.path().filename().string();
            if (name != kFiller) {
                names.insert(name);
            }
        }
        return names;
    }

private:
    std::string m_path;
    std::string m_problem;
    bool m_mounted = false;
    bool m_ready = false;
};
