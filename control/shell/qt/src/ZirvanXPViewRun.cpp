// Run control of the main form view: starts, stops, repeats, pause and
// resume, the release of clients, the stored runs, the template exchange
// with the panes and the viewer start.

#include "shell/qt/ZirvanXPView.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/ResultCodes.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/ProgressWin.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "support/MessageBox.h"

#include "shell/qt/RemarksDlg.h"
#include "shell/qt/SeedNamesDlg.h"
#include "support/Compliance.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Acquisition events reach the view as posted messages through its handle.
void PostEngineFinished(uintptr_t context, uintptr_t, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_ENGINE_FINISHED, 0, 0);
}
void PostEngineError(uintptr_t context, uintptr_t code, uintptr_t command) {
    PostToHandle(MessageHandle::FromContext(context), WM_VIEW_MESSAGE_BOX, code,
                 static_cast<intptr_t>(command));
}
void PostNewPoint(uintptr_t context, uintptr_t, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_REMOTE_DATA_EVENT, 0, 0);
}
void PostLiveSignal(uintptr_t context, uintptr_t first, uintptr_t second) {
    PostToHandle(MessageHandle::FromContext(context), WM_SIGNAL_VALUE, first,
                 static_cast<intptr_t>(second));
}

constexpr char kStopFirstText[] = "Please stop the acquisition first and try again.\n";
constexpr char kCannotStartFormat[] =
    "Error! Can't start acquisition.\n(%s)\nCheck configuration and electronics.\n"
    "If the problem persists, please contact technical support.";
constexpr char kNotPausedText[] = "The active acquisition is not currently paused.\n";
constexpr char kViewerMissingFormat[] =
    "Sorry!  The Qel-Data Viewer Application (%s) could not be found!\nPlease reinstall the "
    "Qel-Data Viewer Application or the entire Qel-Data Suite.";
constexpr char kReleaseFailedText[] =
    "Error! The previous acquisition could not be ended, so no new one was started.\n"
    "Please stop the acquisition and try again.\n";
constexpr char kStoreFailedFormat[] =
    "Error! The run could not be stored as\n%s\n(%s)\nA copy is kept in\n%s\n"
    "Use \"Save As...\" to store it elsewhere.\n";
constexpr char kStoreAndCopyFailedFormat[] =
    "Error! The run could not be stored as\n%s\n(%s)\nNo copy of it could be written either "
    "(tried in %s).\nUse \"Save As...\" to store it elsewhere before the next run starts.\n";

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

void CZirvanXPView::SetRunContext(RunContext context) {
    m_context = std::move(context);
    if (m_context.document)
        m_context.document->SetView(this);
    m_liveSource->SetDocument(m_context.document ? &m_context.document->Data() : nullptr);
}

void CZirvanXPView::AddPlacedPane(QObject* pane) {
    if (pane)
        m_placedPanes.emplace_back(pane);
}

void CZirvanXPView::OnInitialUpdate() {
    const int mode = m_prefs.startupMode >= 0 && m_prefs.startupMode <= 2 ? m_prefs.startupMode : 0;
    // The view takes the mode first, so the panes hear it from the view
    // itself rather than through the relay, which passes only a change.
    m_sequencingMode = mode;
    RelayToPanes(WM_SEQUENCING_MODE, mode);
    // Posted after the mode: the panes have taken it when the template is built.
    PostPrivateMessage(this, WM_BUILD_TEMPLATE, 0, 0);
}

void CZirvanXPView::ApplyPreferences(const PreferenceRecord& record) {
    m_prefs = record;
    m_seeds = record.seeds;
}

void CZirvanXPView::Subscribe() {
    const uintptr_t me = Handle().Context();
    RegisterEngineEvent(EngineEventError, PostEngineError, me);
    RegisterEngineEvent(EngineEventFinished, PostEngineFinished, me);
    RegisterEngineEvent(EngineEventIdleFinished, PostEngineFinished, me);
    RegisterClientEvent(ClientEventNewPoint, PostNewPoint, me);
    RegisterClientEvent(ClientEventLiveSignal, PostLiveSignal, me);
}

