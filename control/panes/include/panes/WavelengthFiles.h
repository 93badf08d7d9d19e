#pragma once
// Wavelength files ("*.conf"): one Wavelength axis in the data store's
// dimension text form (name line, count line, the values joined by ","),
// written with CR LF line ends through the safe writer. The default axis
// lives twice, in the user's data folder and below the configuration root;
// the pages read the user's copy first.

#include "datamodel/Dimension.h"

#include <string>

inline constexpr char kWavelengthDefaultsFile[] = "Wavelength.conf";

// The user's copy: userFolder + "/Orvane/Quellmark/Dimensions/Wavelength.conf";
// empty for an empty folder.
std::string UserWavelengthDefaultsPath(const std::string& userFolder);
// The configuration root's copy: ConfigPath("Dimensions/Wavelength.conf").
std::string ConfigWavelengthDefaultsPath();

enum class WavelengthFileRead { Ok, CannotOpen, Unreadable };

// Reads one axis; on Unreadable, error holds the reader's message (empty
// when the text simply did not parse). out is only replaced on Ok.
WavelengthFileRead ReadWavelengthFile(const std::string& path, Dimension& out,
                                      std::string* error = nullptr);
// Writes the axis (creating the file's folder when it is missing); false
// when the file cannot be written, the old file then stays whole, and why
// (when given) holds the writer's reason.
bool WriteWavelengthFile(const std::string& path, const Dimension& axis,
                         std::string* why = nullptr);
// Writes the axis as the user's wavelength defaults below userFolder (the
// user data folder), the folder reached as support/UserDefaults.h says:
// never through a folder or link that another account holds or may change.
bool WriteUserWavelengthDefaults(const std::string& userFolder, const Dimension& axis,
                                 std::string* why = nullptr);
