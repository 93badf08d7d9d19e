#pragma once
// The process's user settings in a folder of a test's own; the test main's
// folder (QM_TEST_SETTINGS_ROOT + "/user") is put back when the object goes.

#include <QSettings>
#include <QString>

#include <string>

namespace qmtest {

class UserScopeIn {
public:
    explicit UserScopeIn(const std::string& folder) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder));
    }
    ~UserScopeIn() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           qEnvironmentVariable("QM_TEST_SETTINGS_ROOT") + "/user");
    }
    UserScopeIn(const UserScopeIn&) = delete;
    UserScopeIn& operator=(const UserScopeIn&) = delete;
};

} // namespace qmtest
