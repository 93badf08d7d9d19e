#pragma once
// ORDClient: the optical-rotation client. The optics and detector pair of
// the CD client (detector 4 the DC level, detector 5 the part demodulated
// at the PEM frequency, set up for ORD). The rotation in millidegrees is
// (ratio(AC, DC) - ratio of the baseline with "-autosub") x 180000 / pi,
// ratio = ORDCalibrationFactor x AC / (2 x ORDJ0Factor x AC - 4 x
// ORDChannelGain x ORDJ2Factor x DC), 0 for a zero denominator. It fills
// the absorbance, fluorescence, voltage, HV, count, temperature and pH
// properties the template has, keeps its last baseline run in
// ORDBaselineStore and drives the PEM with the ORD retardation.
//
// Raw store ("Optical Rotation Voltage Data") and run modes as the CD
// client's: 0 and 1 on a VoltAcquire, 2 a calibration that rescales
// ORDCalibrationFactor to ORDCalibrationTarget, 4 the idle monitor. The
// sample count follows the CD client's rule on detector 4 with the factor
// 4.5 from 1000 V and the limits 1e-6 .. 10.

#include "acquisition/PemChannelClient.h"

class DataStore;

class ORDClient : public PemChannelClient {
public:
    // Throws std::runtime_error: "Cannot create ORDClient object.  No PEM
    // installed.\n", "Error! ORD photometric channels not installed!",
    // "Failed to set ORD AC demodulation frequency." or "Error!
    // Inappropriate Property name in ORDClient.".
    ORDClient(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~ORDClient() override { DeleteEngine(); }

    // The noise rule on ORDCalibrationFactor x ch5 / ch4 of the last frames.
    void AdjustSampleCount(double target) override;

    // ORDCalibrationFactor x ac / (2 x J0 x ac - 4 x Gchan x J2 x dc), 0
    // when the denominator is 0.
    static double RotationRatio(double ac, double dc);
    // (ratio(ac, dc) - ratio(blAc, blDc)) x 180000 / pi; the second ratio
    // only when subtracting.
    static double Rotation(double ac, double dc, double blAc, double blDc, bool subtract);

    const channelclient::CalibrationStatistics& GetCalibration() const { return m_cal; }

protected:
    ValueRule MainValue(const channelclient::BaselinePoint& bl) override;
};
