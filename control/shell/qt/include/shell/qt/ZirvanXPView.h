#pragma once
// The main form view as the program starts: the form with its nine pane
// places, in creation order signal mode, misc, sample handling,
// temperature, monochromator, sampling, repeats, sequencer and progress,
// and the four remote events of the live-data link. The main frame's timer
// ticks arrive as WM_IDLE_TIMER and drive the application's refresh lists
// while neither a run nor an idle run is active. The progress and status
// pane sits in the last place.
//
// Run control: the view turns start, stop, pause and resume requests into
// runs of a measurement client on the task worker. A start builds the
// experiment template from the panes into a new store of the document,
// names the data file from the seed names (skipping names taken in the data
// folder), creates the client and hands it over. Every wait is a timer or a
// queued call: the short pause before a start, the pause between repeats
// (which a stop cancels) and the release of a client, which polls the
// worker's end and calls the client's Stop twice, 500 ms apart, when it does
// not end. A start whose previous client cannot be released does not go on.
// An ended run (finished or stopped) is kept as a backup in the temporary
// folder and, for client modes 0, 1 and 3, stored under its data-file name
// in the data folder, never replacing a file; then the seed index advances
// and the seed names go to the profile. The process priority is not raised
// for a run.

#include "shell/qt/PrivateMessage.h"
#include "shell/IdleMonitor.h"
#include "shell/PreferenceRecord.h"
#include "shell/RunControl.h"
#include "shell/TemplateExchange.h"
#include "shell/livedata/LiveDataServer.h"
#include "shell/livedata/RemoteEvents.h"
#include "shell/qt/ViewLiveSource.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AcquireClient;
class CProgressWin;
class CZirvanXPDoc;
class DataStore;
class PreferenceProfile;
class QGroupBox;
class TaskWorker;

// What run control needs from the application.
struct RunContext {
    TaskWorker* worker = nullptr;
    CZirvanXPDoc* document = nullptr;
    // Where the seed names are written after every run (null: nowhere).
    PreferenceProfile* profile = nullptr;
    std::string dataFolder;  // runs stored under their names
    std::string tempFolder;  // backups and templates
    std::string userName;
    QString viewerPath;      // empty: no viewer
    bool startViewerOnRun = true;
};

class CZirvanXPView : public MessageWindow<QWidget> {
public:
    static constexpr int kPaneCount = 9;
    static const char* const kPaneTitles[kPaneCount];
    // The place of the progress and status pane.
    static constexpr int kProgressPlace = 8;

    // The releasing of a client: how often the worker's end is looked at,
    // how long it is waited for before Stop, and the waits after each Stop.
    static constexpr std::chrono::milliseconds kReleasePoll{5};
    static constexpr std::chrono::milliseconds kReleaseDoneBound{10000};
    static constexpr std::chrono::milliseconds kReleaseStopWait{500};
    static constexpr std::chrono::milliseconds kStartDelay{100};

    explicit CZirvanXPView(QWidget* parent = nullptr);
    ~CZirvanXPView() override;

    void SetRunContext(RunContext context);
    const RunContext& Context() const { return m_context; }
    // The panes that exchange the template (not owned; null where none).
    void SetTemplatePanes(const TemplatePanes& panes) { m_templatePanes = panes; }
    // Receivers of relayed messages, in placement order.
    void AddPlacedPane(QObject* pane);
    // The initial update, once the panes are placed: the start-up mode
    // (spectrum when the preference holds none of the three modes) becomes
    // the view's sequencing mode and reaches every placed pane, then the
    // panes' settings become the document's store - what a viewer sees
    // before the first run, under the name the view was given.
    void OnInitialUpdate();
    // What the view reaches in particular panes, which it does not know by
    // class (the program links them once; empty links do nothing).
    struct PaneLinks {
        QPointer<QObject> shuPane;      // gets WM_SHU_CHANGED
        QPointer<QObject> samplingPane; // gets WM_SHU_CHANGED
        QPointer<QObject> monoPane;     // gets WM_MONO_NOTIFY_4D0
        // The sample-handling pane's unit type (-1 none).
        std::function<int()> shuType;
        // Runs the SHU selection dialog opened on type; true on OK, with the
        // type chosen (-1 none) and whether it becomes the default.
        std::function<bool(int& type, bool& makeDefault)> selectShu;
        // The monochromator pane shows the page of kind 1..3.
        std::function<void(int kind)> selectMonoPage;
    };
    void SetPaneLinks(PaneLinks links) { m_paneLinks = std::move(links); }
    // The "Change Sample Handling Unit (SHU)..." command: the selection
    // dialog on the remembered unit (the pane's while none is); a different
    // choice becomes the remembered unit and goes to the sample-handling and
    // sampling panes; the default SHU follows when asked.
    void OnChangeShu();
    int ShuType() const { return m_shuType; }
    // The pause between repeats (tests shorten it).
    void SetRepeatPause(std::chrono::milliseconds pause) { m_repeatPause = pause; }
    // How clients are made: CreateAcquireClient unless a test puts its own.
    using ClientFactory = std::function<AcquireClient*(DataStore* templ, int mode)>;
    void SetClientFactory(ClientFactory factory) { m_factory = std::move(factory); }
    // The release's bounds: the wait for the worker's end, and after each Stop.
    void SetReleaseBounds(std::chrono::milliseconds done, std::chrono::milliseconds afterStop) {
        m_releaseDoneBound = done;
        m_releaseStopWait = afterStop;
    }

