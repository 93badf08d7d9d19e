#include "support/ProgramTempFolder.h"

#include "support/LocalSockets.h"
#include "support/PrivateFolder.h"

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
#include <mutex>
#include <vector>

namespace {

using support::PrivateFolderMaking;
using support::ReachedFolder;
using support::ReachPrivateFolder;

std::string Root(const char* base) {
    std::string root = base && *base ? base : "/tmp";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// Where the program's temporary folder below root is: the usual name, the
// uid's own name, or a private folder beside them. unsafe tells whether the
// way to root is one that another account holds or may change.
std::string TempFolderBelow(const std::string& root, uid_t uid, std::string* why, bool* unsafe) {
    const ReachedFolder shared =
        ReachPrivateFolder(root + "/Quellmark", uid, PrivateFolderMaking::MakeFolder);
    *unsafe = shared.outcome == ReachedFolder::Outcome::UnsafeWay;
    if (shared.outcome == ReachedFolder::Outcome::Private)
        return shared.path;
    if (shared.outcome != ReachedFolder::Outcome::NameHeld) {
        if (why)
            *why = shared.why;
        return {};
    }
    const std::string own = shared.path + "/Quellmark-" + std::to_string(uid);
    const ReachedFolder second = ReachPrivateFolder(own, uid, PrivateFolderMaking::MakeFolder);
    if (second.outcome == ReachedFolder::Outcome::Private)
        return second.path;
    // Both names are held by someone else (or are links): a folder of our
    // own beside them.
    std::string third;
    const std::string fresh = support::FallbackPrivateFolder(own, uid, &third);
    if (fresh.empty() && why)
        *why = shared.why + "; " + second.why + "; " + third;
    return fresh;
}

} // namespace

namespace support {

std::string TempFolderBase() {
    return Root(std::getenv("TMPDIR"));
}

std::string FallbackPrivateFolder(const std::string& prefix, uid_t uid, std::string* why) {
    const size_t slash = prefix.find_last_of('/');
    const std::string named = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : prefix.substr(0, slash);
    const std::string stem = prefix.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    // Only in a folder that nobody but the user and root can change.
    std::string parent;
    if (!ReachFolderOnTheWay(named, uid, &parent, why))
        return {};
    const std::string in = parent == "/" ? std::string() : parent;
    // The parts of a program ask from several threads at once: one looks
    // and makes at a time, so that the others find the folder it made.
    static std::mutex making;
    const std::lock_guard<std::mutex> one(making);
    // One made before: only this account can have made a folder of its own
    // there, so what passes the check is ours. The first by name, so that
    // every start (and every program of the account) finds the same one.
    std::vector<std::string> found;
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(parent.c_str()), closedir); dir) {
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0 &&
                IsPrivateFolder(in + "/" + name, uid))
                found.push_back(in + "/" + name);
        }
    }
    if (!found.empty())
        return *std::min_element(found.begin(), found.end());
    const std::string wanted = in + "/" + stem + "XXXXXX";
    std::string pattern = wanted;
    if (!mkdtemp(pattern.data())) {
        // Named by its pattern: the name mkdtemp last tried is a random one,
        // another at each attempt, and the notice that quotes this is said
        // once only when its text is the same.
        if (why)
            *why = "cannot make a folder " + wanted + ": " + std::strerror(errno);
        return {};
    }
    if (!IsPrivateFolder(pattern, uid, why)) {
        rmdir(pattern.c_str());
        return {};
    }
    return pattern;
}

std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why) {
    const std::string root = Root(base);
    std::string first;
    bool unsafe = false;
    const std::string folder = TempFolderBelow(root, uid, &first, &unsafe);
    if (!folder.empty() || root == "/tmp") {
        if (folder.empty() && why)
            *why = first;
        return folder;
    }
    // A temporary folder that another account holds or may change (or a
    // link it set on the way), or one the user cannot enter or write in (one
    // inherited from another account, as a plain su leaves TMPDIR): the
    // system's own instead, as without TMPDIR.
    std::string second;
    bool unsafeToo = false;
    const std::string fallback = TempFolderBelow("/tmp", uid, &second, &unsafeToo);
    if (fallback.empty()) {
        if (why)
            *why = first + "; " + second;
        return {};
    }
    ReportFolderNoticeOnce("the temporary folder " + root +
                           (unsafe ? " is not the user's own (" : " cannot be used (") + first +
                           "): " + fallback + " is used instead");
    return fallback;
}

std::string ProgramTempFolder(std::string* why) {
    return ProgramTempFolder(TempFolderBase().c_str(), getuid(), why);
}

std::string ProgramStateFolder(const char* stateHome, const char* home, uid_t uid,
                               std::string* why) {
    return HoldProgramStateFolder(stateHome, home, uid, why).path;
}

HeldFolder HoldProgramStateFolder(const char* stateHome, const char* home, uid_t uid,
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
    // Made with the missing folders on the way; one of the user's own that
    // is open to others is closed.
    const ReachedFolder state = ReachPrivateFolder(
        base + "/Quellmark", uid, PrivateFolderMaking::MakeFolderAndWay, /*closeOpen=*/true);
    if (state.outcome == ReachedFolder::Outcome::Private)
        return state.Held();
    if (state.outcome != ReachedFolder::Outcome::NameHeld) {
        // Not on a way that only the user controls: no state folder (the
        // program keeps its backups in its temporary folder).
        if (why)
            *why = state.why;
        return {};
    }
    // The name is held: a private folder of our own beside it, the same one
    // at every start.
    std::string fallbackWhy;
    const std::string fallback =
        FallbackPrivateFolder(state.path + "/Quellmark-" + std::to_string(uid), uid, &fallbackWhy);
    if (fallback.empty()) {
        if (why)
            *why = state.why + "; " + fallbackWhy;
        return {};
    }
    HeldFolder held = HoldPrivateFolder(fallback, uid, why);
    if (held.IsOpen())
        ReportFolderNoticeOnce("the state folder " + state.path + " is not the user's own (" + state.why +
                               "): the copies of runs are kept in " + held.path);
    return held;
}

std::string ProgramStateFolder(std::string* why) {
    return HoldProgramStateFolder(why).path;
}

HeldFolder HoldProgramStateFolder(std::string* why) {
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
    return HoldProgramStateFolder(std::getenv("XDG_STATE_HOME"), home, getuid(), why);
}

} // namespace support
