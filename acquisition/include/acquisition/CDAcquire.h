#pragma once
// CDAcquire: the circular-dichroism client. The light passes the
// photoelastic modulator (PEM) and reaches a photomultiplier whose signal is
// acquired on two channels: detector 4 its DC level, detector 5 the AC part
// demodulated at the PEM frequency. CD = (AC / DC - baseline offset) x
// CDCalibrationFactor, in millidegrees ("-mdeg", the default) or divided by
// MdegPerAbsorbance for a differential absorbance ("-deltaa"). From the same
// points it can fill an absorbance estimate (DC level and detector HV
// against a baseline run), the detector voltage and HV, the sample count, a
// fluorescence signal (detector 3) and the probe values the engine records.
//
// The template the client is given is its result store (not owned). The
// client builds its raw store ("Circular Dichroism Voltage Data"): the
// template's properties (without "Fluorescence"; the CD property becomes
// "Voltage" or "Voltage -autopm"), its dimensions and a "Channel" dimension
// of the detectors 4, 5 (and 3 with fluorescence), which the engine fills.
//
// Modes: 0 measurement and 1 baseline (3 is stored as 1) run on a
// VoltAcquire. A finished baseline run becomes CDBaselineStore; a later run
// with "-autosub" subtracts it and one with "-autoabs" uses it for the
// absorbance, when its wavelengths fit (IsBaselineCompatible). A
// calibration (2) runs on a CalAcquire: every reading of the standard is
// accumulated until IsCalibrationDone rescales CDCalibrationFactor to
// CDCalibrationTarget. The idle monitor (4) runs on a KIdleAcquire and
// writes the present reading into the template without any client event.
// Any other mode has no engine and Step answers 1 at once.
//
// Threads: the engine calls the client on the task worker inside its step;
// Pause, Resume and the getters may come from the window thread; Abort from
// either (it takes the engines' lock around what it writes).

#include "acquisition/PemChannelClient.h"

#include <optional>
#include <vector>

class DataStore;

class CDAcquire : public PemChannelClient {
public:
    // Throws std::runtime_error with "Cannot create CDAcquire object.  No PEM
    // installed.\n", "CD photometric channels not installed!", "Failed to set
    // CD AC demodulation frequency." or the engine's "Error creating data
    // acquisition engine."; nothing stays allocated then.
    CDAcquire(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~CDAcquire() override { DeleteEngine(); }

    // The sample count from the noise of the last point's per-frame CD
    // ratios: variance / target^2 + 1. Without per-frame values, or for a
    // target that is not above 0, the count stays as it is.
    void AdjustSampleCount(double target) override;

    // The CD of one point: 0 for dc == 0, else (ac / dc - offset) x factor
    // / (1 or MdegPerAbsorbance).
    static double CDValue(double ac, double dc, double offset, double factor, bool mdeg);
    // The sample count for a frame-by-frame noise target, or nothing when
    // it cannot be computed (no values, target not above 0, no finite
    // variance). Shared by the clients that adjust their counts this way.
    static std::optional<int> NoiseSampleCount(const std::vector<float>& dc,
                                               const std::vector<float>& ac, double factor,
                                               double target);
    // Sets the acquisition device's sample count from the noise of the
    // ratio of channels 5 and 4 of the last frames with the factor (nothing
    // without the device or when the count cannot be computed).
    static void AdjustSampleCountForNoise(double factor, double target);

    double GetCalibrationMean() const { return m_cal.mean; }
    double GetCalibrationStdDev() const { return m_cal.stdDev; }
    int GetCalibrationCount() const { return m_cal.count; }

protected:
    // (AC / DC - the baseline's AC / DC with "-autosub") x CDCalibrationFactor.
    ValueRule MainValue(const channelclient::BaselinePoint& bl) override;
};
