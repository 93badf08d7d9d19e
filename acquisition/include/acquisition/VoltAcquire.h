#pragma once
// VoltAcquire: the step engine of every measurement that reads the voltages
// of the detector channels point by point (circular dichroism, absorbance,
// linear dichroism, optical rotation, fluorescence, fluorescence-detected CD,
// fluorescence polarisation and plain voltages), for a measurement or a
// baseline run.
//
// It walks the dimensions of its client's raw store (titration concentration
// or volume, temperature, cell, repeats, wavelength, time) and drives the
// devices through the process-wide device pointers; every raw value, position
// and remark it writes goes to the raw store, and it calls its client back at
// fixed points of every point (SyncDimension after each position change,
// SetWavelength, OnTargetSignalReached, SetProgress, UpdateLiveSignal or
// ProcessPoint, OnFinished).
//
// Construction reads the template's option tokens and method settings; a
// template whose dimensions the engine cannot walk, or whose "Channel" values
// name no detector 1..5, throws "Error creating data acquisition engine.".
// The engine calls its client's virtual operations while it is being built,
// so a client creates its engine at the end of its own constructor.
//
// Threads: the task worker calls Step; the window thread calls Pause,
// Resume, Stop, Abort and GetState. Every step and every state change of
// those runs under AcquireCriticalSection(); a waiting state releases it
// between two steps (its sleep happens after the step has left the section),
// so a request from the window thread waits for one short step at most. A
// step's device work that takes its time (the shutter, the temperature
// controller, the titrator, the stirrer, the cell changer, the
// monochromator's moves, the photodiode, a spectrum) and its pauses are
// made once the step has left the section; the next step goes on with what
// they found. No
// exception leaves Step: one raised inside a step ends the run through
// StateFinalising with the data taken so far, and its text is shown through
// the message presenter once the section has been left. The temperature
// controller's reading of a point (a "TCUTemp" property) is made on a reader
// thread of the engine's own while the point is measured, never inside the
// section; the step that ends the run, and the destructor, let a reading
// still out finish.
//
// The source is split along the engine's seams: construction and options
// (VoltAcquire.cpp), the state machine and its control (VoltAcquireRun.cpp),
// sample handling and temperature (VoltAcquireSample.cpp), wavelength,
// shutter and detectors (VoltAcquireOptics.cpp), acquisition and data
// (VoltAcquireData.cpp).

#include "acquisition/HvRemarks.h"
#include "acquisition/RawStoreEngine.h"
#include "datamodel/Array.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Circulator;
class ControllerReading;
namespace enginesteps {
class EndStep;
class HandedWork;
}
class DataStore;
class Mono;
class PMU;

class VoltAcquire : public RawStoreEngine {
public:
    // The dimensions the engine walks, in the order of its index table.
    enum Dim {
        DimConcentration,
        DimVolume,
        DimTemperature,
        DimCell,
        DimRepeat,
        DimWavelength,
        DimTime,
        DimChannel,
        DimCount
    };
    // The raw-store properties it writes.
    enum Prop { PropHV, PropVoltage, PropCount, PropTemperature, PropPH, PropNCO, PropCountOf };

    // Reads the options and settings of the owner's raw store. Throws
    // std::runtime_error "Error creating data acquisition engine." when
    // ParseOptions answers false.
    explicit VoltAcquire(AcquireClient* owner);
    // Stops an acquisition still running (unless the run reached StateEnd).
    ~VoltAcquire() override;

    bool Step() override;
    void Abort() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void SetState(int state) override;
    // The detector channels' offsets (channels whose offset is not held at
    // 0 V) go to the acquisition electronics as zero offsets, by detector.
    void ConfigureChannels() override;
    // Reads the template options into the engine and sets up the devices
    // they name; false when the template cannot be run.
    virtual bool ParseOptions();
    // The work of StateFinalising (the client's OnFinished, shutter,
    // temperature controller, monochromator, post-end delay), then StateEnd.
    void Finalise() override;

    // The dimension layout check: false for a layout the engine cannot walk
    // (an engine that reads no detector channels needs no "Channel").
    bool CheckDimensions(bool channelRequired = true);
    // The temperature and stirrer entries of a method-settings list, then
    // the automatic-shutter setting.
    void ReadSettings(QLIB::Array<std::string> settings);

