// The launch-pad tests run inside one QApplication on the offscreen
// platform, with the user's and the machine-wide settings in a folder of
// their own.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settingsRoot;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsRoot.path() + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsRoot.path() + "/system");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane Ltd"));
    QApplication::setApplicationName(QStringLiteral("Qel-Data Viewer"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
