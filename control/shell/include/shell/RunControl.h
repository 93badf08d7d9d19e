#pragma once
// Run control without a window: how a run's data file is named, which seed
// index a run advances, which runs are stored under their data-file name,
// how repeats are sequenced, how a finished run reaches the disk (its data
// file in the data folder, its backup in the temporary folder) without ever
// replacing a file that is there, and RunControl, which starts, stops,
// repeats and keeps the runs of the main form view (below).

#include "shell/PreferenceRecord.h"
#include "support/PrivateFolder.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AcquireClient;
class DataStore;
class RunJournal;
enum class AcquireRunEnd : int;
class DocumentData;
class PreferenceProfile;
class TaskWorker;

// seed + the index formatted "%5d" with blanks as "0" + ".dsx": index 7
// gives "00007", 123456 gives "123456". The seed is used as it is.
std::string MakeDataFileName(std::string_view seed, int index);

// How a start names its data file: the seed kind, or one of the two
// special answers, and whether the viewer is started.
inline constexpr int kNameUnchanged = -1; // calibration and idle runs
inline constexpr int kNameEmpty = -2;     // an unknown client mode: empty seed, index 0
struct RunNaming {
    int seedKind;
    bool startViewer;
};
RunNaming NameRun(int clientMode, int sequencingMode);

// The seed kind whose index advances after a run, or -1 for none.
int SeedKindToAdvance(int clientMode, int sequencingMode);

// Runs of client mode 0, 1 and 3 are stored under their data-file name.
bool StoresRunUnderName(int clientMode);

// The first index from `index` on whose data file is not in folder (at
// most kFreeIndexSearch further on; after that the last one tried).
inline constexpr int kFreeIndexSearch = 100000;
int FirstFreeIndex(const std::string& folder, std::string_view seed, int index);

// Writes the store as a QelBinaryX file at path, never replacing a file:
// the content goes to a temporary file in the same folder, reaches the
// disk, and is linked to its name only when that name is free. Answers ""
// on success, else why not (the name taken, the folder or file not
// writable, the store not writable). Nothing is left behind on failure.
std::string WriteStoreNoReplace(DataStore& store, const std::string& path,
                                bool headerOnly = false);

// Makes the folder with its parents when missing; "" or why not.
std::string MakeFolder(const std::string& folder);

// The backup of a run: folder + "/tmp" + local time "%Y%m%d_%H%M%S" +
// ".dsx"; when that is taken (two runs in one second) "_2", "_3" ... are
// added before ".dsx". Answers the path written, "" when none could be.
std::string WriteRunBackup(DataStore& store, const std::string& folder,
                           std::chrono::system_clock::time_point now);
// The same in the folder held open: the backup lands there, whatever its
// path names now.
std::string WriteRunBackup(DataStore& store, const support::HeldFolder& folder,
                           std::chrono::system_clock::time_point now);

// A local time as "%Y%m%d_%H%M%S".
std::string TimeStampName(std::chrono::system_clock::time_point now);

// The bytes free for the user in the file system that holds folder;
// nullopt when it cannot be told.
using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::string& folder)>;
std::optional<uint64_t> FreeSpaceOf(const std::string& folder);

// About how many bytes the store's file takes (at least as many as it
// does): its header as written, four bytes for every value and a few
// kilobytes for what a run's end adds.
uint64_t EstimatedFileSize(DataStore& store);

// Whether folder can take a new file of about bytes: the folder is made
// when missing, a file is created in it (and removed again), and the free
// space (probe; FreeSpaceOf when empty) holds bytes. "" or why not.
// noRoom, when given, tells whether the free space was what failed.
std::string CheckFolderTakes(const std::string& folder, uint64_t bytes,
                             const FreeSpaceProbe& probe = {}, bool* noRoom = nullptr);

// A size as people read it: "512 bytes", "11.3 kB", "4.2 MB", "1.5 GB".
std::string SizeText(uint64_t bytes);

// Repeats of a series: a run ends, and either the series ends or the next
// run starts after kRepeatPause; a stop ends the series, the pause too.
struct RunSequence {
    static constexpr std::chrono::milliseconds kRepeatPause{2000};

    int runsRemaining = 0; // counting the current run
    bool repeatPending = false;

