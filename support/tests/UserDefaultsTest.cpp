#include "support/UserDefaults.h"

#include "TempFolder.h"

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

} // namespace
