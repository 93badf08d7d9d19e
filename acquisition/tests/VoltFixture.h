#pragma once
// A voltage engine on the scripted device fakes and the fake clock: the
// fixture builds a raw store from a template, a recording client that owns
// the engine, and records every event. The cell changer and the avalanche
// photodiode are absent unless a test puts them back, so that a run does
// not home cells or prepare a photodiode it does not test.

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "support/Clock.h"

#include "EventRecorder.h"
#include "FakeDevices.h"
#include "RecordingClient.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// A dimension of the given values.
inline Dimension MakeDimension(const std::string& name, std::initializer_list<float> values) {
    Dimension dimension(name, static_cast<int>(values.size()));
    int k = 0;
    for (float v : values) {
        dimension[k++] = v;
    }
    return dimension;
}

// A store of the given properties and dimensions, its values all 0.
inline DataStore MakeStore(std::initializer_list<std::string> properties,
                           std::initializer_list<Dimension> dimensions) {
    DataStore store;
    for (const std::string& p : properties) {
        store.AddProperty(p);
    }
    for (const Dimension& d : dimensions) {
        store.AddDimension(d);
    }
    store.InitialiseStorage();
    return store;
}

// The value of property p at the given positions of the first dimensions.
inline float ValueAt(DataStore& store, int p, std::initializer_list<int> positions) {
    int d = 0;
    for (int position : positions) {
        store.SetDimensionPosition(d++, position);
    }
    store.SetCurrentProperty(p);
    return store.CurrentValue();
}

// The process-wide values put back before the fixture's members are built
// and after they are gone.
struct ResetAcquireGlobals {
    ResetAcquireGlobals() { Reset(); }
    ~ResetAcquireGlobals() { Reset(); }
    static void Reset() {
        ResetAcquireEvents();
        ResetProcessValues();
    }
};

class VoltFixture : public ::testing::Test {
protected:
    VoltFixture() {
        g_CellChanger = nullptr;
        g_APD = nullptr;
    }
    ~VoltFixture() override { client.reset(); }

    // Builds the engine for the raw store (construction may throw).
    VoltAcquire& Build() {
        client = std::make_unique<RecordingClient>();
        client->raw = &raw;
        client->reference = reference;
        auto engine = std::make_unique<VoltAcquire>(client.get());
        VoltAcquire& built = *engine;
        client->Adopt(std::move(engine));
        return built;
    }
    VoltAcquire& Engine() { return *static_cast<VoltAcquire*>(client->GetEngine()); }
    int State() { return client->GetState(); }

    // Steps until the run is over; false when it is not over after `limit`
    // steps.
    bool RunToEnd(int limit = 100000) {
        for (int i = 0; i < limit; ++i) {
            if (client->Step() == 1) {
                return true;
            }
        }
        return false;
    }
    // Steps until the engine is in `state`; false when it is not after
    // `limit` steps or the run ended first.
    bool StepUntil(int state, int limit = 100000) {
        for (int i = 0; i < limit && State() != state; ++i) {
            if (client->Step() == 1) {
                return State() == state;
            }
        }
        return State() == state;
    }
    // The states the engine entered, in order.
    std::vector<int> States() const {
        std::vector<int> out;
        for (const RecordedEvent& e : events.Engine(EngineEventStateChanged)) {
            out.push_back(static_cast<int>(e.b));
        }
        return out;
    }
    // The error codes reported, in order.
    std::vector<ResultCode> Errors() const {
        std::vector<ResultCode> out;
        for (const RecordedEvent& e : events.Engine(EngineEventError)) {
            out.push_back(e.a);
        }
        return out;
    }
    // The client's calls without its progress reports.
    std::vector<std::string> CallsWithoutProgress() const {
        std::vector<std::string> out;
        for (const std::string& call : client->Calls()) {
            if (call.rfind("SetProgress", 0) != 0) {
                out.push_back(call);
            }
        }
        return out;
    }
    int64_t NowMs() { return clock.Ticks(); }

    ResetAcquireGlobals resetGlobals; // first: before anything subscribes
    support::FakeClock clock;
    support::ScopedClock useClock{&clock};
    ScopedFakeDevices fakes;
    EventRecorder events;
    DataStore raw;
    DataStore* reference = nullptr;
    std::unique_ptr<RecordingClient> client;
};
