#include "support/qt/Settings.h"

#include "support/MessageBox.h"
#include "support/PrivateFolder.h"
#include "support/ProgramTempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace support::qt {

namespace {

std::atomic<bool> g_unsavedReported{false};

// The user's settings, looked at after every write: when they go, and when
// Qt writes them on its own (the update request of the event loop).
class CheckedUserSettings final : public QSettings {
public:
    CheckedUserSettings()
        : QSettings(QSettings::UserScope, QString::fromLatin1(kOrganisation), ProgramName()) {}
    ~CheckedUserSettings() override { SavePreferences(*this); }

protected:
    bool event(QEvent* event) override {
        const bool update = event->type() == QEvent::UpdateRequest;
        const bool handled = QSettings::event(event);
        if (update && status() == QSettings::AccessError)
            ReportUnsavedPreferences(*this);
        return handled;
    }
};

void ShowUnsavedPreferences(const std::string& file) {
    AppMessageBox(MB_ICONEXCLAMATION,
                  "Warning!\n\nYour preferences cannot be saved: the file %s cannot be "
                  "written.\n\nSettings, folders and run numbers changed now are not kept for "
                  "the next start. Please ask your system administrator to make the file "
                  "writable for you.\n",
                  file.c_str());
}

void ShowUnreadableMachineFile(const std::string& file) {
    AppMessageBox(MB_ICONEXCLAMATION,
                  "Warning!\n\nThe machine-wide settings file %s cannot be read.\n\nThe "
                  "installation's values in it are not available to you. Please ask your system "
                  "administrator to make the file readable for you.\n",
                  file.c_str());
}

// The machine-wide file of the program, or of the organisation, that is
// there and cannot be read; "" when there is none. The user's settings read
// both beneath their own, and a failure to read them counts as theirs.
QString UnreadableMachineFile() {
    const QString organisation = QString::fromLatin1(kOrganisation);
    for (const QString& program : {ProgramName(), QString()}) {
        const QString name =
            program.isEmpty() ? QSettings(QSettings::SystemScope, organisation).fileName()
                              : MachineSettings(program)->fileName();
        if (!QFileInfo::exists(name))
            continue;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return name;
    }
    return {};
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the folder at path (reached) is one of uid's own that nobody else
// may write in: then it is closed to others (as made with the usual umask
// others may read it) and answered as reached; else "".
std::string CloseOwnFolder(const std::string& path, uid_t uid, std::string* why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 002) != 0 ||
        ((st.st_mode & 020) != 0 && !support::IsGroupPrivateTo(st.st_gid, uid)))
        return {};
    const support::ReachedFolder closed = support::ReachPrivateFolder(
        path, uid, support::PrivateFolderMaking::CheckOnly, /*closeOpen=*/true);
    if (closed.outcome == support::ReachedFolder::Outcome::Private)
        return closed.path;
    *why = closed.why;
    return {};
}

// The usual preferences folder as reached. Refused (answers "", with why):
// a way or a folder that another account holds or may change, as what is
// put there would be read. Where it cannot be had at all (a file in its
// way, a level that cannot be made) it stays as it is named (kept): nothing
// can be read there, and a write fails and is said.
std::string ReachUsualPreferencesFolder(const std::string& folder, uid_t uid, std::string* why,
                                        bool* kept) {
    using support::ReachedFolder;
    *kept = false;
    const ReachedFolder reached =
        support::ReachPrivateFolder(folder, uid, support::PrivateFolderMaking::MakeFolderAndWay);
    switch (reached.outcome) {
    case ReachedFolder::Outcome::Private:
        return reached.path;
    case ReachedFolder::Outcome::Unreachable:
        *kept = true;
        return folder;
    case ReachedFolder::Outcome::UnsafeWay:
        *why = reached.why;
        return {};
    case ReachedFolder::Outcome::NameHeld:
        break;
    }
    *why = reached.why;
    const std::string at = reached.path + "/" + folder.substr(folder.find_last_of('/') + 1);
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0)
        return {};
    if (!S_ISLNK(st.st_mode))
        return CloseOwnFolder(at, uid, why);
    // The user's own link (or root's) is gone through to the folder it
    // names, by the same rules.
    std::string target;
    if (st.st_uid != uid && st.st_uid != 0)
        return {};
    if (!support::ReachFolderOnTheWay(at, uid, &target, why) || CloseOwnFolder(target, uid, why).empty())
        return {};
    return at; // the settings name their files through the link
}

