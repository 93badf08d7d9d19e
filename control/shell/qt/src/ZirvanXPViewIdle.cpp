// The idle live-signal monitor of the main form view: between runs short
// idle-mode runs (client mode 4) on the task worker keep the signal pane
// alive. The rules live in IdleMonitor; here they meet the view's client,
// the worker, the timers and the application's refresh lists.

#include "shell/qt/ZirvanXPView.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "shell/TaskWorker.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"


namespace {
constexpr int kIdleClientMode = 4;
} // namespace

void CZirvanXPView::StartIdleUpdates() {
    m_idle.updatesOn = true;
    m_idleStartTimer.start(IdleMonitor::kRestartDelay);
    UpdateTickNeed();
}

void CZirvanXPView::StopIdleUpdates() {
    m_idleStartTimer.stop();
    if (AbortIdleRun())
        ReleaseIdleClient();
    m_idle.updatesOn = false;
    UpdateTickNeed();
}

void CZirvanXPView::SetIdleSpeed(int speed) {
    if (speed < IdleSlow || speed > IdleFast || !m_idle.ChooseSpeed(speed))
        return;
    if (AppServices* app = AppServices::Instance()) {
        app->RemoveNotifyWindow(this);
        app->AddNotifyWindow(this, speed);
    }
    UpdateTickNeed();
    // An idle run that could not start is tried again.
    if (m_idle.updatesOn && !m_idle.running && !m_idleStartTimer.isActive())
        m_idleStartTimer.start(IdleMonitor::kRestartDelay);
}

bool CZirvanXPView::OnIdleCommand(int id) {
    switch (id) {
    case kCmdIdleStartStop:
        if (m_idle.updatesOn)
            StopIdleUpdates();
        else
            StartIdleUpdates();
        return true;
    case kCmdIdleSlow:
        SetIdleSpeed(IdleSlow);
        return true;
    case kCmdIdleMedium:
        SetIdleSpeed(IdleMedium);
        return true;
    case kCmdIdleFast:
        SetIdleSpeed(IdleFast);
        return true;
    default:
        return false;
    }
}

void CZirvanXPView::LockControls() {
    m_controlsLocked = true;
    m_idleStartTimer.stop();
    if (AbortIdleRun())
        ReleaseIdleClient();
}

void CZirvanXPView::UnlockControls() {
    m_controlsLocked = false;
    if (m_idle.updatesOn)
        m_idleStartTimer.start(IdleMonitor::kRestartDelay);
}

void CZirvanXPView::OnLiveDisplayState(bool opened) {
    // The live display and idle updating take turns: opening it switches
    // idle updating off, closing it switches it on again.
    if (opened != m_idle.updatesOn)
        return;
    QPointer<CZirvanXPView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->OnIdleCommand(kCmdIdleStartStop);
    });
}

void CZirvanXPView::OnScopeClosed() {
    if (m_idle.updatesOn)
        StopIdleUpdates();
    StartIdleUpdates();
}

bool CZirvanXPView::AbortIdleRun() {
    if (!m_idle.running)
        return false;
    if (m_context.worker && m_run->TaskHanded())
        m_context.worker->AbortTask();
    m_idle.running = false;
    return true;
}

void CZirvanXPView::ReleaseIdleClient() {
    // A release already under way takes this client with it.
    if (m_run->IsReleasing())
        return;
    QPointer<CZirvanXPView> self(this);
    m_run->ReleaseClient([self](bool) {
        if (self && !self->m_run->HasClient())
            self->m_idleTemplate.reset();
    });
}

