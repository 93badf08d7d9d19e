#include "acquisition/AcquireBase.h"

#include "acquisition/AcquireClient.h"

#include "devices/ResultCodes.h"

#include <atomic>
#include <utility>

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

void AcquireBase::NotifyFinished() {
    if (HasFailed()) {
        FireEngineEvent(EngineEventAborted, EngineEventAborted, kAbortedByFailure);
        return;
    }
    FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
}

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

void AcquireBase::Finalise() { TellClientRunEnded(); }

void AcquireBase::NoteFailure(std::string why) {
    if (!HasFailed()) {
        m_failure = why.empty() ? std::string("Unexpected failure of the data acquisition engine.")
                                : std::move(why);
    }
}

void AcquireBase::FailRun(ResultCode code, bool reported) {
    if (!reported) {
        ReportError(code);
    }
    NoteFailure(ResultMessage(code));
    SetState(StateFinalising);
}

void AcquireBase::TellClientRunEnded() {
    if (!m_client) {
        return;
    }
    if (HasFailed()) {
        m_client->OnFailed(m_failure);
    } else {
        m_client->OnFinished();
    }
}
