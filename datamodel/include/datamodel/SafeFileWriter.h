#pragma once
// Writing a file so that a failed write never damages the file already there:
// the content goes to a new temporary file in the same folder, is flushed to
// the disk and then renamed over the target in one step.

#include <functional>
#include <ostream>
#include <string>

// Calls write with a binary stream on a temporary file next to path; when
// write returns normally and every byte reached the disk, renames the
// temporary file to path and returns true. Returns false, and leaves any file
// at path as it was, when the temporary file cannot be created, written,
// synchronised or renamed. An exception from write removes the temporary file
// and propagates.
bool WriteFileSafely(const std::string& path, const std::function<void(std::ostream&)>& write);
