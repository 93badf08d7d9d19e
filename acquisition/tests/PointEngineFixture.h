#pragma once
// The calibration and idle-monitor engines on the scripted fakes and the
// fake clock: a raw store built by the test, a recording client (whose
// calibration answer the test scripts) that owns the engine, and every
// event recorded.

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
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

class PointEngineFixture : public ::testing::Test {
protected:
    PointEngineFixture() {
        g_CellChanger = nullptr;
        g_APD = nullptr;
    }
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
    int State() { return client->GetState(); }
    bool RunToEnd(int limit = 100000) {
        for (int i = 0; i < limit; ++i) {
            if (client->Step() == 1) {
                return true;
            }
        }
        return false;
    }
    bool StepUntil(int state, int limit = 100000) {
        for (int i = 0; i < limit && State() != state; ++i) {
            if (client->Step() == 1) {
                return State() == state;
            }
        }
        return State() == state;
    }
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
    std::vector<int> StateEvents() const {
        std::vector<int> out;
        for (const RecordedEvent& e : events.Engine(EngineEventStateChanged)) {
            out.push_back(static_cast<int>(e.b));
        }
        return out;
    }
    std::vector<ResultCode> Errors() const {
        std::vector<ResultCode> out;
        for (const RecordedEvent& e : events.Engine(EngineEventError)) {
            out.push_back(e.a);
        }
        return out;
    }

    ResetAcquireGlobals resetGlobals; // first: before anything subscribes
    support::FakeClock clock;
    support::ScopedClock useClock{&clock};
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    ScopedFakeDevices fakes;
    EventRecorder events;
    DataStore raw;
    DataStore* reference = nullptr;
    std::unique_ptr<CalibrationClient> client;
};
