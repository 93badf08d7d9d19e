#pragma once
// Where a user's own defaults for measurements are kept: the default
// dimension files that "Save as default" writes ("Temperature.conf",
// "Titration.conf", "Time.conf", the wavelength defaults), read before the
// installation's. One folder, named the same way by every part of the
// control program that reads or writes it, by its start-up (which makes it)
// and by its About box.

#include <string>

namespace support {

// userDataFolder + "/Orvane/Quellmark/Dimensions"; empty when the user data
// folder is empty (no per-user folder known).
std::string UserDimensionsFolder(const std::string& userDataFolder);

} // namespace support
