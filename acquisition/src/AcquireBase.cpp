/*
 * Tells a run's client and the event listeners what an engine is doing, and makes sure a run ends
 * only once. The end is held in m_runEnd: Abort moves it from None to Stopped, while ReportEnd
 * sets Finished or Failed, depending on whether a failure was noted before. Both work under the
 * shared critical section, tell the client first and fire the engine event afterwards. EndAbort
 * chooses between the two, according to whether all points were already taken.
 */
#include "acquisition/AcquireBase.h"

#include "acquisition/AcquireClient.h"

#include "EngineSteps.h"

#include "devices/ResultCodes.h"
#include "support/Diagnostics.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<int> g_engineCount{0};

} // namespace

int AcquireEngineCount() { return g_engineCount.load(); }

AcquireBase::AcquireBase(AcquireClient* owner) : m_client(owner) { g_engineCount.fetch_add(1); }

AcquireBase::~AcquireBase() { g_engineCount.fetch_sub(1); }

int AcquireBase::GetMode() { return m_client ? m_client->GetMode() : 0; }

// Success passes through without an event. Other codes are remembered for FailRun, and the code is
// returned so that a caller can report and return in one step.
ResultCode AcquireBase::ReportError(ResultCode code) {
    if (code != rc::kOk) {
        m_lastReported = {code, 0};
        FireEngineEvent(EngineEventError, code, 0);
    }
    return code;
}

ResultCode AcquireBase::ReportErrorWithArgument(ResultCode code, uint32_t extra) {
    if (code != rc::kOk) {
        m_lastReported = {code, extra};
        FireEngineEvent(EngineEventError, code, extra);
    }
    return code;
}

int AcquireBase::GetExtendedStatus() { return 0; }

void AcquireBase::NotifyReady() { FireEngineEvent(EngineEventReady, 0, 0); }

// A stopped run gets OnRunEnded but neither OnFinished nor OnFailed, because TellClientRunEnded is
// left out here.
void AcquireBase::Abort() {
    AcquireLock hold(AcquireCriticalSection());
    RunEnd none = RunEnd::None;
    if (!m_runEnd.compare_exchange_strong(none, RunEnd::Stopped)) {
        return; // the run has ended: no second end
    }
    TellClientEnd(RunEnd::Stopped);
    FireEngineEvent(EngineEventAborted, EngineEventAborted, 0);
}

void AcquireBase::NotifyFinished() { ReportEnd(); }

// The end is recorded before the client is called, so a call back into this engine finds the run
// ended. An exception from the client is logged and changes nothing: OnRunEnded and the event
// still follow.
void AcquireBase::ReportEnd() noexcept {
    try {
        AcquireLock hold(AcquireCriticalSection());
        if (HasEnded()) {
            return;
        }
        const bool failed = HasFailed();
        m_runEnd = failed ? RunEnd::Failed : RunEnd::Finished;
        try {
            TellClientRunEnded();
        } catch (const std::exception& e) {
            support::DiagnosticLine() << "acquisition: the client's end of the run failed: " << e.what();
        } catch (...) {
            support::ReportDiagnostic("acquisition: the client's end of the run failed");
        }
        TellClientEnd(m_runEnd.load());
        // A failure shares the aborted event with a stop; the last argument tells them apart,
        // being 0 for a stop.
        if (failed) {
            FireEngineEvent(EngineEventAborted, EngineEventAborted, kAbortedByFailure);
        } else {
            FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
        }
    } catch (...) {
        support::ReportDiagnostic("acquisition: the end of the run could not be reported");
    }
}

// Answers whether there is still a run to stop. A run that has reached its end state with all
// points taken, or with a failure, is closed here as finished or failed and not as stopped.
bool AcquireBase::AbortStopsRun(int state) {
    if (HasEnded()) {
        return false;
    }
    if (state == StateEnd && (m_pointsComplete || HasFailed())) {
        ReportEnd();
        return false;
    }
    return true;
}

void AcquireBase::TellClientEnd(RunEnd end) noexcept {
    if (!m_client) {
        return;
    }
    try {
        m_client->OnRunEnded(end);
    } catch (const std::exception& e) {
        support::DiagnosticLine() << "acquisition: the client's store was not settled at the run's end: "
                                  << e.what();
    } catch (...) {
        support::ReportDiagnostic("acquisition: the client's store was not settled at the run's end");
    }
}

// Returns an empty text when the stop went through, otherwise the reason its change of state
// failed. A run with all its points counts as finished even though a stop was asked for.
std::string AcquireBase::EndAbort(int state) {
    const std::string failure = enginesteps::FailureOf([&] {
        if (m_pointsComplete) {
            // Finalising, at its end or paused there: nothing is left to
            // stop, and what Finalising had still to do is not done for a
            // stop.
            if (state != StateEnd) {
                SetState(StateEnd);
            }
        } else if (state != StateEnd) {
            SetState(StateFinalising);
        }
    });
    if (!failure.empty()) {
        // The stop's own change of state failed: the run ends here, failed,
        // and says why.
        NoteFailure(failure);
        ReportEnd();
        return failure;
    }
    if (m_pointsComplete) {
        ReportEnd();
    } else {
        // The qualified name bypasses an engine's own override of Abort and goes straight to the
        // recording of the stop.
        AcquireBase::Abort();
    }
    return {};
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

// The base only announces the new state, as the event's second argument.
void AcquireBase::SetState(int state) {
    FireEngineEvent(EngineEventStateChanged, EngineEventStateChanged, static_cast<uint32_t>(state));
}

void AcquireBase::Finalise() {}

// The first reason is kept, since later ones are often only its consequences; an empty reason gets
// a stock text.
void AcquireBase::NoteFailure(std::string why) {
    if (!HasFailed()) {
        m_failure = why.empty() ? std::string("Unexpected failure of the data acquisition engine.")
                                : std::move(why);
    }
}

// Pass reported as true when the error event was already fired, so listeners do not get it twice.
// The failure is noted before the state changes, and the run is not yet over afterwards: ReportEnd
// later turns the noted failure into the end.
void AcquireBase::FailRun(ResultCode code, bool reported) {
    if (!reported) {
        ReportError(code);
    }
    // The failure's text names the command its box named.
    const uint32_t command = m_lastReported.first == code ? m_lastReported.second : 0;
    NoteFailure(ResultMessage(code, static_cast<uint8_t>(command)));
    SetState(StateFinalising);
}

// The flag is set before the call, so a client that throws is not told a second time.
void AcquireBase::TellClientRunEnded() {
    if (!m_client || m_clientTold) {
        return;
    }
    m_clientTold = true;
    if (HasFailed()) {
        m_client->OnFailed(m_failure);
    } else {
        m_client->OnFinished();
    }
}
