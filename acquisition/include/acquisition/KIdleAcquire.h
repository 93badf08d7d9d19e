#pragma once
// KIdleAcquire: the engine of the idle live-signal monitor (client mode 4).
// While no measurement runs the view builds a template for one reading of
// the present set-up and lets a mode-4 client take it: the engine takes one
// acquisition of the template's frames at the present wavelength, hands it
// to the client (which writes the result into the template) and ends. It
// leaves the monochromator, the shutter and the acquisition settings as they
// are, apart from the trigger mode and the template's bandwidth option.
//
// It is silent: besides errors it fires only the aborted and the
// idle-finished event (in place of the finished one); no state, ready,
// paused or resumed event. Pause and resume are ignored. An open sample
// housing lid keeps it waiting before the reading (between steps, so that
// an abort still ends it).
//
// Construction throws "Error creating data acquisition engine." unless the
// template describes one reading: at most three dimensions, each of them
// "Channel", "Time" or "Wavelength" (once each), a "Channel" dimension of
// detector numbers 1..5, and one "Wavelength" value at most.

#include "acquisition/PointEngine.h"

class KIdleAcquire : public PointEngine {
public:
    explicit KIdleAcquire(AcquireClient* owner);
    ~KIdleAcquire() override;

    // Nothing (the monitor announces no readiness).
    void NotifyReady() override;
    // The idle-finished event.
    void NotifyFinished() override;
    void Abort() override;
    // Nothing: a reading cannot be paused.
    void Pause() override;
    void Resume() override;
    void Stop() override;
    // Stores the state; no state-changed event.
    void SetState(int state) override;
    // The client's OnFinished, then StateEnd.
    void Finalise() override;

protected:
    bool RunState() override;
    bool AcceptAutoPM(PMU& channel, double& hv) override;

private:
    bool CheckLayout() const;
    void HandleStart();             // 0
    void HandleWavelengthReached(); // 12
    void HandleTargetReached();     // 16
    void HandlePreAcquisition();    // 17
    void HandleStartAcquisition();  // 22
    void HandleAcquired();          // 24
};
