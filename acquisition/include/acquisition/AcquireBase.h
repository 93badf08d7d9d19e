#pragma once
// AcquireBase: the acquisition engine, a step-driven state machine that
// sequences the devices of a run (sample handling, temperature,
// monochromator, shutter, detectors, acquisition electronics) and calls back
// into its owning client at fixed points of each measured point.
//
// An engine starts in StateInitialising; Step runs the handler of the
// current state, which moves on through SetState. A run normally ends
// through StateFinalising (Finalise, the devices' end-of-run work) and
// StateEnd (NotifyFinished), after which Step answers true. StatePaused
// is entered by Pause and left by Resume.
//
// A run ends once. Whatever ends it - the last point, an abort, a failure
// in any state, a throw at a change of state - goes through ReportEnd or
// through the abort, and from then on the run's end (GetRunEnd) is decided:
// the client has been told once (OnFinished, or OnFailed after a failure;
// an abort records the stopped run itself) and one end event has fired
// (EngineEventFinished, EngineEventAborted with kAbortedByFailure, or the
// abort's EngineEventAborted). An abort that comes once every point has
// been measured stops nothing: the run ends finished there.
//
// Step holds AcquireCriticalSection() for its whole length; Abort, Pause,
// Resume and Stop hold it around their state changes. GetState is called
// from the window thread while the worker steps, so an engine keeps its
// state where both threads may read it (an atomic).
//
// Engines pass every result code they get through ReportError or
// ReportErrorWithArgument, which fire EngineEventError for each non-zero
// code and hand it back.
//
// A run that a failure ends (a code that ends it, a time-out, a step that
// threw) is a stopped run, never a finished one: the failure is kept
// (NoteFailure, FailRun), StateFinalising tells the client OnFailed in
// place of OnFinished, and StateEnd fires EngineEventAborted with
// kAbortedByFailure in place of EngineEventFinished.

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "devices/ResultCodes.h"

#include <atomic>
#include <utility>
#include <string>

// The second word of EngineEventAborted when a failure ended the run (the
// engine has ended; a user's abort fires 0 and is not the end yet).
inline constexpr uint32_t kAbortedByFailure = 1;

class AcquireBase {
public:
    using RunEnd = AcquireRunEnd;

    // Raises the engine count.
    explicit AcquireBase(AcquireClient* owner);
    // Lowers the engine count. The engines' lock stays: the window thread
    // may still take it after the last engine has gone.
    virtual ~AcquireBase();
    AcquireBase(const AcquireBase&) = delete;
    AcquireBase& operator=(const AcquireBase&) = delete;

    // The owning client's mode; 0 without an owner.
    virtual int GetMode();
    // One step of the state machine under AcquireCriticalSection(); true
    // when the run is over.
    virtual bool Step() = 0;
    // Fires EngineEventError (code, 0) when code is not 0; answers code.
    virtual ResultCode ReportError(ResultCode code);
    // Fires EngineEventError (code, extra) when code is not 0; answers code.
    virtual ResultCode ReportErrorWithArgument(ResultCode code, uint32_t extra);
    // 0.
    virtual int GetExtendedStatus();
    // Fires EngineEventReady (0, 0).
    virtual void NotifyReady();
    // The run ends stopped: fires EngineEventAborted (1, 0), once, unless
    // the run has ended already. Engines first stop the electronics and
    // move to StateFinalising (see AbortStopsRun).
    virtual void Abort();
    // ReportEnd; called in StateEnd.
    virtual void NotifyFinished();
    // Fires EngineEventIdleFinished (3, 0); the idle monitor at its end.
    virtual void NotifyIdleFinished();
    // Fires EngineEventPaused (4, 0). Engines first remember the state and
    // move to StatePaused.
    virtual void Pause();
    // Fires EngineEventResumed (5, 0). Engines first return to the
    // remembered state.
    virtual void Resume();
    // Nothing. Engines clear the acquisition electronics and move to StateEnd.
    virtual void Stop();
    // Fires EngineEventStateChanged (6, state). Engines store the state
    // before calling it.
    virtual void SetState(int state);
    virtual int GetState() = 0;
    // Per-channel set-up of the acquisition electronics for the coming
    // acquisition.
    virtual void ConfigureChannels() = 0;
    // The work of StateFinalising: the devices' end-of-run work (nothing
    // here). The client hears of the end at ReportEnd.
    virtual void Finalise();

    // ---- The one end of a run ----
    // The run ends here unless it has ended: the client told how
    // (TellClientRunEnded), then EngineEventFinished, or EngineEventAborted
    // (1, kAbortedByFailure) after a failure. Never throws.
    void ReportEnd() noexcept;
    RunEnd GetRunEnd() const { return m_runEnd.load(); }
    bool HasEnded() const { return GetRunEnd() != RunEnd::None; }

    // ---- A run that a failure ends ----
    // Keeps why as what ended the run; the first failure stays. Under the
    // engines' lock, as the steps are.
    void NoteFailure(std::string why);
    // The code reported (unless it has been already), its message kept as
    // the failure, StateFinalising.
    void FailRun(ResultCode code, bool reported = false);
    bool HasFailed() const { return !m_failure.empty(); }
    const std::string& GetFailure() const { return m_failure; }
    // The client told how its run ended, once: OnFailed (the failure) after
    // a failure, else OnFinished. Nothing without a client.
    void TellClientRunEnded();

    AcquireClient* GetClient() const { return m_client; }
    // Measure at the present wavelength: the monochromator stays where it
    // stands and the template's wavelengths are reported instead.
    bool GetNoScan() const { return m_noScan; }
    void SetNoScan(bool noScan) { m_noScan = noScan; }

protected:
    // The start of an engine's Abort, under the engines' lock: true when
    // the run is to be stopped. False when there is nothing to stop: the
    // run has ended, or it is in StateEnd with every point measured (or
    // after a failure), where only the end's waits are left: it ends now
    // through ReportEnd.
    bool AbortStopsRun(int state);
    // The end of an engine's Abort, under the lock, once its devices are
    // stopped: a run that had measured every point (PointsComplete; it may
    // be paused since) moves to StateEnd and ends through ReportEnd; any
    // other ends stopped
    // (Abort), moving to
    // StateFinalising unless it is in StateEnd (an engine's Stop). When
    // that change of state throws, the run ends there, failed (ReportEnd
    // after NoteFailure), and the answer is the failure's text, for the
    // engine to show once the lock is released; else empty.
    [[nodiscard]] std::string EndAbort(int state);
    // The last point has been measured: StateFinalising follows.
    void PointsComplete() { m_pointsComplete = true; }

    AcquireClient* m_client; // the owner; never deleted here
    bool m_noScan = false;
    std::string m_failure; // what ended the run; empty while none did

private:
    // The client's OnRunEnded(end); what it throws is only written down.
    void TellClientEnd(RunEnd end) noexcept;

    std::atomic<RunEnd> m_runEnd{RunEnd::None};
    bool m_clientTold = false;
    std::pair<ResultCode, uint32_t> m_lastReported{0, 0}; // the last code reported, with its argument
    bool m_pointsComplete = false;
};
