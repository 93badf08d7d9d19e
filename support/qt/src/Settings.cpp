#include "support/qt/Settings.h"

#include "support/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <QThread>

#include <atomic>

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

} // namespace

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
