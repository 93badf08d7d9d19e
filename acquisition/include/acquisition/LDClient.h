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

class DataStore;

class LDClient : public PemChannelClient {
public:
    // Throws std::runtime_error: "Cannot create LDClient object.  No PEM
    // installed.\n", "Error! LD pmu channels not installed!" or "Failed to
    // set LD AC demodulation frequency.".
    LDClient(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~LDClient() override { DeleteEngine(); }

    // The noise rule on 1000 x ch5 / (K x ch4) of the last frames.
    void AdjustSampleCount(double target) override;

    // ln(10) x LDChannelGain x LDBesselJ2.
    static double LDScale();
    // ac x factor / (K x dc) - offset; the first term is 0 when K x dc is 0.
    static double LDValue(double ac, double dc, double offset, double factor, double k);

protected:
    ValueRule MainValue(const channelclient::BaselinePoint& bl) override;
};