    // The sample temperature: from the sample-handling unit, or from the
    // temperature controller when the external probe is used; -99.99 when
    // nothing could be read. Answers the reading's code.
    ResultCode ReadTemperature(float& t);
    // The controller's temperature, read twice 60 ms apart (the second
    // reading counts, and its failure is the answer); rc::kNotPresent
    // without a controller.
    ResultCode ReadCirculatorTemperature(float& t);
    // The same readings, made by any thread (no state of the engine is
    // used): of the sample with or without the external probe, and of the
    // controller given.
    static ResultCode ReadSampleTemperature(bool externalProbe, float& t);
    static ResultCode ReadControllerTwice(Circulator* controller, float& t);

    // ---- What the options made of the engine ----------------------------
    // -1 when the raw store has no such dimension (or property).
    int GetDimensionIndex(Dim d) const { return m_dim[d]; }
    int GetPropertyIndex(Prop p) const { return m_prop[p]; }
    int GetTriggerMode() const { return m_triggerMode; }
    bool GetAutoRange() const { return m_autoRange; }
    bool IsAutoSampleCount() const { return m_autoSampleCount; }
    bool IsAutoPM() const { return m_autoPM; }
    bool IsReferenceAutoPM() const { return m_refAutoPM; }
    bool IsLiveKinetic() const { return m_liveKinetic; }
    bool IsRamp() const { return m_ramp; }
    double GetRampRate() const { return m_rampRate; }
    bool IsOverwriteTemperatures() const { return m_overwriteTemperatures; }
    double GetEndTemperature() const { return m_endTemperature; }
    double GetTemperatureTolerance() const { return m_temperatureTolerance; }
    int GetSettlingTime() const { return m_settlingTime; }
    int GetAutoStirrerMode() const { return m_autoStirrerMode; }
    int GetStirTime() const { return m_stirTime; }
    int GetStirStopTime() const { return m_stirStopTime; }

    // A started acquisition counts as lost (rc::kEUTimedOut) once it has
    // run its expected length and as long again, and at least
    // kAcquisitionMarginMs beyond its expected length. (The monochromator's
    // wait: kMonoWaitLimitMs.)
    static constexpr int64_t kAcquisitionMarginMs = 10000;
    // How long a point whose data are in waits for its controller reading
    // beyond the point's own measurement; a reading later than that is
    // missing at the point. The run's end waits for a reading in progress
    // no longer either: a later answer is left behind, unused.
    static constexpr int kControllerReadingWaitMs = 500;

protected:
    // For an engine that runs this state machine with handlers of its own:
    // the raw store's indices looked up (signalProperty in the place of
    // "Voltage"), nothing parsed. Without the acquisition electronics
    // (drivesElectronics false) neither a failed step nor the destructor
    // stops them. The deriving constructor parses its options and then
    // calls ReadRunSettings.
    VoltAcquire(AcquireClient* owner, const char* signalProperty, bool drivesElectronics);
    // The method settings' defaults, then the raw store's settings.
    void ReadRunSettings();
    // Parts of ParseOptions: the monochromator of the "Wavelength"
    // dimension; the trigger mode of the "Time" dimension, checked against
    // the sample-handling unit (the "Time" position at 0); and the
    // wavelength, temperature and titration options (false for a template
    // that cannot be run).
    void SelectMonochromator();
    void ReadTriggerMode();
    bool ParseScanOptions();

