#pragma once
// RawStoreClient: what every client that fills its template from a raw store
// of its own shares (the CCD, voltage, fluorescence, photodiode-array,
// polarisation and PEM clients): the template as the result store (not
// owned), an owned raw store, the engine forwarding of the base, the store
// getters, the abort of a measurement and the end of a run. A client with a
// reference or baseline store answers it and records its own remarks.
//
// Abort: the engine's abort, then (under the engines' lock) the stopped run
// recorded as the client's kind requires (MarkStopped; here: in a
// measurement the template takes the raw store's remarks and the remark
// "Warning" becomes "Not completed"). OnFinished: in a measurement the
// template takes the raw store's remarks; then the base (nothing for the
// idle monitor). OnFailed: the stopped run recorded as Abort records it,
// and the remark "Error" says what failed.
//
// The template's points that a run never measures (unmeasured::): marked
// at the run's first step, settled when the engine reports the run's end
// (OnRunEnded), whatever ended it: left 0 when the run finishes and missing
// (not-a-number) when it stops, by Abort or by a failure. Not for the idle
// monitor.

#include "acquisition/AcquireClient.h"

#include <cstdint>
#include <memory>
#include <string>

class DataStore;

class RawStoreClient : public AcquireClient {
public:
    ~RawStoreClient() override;

    void Abort() override;
    void Pause() override;
    void Resume() override;
    int Step() override;
    int GetState() override;
    DataStore* GetResultStore() override { return m_result; }
    DataStore* GetRawStore() override { return m_raw.get(); }
    DataStore* GetReferenceStore() override { return nullptr; }
    ResultCode PrepareApd() override;
    void OnTargetSignalReached() override;
    // The raw value of d at the template's position into the template, and
    // every raw position but the last one's (the "Channel") into the
    // template.
    void SyncDimension(int d) override;
    void OnFinished() override;
    void OnFailed(const std::string& why) override;
    // The template's unmeasured points settled, as the end requires.
    void OnRunEnded(AcquireRunEnd end) override;
    // The template has a "TCUTemp" property (not for the idle monitor).
    bool RecordsControllerTemperature() const override;
    // The reading into "TCUTemp"; the current property stays the current one.
    // Where the controller did not answer (degrees missing) a warning remark
    // says at how many of the points read so far.
    void RecordControllerTemperature(float degrees, int d) override;

    // The live-point table sized and shaped for the template's points.
    void ResetLivePointList();

protected:
    // Throws std::invalid_argument(noTemplateText) without a template.
    RawStoreClient(DataStore* templateStore, int mode,
                   const char* noTemplateText = "No experiment template for the measurement.");

    // The result's value at its current positions in property p, which
    // stays the current one.
    void WriteResult(int p, float value);
    // Both stores have the measured property (the indices): the raw store's
    // becomes its current property and the answer is true.
    bool SelectMeasured(int rawProp, int resultProp);
    // The raw slice along d of rawProp into the result's resultProp, where
    // both stores have the property.
    void CopyRawSlice(int d, int resultProp, int rawProp);
    // The base's point event for dimension d, then a live point for every
    // result position along d.
    void PublishPointAlong(int d);

    // The raw store's remarks into the template, and "Warning" set to text.
    void MarkNotCompleted(const char* text);
    // Records in the template that the run stopped before its end (Abort
    // and OnFailed): here MarkNotCompleted("Not completed") in a
    // measurement, nothing otherwise.
    virtual void MarkStopped();

    // Every dimension of the store at position 0.
    static void ZeroPositions(DataStore& store);
    // For the idle monitor: its engine (none when it cannot be made, and
    // Step ends at once) and true; false for any other mode.
    bool StartIdleMonitor();
    // The engine set, the live-point table reset for the template and the
    // engine told it is ready.
    void StartEngine(std::unique_ptr<AcquireBase> engine);

    DataStore* m_result;
    std::unique_ptr<DataStore> m_raw;

private:
    // The unmeasured points of a stopped run made missing.
    void SettleStopped();
    bool m_marked = false; // the template's points marked unmeasured
    // The warning on the points whose "TCUTemp" is missing, counted anew.
    void CountControllerSilence();
    int m_controllerTemperature = -1; // the template's "TCUTemp" property
    int64_t m_controllerSilentPoints = 0;
};

// The avalanche photodiode's bias off before a reading that does not use it
// (with one retry after 100 ms when the electronics are busy); 0 without a
// connected APD, else the APD's answer.
ResultCode SwitchOffApdBias();
