// Run control of the main form view: the requests reach its RunControl,
// which asks the view for what shows - the template from the panes, the
// boxes, the progress, the live-data link, the title and the busy state,
// posted messages and timers. Here too: the template exchange with the
// panes and the viewer start.

#include "shell/qt/ZirvanXPView.h"
#include "shell/qt/RunPanesPublisher.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/HvRemarks.h"
#include "datamodel/DataStore.h"
#include "devices/Device.h"
#include "devices/ResultCodes.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/FrameHost.h"
#include "shell/qt/ProgressWin.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "support/InterProgramMessages.h"
#include "support/MessageBox.h"

#include "shell/qt/RemarksDlg.h"
#include "shell/qt/SeedNamesDlg.h"
#include "support/Compliance.h"
#include "support/qt/QelDataAclDlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QUrl>

#include <cmath>
#include <exception>
#include <vector>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Acquisition events reach the view as posted messages through its handle.
void PostEngineFinished(uintptr_t context, uintptr_t, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_ENGINE_FINISHED, 0, 0);
}
// A run that a failure ended ends with the aborted event (a user's abort,
// which run control asked for itself, is not an end).
void PostEngineStopped(uintptr_t context, uintptr_t, uintptr_t how) {
    if (how == kAbortedByFailure)
        PostEngineFinished(context, 0, 0);
}
void PostEngineError(uintptr_t context, uintptr_t code, uintptr_t command) {
    PostToHandle(MessageHandle::FromContext(context), WM_VIEW_MESSAGE_BOX, code,
                 static_cast<intptr_t>(command));
}
void PostNewPoint(uintptr_t context, uintptr_t, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_REMOTE_DATA_EVENT, 0, 0);
}
// The client's live signal: the float readings of both channels.
void PostLiveSignal(uintptr_t context, uintptr_t first, uintptr_t second) {
    PostValueToHandle<WM_SIGNAL_VALUE>(MessageHandle::FromContext(context),
                                       {devices::UnpackFloat(first), devices::UnpackFloat(second)});
}

// The events the view hears, engine's or client's, and the message each posts.
struct EventPost {
    bool engine;
    int id;
    AcquireEventCallback post;
};
constexpr EventPost kEventPosts[] = {
    {true, EngineEventError, PostEngineError},
    {true, EngineEventFinished, PostEngineFinished},
    {true, EngineEventAborted, PostEngineStopped},
    {true, EngineEventIdleFinished, PostEngineFinished},
    {false, ClientEventNewPoint, PostNewPoint},
    {false, ClientEventLiveSignal, PostLiveSignal},
};

// Said below the text of the device window's sequence under way.
constexpr char kDeviceWorkFirstText[] =
    "The instrument is busy with the device window's sequence. Start the measurement once it has "
    "finished.";

constexpr char kViewerMissingFormat[] =
    "Sorry!  The Qel-Data Viewer Application (%s) could not be found!\nPlease reinstall the "
    "Qel-Data Viewer Application or the entire Qel-Data Suite.";

} // namespace

// What run control asks of the view.
class ViewRunHost : public RunHost {
public:
    explicit ViewRunHost(CZirvanXPView& view) : m_view(view) {}

