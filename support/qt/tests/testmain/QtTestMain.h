#pragma once
// The main of every widget test program: one QApplication on the offscreen
// platform (unless the environment names another), with the user's and the
// machine-wide settings, the per-user data, state and runtime folders in a temporary folder
// of their own (test programs run side by side), which QM_TEST_SETTINGS_ROOT
// names to the tests, then every test.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qmtest {

// organization may be null: the application then has no organization name.
inline int RunWidgetTests(int argc, char** argv, const char* organization,
                          const char* application) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settingsRoot;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       settingsRoot.path() + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       settingsRoot.path() + "/system");
    setenv("XDG_DATA_HOME", (settingsRoot.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_STATE_HOME", (settingsRoot.path() + "/state").toLocal8Bit().constData(), 1);
    // A runtime folder of its own (0700, as the user's is): the programs a
    // test starts keep their local sockets and live link there, apart from
    // every other test's.
    const QString runtime = settingsRoot.path() + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    qputenv("QM_TEST_SETTINGS_ROOT", settingsRoot.path().toUtf8());
    QApplication app(argc, argv);
    if (organization != nullptr) {
        QApplication::setOrganizationName(QString::fromUtf8(organization));
    }
    QApplication::setApplicationName(QString::fromUtf8(application));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace qmtest
