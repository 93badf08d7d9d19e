#pragma once
// VAcquire: the voltage client. It hands the voltages of every detector
// channel of the template's "Channel" dimension, with their high voltage
// and sample count, to the template unconverted. With "-autopem" on the
// "Voltage" property it drives the photoelastic modulator for each
// wavelength; with "-noscan" the monochromator stays where it stands.
//
// The raw store ("Voltage Data") has the template's properties (the
// voltage one plain "Voltage"), dimensions, remarks and settings. Mode 4
// runs on the idle monitor (no engine when that cannot be built), every
// other mode on a VoltAcquire.

#include "acquisition/RawStoreClient.h"

class VAcquire : public RawStoreClient {
public:
    // Why a template without a "Channel" dimension cannot be measured.
    static constexpr const char* kNoChannelText =
        "Error!\n\nThe voltage measurement cannot start: its template has no \"Channel\" "
        "dimension naming the detectors to read.\n";

    // Throws std::runtime_error (kNoChannelText) for a template without a
    // "Channel" dimension, and what the engine throws.
    VAcquire(DataStore* templateStore, int mode);
    ~VAcquire() override;

    // The PEM amplitude for tenths / 10 nm above 60 nm with "-autopem" (the
    // PEM's answer is the result), else 0 and the PEM is left alone; then
    // the base unless the mode is 4.
    ResultCode SetWavelength(int tenths) override;
    void SyncDimension(int d) override;
    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    // The acquisition electronics' sample count = its sample size.
    void PrepareSampleCount() override;
    void AdjustSampleCount(double value) override;

    bool IsNoScan() const { return m_noScan; }
    bool IsPemDrive() const { return m_pemDrive; }

private:
    // Each channel's values along d into the template, then (unless the
    // mode is 4) its live-point rows.
    void CopyChannels(int d, bool withRows);

    bool m_noScan = false;
    bool m_pemDrive = false;
    double m_pemSlope = 0.00273;
    double m_pemIntercept = -0.163;
    double m_pemCurve = 0.0;
    double m_retardation = 1.841;
    int m_voltage = -1;
    int m_count = -1;
    int m_hv = -1;
    int m_temperature = -1;
};

// The acquisition electronics' sample count set to its sample size (the
// voltage, fluorescence and polarisation clients' rule).
void PrepareSampleCountAtSampleSize();
