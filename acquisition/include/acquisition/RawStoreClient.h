#pragma once
// RawStoreClient: what the clients that hand their engine's values to the
// template without a reference share (the CCD, voltage, fluorescence and
// photodiode-array clients): the template as the result store (not owned),
// an owned raw store, the engine forwarding of the base, the store getters,
// the abort of a measurement and the end of a run.
//
// Abort: the engine's abort, then (under the engines' lock) in a
// measurement the template takes the raw store's remarks and the remark
// "Warning" becomes "Not completed". OnFinished: in a measurement the
// template takes the raw store's remarks; then the base (nothing for the
// idle monitor).

#include "acquisition/AcquireClient.h"

#include <memory>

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
    void OnFinished() override;

protected:
    // Throws std::invalid_argument without a template.
    RawStoreClient(DataStore* templateStore, int mode);

    // The raw store's remarks into the template, and "Warning" set to text.
    void MarkNotCompleted(const char* text);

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
};

// The avalanche photodiode's bias off before a reading that does not use it
// (with one retry after 100 ms when the electronics are busy); 0 without a
// connected APD, else the APD's answer.
ResultCode SwitchOffApdBias();