void CZirvanXPView::Unsubscribe() {
    const uintptr_t me = Handle().Context();
    UnregisterEngineEvent(EngineEventError, PostEngineError, me);
    UnregisterEngineEvent(EngineEventFinished, PostEngineFinished, me);
    UnregisterEngineEvent(EngineEventIdleFinished, PostEngineFinished, me);
    UnregisterClientEvent(ClientEventNewPoint, PostNewPoint, me);
    UnregisterClientEvent(ClientEventLiveSignal, PostLiveSignal, me);
}

void CZirvanXPView::RestoreTitle() {
    if (AppServices* app = AppServices::Instance())
        app->SetTitle();
}

void CZirvanXPView::RelayToPanes(unsigned message, intptr_t value) {
    for (const QPointer<QObject>& pane : m_placedPanes) {
        if (pane)
            PostPrivateMessage(pane.data(), message, message, value);
    }
}

// ---- Template exchange -------------------------------------------------------------

bool CZirvanXPView::SetupTemplate(DataStore& store, int direction) {
    const int code =
        direction == TemplateStore
            ? BuildTemplate(m_templatePanes, store, m_sequencingMode, m_clientMode, m_remarks,
                            m_context.userName)
            : SetupFromDataStore(m_templatePanes, store, m_remarks);
    if (code != TemplateOk) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s",
                      TemplateMessage(code, direction == TemplateLoad).c_str());
    }
    return code == TemplateOk;
}

void CZirvanXPView::DropFiles(const std::vector<std::string>& names) {
    if (m_runActive) {
        AppMessageBox(MB_OK, "%s", kDropWhileRunningText);
        return;
    }
    const std::string file = PickDroppedFile(names);
    if (file.empty()) {
        AppMessageBox(MB_OK, "%s", kIncompatibleFileText);
        return;
    }
    m_droppedFile = file;
    PostPrivateMessage(this, WM_LOAD_DATASTORE_FILE, 0, 0);
}

void CZirvanXPView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CZirvanXPView::dropEvent(QDropEvent* event) {
    std::vector<std::string> names;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            names.push_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    DropFiles(names);
}

void CZirvanXPView::OnRemarks() {
    CRemarksDlg dialog(this);
    dialog.Lines() = m_remarks;
    if (dialog.exec() == QDialog::Accepted)
        m_remarks = dialog.Lines();
}

void CZirvanXPView::OnFileNames() {
    CSeedNamesDlg dialog(this);
    dialog.Load(m_seeds);
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.Store(m_seeds);
    if (m_context.profile)
        ExchangeSeedNames(*m_context.profile, m_seeds, false);
}

void CZirvanXPView::OnChangeShu() {
    if (!m_paneLinks.selectShu)
        return;
    int type = m_shuType;
    if (type == -1 && m_paneLinks.shuType)
        type = m_paneLinks.shuType();
    const int opened = type;
    bool makeDefault = false;
    if (!m_paneLinks.selectShu(type, makeDefault))
        return;
    if (type != opened && type != -1) {
        m_shuType = type;
        for (QObject* pane : {m_paneLinks.shuPane.data(), m_paneLinks.samplingPane.data()}) {
            if (pane)
                PostPrivateMessage(pane, WM_SHU_CHANGED, 0, type);
        }
    }
    if (makeDefault && type != -1) {
        if (AppServices* app = AppServices::Instance())
            app->SetDefaultShu(type);
    }
}

bool CZirvanXPView::LoadDroppedFile() {
    if (m_droppedFile.empty() || ::access(m_droppedFile.c_str(), R_OK) != 0)
        return false;
    DataStore store;
    if (!LoadDataStoreFile(store, m_droppedFile)) {
        AppMessageBox(MB_OK, kUnableToLoadFormat, m_droppedFile.c_str());
        return false;
    }
    if (!SetupTemplate(store, TemplateLoad))
        return false;
    if (m_context.document)
        m_context.document->SetDataStore(store);
    return true;
}

