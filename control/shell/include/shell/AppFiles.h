#pragma once
// The control program's files in its temporary folder: the folder itself,
// the removal of stale temporary data store files and the rotation of the
// calibration-temperature log. Every file is named by its full path; the
// process's current folder is never changed.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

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

// The shutdown's stale-file patterns, in their order. The backups of runs
// ("tmp*.dsx") are not among them: one left in the folder is the copy of a
// run that was not stored, and it stays until the user removes it.
inline constexpr const char* kStaleTempPatterns[] = {"tmp*.dsa", "templ*.dsa"};

// ---- Instances sharing the temporary folder ----------------------------
//
// Every running instance holds a lock (flock) on its mark
// "instance-<pid>.lock" in the temporary folder for as long as it runs; the
// system lets go of it when the process ends, however it ends. The run
// templates an instance writes carry its pid in their names, so at start-up
// the templates of instances that no longer run can be told from those of
// one that does.

// "templ" + stamp + "-p" + pid + ".dsa".
std::string TemplateFileName(const std::string& stamp, pid_t pid);

class InstanceMark {
public:
    InstanceMark() = default;
    ~InstanceMark() { Release(); }
    InstanceMark(const InstanceMark&) = delete;
    InstanceMark& operator=(const InstanceMark&) = delete;
    // Makes and locks the mark of pid in folder; false when it cannot.
    bool Take(const std::string& folder, pid_t pid);
    // Removes the mark and lets go of it.
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_path;
};

// True when the instance of pid holds its mark in folder (an error while
// looking counts as running).
bool InstanceRuns(const std::string& folder, pid_t pid);

struct Leftovers {
    int templatesRemoved = 0;
    // The backups of runs in the folder ("tmp*.dsx"), full paths in name
    // order. They are never removed here.
    std::vector<std::string> backups;
};

// At start-up, with this instance's (own) mark taken: removes the templates
// of instances that no longer run and their marks; a template whose name
// carries no pid only when no other instance runs at all.
Leftovers TidyLeftovers(const std::string& folder, pid_t own);

// The backups not reported before: those missing from the folder's list of
// reported backups, which then holds the backups given (so a removed one
// drops out of it). Each backup is reported once.
std::vector<std::string> BackupsToReport(const std::string& folder,
                                         const std::vector<std::string>& backups);
// The list's name in the temporary folder.
inline constexpr char kReportedBackupsName[] = "reported-backups.txt";

// The message that says where the backups are.
std::string BackupsFoundText(const std::string& folder, const std::vector<std::string>& backups);

// A lower nice value for the process when the system allows it (never a
// real-time policy). Answers whether the priority was raised.
bool RaiseProcessPriority();
