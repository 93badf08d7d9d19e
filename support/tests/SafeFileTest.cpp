#include "support/SafeFile.h"

#include "OtherAccount.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }

    std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }

    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in a folder, so that a temporary file left behind shows.
    std::vector<std::string> Names(const std::string& folder = "") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? m_folder.Path() : PathOf(folder)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool WriteText(const std::string& path, const std::string& text) {
        return support::WriteFileSafely(path, [&](std::ostream& out) { out << text; });
    }

    testsupport::TempFolder m_folder{"safefile"};
};

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(SafeFileTest, ReplacesTheContentWholeAndKeepsModeAndOwner) {
    const std::string path = PathOf("data.dsx");
    Put(path, std::string(100000, 'o'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Another owner when the test may give the file away; else our own.
    const bool root = ::geteuid() == 0;
    const uid_t uid = root ? 12345 : ::geteuid();
    const gid_t gid = root ? 23456 : ::getegid();
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);

    // Small pieces through the buffer and one piece larger than it.
    const std::string big(300000, 'b');
    ASSERT_TRUE(support::WriteFileSafely(path, [&](std::ostream& out) {
        for (int i = 0; i < 1000; ++i)
            out << 'x' << i << '\n';
        out.write(big.data(), static_cast<std::streamsize>(big.size()));
        out << "end";
    }));
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "x" + std::to_string(i) + "\n";
    expected += big + "end";
    EXPECT_EQ(Read(path), expected);

    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(Names(), std::vector<std::string>{"data.dsx"});
}

TEST_F(SafeFileTest, ANewFileGetsTheUsualModeLessTheUmask) {
    const mode_t previous = ::umask(027);
    const bool written = WriteText(PathOf("new.conf"), "a:1\r\n");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(Read(PathOf("new.conf")), "a:1\r\n");
    EXPECT_EQ(StatOf(PathOf("new.conf")).st_mode & 07777, 0640u);
}

TEST_F(SafeFileTest, ASymbolicLinkIsWrittenThroughAndStaysALink) {
    // link2 -> (absolute) link -> (relative) sub/real.conf
    fs::create_directory(PathOf("sub"));
    Put(PathOf("sub/real.conf"), "old");
    ASSERT_EQ(::chmod(PathOf("sub/real.conf").c_str(), 0604), 0);
    fs::create_symlink("sub/real.conf", PathOf("link"));
    fs::create_symlink(PathOf("link"), PathOf("link2"));

    ASSERT_TRUE(WriteText(PathOf("link2"), "new"));
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("link2")).st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("link")).st_mode));
    EXPECT_EQ(fs::read_symlink(PathOf("link")), "sub/real.conf");
    EXPECT_EQ(Read(PathOf("sub/real.conf")), "new");
    EXPECT_EQ(StatOf(PathOf("sub/real.conf")).st_mode & 07777, 0604u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"link", "link2", "sub"}));
    EXPECT_EQ(Names("sub"), std::vector<std::string>{"real.conf"});

    // A link to a file not there yet creates the file, beside the link's target.
    fs::create_symlink("sub/later.conf", PathOf("pending"));
    ASSERT_TRUE(WriteText(PathOf("pending"), "first"));
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("pending")).st_mode));
    EXPECT_EQ(Read(PathOf("sub/later.conf")), "first");

    // Links that name each other: nothing written anywhere.
    fs::create_symlink("loopB", PathOf("loopA"));
    fs::create_symlink("loopA", PathOf("loopB"));
    EXPECT_FALSE(WriteText(PathOf("loopA"), "never"));
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"link", "link2", "loopA", "loopB", "pending", "sub"}));
}

TEST_F(SafeFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
    const std::string path = PathOf("keep.dsa");
    Put(path, "precious");

    // The caller's writer throws: the exception reaches the caller.
    EXPECT_THROW(support::WriteFileSafely(path,
                                          [](std::ostream& out) {
                                              out << std::string(200000, 'x');
                                              throw std::runtime_error("writer failed");
                                          }),
                 std::runtime_error);
    // The stream fails.
    EXPECT_FALSE(support::WriteFileSafely(path, [](std::ostream& out) {
        out << "half";
        out.setstate(std::ios::badbit);
    }));
    // The target is a folder.
    fs::create_directory(PathOf("folder"));
    EXPECT_FALSE(WriteText(PathOf("folder"), "x"));
    EXPECT_EQ(Read(path), "precious");
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "keep.dsa"}));
    EXPECT_TRUE(Names("folder").empty());

    // A folder that does not exist is not created.
    EXPECT_FALSE(WriteText(PathOf("missing/out.dsa"), "x"));
    EXPECT_FALSE(fs::exists(PathOf("missing")));
}

