// The idle live-signal monitor of the main form view: between runs short
// idle-mode runs (client mode 4) on the task worker keep the signal pane
// alive. The rules live in IdleMonitor; here they meet the view's client,
// the worker, the timers and the application's refresh lists.

#include "shell/qt/ZirvanXPView.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ClientFactory.h"
#include "datamodel/DataStore.h"
#include "shell/TaskWorker.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"

#include <exception>

namespace {
constexpr int kIdleClientMode = 4;
} // namespace

void CZirvanXPView::StartIdleUpdates() {
    m_idle.updatesOn = true;
    m_idleStartTimer.start(IdleMonitor::kRestartDelay);
}

void CZirvanXPView::StopIdleUpdates() {
    m_idleStartTimer.stop();
    if (AbortIdleRun())
        ReleaseIdleClient();
    m_idle.updatesOn = false;
}

void CZirvanXPView::SetIdleSpeed(int speed) {
    if (speed < IdleSlow || speed > IdleFast || !m_idle.ChooseSpeed(speed))
        return;
    if (AppServices* app = AppServices::Instance()) {
        app->RemoveNotifyWindow(this);
        app->AddNotifyWindow(this, speed);
    }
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
    if (m_context.worker && m_taskHanded)
        m_context.worker->AbortTask();
    m_idle.running = false;
    return true;
}

void CZirvanXPView::ReleaseIdleClient() {
    // A release already under way takes this client with it.
    if (m_releasing)
        return;
    QPointer<CZirvanXPView> self(this);
    ReleaseClient([self](bool) {
        if (self && !self->m_client)
            self->m_idleTemplate.reset();
    });
}

void CZirvanXPView::OnStartIdleMonitor() {
    m_idle.controlsLocked = m_controlsLocked;
    if (!m_idle.MayStart(m_runActive))
        return;
    if (m_client || m_releasing) {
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
    try {
        m_client.reset(m_factory ? m_factory(templ.get(), kIdleClientMode)
                                 : CreateAcquireClient(templ.get(), kIdleClientMode));
    } catch (const std::exception&) {
        m_client.reset();
    }
    TaskWorker* worker = m_context.worker;
    if (m_client && worker) {
        m_tasksTakenBefore = worker->TasksTaken();
        if (worker->RunTask(m_client.get())) {
            m_taskHanded = true;
            m_clientMode = kIdleClientMode;
            m_idle.ClientStarted();
            return;
        }
    }
    // No idle run is on the worker: timer ticks reach the application
    // again, and the next unlock or speed change tries once more.
    m_client.reset();
    m_idleTemplate.reset();
    if (m_idle.ClientFailed())
        support::ReportDiagnostic(kIdleClientFailedText);
}

void CZirvanXPView::OnIdleRunEnded() {
    if (m_releasing || !m_client)
        return;
    if (m_client->GetState() != StateEnd)
        m_client->Abort();
    QPointer<CZirvanXPView> self(this);
    ReleaseClient([self](bool) {
        if (!self)
            return;
        self->m_idle.running = false;
        if (self->m_client)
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

// ---- The single reading ------------------------------------------------------------

bool CZirvanXPView::ReadSignalOnce(int mode) {
    // The client field and the worker are shared with runs and idle runs.
    if (m_client || m_releasing || !m_context.worker)
        return false;
    m_sequence.runsRemaining = 0;
    auto templ = std::make_shared<DataStore>();
    if (!BuildIdleTemplate(m_idlePanes, *templ, IdleMonitor::kWithExtras))
        return false;
    templ->InitialiseStorage();
    try {
        m_client.reset(m_factory ? m_factory(templ.get(), mode) : CreateAcquireClient(templ.get(), mode));
    } catch (const std::exception&) {
        m_client.reset();
    }
    if (!m_client)
        return false;
    // The worker steps the client until it ends; the window goes on
    // answering meanwhile and shows the value when the worker is done.
    m_tasksTakenBefore = m_context.worker->TasksTaken();
    if (!m_context.worker->RunTask(m_client.get())) {
        m_client.reset();
        return false;
    }
    m_taskHanded = true;
    m_clientMode = mode;
    m_readingTemplate = templ;
    m_readingSince = std::chrono::steady_clock::now();
    m_readingTimer.start();
    return true;
}

void CZirvanXPView::PollSingleReading() {
    if (TaskDone()) {
        m_readingTimer.stop();
        m_context.worker->ClearTask();
        m_taskHanded = false;
        DataStore* result = m_client ? m_client->GetResultStore() : nullptr;
        if (!result)
            result = m_readingTemplate.get();
        if (result && result->GetPropertyCount() > 0 && m_idlePanes.signal)
            m_idlePanes.signal->ShowSignalValue(result->CurrentValue());
        m_client.reset();
        m_readingTemplate.reset();
        return;
    }
    if (std::chrono::steady_clock::now() - m_readingSince < m_readingBound)
        return;
    // The reading does not end: stopped, and the client released as a run's is.
    m_readingTimer.stop();
    m_context.worker->AbortTask();
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", kSingleReadingTimeoutText);
    QPointer<CZirvanXPView> self(this);
    ReleaseClient([self](bool) {
        if (self && !self->m_client)
            self->m_readingTemplate.reset();
    });
}
