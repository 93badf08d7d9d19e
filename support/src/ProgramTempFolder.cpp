#include "support/ProgramTempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// path is a real folder (no link) of uid, or is made one. why says what is
// wrong.
bool OwnFolder(const std::string& path, uid_t uid, std::string* why) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (why)
            *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why)
            *why = path + " is no folder";
        return false;
    }
    if (st.st_uid != uid) {
        if (why)
            *why = path + " belongs to another user";
        return false;
    }
    return true;
}

std::string Root(const char* base) {
    std::string root = base && *base ? base : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

namespace support {

std::string TempFolderBase() {
    return Root(std::getenv("TMPDIR"));
}

std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why) {
    const std::string shared = Root(base) + "/Quellmark";
    std::string first;
    if (OwnFolder(shared, uid, &first))
        return shared;
    const std::string own = shared + "-" + std::to_string(uid);
    std::string second;
    if (OwnFolder(own, uid, &second))
        return own;
    if (why)
        *why = first + "; " + second;
    return {};
}

std::string ProgramTempFolder(std::string* why) {
    return ProgramTempFolder(TempFolderBase().c_str(), getuid(), why);
}

} // namespace support
