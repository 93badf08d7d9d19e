/*
 * Reaches folders level by level from "/", through descriptors, and refuses a way that accounts
 * other than the user and root could change. WalkWay does the walking for all callers: it checks
 * each folder with WayProblem, resolves links itself and leaves the folder's descriptor and real
 * path in a Walk. ReachPrivateFolder adds stricter rules for the last folder, while HoldOwnFolder
 * and the others treat it as one more level. Group rights are judged by GroupOwning from the
 * account database or a lookup set for tests. The lookup, the notice lines and the program name
 * are process-wide, each under a lock.
 */
#include "support/PrivateFolder.h"

#include "support/Diagnostics.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace support {
namespace {

// Links taken on one way at most, as the system's own path walk allows.
constexpr int kMaxLinks = 40;

// An empty list stands for the root, so code that adds a name to the result must avoid a double
// slash.
std::string Joined(const std::vector<std::string>& parts) {
    if (parts.empty())
        return "/";
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path;
}

// Puts the pieces in front of what is already there, so a link's target is walked before the rest
// of the path: "x/y" put before [c] gives [x, y, c]. Empty pieces from double or trailing slashes
// are dropped.
void Split(const std::string& path, std::deque<std::string>& into) {
    std::deque<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    into.insert(into.begin(), parts.begin(), parts.end());
}

// Root is accepted beside the user, since it can change the folders whoever owns them.
bool ByUserOrRoot(const struct stat& st, uid_t uid) {
    return st.st_uid == uid || st.st_uid == 0;
}

// Guards the test lookup and the system's account enumeration. It is held while a lookup runs, so
// a lookup must not call anything here that takes it again.
std::mutex& LookupLock() {
    static std::mutex lock;
    return lock;
}

// An empty function means that the system's account database is asked. Used only with LookupLock
// held.
GroupLookup& TestLookup() {
    static GroupLookup lookup;
    return lookup;
}

// The account database's members of gid. The enumeration of the accounts
// is one per process: the walks take turns.
GroupMembers SystemGroupMembers(gid_t gid) {
    GroupMembers members;
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return members;
    members.found = true;
    for (char** name = found->gr_mem; name && *name; ++name)
        members.listed.emplace_back(*name);
    // The group entry lists only the extra members. Accounts that have the group as their primary
    // one need not appear there, so all accounts are gone through as well.
    std::vector<char> accountBuffer(16384);
    setpwent();
    for (;;) {
        passwd account {};
        passwd* next = nullptr;
        const int error = getpwent_r(&account, accountBuffer.data(), accountBuffer.size(), &next);
        if (error == ERANGE && accountBuffer.size() < (1u << 24)) {
            accountBuffer.resize(accountBuffer.size() * 2);
            continue;
        }
        if (error != 0 || !next)
            break;
        if (next->pw_gid == gid)
            members.primaryOf.push_back(next->pw_uid);
    }
    endpwent();
    return members;
}

// Returns "" when the account has no entry; GroupOwning then counts a listed member as somebody
// else.
std::string AccountName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return {};
    return found->pw_name;
}

// Whose the rights of a group are, as far as uid is concerned.
enum class GroupOwner { UserAlone, OtherMembers, NoMembers, Unknown };

GroupOwner GroupOwning(gid_t gid, uid_t uid);

// Why a folder on the way is not to be gone through; "" when it may be. A
// folder others may write in is taken only when sticky (nobody can rename
// or remove what another made there); one its group may write in, when
// that group is the user's alone (as a home made with umask 002 and a group
// per user has it).
std::string WayProblem(const struct stat& st, uid_t uid) {
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (!ByUserOrRoot(st, uid))
        return "belongs to another user";
    // Comes after the owner check and before the write bits: a root-owned folder with mode 1777
    // passes, while a sticky one of another user has already been refused.
    if ((st.st_mode & S_ISVTX) != 0)
        return {};
    if ((st.st_mode & 002) != 0)
        return "is open for others to write in";
    if ((st.st_mode & 020) != 0) {
        switch (GroupOwning(st.st_gid, uid)) {
        case GroupOwner::UserAlone:
            return {};
        case GroupOwner::OtherMembers:
            return "is open for its group, which has other members, to write in";
        case GroupOwner::NoMembers:
            return "is open for its group, which has no members, to write in (a program may "
                   "run with that group)";
        case GroupOwner::Unknown:
            return "is open for its group, which the system does not know, to write in";
        }
    }
    return {};
}

// The state of one walk. The descriptor and the parts move together, so the parts name the folder
// the descriptor stands for, with links resolved. The failure fields mean something only after
// WalkWay has returned false.
struct Walk {
    UniqueFd fd;                    // the folder reached (O_PATH)
    std::vector<std::string> parts; // its path as walked
    ReachedFolder::Outcome failure = ReachedFolder::Outcome::Private;
    std::string why;

