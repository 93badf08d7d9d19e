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

// The user's preferences of the running program, in the user's own
// configuration folder. Whatever is set through it is written when it goes
// (or when Qt writes it on its own while the event loop runs); a write that
// fails is reported through ReportUnsavedPreferences.
std::unique_ptr<QSettings> UserSettings();

// Writes what settings holds and answers whether it is saved; a write that
// fails is reported through ReportUnsavedPreferences.
bool SavePreferences(QSettings& settings);

// Tells the user once per process that the preferences file cannot be
// written (the settings' file name), so changes are not kept - or, when it
// is the machine-wide file beneath them that cannot be read, that this file
// cannot be read (its name): one box,
// shown at once when no event loop runs on the calling thread, else queued
// to the application's event loop. Later failures say nothing more.
void ReportUnsavedPreferences(const QSettings& settings);
// Whether the box has been asked for; the next failure is said again after
// ResetUnsavedPreferencesReport (tests).
bool UnsavedPreferencesReported();
void ResetUnsavedPreferencesReport();

// The installation's machine-wide values of one program.
std::unique_ptr<QSettings> MachineSettings(const QString& program = QStringLiteral("Quellmark"));

} // namespace support::qt