    void After(std::chrono::milliseconds delay, std::function<void()> fn) override {
        // The view is the timer's context: a view that has gone calls nothing.
        QTimer::singleShot(delay, &m_view, std::move(fn));
    }
    void PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        PostPrivateMessage(&m_view, message, wParam, lParam);
    }
    void RelayToPanes(unsigned message, intptr_t value) override { m_view.RelayToPanes(message, value); }
    void RestoreTitle() override { m_view.RestoreTitle(); }
    void BeginBusy() override {
        if (AppServices* app = AppServices::Instance())
            app->BeginBusy();
    }
    void EndBusy() override {
        if (AppServices* app = AppServices::Instance())
            app->EndBusy();
    }
    void UnlockControls() override { m_view.UnlockControls(); }
    void FreeControls() override { m_view.m_controlsLocked = false; }
    bool BuildRunTemplate(DataStore& store) override { return m_view.SetupTemplate(store, TemplateStore); }
    void SetDocumentPathName(const std::string& name) override {
        if (m_view.m_context.document)
            m_view.m_context.document->SetPathName(QString::fromStdString(name));
    }
    void LiveRunBegins(std::shared_ptr<DataStore> store, const std::string& fileName) override {
        m_view.m_liveSource->BeginRun(std::move(store), fileName);
    }
    void LiveRunEnds() override { m_view.m_liveSource->EndRun(); }
    void LiveRunStored(const std::string& path) override {
        // A viewer that follows the run asks for its name once it has ended.
        if (!path.empty())
            m_view.m_liveSource->SetFileName(path.substr(path.rfind('/') + 1));
    }
    void LiveRunStarted(uint64_t run, std::shared_ptr<DataStore> store, const std::string& fileName) override {
        m_view.m_remote.BeginRun(run, std::move(store), fileName);
    }
    void LiveRunEnded(uint64_t run, const std::string& storedPath) override {
        m_view.m_remote.EndRun(run, storedPath.substr(storedPath.rfind('/') + 1));
    }
    void RemoteEvent(int event, bool set) override {
        if (set)
            m_view.m_remote.Set(event);
        else
            m_view.m_remote.Reset(event);
    }
    void ProgressRunBegins(int runIndex, int runCount) override {
        m_view.m_progress->BeginRun(runIndex, runCount);
    }
    void ProgressPointsStored(int stored, int total) override {
        m_view.m_progress->PointsStored(stored, total);
    }
    void ProgressSeriesEnds() override { m_view.m_progress->EndSeries(); }
    void RunActivityChanged(bool) override { m_view.UpdateTickNeed(); }
    void LaunchViewer() override { m_view.LaunchViewer(); }

private:
    CZirvanXPView& m_view;
};

void CZirvanXPView::MakeRunControl() {
    m_runHost = std::make_unique<ViewRunHost>(*this);
    m_run = std::make_unique<RunControl>(*m_runHost);
}

void CZirvanXPView::SetRunContext(RunContext context) {
    m_context = std::move(context);
    if (m_context.document)
        m_context.document->SetView(this);
    m_liveSource->SetDocument(m_context.document ? &m_context.document->Data() : nullptr);
    RunSettings settings;
    settings.worker = m_context.worker;
    settings.document = m_context.document ? &m_context.document->Data() : nullptr;
    settings.profile = m_context.profile;
    settings.dataFolder = m_context.dataFolder;
    settings.tempFolder = m_context.tempFolder;
    settings.backupFolder = m_context.backupFolder;
    settings.backupHeld = m_context.backupHeld;
    settings.startViewerOnRun = m_context.startViewerOnRun;
    m_run->SetSettings(std::move(settings));
}

void CZirvanXPView::AddPlacedPane(QObject* pane) {
    if (pane)
        m_placedPanes.emplace_back(pane);
}

void CZirvanXPView::OnInitialUpdate() {
    const int mode = m_prefs.startupMode >= 0 && m_prefs.startupMode <= 2 ? m_prefs.startupMode : 0;
    // The view takes the mode first, so the panes hear it from the view
    // itself rather than through the relay, which passes only a change.
    m_run->SetSequencingMode(mode);
    HandModeToPanes(mode);
    // The panes have taken the mode when the template is built.
    PostPrivateMessage(this, WM_BUILD_TEMPLATE, 0, 0);
}

void CZirvanXPView::ApplyPreferences(const PreferenceRecord& record) {
    m_prefs = record;
    m_run->Seeds() = record.seeds;
}

void CZirvanXPView::Subscribe() {
    for (const EventPost& e : kEventPosts)
        (e.engine ? RegisterEngineEvent : RegisterClientEvent)(e.id, e.post, Handle().Context());
}

void CZirvanXPView::Unsubscribe() {
    for (const EventPost& e : kEventPosts)
        (e.engine ? UnregisterEngineEvent : UnregisterClientEvent)(e.id, e.post, Handle().Context());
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

void CZirvanXPView::HandModeToPanes(int mode) {
    // A pane may be gone by the time an earlier one has handled the mode.
    const std::vector<QPointer<QObject>> panes = m_placedPanes;
    for (const QPointer<QObject>& pane : panes) {
        if (pane)
            SendPrivateMessage(pane.data(), WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, mode);
    }
}

// ---- Template exchange -------------------------------------------------------------

bool CZirvanXPView::SetupTemplate(DataStore& store, int direction) {
    std::string refusal;
    const int code =
        direction == TemplateStore
            ? BuildTemplate(m_templatePanes, store, m_run->SequencingMode(), m_run->ClientMode(),
                            m_remarks, m_context.userName, &refusal)
            : SetupFromDataStore(m_templatePanes, store, m_remarks);
    if (code != TemplateOk) {
        // A pane that says why it refused is heard in its own words.
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s",
                      refusal.empty() ? TemplateMessage(code, direction == TemplateLoad).c_str()
                                      : refusal.c_str());
    }
    return code == TemplateOk;
}

