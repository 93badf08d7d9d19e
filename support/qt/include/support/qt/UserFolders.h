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

} // namespace support::qt