void CZirvanXPView::BuildTemplateIntoDocument() {
    DataStore store;
    m_clientMode = 0;
    if (SetupTemplate(store, TemplateStore)) {
        try {
            store.InitialiseStorage();
        } catch (const std::exception& e) {
            AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s", e.what());
            return;
        }
        if (m_context.document)
            m_context.document->SetDataStore(store);
    }
}

// ---- Releasing the client ----------------------------------------------------------

bool CZirvanXPView::TaskDone() const {
    TaskWorker* worker = m_context.worker;
    if (!worker || !m_taskHanded)
        return true;
    // Handed over but not taken yet, or taken and still stepping.
    return worker->TasksTaken() > m_tasksTakenBefore && !worker->IsTaskRunning();
}

void CZirvanXPView::ReleaseClient(std::function<void(bool)> done) {
    if (!m_client) {
        done(false);
        return;
    }
    m_releasing = true;
    ReleaseStep(0, std::chrono::steady_clock::now(), std::move(done));
}

// Stage 0 waits for the worker's end, 1 and 2 wait after a Stop.
void CZirvanXPView::ReleaseStep(int stage, std::chrono::steady_clock::time_point since,
                                std::function<void(bool)> done) {
    QPointer<CZirvanXPView> self(this);
    auto finish = [this, done](bool released) {
        m_releasing = false;
        done(released);
    };
    if (TaskDone()) {
        if (m_context.worker)
            m_context.worker->ClearTask();
        m_taskHanded = false;
        m_client.reset();
        finish(true);
        return;
    }
    const auto waited = std::chrono::steady_clock::now() - since;
    const auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        stage == 0 ? m_releaseDoneBound : m_releaseStopWait);
    if (waited >= bound) {
        if (stage == 2) {
            finish(false); // the task still runs: the client stays
            return;
        }
        m_client->Stop();
        if (AppServices* app = AppServices::Instance())
            app->BeginBusy();
        QTimer::singleShot(m_releaseStopWait, this, [self, stage, done] {
            if (!self)
                return;
            if (AppServices* app = AppServices::Instance())
                app->EndBusy();
            self->ReleaseStep(stage + 1, std::chrono::steady_clock::now() - self->m_releaseStopWait,
                              done);
        });
        return;
    }
    QTimer::singleShot(kReleasePoll, this, [self, stage, since, done] {
        if (self)
            self->ReleaseStep(stage, since, done);
    });
}

void CZirvanXPView::AbortAndRelease(std::function<void(bool)> done) {
    if (!m_client) {
        done(false);
        return;
    }
    if (m_context.worker)
        m_context.worker->AbortTask();
    // The process priority stays as it is: no run raises it.
    ReleaseClient(std::move(done));
}

// ---- Starting ---------------------------------------------------------------------------

void CZirvanXPView::OnAcquireRequest(int mode, int runs) {
    m_controlsLocked = true;
    // An idle run or a single reading gives way; the release below takes its client.
    m_idleStartTimer.stop();
    AbortIdleRun();
    if (m_readingTimer.isActive()) {
        m_readingTimer.stop();
        if (m_context.worker)
            m_context.worker->AbortTask();
    }
    if (m_releasing)
        return;
    if (m_runActive && m_client && m_client->GetState() != StateEnd) {
        AppMessageBox(MB_OK, "%s", kStopFirstText);
        RestoreTitle();
        RelayToPanes(WM_SEQUENCER_RESET, 0);
        return;
    }
    // A repeat still waiting gives way to the new start.
    m_repeatTimer.stop();
    m_seriesRuns = runs;
    m_sequence.repeatPending = false;
    QPointer<CZirvanXPView> self(this);
    ReleaseClient([self, mode, runs](bool) {
        if (!self)
            return;
        if (self->m_client) {
            // Two clients on one worker would step each other's devices.
            AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", kReleaseFailedText);
            self->m_sequence.Stop();
            self->RestoreTitle();
            self->RelayToPanes(WM_SEQUENCER_RESET, 0);
            self->m_controlsLocked = false;
            return;
        }
        PostPrivateMessage(self.data(), WM_START_ACQUISITION, static_cast<uintptr_t>(mode), runs);
    });
}

