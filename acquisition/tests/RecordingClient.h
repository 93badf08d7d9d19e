/*
 * Stands between an engine and the real client base: most calls are logged first and then passed
 * to AcquireClient, while a few are only logged or answered from public fields the test sets.
 * Step, GetState, the store getters and the calibration question leave no trace in the log. The
 * engine is handed over through Adopt after the client exists, and the log is read back through
 * Calls and Count.
 */
#pragma once
// A measurement client for engine tests: it adopts the engine under test,
// records every call the engine makes into it ("ProcessPoint(1)") and still
// performs the base behaviour, so the events reach an EventRecorder.

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"

#include "CallLog.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class DataStore;

class RecordingClient : public AcquireClient {
public:
    explicit RecordingClient(int mode = AcquireModeMeasurement) : AcquireClient(mode) {}
    // The engine goes while this class's log and overrides still exist; left to the base
    // destructor, a call back from the engine could no longer reach them.
    ~RecordingClient() override { DeleteEngine(); }

    // Takes ownership. An engine is built with a pointer to its client, so the client has to come
    // first and the engine is adopted afterwards.
    void Adopt(std::unique_ptr<AcquireBase> engine) { SetEngine(std::move(engine)); }
    using AcquireClient::SetLiveSignal;

    void Abort() override {
        // Noted before the base runs, so calls made from inside it appear after this one in the
        // log.
        Note("Abort");
        AcquireClient::Abort();
    }
    // As a client whose engine needs an explicit stop: the engine's Stop.
    void Stop() override {
        Note("Stop");
        // Before an engine is adopted, a stop is only recorded.
        if (AcquireBase* engine = GetEngine()) {
            engine->Stop();
        }
    }
    void Pause() override {
        Note("Pause");
        AcquireClient::Pause();
    }
    void Resume() override {
        Note("Resume");
        AcquireClient::Resume();
    }
    int Step() override { return AcquireClient::Step(); }
    int GetState() override { return AcquireClient::GetState(); }
    // The three stores belong to the test and are null until it sets them.
    DataStore* GetResultStore() override { return result; }
    DataStore* GetRawStore() override { return raw; }
    DataStore* GetReferenceStore() override { return reference; }
    ResultCode PrepareApd() override {
        Note("PrepareApd");
        // The base is not asked; the test's answer goes straight back to the engine.
        return prepareApdAnswer;
    }
    ResultCode SetWavelength(int tenths) override {
        Note("SetWavelength", tenths);
        return AcquireClient::SetWavelength(tenths);
    }
    void OnTargetSignalReached() override {
        // Logged before the throw, so the call can be seen even when it fails.
        Note("OnTargetSignalReached");
        if (!targetSignalFailure.empty()) {
            throw std::runtime_error(targetSignalFailure);
        }
    }
    void SyncDimension(int d) override { Note("SyncDimension", d); }
    void ProcessPoint(int d) override {
        Note("ProcessPoint", d);
        AcquireClient::ProcessPoint(d);
    }
    void UpdateLiveSignal() override {
        Note("UpdateLiveSignal");
        AcquireClient::UpdateLiveSignal();
    }
    // True by default, so a calibration ends at the first question; a derived client can override
    // this to ask for more readings.
    bool IsCalibrationDone() override { return calibrationDone; }
    void SetProgress(int done, int total, int innerDone, int innerTotal) override {
        Note("SetProgress", done, total, innerDone, innerTotal);
        AcquireClient::SetProgress(done, total, innerDone, innerTotal);
    }
    void PrepareSampleCount() override { Note("PrepareSampleCount"); }
    void AdjustSampleCount(double value) override { Note("AdjustSampleCount", value); }
    void OnFinished() override {
        Note("OnFinished");
        AcquireClient::OnFinished();
    }
    void OnFailed(const std::string& why) override {
        Note("OnFailed", why);
        AcquireClient::OnFailed(why);
    }

    std::vector<std::string> Calls() const { return m_log.Calls(); }
    int Count(const std::string& prefix) const { return m_log.Count(prefix); }

    DataStore* raw = nullptr;
    DataStore* result = nullptr;
    DataStore* reference = nullptr;
    ResultCode prepareApdAnswer = 0;
    bool calibrationDone = true;
    // OnTargetSignalReached throws this text when it is not empty.
    std::string targetSignalFailure;

private:
    template <class... Args> void Note(const char* name, const Args&... args) {
        m_log.Record(CallLog::Text(name, args...));
    }

    CallLog m_log;
};
