// "Save as default" writes the user's defaults only on a way nobody else
// can change: with ~/.local a link of another account (or the user's link
// to a folder everybody may write in), the save is refused with the
// reason, and nothing is made or written where the link leads.

#include "panes/DimensionDefaults.h"

#include "FakePaneHost.h"
#include "../../../support/tests/TempFolder.h"

#include "datamodel/Dimension.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(UserDefaultsFolder, NothingIsWrittenThroughAnotherAccountsLinkOnTheWay) {
    const bool root = geteuid() == 0;
    for (const bool others : {true, false}) {
        SCOPED_TRACE(others ? "another account's link" : "the user's link to an open folder");
        if (others && !root)
            continue; // only root can give a link away
        testsupport::TempFolder top;
        ASSERT_FALSE(top.Path().empty());
        const std::string home = top.PathOf("home");
        const std::string target = top.PathOf("shared");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        ASSERT_EQ(chmod(target.c_str(), others ? 0755 : 0777), 0);
        const std::string dotLocal = home + "/.local";
        ASSERT_EQ(symlink(target.c_str(), dotLocal.c_str()), 0);
        if (others) {
            ASSERT_EQ(lchown(dotLocal.c_str(), 65534, 65534), 0);
        }
        FakePaneHost host;
        host.userFolder = dotLocal + "/share";
        std::string why;
        const std::string failed = SaveDefaultDimension(
            host, "Temperature.conf", Dimension("Temperature", 20.0, 30.0, 3), &why);
        EXPECT_FALSE(failed.empty());
        EXPECT_NE(why.find(dotLocal), std::string::npos) << why;
        EXPECT_TRUE(std::filesystem::is_empty(target)) << "something was written in " << target;
    }
}

} // namespace