void CZirvanXPView::OnStartIdleMonitor() {
    m_idle.controlsLocked = m_controlsLocked;
    if (!m_idle.MayStart(m_run->IsRunActive()))
        return;
    if (m_run->HasClient() || m_run->IsReleasing()) {
        // An aborted idle client or a single reading still holds the worker:
        // the start waits for it rather than being lost.
        if (m_idle.updatesOn)
            m_idleStartTimer.start(IdleMonitor::kRestartDelay);
        return;
    }
    auto templ = std::make_shared<DataStore>();
    if (!BuildIdleTemplate(m_idlePanes, *templ, IdleMonitor::kWithExtras))
        return;
    m_idle.running = true;
    templ->InitialiseStorage();
    m_idleTemplate = templ;
    if (m_run->MakeClient(templ.get(), kIdleClientMode) && m_run->HandOver(kIdleClientMode)) {
        m_idle.ClientStarted();
        return;
    }
    // No idle run is on the worker: timer ticks reach the application
    // again, and the next unlock or speed change tries once more.
    m_run->DropClient();
    m_idleTemplate.reset();
    if (m_idle.ClientFailed())
        support::ReportDiagnostic(kIdleClientFailedText);
}

void CZirvanXPView::OnIdleRunEnded() {
    AcquireClient* client = m_run->Client();
    if (m_run->IsReleasing() || !client)
        return;
    if (client->GetState() != StateEnd)
        client->Abort();
    QPointer<CZirvanXPView> self(this);
    m_run->ReleaseClient([self](bool) {
        if (!self)
            return;
        self->m_idle.running = false;
        if (self->m_run->HasClient())
            return; // still on the worker: its template stays with it
        if (std::shared_ptr<DataStore> templ = std::move(self->m_idleTemplate)) {
            if (self->m_idlePanes.signal) {
                for (float value : IdleReadings(*templ))
                    self->m_idlePanes.signal->ShowSignalValue(value);
            }
        }
        // The next idle run; through the start timer, so that a lock or a
        // switch-off before it starts cancels it.
        if (self->m_idle.updatesOn)
            self->m_idleStartTimer.start(0);
    });
}

bool CZirvanXPView::NeedsTicks() const {
    return m_idle.updatesOn || m_run->IsRunActive() || m_readingTimer.isActive();
}

void CZirvanXPView::UpdateTickNeed() {
    if (AppServices* app = AppServices::Instance())
        app->SetNeedsTicks(this, NeedsTicks());
}

// ---- The single reading ------------------------------------------------------------

bool CZirvanXPView::ReadSignalOnce(int mode) {
    // The client field and the worker are shared with runs and idle runs.
    if (m_run->HasClient() || m_run->IsReleasing() || !m_context.worker)
        return false;
    m_run->Sequence().runsRemaining = 0;
    auto templ = std::make_shared<DataStore>();
    if (!BuildIdleTemplate(m_idlePanes, *templ, IdleMonitor::kWithExtras))
        return false;
    templ->InitialiseStorage();
    if (!m_run->MakeClient(templ.get(), mode))
        return false;
    // The worker steps the client until it ends; the window goes on
    // answering meanwhile and shows the value when the worker is done.
    if (!m_run->HandOver(mode)) {
        m_run->DropClient();
        return false;
    }
    m_readingTemplate = templ;
    m_readingSince = std::chrono::steady_clock::now();
    m_readingTimer.start();
    UpdateTickNeed();
    return true;
}

void CZirvanXPView::PollSingleReading() {
    if (m_run->TaskDone()) {
        m_readingTimer.stop();
        UpdateTickNeed();
        m_run->FinishTask();
        AcquireClient* client = m_run->Client();
        DataStore* result = client ? client->GetResultStore() : nullptr;
        if (!result)
            result = m_readingTemplate.get();
        if (result && result->GetPropertyCount() > 0 && m_idlePanes.signal)
            m_idlePanes.signal->ShowSignalValue(result->CurrentValue());
        m_run->DropClient();
        m_readingTemplate.reset();
        return;
    }
    if (std::chrono::steady_clock::now() - m_readingSince < m_readingBound)
        return;
    // The reading does not end: stopped, and the client released as a run's is.
    m_readingTimer.stop();
    UpdateTickNeed();
    m_context.worker->AbortTask();
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", kSingleReadingTimeoutText);
    QPointer<CZirvanXPView> self(this);
    m_run->ReleaseClient([self](bool) {
        if (self && !self->m_run->HasClient())
            self->m_readingTemplate.reset();
    });
}