    // ---- The run (VoltAcquireRun.cpp) ------------------------------------
    // The handler of the current state; true when the run is over.
    virtual bool RunState();
    // Device work made once the step has let the engines' section go, its
    // codes reported at the next step; then (when given) is what that next
    // step does with what the work found, in the place of the state's
    // handler, while the engine is still in the state it was handed in. A
    // handler that hands a then leaves the state as it is.
    using OffLockWork = std::function<void(std::vector<ResultCode>& codes)>;
    void OffLock(OffLockWork work, std::function<void()> then = {});
    // A temperature reading's code reported: a failure once, not again
    // until a reading has succeeded (a controller that has stopped
    // answering is told once, not at every point). Answers the code.
    ResultCode ReportTemperatureCode(ResultCode code);
    // A point whose temperature could not be read keeps its set value and
    // the raw store says why.
    void NoteTemperatureNotRead();
    // After a failure inside a step: the run goes on to StateFinalising
    // (from there to StateEnd); true when it is over.
    bool EndAfterFailure(const std::string& failure) noexcept;
    void HandleStart();   // 0
    // Whether the point measured is the run's last (every dimension the
    // advance steps stands at its last position).
    bool AtLastPoint() const;
    void HandleAdvance(); // 24
    // The advance of state 24 with the sample's temperature read beforehand
    // (when the advance reaches the "Temperature" dimension): its code and
    // degrees.
    struct TemperatureRead {
        ResultCode code = 0;
        float degrees = -99.99f;
    };
    void Advance(const TemperatureRead* read);
    // Whether the advance steps "Temperature" (every dimension it steps
    // before is at its last position).
    bool AdvanceReachesTemperature() const;
    bool HandleEnd();     // 27; true when the run is over
    // Steps dimension d to its next value (true) or back to 0 (false).
    bool StepDimension(Dim d);
    // The start time of the current repeat as the "Repeat" value, for
    // timed repeats.
    void RecordRepeatTime();
    // Runs the AutoPM handler until the engine leaves StateAutoPMing (pause
    // and abort finish an adjustment in progress), for no longer than each
    // channel's AutoPM time-out and a margin.
    void FinishAutoPM();
    // Closes the shutter when AutoShutterFlag is 1 and it is not closed.
    void CloseShutter();

    // ---- Sample handling and temperature (VoltAcquireSample.cpp) ---------
    void StartConcentrationChange();
    void StartVolumeChange();
    void HandleTitrationWait(); // 1, 2
    void HandleStirring();      // 3
    void HandleStirrerStop();   // 4
    void StartTemperatureSequence();
    void StartNextSetpoint();
    void HandleRampStart();          // 5
    void HandleTemperatureWait();    // 6
    // State 6 with the readings made: the sample unit's temperature (when
    // read), the controller's and its code.
    struct TemperatureWaitReadings {
        bool sampleRead = false;
        float sample = -99.99f;
        ResultCode controllerCode = 0;
        float controller = -99.99f;
    };
    void ContinueTemperatureWait(const TemperatureWaitReadings& r);
    // The controller's reading in the temperature wait did not answer
    // (code): the client is told how long the controller has been silent,
    // and once that reaches ControllerSilenceLimit the run ends as failed
    // (true: the wait goes no further this step). An answer ends the
    // silence (false).
    bool WaitOnSilentController(ResultCode code);
    // The temperature at the point's start read, stored, and on to 7.
    void TemperatureReached(const TemperatureRead& read);
    // The stirrer at speed (its code reported at the next step).
    void SetStirrerSpeed(int speed);
    void HandleTemperatureReached(); // 7
    // State 7 with the given step to the first wavelength: an automatic
    // stirrer stopped, then StartFromCells(firstWavelength,
    // StateReachedWavelength).
    void AfterTemperatureReached(void (VoltAcquire::*firstWavelength)());
    // The outermost dimension inside the temperature that the run has: the
    // cell sequence, the repeats or the step to the first wavelength; without
    // any, on to noneState.
    void StartFromCells(void (VoltAcquire::*firstWavelength)(), int noneState);
    void StartCellSequence();
    void StartNextCell();
    void HandleCellChange(); // 8
    void StartRepeats();
    void StartNextRepeat();
    void HandleRepeatWait(); // 9
    // The auto-stirrer mode is 1 and there is a stirrer.
    bool AutoStirring() const;
    // After a titration or its stirring: the temperature sequence, else the
    // first wavelength, else the pre-acquisition.
    void ContinueAfterSampleChange();
    // The titrator is done: the stirring, else the continuation above.
    void AfterTitration();
    // After the wait between repeats: the first wavelength, else the
    // pre-acquisition.
    void ContinueAfterRepeatWait();
    // Without a temperature controller: reports rc::kNotPresent, ends the
    // run and answers true.
    bool ControllerMissing();
    // -1 when the last temperature lies below the first, else +1.
    void SetRampDirection();
    // The sample temperature read from the sample-handling unit against the
    // controller's limits (a warning code while it lies outside).
    void WarnOfSampleTemperature(bool read, float t);
    // The cell changer (and, with multiprobe, the temperature input) to the
    // current cell; StateChangingCellPosition.
    void MoveToCurrentCell();

