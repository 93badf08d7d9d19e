// "Save as default" writes the user's defaults only on a way nobody else
// can change: with ~/.local a link of another account (or the user's link
// to a folder everybody may write in), the save is refused with the
// reason, and nothing is made or written where the link leads.

#include "panes/DimensionDefaults.h"
#include "panes/AdvMonoSetupModel.h"
#include "panes/TemperatureModel.h"

#include "FakePaneHost.h"
#include "FakeShuDevices.h"
#include "ScratchRoot.h"
#include "../../../support/tests/TempFolder.h"

#include "datamodel/Dimension.h"
#include "devices/EmuCirculators.h"
#include "support/MessageBox.h"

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

// The box of a refused "Save as default" says what is true: where a folder
// or link on the way is one another account can change, it says so, and
// does not send the user to look at the file's write protection.
TEST(UserDefaultsFolder, TheRefusalThroughALinkOfOthersSaysWhatIsWrong) {
    ScratchRoot scratch("defaults-box", {"home"});
    const bool root = geteuid() == 0;
    enum class Dialog { Temperature, Wavelength };
    for (const Dialog dialog : {Dialog::Temperature, Dialog::Wavelength}) {
        for (const bool others : {true, false}) {
            SCOPED_TRACE(std::string(dialog == Dialog::Temperature ? "temperature" : "wavelength") +
                         (others ? ", another account's link" : ", the user's link to an open folder"));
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
            support::RecordingPresenter boxes;
            support::ScopedMessagePresenter shown(&boxes);
            FakePaneHost host;
            host.userFolder = dotLocal + "/share";
            boxes.QueueAnswer(IDYES);
            if (dialog == Dialog::Temperature) {
                // No controller: its limits are the family's defaults.
                TemperatureMethodModel model(host, nullptr);
                model.rampEnabled = 1;
                model.Init();
                model.edits.start = 20;
                model.edits.stop = 30;
                model.SaveAsDefault();
            } else {
                AdvMonoSetupModel model;
                model.scanMode = 0;
                model.singleWavelength = 222;
                EXPECT_FALSE(model.SaveDefault(host.userFolder));
            }
            ASSERT_FALSE(boxes.Boxes().empty());
            const std::string text = boxes.Boxes().back().text;
            EXPECT_EQ(text.find("write protected"), std::string::npos) << text;
            EXPECT_NE(text.find("another account can change"), std::string::npos) << text;
            EXPECT_NE(text.find(dotLocal), std::string::npos) << text;
            EXPECT_TRUE(std::filesystem::is_empty(target)) << "something was written in " << target;
        }
    }
}

} // namespace