void CZirvanXPView::FailStart(const char* text) {
    if (text)
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", text);
    m_runStore.reset();
    m_liveSource->EndRun();
    if (m_context.document)
        m_context.document->Data().SetStore(nullptr);
    m_sequence.Stop();
    m_runActive = false;
    m_progress->EndSeries();
    RestoreTitle();
    RelayToPanes(WM_SEQUENCER_RESET, 0);
    m_controlsLocked = false;
    if (AppServices* app = AppServices::Instance())
        app->EndBusy();
}

void CZirvanXPView::OnStart(int mode, int runs) {
    if (m_client) {
        // Only a released view starts; a request that raced a start ends here.
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", kReleaseFailedText);
        return;
    }
    m_runActive = true;
    m_clientMode = mode;
    m_sequence.Begin(runs);
    if (runs > m_seriesRuns)
        m_seriesRuns = runs;

    auto store = std::make_shared<DataStore>();
    if (!SetupTemplate(*store, TemplateStore)) {
        FailStart(nullptr);
        return;
    }
    // A template that cannot be measured never becomes a run: no name is
    // taken, no client made.
    std::string unusable = CheckRunTemplate(*store);
    if (unusable.empty()) {
        try {
            store->InitialiseStorage();
        } catch (const std::exception& e) {
            unusable = std::string("Error! The experiment cannot start: ") + e.what() + "\n";
        }
    }
    if (!unusable.empty()) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s", unusable.c_str());
        FailStart(nullptr);
        return;
    }
    // Every run is a new file with an ID of its own, made before anyone sees
    // the store: the file stored at the end keeps it, and the copies the
    // live-data server sends name it as their parent's, so the viewer knows
    // the stored file for the run it followed.
    store->attributes.Restamp(FileAttributes(), false, GetComplianceFlags()->cfrCompliant != 0);
    if (!m_context.tempFolder.empty()) {
        DataStore copy(*store);
        const std::string templatePath = JoinPath(
            m_context.tempFolder, "templ" + TimeStampName(std::chrono::system_clock::now()) + ".dsa");
        try {
            copy.WriteQelDataStoreFile(templatePath);
            m_temporaryFiles.push_back(templatePath);
        } catch (const std::exception&) {
            // A template the text form cannot hold is not kept; the run goes on.
        }
    }

    const RunNaming naming = NameRun(mode, m_sequencingMode);
    if (naming.seedKind >= 0) {
        int index = m_seeds.seedIndex[naming.seedKind];
        if (StoresRunUnderName(mode) && !m_context.dataFolder.empty())
            index = FirstFreeIndex(m_context.dataFolder, m_seeds.Seed(naming.seedKind), index);
        m_seeds.seedIndex[naming.seedKind] = index;
        m_dataFileName = MakeDataFileName(m_seeds.Seed(naming.seedKind), index);
    } else if (naming.seedKind == kNameEmpty) {
        m_dataFileName = MakeDataFileName("", 0);
    }
    if (m_context.document) {
        m_context.document->Data().SetStore(store);
        m_context.document->SetPathName(QString::fromStdString(m_dataFileName));
    }
    m_runStore = store;

    std::string why = "no measurement client for this template";
    try {
        m_client.reset(m_factory ? m_factory(store.get(), mode)
                                 : CreateAcquireClient(store.get(), mode));
    } catch (const std::exception& e) {
        why = e.what();
        m_client.reset();
    }
    if (!m_client) {
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kCannotStartFormat, why.c_str());
        FailStart(nullptr);
        return;
    }
    // The live-point rows are positions in the client's result store: that
    // store is served. One the client owns alone cannot be shared with the
    // live-data sessions, so nothing is served then.
    DataStore* result = m_client->GetResultStore();
    m_liveSource->BeginRun(!result || result == store.get() ? store : nullptr, m_dataFileName);
    m_progress->BeginRun(m_seriesRuns - runs, m_seriesRuns);
    if (naming.startViewer && m_context.startViewerOnRun) {
        LaunchViewer();
        m_remote.Set(0);
    }
    QPointer<CZirvanXPView> self(this);
    QTimer::singleShot(kStartDelay, this, [self] {
        if (self)
            self->StartClientTask();
    });
}

