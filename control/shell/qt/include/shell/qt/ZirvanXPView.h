#pragma once
// The main form view as the program starts: the form with its nine pane
// places, in creation order signal mode, misc, sample handling,
// temperature, monochromator, sampling, repeats, sequencer and progress,
// and the four remote events of the live-data link. The main frame's timer
// ticks arrive as WM_IDLE_TIMER and drive the application's refresh lists
// while neither a run nor an idle run is active. The progress and status
// pane sits in the last place. The set-up panes lie on a form that scrolls
// where the window is smaller than they ask (a laptop's screen); the
// sequencer and the progress lie in a row under it that stays in sight.
//
// Run control: the view hands start, stop, pause and resume requests to its
// RunControl (shell/RunControl.h), which starts, repeats, stops and keeps
// the runs; the view builds the template from its panes, shows the boxes
// and the progress, posts the messages, runs the timers and starts the
// viewer for it. The process priority is not raised for a run.

#include "shell/qt/PrivateMessage.h"
#include "shell/IdleMonitor.h"
#include "shell/PreferenceRecord.h"
#include "shell/ProgramHost.h"
#include "shell/RunControl.h"
#include "shell/TemplateExchange.h"
#include "shell/livedata/LiveDataServer.h"
#include "shell/livedata/RemoteEvents.h"
#include "shell/qt/ViewLiveSource.h"
#include "shell/qt/ViewPaneLinks.h"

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
class RunPanesPublisher;
class TaskWorker;

// What run control needs from the application.
struct RunContext {
    TaskWorker* worker = nullptr;
    CZirvanXPDoc* document = nullptr;
    // Where the seed names are written after every run (null: nowhere).
    PreferenceProfile* profile = nullptr;
    std::string dataFolder;  // runs stored under their names
    std::string tempFolder;  // templates
    std::string backupFolder; // backups of runs (empty: tempFolder)
    support::HeldFolder backupHeld; // that folder, held open as checked
    std::string userName;
    QString viewerPath;      // empty: no viewer
    bool startViewerOnRun = true;
    // Called as a run is asked for: the computer must stay awake through it.
    std::function<void()> keepAwake;
};

class CZirvanXPView : public MessageWindow<QWidget>, public ViewHost {
public:
    static constexpr int kPaneCount = 9;
    static const char* const kPaneTitles[kPaneCount];
    // The place of the progress and status pane.
    static constexpr int kProgressPlace = 8;
    // The place of the sequencer (Acquire, Pause).
    static constexpr int kSequencerPlace = 7;

    // How often the worker's end is looked at while a client is released.
    static constexpr std::chrono::milliseconds kReleasePoll = RunControl::kReleasePoll;

    explicit CZirvanXPView(QWidget* parent = nullptr);
    ~CZirvanXPView() override;

    void SetRunContext(RunContext context);
    const RunContext& Context() const { return m_context; }
    // The context's temporary folder.
    std::string TempFolder() const override { return Context().tempFolder; }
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
    using PaneLinks = ViewPaneLinks;
    void SetPaneLinks(PaneLinks links) { m_paneLinks = std::move(links); }
    // The "Change Sample Handling Unit (SHU)..." command: the selection
    // dialog on the remembered unit (the pane's while none is); a different
    // choice becomes the remembered unit and goes to the sample-handling and
    // sampling panes; the default SHU follows when asked.
    void OnChangeShu();
    // "Access Control...": who may operate the program in the regulated
    // mode; the domain's group is left out when only local accounts sign on.
    void OnAccessControl();
    int ShuType() const { return m_shuType; }
    // The pause between repeats (tests shorten it).
    void SetRepeatPause(std::chrono::milliseconds pause) { m_run->SetRepeatPause(pause); }
    // How clients are made: CreateAcquireClient unless a test puts its own.
    using ClientFactory = RunControl::ClientFactory;
    void SetClientFactory(ClientFactory factory) { m_run->SetClientFactory(std::move(factory)); }
    // The release's bounds: the wait for the worker's end, and after each Stop.
    void SetReleaseBounds(std::chrono::milliseconds done, std::chrono::milliseconds afterStop) {
        m_run->SetReleaseBounds(done, afterStop);
    }

