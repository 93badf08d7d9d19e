#include "support/qt/UserFolders.h"

#include "support/UserDefaults.h"

#include "support/qt/Help.h"
#include "support/qt/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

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

bool MaySaveInto(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return false;
    if (::faccessat(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const QString examples = ExamplesFolder();
    if (examples.isEmpty())
        return true;
    const QString canonical = info.canonicalFilePath();
    const QString installed = QFileInfo(examples).canonicalFilePath();
    return installed.isEmpty() ||
           (canonical != installed && !canonical.startsWith(installed + QLatin1Char('/')));
}

QString ProposedSaveFolder(const QString& sourcePath, const QString& preferred) {
    if (!sourcePath.isEmpty() && !MaySaveInto(QFileInfo(sourcePath).absolutePath()))
        return DataFolderForSaves();
    if (!preferred.isEmpty() && !MaySaveInto(preferred))
        return DataFolderForSaves();
    return preferred;
}

} // namespace support::qt