void CZirvanXPView::StartClientTask() {
    if (!m_client || m_taskHanded)
        return;
    TaskWorker* worker = m_context.worker;
    m_tasksTakenBefore = worker ? worker->TasksTaken() : 0;
    if (!worker || !worker->RunTask(m_client.get())) {
        // Nothing steps the client: it goes, and the run with it.
        m_client.reset();
        FailStart("Error! The acquisition task could not be started.\n");
        return;
    }
    m_taskHanded = true;
}

// ---- Ending ---------------------------------------------------------------------------------

void CZirvanXPView::OnStop() {
    if (!m_client) {
        if (m_runActive && (m_sequence.repeatPending || m_repeatTimer.isActive())) {
            // Stopped in the pause between repeats: the next run never starts.
            m_repeatTimer.stop();
            m_sequence.Stop();
            EndRun();
        } else if (g_Acquire) {
            g_Acquire->ClearAcquisition();
        }
        return;
    }
    if (!m_runActive || m_releasing)
        return;
    if (m_sequencingMode == 4)
        m_client->Abort();
    m_sequence.Stop();
    m_repeatTimer.stop();
    QPointer<CZirvanXPView> self(this);
    AbortAndRelease([self](bool) {
        if (!self)
            return;
        self->m_remote.Set(3);
        self->m_remote.Set(2);
        self->m_remote.Reset(0);
        self->m_sequence.Stop();
        self->KeepRun();
        self->EndRun();
    });
}

void CZirvanXPView::OnEngineFinished() {
    if (!m_client || !m_runActive || m_releasing)
        return;
    if (m_client->GetState() != StateEnd)
        m_client->Abort();
    QPointer<CZirvanXPView> self(this);
    AbortAndRelease([self](bool) {
        if (!self)
            return;
        self->m_remote.Set(2);
        self->m_remote.Reset(0);
        self->KeepRun();
        if (self->m_sequence.RunEnded()) {
            PostPrivateMessage(self.data(), WM_START_AFTER_DELAY, 0,
                               self->m_sequence.runsRemaining);
        } else {
            self->EndRun();
        }
    });
}

void CZirvanXPView::StopRunThen(std::function<void()> then) {
    if (!m_runActive) {
        then();
        return;
    }
    m_afterRun = std::move(then);
    if (m_releasing) {
        // The run's end is under way: no further run follows it.
        m_sequence.Stop();
        return;
    }
    OnStop();
    if (m_runActive && !m_client && !m_releasing)
        EndRun(); // nothing was left to stop
}

void CZirvanXPView::OnStartAfterDelay(int mode, int runs) {
    m_sequence.runsRemaining = runs;
    m_sequence.repeatPending = true;
    m_repeatMode = mode;
    m_repeatTimer.start(m_repeatPause);
}

void CZirvanXPView::EndRun() {
    m_runActive = false;
    m_progress->EndSeries();
    m_liveSource->EndRun();
    RestoreTitle();
    UnlockControls();
    if (AppServices* app = AppServices::Instance())
        app->EndBusy();
    RelayToPanes(WM_PROGRESS_RESET, 0);
    if (m_afterRun) {
        auto then = std::move(m_afterRun);
        m_afterRun = nullptr;
        QTimer::singleShot(0, this, std::move(then));
    }
}

