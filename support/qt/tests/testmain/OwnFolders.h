#pragma once
// What every test program's main does first: the user's and the machine-wide
// settings, and the per-user data, state and runtime folders, in a temporary
// folder of the process's own (test programs run side by side, and the
// programs a test starts keep their local sockets and live link in the
// runtime folder), which QM_TEST_SETTINGS_ROOT then names to the tests.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace qmtest {

inline void UseOwnFolders(const QTemporaryDir& root) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.path() + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root.path() + "/system");
    setenv("XDG_DATA_HOME", (root.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_STATE_HOME", (root.path() + "/state").toLocal8Bit().constData(), 1);
    // 0700, as the user's own runtime folder is.
    const QString runtime = root.path() + "/runtime";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    qputenv("QM_TEST_SETTINGS_ROOT", root.path().toUtf8());
}

} // namespace qmtest
