#include "acquisition/AcquireBase.h"

#include "acquisition/AcquireClient.h"

#include <atomic>

namespace {

std::atomic<int> g_engineCount{0};

} // namespace

int AcquireEngineCount() { return g_engineCount.load(); }

AcquireBase::AcquireBase(AcquireClient* owner) : m_client(owner) { g_engineCount.fetch_add(1); }

AcquireBase::~AcquireBase() { g_engineCount.fetch_sub(1); }

int AcquireBase::GetMode() { return m_client ? m_client->GetMode() : 0; }

ResultCode AcquireBase::ReportError(ResultCode code) {
    if (code != rc::kOk) {
        FireEngineEvent(EngineEventError, code, 0);
    }
    return code;
}

ResultCode AcquireBase::ReportErrorWithArgument(ResultCode code, uint32_t extra) {
    if (code != rc::kOk) {
        FireEngineEvent(EngineEventError, code, extra);
    }
    return code;
}

int AcquireBase::GetExtendedStatus() { return 0; }

void AcquireBase::NotifyReady() { FireEngineEvent(EngineEventReady, 0, 0); }

void AcquireBase::Abort() {
    AcquireLock hold(AcquireCriticalSection());
    FireEngineEvent(EngineEventAborted, EngineEventAborted, 0);
}

void AcquireBase::NotifyFinished() { FireEngineEvent(EngineEventFinished, EngineEventFinished, 0); }

void AcquireBase::NotifyIdleFinished() {
    FireEngineEvent(EngineEventIdleFinished, EngineEventIdleFinished, 0);
}

void AcquireBase::Pause() {
    AcquireLock hold(AcquireCriticalSection());
    FireEngineEvent(EngineEventPaused, EngineEventPaused, 0);
}

void AcquireBase::Resume() {
    AcquireLock hold(AcquireCriticalSection());
    FireEngineEvent(EngineEventResumed, EngineEventResumed, 0);
}

void AcquireBase::Stop() {}

void AcquireBase::SetState(int state) {
    FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, static_cast<uint32_t>(state));
}

void AcquireBase::Finalise() {
    if (m_client) {
        m_client->OnFinished();
    }
}