    void Begin(int runs) {
        runsRemaining = runs;
        repeatPending = false;
    }
    // The current run has ended; true when another run follows.
    bool RunEnded() {
        --runsRemaining;
        repeatPending = runsRemaining >= 1;
        return repeatPending;
    }
    // The pause is over: true when the repeat is still wanted.
    bool TakeRepeat() {
        const bool wanted = repeatPending;
        repeatPending = false;
        return wanted;
    }
    void Stop() {
        runsRemaining = 0;
        repeatPending = false;
    }
};

// ---- Run control --------------------------------------------------------------------
//
// RunControl turns the start, stop, pause and resume requests of the main
// form view into runs of a measurement client on the task worker. A start
// builds the experiment template (through the host, from its panes) into a
// new store of the document, checks that it can be measured, names the data
// file from the seed names (skipping names taken in the data folder),
// creates the client and hands it over. Every wait is a call the host makes
// later on its own thread: the short pause before a start, the pause between
// repeats (which a stop cancels) and the release of a client, which polls
// the worker's end and calls the client's Stop twice, 500 ms apart, when it
// does not end. A start whose previous client cannot be released does not go
// on. An ended run (finished or stopped) is kept as a backup in the
// temporary folder and, for client modes 0, 1 and 3, stored under its
// data-file name in the data folder, never replacing a file; then the seed
// index advances and the seed names go to the profile.
//
// The client slot is shared with the view's idle runs and single readings,
// which use MakeClient, HandOver and ReleaseClient.
//
// Threads: everything here runs on the host's thread; the client runs on the
// worker and reports back through the host's posted messages.

// What run control asks of the window that shows it.
class RunHost {
public:
    virtual ~RunHost() = default;
    // Calls fn on the host's thread after delay; never once the host has gone.
    virtual void After(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Posts a private message to the host itself (start and repeat).
    virtual void PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void RelayToPanes(unsigned message, intptr_t value) = 0;
    // The main window's title without the busy mark, and the busy state.
    virtual void RestoreTitle() = 0;
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // The controls unlocked as at a run's end (idle updating may restart).
    virtual void UnlockControls() = 0;
    // The controls no longer count as locked; nothing restarts.
    virtual void FreeControls() = 0;
    // The panes' settings into the run's template; false (and the reason
    // shown) when they could not.
    virtual bool BuildRunTemplate(DataStore& store) = 0;
    virtual void SetDocumentPathName(const std::string& name) = 0;
    // The live-data link: a run's store served (null: nothing) under its
    // name, the run's end, and the remote events 0..3 set or reset.
    virtual void LiveRunBegins(std::shared_ptr<DataStore> store, const std::string& fileName) = 0;
    virtual void LiveRunEnds() = 0;
    // The ended run was stored under fileName (its final name, chosen when
    // it was stored); "" when it was stored nowhere under a name.
    virtual void LiveRunStored(const std::string& fileName) { (void)fileName; }
    virtual void RemoteEvent(int event, bool set) = 0;
    // The runs a viewer follows, by their numbers (RunControl::RunNumber):
    // run has started, served with store under fileName; run has ended,
    // stored at storedPath ("" when it was stored nowhere under a name).
    // A viewer asks for the run after the last one it followed, so it finds
    // a run however soon it starts after the one before.
    virtual void LiveRunStarted(uint64_t run, std::shared_ptr<DataStore> store, const std::string& fileName) {
        (void)run, (void)store, (void)fileName;
    }
    virtual void LiveRunEnded(uint64_t run, const std::string& storedPath) { (void)run, (void)storedPath; }
    // The progress pane: run runIndex (from 0) of runCount starts, the run
    // has stored stored of total points, the series has ended.
    virtual void ProgressRunBegins(int runIndex, int runCount) = 0;
    virtual void ProgressPointsStored(int stored, int total) = 0;
    virtual void ProgressSeriesEnds() = 0;
    // The viewer, started when none of ours runs.
    virtual void LaunchViewer() = 0;
    // A run has become active (its start is under way) or has ended.
    virtual void RunActivityChanged(bool active) { (void)active; }
};

// Where run control keeps its runs, and what it reaches.
struct RunSettings {
    TaskWorker* worker = nullptr;
    DocumentData* document = nullptr;
    // Where the seed names are written after every run (null: nowhere).
    PreferenceProfile* profile = nullptr;
    std::string dataFolder; // runs stored under their names
    std::string tempFolder; // templates
    // Backups of runs, kept across a restart (empty: tempFolder).
    std::string backupFolder;
    // That folder (backupFolder, else tempFolder) held open as the start-up
    // checked it: the backups and the journal are written through it. Not
    // open, or held for another path: the folder is opened when the
    // settings are set.
    support::HeldFolder backupHeld;
    bool startViewerOnRun = true;
    // How the free space of the data folder is found (empty: FreeSpaceOf).
    FreeSpaceProbe freeSpace;
};

class RunControl {
public:
    // The releasing of a client: how often the worker's end is looked at,
    // how long it is waited for before Stop, and the waits after each Stop.
    static constexpr std::chrono::milliseconds kReleasePoll{5};
    static constexpr std::chrono::milliseconds kReleaseDoneBound{10000};
    static constexpr std::chrono::milliseconds kReleaseStopWait{500};
    static constexpr std::chrono::milliseconds kStartDelay{100};
    // How often the run's journal is looked at (it writes far less often).
    static constexpr std::chrono::milliseconds kJournalPoll{1000};