bool CZirvanXPView::SaveRun() {
    ++m_runsEnded;
    m_lastStored.clear();
    m_lastBackup.clear();
    if (!m_context.document)
        return true;
    // The store the run's client filled, even if a file was opened meanwhile.
    DataStore* run = m_runStore ? m_context.document->Data().TakeLastRun(*m_runStore)
                                : m_context.document->Data().TakeLastRun();
    if (!run)
        return true;
    const auto now = std::chrono::system_clock::now();
    if (!m_context.tempFolder.empty())
        m_lastBackup = WriteRunBackup(*run, m_context.tempFolder, now);
    if (!StoresRunUnderName(m_clientMode) || m_dataFileName.empty() || m_context.dataFolder.empty())
        return true;
    const std::string path = JoinPath(m_context.dataFolder, m_dataFileName);
    std::string why = MakeFolder(m_context.dataFolder);
    if (why.empty())
        why = WriteStoreNoReplace(*run, path);
    if (why.empty()) {
        m_lastStored = path;
        if (!m_lastBackup.empty())
            m_temporaryFiles.push_back(m_lastBackup);
        return true;
    }
    if (m_lastBackup.empty())
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kStoreAndCopyFailedFormat, path.c_str(),
                      why.c_str(),
                      m_context.tempFolder.empty() ? "no temporary folder" : m_context.tempFolder.c_str());
    else
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kStoreFailedFormat, path.c_str(), why.c_str(),
                      m_lastBackup.c_str());
    return false;
}

void CZirvanXPView::ShowPointsStored() {
    // A scan's points arrive as live-signal values, a kinetic trace's as new
    // points: either way the live-point table counts what the run stored.
    if (m_runActive && m_client)
        m_progress->PointsStored(LivePointCount(), LivePointList().Capacity());
}

void CZirvanXPView::KeepRun() {
    // A name that was not taken stays for the next run.
    if (SaveRun())
        AdvanceSeedIndex();
}

void CZirvanXPView::AdvanceSeedIndex() {
    const int kind = SeedKindToAdvance(m_clientMode, m_sequencingMode);
    if (kind >= 0)
        ++m_seeds.seedIndex[kind];
    if (m_context.profile)
        ExchangeSeedNames(*m_context.profile, m_seeds, false);
}

// ---- The viewer ---------------------------------------------------------------------------

bool CZirvanXPView::IsViewerRunning() const {
    if (m_viewerPidfd < 0)
        return false;
    pollfd p{m_viewerPidfd, POLLIN, 0};
    // Readable once the process has ended.
    return ::poll(&p, 1, 0) == 0;
}

bool CZirvanXPView::LaunchViewer() {
    if (IsViewerRunning())
        return false;
    if (m_viewerPidfd >= 0) {
        ::close(m_viewerPidfd);
        m_viewerPidfd = -1;
    }
    // Without the live link the viewer is started off-line: it could only
    // fail to connect, or follow another program on the same port.
    QStringList arguments;
    if (m_liveServer && (m_liveServer->State() & LiveDataServer::StateAccepting))
        arguments << QStringLiteral("/OnLine");
    if (m_prefs.suppressBlank)
        arguments << QStringLiteral("/SuppressBlank");
    qint64 pid = 0;
    if (m_context.viewerPath.isEmpty() ||
        !QProcess::startDetached(m_context.viewerPath, arguments, QString(), &pid)) {
        AppMessageBox(MB_OK, kViewerMissingFormat, m_context.viewerPath.toStdString().c_str());
        return false;
    }
    // Followed by a pidfd, so a later process with the same id is never
    // taken for it; the viewer is never ended from here.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    m_viewerPidfd = fd >= 0 ? static_cast<int>(fd) : -1;
    return true;
}

// ---- Messages -----------------------------------------------------------------------------

