#include "support/qt/UserFolders.h"

#include "support/UserDefaults.h"

#include <QStandardPaths>

namespace support::qt {

QString UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString UserDimensionsFolder() {
    return QString::fromStdString(support::UserDimensionsFolder(UserDataFolder().toStdString()));
}

} // namespace support::qt
