#include "support/ProgramTempFolder.h"

#include "support/LocalSockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// path is a private folder of uid (no link), or is made one. why says what
// is wrong.
bool OwnFolder(const std::string& path, uid_t uid, std::string* why) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = path + ": " + std::strerror(errno);
        return false;
    }
    return support::IsPrivateFolder(path, uid, why);
}

std::string Root(const char* base) {
    std::string root = base && *base ? base : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// Makes the folders of path that are missing, each with mode 0700.
bool MakeFolders(const std::string& path, std::string* why) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (why)
                *why = part + ": " + std::strerror(errno);
            return false;
        }
        if (at == std::string::npos)
            return true;
    }
}

} // namespace

namespace support {

std::string TempFolderBase() {
    return Root(std::getenv("TMPDIR"));
}

std::string FallbackPrivateFolder(const std::string& prefix, uid_t uid, std::string* why) {
    const size_t slash = prefix.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : prefix.substr(0, slash);
    const std::string stem = prefix.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    // One made before: only this account can have made a folder of its own
    // there, so what passes the check is ours. The first by name, so that
    // every start (and every program of the account) finds the same one.
    std::vector<std::string> found;
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(parent.c_str()), closedir); dir) {
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0 &&
                IsPrivateFolder(parent + "/" + name, uid))
                found.push_back(parent + "/" + name);
        }
    }
    if (!found.empty())
        return *std::min_element(found.begin(), found.end());
    std::string pattern = prefix + ".XXXXXX";
    if (!mkdtemp(pattern.data())) {
        if (why)
            *why = "cannot make a folder " + pattern + ": " + std::strerror(errno);
        return {};
    }
    if (!IsPrivateFolder(pattern, uid, why)) {
        rmdir(pattern.c_str());
        return {};
    }
    return pattern;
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
    // Both names are held by someone else (or are links): a folder of our
    // own beside them.
    std::string third;
    const std::string fresh = FallbackPrivateFolder(own, uid, &third);
    if (!fresh.empty())
        return fresh;
    if (why)
        *why = first + "; " + second + "; " + third;
    return {};
}

std::string ProgramTempFolder(std::string* why) {
    return ProgramTempFolder(TempFolderBase().c_str(), getuid(), why);
}

std::string ProgramStateFolder(const char* stateHome, const char* home, uid_t uid,
                               std::string* why) {
    std::string base;
    if (stateHome && stateHome[0] == '/') {
        base = stateHome;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        if (why)
            *why = "the user has no home folder and no XDG_STATE_HOME";
        return {};
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/Quellmark";
    if (!MakeFolders(folder, why))
        return {};
    // Checked and closed through one handle, so that both concern the same
    // folder; a link is never followed, whoever set it: what it points to
    // may be a folder others share, which must keep its rights.
    std::string wrong;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        wrong = errno == ELOOP ? folder + " is a link"
                               : folder + ": " + std::strerror(errno);
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            wrong = folder + ": " + std::strerror(errno);
        else if (st.st_uid != uid)
            wrong = folder + " belongs to another user";
        else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
            wrong = folder + " is open to other users and cannot be closed: " + std::strerror(errno);
        ::close(fd);
    }
    if (wrong.empty())
        return folder;
    // The name is held: a private folder of our own beside it, the same one
    // at every start.
    std::string fallbackWhy;
    const std::string fallback = FallbackPrivateFolder(folder + "-" + std::to_string(uid), uid, &fallbackWhy);
    if (fallback.empty() && why)
        *why = wrong + "; " + fallbackWhy;
    return fallback;
}

std::string ProgramStateFolder(std::string* why) {
    const char* home = std::getenv("HOME");
    std::string account;
    if (!home || !*home) {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            account = found->pw_dir;
        home = account.c_str();
    }
    return ProgramStateFolder(std::getenv("XDG_STATE_HOME"), home, getuid(), why);
}

} // namespace support
