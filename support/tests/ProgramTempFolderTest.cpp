#include "support/ProgramTempFolder.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

TEST(ProgramTempFolder, IsTheUsersOwnBelowTheBaseOrFallsBackToOneNamedByUid) {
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
