#pragma once
// CalAcquire: the engine of a calibration run (client mode 2). It drives the
// monochromator to the template's first wavelength, opens the shutter,
// optionally lets the detectors find their working high voltage (AutoPM,
// "-autopm" on the "Voltage" property) and then measures the same point
// again and again, handing each to the client, until the client's
// IsCalibrationDone answers true. With "-iter" on the "Wavelength" dimension
// it then calibrates at the next wavelength too. The client owns the
// convergence test and the value it derives.
//
// Its delays are fixed (50 ms before the first point with progress, 5 ms
// before the others, 250 ms + 100 ms shutter settling, 50 ms from
// "Finalising" to "End"); of the run options it reads only "-autopm",
// "-refpm", "-iter", the "Count" options ("-min ", "-max ", "-current ",
// "-auto ", "-adaptive ", "-sampleperiod ", "-noovs ") and the bandwidth
// ("-en " on the "Wavelength" dimension).
//
// An AutoPM that leaves a detector below 190 V (without an avalanche
// photodiode) ends the calibration with the remark "Warning" = "Detector HV
// too low for accurate measurements." in the raw store and a warning box.
// An open sample-housing lid pauses the run.
//
// Construction throws "Error creating data acquisition engine." for a
// "Channel" value that names no detector 1..5. A raw store without a
// "Channel" dimension gives an engine that finalises at its first step.

#include "acquisition/PointEngine.h"

#include <string>

class CalAcquire : public PointEngine {
public:
    explicit CalAcquire(AcquireClient* owner);
    ~CalAcquire() override;

    void Abort() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void SetState(int state) override;
    // The client's OnFinished, the shutter closed, the wavelength scan's
    // return to its first value (high voltages off after an AutoPM run),
    // then StateEnd.
    void Finalise() override;

    bool IsAutoPM() const { return m_autoPM; }
    bool IsReferenceAutoPM() const { return m_refAutoPM; }
    bool IsAdaptive() const { return m_adaptive; }
    int GetRememberedState() const { return m_remembered; }

    // The lowest AutoPM high voltage accepted without a photodiode (V).
    static constexpr double kLowestHV = 190.0;

protected:
    bool RunState() override;
    bool AcceptAutoPM(PMU& channel, double& hv) override;

private:
    void ReadCountOptions();
    void ReadBandwidthOption();
    void HandleStart();             // 0
    void HandleWavelength();        // 10, 11
    void HandleWavelengthReached(); // 12
    void HandleShutterOpening();    // 13
    void HandleTargetReached();     // 16
    void HandlePreAcquisition();    // 17
    void HandleStartAcquisition();  // 22
    void HandleAcquired();          // 24
    // The pause itself, under the section; answers the text of a failure of
    // the AutoPM it completed. Handlers pause through it (the step shows
    // what it leaves once the section has been left).
    std::string PauseHere();
    // True when the lid is open (the switch reads 1).
    bool LidOpen();
    bool IsIter() const;

    bool m_autoPM = false;
    bool m_refAutoPM = false;
    bool m_adaptive = false;
    int m_remembered = StatePaused;
    // The AutoPM rounds of state 13 already started (they wait across steps).
    int m_settleRounds = 0;
    // When the shutter's settling pause ends (0: not begun).
    int64_t m_shutterPauseEnd = 0;
};
