#pragma once
// LDClient: the linear-dichroism client. The optics and detector pair of the
// CD client (detector 4 the DC level, detector 5 the part demodulated at
// the PEM frequency, set up for LD): LD = AC x LDCalibrationFactor /
// (ln(10) x LDChannelGain x LDBesselJ2 x DC) minus the baseline's own value
// with "-autosub". It fills the absorbance, voltage, HV, fluorescence,
// count, temperature and pH properties the template has, keeps its last
// baseline run in LDBaselineStore and drives the PEM with the LD
// retardation at every wavelength.
//
// Raw store ("Linear Dichroism Voltage Data") and the run modes as the CD
// client's, but there is no calibration: mode 4 is the idle monitor and
// every other mode runs on a VoltAcquire.

#include "acquisition/PemChannelClient.h"

#include <atomic>
#include <memory>
#include <vector>

class DataStore;

class LDClient : public PemChannelClient {
public:
    // Throws std::runtime_error: "Cannot create LDClient object.  No PEM
    // installed.\n", "Error! LD pmu channels not installed!" or "Failed to
    // set LD AC demodulation frequency.".
    LDClient(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~LDClient() override { DeleteEngine(); }

    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    void PrepareSampleCount() override;
    void AdjustSampleCount(double target) override;
    void OnFinished() override;

    bool IsReferenceCompatible() { return IsBaselineCompatible(); }

    // ln(10) x LDChannelGain x LDBesselJ2.
    static double LDScale();
    // ac x factor / (K x dc) - offset; the first term is 0 when K x dc is 0.
    static double LDValue(double ac, double dc, double offset, double factor, double k);

    bool IsSubtractingBaseline() const { return m_subtractBaseline; }

protected:
    DataStore& BaselineStore() override;

private:
    enum Prop { PLD, PFluo, PAbs, PVoltage, PHV, PCount, PTemperature, PPH, PropCount };
    struct Baseline {
        double ac = 0.0;
        double dc = 0.0;
        double hv = 0.0;
    };
    Baseline BaselineAtCurrentWavelength();
    double Offset(const Baseline& bl, double factor, double k) const;
    bool HasHVInformation() const;
    void WriteResult(int p, float value);

    int m_resultProp[PropCount];
    int m_rawProp[PropCount];
    bool m_subtractBaseline = false;
};
