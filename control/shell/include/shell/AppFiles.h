#pragma once
// The control program's files in its temporary folder: the folder itself,
// the removal of stale temporary data store files and the rotation of the
// calibration-temperature log. Every file is named by its full path; the
// process's current folder is never changed.

#include <sys/types.h>

#include <chrono>
#include <string>

// The program's temporary folder below base ($TMPDIR, "/tmp" when empty or
// null): base + "/Quellmark" when that is a folder of the user's own (made
// with mode 0700 when missing), else base + "/Quellmark-<uid>" on the same
// terms. "" when neither can be had; why then says what was wrong.
std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why = nullptr);

// Files of the temporary folder older than this many whole days are stale.
inline constexpr int kStaleFileDays = 14;

// Deletes every entry of folder that matches the shell pattern (fnmatch,
// "tmp*.dsx"), is not a folder and whose last write lies more than
// kStaleFileDays whole days before now (whole seconds of the age divided by
// 86400, greater than 14). The folder is made when missing. Answers how many
// were deleted; -1 when folder is empty or cannot be had.
int DeleteStaleFiles(const std::string& folder, const std::string& pattern,
                     std::chrono::system_clock::time_point now);

// The log of calibration temperatures in the temporary folder.
inline constexpr char kTemperatureLogName[] = "CalTempr.LOG";

// Renames folder/CalTempr.LOG to folder/CalTempr<%Y%m%d_%H%M%S of now, local
// time>.LOG, then deletes the stale "CalTempr*.LOG" files. False when the
// folder cannot be had or there was no log to rename.
bool RotateTemperatureLog(const std::string& folder, std::chrono::system_clock::time_point now);

// The start-up's and shutdown's stale-file patterns, in their order.
inline constexpr const char* kStaleTempPatterns[] = {"tmp*.dsa", "templ*.dsa", "tmp*.dsx"};

// A lower nice value for the process when the system allows it (never a
// real-time policy). Answers whether the priority was raised.
bool RaiseProcessPriority();
