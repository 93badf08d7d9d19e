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
// control program's per-user setting "DataFolder", by default documents +
// "/My Data" (documents empty: the system's documents folder).
QString SharedDataFolder(const QString& documents = {});
// The data folder while it exists, else the home folder: where a save or a
// print with no better place goes.
QString DataFolderForSaves();

} // namespace support::qt
