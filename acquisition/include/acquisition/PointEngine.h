#pragma once
// PointEngine: what the calibration engine (CalAcquire) and the idle
// monitor engine (KIdleAcquire) share. Both measure one point of their
// client's raw store at a fixed wavelength: a "Channel" dimension of
// detector numbers, optionally a "Wavelength" and a "Time" dimension (a
// kinetic trace of frames), and the properties "Voltage" (the channel
// volts), "HV" and, for the calibration, "Count".
//
// Shared here: the channel table (construction refuses a "Channel" value
// that names no detector 1..5), the automatic detector adjustment (AutoPM)
// sweep over the channels, the wait for the acquired data and its storing
// into the raw store (state 23), the channels' zero offsets, and the step
// frame: every step runs under AcquireCriticalSection(), a waiting handler
// sleeps after the step has left the section, no exception leaves Step
// (one raised inside a step ends the run through StateFinalising and its
// text is shown once the section has been left), and a message for the
// user is shown only after the section has been left.
//
// Channels without a device are skipped by every per-channel step (AutoPM,
// HV readings and switching the HV off); their HV reads 0.0.
//
// Threads: the task worker calls Step; the window thread may call Pause,
// Resume, Abort, Stop and GetState.

#include "acquisition/RawStoreEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DataStore;
class Mono;
class PMU;
namespace enginesteps {
class EndStep;
class HandedWork;
}

class PointEngine : public RawStoreEngine {
public:
    enum Dim { DimWavelength, DimTime, DimChannel, DimCount };
    enum Prop { PropHV, PropVoltage, PropCount, PropCountOf };

    ~PointEngine() override;

    bool Step() override;
    // The detector channels' offsets (channels whose offset is not held at
    // 0 V) go to the acquisition electronics as zero offsets, by detector.
    void ConfigureChannels() override;

    int GetDimensionIndex(Dim d) const { return m_dim[d]; }
    int GetPropertyIndex(Prop p) const { return m_prop[p]; }

    // An AutoPM poll that still finds the electronics busy this long after
    // the channel's AutoPM time-out gives up on that channel
    // (rc::kEUTimedOut) and the sweep goes on without its result.
    static constexpr int64_t kAutoPMMarginMs = 1000;

protected:
    // Takes the stores from the owner and looks up the dimensions and the
    // properties ("Count" only when withCount). idleReadings: the idle
    // monitor's way of storing (data of the rounded detector number, frame
    // values as the electronics hold them); otherwise the calibration's
    // (truncated detector number, frame values filled per frame).
    PointEngine(AcquireClient* owner, bool withCount, bool idleReadings);

    // Fills the channel table from the last "Channel" position to the first.
    // Throws std::runtime_error "Error creating data acquisition engine."
    // for a value that names no detector 1..5.
    void BuildChannelTable();
    // Refuses the template: throws "Error creating data acquisition engine."
    // (the engine counts as ended, so its destruction stops nothing).
    [[noreturn]] void Refuse();

    // The handler of the current state; true when the run is over.
    virtual bool RunState() = 0;

    // ---- Shared handlers -------------------------------------------------
    // The first channel position of the AutoPM sweep (0, or 1 when channel
    // 0 is detector 5); -1 when there is none to adjust.
    int FirstAutoPMChannel() const;
    // Starts the AutoPM of the channel at position (answers its code).
    ResultCode StartChannelAutoPM(int position);
    // Without "-autopm" on the voltage property, or without a channel to
    // adjust: StateReachedTargetSignal. Otherwise the first channel's AutoPM
    // started and StateAutoPMing (true) once the start is accepted; a refusal
    // is reported and the next step tries again.
    bool StartFirstAutoPM();
    // State 15: poll the running AutoPM, store its HV, go on to the next
    // channel or to StateReachedTargetSignal.
    void HandleAutoPM();
    // Called with the HV the AutoPM reached (or the HV read after a failed
    // wait); false when the engine has ended the sweep itself. The engine
    // may replace hv by the value to store.
    virtual bool AcceptAutoPM(PMU& channel, double& hv) = 0;
    // Pause and abort complete a running sweep first (bounded through
    // HandleAutoPM's time-out).
    void FinishAutoPM();
    // Arms the time after which a started acquisition counts as lost.
    void ArmAcquisitionDeadline(int64_t expectedMs);
    // State 22: a timed acquisition over the "Time" values (its answer
    // reported when reportTimedStart) or, after prepareSinglePoint, a single
    // point (reported); the deadline armed for the expected time and on to
    // StateAcquiringData. Without the electronics (reported) or when the
    // start fails: StateFinalising.
    void StartAcquisition(bool reportTimedStart, const std::function<void()>& prepareSinglePoint);
    bool AcquisitionOverdue() const;
    // State 23.
    void HandleAcquiring();
    void StoreSinglePoint();
    int StoreFrames(int copied);
    // The HV of channel entry i; 0.0 without a device.
    double ChannelHV(int i) const;
    // A message the user sees once the step (or the control operation) has
    // left the section.
    void PostMessage(unsigned style, std::string text);
    void ShowPostedMessage();
    // The acquisition electronics' StopAcquisition, when they exist.
    void StopAcquisition();

    // ---- Helpers -----------------------------------------------------------
    // The data index of channel entry i: its "Channel" value rounded (idle
    // readings) or truncated.
    int DataDetectorOf(int i) const;
    static int Tenths(float nm);

    // ---- Data ----------------------------------------------------------------
    int64_t m_autoPMStart = 0;
    int64_t m_acquireDeadline = 0;
    bool m_idleReadings = false;
    // The end step's device work and wait, kept off the engines' section.
    std::unique_ptr<enginesteps::EndStep> m_endStep;
    // Device work a step leaves to be made with the engines' section left.
    std::unique_ptr<enginesteps::HandedWork> m_handed;

private:
    // After a failure inside a step: on to StateFinalising (from there to
    // StateEnd); true when the run is over.
    bool EndAfterFailure(const std::string& failure) noexcept;

    unsigned m_messageStyle = 0;
    std::string m_message;
};
