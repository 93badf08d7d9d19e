#pragma once
// Removal of the files of a folder whose names match a wildcard.

#include <string>

// pattern: a folder, a '/', and a shell wildcard name ("/tmp/Q/RamTX*.dsx").
// Deletes every regular file (not a folder, link or other entry) of the
// folder whose name matches the wildcard (fnmatch; a leading '.' must be
// matched explicitly). Answers how many were deleted; a deletion that fails
// is skipped. 0 when nothing matches or the folder cannot be read.
int DeleteMatchingFiles(const std::string& pattern);