    // The view's copy of the seed names.
    SeedNamesRecord& Seeds() { return m_run->Seeds(); }
    const std::string& GetDataFileName() const { return m_run->DataFileName(); }
    std::vector<std::string>& Remarks() { return m_remarks; }
    void SetDroppedFile(std::string path) { m_droppedFile = std::move(path); }
    // The "Remarks..." command: the remarks dialog on a copy of the lines.
    void OnRemarks();
    // The "File Names..." command: the seed names dialog on the view's
    // seeds; on OK they replace them and go to the profile.
    void OnFileNames();
    // Examines dropped names as a drop does.
    void DropFiles(const std::vector<std::string>& names);

    bool IsRunActive() const override { return m_run->IsRunActive(); }
    // Neither a run nor an idle run is active: the main frame's ticks go on
    // to the application, and the panes' polls ask their devices.
    bool RefreshesPass() const override { return m_idle.PassesTimerTick(m_run->IsRunActive()); }
    // The run control (what the close asks of it: a paused run, runs that
    // are on no disk).
    RunControl& Run() { return *m_run; }
    bool HasClient() const { return m_run->HasClient(); }
    AcquireClient* Client() const { return m_run->Client(); }
    int ClientMode() const { return m_run->ClientMode(); }
    int SequencingMode() const override { return m_run->SequencingMode(); }
    int RunsRemaining() const { return m_run->RunsRemaining(); }
    bool IsRepeatPending() const { return m_run->IsRepeatPending(); }
    bool ControlsLocked() const { return m_controlsLocked; }
    // Path of the last run stored in the data folder, and of its backup.
    const std::string& LastStoredRun() const { return m_run->LastStoredRun(); }
    const std::string& LastBackup() const { return m_run->LastBackup(); }
    // Runs ended so far (finished or stopped).
    int RunsEnded() const { return m_run->RunsEnded(); }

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
    bool IsViewerRunning();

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
    // In its list the view needs the ticks only while something happens
    // (NeedsTicks); at rest it keeps no timer of the main frame running.
    void SetIdleSpeed(int speed);
    // Idle updating is on, a run is active or a single reading runs.
    bool NeedsTicks() const;
    // The idle menu commands (kCmdIdle*); false for other ids.
    bool OnIdleCommand(int id);
    void LockControls() override;
    void UnlockControls() override;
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
    intptr_t OnMessageValue(const PrivateMessage& message) override;

private:
    void Subscribe();
    void Unsubscribe();
    friend class ViewRunHost;
    // Makes the run control and its host (the constructor's first step).
    void MakeRunControl();
    void OnAcquireRequest(int mode, int runs);
    void RestoreTitle();
    void RelayToPanes(unsigned message, intptr_t value);
    // The sequencing mode to every placed pane, handled by each before this
    // returns: it governs what a pane takes from a template or puts into
    // one, so no pane may still hold the old mode once the view has the new.
    void HandModeToPanes(int mode);
    // A viewer's shutdown notice (WM_REMOTE_SHUTDOWN): shown, then the
    // server's connections shut down; nothing while not accepting.
    void OnRemoteShutdown();
    bool LoadDroppedFile();
    void BuildTemplateIntoDocument();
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
    // Tells the application's refresh lists whether the view needs ticks now.
    void UpdateTickNeed();

    RunContext m_context;
    TemplatePanes m_templatePanes;
    PaneLinks m_paneLinks;
    int m_shuType = -1;
    std::vector<QPointer<QObject>> m_placedPanes;
    std::vector<std::string> m_remarks;
    std::string m_droppedFile;
    bool m_controlsLocked = true;
    // The runs: their control, and what it asks of the view.
    std::unique_ptr<RunHost> m_runHost;
    std::unique_ptr<RunControl> m_run;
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
    // What the server was started with: the viewer is handed its link.
    LiveServerSettings m_liveSettings;
    // Where the run panes are on the screen, for the viewer's run windows.
    std::unique_ptr<RunPanesPublisher> m_panesPublisher;
};
