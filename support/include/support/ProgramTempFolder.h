#pragma once
// The program's own temporary folder, shared by the control program's shell
// (stale data files, the calibration-temperature log), the monochromator's
// temperature log and the acquisition engines (stopped-flow drive profiles).

#include <sys/types.h>

#include <string>

namespace support {

// The folder temporary folders are made in: $TMPDIR, "/tmp" when it is not
// set or empty, without trailing slashes.
std::string TempFolderBase();

// The program's temporary folder below base ("/tmp" when empty or null):
// base + "/Quellmark" when that is a folder (not a link) of uid's own, made
// with mode 0700 when missing, else base + "/Quellmark-<uid>" on the same
// terms. "" when neither can be had; why then says what was wrong.
std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why = nullptr);

// The same below TempFolderBase() for the user running the process.
std::string ProgramTempFolder(std::string* why = nullptr);

} // namespace support