void CZirvanXPView::DropFiles(const std::vector<std::string>& names) {
    if (m_run->IsRunActive()) {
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
    dialog.Load(m_run->Seeds());
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.Store(m_run->Seeds());
    if (m_context.profile)
        ExchangeSeedNames(*m_context.profile, m_run->Seeds(), false);
}

void CZirvanXPView::OnAccessControl() {
    const ComplianceFlags* flags = GetComplianceFlags();
    CQelDataAclDlg dialog(this);
    dialog.SetLocalOnly(flags->cfrCompliant != 0 && flags->cfrLocalAuthOnly != 0);
    dialog.exec();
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
    m_run->SetClientMode(0);
    if (SetupTemplate(store, TemplateStore)) {
        // No run: the channels' high voltages are a run's to state.
        hvremarks::TakeOut(store);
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

// ---- Requests ------------------------------------------------------------------------------

void CZirvanXPView::OnAcquireRequest(int mode, int runs) {
    // A reset or zero-offset calibration of the device window (open or
    // closed) has the instrument until its end: no run starts under it.
    auto* frame = dynamic_cast<FrameHost*>(window());
    const std::string deviceWork =
        frame && frame->DeviceWindow() ? frame->DeviceWindow()->Activity() : std::string();
    if (!deviceWork.empty() && !m_run->IsRunActive()) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s\n\n%s", deviceWork.c_str(), kDeviceWorkFirstText);
        RelayToPanes(WM_SEQUENCER_RESET, 0);
        return;
    }
    m_controlsLocked = true;
    if (m_context.keepAwake)
        m_context.keepAwake();
    // An idle run or a single reading gives way; the release takes its client.
    m_idleStartTimer.stop();
    AbortIdleRun();
    if (m_readingTimer.isActive()) {
        m_readingTimer.stop();
        if (m_context.worker)
            m_context.worker->AbortTask();
    }
    m_run->Request(mode, runs);
    UpdateTickNeed();
}

void CZirvanXPView::StopRunThen(std::function<void()> then) {
    m_run->StopRunThen(std::move(then));
}

// ---- The viewer ---------------------------------------------------------------------------

namespace {

// The address a viewer on this machine reaches a listener on: the loopback
// address for a listener on every interface.
std::string ReachableHost(const std::string& address) {
    if (address.empty() || address == "0.0.0.0" || address == "::" || address == "[::]")
        return livelink::kDefaultLiveDataAddress;
    return address;
}

// Starts program in a session of its own, with the signals' default
// actions: false where it could not be started. pidfd is set to a pidfd of
// it, or to -1 where none could be had (the viewer then runs unfollowed, and
// the system reaps it once this program has ended).
// The child shares this program's memory until it has exec'd, so starting
// it costs the same whatever this program's size: the window's thread is
// never held while the whole program is copied, as a fork would.
bool SpawnViewer(const QString& program, const QStringList& arguments, int& pidfd) {
    pidfd = -1;
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.constData()));
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t none;
    sigset_t every;
    sigemptyset(&none);
    sigfillset(&every);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &every);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // A bare name is looked for on PATH.
    const int failed = ::posix_spawnp(&pid, path.constData(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;
    // An unreaped child's id cannot be taken by another process.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    pidfd = fd >= 0 ? static_cast<int>(fd) : -1;
    return true;
}

} // namespace

bool CZirvanXPView::IsViewerRunning() {
    if (m_viewerPidfd < 0)
        return false;
    pollfd p{m_viewerPidfd, POLLIN, 0};
    // Readable once the process has ended; then it is reaped.
    if (::poll(&p, 1, 0) == 0)
        return true;
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_viewerPidfd), &info, WEXITED | WNOHANG);
    ::close(m_viewerPidfd);
    m_viewerPidfd = -1;
    return false;
}

