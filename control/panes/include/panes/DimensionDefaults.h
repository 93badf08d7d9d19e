#pragma once
// Default dimensions kept as files ("Temperature.conf", "Titration.conf"):
// the user's own copy in the per-user data folder comes first, the
// installation's below the configuration root second. "Save as default"
// writes the user's copy and, for an administrator, the installation's,
// each through the safe writer.

#include "datamodel/Dimension.h"

#include <string>

class PaneHost;

enum class DefaultLoad {
    Loaded,   // a file opened and held a dimension of at least one value
    Missing,  // neither file opens
    Corrupt,  // the first file that opens holds no usable dimension
};

struct DimensionDefaultFile {
    DefaultLoad result = DefaultLoad::Missing;
    std::string path; // the file that was read (or found corrupt)
};

// The per-user path of a default file: user folder + "/Orvane/Quellmark/
// Dimensions/" + file; empty when the host knows no user folder.
std::string UserDimensionPath(const PaneHost& host, const std::string& file);
// The installation's path: ConfigPath("Dimensions/" + file).
std::string RootDimensionPath(const std::string& file);

// Reads the first of the two files that opens into out (out is changed only
// on Loaded).
DimensionDefaultFile LoadDefaultDimension(const PaneHost& host, const std::string& file,
                                          Dimension& out);

// Writes the dimension in its text form (C locale) to the installation's file when the host's user is an
// administrator (a failure there is skipped) and to the user's file
// (creating its folder); answers the user's path when that write failed,
// else empty; why (when given) then holds the writer's reason.
// The box text for a default dimension file that could not be written
// (file), with the writer's reason.
std::string CannotSaveDefaultDimensionText(const std::string& file, const std::string& why);

std::string SaveDefaultDimension(const PaneHost& host, const std::string& file,
                                 const Dimension& dimension, std::string* why = nullptr);
