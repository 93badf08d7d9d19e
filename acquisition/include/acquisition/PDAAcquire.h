#pragma once
// PDAAcquire: the engine of photodiode-array measurements: time-resolved
// spectra, one whole spectrum of the array per frame, taken by the
// spectrum-mode acquisition device (g_PdaAcquire) in one timed acquisition
// of all frames. It opens and closes the shutter when the automatic shutter
// is on, runs the stopped-flow drive sequence of a triggered run, and
// copies the frames (volts, dark subtracted) into its client's raw store
// along "Wavelength" for the "Voltage" property, one "Time" position per
// frame.
//
// States: 0 -> 14 -> (13 ->) 17 -> (19 ->) 20 -> 23 -> 24 -> 26 -> 27; 28
// by Pause, back to the remembered state by Resume (an acquisition in
// progress starts again from 20); Abort goes to 26 from any state but 27;
// Stop ends at 27 without an event. A started acquisition that has not
// delivered its frames within its length and as long again (at least
// kAcquisitionMarginMs more) is stopped and the run ends.
//
// Threads: as the voltage engine: Step, Pause, Resume, Abort and Stop hold
// AcquireCriticalSection(); a waiting state sleeps after its step has left
// the section. No exception leaves Step: a failure ends the run through
// StateFinalising and its text is shown.

#include "acquisition/AcquireBase.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Acquire;
class DataStore;
class Mono;
namespace enginesteps {
class EndStep;
class HandedWork;
}

class PDAAcquire : public AcquireBase {
public:
    // Throws std::runtime_error "Non-timebased acquisitions not supported
    // in PDA mode!" without a "Time" dimension.
    explicit PDAAcquire(AcquireClient* owner);
    // Stops the acquisition unless the run reached StateEnd.
    ~PDAAcquire() override;

    bool Step() override;
    void Abort() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void SetState(int state) override;
    int GetState() override;
    void ConfigureChannels() override;
    void Finalise() override;

    const char* GetName() const { return "PDAAcquire"; }
    int GetTriggerMode() const { return m_triggerMode; }

    static constexpr int64_t kAcquisitionMarginMs = 10000;

private:
    // Trigger mode and over-sampling of the "Time" options, "Time" at 0.
    void ReadTimeOptions();
    bool RunState();
    void HandleStart();          // 0
    void HandlePreScanDelay();   // 14
    void HandleShutterOpening(); // 13
    void HandlePreAcquisition(); // 17
    void HandleDischarge();      // 19
    void HandleDischarged();     // 20
    void HandleAcquiring();      // 23
    void HandleAcquired();       // 24
    int64_t Now() const;
    int64_t Elapsed() const { return Now() - m_stateEntry; }
    void Idle(int ms) { m_idleMs = ms; }
    // The idle time of a step in StatePaused.
    void IdleWhilePaused() { Idle(2); }

    int m_triggerMode = 0;
    Acquire* m_acquire = nullptr;
    std::atomic<int> m_state{StateInitialising};
    int m_remembered = StatePaused;
    DataStore* m_raw = nullptr;
    Mono* m_mono = nullptr;
    int m_wavelengthDim = -1;
    int m_timeDim = -1;
    int m_voltage = -1;
    int m_count = -1;
    int64_t m_stateEntry = 0;
    int64_t m_acquireDeadline = 0;
    int m_idleMs = -1;
    // The end step's shutter and wait, kept off the engines' section.
    std::unique_ptr<enginesteps::EndStep> m_endStep;
    // Device work a step leaves to be made with the engines' section left.
    std::unique_ptr<enginesteps::HandedWork> m_handed;
    // When the shutter's settling pause ends (0: not begun).
    int64_t m_shutterPauseEnd = 0;
};