// ---- A caller without the right to write the file ---------------------------

// The user the refusal tests write as: where the test runs as root it gives up
// its rights and becomes "nobody"; otherwise it is the user it runs as.
using testsupport::kNobody;
using testsupport::kNoGroup;

bool RunsAsRoot() {
    return ::geteuid() == 0;
}

uid_t CallerUid() {
    return RunsAsRoot() ? kNobody : ::geteuid();
}

gid_t CallerGid() {
    return RunsAsRoot() ? kNoGroup : ::getegid();
}

// Runs body as the caller above and answers its report: as root in a child
// process that has dropped to nobody first, otherwise in this process. The
// answer "no such user" means the child could not drop its rights.
std::string RunAsCaller(const std::function<std::string()>& body) {
    return RunsAsRoot() ? testsupport::RunAsAccount(kNobody, kNoGroup, body) : body();
}

class SafeFileRightsTest : public SafeFileTest {
protected:
    void SetUp() override {
        SafeFileTest::SetUp();
        // The test folder belongs to the caller, who may create files in it.
        ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(m_folder.Path().c_str(), CallerUid(), CallerGid()), 0);
    }

    // A file with the given content, mode and owner.
    void PutAs(const std::string& name, const std::string& text, mode_t mode, uid_t uid,
               gid_t gid) const {
        Put(PathOf(name), text);
        ASSERT_EQ(::chown(PathOf(name).c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(PathOf(name).c_str(), mode), 0);
    }

    // Tries to write each name as the caller: per name "name=written" or
    // "name=refused", and "+called" when the writer's function ran.
    std::string TryWrites(const std::vector<std::string>& names) const {
        const std::string folder = m_folder.Path();
        return RunAsCaller([folder, names]() {
            if (::access(folder.c_str(), W_OK | X_OK) != 0) {
                return std::string("folder out of reach");
            }
            std::string report;
            for (const std::string& name : names) {
                bool called = false;
                const bool written =
                    support::WriteFileSafely(folder + "/" + name, [&](std::ostream& out) {
                        called = true;
                        out << "replaced";
                    });
                report +=
                    name + (written ? "=written" : "=refused") + (called ? "+called" : "") + " ";
            }
            return report;
        });
    }

    void ExpectUntouched(const std::string& name, const std::string& text, mode_t mode,
                         uid_t uid) const {
        EXPECT_EQ(Read(PathOf(name)), text) << name;
        const struct stat st = StatOf(PathOf(name));
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
        EXPECT_EQ(st.st_uid, uid) << name;
    }
};

