#pragma once
// The control program's files in its temporary folder: the folder itself,
// the removal of stale temporary data store files and the rotation of the
// calibration-temperature log. Every file is named by its full path; the
// process's current folder is never changed.

#include "shell/PreferenceRecord.h"
#include "support/PrivateFolder.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The program's temporary folder below base ($TMPDIR, "/tmp" when empty or
// null): base + "/Quellmark" when that is a private folder of the user's own
// (made with mode 0700 when missing), else base + "/Quellmark-<uid>" on the
// same terms, else a private folder of the user's beside them (made by
// mkdtemp, found again by the next start): a name held by another account
// never keeps the program from starting. "" when none can be had; why then
// says what was wrong.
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

// The mark is made, and removed, in the folder as it was taken, held open:
// a folder put under the folder's name later gets no mark and loses nothing.
class InstanceMark {
public:
    InstanceMark() = default;
    ~InstanceMark() { Release(); }
    InstanceMark(const InstanceMark&) = delete;
    InstanceMark& operator=(const InstanceMark&) = delete;
    // Makes and locks the mark of pid in the folder held (as the program's
    // folders are reached, support/PrivateFolder.h); false when it cannot.
    bool Take(const support::HeldFolder& folder, pid_t pid);
    // The same in the folder at that path, held open from now on.
    bool Take(const std::string& folder, pid_t pid);
    // Removes the mark and lets go of it.
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    support::HeldFolder m_folder;
    std::string m_name;
};

// True when the instance of pid holds its mark in folder (an error while
// looking counts as running).
bool InstanceRuns(const std::string& folder, pid_t pid);

// ---- Backups of runs that were stored ------------------------------------
//
// The backup of a run that was then stored whole in the data folder is
// renamed to say so: "-p<pid>" + kStoredBackupEnd takes the place of its
// ".dsx". Such a copy is no one's only copy: the program that wrote it
// removes it when it ends, and a start removes those whose program no
// longer runs (one that was killed or logged out) instead of reporting them.
inline constexpr char kStoredBackupEnd[] = "-stored.dsx";

// Whether name (without its folder) is the backup of a stored run.
bool IsStoredBackupName(const std::string& name);

// Renames the backup at path so that it says its run is stored (pid: the
// program's). Answers the new path; where the name cannot be had the copy
// is removed (its run is whole in the data folder) and "" is answered.
std::string MarkBackupStored(const std::string& path, pid_t pid);
// The same for the backup name in the folder held open as folderFd (its
// path folderPath, for the answer).
std::string MarkBackupStoredIn(int folderFd, const std::string& folderPath, const std::string& name,
                               pid_t pid);

struct Leftovers {
    int templatesRemoved = 0;
    // The backups of stored runs whose program no longer runs: removed
    // (those found stored whole in a data folder among them).
    int storedBackupsRemoved = 0;
    // The backups of runs in the folder ("tmp*.dsx") of programs that no
    // longer run, full paths in name order, those of stored runs left out.
    // They are never removed here.
    std::vector<std::string> backups;
    // The backups that may belong to a program that still runs: those whose
    // name carries the pid ("-p<pid>" before ".", "_" or "-") of an instance
    // that holds its mark in the folder, and, while any other instance runs,
    // those whose name carries no pid. This start has written none yet, so
    // one under its own pid is from an earlier session.
    std::vector<std::string> backupsInUse;
};

// At start-up, with this instance's (own) mark taken: removes the templates
// of instances that no longer run and their marks, and the backups of stored
// runs of instances that no longer run; a template whose name carries no pid
// only when no other instance runs at all. A backup of an ended program
// whose name does not say its run was stored counts as the backup of a
// stored run too when one of dataFolders (where runs are stored) holds that
// run whole (StoredCopyOf): the program ended after it stored the run and
// before it renamed the backup.
Leftovers TidyLeftovers(const std::string& folder, pid_t own,
                        const std::vector<std::string>& dataFolders = {});

// The file in one of dataFolders (not below them) that holds the run of the
// backup at path whole: a regular file of the same size and the same bytes
// (the backup and the stored file are written from the same store), neither
// the backup itself under another name nor a link, not a hidden file nor a
// temporary one of the safe writer, and no backup ("tmp<date>_<time>...dsx",
// in whatever folder). Only files of the backup's size are read; the data
// folders are listed once for all the backups of one tidying. The file and
// its folder are flushed to the disk before it is answered, so that the run
// outlasts a power cut once its backup is removed. "" when there is none,
// or when a folder or a file cannot be read or flushed.
std::string StoredCopyOf(const std::string& path, const std::vector<std::string>& dataFolders);

