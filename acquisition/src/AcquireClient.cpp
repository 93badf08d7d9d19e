/*
 * Gives the owner of a run its default behaviour: it holds the engine, passes control calls on to
 * it, and turns points, live values and progress into client events. A caller repeats Step until
 * it returns 1, and Step also closes a run whose engine stopped without reporting an end. An idle
 * monitor goes through the same calls but fires none of these events. Many of the remaining
 * methods are empty hooks for derived clients.
 */
#include "acquisition/AcquireClient.h"

#include "acquisition/AcquireBase.h"

#include <bit>
#include <climits>
#include <cmath>

namespace {

// trunc(done x 100 / total + 0.5) in double, 0 for total <= 0, held within
// the range of int.
int Percent(int done, int total) {
    if (total <= 0) {
        return 0;
    }
    // Adding 0.5 rounds to the nearest whole number: 2 of 3 gives 67.17 and so 67. The limits are
    // tested first because converting a double outside the range of int is undefined.
    const double value = std::trunc(done * 100.0 / total + 0.5);
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

} // namespace

AcquireClient::AcquireClient(int mode) : m_mode(mode) {}

// The engine holds a pointer back to this client, so it is destroyed here, while the members of
// this class still exist.
AcquireClient::~AcquireClient() { DeleteEngine(); }

// Takes ownership, and an engine held before is destroyed.
void AcquireClient::SetEngine(std::unique_ptr<AcquireBase> engine) {
    m_engine = std::move(engine);
}

void AcquireClient::DeleteEngine() { m_engine.reset(); }

int AcquireClient::GetMode() { return m_mode; }

void AcquireClient::Abort() {
    if (m_engine) {
        m_engine->Abort();
    }
}

void AcquireClient::Stop() {}

void AcquireClient::Pause() {
    if (m_engine) {
        m_engine->Pause();
    }
}

void AcquireClient::Resume() {
    if (m_engine) {
        m_engine->Resume();
    }
}

// Returns 0 while there is more to do and 1 when the run is over or there is no engine.
int AcquireClient::Step() {
    if (!m_engine) {
        return 1;
    }
    if (!m_engine->Step()) {
        return 0;
    }
    if (!IsIdleMonitor() && !m_engine->HasEnded()) {
        // Over, but not through the run's end: it did not complete.
        {
            AcquireLock hold(AcquireCriticalSection());
            // Noting a failure first makes ReportEnd record the run as failed; without it the run
            // would pass as finished. A reason noted earlier is kept.
            m_engine->NoteFailure(std::string("The acquisition engine stopped in the state \"") +
                                  AcquireStateName(m_engine->GetState()) + "\".");
        }
        m_engine->ReportEnd();
    }
    return 1;
}

// Without an engine the answer is 0, which is also the number of the state named "Initialising".
int AcquireClient::GetState() { return m_engine ? m_engine->GetState() : 0; }

// The base has no stores, so callers must expect null.
DataStore* AcquireClient::GetResultStore() { return nullptr; }
DataStore* AcquireClient::GetRawStore() { return nullptr; }
DataStore* AcquireClient::GetReferenceStore() { return nullptr; }

ResultCode AcquireClient::SetWavelength(int tenths) {
    if (!IsIdleMonitor()) {
        // Tenths become a double, 2005 giving 200.5, and its 64 bits travel as two halves, the low
        // one first. A listener has to join them in that order.
        const uint64_t bits = std::bit_cast<uint64_t>(tenths / 10.0);
        FireClientEvent(ClientEventWavelength, static_cast<uint32_t>(bits),
                        static_cast<uint32_t>(bits >> 32));
    }
    return rc::kOk;
}

void AcquireClient::OnTargetSignalReached() {}

void AcquireClient::SyncDimension(int) {}

void AcquireClient::ProcessPoint(int d) {
    if (!IsIdleMonitor()) {
        FireClientEvent(ClientEventNewPoint, static_cast<uint32_t>(d), 0);
    }
}

void AcquireClient::UpdateLiveSignal() {
    if (!IsIdleMonitor()) {
        // The two floats are sent as bit patterns and not as rounded numbers, so a listener must
        // cast the bits back.
        FireClientEvent(ClientEventLiveSignal, std::bit_cast<uint32_t>(m_liveSignal[0]),
                        std::bit_cast<uint32_t>(m_liveSignal[1]));
    }
}

bool AcquireClient::RecordsControllerTemperature() const { return false; }

void AcquireClient::RecordControllerTemperature(float, int) {}

bool AcquireClient::IsCalibrationDone() { return true; }

// Fires only when a rounded percentage changes. Steps 495 to 504 of 1000 all round to 50 and cause
// one event, as long as the inner value stays the same.
void AcquireClient::SetProgress(int done, int total, int innerDone, int innerTotal) {
    if (IsIdleMonitor()) {
        return;
    }
    const int overall = Percent(done, total);
    const int inner = Percent(innerDone, innerTotal);
    if (overall == m_progress[0] && inner == m_progress[1]) {
        return;
    }
    m_progress[0] = overall;
    m_progress[1] = inner;
    FireClientEvent(ClientEventProgress, static_cast<uint32_t>(overall),
                    static_cast<uint32_t>(inner));
}

// A repeated notice is dropped only if its seconds match as well, so a countdown still reaches the
// listeners.
void AcquireClient::SetNotice(int notice, int seconds) {
    if (IsIdleMonitor() || (notice == m_notice[0] && seconds == m_notice[1])) {
        return;
    }
    m_notice[0] = notice;
    m_notice[1] = seconds;
    FireClientEvent(ClientEventNotice, static_cast<uint32_t>(notice), static_cast<uint32_t>(seconds));
}

void AcquireClient::PrepareSampleCount() {}

void AcquireClient::AdjustSampleCount(double) {}

void AcquireClient::OnFinished() {
    if (!IsIdleMonitor()) {
        FireClientEvent(ClientEventFinished, 0, 0);
    }
}

void AcquireClient::OnFailed(const std::string&) {}

void AcquireClient::OnRunEnded(AcquireRunEnd) {}

bool AcquireClient::EndedByFailure() const { return m_engine && m_engine->HasFailed(); }

AcquireRunEnd AcquireClient::GetRunEnd() const {
    return m_engine ? m_engine->GetRunEnd() : AcquireRunEnd::None;
}