// The first preference file of the folder (the programs' files, "*.conf")
// or the organisation's file beside it that another account holds, as
// support::ForeignFileReason says it; "" when there is none.
std::string ForeignPreferenceFileIn(const std::string& folder, uid_t uid) {
    const std::string organisation = folder + ".conf";
    std::string why = support::ForeignFileReason(AT_FDCWD, organisation, organisation, uid);
    if (!why.empty())
        return why;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        why = support::ForeignFileReason(AT_FDCWD, folder + "/" + name, folder + "/" + name, uid);
        if (!why.empty())
            return why;
    }
    return {};
}

void UseUserSettingsBase(const std::string& base) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(base));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

} // namespace

PreferencesPlace KeepPreferencesPrivate() {
    const QString organisation = QString::fromLatin1(kOrganisation);
    const std::string usual =
        QFile::encodeName(
            QFileInfo(QSettings(QSettings::UserScope, organisation, ProgramName()).fileName())
                .absolutePath())
            .toStdString();
    const uid_t uid = geteuid();
    PreferencesPlace place;
    std::string why;
    bool kept = false;
    std::string reached = ReachUsualPreferencesFolder(usual, uid, &why, &kept);
    // A file in it that another account holds would be read, and written
    // through: the folder is then not used, as one that account holds.
    if (!reached.empty() && !kept) {
        why = ForeignPreferenceFileIn(reached, uid);
        if (!why.empty())
            reached.clear();
    }
    if (!reached.empty()) {
        if (!kept)
            UseUserSettingsBase(Parent(reached));
        place.folder = QFile::decodeName(QByteArray::fromStdString(reached));
        place.usual = true;
        return place;
    }
    // A private folder of the program's instead: the state folder, else the
    // temporary folder; the preferences' folder made in it.
    std::string base;
    std::string whyNot;
    const support::HeldFolder state = support::HoldProgramStateFolder(&whyNot);
    if (state.IsOpen()) {
        base = state.path;
    } else {
        base = support::ProgramTempFolder(&whyNot);
        place.emptiedAtRestart = true;
    }
    std::string folder;
    if (!base.empty()) {
        const support::ReachedFolder own = support::ReachPrivateFolder(
            base + "/" + kOrganisation, uid, support::PrivateFolderMaking::MakeFolder);
        if (own.outcome == support::ReachedFolder::Outcome::Private)
            folder = own.path;
        else
            whyNot = own.why;
    }
    place.why = QString::fromStdString(why);
    if (folder.empty()) {
        // Nowhere: nothing is read, and every write fails and is said.
        UseUserSettingsBase("/dev/null");
        support::ReportFolderNoticeOnce("the preferences are not read from or written to " + usual +
                                        " (" + why + "), and no private folder can take them (" +
                                        whyNot + "): changes are not kept");
        return place;
    }
    UseUserSettingsBase(Parent(folder));
    place.folder = QFile::decodeName(QByteArray::fromStdString(folder));
    support::ReportFolderNoticeOnce(
        "the preferences are not read from or written to " + usual + " (" + why +
        "): they are kept in " + folder +
        (place.emptiedAtRestart ? ", which the system empties at a restart" : ""));
    return place;
}

QString ProgramName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Quellmark") : name;
}

std::unique_ptr<QSettings> UserSettings() {
    return std::make_unique<CheckedUserSettings>();
}

std::unique_ptr<QSettings> MachineSettings(const QString& program) {
    return std::make_unique<QSettings>(QSettings::SystemScope, QString::fromLatin1(kOrganisation), program);
}

bool SavePreferences(QSettings& settings) {
    settings.sync();
    // Only a write that failed: a file that cannot be parsed is read as
    // far as it goes and written anew.
    if (settings.status() != QSettings::AccessError)
        return true;
    ReportUnsavedPreferences(settings);
    return false;
}

void ReportUnsavedPreferences(const QSettings& settings) {
    if (g_unsavedReported.exchange(true))
        return;
    // An unreadable machine-wide file is named as what it is, not as the
    // user's own file.
    const QString machine = UnreadableMachineFile();
    const bool own = machine.isEmpty();
    const std::string file =
        QDir::toNativeSeparators(own ? settings.fileName() : machine).toStdString();
    const auto show = own ? &ShowUnsavedPreferences : &ShowUnreadableMachineFile;
    QCoreApplication* app = QCoreApplication::instance();
    // Where an event loop runs, the box waits for it to come round: a
    // preference may be written in the middle of a window's own work.
    if (app != nullptr &&
        (QThread::currentThread() != app->thread() || QThread::currentThread()->loopLevel() > 0)) {
        QMetaObject::invokeMethod(app, [show, file] { show(file); }, Qt::QueuedConnection);
        return;
    }
    show(file);
}

bool UnsavedPreferencesReported() {
    return g_unsavedReported.load();
}

void ResetUnsavedPreferencesReport() {
    g_unsavedReported.store(false);
}

} // namespace support::qt