    // ---- Wavelength, shutter and detectors (VoltAcquireOptics.cpp) -------
    void MoveToFirstWavelength();
    // Ends the run as failed when the monochromator refused to go to the
    // run's wavelength (code is not kOk); answers whether it did.
    bool MonochromatorRefused(ResultCode code);
    // What the latest move, made outside the engines' lock, answered.
    std::atomic<ResultCode> m_firstMoveCode{0};
    // A move to the wavelength of the current point, made outside the
    // engines' lock; its answer in m_firstMoveCode.
    void HandMove(int32_t target);
    // After the first wavelength is reached: the client's photodiode
    // preparation's answer (0: on to the shutter; otherwise a pause).
    void AfterApdPreparation(ResultCode prepared);
    void HandleFirstWavelength();   // 10
    void HandleWavelength();        // 11
    void HandleWavelengthReached(); // 12
    void HandleShutterOpening();    // 13
    // The shutter still moving or settling: a 2 ms idle and true. Settled:
    // 100 ms more, a closed shutter reported, and false.
    bool ShutterSettling();
    // Pause's own part: the state to resume in remembered (a point cut
    // short is measured again from the pre-acquisition; one stored and
    // announced, state 24, is not), StatePaused and the pause event.
    void EnterPause();
    void HandleAutoPM();            // 15
    void HandleTargetReached();     // 16
    void StartNextWavelength();
    void EndWavelengthScan();
    void AlignReference();
    // State 12 begins here: the reference aligned; with the sample
    // compartment's lid open the run pauses (true).
    bool AlignReferenceOrPauseOnLid();
    void ShutterStep();
    void StartAutoPM();
    // The two AutoPM rounds after the shutter has opened, polled across
    // steps; then StateReachedWavelength.
    void SettleAutoPM();
    // The detector channel at the current "Channel" position (null without
    // a device).
    PMU* AutoPMChannel() const;
    // The channel's AutoPM time-out in ms, plus 100.
    static int64_t AutoPMTimeoutMs(PMU* channel);
    // Every existing detector channel but detector 3 off.
    void SwitchOffChannelHV();
    static void SwitchOffHV(const std::vector<PMU*>& channels);

    // ---- Acquisition and data (VoltAcquireData.cpp) ----------------------
    void HandlePreAcquisition();   // 17
    // State 17 once the avalanche photodiode has been looked at (overloaded:
    // the run pauses).
    void ContinuePreAcquisition(bool apdOverloaded);
    // The pre-acquisition's delays have passed: the point's acquisition
    // comes next (an engine with more to set up for it does so here).
    virtual void PreAcquisitionDone() {}
    void HandlePreTrigger();       // 18
    void HandleDischarge();        // 19
    void HandleStartAcquisition(); // 22
    void HandleAcquiring();        // 23
    // Without acquisition electronics: reports rc::kNotPresent, ends the
    // run and answers true.
    bool AcquireMissing();
    // What a single point reads besides the electronics: the sample's
    // temperature and the pH meter's reading.
    struct PointReadings {
        ResultCode temperatureCode = 0;
        float temperature = -99.99f;
        bool phRead = false;
        ResultCode phCode = 0;
        float ph = 0.0f;
    };
    void StoreSinglePoint(const PointReadings& readings);
    // Copies the frames of a kinetic trace; the time points handed over.
    int ReceiveKineticData(int copied);
    // After the last trace of a stopped-flow run: the drives' profiles as
    // "RamTX1.dsx" and "RamTX2.dsx" in the program's temporary folder, and
    // their figures as remarks. Its boxes are queued for Step to show. A
    // drive profile that cannot be read leaves neither figures nor files,
    // and a warning remark says so.
    void LoadDriveProfiles();
    // With a client that records the controller's temperature: the current
    // point's reading begun (its move to its wavelength or, without one, its
    // measurement starts: every slower change of the sample is behind it).
    void BeginControllerReading();
    // The point's data are in but its controller reading is still out: true
    // once per reading, and the next step first waits for the reading (with
    // the engines' section left) at most kControllerReadingWaitMs.
    bool ControllerReadingDue();
    // The current point's controller reading (a missing value when there is
    // none) written by the client, at its current positions or along
    // dimension d (d >= 0).
    void RecordControllerReading(int d = -1);
    // The template's high-voltage remarks taken out of the stores, and
    // written again at the first point with the voltage measured there.
    void TakeHvRemarks();
    void WriteHvRemarks();
    // A box the step shows once it has left the engines' section.
    void QueueBox(std::string text);
    static void ShowQueuedBoxes(std::vector<std::string> boxes);

