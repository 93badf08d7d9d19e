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

// ---- Where the user's preferences are kept -------------------------------
//
// Both programs keep their preferences in one folder, the user's
// configuration folder + "/Orvane Ltd" (beside it the organisation's file).
// The programs read from it, and write to it, only when it is reached as
// their own folders are (support/PrivateFolder.h): every level on its way
// the user's or root's and closed to other writers, the folder itself a real
// folder of the user's that nobody else may write in (one others may only
// read is closed). Else nothing is read from or written to it: the
// preferences are kept in the program's state folder, which outlives a
// restart, or, without one, in its temporary folder, which does not; the
// start says so once.
struct PreferencesPlace {
    QString folder;             // the folder that holds the preference files
    bool usual = false;         // it is the usual folder
    bool emptiedAtRestart = false;
    QString why;                // why the usual folder is not used
};

// Reaches the preferences' folder for the running user and has every
// QSettings of the user scope made later read and write there. Called at
// the start of each program, before a preference is read; answers where
// they are kept (an empty folder: nowhere, every write then fails and is
// said as ReportUnsavedPreferences says it).
PreferencesPlace KeepPreferencesPrivate();

// The installation's machine-wide values of one program.
std::unique_ptr<QSettings> MachineSettings(const QString& program = QStringLiteral("Quellmark"));

} // namespace support::qt
