#include "support/qt/Settings.h"

#include <QCoreApplication>

namespace support::qt {

QString ProgramName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Quellmark") : name;
}

std::unique_ptr<QSettings> UserSettings() {
    return std::make_unique<QSettings>(QSettings::UserScope, QString::fromLatin1(kOrganisation), ProgramName());
}

std::unique_ptr<QSettings> MachineSettings(const QString& program) {
    return std::make_unique<QSettings>(QSettings::SystemScope, QString::fromLatin1(kOrganisation), program);
}

} // namespace support::qt
