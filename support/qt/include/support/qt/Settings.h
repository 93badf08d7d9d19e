#pragma once
// The two settings stores of the programs: machine-wide values of the
// installation (system scope, read-only for the programs) and the user's own
// preferences (user scope), both under the organisation "Orvane Ltd".

#include <QSettings>
#include <QString>

#include <memory>

namespace support::qt {

inline constexpr char kOrganisation[] = "Orvane Ltd";

// The running program's name ("Quellmark" when the application has none).
QString ProgramName();

// The user's preferences of the running program.
std::unique_ptr<QSettings> UserSettings();

// The installation's machine-wide values of one program.
std::unique_ptr<QSettings> MachineSettings(const QString& program = QStringLiteral("Quellmark"));

} // namespace support::qt
