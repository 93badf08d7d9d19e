#include "support/SafeFile.h"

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

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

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
    if (!RunsAsRoot()) {
        return body();
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "no child";
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string report;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0 ||
            ::geteuid() != kNobody) {
            report = "no such user";
        } else {
            report = body();
        }
        const char* data = report.data();
        size_t left = report.size();
        while (left > 0) {
            const ssize_t written = ::write(fds[1], data, left);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return report;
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
