#pragma once
// PemChannelClient: what the PEM-driven measurement clients (CD, low-gain
// CD, LD, ORD) share. It holds the client's result store (the template, not
// owned), its raw store, the PEM constants with the client's retardation
// and whether the client's baseline store is valid for this run, and it
// implements the abort, the engine forwarders, the PEM drive per
// wavelength, the raw/result dimension sync, the live-point list and the
// baseline's wavelength test once. A client names its baseline store and
// the remark an aborted calibration leaves.

#include "acquisition/AcquireClient.h"

#include <atomic>
#include <memory>

class DataStore;
class PEM;

class PemChannelClient : public AcquireClient {
public:
    ~PemChannelClient() override;

    // The engine's abort, then under the engines' lock: in a measurement the
    // raw remarks and "Not completed." into the result; in a calibration the
    // client's calibration-aborted remark (none when it has none).
    void Abort() override;
    void Pause() override;
    void Resume() override;
    int Step() override;
    int GetState() override;
    DataStore* GetResultStore() override { return m_result; }
    DataStore* GetRawStore() override { return m_raw.get(); }
    // The client's baseline store while it is valid for this run, else null.
    DataStore* GetReferenceStore() override;
    ResultCode PrepareApd() override;
    // Drives the PEM for tenths / 10 nm with the client's retardation; below
    // 60 nm rc::kPemSetAmplitude and the PEM is left alone.
    ResultCode SetWavelength(int tenths) override;
    void OnTargetSignalReached() override;
    void SyncDimension(int d) override;

    // The client's baseline "Wavelength" values cover this run's.
    bool IsBaselineCompatible();
    void ResetLivePointList();

    bool IsBaselineValid() const { return m_baselineValid.load(); }

protected:
    // Mode 3 (unused) is stored as the baseline mode. Throws
    // std::invalid_argument(noTemplateText) without a template.
    // calibrationAbortedText may be null.
    PemChannelClient(DataStore* templateStore, int mode, const char* noTemplateText,
                     const char* calibrationAbortedText);

    // The client's baseline store.
    virtual DataStore& BaselineStore() = 0;

    // The installed PEM; throws std::runtime_error(noPemText) without one.
    static PEM& RequirePem(const char* noPemText);
    void SetPemDrive(double slope, double intercept, double curve, double retardation);

    // The engine for the mode: a VoltAcquire (live points reset, engine
    // ready) for measurement and baseline, a CalAcquire for a calibration,
    // a KIdleAcquire for the idle monitor, none otherwise. Without
    // calibration every mode but the idle monitor runs on a VoltAcquire.
    void CreateEngine(bool hasCalibration);

    // The base's point processing for dimension d, then a live point for
    // every result position along d.
    void PublishPoint(int d);
    // The base's live-signal update, then a live point at the result's
    // current positions.
    void PublishLiveSignal();
    // The end of a run (nothing for the idle monitor): in a measurement the
    // raw remarks into the result; in a baseline the raw store becomes the
    // client's baseline store, now valid; in a calibration the "Info" remark
    // calibrationFinishedText (none when null); then the base's end of run.
    void FinishRun(const char* calibrationFinishedText);

    // "-autosub" or "-autoabs" on the measurement property outside a
    // baseline run: the client's baseline is valid when its "Wavelength"
    // axis covers this run's. Answers whether to subtract it (asked for and
    // valid); a subtraction asked for without a valid baseline shows
    // noBaselineText.
    bool CheckBaselineOptions(const char* property, const char* noBaselineText);
    // The raw store: the template's layout with a "Channel" dimension of
    // detectors 4 and 5, and 3 when the template has a fluorescence property
    // (fluoProp >= 0).
    void MakeChannelRawStore(const char* title, int fluoProp);

    std::unique_ptr<DataStore> m_raw;
    DataStore* m_result;
    std::atomic<bool> m_baselineValid{false};

private:
    const char* m_calibrationAbortedText;
    double m_pemSlope = 0.00273;
    double m_pemIntercept = -0.163;
    double m_pemCurve = 0.0;
    double m_retardation = 2.405;
};
