/*
 * Chooses the folders where the user's data and saved files go. SharedDataFolder takes the
 * configured folder or else DefaultDataFolder, which avoids places that other accounts can change.
 * ProposedSaveFolder tests a candidate with MaySaveInto and falls back to DataFolderForSaves. The
 * functions only pick paths; the save and data folders they name may still have to be created.
 */
#include "support/qt/UserFolders.h"

#include "support/PrivateFolder.h"
#include "support/ProgramTempFolder.h"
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
    // The generic location carries no program name, so different programs of one user get the same
    // folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString UserDimensionsFolder() {
    return QString::fromStdString(support::UserDimensionsFolder(UserDataFolder().toStdString()));
}

QString SharedDataFolder(const QString& documents) {
    // The control program's own preference: both programs read one setting.
    const QSettings control(QSettings::UserScope, QString::fromLatin1(kOrganisation), QStringLiteral("Quellmark"));
    const QString folder = control.value(QStringLiteral("DataFolder")).toString();
    return folder.isEmpty() ? DefaultDataFolder(documents) : folder;
}

QString DefaultDataFolder(const QString& documents) {
    QString base =
        documents.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : documents;
    // Trailing slashes go, so "/home/ann//" becomes "/home/ann"; a lone "/" stays.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString usual = base + QStringLiteral("/My Data");
    const uid_t uid = geteuid();
    std::string why;
    // A true result means that others can change the path, and why then holds the reason for the
    // notice below.
    if (!support::WayOthersCanChange(QFile::encodeName(usual).toStdString(), uid, &why))
        return usual;
    // Beside the documents folder another account may change: the user's
    // own "My Data" in the home folder, else in the program's state folder.
    QString instead = QDir::homePath() + QStringLiteral("/My Data");
    // Asked without a reason, so why still explains the rejection of the usual folder.
    if (support::WayOthersCanChange(QFile::encodeName(instead).toStdString(), uid)) {
        std::string stateWhy;
        const support::HeldFolder state = support::HoldProgramStateFolder(&stateWhy);
        const std::string own = state.IsOpen() ? state.path : support::ProgramTempFolder();
        // With neither a state folder nor a temporary folder the result is an empty string, which
        // callers must expect.
        instead = own.empty() ? QString()
                              : QFile::decodeName(QByteArray::fromStdString(own)) + QStringLiteral("/My Data");
        if (!state.IsOpen() && !instead.isEmpty())
            why += "; the user has no state folder, and the temporary folder is emptied at a restart";
    }
    support::ReportFolderNoticeOnce(
        "the data folder " + QFile::encodeName(usual).toStdString() + " is not used (" + why +
        (instead.isEmpty() ? "), and no folder of the user's own can take the runs"
                           : "): runs are kept in " + QFile::encodeName(instead).toStdString()));
    return instead;
}

QString DataFolderForSaves() {
    const QString data = SharedDataFolder();
    // A data folder that does not exist yet is not offered; the home folder is used instead.
    return QFileInfo(data).isDir() ? data : QDir::homePath();
}

bool MaySaveInto(const QString& folder) {
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return false;
    // Creating a file needs both write and search permission on the folder. AT_EACCESS tests the
    // effective user, the one the save would run as.
    if (::faccessat(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const QString examples = ExamplesFolder();
    if (examples.isEmpty())
        return true;
    // Canonical paths resolve symbolic links, so a link into the examples is recognised too.
    const QString canonical = info.canonicalFilePath();
    const QString installed = QFileInfo(examples).canonicalFilePath();
    // The added slash keeps "/opt/examples2" from counting as inside "/opt/examples". An examples
    // folder that does not exist excludes nothing.
    return installed.isEmpty() ||
           (canonical != installed && !canonical.startsWith(installed + QLatin1Char('/')));
}

QString ProposedSaveFolder(const QString& sourcePath, const QString& preferred) {
    // The source's folder is only tested, never proposed itself. If it takes no saves, even a
    // usable preferred folder is passed over.
    if (!sourcePath.isEmpty() && !MaySaveInto(QFileInfo(sourcePath).absolutePath()))
        return DataFolderForSaves();
    if (!preferred.isEmpty() && !MaySaveInto(preferred))
        return DataFolderForSaves();
    // An empty preference comes back empty, leaving the choice to the caller.
    return preferred;
}

} // namespace support::qt
