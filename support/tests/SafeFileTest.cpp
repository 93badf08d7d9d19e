#include "support/SafeFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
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

} // namespace
