#pragma once
// The calibration and idle-monitor engines on the scripted fakes and the
// fake clock: a raw store built by the test, a recording client (whose
// calibration answer the test scripts) that owns the engine, and every
// event recorded.

#include "acquisition/AcquireEvents.h"
#include "acquisition/PDAAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include "EventRecorder.h"
#include "FakeDevices.h"
#include "RecordingClient.h"
#include "VoltFixture.h" // MakeDimension, MakeStore, ValueAt, ResetAcquireGlobals

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Converges after `readings` acquisitions at each wavelength.
class CalibrationClient : public RecordingClient {
public:
    explicit CalibrationClient(int mode) : RecordingClient(mode) {}
    bool IsCalibrationDone() override {
        if (++m_seen < readings) {
            return false;
        }
        m_seen = 0;
        return true;
    }
    int readings = 1;

private:
    int m_seen = 0;
};

class PointEngineFixture : public ::testing::Test, protected FakeInstrument {
protected:
    ~PointEngineFixture() override { client.reset(); }

    // Builds engine E for the raw store (construction may throw).
    template <class E> E& Build(int mode) {
        client = std::make_unique<CalibrationClient>(mode);
        client->raw = &raw;
        client->reference = reference;
        auto engine = std::make_unique<E>(client.get());
        E& built = *engine;
        client->Adopt(std::move(engine));
        return built;
    }
    // The photodiode-array engine's run over three wavelengths, two times
    // each, the shutter opened by the run.
    void BuildPhotodiodeArrayRun() {
        Dimension wavelength("Wavelength", 3);
        for (int k = 0; k < 3; ++k) {
            wavelength[k] = 300.0f + static_cast<float>(k);
        }
        raw = MakeStore({"Voltage", "Count"}, {wavelength, MakeDimension("Time", {0.5f, 1.0f})});
        SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
        fakes.script.SetDefault("PdaAcquire::IsAcquiring", 0);
        Build<PDAAcquire>(AcquireModeMeasurement);
    }
    int State() { return client->GetState(); }
    bool RunToEnd(int limit = 100000) { return RunClientToEnd(*client, limit); }
    bool StepUntil(int state, int limit = 100000) { return StepClientUntil(*client, state, limit); }
    // The state after each step until the run is over (repeats collapsed).
    std::vector<int> StepStates(int limit = 100000) {
        std::vector<int> out{State()};
        for (int i = 0; i < limit; ++i) {
            const bool over = client->Step() == 1;
            if (State() != out.back()) {
                out.push_back(State());
            }
            if (over) {
                break;
            }
        }
        return out;
    }
    std::vector<int> StateEvents() const { return events.EngineStates(); }
    std::vector<ResultCode> Errors() const { return events.EngineErrors(); }

    EventRecorder events;
    DataStore raw;
    DataStore* reference = nullptr;
    std::unique_ptr<CalibrationClient> client;
};
