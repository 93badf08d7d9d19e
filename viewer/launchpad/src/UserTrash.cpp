/*
 * Moves a file, folder or link into the user's trash by renaming it, so nothing is copied or
 * deleted. MoveToUserTrash takes the trash folder from UserTrashFolder, makes its "files" and
 * "info" subfolders, reserves a free name by creating the info file, fills that in and only then
 * renames the source into "files". A failure after the reservation removes the info file again, so
 * no entry is left without its data. Failures come back as false with a readable reason.
 */
#include "viewer/launchpad/UserTrash.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launchpad {
namespace {

// Reads the global errno, so call it before any other system call can overwrite the value.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Makes folder and each missing folder above it with mode 0700. An existing
// folder is taken as it is.
bool MakePrivateFolder(const QString& folder, QString* why) {
    // The path is rebuilt from the root, so folder must be absolute; a relative one would be taken
    // as lying under "/".
    const QString clean = QDir::cleanPath(folder);
    QString built;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        built += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(built);
        struct stat info {};
        // stat follows links, so a link to a folder counts as a folder here.
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                *why = QStringLiteral("%1 is not a folder").arg(built);
                return false;
            }
            continue;
        }
        // EEXIST is accepted because another program may make the folder between the stat and this
        // call.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            *why = QStringLiteral("cannot make %1: %2").arg(built, Errno());
            return false;
        }
    }
    return true;
}

// Percent-encodes a path as the info file's Path key wants it (slashes kept).
QByteArray EncodedPath(const QString& path) {
    // A space becomes %20 and a line break %0A, so any file name stays on the one Path line.
    return QUrl::toPercentEncoding(path, "/");
}

} // namespace

QString UserTrashFolder() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored just as an unset one is.
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

bool MoveToUserTrash(const QString& path, QString* why) {
    QString unused;
    QString& reason = why ? *why : unused;
    const QFileInfo source(path);
    // exists() follows links and is false for a dangling one; the second test lets such a link be
    // trashed too.
    if (!source.exists() && !source.isSymLink()) {
        reason = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    const QString absolute = source.absoluteFilePath();
    const QString home = QDir::homePath();
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        reason = QStringLiteral("the account has no home folder");
        return false;
    }
    const QString trash = UserTrashFolder();
    const QString files = trash + QStringLiteral("/files");
    const QString info = trash + QStringLiteral("/info");
    if (!MakePrivateFolder(files, &reason) || !MakePrivateFolder(info, &reason)) {
        return false;
    }

    // The info file is made first and exclusively: it reserves the name, so
    // a file of the same name trashed before is kept.
    const QString name = source.fileName();
    // The number goes before the last extension: a second "run.tar.gz" becomes "run.tar.2.gz".
    // Names lacking a base or a suffix get it at the end, as in ".bashrc.2" or "notes.2".
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix();
    QString chosen;
    int descriptor = -1;
    for (int n = 1; n < 10000 && descriptor < 0; ++n) {
        chosen = n == 1 ? name
                        : (base.isEmpty() || suffix.isEmpty()
                               ? QStringLiteral("%1.%2").arg(name).arg(n)
                               : QStringLiteral("%1.%2.%3").arg(base).arg(n).arg(suffix));
        const QByteArray infoPath = QFile::encodeName(info + QLatin1Char('/') + chosen + QStringLiteral(".trashinfo"));
        const QByteArray filesPath = QFile::encodeName(files + QLatin1Char('/') + chosen);
        struct stat existing {};
        // Skips names whose data is present even if no info file goes with it; lstat also sees
        // dangling links.
        if (::lstat(filesPath.constData(), &existing) == 0) {
            continue;
        }
        // With O_EXCL only one process can create a given info file. EEXIST means the name is
        // taken and the loop tries the next number; other errors end the attempt.
        descriptor = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) {
            reason = QStringLiteral("cannot write in %1: %2").arg(info, Errno());
            return false;
        }
    }
    if (descriptor < 0) {
        reason = QStringLiteral("no free name in %1").arg(files);
        return false;
    }
    const QString infoFile = info + QLatin1Char('/') + chosen + QStringLiteral(".trashinfo");
    // The first 19 characters of the ISO date are yyyy-MM-ddTHH:mm:ss, in local time.
    const QByteArray text = QByteArrayLiteral("[Trash Info]\nPath=") + EncodedPath(absolute) +
                            QByteArrayLiteral("\nDeletionDate=") +
                            QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() +
                            QByteArrayLiteral("\n");
    // A short write counts as a failure too. The close is a separate statement so that it runs
    // either way, and its result matters because some file systems report write errors only then.
    const bool written = ::write(descriptor, text.constData(), static_cast<size_t>(text.size())) == text.size();
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed) {
        reason = QStringLiteral("cannot write in %1").arg(info);
        QFile::remove(infoFile);
        return false;
    }
    const QByteArray from = QFile::encodeName(absolute);
    const QByteArray to = QFile::encodeName(files + QLatin1Char('/') + chosen);
    // Never over a file of that name that came in meanwhile.
    int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // EINVAL comes from file systems that don't support the no-replace flag, ENOSYS from kernels
    // without the call; an lstat check before a plain rename then takes its place. Finding the
    // name occupied sets errno by hand, since the successful lstat leaves none for the message
    // below.
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat existing {};
        moved = ::lstat(to.constData(), &existing) == 0 ? (errno = EEXIST, -1) : ::rename(from.constData(), to.constData());
    }
    if (moved != 0) {
        // rename cannot cross file systems, and there is no fallback to copying: the source stays
        // where it was.
        reason = errno == EXDEV ? QStringLiteral("%1 is on another file system than the trash %2").arg(absolute, trash)
                                : QStringLiteral("cannot move %1 to %2: %3").arg(absolute, trash, Errno());
        QFile::remove(infoFile);
        return false;
    }
    return true;
}

} // namespace launchpad