// Renaming into a folder one may write would replace any file in it; the
// writer refuses where the caller could not have written the file itself.
TEST_F(SafeFileRightsTest, AReadOnlyFileOrAFileInAReadOnlyFolderIsRefusedAndLeftWhole) {
    const uid_t uid = CallerUid();
    const gid_t gid = CallerGid();
    PutAs("mine.dsx", "old mine", 0644, uid, gid);
    PutAs("readonly.dsx", "protected", 0444, uid, gid);
    fs::create_directory(PathOf("locked"));
    PutAs("locked/inside.dsx", "in a locked folder", 0644, uid, gid);
    ASSERT_EQ(::chown(PathOf("locked").c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(PathOf("locked").c_str(), 0555), 0);
    // The folder is opened up again whatever the outcome, so that it can go.
    struct Reopen {
        std::string path;
        ~Reopen() { ::chmod(path.c_str(), 0755); }
    } reopen{PathOf("locked")};

    const std::string report = TryWrites({"mine.dsx", "readonly.dsx", "locked/inside.dsx"});
    if (report == "folder out of reach") {
        GTEST_SKIP() << "the temporary folder cannot be reached by an unprivileged user";
    }
    // The writable file shows that the caller really writes, and as whom.
    EXPECT_EQ(report, "mine.dsx=written+called readonly.dsx=refused locked/inside.dsx=refused ");
    EXPECT_EQ(Read(PathOf("mine.dsx")), "replaced");
    EXPECT_EQ(StatOf(PathOf("mine.dsx")).st_uid, uid);
    ExpectUntouched("readonly.dsx", "protected", 0444, uid);
    ExpectUntouched("locked/inside.dsx", "in a locked folder", 0644, uid);
    EXPECT_EQ(Names(), (std::vector<std::string>{"locked", "mine.dsx", "readonly.dsx"}));
    EXPECT_EQ(Names("locked"), std::vector<std::string>{"inside.dsx"});
}

TEST_F(SafeFileRightsTest, AFileOfAnotherOwnerIsRefusedAndKeepsItsOwner) {
    if (!RunsAsRoot()) {
        GTEST_SKIP() << "a file of another owner can only be made by root";
    }
    // root's file in the caller's own folder: the folder allows the rename,
    // the file does not allow writing.
    PutAs("root.dsx", "root's measurement", 0644, 0, 0);
    // Writable by its group only, which the caller is not in.
    PutAs("group.dsx", "the group's", 0664, 0, 0);

    const std::string report = TryWrites({"root.dsx", "group.dsx"});
    if (report == "folder out of reach") {
        GTEST_SKIP() << "the temporary folder cannot be reached by an unprivileged user";
    }
    EXPECT_EQ(report, "root.dsx=refused group.dsx=refused ");
    ExpectUntouched("root.dsx", "root's measurement", 0644, 0);
    ExpectUntouched("group.dsx", "the group's", 0664, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"group.dsx", "root.dsx"}));
}

} // namespace

// ---- Without replacing ------------------------------------------------------

namespace {

TEST_F(SafeFileTest, WithoutReplacingAnyTakenNameIsRefusedAndLeftWhole) {
    Put(PathOf("file.dsx"), "theirs");
    fs::create_directory(PathOf("folder.dsx"));
    fs::create_symlink("file.dsx", PathOf("link.dsx"));
    fs::create_symlink("nowhere.dsx", PathOf("dangling.dsx"));
    const std::vector<std::string> before = Names();

    for (const char* name : {"file.dsx", "folder.dsx", "link.dsx", "dangling.dsx"}) {
        bool called = false;
        std::string why;
        EXPECT_FALSE(support::WriteFileSafely(
            PathOf(name), [&](std::ostream& out) {
                called = true;
                out << "mine";
            },
            support::IfExists::Refuse, &why))
            << name;
        EXPECT_FALSE(called) << name;
        EXPECT_EQ(why, PathOf(name) + ": a file of this name exists");
    }
    EXPECT_EQ(Read(PathOf("file.dsx")), "theirs");
    EXPECT_FALSE(fs::exists(PathOf("nowhere.dsx")));
    EXPECT_EQ(Names(), before);
}

TEST_F(SafeFileTest, WithoutReplacingANameTakenDuringTheWriteStaysTheirs) {
    const std::string path = PathOf("Spec00001.dsx");
    std::string why;
    EXPECT_FALSE(support::WriteFileSafely(
        path,
        [&](std::ostream& out) {
            Put(path, "came first");
            out << std::string(100000, 'm');
        },
        support::IfExists::Refuse, &why));
    EXPECT_EQ(why, path + ": a file of this name exists");
    EXPECT_EQ(Read(path), "came first");
    EXPECT_EQ(Names(), std::vector<std::string>{"Spec00001.dsx"});
}

// A scratch file (one of no use after a crash) skips only the waits for the
// disk: it is put in place whole, never over a name when told not to, and a
// failed write leaves nothing.
TEST_F(SafeFileTest, AScratchWriteIsPutInPlaceAndRefusedAsADurableOne) {
    const auto scratch = [&](const std::string& name, support::IfExists ifExists, std::string* why,
                             const std::function<void(std::ostream&)>& write) {
        return support::WriteFileSafely(PathOf(name), write, ifExists, why, support::Sync::Scratch);
    };
    const auto text = [](const std::string& t) { return [t](std::ostream& out) { out << t; }; };
    Put(PathOf("template.dsa"), "old");
    std::string why;
    EXPECT_TRUE(scratch("template.dsa", support::IfExists::Replace, &why, text("new"))) << why;
    EXPECT_EQ(Read(PathOf("template.dsa")), "new");
    EXPECT_TRUE(scratch("fresh.dsa", support::IfExists::Refuse, &why, text("first"))) << why;
    EXPECT_FALSE(scratch("fresh.dsa", support::IfExists::Refuse, &why, text("second")));
    EXPECT_EQ(why, PathOf("fresh.dsa") + ": a file of this name exists");
    EXPECT_EQ(Read(PathOf("fresh.dsa")), "first");
    EXPECT_THROW(scratch("thrown.dsa", support::IfExists::Replace, &why,
                         [](std::ostream&) { throw std::runtime_error("Datastore not valid"); }),
                 std::runtime_error);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fresh.dsa", "template.dsa"}));
}

TEST_F(SafeFileTest, WithoutReplacingAFreeNameIsCreatedWithTheUmasksMode) {
    const mode_t previous = ::umask(027);
    std::string why = "untouched";
    const bool written = support::WriteFileSafely(
        PathOf("Spec00002.dsx"), [](std::ostream& out) { out << "run"; }, support::IfExists::Refuse,
        &why);
    ::umask(previous);
    ASSERT_TRUE(written) << why;
    EXPECT_EQ(why, "untouched");
    EXPECT_EQ(Read(PathOf("Spec00002.dsx")), "run");
    EXPECT_EQ(StatOf(PathOf("Spec00002.dsx")).st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"Spec00002.dsx"});

