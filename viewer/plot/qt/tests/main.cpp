// The picture tests run inside one QGuiApplication on the offscreen platform,
// in folders of the process's own (UseOwnFolders): the platform asks for the
// user's runtime folder, which Qt would otherwise make below /tmp and leave.

#include <testmain/OwnFolders.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir settingsRoot;
    qmtest::UseOwnFolders(settingsRoot);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
