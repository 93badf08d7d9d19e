#pragma once
// CDClientLowGain: the low-gain circular-dichroism client. The CD client's
// optics, raw store ("Circular Dichroism Voltage Data"), PEM drive and run
// modes, with the AC channel demodulated on the low-gain selector: CD =
// AC / DC x 20 x CDCalibrationFactor (divided by MdegPerAbsorbance for
// "-deltaa"), without a baseline offset. A baseline run becomes
// CDLowGainBaselineStore, which a later "-autoabs" run uses for the
// absorbance (its HV term from the detector gain curve only). A calibration
// run ends after its first point.

#include "acquisition/AcquireClient.h"

#include <atomic>
#include <memory>

class DataStore;

class CDClientLowGain : public AcquireClient {
public:
    // Throws std::runtime_error: "Cannot create CDClientLowGain object.  No
    // PEM installed.\n", "CD photometric channels not installed!" or "Failed
    // to set CD AC demodulation frequency.".
    CDClientLowGain(DataStore* templateStore, int mode);
    ~CDClientLowGain() override;

    void Abort() override;
    void Pause() override;
    void Resume() override;
    int Step() override;
    int GetState() override;
    DataStore* GetResultStore() override { return m_result; }
    DataStore* GetRawStore() override { return m_raw.get(); }
    DataStore* GetReferenceStore() override;
    ResultCode PrepareApd() override;
    ResultCode SetWavelength(int tenths) override;
    void OnTargetSignalReached() override;
    void SyncDimension(int d) override;
    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    void PrepareSampleCount() override;
    // The CD client's noise rule on the ratio ch5 / ch4 x 20 x
    // CDCalibrationFactor.
    void AdjustSampleCount(double target) override;
    void OnFinished() override;

    bool IsBaselineCompatible();
    void ResetLivePointList();

    // 0 for dc == 0, else ac / dc x 20 x factor / (1 or MdegPerAbsorbance).
    static double CDValue(double ac, double dc, double factor, bool mdeg);

    bool IsResultInMdeg() const { return m_mdeg; }
    bool IsBaselineValid() const { return m_baselineValid.load(); }

private:
    enum Prop { PCD, PFluo, PAbs, PHV, PCount, PTemperature, PVoltage, PPH, PropCount };
    struct Baseline {
        double dc = 0.0;
        double hv = 0.0;
    };
    Baseline BaselineAtCurrentWavelength();
    bool HasHVInformation() const;
    void WriteResult(int p, float value);

    bool m_mdeg = true;
    std::atomic<bool> m_baselineValid{false};
    double m_pemSlope = 0.00273;
    double m_pemIntercept = -0.163;
    double m_pemCurve = 0.0;
    double m_cdRetardation = 1.841;
    std::unique_ptr<DataStore> m_raw;
    DataStore* m_result;
    int m_resultProp[PropCount];
    int m_rawProp[PropCount];
};
