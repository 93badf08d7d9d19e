#include "support/qt/UserFolders.h"

#include "support/UserDefaults.h"

#include "support/qt/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace support::qt {

QString UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString UserDimensionsFolder() {
    return QString::fromStdString(support::UserDimensionsFolder(UserDataFolder().toStdString()));
}

QString SharedDataFolder(const QString& documents) {
    const QString base =
        documents.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documents;
    const QString fallback = base + QStringLiteral("/My Data");
    // The control program's own preference: both programs read one setting.
    const QSettings control(QSettings::UserScope, QString::fromLatin1(kOrganisation), QStringLiteral("Quellmark"));
    const QString folder = control.value(QStringLiteral("DataFolder"), fallback).toString();
    return folder.isEmpty() ? fallback : folder;
}

QString DataFolderForSaves() {
    const QString data = SharedDataFolder();
    return QFileInfo(data).isDir() ? data : QDir::homePath();
}

} // namespace support::qt
