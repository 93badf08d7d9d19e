#pragma once
// Where a user's own defaults for measurements are kept: the default
// dimension files that "Save as default" writes ("Temperature.conf",
// "Titration.conf", "Time.conf", the wavelength defaults), read before the
// installation's. One folder, named the same way by every part of the
// control program that reads or writes it, by its start-up (which makes it)
// and by its About box.

#include <functional>
#include <ostream>
#include <string>

namespace support {

// userDataFolder + "/Orvane/Quellmark/Dimensions"; empty when the user data
// folder is empty (no per-user folder known).
std::string UserDimensionsFolder(const std::string& userDataFolder);

// The folder is made, and written, only as the programs' own folders are
// reached (support/PrivateFolder.h): never through a folder or link that
// another account holds or may change, at any level. Where the way is such
// a one, the user's defaults are not kept: the installation's stay in use.

// Makes the defaults folder below userDataFolder with the missing folders
// on the way: "" when it is there, else why not.
std::string MakeUserDimensionsFolder(const std::string& userDataFolder);

// Writes file (a name) into that folder, made when missing, through the
// safe writer. False, with why, when the folder cannot be had that way or
// the file cannot be written.
bool WriteUserDefaultsFile(const std::string& userDataFolder, const std::string& file,
                           const std::function<void(std::ostream&)>& write, std::string* why);

// Whether the user's defaults file at path may be read: not when it, or
// the file it links to, is another account's (a link it made, a file of its
// own), as what it holds would be taken for the user's; that is said once
// on standard error (the installation's defaults stay in use). A file that
// is not there may be read (nothing is).
bool MayReadUserDefaultsFile(const std::string& path);

// The first lines of the box after a refused write of the user's defaults
// file (a full path), before the writer's reason: where a folder or link on
// the file's way is one another account can change, that is said, else the
// file is to be looked at.
std::string CannotSaveUserDefaultsText(const std::string& file);

} // namespace support