    // ---- Helpers ----------------------------------------------------------
    // The detector number of channel entry i (its "Channel" value, truncated).
    int DetectorOf(int i) const;

    // ---- Data --------------------------------------------------------------
    int m_remembered = StatePaused;
    int m_pausedFrom = -1; // the state a pause was entered from
    bool m_autoRange = true;
    bool m_autoSampleCount = false;
    bool m_lowHVRemarkWritten = false;
    bool m_lowHVWarningReported = false;
    int m_autoPMRetries = 0;
    float m_previousAutoPMHV = 0.0f;
    bool m_autoPM = false;
    bool m_refAutoPM = false;
    bool m_liveKinetic = false;
    double m_endTemperature = 20.0;
    double m_temperatureTolerance = static_cast<double>(0.2f);
    int m_settlingTime = 30000;
    bool m_temperatureControlUsed = false;
    bool m_ramp = false;
    bool m_multiprobe = false;
    bool m_overwriteTemperatures = true;
    bool m_externalProbe = false;
    bool m_rampPending = false;
    double m_rampRate = 1.0;
    float m_pointStartTemperature = -99.99f;
    int m_rampDirection = 1;
    int m_autoStirrerMode = 0;
    int m_stirTime = 0;
    int m_stirStopTime = 0;
    bool m_timedRepeats = false;
    int64_t m_repeatOrigin = 0;
    int64_t m_repeatStart = 0;
    int64_t m_previousTarget = 0;
    int64_t m_currentTarget = 0;
    int m_repeatCount = 0;
    bool m_triggeredRepeats = false;
    int64_t m_dischargeEnd = 0;
    int m_triggerMode = 0;
    bool m_sequentialMixing = false;
    // The AutoPM rounds of state 13 done (0: none) and when the current
    // one has had its time.
    int m_settleRound = 0;
    int64_t m_settleUntil = 0;
    // When the shutter's settling pause ends (0: not begun).
    int64_t m_shutterPauseEnd = 0;
    // When a single point's second start is made (0: no start failed).
    int64_t m_restartAt = 0;
    // A failed temperature reading has been reported (until one succeeds).
    bool m_temperatureFailureReported = false;
    // Since when the temperature wait's controller has not answered (-1:
    // it answers).
    int64_t m_controllerSilentSince = -1;
    // The stirrer stop (state 4) follows a repeat wait, not a titration.
    bool m_stirStopEndsRepeatWait = false;

    // The cell changer's homing at the start of the run: not begun,
    // waiting, done; and when the home command went out.
    int m_homing = 0;
    int64_t m_homeStart = 0;
    // When a started acquisition counts as lost.
    int64_t m_acquireDeadline = 0;
    // Boxes to show after the step (LoadDriveProfiles).
    std::vector<std::string> m_boxes;
    // The channels whose "HV (<channel> channel)" remark the run writes at
    // its first point (acquisition/HvRemarks.h), taken out of the stores
    // when the engine is made; empty once written.
    std::vector<hvremarks::Named> m_hvRemarks;
    // The end step's device work and wait, kept off the engines' section.
    std::unique_ptr<enginesteps::EndStep> m_endStep;
    // Device work a step leaves to be made with the engines' section left.
    std::unique_ptr<enginesteps::HandedWork> m_handed;
    // The engine drives the acquisition electronics (g_Acquire).
    bool m_drivesElectronics = true;
    // The temperature controller's reading of the current point.
    std::unique_ptr<ControllerReading> m_controllerReading;

private:
    void LookUpIndices(const char* signalProperty);
};
