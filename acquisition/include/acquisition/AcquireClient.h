#pragma once
// AcquireClient: the measurement client. One subclass per measurement type
// owns the data of a run and knows its physics: it converts the raw channel
// voltages of each point into the result, computes the live signal, keeps
// its reference stores and writes the results when the run ends. It owns the
// engine (AcquireBase) that sequences the devices and calls back into it at
// fixed points of each measured point.
//
// Threads: the task worker calls Step and, on a stop request, Abort; the
// window thread calls Pause, Resume, Stop, GetState and the store getters
// (and may call Abort). The engine serialises these through
// AcquireCriticalSection().
//
// A subclass that overrides SetWavelength, ProcessPoint, UpdateLiveSignal,
// SetProgress or OnFinished does its own work and calls the base too, so
// that the event still reaches the user interface.

#include "acquisition/AcquireEvents.h"
#include "devices/ResultCodes.h"

#include <memory>
#include <string>

class AcquireBase;
class DataStore;

// How a run ended: finished (every point measured), stopped (an abort) or
// ended by a failure; None while it goes on.
enum class AcquireRunEnd : int { None, Finished, Stopped, Failed };

class AcquireClient {
public:
    // Deletes the engine (if the subclass has not done so already).
    virtual ~AcquireClient();
    AcquireClient(const AcquireClient&) = delete;
    AcquireClient& operator=(const AcquireClient&) = delete;

    // The mode (AcquireMode) the client runs in.
    virtual int GetMode();
    // Every client: abort the engine when there is one (this base does it)
    // and record the incomplete run as the client's kind requires - unless
    // the run had ended, or had measured every point and so ends finished.
    virtual void Abort() = 0;
    // Nothing; a client whose engine needs an explicit stop overrides it.
    // The view calls it before deleting the client.
    virtual void Stop();
    // The engine's Pause / Resume when there is one (base definitions).
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // One engine step; 1 when the run is over, which it is at once without
    // an engine (base definition). A step that ends a measurement without
    // the engine's end (a state with no step) ends it as a failure.
    virtual int Step() = 0;
    // The engine's state; 0 without an engine (base definition).
    virtual int GetState() = 0;
    // The stores of the run; null here. A client answers its reference or
    // baseline store only while a valid one is loaded.
    virtual DataStore* GetResultStore();
    virtual DataStore* GetRawStore();
    virtual DataStore* GetReferenceStore();
    // The avalanche-photodiode safety and zero sequence before acquiring.
    virtual ResultCode PrepareApd() = 0;
    // Fires ClientEventWavelength with tenths / 10.0 nm unless the mode is
    // 4; answers 0 in any case.
    virtual ResultCode SetWavelength(int tenths);
    // The detectors reached their target signal; nothing here.
    virtual void OnTargetSignalReached();
    // Copy the position of dimension d from the raw to the result store;
    // nothing here.
    virtual void SyncDimension(int d);
    // The engine has stored values along dimension d: fires
    // ClientEventNewPoint (d, 0) unless the mode is 4.
    virtual void ProcessPoint(int d);
    // Fires ClientEventLiveSignal with the live-signal pair unless the mode
    // is 4 (a client stores the pair with SetLiveSignal first).
    virtual void UpdateLiveSignal();
    // Whether the result records the temperature controller's reading at
    // every point (a "TCUTemp" property); false here.
    virtual bool RecordsControllerTemperature() const;
    // The controller's reading (not-a-number where none could be read) into
    // the result at its current positions, or along dimension d (d >= 0) for
    // values measured as a whole; nothing here.
    virtual void RecordControllerTemperature(float degrees, int d);
    // True here.
    virtual bool IsCalibrationDone();
    // Overall = trunc(done x 100 / total + 0.5) (0 for total <= 0), inner
    // likewise; when either differs from the last reported pair, the pair is
    // stored and ClientEventProgress (overall, inner) fires. Nothing in mode 4.
    virtual void SetProgress(int done, int total, int innerDone, int innerTotal);
    // What the run waits on now (AcquireNotice) and for how many seconds:
    // when either differs from the last told, ClientEventNotice (notice,
    // seconds) fires. Nothing in mode 4.
    void SetNotice(int notice, int seconds);
    // Set the electronics' sample count for the next point; nothing here.
    virtual void PrepareSampleCount();
    virtual void AdjustSampleCount(double value);
    // Fires ClientEventFinished (0, 0) unless the mode is 4.
    virtual void OnFinished();
    // A failure ended the run (why says which); in place of OnFinished, so
    // the run is not reported finished. Nothing here; a client records the
    // stopped run as its Abort does, and why.
    virtual void OnFailed(const std::string& why);
    // The run has ended, as end says (never None): called once, by the
    // engine, under the engines' lock, whatever ended it - after OnFinished
    // or OnFailed and before the end's event fires, so that what is stored
    // when the event is heard is final. Nothing here.
    virtual void OnRunEnded(AcquireRunEnd end);
    // Whether a failure ended the run: here, the engine's (false without an
    // engine). Read once the run has ended, or under the engines' lock.
    virtual bool EndedByFailure() const;
    // How the run ended, as its engine decided it once (None while it goes
    // on, and without an engine).
    virtual AcquireRunEnd GetRunEnd() const;

    AcquireBase* GetEngine() const { return m_engine.get(); }
    float GetLiveSignal(int i) const { return m_liveSignal[i == 0 ? 0 : 1]; }
    int GetOverallProgress() const { return m_progress[0]; }
    int GetInnerProgress() const { return m_progress[1]; }

protected:
    explicit AcquireClient(int mode);

    // Takes the engine the constructor built.
    void SetEngine(std::unique_ptr<AcquireBase> engine);
    // Deletes the engine. A subclass whose engine uses the subclass's own
    // members calls it first thing in its destructor.
    void DeleteEngine();
    void SetLiveSignal(float first, float second) {
        m_liveSignal[0] = first;
        m_liveSignal[1] = second;
    }
    bool IsIdleMonitor() const { return m_mode == AcquireModeIdle; }

    int m_mode;
    float m_liveSignal[2] = {0.0f, 0.0f};
    int m_progress[2] = {0, 0}; // overall, inner: last reported
    int m_notice[2] = {NoticeNone, 0}; // notice, seconds: last told
    std::unique_ptr<AcquireBase> m_engine;
};
