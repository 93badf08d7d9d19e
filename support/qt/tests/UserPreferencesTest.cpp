// The user's preferences file: one that cannot be written is said once,
// however many preferences are written after it.

#include "testmain/UserScopeIn.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include "../../tests/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::qt::UserSettings;

using qmtest::UserScopeIn;

class UserPreferences : public ::testing::Test {
protected:
    void SetUp() override { support::qt::ResetUnsavedPreferencesReport(); }
    void TearDown() override { support::qt::ResetUnsavedPreferencesReport(); }

    support::RecordingPresenter m_presenter;
    support::ScopedMessagePresenter m_installed{&m_presenter};
    testsupport::TempFolder m_folder{"qmprefs"};
};

TEST_F(UserPreferences, AFileThatCannotBeWrittenIsSaidOnce) {
    struct Case {
        const char* what;
        // Makes the obstacle in the folder; answers the user settings folder.
        std::string (*make)(const testsupport::TempFolder&);
    };
    const Case cases[] = {
        {"a file where the settings folder would be",
         [](const testsupport::TempFolder& f) { return f.Put("config", "not a folder") + "/user"; }},
        {"a folder where the settings file would be",
         [](const testsupport::TempFolder& f) {
             QDir().mkpath(QString::fromStdString(f.PathOf("config/Orvane Ltd/Quellmark.conf")));
             return f.PathOf("config");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.Clear();
        support::qt::ResetUnsavedPreferencesReport();
        testsupport::TempFolder folder("qmprefs");
        UserScopeIn scope(c.make(folder));

        EXPECT_FALSE(UserSettings()->value(QStringLiteral("Preferences/DefaultDirectory")).isValid());
        // Every kind of write: a setting let go, one saved, one kept open.
        for (int i = 0; i < 3; ++i)
            UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), i);
        {
            const auto settings = UserSettings();
            settings->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
            EXPECT_FALSE(support::qt::SavePreferences(*settings));
        }
        QCoreApplication::sendPostedEvents();

        ASSERT_EQ(m_presenter.Count(), 1u);
        const std::string text = m_presenter.Boxes()[0].text;
        EXPECT_EQ(text.rfind("Warning!", 0), 0u) << text;
        EXPECT_NE(text.find("cannot be saved"), std::string::npos) << text;
        EXPECT_NE(text.find("Orvane Ltd/Quellmark.conf"), std::string::npos) << text;
        EXPECT_TRUE(support::qt::UnsavedPreferencesReported());
    }
}

// The machine-wide file beneath the user's preferences that cannot be read
// (a folder at its name stands in for one closed to the user: root reads
// any file) is named as the machine-wide file; the user's own file is
// written and not said to be unsaved.
TEST_F(UserPreferences, AnUnreadableMachineWideFileIsNamedAsSuch) {
    struct Case {
        const char* what;
        const char* machineFile; // below the system folder
        bool folder;             // a folder at the name, else a file of mode 0
    };
    std::vector<Case> cases = {
        {"the program's file", "Orvane Ltd/Quellmark.conf", true},
        {"the organisation's file", "Orvane Ltd.conf", true},
    };
    if (geteuid() != 0)
        cases.push_back({"a file closed to the user", "Orvane Ltd/Quellmark.conf", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_presenter.Clear();
        support::qt::ResetUnsavedPreferencesReport();
        testsupport::TempFolder folder("qmprefs");
        const std::string machine = folder.PathOf("system/" + std::string(c.machineFile));
        if (c.folder) {
            QDir().mkpath(QString::fromStdString(machine));
        } else {
            folder.Put("system/" + std::string(c.machineFile), "[General]\nConfigDir=/q\n");
            ::chmod(machine.c_str(), 0);
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           QString::fromStdString(folder.PathOf("system")));
        struct PutBack {
            ~PutBack() {
                QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                                   qEnvironmentVariable("QM_TEST_SETTINGS_ROOT") + "/system");
            }
        } putBack;
        UserScopeIn scope(folder.PathOf("config"));

        UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), QStringLiteral("/data"));
        {
            const auto settings = UserSettings();
            settings->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
            support::qt::SavePreferences(*settings);
        }
        QCoreApplication::sendPostedEvents();

        ASSERT_EQ(m_presenter.Count(), 1u);
        const std::string text = m_presenter.Boxes()[0].text;
        EXPECT_NE(text.find("machine-wide settings file " + machine + " cannot be read"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("cannot be saved"), std::string::npos) << text;
        QSettings written(QString::fromStdString(folder.PathOf("config/Orvane Ltd/Quellmark.conf")),
                          QSettings::IniFormat);
        EXPECT_EQ(written.value(QStringLiteral("Preferences/DefaultDirectory")).toString(),
                  QStringLiteral("/data"));
    }
}

TEST_F(UserPreferences, AWritableFileIsWrittenWithoutAWord) {
    UserScopeIn scope(m_folder.PathOf("config"));
    UserSettings()->setValue(QStringLiteral("Preferences/DefaultDirectory"), QStringLiteral("/data"));
    {
        const auto settings = UserSettings();
        settings->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
        EXPECT_TRUE(support::qt::SavePreferences(*settings));
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_presenter.Count(), 0u);
    EXPECT_FALSE(support::qt::UnsavedPreferencesReported());
    QSettings written(QString::fromStdString(m_folder.PathOf("config/Orvane Ltd/Quellmark.conf")),
                      QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("Preferences/DefaultDirectory")).toString(),
              QStringLiteral("/data"));
    EXPECT_EQ(written.value(QStringLiteral("Preferences/SingleWindow")).toInt(), 0);
}

} // namespace