    // How clients are made: CreateAcquireClient unless a test puts its own.
    using ClientFactory = std::function<AcquireClient*(DataStore* templ, int mode)>;

    // The host must outlive run control.
    explicit RunControl(RunHost& host);
    // ReleaseForShutdown.
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    void SetSettings(RunSettings settings);
    const RunSettings& Settings() const { return m_settings; }
    void SetClientFactory(ClientFactory factory) { m_factory = std::move(factory); }
    void SetReleaseBounds(std::chrono::milliseconds done, std::chrono::milliseconds afterStop) {
        m_releaseDoneBound = done;
        m_releaseStopWait = afterStop;
    }
    void SetRepeatPause(std::chrono::milliseconds pause) { m_repeatPause = pause; }
    // The shortest time between two copies of a running run on the disk.
    void SetJournalInterval(std::chrono::milliseconds interval) { m_journalInterval = interval; }
    // 0 spectrum, 1 kinetics, 2 spectra-kinetics, 3 photodiode array, 4 CCD.
    void SetSequencingMode(int mode) { m_sequencingMode = mode; }
    int SequencingMode() const { return m_sequencingMode; }

    // ---- Requests (WM_ACQUIRE_REQUEST and the messages that follow it) ----
    // A start request: refused while a run's client has not ended; kept
    // for later while the previous run's end is under way (it is made once
    // that run has ended, unless a stop or the program's end comes first);
    // otherwise the previous client is released and WM_START_ACQUISITION
    // posted.
    void Request(int mode, int runs);
    // WM_START_ACQUISITION: the run starts (or fails with its message).
    void Start(int mode, int runs);
    // WM_START_AFTER_DELAY: the next run of the series after the pause.
    void StartAfterDelay(int mode, int runs);
    // WM_STOP_REQUEST: the run is stopped and kept; a series waiting for its
    // next run ends; a stop while the run's end is under way ends the
    // series; without a run the acquisition module is cleared and the
    // sequencer told that nothing runs.
    void Stop();
    // WM_ENGINE_FINISHED during a run (the engine's end, finished or ended
    // by a failure): the run is kept and the series goes on; a run that a
    // failure ended is kept as a stopped run (as Stop keeps it) and ends
    // the series. A message whose run has not ended (a late one of an
    // earlier run) is ignored.
    void EngineFinished();
    // WM_PAUSE_REQUEST, WM_RESUME_REQUEST.
    void Pause();
    void Resume();
    // WM_REMOTE_DATA_EVENT and WM_SIGNAL_VALUE: the remote new-data event
    // and the progress from the points the run has stored.
    void OnNewPoint();
    void OnLiveSignal();
    // Ends an active run as a stop does - the run stored with what was
    // measured, the series ended - and calls then once the run has ended;
    // at once when no run is active.
    void StopRunThen(std::function<void()> then);
    // At the end of the program: the run's task is aborted and awaited (at
    // most the release's bound) and its client deleted; a run so ended is
    // kept as a stop keeps it; a task that does not end keeps its client.
    // The temporary files of this program's runs are removed.
    void ReleaseForShutdown();

