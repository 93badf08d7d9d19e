#pragma once
// The fluorescence-polarisation clients on the photoelastic modulator. The
// PEM is driven to the FP retardation, so that the polarised part of the
// fluorescence shows as an AC component of the detector signal while the
// DC level carries the total fluorescence. With the class's constants G =
// "Cal", Gchan, J0 and J2 and the voltages after background subtraction:
//   polarisation P = 6 G ac / ((2 G + 1 + 3 J0) ac + 6 Gchan J2 dc),
//   anisotropy   r = 4 G ac / ((1 + 3 J0) ac + 6 Gchan J2 dc)   ("-Ani"),
//   (0 for a zero denominator), total intensity I = dc + (1 + 3 J0) ac /
//   (6 Gchan J2).
//
// Two clients on one body (PolarisationClient), which differ only in
// detectors, stores and constants:
//  - FP4Acquire: DC on detector 3, AC on detector 2, FP4HVStore,
//    FP4BackgroundStore, FP4Calibration; the factory picks it when a
//    connected avalanche photodiode is present;
//  - FPAcquire: DC on detector 4, AC on detector 5 (the CD channels),
//    FPHVStore, FPBackgroundStore, FPCalibration.
//
// The raw store ("Fluorescence Polarisation Voltage Data") has the
// template's layout (without "Fluorescence"; the "FluoPolarisation"
// property becomes "Voltage", or "Voltage -autopm" in an HV-record run) and
// a "Channel" dimension of the DC then the AC detector, which replaces a
// template "Channel" dimension.
//
// Modes: 0 measurement (with "-autosub" it subtracts a background whose
// wavelengths fit, which is then its reference store; with "-refpm" it sets
// the DC detector's HV from a fitting HV record at every wavelength) and 1
// background run on a VoltAcquire; 2 calibration of "Cal" and 3 HV record on
// a CalAcquire; 4 idle monitor on a KIdleAcquire. A finished background run
// becomes the class's background store, a finished HV-record run its HV
// record.
//
// Threads: as CDAcquire. The set-up panes write the calibration records on
// the window thread; a calibration run writes "Cal" from the task worker.

#include "acquisition/RawStoreClient.h"

#include <atomic>
#include <memory>

class DataStore;
class PMU;
struct FPCalibrationSet;

// Abort as RawStoreClient's.
class PolarisationClient : public RawStoreClient {
public:
    // The engine goes first, while the members it may reach are still whole.
    ~PolarisationClient() override { DeleteEngine(); }

    // The class's background store while it is valid for this run.
    DataStore* GetReferenceStore() override;
    // Picks the HV record's wavelength nearest to tenths / 10 nm; above 60 nm
    // drives the PEM (its code is the answer), at or below it leaves the
    // PEM alone and answers 0.
    ResultCode SetWavelength(int tenths) override;
    // With a valid HV record, the DC detector's HV from it at the wavelength
    // SetWavelength chose (0 V when the record has no value for the
    // detector).
    void OnTargetSignalReached() override;
    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    // True but in a calibration; there: after at least 10 readings, once
    // the last one is within 0.1 % of the target (the count restarts).
    bool IsCalibrationDone() override;
    // The full sample size for every point.
    void PrepareSampleCount() override;
    // The noise rule of the CD client on AC / DC + 0.5 of the per-frame
    // values; the count stays without values.
    void AdjustSampleCount(double target) override;
    void OnFinished() override;

    // The current point at the result store's positions; answers P or r.
    double UpdateCurrentPoint();
    // One reading of the calibration standard: Cal x= target / reading, so
    // that the next reading uses the new factor. A reading of 0 is counted
    // but leaves Cal as it is.
    void ApplyCalibrationReading(double reading);
    // In background and HV-record runs: the DC voltage as the result's
    // value, with the HV and the sample count.
    void StoreVoltagePoint();
    bool IsHVRecordCompatible();
    bool IsBackgroundCompatible();

    struct Value {
        double v = 0.0; // P or r
        double intensity = 0.0;
    };
    static Value FPValue(double ac, double dc, double cal, double gchan, double j0, double j2,
                         bool anisotropy);

    // Bias off for a connected APD (one retry after 100 ms when busy); the
    // code of the last call, or 0 without a connected APD; nothing sent
    // and false in `switched` without one. Shared with the T-format client.
    static ResultCode SwitchConnectedApdOff(bool* switched);
    // The acquisition's sample count set to its sample size.
    static void PrepareFullSampleCount();

    bool IsAnisotropy() const { return m_anisotropy; }
    bool IsHVRecordValid() const { return m_hvRecordValid; }
    bool IsBackgroundValid() const { return m_backgroundValid; }
    int GetCalibrationCount() const { return m_calCount; }
    double GetLastCalibrationError() const { return m_lastCalError; }
    int GetDCDetector() const { return m_dcDetector; }
    int GetACDetector() const { return m_acDetector; }

protected:
    struct Setup {
        int dcDetector;
        int acDetector;
        DataStore& hvRecord;
        DataStore& background;
        FPCalibrationSet& calibration;
        const char* noPemText;
        const char* noDCText;
        const char* noACText;
    };
    // Throws std::runtime_error with the set-up's texts (no PEM, no DC
    // channel, no AC channel) or "Failed to set FP AC demodulation
    // frequency.", in this order.
    PolarisationClient(DataStore* templateStore, int mode, const Setup& setup);


private:
    enum Prop { PFP, PFluo, PHV, PCount, PTemperature, PropCount };
    struct Background {
        double ac = 0.0;
        double dc = 0.0;
    };
    // The background at the result store's current wavelength, looked up by
    // value (zeros without a valid background or a match).
    Background BackgroundAtCurrentWavelength();
    float RawElement0(int p);
    void AppendLivePoint(int along, int k);
    Value Convert(double ac, double dc) const;

    const Setup m_setup;
    bool m_anisotropy = false;
    int m_calCount = 0;
    const double m_calTarget = 1.0;
    double m_lastCalError = 0.0;
    double m_pemSlope = 0.00273;
    double m_pemIntercept = -0.163;
    double m_pemCurve = 0.0;
    double m_retardation = 2.405;
    int m_resultProp[PropCount];
    int m_rawProp[PropCount];
    int m_dcDetector = -1;
    int m_acDetector = -1;
    PMU* m_dcChannel = nullptr;
    std::atomic<bool> m_hvRecordValid{false};
    std::atomic<bool> m_backgroundValid{false};
};

class FP4Acquire : public PolarisationClient {
public:
    FP4Acquire(DataStore* templateStore, int mode);
    // Bias off for a connected APD; its code (0 on success), 0 without one.
    ResultCode PrepareApd() override;
};

class FPAcquire : public PolarisationClient {
public:
    FPAcquire(DataStore* templateStore, int mode);
    // Bias off for a connected APD, then rc::kEUIllegalCommand: this client
    // is built only when no connected APD was found, and it does not measure
    // with one (the engine pauses on the code). 0 without a connected APD.
    ResultCode PrepareApd() override;
};