    // Returns false so that a failing step can record its reason and leave in one statement.
    bool Fail(ReachedFolder::Outcome outcome, const std::string& level, const std::string& text) {
        failure = outcome;
        why = level + " " + text;
        return false;
    }
};

// Walks path from "/" to the folder it names, each level (the last too)
// checked as a level on the way; missing levels are made (0700) when make.
bool WalkWay(const std::string& path, uid_t uid, bool make, Walk& walk) {
    using Outcome = ReachedFolder::Outcome;
    // The levels still to walk. Links put their targets at the front, so the list can grow on the
    // way.
    std::deque<std::string> left;
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return walk.Fail(Outcome::Unreachable, "the current folder", std::strerror(errno));
        // A relative path is walked from "/" too, so the folders above the current one are checked
        // like the rest.
        absolute = std::string(cwd) + "/" + absolute;
    }
    Split(absolute, left);
    // Used at the start and again for a link with an absolute target; the parts are cleared since
    // the walk begins anew. O_PATH needs no right to read the folder.
    auto openRoot = [&]() {
        walk.fd.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        walk.parts.clear();
        struct stat st {};
        if (walk.fd.Get() < 0 || ::fstat(walk.fd.Get(), &st) != 0)
            return walk.Fail(Outcome::Unreachable, "/", std::strerror(errno));
        if (const std::string problem = WayProblem(st, uid); !problem.empty())
            return walk.Fail(Outcome::UnsafeWay, "/", problem);
        return true;
    };
    if (!openRoot())
        return false;
    int links = 0;
    while (!left.empty()) {
        const std::string name = left.front();
        left.pop_front();
        if (name == ".")
            continue;
        const bool up = name == "..";
        // The root has nothing above it, so ".." stays there.
        if (up && walk.parts.empty())
            continue;
        // The name used in messages. For ".." it is the folder being left; the root is handled
        // apart so that "/" and "tmp" give "/tmp" and not "//tmp".
        const std::string level = up                          ? Joined(walk.parts)
                                  : Joined(walk.parts) == "/" ? "/" + name
                                                              : Joined(walk.parts) + "/" + name;
        if (!up) {
            struct stat st {};
            if (::fstatat(walk.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT || !make)
                    return walk.Fail(Outcome::Unreachable, level,
                                     errno == ENOENT ? "does not exist" : std::strerror(errno));
                // EEXIST means that somebody made the entry in the meantime. It is looked at again
                // below and gets the same checks as one that was there from the start.
                if (::mkdirat(walk.fd.Get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                    return walk.Fail(Outcome::Unreachable, level,
                                     std::string("cannot be made: ") + std::strerror(errno));
                if (::fstatat(walk.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    return walk.Fail(Outcome::Unreachable, level, std::strerror(errno));
            }
            if (S_ISLNK(st.st_mode)) {
                // Only a link the user or root set; the folder it lies in
                // is one nobody else can change.
                if (!ByUserOrRoot(st, uid))
                    return walk.Fail(Outcome::UnsafeWay, level, "is a link of another user");
                // Counted over the whole walk, not for each level, so links that lead to each
                // other come to an end.
                if (++links > kMaxLinks)
                    return walk.Fail(Outcome::Unreachable, level, "is one link too many");
                // readlinkat cuts a long target without an error, so a result that fills the whole
                // buffer is taken as cut. It adds no terminator either; the string is built from
                // the count.
                std::vector<char> target(PATH_MAX + 1);
                const ssize_t n =
                    ::readlinkat(walk.fd.Get(), name.c_str(), target.data(), target.size());
                if (n <= 0 || static_cast<size_t>(n) >= target.size())
                    return walk.Fail(Outcome::Unreachable, level, "is a link that cannot be read");
                const std::string to(target.data(), static_cast<size_t>(n));
                // The descriptor still stands for the folder that holds the link, which is where a
                // relative target begins. An absolute one goes back to the root first.
                Split(to, left);
                if (to[0] == '/' && !openRoot())
                    return false;
                continue;
            }
        }
        // The entry was found not to be a link, but may have been exchanged since. O_NOFOLLOW
        // makes the open fail then, rather than lead away from the checked path.
        const int next =
            ::openat(walk.fd.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return walk.Fail(Outcome::Unreachable, level,
                             errno == ENOTDIR ? "is not a folder" : std::strerror(errno));
        walk.fd.Reset(next);
        // Links never enter the parts, so taking off the last one matches what ".." opened.
        if (up)
            walk.parts.pop_back();
        else
            walk.parts.push_back(name);
        // What was opened is what is checked.
        struct stat st {};
        if (::fstat(walk.fd.Get(), &st) != 0)
            return walk.Fail(Outcome::Unreachable, level, std::strerror(errno));
        if (const std::string problem = WayProblem(st, uid); !problem.empty())
            return walk.Fail(Outcome::UnsafeWay, Joined(walk.parts), problem);
    }
    return true;
}

// Splits off the last name: "/a/b/" gives "/a" and "b", "/b" gives "/" and "b", "b" gives "." and
// "b". For "/" the name is empty, which ReachPrivateFolder refuses.
std::string Parent(const std::string& path, std::string* name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) {
        *name = trimmed;
        return ".";
    }
    *name = trimmed.substr(slash + 1);
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

} // namespace

// Walks to the parent, then makes (if asked) and opens the last folder from the parent's
// descriptor. That folder must belong to uid itself, not to root, must not be a link and must give
// group and others no rights. On success the result holds the open descriptor, so later work need
// not go by the path again.
ReachedFolder ReachPrivateFolder(const std::string& path, uid_t uid, PrivateFolderMaking making,
                                 bool closeOpen) {
    using Outcome = ReachedFolder::Outcome;
    ReachedFolder result;
    std::string name;
    const std::string parent = Parent(path, &name);
    // The last part must be an entry of its own in the parent, since it is made and checked there
    // by name.
    if (path.empty() || name.empty() || name == "." || name == "..") {
        result.why = "\"" + path + "\" does not name a folder";
        return result;
    }
    Walk walk;
    if (!WalkWay(parent, uid, making == PrivateFolderMaking::MakeFolderAndWay, walk)) {
        result.outcome = walk.failure;
        result.why = "cannot reach " + path + ": " + walk.why;
        return result;
    }
    // Built from the path as walked, so the reported folder has no links in it, whatever the
    // caller passed.
    const std::string held = Joined(walk.parts);
    const std::string folder = (held == "/" ? "" : held) + "/" + name;
    // For a name that is taken by something unsuitable. The path given back is the parent, which
    // was reached and passed its checks.
    auto heldBy = [&](const std::string& text) {
        result.outcome = Outcome::NameHeld;
        result.path = held;
        result.why = folder + " " + text;
        return result;
    };
    // An entry that is already there is no failure here; the checks below decide whether it will
    // do.
    if (making != PrivateFolderMaking::CheckOnly &&
        ::mkdirat(walk.fd.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        result.outcome = Outcome::Unreachable;
        result.why = "cannot make " + folder + ": " + std::strerror(errno);
        return result;
    }
    // Never through a link, whoever set it: what it names may be a folder
    // others share, which must keep its rights and get nothing of ours.
    UniqueFd fd(::openat(walk.fd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A folder its owner may not read, such as mode 0300, can still be opened with O_PATH. The
    // readable open is tried first because fchmod does not work on an O_PATH descriptor.
    if (fd.Get() < 0 && errno == EACCES)
        fd.Reset(
            ::openat(walk.fd.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        // Kept because the fstatat below may overwrite errno.
        const int error = errno;
        struct stat st {};
        if (::fstatat(walk.fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return heldBy(S_ISLNK(st.st_mode) ? "is a link" : "is not a folder");
        result.why = "cannot examine " + folder + ": " + std::strerror(error);
        return result;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        result.why = "cannot examine " + folder + ": " + std::strerror(errno);
        return result;
    }
    if (!S_ISDIR(st.st_mode))
        return heldBy("is not a folder");
    if (st.st_uid != uid)
        return heldBy("belongs to another user");
    // Any right for group or others counts, not only writing: 0750 leaves 050 and so is open.
    if ((st.st_mode & 077) != 0) {
        if (!closeOpen)
            return heldBy("is open to other users");
        // Goes through the descriptor, so the rights change on the very folder that was checked,
        // even if its name now leads elsewhere.
        if (::fchmod(fd.Get(), 0700) != 0)
            return heldBy(std::string("is open to other users and cannot be closed: ") +
                          std::strerror(errno));
    }
    result.outcome = Outcome::Private;
    result.path = folder;
    // fd lets go only after the shared owner exists. If making that owner throws, the descriptor
    // still belongs to fd and is closed.
    result.fd = std::make_shared<const UniqueFd>(fd.Get());
    (void)fd.Release();
    return result;
}

// Gives -1 for a holder without a folder, as the functions here return on failure.
int HeldFolder::Fd() const {
    return fd ? fd->Get() : -1;
}

// Makes neither the folder nor the way to it. On failure the holder is empty and the reason goes
// to why, which may be null.
HeldFolder HoldPrivateFolder(const std::string& path, uid_t uid, std::string* why) {
    const ReachedFolder reached = ReachPrivateFolder(path, uid, PrivateFolderMaking::CheckOnly);
    if (reached.outcome != ReachedFolder::Outcome::Private) {
        if (why)
            *why = reached.why;
        return {};
    }
    return reached.Held();
}

namespace {

// The user has the group alone only if each listed name is the user's and each account with it as
// primary group has this uid. One other member is enough to refuse. The lock covers only the
// member lookup; the account name is fetched after it.
GroupOwner GroupOwning(gid_t gid, uid_t uid) {
    GroupMembers members;
    {
        const std::lock_guard<std::mutex> hold(LookupLock());
        members = TestLookup() ? TestLookup()(gid) : SystemGroupMembers(gid);
    }
    if (!members.found)
        return GroupOwner::Unknown;
    if (members.listed.empty() && members.primaryOf.empty())
        return GroupOwner::NoMembers; // a group of nobody's may be one a program runs with
    const std::string name = AccountName(uid);
    for (const std::string& member : members.listed) {
        if (name.empty() || member != name)
            return GroupOwner::OtherMembers;
    }
    for (const uid_t account : members.primaryOf) {
        if (account != uid)
            return GroupOwner::OtherMembers;
    }
    return GroupOwner::UserAlone;
}

} // namespace

// False also for a group that is unknown or has no members, not only for one that others share.
bool IsGroupPrivateTo(gid_t gid, uid_t uid) {
    return GroupOwning(gid, uid) == GroupOwner::UserAlone;
}

// An empty lookup brings back the system's database. The setting holds for the whole process until
// it is changed again.
void SetGroupLookupForTests(GroupLookup lookup) {
    const std::lock_guard<std::mutex> hold(LookupLock());
    TestLookup() = std::move(lookup);
}

namespace {

// Guards both the program name and the set of lines already reported.
std::mutex& NoticeLock() {
    static std::mutex lock;
    return lock;
}

std::string& NoticeProgramName() {
    static std::string name;
    return name;
}

} // namespace

void SetNoticeProgramName(const std::string& name) {
    const std::lock_guard<std::mutex> hold(NoticeLock());
    NoticeProgramName() = name;
}

// The set is keyed by the line without the program name, so changing that name does not bring a
// line out again. Lines are kept until the process ends, so text that varies each time would make
// the set grow.
void ReportFolderNoticeOnce(const std::string& line) {
    static std::set<std::string> said;
    std::string text;
    {
        const std::lock_guard<std::mutex> hold(NoticeLock());
        if (!said.insert(line).second)
            return;
        text = NoticeProgramName().empty() ? line : NoticeProgramName() + ": " + line;
    }
    // Called after the lock is released, so a slow report holds up no other thread and may itself
    // use the notice functions.
    ReportDiagnostic(text);
}

// The last folder is checked only as a level on the way, so one that belongs to root or that
// others may read is accepted, and it may be reached through a link. The descriptor is an O_PATH
// one: good as a base for openat, but not for listing the folder.
HeldFolder HoldOwnFolder(const std::string& path, uid_t uid, bool make, std::string* why) {
    Walk walk;
    if (!WalkWay(path, uid, make, walk)) {
        if (why)
            *why = "cannot reach " + path + ": " + walk.why;
        return {};
    }
    HeldFolder held;
    held.path = Joined(walk.parts);
    held.fd = std::make_shared<const UniqueFd>(walk.fd.Release());
    return held;
}

// Makes nothing. On success reached gets the path with its links resolved; on failure it is left
// untouched.
bool ReachFolderOnTheWay(const std::string& path, uid_t uid, std::string* reached,
                         std::string* why) {
    Walk walk;
    if (!WalkWay(path, uid, false, walk)) {
        if (why)
            *why = "cannot reach " + path + ": " + walk.why;
        return false;
    }
    *reached = Joined(walk.parts);
    return true;
}

// Returns "" when the entry belongs to the user or root, and also when it cannot be examined, so
// an empty answer does not prove that the file exists. The shown name only goes into the message.
std::string ForeignFileReason(int folderFd, const std::string& name, const std::string& shown, uid_t uid) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    const auto other = [uid](uid_t owner) { return owner != uid && owner != 0; };
    if (other(st.st_uid))
        return shown + (S_ISLNK(st.st_mode) ? ": a link that another account made" : ": a file of another account");
    // The first look was at the link itself; this one follows it and overwrites st with the
    // target's data. A link that leads nowhere gives no reason.
    if (S_ISLNK(st.st_mode) && ::fstatat(folderFd, name.c_str(), &st, 0) == 0 && other(st.st_uid))
        return shown + ": a link to a file of another account";
    return {};
}

// True only when a level was refused as unsafe. A missing or unreachable folder gives false, as a
// good way does, so false does not mean that the folder can be used.
bool WayOthersCanChange(const std::string& path, uid_t uid, std::string* why) {
    Walk walk;
    if (WalkWay(path, uid, false, walk) || walk.failure != ReachedFolder::Outcome::UnsafeWay)
        return false;
    if (why)
        *why = "cannot reach " + path + ": " + walk.why;
    return true;
}

} // namespace support