bool CZirvanXPView::LaunchViewer() {
    if (IsViewerRunning())
        return false;
    // Without the live link the viewer is started off-line: it could only
    // fail to connect, or follow another program on the same port.
    // With it, the viewer is told where this program listens: the viewer
    // follows this program, whatever folder it would find on its own.
    QStringList arguments;
    if (m_liveServer && (m_liveServer->State() & LiveDataServer::StateAccepting)) {
        arguments << QStringLiteral("/OnLine");
        if (!m_liveSettings.linkFolder.empty())
            arguments << QStringLiteral("/") + QLatin1String(kViewerLinkFolderSwitch) +
                             QString::fromStdString(m_liveSettings.linkFolder);
        if (m_liveSettings.mode == LiveServerSettings::Mode::Tcp)
            arguments << QStringLiteral("/") + QLatin1String(kViewerLinkTcpSwitch) +
                             QString::fromStdString(livelink::ComposeAddress(
                                 ReachableHost(m_liveSettings.address), m_liveServer->Port()));
    }
    if (m_prefs.suppressBlank)
        arguments << QStringLiteral("/SuppressBlank");
    // The viewer's first run window finds the run panes where they are now.
    m_panesPublisher->PublishNow();
    // Followed by a pidfd, so a later process with the same id is never
    // taken for it; the viewer is never ended from here.
    if (m_context.viewerPath.isEmpty() || !SpawnViewer(m_context.viewerPath, arguments, m_viewerPidfd)) {
        AppMessageBox(MB_OK, kViewerMissingFormat, m_context.viewerPath.toStdString().c_str());
        return false;
    }
    return true;
}

// ---- Messages -----------------------------------------------------------------------------

intptr_t CZirvanXPView::OnMessageValue(const PrivateMessage& message) {
    if (message.Value<WM_SIGNAL_VALUE>())
        m_run->OnLiveSignal();
    else if (IsMonochromatorNews(message) && m_paneLinks.monoPane)
        PostPrivateMessage(m_paneLinks.monoPane.data(), message);
    return 0;
}

intptr_t CZirvanXPView::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_IDLE_TIMER:
        ++m_ticks;
        if (!RefreshesPass())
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
        m_run->Start(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_START_AFTER_DELAY:
        m_run->StartAfterDelay(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_STOP_REQUEST:
        m_run->Stop();
        return 0;
    case WM_ENGINE_FINISHED:
        if (!m_run->IsRunActive() && m_idle.running)
            OnIdleRunEnded();
        else
            m_run->EngineFinished();
        return 0;
    case WM_PAUSE_REQUEST:
        m_run->Pause();
        return 0;
    case WM_RESUME_REQUEST:
        m_run->Resume();
        return 0;
    case WM_SEQUENCING_MODE:
        // A template's mode arrives by the sequencer's call while the
        // template is loaded: the other panes take the template's values
        // after this has returned, so they hear the mode by a call too.
        if (lParam != m_run->SequencingMode()) {
            m_run->SetSequencingMode(static_cast<int>(lParam));
            HandModeToPanes(static_cast<int>(lParam));
        }
        return 0;
    case WM_HV_SETUP_RESULT:
    case WM_HV_SETUP_MODIFIED:
    case WM_HV_SETUP_CLOSED:
    case WM_MONO_NOTIFY_4C9:
    case WM_MONO_NOTIFY_4CE:
    case WM_SHU_NOTIFY:
    case WM_SIGNAL_PAGE_CHANGED:
    case WM_SIGNAL_UNITS:
    case WM_SAMPLING_NOTIFY_531:
        // What one pane tells the others, posted to the view, reaches every
        // placed pane with the value it was sent with.
        RelayToPanes(message, lParam);
        return 0;
    case WM_SAMPLING_NOTIFY_52E:
        // The CCD's time per point: integration time times accumulations.
        RelayToPanes(message, static_cast<intptr_t>(std::llround(static_cast<double>(wParam) *
                                                                  static_cast<double>(lParam))));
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
        m_run->OnNewPoint();
        return 0;
    case WM_REMOTE_SHUTDOWN:
        OnRemoteShutdown();
        return 0;
    case WM_VIEW_MESSAGE_BOX:
        ReportError(kReportErrorStyle, static_cast<ResultCode>(wParam),
                    static_cast<uint8_t>(lParam));
        return 0;
    default:
        return 0;
    }
}
