/*
 * Reads the machine-wide settings that decide whether the programs run regulated, who counts as
 * administrator and which users are let in. Compliance switches and group names come from the
 * organisation-level settings, while the service password entries come from those of the program
 * Quellmark. The switches go into the shared flags returned by GetComplianceFlags, and the access
 * check reads one back from there. A change of settings folder affects only settings opened after
 * it.
 */
#include "support/qt/Regulated.h"

#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/ServicePassword.h"
#include "support/qt/Settings.h"

#include <QFileInfo>

namespace support::qt {

namespace {

// A missing or non-numeric value fails the conversion and counts as off, as do 0 and negative
// numbers: 1 and 2 are on, the text yes is off.
bool FlagOn(const QSettings& settings, const char* key) {
    bool ok = false;
    const int value = settings.value(QLatin1String(key)).toInt(&ok);
    return ok && value > 0;
}

// A name of blanks only is trimmed to nothing and so takes the fallback.
QString NamedGroup(const char* key, const char* fallback) {
    const QString name = MakerSettings()->value(QLatin1String(key)).toString().trimmed();
    return name.isEmpty() ? QString::fromLatin1(fallback) : name;
}

} // namespace

bool UseMachineSettingsFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    // Opened before setPath, so the flags come from the location in force until now and not from
    // the folder asked for.
    const QSettings installation(QSettings::SystemScope, QString::fromLatin1(kOrganisation));
    if (FlagOn(installation, "CFRCompliant") || FlagOn(installation, "GXPCompliant")) {
        support::DiagnosticLine() << "the machine-wide settings of " << folder.toStdString()
                                  << " are not taken: the installation's own ("
                                  << installation.fileName().toStdString()
                                  << ") run the programs in the regulated mode";
        return false;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, folder);
    return true;
}

std::unique_ptr<QSettings> MakerSettings() {
    return MachineSettings(QString());
}

QString MachineSettingsFolder() {
    return QFileInfo(MachineSettings()->fileName()).absolutePath();
}

QString AccessListPath() {
    return MachineSettingsFolder() + QStringLiteral("/ACL.txt");
}

QString UserGroupName() {
    return NamedGroup("UserGroup", kDefaultUserGroup);
}

QString AdministratorGroupName() {
    return NamedGroup("AdministratorGroup", kDefaultAdministratorGroup);
}

void LoadComplianceFlags(const GroupDirectory& directory) {
    ComplianceFlags* flags = GetComplianceFlags();
    flags->administrator =
        IsUserAdministrator(AdministratorGroupName().toStdString(), directory) ? 1 : 0;
    const std::unique_ptr<QSettings> maker = MakerSettings();
    flags->gxpCompliant = FlagOn(*maker, "GXPCompliant") ? 1 : 0;
    flags->cfrCompliant = FlagOn(*maker, "CFRCompliant") ? 1 : 0;
    flags->cfrLocalAuthOnly = FlagOn(*maker, "CFRLocalAuthOnly") ? 1 : 0;
}

// LoadComplianceFlags has to run first, because the local-only choice is taken from the shared
// flags and not read from the settings here.
bool CheckInstallationUserAccess(const GroupDirectory& directory) {
    AccessSources sources;
    sources.accessList = QFile::encodeName(AccessListPath()).toStdString();
    sources.groups = directory;
    return CheckUserAccess(UserGroupName().toStdString(),
                           GetComplianceFlags()->cfrLocalAuthOnly != 0, sources);
}

void ReadServicePasswordHashes(std::string& password, std::string& defaultPassword) {
    const std::unique_ptr<QSettings> settings = MachineSettings(QStringLiteral("Quellmark"));
    settings->beginGroup(QStringLiteral("Service"));
    password = settings->value(QStringLiteral("Password")).toString().toStdString();
    defaultPassword = settings->value(QStringLiteral("DefaultPassword")).toString().toStdString();
    settings->endGroup();
}

bool ServicePasswordMatches(const std::string& typed) {
    std::string password, defaultPassword;
    ReadServicePasswordHashes(password, defaultPassword);
    return CheckServicePassword(typed, password, defaultPassword);
}

} // namespace support::qt
