#pragma once
// FluAcquire: the fluorescence client. It hands the voltage of the
// fluorescence detector (3) to the template unconverted, optionally
// together with detector 1 ("-dual"), or with the CD detector (4, "-cd") or
// detector 1 ("-abs") in its place, with its sample count. The PEM's
// modulation is switched off, and for plain fluorescence (neither "-cd"
// nor "-abs") the CD detector's high voltage too.
//
// The raw store ("Fluorescence Data") has the template's properties (the
// fluorescence one renamed "Voltage"), its dimensions and a "Channel"
// dimension of the detectors read, which replaces the template's own or is
// appended. Mode 4 runs on the idle monitor (no engine when that cannot be
// built), every other mode on a VoltAcquire.

#include "acquisition/RawStoreClient.h"

class FluAcquire : public RawStoreClient {
public:
    // Throws what the engine throws.
    FluAcquire(DataStore* templateStore, int mode);
    ~FluAcquire() override;

    // A stopped run (Abort, OnFailed): in every mode but 4 the template
    // takes the raw store's remarks and "Warning" becomes "Not completed.".
    void MarkStopped() override;
    // The APD's bias off (SwitchOffApdBias).
    ResultCode PrepareApd() override;
    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    void PrepareSampleCount() override;
    // The sample count from the per-frame values of the detector read
    // (4 with "-cd", else 3) for the noise target: variance / target^2 + 1;
    // left as it is without values or for a target not above 0.
    void AdjustSampleCount(double target) override;

    bool IsDual() const { return m_dual; }
    bool IsCDDetectorOff() const { return m_cdDetectorOff; }

private:
    bool m_cdDetectorOff = true;
    bool m_dual = false;
    int m_fluorescence = -1;
    int m_hv = -1;
    int m_count = -1;
    int m_temperature = -1;
};