    // ---- The client slot ----
    AcquireClient* Client() const { return m_client.get(); }
    bool HasClient() const { return m_client != nullptr; }
    // Makes the client of the mode on templ (a thrown text goes to why);
    // true when there is one.
    bool MakeClient(DataStore* templ, int mode, std::string* why = nullptr);
    // Hands the client to the worker; on success it is the task of client
    // mode mode. False without a worker or when the worker refuses.
    bool HandOver(int mode);
    // Deletes a client that is not on the worker.
    void DropClient();
    // The handed task has ended (true when none was handed).
    bool TaskDone() const;
    bool TaskHanded() const { return m_taskHanded; }
    // The ended task is forgotten by the worker (no client is deleted).
    void FinishTask();
    // Releases the client without blocking; done(true) when it went,
    // done(false) when it stays (or there was none).
    void ReleaseClient(std::function<void(bool)> done);
    bool IsReleasing() const { return m_releasing; }
    int ClientMode() const { return m_clientMode; }
    // The client mode a template is built for outside a run (the document's).
    void SetClientMode(int mode) { m_clientMode = mode; }

    // ---- State ----
    bool IsRunActive() const { return m_runActive; }
    RunSequence& Sequence() { return m_sequence; }
    int RunsRemaining() const { return m_sequence.runsRemaining; }
    bool IsRepeatPending() const { return m_repeatArmed; }
    SeedNamesRecord& Seeds() { return m_seeds; }
    const std::string& DataFileName() const { return m_dataFileName; }
    // Path of the last run stored in the data folder, and of its backup.
    const std::string& LastStoredRun() const { return m_lastStored; }
    const std::string& LastBackup() const { return m_lastBackup; }
    // Runs ended so far (finished or stopped).
    int RunsEnded() const { return m_runsEnded; }
    // The number of the last run started (from 1, growing with every run
    // of this program, the runs of a series each counted); 0 before the
    // first.
    uint64_t RunNumber() const { return m_runNumber; }
    // The run's client is paused.
    bool IsPaused() const;
    // Runs that were measured but are on no disk: neither their data file
    // nor their backup could be written. Each is held here until it is
    // saved elsewhere or let go.
    struct UnstoredRun {
        std::string fileName; // the data-file name it was meant to have
        std::shared_ptr<const DataStore> store;
    };
    const std::vector<UnstoredRun>& UnstoredRuns() const { return m_unstoredRuns; }
    // Writes unstored run i to path (through the safe writer: a file there
    // is replaced only whole); on success the run is no longer held.
    // "" or why not.
    std::string SaveUnstoredRunAs(size_t i, const std::string& path);