    // The view's copy of the seed names.
    SeedNamesRecord& Seeds() { return m_seeds; }
    const std::string& GetDataFileName() const { return m_dataFileName; }
    std::vector<std::string>& Remarks() { return m_remarks; }
    void SetDroppedFile(std::string path) { m_droppedFile = std::move(path); }
    // The "Remarks..." command: the remarks dialog on a copy of the lines.
    void OnRemarks();
    // The "File Names..." command: the seed names dialog on the view's
    // seeds; on OK they replace them and go to the profile.
    void OnFileNames();
    // Examines dropped names as a drop does.
    void DropFiles(const std::vector<std::string>& names);

    bool IsRunActive() const { return m_runActive; }
    bool HasClient() const { return m_client != nullptr; }
    AcquireClient* Client() const { return m_client.get(); }
    int ClientMode() const { return m_clientMode; }
    int SequencingMode() const { return m_sequencingMode; }
    int RunsRemaining() const { return m_sequence.runsRemaining; }
    bool IsRepeatPending() const { return m_repeatTimer.isActive(); }
    bool ControlsLocked() const { return m_controlsLocked; }
    // Path of the last run stored in the data folder, and of its backup.
    const std::string& LastStoredRun() const { return m_lastStored; }
    const std::string& LastBackup() const { return m_lastBackup; }
    // Runs ended so far (finished or stopped).
    int RunsEnded() const { return m_runsEnded; }

    // Ends an active run as a stop does - the run stored with what was
    // measured, the series ended - and calls then once the run has ended;
    // at once when no run is active.
    void StopRunThen(std::function<void()> then);

    // At the end of the program: the run's task is aborted and awaited (at
    // most the release's bound) and its client deleted; a task that does
    // not end keeps its client. The viewer runs on.
    void ReleaseForShutdown();

    // The viewer: started when none of ours runs.
    bool LaunchViewer();
    bool IsViewerRunning() const;

    // The template of the panes' settings (direction store) or the panes
    // set up from a store (load); shows the code's message; true for 0.
    bool SetupTemplate(DataStore& store, int direction);

    // The place of pane i (creation order), null outside 0..8.
    QGroupBox* PanePlace(int i) const;
    // The progress and status pane in its place (owned by the place).
    CProgressWin* ProgressPane() const { return m_progress; }
    RemoteEvents& Remote() { return m_remote; }
    // The live-data server (state bits LiveDataServer::StateBit): started
    // with settings (state 1), accepting (state gains 4; a failure to listen
    // is shown and logged, the program goes on), shut down (state 2). The
    // view's destruction shuts it down too.
    void StartServer(const LiveServerSettings& settings);
    bool AcceptConnections();
    void ShutdownConnections();
    // Null before StartServer.
    LiveDataServer* LiveServer() const { return m_liveServer.get(); }
    ViewLiveSource& LiveSource() { return *m_liveSource; }
    // Keeps the record and takes its seed names.
    void ApplyPreferences(const PreferenceRecord& record);
    const PreferenceRecord& Preferences() const { return m_prefs; }
    // Timer ticks seen, and passed on to the application (tests).
    int TimerTicks() const { return m_ticks; }
    int TimerTicksPassed() const { return m_ticksPassed; }

