#pragma once
// Acting as an ordinary user for a moment, where a test runs as root (which
// reads every file and folder whatever its permissions): the effective
// user becomes 65534 (nobody) for the life of an AsOrdinaryUser.

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reading folders as an ordinary user for the life of the object, when the
// test runs as root (which reads every folder whatever its permissions).
class AsOrdinaryUser {
public:
    explicit AsOrdinaryUser(const std::string& folder) {
        if (::geteuid() != 0) {
            m_ok = true;
            return;
        }
        m_ok = ::chmod(folder.c_str(), 0755) == 0 && ::seteuid(65534) == 0;
        m_switched = m_ok;
    }
    ~AsOrdinaryUser() {
        if (m_switched && ::seteuid(0) != 0) {
            std::abort();
        }
    }
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
    bool m_switched = false;
};

// Whether the ordinary user AsOrdinaryUser reads as can read the folder and
// reach it through its parents.
inline bool OrdinaryUserReaches(const std::string& folder) {
    if (::geteuid() != 0) {
        return ::access(folder.c_str(), R_OK | X_OK) == 0;
    }
    if (::seteuid(65534) != 0) {
        return false;
    }
    const bool reached = ::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
    if (::seteuid(0) != 0) {
        std::abort();
    }
    return reached;
}

