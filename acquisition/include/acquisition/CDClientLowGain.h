#pragma once
// CDClientLowGain: the low-gain circular-dichroism client. The CD client's
// optics, raw store ("Circular Dichroism Voltage Data"), PEM drive and run
// modes, with the AC channel demodulated on the low-gain selector: CD =
// AC / DC x 20 x CDCalibrationFactor (divided by MdegPerAbsorbance for
// "-deltaa"), without a baseline offset. A baseline run becomes
// CDLowGainBaselineStore, which a later "-autoabs" run uses for the
// absorbance (its HV term from the detector gain curve only). A calibration
// run ends after its first point.

#include "acquisition/PemChannelClient.h"

class DataStore;

class CDClientLowGain : public PemChannelClient {
public:
    // Throws std::runtime_error: "Cannot create CDClientLowGain object.  No
    // PEM installed.\n", "CD photometric channels not installed!" or "Failed
    // to set CD AC demodulation frequency.".
    CDClientLowGain(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~CDClientLowGain() override { DeleteEngine(); }

    // The CD client's noise rule on the ratio ch5 / ch4 x 20 x
    // CDCalibrationFactor.
    void AdjustSampleCount(double target) override;

    // 0 for dc == 0, else ac / dc x 20 x factor / (1 or MdegPerAbsorbance).
    static double CDValue(double ac, double dc, double factor, bool mdeg);

protected:
    ValueRule MainValue(const channelclient::BaselinePoint& bl) override;
};
