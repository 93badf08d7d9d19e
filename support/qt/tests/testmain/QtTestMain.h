#pragma once
// The main of every widget test program: one QApplication on the offscreen
// platform (unless the environment names another), in folders of the
// process's own (UseOwnFolders), then every test.

#include "OwnFolders.h"

#include <QApplication>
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
    UseOwnFolders(settingsRoot);
    QApplication app(argc, argv);
    if (organization != nullptr) {
        QApplication::setOrganizationName(QString::fromUtf8(organization));
    }
    QApplication::setApplicationName(QString::fromUtf8(application));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace qmtest
