#pragma once
// A voltage engine on the scripted device fakes and the fake clock: the
// fixture builds a raw store from a template, a recording client that owns
// the engine, and records every event. The cell changer and the avalanche
// photodiode are absent unless a test puts them back, so that a run does
// not home cells or prepare a photodiode it does not test.

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include "EventRecorder.h"
#include "FakeDevices.h"
#include "RecordingClient.h"

#include <gtest/gtest.h>

#include <functional>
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

// What every engine and client test stands on, built in this order and
// gone in the reverse: the process-wide values put back (first, before
// anything subscribes), the fake clock, a recording presenter for the boxes
// a run shows and the scripted device fakes, with the cell changer and the
// avalanche photodiode taken away.
struct FakeInstrument {
    FakeInstrument() {
        g_CellChanger = nullptr;
        g_APD = nullptr;
    }

    ResetAcquireGlobals resetGlobals;
    support::FakeClock clock;
    support::ScopedClock useClock{&clock};
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    ScopedFakeDevices fakes;
};

// Steps the client until the run is over; false when it is not over after
// `limit` steps.
inline bool RunClientToEnd(AcquireClient& client, int limit = 100000) {
    for (int i = 0; i < limit; ++i) {
        if (client.Step() == 1) {
            return true;
        }
    }
    return false;
}

// Steps the client until its engine is in `state`; false when it is not
// after `limit` steps or the run ended first.
inline bool StepClientUntil(AcquireClient& client, int state, int limit = 100000) {
    for (int i = 0; i < limit && client.GetState() != state; ++i) {
        if (client.Step() == 1) {
            return client.GetState() == state;
        }
    }
    return client.GetState() == state;
}

// Steps the client to its run's end, pausing and resuming it each time the
// engine has entered `state` afresh (not again after its own resume, and not
// again for the same point); whilePaused is called between the pause and a
// step that must do nothing. Answers the number of pauses.
inline int RunPausingIn(AcquireClient& client, const EventRecorder& events, int state,
                        const std::function<void()>& whilePaused = {}) {
    int pauses = 0;
    size_t seen = 0;
    int pointsAtPause = -1;
    for (int i = 0; i < 400000; ++i) {
        const std::vector<int> changes = events.EngineStates();
        const bool fresh = changes.size() > seen && changes.back() == state;
        seen = changes.size();
        if (fresh && LivePointCount() != pointsAtPause) {
            pointsAtPause = LivePointCount();
            client.Pause();
            if (whilePaused) {
                whilePaused();
            }
            client.Step(); // paused: nothing happens
            client.Resume();
            seen = events.EngineStates().size();
            ++pauses;
        }
        if (client.Step() == 1) {
            return pauses;
        }
    }
    ADD_FAILURE() << "the run did not end";
    return pauses;
}

class VoltFixture : public ::testing::Test, protected FakeInstrument {
protected:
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

    bool RunToEnd(int limit = 100000) { return RunClientToEnd(*client, limit); }
    bool StepUntil(int state, int limit = 100000) { return StepClientUntil(*client, state, limit); }
    std::vector<int> States() const { return events.EngineStates(); }
    std::vector<ResultCode> Errors() const { return events.EngineErrors(); }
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

    EventRecorder events;
    DataStore raw;
    DataStore* reference = nullptr;
    std::unique_ptr<RecordingClient> client;
};
