#include "support/ProgramTempFolder.h"

#include "support/Diagnostics.h"
#include "support/LocalSockets.h"
#include "support/PrivateFolder.h"

#include "OtherAccount.h"
#include "SystemTmpFolders.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The folders below /tmp that the cases falling back to it make.
testsupport::SystemTmpFolders ProgramsFoldersInTmp() {
    return testsupport::SystemTmpFolders({"Quellmark", "quellmark-"});
}

TEST(ProgramTempFolder, IsTheUsersOwnBelowTheBaseOrFallsBackToOneNamedByUid) {
    const auto made = ProgramsFoldersInTmp();
    testsupport::TempFolder root;
    ASSERT_FALSE(root.Path().empty());
    const uid_t uid = getuid();
    EXPECT_EQ(support::ProgramTempFolder((root.Path() + "//").c_str(), uid),
              root.Path() + "/Quellmark");
    struct stat st {};
    ASSERT_EQ(lstat((root.Path() + "/Quellmark").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Someone else's folder is not used.
    std::string why;
    EXPECT_EQ(support::ProgramTempFolder(root.Path().c_str(), uid + 1, &why), "");
    EXPECT_NE(why.find("belongs to another user"), std::string::npos);

    // A file in the way: the uid's own folder instead.
    testsupport::TempFolder other;
    other.Put("Quellmark", "not a folder");
    EXPECT_EQ(support::ProgramTempFolder(other.Path().c_str(), uid),
              other.Path() + "/Quellmark-" + std::to_string(uid));
}

TEST(ProgramTempFolder, FollowsTmpdirForTheProcess) {
    testsupport::TempFolder root;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    setenv("TMPDIR", root.Path().c_str(), 1);
    EXPECT_EQ(support::TempFolderBase(), root.Path());
    EXPECT_EQ(support::ProgramTempFolder(), root.Path() + "/Quellmark");
    unsetenv("TMPDIR");
    EXPECT_EQ(support::TempFolderBase(), "/tmp");
    if (previous)
        setenv("TMPDIR", saved.c_str(), 1);
}

namespace {

// Another account, for a folder that must not be ours: only root can give
// a folder away.
constexpr uid_t kOtherUid = 65534;

bool GiveAway(const std::string& path) { return chown(path.c_str(), kOtherUid, kOtherUid) == 0; }

// True when path is a real folder of uid closed to everybody else.
bool IsPrivate(const std::string& path, uid_t uid) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

} // namespace

// Whatever another account (or a link) holds at the usual names, the program
// gets a private folder of its own, and the next start finds that one again.
TEST(ProgramTempFolder, NamesTakenByOthersOrLinksGiveAFreshPrivateFolder) {
    const uid_t uid = getuid();
    const std::string own = "Quellmark-" + std::to_string(uid);
    enum class Way { Missing, Ours, Others, Link, OpenToAll, File };
    struct Case {
        const char* what;
        Way shared;
        Way second;
        const char* expected; // "Quellmark", own or "" for a fresh one
    } cases[] = {
        {"both held by another account", Way::Others, Way::Others, ""},
        {"links to our own folder at both names", Way::Link, Way::Link, ""},
        {"another's and a link", Way::Others, Way::Link, ""},
        {"ours but open to everybody", Way::OpenToAll, Way::File, ""},
        {"the first held, the second free", Way::Others, Way::Missing, "second"},
        {"a link, then our own", Way::Link, Way::Ours, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder root;
        testsupport::TempFolder target; // what the links point to
        ASSERT_FALSE(root.Path().empty());
        bool skipped = false;
        auto make = [&](const std::string& name, Way way) {
            const std::string path = root.PathOf(name);
            switch (way) {
            case Way::Missing:
                break;
            case Way::Ours:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case Way::Others:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                skipped = skipped || !GiveAway(path);
                break;
            case Way::Link:
                ASSERT_EQ(symlink(target.Path().c_str(), path.c_str()), 0);
                break;
            case Way::OpenToAll:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                ASSERT_EQ(chmod(path.c_str(), 0777), 0);
                break;
            case Way::File:
                root.Put(name, "x");
                break;
            }
        };
        make("Quellmark", c.shared);
        make(own, c.second);
        if (skipped)
            continue; // not root: no folder can be given to another account

        std::string why;
        const std::string folder = support::ProgramTempFolder(root.Path().c_str(), uid, &why);
        ASSERT_FALSE(folder.empty()) << why;
        if (std::string(c.expected) == "second") {
            EXPECT_EQ(folder, root.PathOf(own));
        } else {
            EXPECT_EQ(folder.rfind(root.PathOf(own) + ".", 0), 0u) << folder;
            EXPECT_TRUE(IsPrivate(folder, uid)) << folder;
            // Found again by the next start, not one more made.
            EXPECT_EQ(support::ProgramTempFolder(root.Path().c_str(), uid), folder);
        }
        // Nothing was put where a link points.
        EXPECT_TRUE(std::filesystem::is_empty(target.Path()));
    }
}

// A planted folder at the fallback's names is not taken: not a link, not
// another's, not one open to others. A fresh one is made instead.
TEST(ProgramTempFolder, PlantedFallbackFoldersAreNotTaken) {
    const uid_t uid = getuid();
    testsupport::TempFolder root;
    testsupport::TempFolder target;
    const std::string own = root.PathOf("Quellmark-" + std::to_string(uid));
    ASSERT_EQ(symlink(target.Path().c_str(), root.PathOf("Quellmark").c_str()), 0);
    ASSERT_EQ(symlink(target.Path().c_str(), own.c_str()), 0);
    ASSERT_EQ(symlink(target.Path().c_str(), (own + ".AAAAAA").c_str()), 0);
    ASSERT_EQ(mkdir((own + ".AAAAAB").c_str(), 0777), 0);
    ASSERT_EQ(chmod((own + ".AAAAAB").c_str(), 0777), 0);
    const std::string folder = support::ProgramTempFolder(root.Path().c_str(), uid);
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, own + ".AAAAAA");
    EXPECT_NE(folder, own + ".AAAAAB");
    EXPECT_TRUE(IsPrivate(folder, uid)) << folder;
    EXPECT_TRUE(std::filesystem::is_empty(target.Path()));
}

// Backups of runs outlive a restart: they live in the user's state folder.
TEST(ProgramStateFolder, IsTheProgramsPrivateFolderInTheUsersStateFolder) {
    const uid_t uid = getuid();
    testsupport::TempFolder root;
    struct stat st {};
    {
        // $XDG_STATE_HOME, made with its parents when missing.
        const std::string state = root.PathOf("home/state");
        std::string why;
        EXPECT_EQ(support::ProgramStateFolder(state.c_str(), "/nonexistent", uid, &why),
                  state + "/Quellmark")
            << why;
        EXPECT_TRUE(IsPrivate(state + "/Quellmark", uid));
        ASSERT_EQ(stat(state.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        // Found again; one opened to others is closed again.
        ASSERT_EQ(chmod((state + "/Quellmark").c_str(), 0755), 0);
        EXPECT_EQ(support::ProgramStateFolder(state.c_str(), nullptr, uid), state + "/Quellmark");
        EXPECT_TRUE(IsPrivate(state + "/Quellmark", uid));
    }
    // Without an absolute $XDG_STATE_HOME: ~/.local/state.
    for (const char* stateHome : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        const std::string home = root.PathOf("user");
        EXPECT_EQ(support::ProgramStateFolder(stateHome, home.c_str(), uid),
                  home + "/.local/state/Quellmark");
        EXPECT_TRUE(IsPrivate(home + "/.local/state/Quellmark", uid));
    }
    // Nowhere to put it, or a folder of another user: none, and why.
    std::string why;
    EXPECT_EQ(support::ProgramStateFolder(nullptr, "", uid, &why), "");
    EXPECT_FALSE(why.empty());
    const std::string file = root.Put("file", "x");
    EXPECT_EQ(support::ProgramStateFolder(file.c_str(), nullptr, uid, &why), "");
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(support::ProgramStateFolder(root.PathOf("home/state").c_str(), nullptr, uid + 1, &why),
              "");
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

TEST(ProgramStateFolder, FollowsXdgStateHomeForTheProcess) {
    testsupport::TempFolder root;
    const char* previous = std::getenv("XDG_STATE_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_STATE_HOME", root.Path().c_str(), 1);
    EXPECT_EQ(support::ProgramStateFolder(), root.PathOf("Quellmark"));
    if (previous)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

// A state folder others can write in: whatever another account (or a link)
// holds at the program's name, the program never goes through a link - what
// it points to keeps its rights and gets nothing - and takes a private
// folder of its own beside it instead, the same one at the next start.
TEST(ProgramStateFolder, ALinkOrAnotherAccountsFolderIsNeverTaken) {
    const uid_t uid = getuid();
    enum class Way { OthersLink, OwnLink, OthersFolder };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"another account's link to a shared folder", Way::OthersLink},
        {"the user's own link", Way::OwnLink},
        {"another account's folder", Way::OthersFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder root;
        ASSERT_FALSE(root.Path().empty());
        const std::string state = root.PathOf("state");
        ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
        ASSERT_EQ(chmod(state.c_str(), 01777), 0);
        // A folder every account shares, as /tmp is.
        const std::string shared = root.PathOf("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        const std::string name = state + "/Quellmark";
        if (c.way == Way::OthersFolder) {
            ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
            if (!GiveAway(name))
                continue; // not root: no folder can be given to another account
        } else {
            ASSERT_EQ(symlink(shared.c_str(), name.c_str()), 0);
            if (c.way == Way::OthersLink && lchown(name.c_str(), kOtherUid, kOtherUid) != 0)
                continue;
        }

        std::string why;
        support::ScopedDiagnosticCapture said;
        const std::string folder = support::ProgramStateFolder(state.c_str(), nullptr, uid, &why);
        ASSERT_FALSE(folder.empty()) << why;
        EXPECT_EQ(folder.rfind(name + "-" + std::to_string(uid) + ".", 0), 0u) << folder;
        EXPECT_TRUE(IsPrivate(folder, uid)) << folder;
        EXPECT_EQ(support::ProgramStateFolder(state.c_str(), nullptr, uid), folder);
        // Where the copies of runs go instead is said, once.
        const std::vector<std::string> lines = said.Lines();
        ASSERT_EQ(lines.size(), 1u) << said.Text();
        EXPECT_NE(lines[0].find(name + " "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(folder), std::string::npos) << lines[0];
        struct stat st {};
        ASSERT_EQ(stat(shared.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01777u) << "the shared folder's rights changed";
        EXPECT_TRUE(std::filesystem::is_empty(shared));
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.way != Way::OthersFolder);
    }
}

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        m_had = std::getenv(name) != nullptr;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentValue() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

std::string Canonical(const std::string& path) {
    std::error_code ec;
    return std::filesystem::weakly_canonical(path, ec).string();
}

} // namespace

// Every folder the programs make for themselves - the state folder of the
// backups, the temporary folder, the folder of the live link and the
// viewer's lock - is reached only through folders and links of the user
// (or root): a level on the way that another account holds, may write in,
// or links elsewhere is never gone through, at any depth, and nothing is
// made there; the folder is then the private fallback. A link the user set
// to a folder of the user's own is gone through.
TEST(ProgramFolders, AreNeverReachedThroughAnotherAccountsFolderOrLinkAtAnyLevel) {
    const auto made = ProgramsFoldersInTmp();
    const uid_t uid = getuid();
    // Which setting names the level that is not the user's own.
    enum class Level { StateHome, StateHomesParent, HomesLocal, Tmpdir, TmpdirsParent, Runtime };
    // What lies at that level.
    enum class Place {
        LinkToOwn,         // the user's link to a private folder of the user
        LinkToOpen,        // the user's link to a folder everybody may write in
        Open,              // a folder everybody may write in
        LinkToOthers,      // the user's link to another account's folder (root only)
        Others,            // another account's folder (root only)
        OthersLinkToOwn,   // another account's link to the user's own folder (root only)
    };
    const struct {
        Level level;
        Place place;
    } cases[] = {
        {Level::StateHome, Place::LinkToOwn},        {Level::StateHome, Place::LinkToOpen},
        {Level::StateHome, Place::Open},             {Level::StateHome, Place::Others},
        {Level::StateHome, Place::OthersLinkToOwn},  {Level::StateHomesParent, Place::LinkToOwn},
        {Level::StateHomesParent, Place::LinkToOpen}, {Level::StateHomesParent, Place::LinkToOthers},
        {Level::HomesLocal, Place::LinkToOwn},       {Level::HomesLocal, Place::LinkToOpen},
        {Level::HomesLocal, Place::OthersLinkToOwn}, {Level::Tmpdir, Place::LinkToOwn},
        {Level::Tmpdir, Place::LinkToOpen},          {Level::Tmpdir, Place::Others},
        {Level::Tmpdir, Place::OthersLinkToOwn},     {Level::TmpdirsParent, Place::Open},
        {Level::TmpdirsParent, Place::LinkToOthers}, {Level::Runtime, Place::LinkToOwn},
        {Level::Runtime, Place::LinkToOpen},         {Level::Runtime, Place::Open},
        {Level::Runtime, Place::Others},             {Level::Runtime, Place::OthersLinkToOwn},
    };
    const bool root = geteuid() == 0;
    support::ScopedDiagnosticCapture notices; // the fallbacks are said, not shown here
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(c.level)) + ", place " +
                     std::to_string(static_cast<int>(c.place)));
        const bool needsRoot = c.place == Place::LinkToOthers || c.place == Place::Others ||
                               c.place == Place::OthersLinkToOwn;
        if (needsRoot && !root)
            continue; // only root can give a folder or a link away
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        // The folder the level leads to, which must get nothing unless it
        // is the user's own and reached through the user's own link.
        const std::string target = top.PathOf("target");
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        if (c.place == Place::LinkToOpen || c.place == Place::Open) {
            ASSERT_EQ(chmod(target.c_str(), 0777), 0);
        }
        if (c.place == Place::LinkToOthers || c.place == Place::Others) {
            ASSERT_EQ(chown(target.c_str(), kOtherUid, kOtherUid), 0);
        }
        const bool direct = c.place == Place::Open || c.place == Place::Others;
        const std::string level = direct ? target : top.PathOf("level");
        if (!direct) {
            ASSERT_EQ(symlink(target.c_str(), level.c_str()), 0);
            if (c.place == Place::OthersLinkToOwn) {
                ASSERT_EQ(lchown(level.c_str(), kOtherUid, kOtherUid), 0);
            }
        }
        const std::string tmp = top.PathOf("tmp"); // the user's own temporary folder
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        const bool own = c.place == Place::LinkToOwn;

        std::string folder;
        std::string ownFolder; // where the folder goes through the user's own link
        std::string fallback;  // where it goes otherwise
        std::string why;
        std::string untouched = target; // where nothing may be made
        switch (c.level) {
        case Level::StateHome:
            folder = support::ProgramStateFolder(level.c_str(), nullptr, uid, &why);
            ownFolder = target + "/Quellmark";
            break;
        case Level::StateHomesParent:
            folder = support::ProgramStateFolder((level + "/state").c_str(), nullptr, uid, &why);
            ownFolder = target + "/state/Quellmark";
            break;
        case Level::HomesLocal: {
            const std::string home = top.PathOf("home");
            ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
            ASSERT_EQ(rename(level.c_str(), (home + "/.local").c_str()), 0);
            folder = support::ProgramStateFolder(nullptr, home.c_str(), uid, &why);
            ownFolder = target + "/state/Quellmark";
            break;
        }
        case Level::Tmpdir:
        case Level::TmpdirsParent: {
            std::string base = level;
            if (c.level == Level::TmpdirsParent) {
                base = level + "/tmp";
                ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
                untouched = target + "/tmp";
            }
            folder = support::ProgramTempFolder(base.c_str(), uid, &why);
            ownFolder = base + "/Quellmark";
            fallback = support::ProgramTempFolder("/tmp", uid);
            break;
        }
        case Level::Runtime: {
            EnvironmentValue runtime("XDG_RUNTIME_DIR", level.c_str());
            EnvironmentValue tmpdir("TMPDIR", tmp.c_str());
            folder = support::LocalLinkFolder(&why);
            ownFolder = target + "/quellmark";
            fallback = tmp + "/quellmark-" + std::to_string(geteuid());
            break;
        }
        }
        if (own) {
            EXPECT_EQ(Canonical(folder), Canonical(ownFolder)) << why;
            EXPECT_TRUE(IsPrivate(ownFolder, uid));
            continue;
        }
        // Not through the level: the private fallback, nothing made there.
        EXPECT_EQ(folder, fallback) << why;
        if (!folder.empty()) {
            EXPECT_TRUE(IsPrivate(folder, uid)) << folder;
        }
        EXPECT_TRUE(std::filesystem::is_empty(untouched)) << "something was made in " << untouched;
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.place == Place::LinkToOpen || c.place == Place::Open ? 0777u
                                                                                            : 0700u);
    }
}

// A temporary folder the user cannot use - one it cannot enter, cannot
// write in, or that does not exist, as TMPDIR is after a plain su from an
// account with a private one - does not stop the programs: the temporary
// folder and the link go below /tmp, said once; the state folder is none
// (the backups then go to the temporary folder, which the program says).
// Root may write anywhere: as root, the user is nobody in a child process.
TEST(ProgramFolders, AFolderTheUserCannotUseFallsBackToAPrivateOneBelowTmpSaidOnce) {
    const auto made = ProgramsFoldersInTmp();
    const bool root = geteuid() == 0;
    const uid_t uid = root ? testsupport::kNobody : geteuid();
    const gid_t gid = root ? testsupport::kNoGroup : getegid();
    enum class Kind { Temporary, Link, State };
    enum class Cannot { Enter, Write, FindIt };
    const struct {
        Kind kind;
        Cannot cannot;
    } cases[] = {
        {Kind::Temporary, Cannot::Enter}, {Kind::Temporary, Cannot::Write},
        {Kind::Temporary, Cannot::FindIt}, {Kind::Link, Cannot::Enter},
        {Kind::Link, Cannot::Write},       {Kind::Link, Cannot::FindIt},
        {Kind::State, Cannot::Enter},      {Kind::State, Cannot::Write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + ", cannot " +
                     std::to_string(static_cast<int>(c.cannot)));
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        // A folder of root's (of the user's own, closed to it, when the test
        // does not run as root) that the user can pass, and in it the base.
        ASSERT_EQ(chmod(top.Path().c_str(), 0755), 0);
        const std::string base = top.PathOf(c.cannot == Cannot::FindIt ? "missing" : "base");
        if (c.cannot != Cannot::FindIt) {
            ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
            const mode_t mode = !root ? (c.cannot == Cannot::Enter ? 0000 : 0555)
                                      : (c.cannot == Cannot::Enter ? 0700 : 0755);
            ASSERT_EQ(chmod(base.c_str(), mode), 0);
        }
        const std::string level = c.cannot == Cannot::Enter ? base + "/inner" : base;
        if (c.cannot == Cannot::Enter) {
            // Made while the base is still open to its maker.
            ASSERT_EQ(chmod(base.c_str(), 0700), 0);
            ASSERT_EQ(mkdir(level.c_str(), 0755), 0);
            ASSERT_EQ(chmod(base.c_str(), root ? 0700 : 0000), 0);
        }
        auto body = [&]() -> std::string {
            support::ScopedDiagnosticCapture said;
            EnvironmentValue runtime("XDG_RUNTIME_DIR", nullptr);
            EnvironmentValue tmpdir("TMPDIR", level.c_str());
            std::string why;
            std::string folder;
            std::string again;
            std::string prefix;
            switch (c.kind) {
            case Kind::Temporary:
                folder = support::ProgramTempFolder(level.c_str(), uid, &why);
                again = support::ProgramTempFolder(level.c_str(), uid);
                prefix = "/tmp/Quellmark";
                break;
            case Kind::Link:
                folder = support::LocalLinkFolder(&why);
                again = support::LocalLinkFolder();
                prefix = "/tmp/quellmark-" + std::to_string(uid);
                break;
            case Kind::State:
                folder = support::ProgramStateFolder((level + "/state").c_str(), nullptr, uid, &why);
                return folder.empty() && !why.empty() ? "" : "a state folder: " + folder + why;
            }
            std::string problems;
            if (folder.rfind(prefix, 0) != 0 || !IsPrivate(folder, uid))
                problems += "not a private folder below /tmp: \"" + folder + "\" (" + why + "); ";
            if (again != folder)
                problems += "not found again: " + again + "; ";
            const std::vector<std::string> lines = said.Lines();
            if (lines.size() != 1 || lines[0].find(level) == std::string::npos ||
                lines[0].find(folder) == std::string::npos)
                problems += "not said once with both folders: " + said.Text();
            return problems;
        };
        const std::string problems = root ? testsupport::RunAsAccount(uid, gid, body) : body();
        EXPECT_EQ(problems, "");
        if (c.cannot != Cannot::FindIt) {
            ASSERT_EQ(chmod(base.c_str(), 0700), 0); // so that it can be looked in and removed
            EXPECT_TRUE(std::filesystem::is_empty(level)) << "something was made in " << level;
        }
    }
}

// A home made with umask 002 and a group per user: ~/.local may be written
// by its group. That group counts as the user's own only when nobody else
// is in it - not listed, not having it as primary group - and then the
// state folder is taken there; else the way is refused as one others may
// change.
TEST(ProgramFolders, ALevelItsGroupMayWriteCountsAsTheUsersWhenTheGroupIsTheUsersAlone) {
    const uid_t uid = getuid();
    std::string name;
    if (const passwd* account = getpwuid(uid))
        name = account->pw_name;
    ASSERT_FALSE(name.empty());
    // Root may give the folder any group; another user only one of its own.
    const gid_t gid = geteuid() == 0 ? 54321 : getegid();
    const struct {
        const char* what;
        support::GroupMembers members;
        bool taken;
    } cases[] = {
        {"the user alone, listed and primary", {true, {name}, {uid}}, true},
        {"the user's primary group, nobody listed", {true, {}, {uid}}, true},
        {"the user alone, listed only", {true, {name}, {}}, true},
        {"another member listed", {true, {name, "someone-else"}, {uid}}, false},
        {"another account's primary group", {true, {name}, {uid, uid + 1}}, false},
        {"a group without members", {true, {}, {}}, false},
        {"an unknown group", {false, {}, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::SetGroupLookupForTests([&](gid_t asked) {
            return asked == gid ? c.members : support::GroupMembers{};
        });
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        const std::string home = top.PathOf("home");
        const std::string local = home + "/.local";
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(local.c_str(), 0700), 0);
        ASSERT_EQ(chown(local.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(local.c_str(), 0775), 0);
        std::string why;
        const std::string folder = support::ProgramStateFolder(nullptr, home.c_str(), uid, &why);
        if (c.taken) {
            EXPECT_EQ(folder, local + "/state/Quellmark") << why;
            EXPECT_TRUE(IsPrivate(folder, uid));
        } else {
            EXPECT_EQ(folder, "") << folder;
            EXPECT_NE(why.find(local + " is open for its group"), std::string::npos) << why;
            EXPECT_TRUE(std::filesystem::is_empty(local));
        }
    }
    support::SetGroupLookupForTests({});
    // Open for everybody to write in: never, whatever its group.
    support::SetGroupLookupForTests(
        [&](gid_t) { return support::GroupMembers{true, {name}, {uid}}; });
    testsupport::TempFolder top;
    const std::string local = top.PathOf(".local");
    ASSERT_EQ(mkdir(local.c_str(), 0700), 0);
    ASSERT_EQ(chmod(local.c_str(), 0777), 0);
    std::string why;
    EXPECT_EQ(support::ProgramStateFolder(nullptr, top.Path().c_str(), uid, &why), "");
    support::SetGroupLookupForTests({});
}

// What the refusal of a level its group may write in says of the group is
// true of that group: "other members" only where another account is in it.
TEST(ProgramFolders, TheRefusalOfAGroupWritableLevelSaysWhatTheGroupIs) {
    const uid_t uid = getuid();
    std::string name;
    if (const passwd* account = getpwuid(uid))
        name = account->pw_name;
    ASSERT_FALSE(name.empty());
    const gid_t gid = geteuid() == 0 ? 54321 : getegid();
    const struct {
        const char* what;
        support::GroupMembers members;
        const char* says;
    } cases[] = {
        {"another member listed", {true, {name, "someone-else"}, {uid}}, "which has other members"},
        {"another account's primary group", {true, {}, {uid + 1}}, "which has other members"},
        {"a group without members", {true, {}, {}}, "which has no members"},
        {"an unknown group", {false, {}, {}}, "which the system does not know"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::SetGroupLookupForTests(
            [&](gid_t asked) { return asked == gid ? c.members : support::GroupMembers{}; });
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        const std::string level = top.PathOf("level");
        ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
        ASSERT_EQ(chown(level.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(level.c_str(), 0770), 0);
        std::string reached;
        std::string why;
        EXPECT_FALSE(support::ReachFolderOnTheWay(level + "/below", uid, &reached, &why));
        EXPECT_NE(why.find(level + " is open for its group, " + c.says + ", to write in"),
                  std::string::npos)
            << why;
    }
    support::SetGroupLookupForTests({});
}

// The parts of a program ask for its temporary folder from several threads
// at once (the window, the instrument being built, the acquisition): where
// both usual names are held, all of them get the one private folder beside
// them, and only one is made.
TEST(ProgramTempFolder, ThreadsAskingAtOnceGetOneFallbackFolder) {
    const uid_t uid = getuid();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::TempFolder base;
        ASSERT_FALSE(base.Path().empty());
        testsupport::TempFolder elsewhere;
        ASSERT_EQ(symlink(elsewhere.Path().c_str(), base.PathOf("Quellmark").c_str()), 0);
        ASSERT_EQ(symlink(elsewhere.Path().c_str(),
                          base.PathOf("Quellmark-" + std::to_string(uid)).c_str()),
                  0);
        constexpr int kThreads = 16;
        std::vector<std::string> answers(kThreads);
        std::mutex lock;
        std::condition_variable go;
        bool started = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> hold(lock);
                    go.wait(hold, [&] { return started; });
                }
                answers[static_cast<size_t>(i)] = support::ProgramTempFolder(base.Path().c_str(), uid);
            });
        }
        {
            const std::lock_guard<std::mutex> hold(lock);
            started = true;
        }
        go.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_FALSE(answers[0].empty());
        for (const std::string& answer : answers)
            EXPECT_EQ(answer, answers[0]);
        int made = 0;
        for (const auto& entry : std::filesystem::directory_iterator(base.Path()))
            made += entry.is_directory() && !entry.is_symlink() ? 1 : 0;
        EXPECT_EQ(made, 1);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
    }
}

// Where the folder the user cannot use is one in which both usual names
// are held and no folder of the user's own can be made beside them (a
// folder of root's, as TMPDIR is after a plain su from root), the program
// asks for its temporary folder several times in one start: each time the
// attempt to make one fails under another random name, and the notice is
// said once all the same, naming the folder it could not make by its
// pattern, not by a random name that differs from one start to the next.
TEST(ProgramTempFolder, ANoticeOfAFolderThatCannotBeMadeIsSaidOncePerStart) {
    const auto made = ProgramsFoldersInTmp();
    const bool root = geteuid() == 0;
    const uid_t uid = root ? testsupport::kNobody : geteuid();
    const gid_t gid = root ? testsupport::kNoGroup : getegid();
    testsupport::TempFolder base;
    ASSERT_FALSE(base.Path().empty());
    testsupport::TempFolder elsewhere;
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), base.PathOf("Quellmark").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), base.PathOf("Quellmark-" + std::to_string(uid)).c_str()), 0);
    ASSERT_EQ(chmod(base.Path().c_str(), root ? 0755 : 0555), 0);
    auto body = [&]() -> std::string {
        support::ScopedDiagnosticCapture said;
        std::string folders;
        for (int start = 0; start < 3; ++start)
            folders += support::ProgramTempFolder(base.Path().c_str(), uid) + " ";
        const std::vector<std::string> lines = said.Lines();
        std::string problems;
        if (lines.size() != 1)
            problems += "not said once: " + said.Text();
        else if (lines[0].find("Quellmark-" + std::to_string(uid) + ".XXXXXX") == std::string::npos)
            problems += "the pattern is not named: " + lines[0];
        if (folders.rfind("/tmp/Quellmark", 0) != 0)
            problems += "not below /tmp: " + folders;
        return problems;
    };
    EXPECT_EQ(root ? testsupport::RunAsAccount(uid, gid, body) : body(), "");
    ASSERT_EQ(chmod(base.Path().c_str(), 0700), 0);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}
