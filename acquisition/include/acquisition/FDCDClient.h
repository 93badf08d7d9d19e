#pragma once
// The fluorescence-detected circular-dichroism (FDCD) clients. The sample
// is excited through the photoelastic modulator; a fluorescence detector
// sees a DC level (the total fluorescence) and an AC part demodulated at
// the PEM frequency. FDCD = AC / DC x FDCDCalibrationFactor, in millidegrees
// ("-mdeg", the default) or divided by MdegPerAbsorbance ("-deltaa"); no
// baseline enters the value.
//
// Two clients on one body (FDCDPairClient), which differ only in their
// detector pair, baseline store, APD preparation and texts:
//  - FDCDClient: DC on detector 4, AC on detector 5 (the CD channels),
//    baseline FDCDBaselineStore;
//  - FDCD4Client: DC on detector 3, AC on detector 2, baseline
//    FDCD4BaselineStore; the factory picks it when a connected avalanche
//    photodiode is present.
//
// The raw store ("Circular Dichroism Voltage Data") has the template's
// layout (without "Fluorescence"; the CD property becomes "Voltage" or
// "Voltage -autopm") and a "Channel" dimension of the DC then the AC
// detector. Modes: 0 measurement and 1 baseline (3 is stored as 1) run on a
// VoltAcquire, whose no-scan flag is always off; a finished baseline run
// becomes the class's baseline store, which later runs offer as their
// reference store when its wavelengths fit. A calibration (2) runs on a
// CalAcquire and ends after its first point. The idle monitor (4) runs on a
// KIdleAcquire without client events.
//
// Threads: as CDAcquire.

#include "acquisition/PemChannelClient.h"

class DataStore;

class FDCDPairClient : public PemChannelClient {
public:
    // The engine goes first, while the members it may reach are still whole.
    ~FDCDPairClient() override { DeleteEngine(); }

    // The CD client's noise rule with FDCDCalibrationFactor on detectors 4
    // and 5 (for both clients).
    void AdjustSampleCount(double target) override;

    // 0 for dc == 0, else ac / dc x factor / (1 or MdegPerAbsorbance).
    static double FDCDValue(double ac, double dc, double factor, bool mdeg);
    // The rule of PrepareSampleCount (for both clients from detector 4's
    // HV): the sample size x exp(-0.003 x (500 - hv)), limited to 1e-6 ..
    // 100, and 4.5 from 1000 V on; at least 1.
    static int SampleCountAtHV(int sampleSize, double hv);

    int GetDCDetector() const { return Traits().dcDetector; }
    int GetACDetector() const { return Traits().acDetector; }

protected:
    // Throws std::runtime_error with the client's "No PEM" text, "CD
    // photometric channels not installed!", "Failed to set CD AC
    // demodulation frequency." or "Quellmark-plus LAAPD detector not
    // supported for FDCD.", in this order.
    FDCDPairClient(DataStore* templateStore, int mode, const PemChannelTraits& traits);

    ValueRule MainValue(const channelclient::BaselinePoint& bl) override;
};

class FDCDClient : public FDCDPairClient {
public:
    FDCDClient(DataStore* templateStore, int mode);
    // With an APD pointer set, its bias is switched off (once more after
    // 100 ms when the electronics are busy). Answers rc::kSystemConfiguration
    // in every case: this client is built only when no connected APD was
    // found, so an APD that the engine sees here is a configuration the
    // client cannot measure with, and the engine pauses on the code.
    ResultCode PrepareApd() override;
};

class FDCD4Client : public FDCDPairClient {
public:
    FDCD4Client(DataStore* templateStore, int mode);
    // A connected APD has its bias switched off (once more after 100 ms when
    // busy); the code of the last call. 0 without a connected APD.
    ResultCode PrepareApd() override;
};
