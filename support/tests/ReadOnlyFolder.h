#pragma once
// A folder the test's user may not write into, for tests of what a program
// proposes for files it cannot save beside: files are put in first, then the
// folder is sealed. An account that may mount gets a small file system of
// its own mounted read-only (which binds root too); any other account gets
// the folder's write permission taken away. Where neither holds (root
// without the right to mount), Ready() is false, Problem() says why, and the
// test skips.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class ReadOnlyFolder {
public:
    ReadOnlyFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-readonly-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) {
            m_path = made;
        } else {
            m_problem = std::string("no folder: ") + std::strerror(errno);
            return;
        }
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0;
    }
    ~ReadOnlyFolder() {
        if (m_mounted) {
            ::umount2(m_path.c_str(), MNT_DETACH);
        } else if (!m_path.empty()) {
            ::chmod(m_path.c_str(), 0700);
        }
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Makes the folder read-only for the test's user; answers Ready().
    bool Seal() {
        if (m_path.empty())
            return false;
        if (m_mounted) {
            if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
                m_problem = std::string("no read-only remount: ") + std::strerror(errno);
                return false;
            }
        } else if (::geteuid() == 0) {
            m_problem = "root without the right to mount writes anywhere";
            return false;
        } else if (::chmod(m_path.c_str(), 0555) != 0) {
            m_problem = std::string("no chmod: ") + std::strerror(errno);
            return false;
        }
        m_ready = ::access(m_path.c_str(), W_OK) != 0;
        if (!m_ready)
            m_problem = "the folder stayed writable";
        return m_ready;
    }
    bool Ready() const { return m_ready; }
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_path;
    std::string m_problem;
    bool m_mounted = false;
    bool m_ready = false;
};