intptr_t CZirvanXPView::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_IDLE_TIMER:
        ++m_ticks;
        if (!m_idle.PassesTimerTick(m_runActive))
            return 0;
        ++m_ticksPassed;
        if (AppServices* app = AppServices::Instance())
            app->OnIdleTimer(static_cast<int>(wParam));
        return 0;
    case WM_READ_SIGNAL_ONCE:
        return ReadSignalOnce(static_cast<int>(wParam)) ? 1 : 0;
    case WM_REQUEST_SIGNAL_READ:
        PostPrivateMessage(this, WM_READ_SIGNAL_ONCE, 4, 0);
        return 0;
    case WM_START_IDLE_MONITOR:
        OnStartIdleMonitor();
        return 0;
    case WM_LIVE_DISPLAY_STATE:
        OnLiveDisplayState(lParam == 1);
        return 0;
    case WM_SCOPE_CLOSED:
        OnScopeClosed();
        return 0;
    case WM_APPLY_PREFERENCES:
        if (lParam)
            ApplyPreferences(*reinterpret_cast<const PreferenceRecord*>(lParam));
        return 0;
    case WM_ACQUIRE_REQUEST:
        OnAcquireRequest(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_START_ACQUISITION:
        OnStart(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_START_AFTER_DELAY:
        OnStartAfterDelay(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_STOP_REQUEST:
        OnStop();
        return 0;
    case WM_ENGINE_FINISHED:
        if (!m_runActive && m_idle.running)
            OnIdleRunEnded();
        else
            OnEngineFinished();
        return 0;
    case WM_PAUSE_REQUEST:
        if (m_client && m_client->GetState() != StatePaused)
            m_client->Pause();
        return 0;
    case WM_RESUME_REQUEST:
        if (m_client) {
            if (m_client->GetState() == StatePaused)
                m_client->Resume();
            else
                AppMessageBox(MB_OK, "%s", kNotPausedText);
        }
        return 0;
    case WM_SEQUENCING_MODE:
        if (lParam != m_sequencingMode) {
            m_sequencingMode = static_cast<int>(lParam);
            RelayToPanes(WM_SEQUENCING_MODE, lParam);
        }
        return 0;
    case WM_RELAY_TO_PANES:
        if (wParam == WM_SEQUENCING_MODE)
            return OnPrivateMessage(WM_SEQUENCING_MODE, wParam, lParam);
        RelayToPanes(static_cast<unsigned>(wParam), lParam);
        return 0;
    case WM_SELECT_MONO_PAGE:
        if (m_paneLinks.selectMonoPage)
            m_paneLinks.selectMonoPage(lParam >= 1 && lParam <= 3 ? static_cast<int>(lParam) : 1);
        return 0;
    case WM_MONO_NOTIFY_4D0:
        if (m_paneLinks.monoPane)
            PostPrivateMessage(m_paneLinks.monoPane.data(), WM_MONO_NOTIFY_4D0, wParam, lParam);
        return 0;
    case WM_LOAD_DATASTORE_FILE:
        return LoadDroppedFile() ? 1 : 0;
    case WM_BUILD_TEMPLATE:
        BuildTemplateIntoDocument();
        return 0;
    case WM_SETUP_FROM_DOCUMENT:
        if (m_context.document) {
            if (std::shared_ptr<DataStore> store = m_context.document->GetDataStore())
                SetupTemplate(*store, TemplateLoad);
        }
        return 0;
    case WM_LAUNCH_VIEWER:
        LaunchViewer();
        return 0;
    case WM_REMOTE_DATA_EVENT:
        m_remote.Set(m_client ? 1 : 3);
        ShowPointsStored();
        return 0;
    case WM_REMOTE_SHUTDOWN:
        OnRemoteShutdown();
        return 0;
    case WM_SIGNAL_VALUE:
        if (m_client)
            m_remote.Set(1);
        ShowPointsStored();
        return 0;
    case WM_VIEW_MESSAGE_BOX:
        ReportError(kReportErrorStyle, static_cast<ResultCode>(wParam),
                    static_cast<uint8_t>(lParam));
        return 0;
    default:
        return 0;
    }
}
