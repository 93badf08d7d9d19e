// The program's start and the user's own preferences: the installation may
// choose the emulated instrument without a word in the user's preferences,
// a normal start says nothing the user must act on, and a preferences file
// that cannot be written is said once.

#include "testmain/UserScopeIn.h"
#include "EmulatedProgram.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/ZirvanXPView.h"

#include "support/Diagnostics.h"
#include "support/qt/Settings.h"

#include "../../../../support/tests/TempFolder.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

QString UserFile() {
    return qEnvironmentVariable("QM_TEST_SETTINGS_ROOT") + "/user/Orvane Ltd/Quellmark.conf";
}

using qmtest::UserScopeIn;

void Exit(programtest::EmulatedProgram& program) {
    ConfirmExit() = false;
    EXPECT_TRUE(program.Frame()->close());
    EXPECT_EQ(program.App().Shutdown(), 0);
    ConfirmExit() = true;
}

TEST(UserPreferencesStart, TheInstallationChoosesTheEmulatorAndTheUsersPreferenceStaysTheirs) {
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"),
                       {{"StartInEmulator", 1}});
    {
        // The user has never started the program.
        QSettings user(UserFile(), QSettings::IniFormat);
        user.clear();
    }
    support::qt::ResetUnsavedPreferencesReport();
    support::ScopedDiagnosticCapture diagnostics;
    {
        programtest::EmulatedProgram program;
        ASSERT_TRUE(program.Start()) << program.Boxes();
        EXPECT_TRUE(program.App().IsEmulation());
        EXPECT_TRUE(program.App().Installation().startInEmulator);
        EXPECT_EQ(program.Presenter().Count(), 0u) << program.Boxes();
        // A run asks for the computer to stay awake; where it cannot be,
        // that is said once, not at every run.
        const std::function<void()> keepAwake = program.Frame()->View()->Context().keepAwake;
        ASSERT_TRUE(keepAwake);
        const size_t before = diagnostics.Lines().size();
        for (int run = 0; run < 3; ++run)
            keepAwake();
        EXPECT_LE(diagnostics.Lines().size(), before + 1) << diagnostics.Text();
        diagnostics.Clear();
        Exit(program);
    }
    // The installation's choice is not written into the user's preferences.
    QSettings user(UserFile(), QSettings::IniFormat);
    EXPECT_EQ(user.value(QStringLiteral("Preferences/StartInEmulator")).toInt(), 0);
    // Nothing the user can act on is said on a normal start (or its end),
    // whatever the machine allows (system bus, priority).
    for (const std::string& line : diagnostics.Lines()) {
        EXPECT_EQ(line.find("not kept awake"), std::string::npos) << line;
        EXPECT_EQ(line.find("priority"), std::string::npos) << line;
    }
}

TEST(UserPreferencesStart, APreferencesFileThatCannotBeWrittenIsSaidOnce) {
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"),
                       {{"StartInEmulator", 1}});
    support::qt::ResetUnsavedPreferencesReport();
    // A file stands where the user's settings folder would be.
    testsupport::TempFolder folder("qmprefstart");
    UserScopeIn scope(folder.Put("config", "not a folder") + "/user");
    {
        programtest::EmulatedProgram program;
        ASSERT_TRUE(program.Start()) << program.Boxes();
        // More writes: the preferences sheet's OK and the default unit.
        AppServices* services = AppServices::Instance();
        ASSERT_NE(services, nullptr);
        EXPECT_FALSE(services->SavePreferences(services->Preferences()));
        services->SetDefaultShu(2);
        QCoreApplication::sendPostedEvents(); // a box queued to the event loop comes round
        const auto boxes = program.Presenter().Boxes();
        ASSERT_EQ(boxes.size(), 1u) << program.Boxes();
        EXPECT_NE(boxes[0].text.find("Your preferences cannot be saved"), std::string::npos);
        EXPECT_NE(boxes[0].text.find(folder.PathOf("config")), std::string::npos) << boxes[0].text;
        Exit(program);
        EXPECT_EQ(program.Presenter().Count(), 1u) << program.Boxes();
    }
    support::qt::ResetUnsavedPreferencesReport();
}

} // namespace