    // A failure still names its reason: the folder is not there.
    EXPECT_FALSE(support::WriteFileSafely(
        PathOf("none/Spec00003.dsx"), [](std::ostream& out) { out << "run"; },
        support::IfExists::Refuse, &why));
    EXPECT_EQ(why, PathOf("none") + ": No such file or directory");
}

} // namespace

// ---- What a replaced file carries besides its content -----------------------

namespace {

// The stored form of an access ACL, as the "system.posix_acl_access"
// attribute holds it: a version word, then per entry tag, permissions, id.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
std::string AclValue(std::initializer_list<AclEntry> entries) {
    std::string value;
    const auto put = [&value](uint32_t word, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value += static_cast<char>((word >> (8 * i)) & 0xff);
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return value;
}
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xffffffffu;

std::string AttributeOf(const std::string& path, const char* name) {
    char value[512];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<size_t>(size));
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsAccessListAndExtendedAttributes) {
    const std::string path = PathOf("shared.dsx");
    Put(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // user::rw- user:daemon:rw- group::r-- mask::rw- other::---
    const std::string acl = AclValue({{kUserObj, 6, kNoId}, {kUser, 6, 1}, {kGroupObj, 4, kNoId},
                                      {kMask, 6, kNoId}, {kOther, 0, kNoId}});
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(path.c_str(), "user.sample", "lysozyme", 8, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no access lists or attributes";
    }
    const std::string aclBefore = AttributeOf(path, "system.posix_acl_access");
    const mode_t modeBefore = StatOf(path).st_mode & 07777;

    ASSERT_TRUE(WriteText(path, "new"));
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(AttributeOf(path, "user.sample"), "lysozyme");
    EXPECT_EQ(StatOf(path).st_mode & 07777, modeBefore);

    // A folder whose default list would give new files an access list: the
    // replaced file still has only what it had.
    Put(PathOf("plain.dsx"), "old");
    ASSERT_EQ(::chmod(PathOf("plain.dsx").c_str(), 0640), 0);
    const std::string defaults = AclValue({{kUserObj, 7, kNoId}, {kUser, 7, 1}, {kGroupObj, 5, kNoId},
                                           {kMask, 7, kNoId}, {kOther, 5, kNoId}});
    ASSERT_EQ(::setxattr(m_folder.Path().c_str(), "system.posix_acl_default", defaults.data(),
                         defaults.size(), 0),
              0);
    ASSERT_TRUE(WriteText(PathOf("plain.dsx"), "new"));
    EXPECT_EQ(AttributeOf(PathOf("plain.dsx"), "system.posix_acl_access"), "(none)");
    EXPECT_EQ(StatOf(PathOf("plain.dsx")).st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"plain.dsx", "shared.dsx"}));
}