    // Texts of run control.
    static constexpr char kStopFirstText[] = "Please stop the acquisition first and try again.\n";
    static constexpr char kNotPausedText[] = "The active acquisition is not currently paused.\n";
    static constexpr char kReleaseFailedText[] =
        "Error! The previous acquisition could not be ended, so no new one was started.\n"
        "Please stop the acquisition and try again.\n";
    static constexpr char kTaskNotStartedText[] = "Error! The acquisition task could not be started.\n";
    // The run would have no place on the disk: it does not start.
    static constexpr char kDataFolderCannotTakeFormat[] =
        "Error! The run cannot start: the data folder\n%s\ncannot take its file.\n(%s)\n%s";
    // The advice that ends it: for a folder without room, and for any other.
    static constexpr char kFreeSomeSpaceText[] =
        "Free some space there or choose another data folder, then start again.\n";
    static constexpr char kChooseAnotherFolderText[] =
        "Choose a data folder you may write to (Preferences), then start again.\n";
    static constexpr char kTemplateNotWrittenFormat[] =
        "Error! The run cannot start: its settings could not be written to the temporary "
        "folder\n%s\n(%s)\nFree some space there, then start again.\n";

private:
    void StartClientTask();
    void ReleaseStep(int stage, std::chrono::steady_clock::time_point since,
                     std::function<void(bool)> done);
    void AbortAndRelease(std::function<void(bool)> done);
    void FailStart(const char* text);
    void EndRun();
    // runActive becomes active; the host hears of a change.
    void SetRunActive(bool active);
    // The viewers hear that the run they follow has ended (once), stored at
    // storedPath ("": nowhere under a name).
    void TellRunEnded(const std::string& storedPath);
    // A start kept while the previous run ended is asked for again.
    void MakeQueuedRequest();
    void StopRepeat();
    // The one end of a run, whatever ended it (the engine's end, a stop, a
    // failure, the program's close): the client's task aborted and released,
    // the run kept as it ended, the remote clients told, and either the
    // series' next run or the end of the series, where the panes and the
    // sequencer return to idle. A second cause while it is under way only
    // ends the series (seriesEnds).
    void EndRunOnce(bool seriesEnds);
    // The released client's run has its end (a stop ends a run that never
    // reached one), and how it ended is kept in m_lastRunEnd.
    void SettleClientEnd();
    // Writes the run in the data folder under the first free name of its
    // seed (the name taken meanwhile passed over); path is the one written
    // or tried last. "" or why not.
    std::string StoreUnderFreeName(DataStore& run, std::string& path);
    // Keeps the ended run: its backup in the temporary folder and, for the
    // client modes that store runs, its file in the data folder. False when
    // that file could not be written (the box has said so).
    bool SaveRun();
    // SaveRun, and the seed index advanced when the run's file was stored.
    void KeepRun();
    void AdvanceSeedIndex();
    void PointsStored();
    // Where the backups of runs go: backupFolder, else tempFolder.
    std::string BackupFolder() const;
    // What a run has measured is kept on the disk while it runs (RunJournal,
    // in the backup folder); the copy goes when the run is kept elsewhere
    // (keptElsewhere), else it stays for the next start to name.
    void StartJournal();
    void JournalTick(unsigned generation);
    void EndJournal(bool keptElsewhere);

    RunHost& m_host;
    RunSettings m_settings;
    ClientFactory m_factory;
    std::unique_ptr<AcquireClient> m_client;
    std::shared_ptr<DataStore> m_runStore; // the store the client fills
    bool m_runActive = false;
    bool m_releasing = false;
    bool m_ending = false; // EndRunOnce is under way
    AcquireRunEnd m_lastRunEnd{};
    int m_runSeedKind = -1; // the seed kind the run is named by
    // A start asked for while the previous run was ending.
    struct QueuedRequest {
        int mode;
        int runs;
    };
    std::optional<QueuedRequest> m_queuedRequest;
    int m_clientMode = -1;
    int m_sequencingMode = -1;
    RunSequence m_sequence;
    int m_seriesRuns = 1; // runs of the series the current run belongs to
    std::function<void()> m_afterRun; // called once the run has ended
    // The pause before the next run of a series: armed, and which arming a
    // late call belongs to (a stop or a new start disarms it).
    bool m_repeatArmed = false;
    unsigned m_repeatArming = 0;
    int m_repeatMode = 0;
    std::chrono::milliseconds m_repeatPause = RunSequence::kRepeatPause;
    std::chrono::milliseconds m_releaseDoneBound = kReleaseDoneBound;
    std::chrono::milliseconds m_releaseStopWait = kReleaseStopWait;
    int m_tasksTakenBefore = 0;
    bool m_taskHanded = false;
    SeedNamesRecord m_seeds{};
    std::string m_dataFileName;
    std::string m_lastStored;
    std::string m_lastBackup;
    // Temporary files of this program's runs that are not needed once it
    // ends: the templates, and the backups of runs stored in the data
    // folder. A backup of a run that could not be stored stays.
    struct TemporaryFile {
        std::string path;
        support::HeldFolder folder; // when open, the file is name in it
        std::string name;
    };
    std::vector<TemporaryFile> m_temporaryFiles;
    std::vector<UnstoredRun> m_unstoredRuns;
    int m_runsEnded = 0;
    uint64_t m_runNumber = 0;
    // The run the viewers were told of and not yet told the end of (0: none).
    uint64_t m_followedRun = 0;
    std::unique_ptr<RunJournal> m_journal;
    unsigned m_journalGeneration = 0;
    std::chrono::milliseconds m_journalInterval{5000};
};
