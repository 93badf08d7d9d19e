#include "support/UserDefaults.h"

#include "OtherAccount.h"
#include "TempFolder.h"

#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The defaults a user saves go to the user's own folder, made when missing;
// where ~/.local (or a level below it) is another account's link, a link to
// another account's folder or to one everybody may write in, nothing is
// made or written through it: the save is refused, saying why.
TEST(UserDefaults, AreWrittenOnlyOnAWayNobodyElseCanChange) {
    enum class Local { Own, OthersLink, LinkToOthers, LinkToOpen };
    const bool root = geteuid() == 0;
    for (const Local local : {Local::Own, Local::OthersLink, Local::LinkToOthers, Local::LinkToOpen}) {
        SCOPED_TRACE(static_cast<int>(local));
        if (local != Local::Own && local != Local::LinkToOpen && !root)
            continue; // only root can give a folder or a link away
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        const std::string home = top.PathOf("home");
        const std::string target = top.PathOf("target"); // where a link leads
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        const std::string dotLocal = home + "/.local";
        if (local == Local::Own) {
            ASSERT_EQ(mkdir(dotLocal.c_str(), 0700), 0);
        } else {
            ASSERT_EQ(symlink(target.c_str(), dotLocal.c_str()), 0);
            if (local == Local::OthersLink) {
                ASSERT_EQ(lchown(dotLocal.c_str(), 65534, 65534), 0);
            } else if (local == Local::LinkToOthers) {
                ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
            } else {
                ASSERT_EQ(chmod(target.c_str(), 0777), 0);
            }
        }
        const std::string data = dotLocal + "/share";
        std::string why;
        const std::string made = support::MakeUserDimensionsFolder(data);
        const bool written = support::WriteUserDefaultsFile(
            data, "Temperature.conf", [](std::ostream& out) { out << "saved"; }, &why);
        if (local == Local::Own) {
            EXPECT_EQ(made, "");
            EXPECT_TRUE(written) << why;
            EXPECT_EQ(Read(support::UserDimensionsFolder(data) + "/Temperature.conf"), "saved");
        } else {
            EXPECT_NE(made, "");
            EXPECT_FALSE(written);
            EXPECT_NE(why.find(dotLocal), std::string::npos) << why;
            EXPECT_TRUE(std::filesystem::is_empty(target)) << "something was made in " << target;
        }
    }
}

// A defaults file in the user's own folder that another account holds (a
// link it made, or a file of its own), or the user's link to a file of
// another account, is neither read nor written through: a save is refused
// with the reason, a read is skipped with one line saying so, and what that
// account holds stays as it was. The user's own link to the user's file is
// read and written through as before.
TEST(UserDefaults, AFileOfAnotherAccountIsNeitherReadNorWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    enum class Form { ForeignLink, ForeignFile, OwnLinkToForeignFile, OwnLinkToOwnFile };
    for (const Form form : {Form::ForeignLink, Form::ForeignFile, Form::OwnLinkToForeignFile, Form::OwnLinkToOwnFile}) {
        SCOPED_TRACE(static_cast<int>(form));
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        const std::string data = top.PathOf("share");
        ASSERT_EQ(support::MakeUserDimensionsFolder(data), "");
        const std::string name = support::UserDimensionsFolder(data) + "/Temperature.conf";
        const std::string other = top.PathOf("other");
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        const std::string target = form == Form::ForeignFile ? name : other + "/Temperature.conf";
        std::ofstream(target, std::ios::binary) << "planted";
        const bool foreign = form != Form::OwnLinkToOwnFile;
        if (foreign) {
            ASSERT_EQ(chown(other.c_str(), testsupport::kNobody, testsupport::kNoGroup), 0);
            ASSERT_EQ(chown(target.c_str(), testsupport::kNobody, testsupport::kNoGroup), 0);
        }
        if (form != Form::ForeignFile) {
            ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
            if (form == Form::ForeignLink) {
                ASSERT_EQ(lchown(name.c_str(), testsupport::kNobody, testsupport::kNoGroup), 0);
            }
        }
        support::ScopedDiagnosticCapture said;
        EXPECT_EQ(support::MayReadUserDefaultsFile(name), !foreign);
        std::string why;
        const bool written = support::WriteUserDefaultsFile(
            data, "Temperature.conf", [](std::ostream& out) { out << "saved"; }, &why);
        if (!foreign) {
            EXPECT_TRUE(written) << why;
            EXPECT_EQ(Read(target), "saved");
            EXPECT_EQ(said.Lines().size(), 0u) << said.Text();
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_NE(why.find(name), std::string::npos) << why;
        EXPECT_NE(why.find("another account"), std::string::npos) << why;
        EXPECT_EQ(Read(target), "planted");
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), form != Form::ForeignFile);
        ASSERT_EQ(said.Lines().size(), 1u) << said.Text();
        EXPECT_NE(said.Lines()[0].find(name), std::string::npos) << said.Text();
    }
}

} // namespace