    // Idle updating: between runs idle-mode runs keep the signal pane
    // alive. Switching on starts the first run IdleMonitor::kRestartDelay
    // later; a lock (a start request, a busy period, the live display)
    // aborts the idle run and the unlock restarts it as long.
    void SetIdlePanes(const IdlePanes& panes) { m_idlePanes = panes; }
    void StartIdleUpdates();
    void StopIdleUpdates();
    // Moves the view to refresh list speed (0..2); nothing for the present one.
    void SetIdleSpeed(int speed);
    // The idle menu commands (kCmdIdle*); false for other ids.
    bool OnIdleCommand(int id);
    void LockControls();
    void UnlockControls();
    const IdleMonitor& Idle() const { return m_idle; }
    // The single reading (WM_READ_SIGNAL_ONCE): a client of the given mode
    // on the idle template runs on the worker until it ends; its value then
    // goes to the signal pane. One not ended within the bound is stopped
    // with a message. Refused (0) while the view has a client.
    bool ReadSignalOnce(int mode);
    bool IsReadingOnce() const { return m_readingTimer.isActive(); }
    // An idle run is due to start (its delay is running).
    bool IsIdleStartPending() const { return m_idleStartTimer.isActive(); }
    void SetSingleReadingBound(std::chrono::milliseconds bound) { m_readingBound = bound; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Subscribe();
    void Unsubscribe();
    void OnAcquireRequest(int mode, int runs);
    void OnStart(int mode, int runs);
    void StartClientTask();
    void OnStop();
    void OnEngineFinished();
    void OnStartAfterDelay(int mode, int runs);
    // Releases the client without blocking; done(true) when it went (or
    // there was none), done(false) when it stays.
    void ReleaseClient(std::function<void(bool)> done);
    void ReleaseStep(int stage, std::chrono::steady_clock::time_point since,
                     std::function<void(bool)> done);
    void AbortAndRelease(std::function<void(bool)> done);
    void FailStart(const char* text);
    void EndRun();
    // Keeps the ended run: its backup in the temporary folder and, for the
    // client modes that store runs, its file in the data folder. False when
    // that file could not be written (the box has said so).
    bool SaveRun();
    void AdvanceSeedIndex();
    // SaveRun, and the seed index advanced when the run's file was stored.
    void KeepRun();
    // The overall progress of the run from the points it has stored.
    void ShowPointsStored();
    void RestoreTitle();
    void RelayToPanes(unsigned message, intptr_t value);
    // A viewer's shutdown notice (WM_REMOTE_SHUTDOWN): shown, then the
    // server's connections shut down; nothing while not accepting.
    void OnRemoteShutdown();
    bool LoadDroppedFile();
    void BuildTemplateIntoDocument();
    bool TaskDone() const;
    void OnStartIdleMonitor();
    void OnIdleRunEnded();
    // WM_LIVE_DISPLAY_STATE: the display opened (true) or closed.
    void OnLiveDisplayState(bool opened);
    // WM_SCOPE_CLOSED: idle updating starts afresh.
    void OnScopeClosed();
    // True when an idle run was on the worker (now aborted).
    bool AbortIdleRun();
    void ReleaseIdleClient();
    void PollSingleReading();

    RunContext m_context;
    TemplatePanes m_templatePanes;
    PaneLinks m_paneLinks;
    int m_shuType = -1;
    std::vector<QPointer<QObject>> m_placedPanes;
    std::vector<std::string> m_remarks;
    std::string m_droppedFile;
    std::unique_ptr<AcquireClient> m_client;
    std::shared_ptr<DataStore> m_runStore; // the store the client fills
    bool m_runActive = false;
    bool m_releasing = false;
    bool m_controlsLocked = true;
    int m_clientMode = -1;
    int m_sequencingMode = -1;
    RunSequence m_sequence;
    int m_seriesRuns = 1; // runs of the series the current run belongs to
    std::function<void()> m_afterRun; // called once the run has ended
    QTimer m_repeatTimer;
    int m_repeatMode = 0;
    std::chrono::milliseconds m_repeatPause = RunSequence::kRepeatPause;
    ClientFactory m_factory;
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
    std::vector<std::string> m_temporaryFiles;
    int m_runsEnded = 0;
    int m_viewerPidfd = -1;
    QGroupBox* m_panes[kPaneCount] = {};
    CProgressWin* m_progress = nullptr;
    RemoteEvents m_remote;
    PreferenceRecord m_prefs{};
    int m_ticks = 0;
    int m_ticksPassed = 0;
    IdleMonitor m_idle;
    IdlePanes m_idlePanes;
    std::shared_ptr<DataStore> m_idleTemplate; // the idle run's template
    QTimer m_idleStartTimer;
    // The single reading: its template, the poll of the worker, its start.
    std::shared_ptr<DataStore> m_readingTemplate;
    QTimer m_readingTimer;
    std::chrono::steady_clock::time_point m_readingSince{};
    std::chrono::milliseconds m_readingBound = IdleMonitor::kSingleReadingBound;
    // Last: the server goes first, while what it serves is still there.
    std::unique_ptr<ViewLiveSource> m_liveSource = std::make_unique<ViewLiveSource>(Handle());
    std::unique_ptr<LiveDataServer> m_liveServer;
};
