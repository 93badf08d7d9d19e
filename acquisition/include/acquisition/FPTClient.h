#pragma once
// FPTClient: fluorescence polarisation in the T-format arrangement. Two
// detectors see the fluorescence at once through fixed analysers, detector
// 1 the parallel arm (a) and detector 3 the perpendicular arm (b); no PEM
// is used. With the correction factor c = FPTCorrectionFactor for the
// different sensitivities of the arms:
//   polarisation P = (a - c b) / (a + c b),
//   anisotropy   r = (a - c b) / (a + 2 c b)   ("-Ani"),
//   (0 for a zero denominator), intensity I = a + 2 c b.
// The live value first subtracts FPTBackground1 and FPTBackground3; the
// conversion of a whole slice does not.
//
// The raw store ("Fluorescence Polarisation Voltage Data") has the
// template's layout (without "Fluorescence"; the "FluoPolarisation"
// property becomes "Voltage") and a "Channel" dimension of detectors 1 and
// 3, which replaces a template "Channel" dimension.
//
// Modes: 0 measurement on a VoltAcquire; 2 calibration of the correction
// factor on a CalAcquire (ratios a / b, each detector less its
// FPTCalBackground, until their spread reaches FPTCalibrationTolerance);
// 4 idle monitor on a KIdleAcquire. Background and HV-record runs (1, 3)
// do not exist for this client: no engine, Step answers 1 at once.
//
// Threads: as CDAcquire. The T-format wizard reads and writes the
// process-wide T-format values on the window thread.

#include "acquisition/RawStoreClient.h"

class DataStore;

// Abort and the end of a run as RawStoreClient's.
class FPTClient : public RawStoreClient {
public:
    // Throws only what the data store throws. A PEM present is set to 0 V.
    FPTClient(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~FPTClient() override { DeleteEngine(); }

    // Bias off for a connected APD; its code, 0 without one.
    ResultCode PrepareApd() override;
    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    // True but in a calibration; there: once at least 2 readings spread no
    // more than FPTCalibrationTolerance, FPTCorrectionFactor becomes their
    // mean (the sums are kept).
    bool IsCalibrationDone() override;
    // The full sample size for every point.
    void PrepareSampleCount() override;
    // The noise rule of the CD client on (a - c b) / (a + c b) of the
    // per-frame values; the count stays without values.
    void AdjustSampleCount(double target) override;

    // The current point at the result store's positions; answers P or r.
    double UpdateCurrentPoint();
    // One calibration reading: (a - FPTCalBackground1) / (b -
    // FPTCalBackground3), 1.0 for a zero denominator; answers the mean.
    double AddCalibrationReading();

    struct Value {
        double v = 0.0;
        double intensity = 0.0;
    };
    // a and b as measured less their backgrounds, b already corrected.
    static Value FPTValue(double a, double b, bool anisotropy);

    bool IsAnisotropy() const { return m_anisotropy; }
    int GetCalibrationCount() const { return m_calCount; }
    double GetCalibrationSpread() const { return m_calSpread; }

private:
    enum Prop { PFP, PFluo, PHV, PCount, PTemperature, PropCount };

    double m_calSum = 0.0;
    double m_calSquares = 0.0;
    int m_calCount = 0;
    double m_calSpread = 1.0;
    bool m_anisotropy = false;
    int m_resultProp[PropCount];
    int m_rawProp[PropCount];
};
