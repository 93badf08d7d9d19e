/*
 * Reads from the machine's settings where the program's folders and the viewer are, and which
 * compliance flags are set. ReadInstallationValues stops at the first entry that is missing or
 * wrong and returns false with a complete text for the user in message; on success it also sets
 * QuellDir in the environment. An environment variable can redirect the settings folder, which has
 * to be applied before the settings are read.
 */
#include "shell/qt/InstallationValues.h"

#include "support/qt/AboutDlg.h"
#include "support/qt/Regulated.h"
#include "support/qt/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cstdlib>

namespace {

QString FileNameOf(const QSettings& settings) {
    return QDir::toNativeSeparators(settings.fileName());
}

bool FlagOn(const QSettings& settings, const char* key) {
    bool ok = false;
    // A missing entry or one that is no number counts as off, and so do 0 and negative numbers; 1
    // and 2 both count as on.
    const int value = settings.value(QLatin1String(key)).toInt(&ok);
    return ok && value > 0;
}

} // namespace

std::string InstallationAdvice() {
    return "No appropriate entry in the installation's settings could be found.\n"
           "Please reinstall the software and try again.\n\n"
           "If the problem persists, please contact technical support at " +
           CAboutDlg::SupportAddress().toStdString() + ".";
}

void ApplyMachineSettingsOverride() {
    support::qt::UseMachineSettingsFolder(qEnvironmentVariable("QM_MACHINE_SETTINGS"));
}

bool InstallationStartsInEmulator() {
    const std::unique_ptr<QSettings> settings = support::qt::MachineSettings();
    return FlagOn(*settings, "StartInEmulator");
}

bool ReadInstallationValues(InstallationValues& values, std::string& message) {
    const std::unique_ptr<QSettings> settings = support::qt::MachineSettings();
    const std::string file = FileNameOf(*settings).toStdString();
    const std::string advice = InstallationAdvice();
    // QSettings reports no error for a file that does not exist, so readability is tested as well.
    if (settings->status() != QSettings::NoError || !QFileInfo(settings->fileName()).isReadable()) {
        message = "Error!\n\nCould not open the settings file " + file + ".\n\n" + advice;
        return false;
    }
    // An entry of blanks alone counts as missing. On failure out is untouched and message is ready
    // to show.
    auto read = [&](const char* key, QString& out) {
        const QVariant value = settings->value(QLatin1String(key));
        if (!value.isValid() || value.toString().trimmed().isEmpty()) {
            message = "Error!\n\nCould not read the value " + std::string(key) +
                      " of the settings file " + file + ".\n\n" + advice;
            return false;
        }
        out = value.toString().trimmed();
        return true;
    };
    // values is filled while the checks go on, so after a false return it may already hold a
    // folder and must not be used.
    for (const char* key : {"ConfigDir", "DevicesDir"}) {
        QString folder;
        if (!read(key, folder))
            return false;
        if (!QFileInfo(folder).isDir()) {
            message = "Error!\n\nCan't find configuration directory: " + folder.toStdString() +
                      ".\n\n" + advice;
            return false;
        }
        (std::string(key) == "ConfigDir" ? values.configFolder : values.devicesFolder) =
            QFileInfo(folder).absoluteFilePath();
    }
    // The configuration files are named below <root>/Config: ConfigDir must
    // be that folder, or the program would read one and write another.
    if (QFileInfo(values.configFolder).fileName().compare(QStringLiteral("Config"),
                                                          Qt::CaseInsensitive) != 0) {
        message = "Error!\n\nCan't find configuration directory: " +
                  values.configFolder.toStdString() + " (a folder named Config is expected).\n\n" +
                  advice;
        return false;
    }
    if (!read("QelDataApp", values.viewerPath))
        return false;
    values.startInEmulator = FlagOn(*settings, "StartInEmulator");

    const std::unique_ptr<QSettings> maker = std::make_unique<QSettings>(
        QSettings::SystemScope, QString::fromLatin1(support::qt::kOrganisation), QString());
    // These flags are read from the organisation's system-wide settings, opened separately from
    // the machine settings above.
    values.gxpCompliant = FlagOn(*maker, "GXPCompliant");
    values.cfrCompliant = FlagOn(*maker, "CFRCompliant");
    values.cfrLocalAuthOnly = FlagOn(*maker, "CFRLocalAuthOnly");

    const QString root = QFileInfo(values.configFolder).absolutePath();
    // absolutePath gives the parent folder: for /opt/app/Config, QuellDir becomes /opt/app. The
    // last argument replaces a value already set.
    setenv("QuellDir", QFile::encodeName(root).constData(), 1);
    return true;
}