TEST_F(SafeFileTest, AFileWithSeveralNamesIsRefusedAndEveryNameKeepsItsContent) {
    const std::string path = PathOf("run.dsx");
    Put(path, "measured");
    ASSERT_EQ(::link(path.c_str(), PathOf("copy.dsx").c_str()), 0);
    const ino_t inode = StatOf(path).st_ino;

    std::string why;
    bool called = false;
    EXPECT_FALSE(support::WriteFileSafely(
        path,
        [&](std::ostream& out) {
            called = true;
            out << "processed";
        },
        support::IfExists::Replace, &why));
    EXPECT_FALSE(called);
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("2 names"), std::string::npos) << why;
    EXPECT_EQ(Read(path), "measured");
    EXPECT_EQ(Read(PathOf("copy.dsx")), "measured");
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(Names(), (std::vector<std::string>{"copy.dsx", "run.dsx"}));
}


// A pid that no process holds now: a child's that has ended and been reaped.
long EndedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(SafeFileTest, ItsTemporaryNamesAreKnownAndAKilledWritersFileIsRemovedAtTheNextLook) {
    // The name the writer uses is the one the tidying knows.
    long seen = -1;
    bool known = false;
    ASSERT_TRUE(support::WriteFileSafely(PathOf("run.dsx"), [&](std::ostream& out) {
        for (const std::string& name : Names())
            known = known || support::IsTemporaryFileName(name, &seen);
        out << "data";
    }));
    EXPECT_TRUE(known);
    EXPECT_EQ(seen, static_cast<long>(::getpid()));

    // A writer killed while it writes leaves its file; the next look removes
    // it and nothing else.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(ready[0]);
        support::WriteFileSafely(PathOf("Spec00001.dsx"), [&](std::ostream& out) {
            out << "half";
            out.flush();
            (void)::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        });
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(writer, SIGKILL);
    // Dead, but not yet reaped by its parent: it writes nothing any more.
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(writer), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(Names().size(), 2u) << "the killed writer's file is there";
    EXPECT_EQ(support::RemoveLeftoverTemporaryFiles(m_folder.Path()), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"run.dsx"}));
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
}

TEST_F(SafeFileTest, OnlyTheLeftoversOfEndedProcessesOfThisAccountAreRemoved) {
    const std::string ended = std::to_string(EndedPid());
    const std::string mine = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {".Spec00001.dsx." + ended + "-0.tmp", true},
        {".a." + ended + "-17.tmp", true},
        {".Spec00002.dsx." + mine + "-3.tmp", false},   // this process may be writing it
        {".Spec00003.dsx." + parent + "-0.tmp", false}, // a process that runs
        {"Spec00004.dsx." + ended + "-0.tmp", false},   // not hidden: not the writer's
        {".Spec00005.dsx." + ended + ".tmp", false},    // no number
        {".Spec00006.dsx." + ended + "-0.tmpx", false},
        {".." + ended + "-0.tmp", false},               // no target name
        {".Spec00007.dsx.x" + ended + "-0.tmp", false},
        {"Spec00008.dsx", false},
    };
    for (const auto& f : files)
        Put(PathOf(f.name), "x");
    // A link with a leftover's name stays, and so does what it names; so
    // does a folder.
    Put(PathOf("target.dsx"), "keep");
    const std::string link = ".Spec00009.dsx." + ended + "-1.tmp";
    ASSERT_EQ(::symlink(PathOf("target.dsx").c_str(), PathOf(link).c_str()), 0);
    const std::string folder = ".Spec00010.dsx." + ended + "-2.tmp";
    ASSERT_EQ(::mkdir(PathOf(folder).c_str(), 0700), 0);

    EXPECT_EQ(support::RemoveLeftoverTemporaryFiles(m_folder.Path()), 2);
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(PathOf(f.name)), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_symlink(PathOf(link)));
    EXPECT_EQ(Read(PathOf("target.dsx")), "keep");
    EXPECT_TRUE(fs::is_directory(PathOf(folder)));
    EXPECT_EQ(support::RemoveLeftoverTemporaryFiles(PathOf("missing")), 0);
}

TEST_F(SafeFileTest, AnotherAccountsLeftoverStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a file to another account";
    const std::string name = ".Spec00001.dsx." + std::to_string(EndedPid()) + "-0.tmp";
    Put(PathOf(name), "theirs");
    ASSERT_EQ(::chown(PathOf(name).c_str(), 12345, 12345), 0);
    EXPECT_EQ(support::RemoveLeftoverTemporaryFiles(m_folder.Path()), 0);
    EXPECT_TRUE(fs::exists(PathOf(name)));
}

} // namespace
