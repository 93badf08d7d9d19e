#pragma once
// The user's own folders the programs keep files in, found one way.

#include <QString>

namespace support::qt {

// The user's own data folder (the generic data location, e.g.
// ~/.local/share), below which the programs keep per-user files.
QString UserDataFolder();
// The folder of the user's own measurement defaults, below UserDataFolder
// (support/UserDefaults.h).
QString UserDimensionsFolder();

// The data folder of both programs, where measurements are kept: the
// control program's per-user setting "DataFolder", by default
// DefaultDataFolder(documents).
QString SharedDataFolder(const QString& documents = {});

// The data folder where the user has set none: documents + "/My Data"
// (documents empty: the system's documents folder) when no level of its way
// is one that another account holds or may change (a link of another
// account's at ~/Documents, a folder others may write in;
// support/PrivateFolder.h). Else "My Data" in the home folder on the same
// terms, else in the program's state folder; the start says so once.
QString DefaultDataFolder(const QString& documents = {});
// The data folder while it exists, else the home folder: where a save or a
// print with no better place goes.
QString DataFolderForSaves();

// Whether a save may propose folder: it exists, the user may write into it
// (as the system decides, for the effective user), and it is neither the
// programs' examples folder nor inside it.
bool MaySaveInto(const QString& folder);

// The folder a save or a print proposes for a file opened from sourcePath
// (empty: none) when the command would start in preferred (empty: where the
// dialog last was): a file opened from a folder the user may not save into
// (MaySaveInto) is saved into the data folder (DataFolderForSaves), and so
// is one whose preferred folder is such a folder; else preferred.
QString ProposedSaveFolder(const QString& sourcePath, const QString& preferred);

} // namespace support::qt