// The backups not reported before: those missing from the folder's list of
// reported backups. The list keeps only what it holds of backups and inUse
// (so a removed one drops out of it); nothing joins it here.
std::vector<std::string> UnreportedBackups(const std::string& folder,
                                           const std::vector<std::string>& backups,
                                           const std::vector<std::string>& inUse = {});
// Adds backups (full paths in folder) to the folder's list of reported
// backups: called once the box that names them was shown, so that a
// program that ends before (killed, or the box never up) names them again
// at its next start.
void MarkBackupsReported(const std::string& folder, const std::vector<std::string>& backups);
// UnreportedBackups, then MarkBackupsReported with them: where nobody is to
// be shown them first. Each backup is reported once.
std::vector<std::string> BackupsToReport(const std::string& folder,
                                         const std::vector<std::string>& backups,
                                         const std::vector<std::string>& inUse = {});
// The list's name in the folder of the backups.
inline constexpr char kReportedBackupsName[] = "reported-backups.txt";

// Backups found in one folder, full paths.
struct FoundBackups {
    std::string folder;
    std::vector<std::string> backups;
    // The folder is the temporary one, which the system empties at a restart.
    bool emptiedAtRestart = false;
};

// At start-up, with this instance's marks taken in both folders: tidies the
// temporary folder and the backup folder (the state folder that outlives a
// restart; the temporary folder when it is the same or empty) and answers
// the backups to report: those of programs that no longer run in the backup
// folder, then those an earlier version left in the temporary folder, each
// once. Folders without any are left out. dataFolders: where runs are
// stored (TidyLeftovers). None of them counts as reported until
// MarkBackupsReported(found) says their box was shown.
std::vector<FoundBackups> BackupsAtStartUp(const std::string& tempFolder,
                                           const std::string& backupFolder, pid_t own,
                                           const std::vector<std::string>& dataFolders = {});

// Adds the backups of found to their folders' lists of reported backups.
void MarkBackupsReported(const std::vector<FoundBackups>& found);

// The message that says where the backups are and how their runs get into
// the data folder. With dataFolder it ends in the question whether to store
// them there now (StoreBackupsInDataFolder).
std::string BackupsFoundText(const std::vector<FoundBackups>& found, const std::string& dataFolder = {});
std::string BackupsFoundText(const std::string& folder, const std::vector<std::string>& backups);

// One backup offered at start-up, once the user chose to store it.
struct StoredBackup {
    std::string backup; // the backup's path as found
    std::string stored; // the run's path in the data folder; "" when not stored
    std::string why;    // why not, when not
};
// Stores the run of each backup of found in dataFolder (made when missing)
// as a run is stored: under the first free name of seed from index on
// (FirstFreeIndex), never replacing a file, the backup's bytes as they are
// (its values, marks and remarks unchanged). A stored backup is removed (its
// run is whole in the data folder; where it cannot be removed it is marked
// stored with pid, and a later start removes it); one that cannot be stored
// stays as it was and is offered again.
std::vector<StoredBackup> StoreBackupsInDataFolder(const std::vector<FoundBackups>& found,
                                                   const std::string& dataFolder, const std::string& seed,
                                                   int index, pid_t pid);
// The same, each under the seed of its run's mode (RescuedRunSeedKind) from
// that seed's run index in seeds on.
std::vector<StoredBackup> StoreBackupsInDataFolder(const std::vector<FoundBackups>& found,
                                                   const std::string& dataFolder, const SeedNamesRecord& seeds,
                                                   pid_t pid);
// The seed kind of the run a backup holds, read from its header as the
// sequencer reads a template's mode: spectra, kinetics, spectra-kinetics,
// photodiode array or CCD; SeedSpectrum when it cannot be read.
int RescuedRunSeedKind(const std::string& path);
// What became of them, for the box that follows the store.
std::string StoredBackupsText(const std::vector<StoredBackup>& stored, const std::string& dataFolder);
// The backups of found that were not stored, for the next start's offer.
std::vector<FoundBackups> BackupsNotStored(const std::vector<FoundBackups>& found,
                                           const std::vector<StoredBackup>& stored);

// A lower nice value for the process when the system allows it (never a
// real-time policy). Answers whether the priority was raised.
bool RaiseProcessPriority();
