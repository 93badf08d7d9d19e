// Pausing the voltage engine in every state a run passes through: a
// resumed run measures each point exactly once, skips none, and the live
// table names every stored point once. Runs on the scripted fakes and the
// fake clock with the voltage client, which fills the real live table.

#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VAcquire.h"
#include "datamodel/PropertyEntries.h"
#include "support/MessageBox.h"

#include "VoltFixture.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One template of the table: how to lay it out and what the fakes need.
struct PauseCase {
    const char* name;
    std::function<DataStore()> layout;
    std::function<void(ScopedFakeDevices&)> prepare;
    std::vector<std::pair<std::string, std::string>> settings;
};

DataStore Layout(const Dimension& outer) {
    return MakeStore({"Voltage", "Count", "HV"},
                     {MakeDimension("Channel", {4, 5}), MakeDimension("Wavelength", {250}), outer});
}

std::vector<PauseCase> Cases() {
    return {
        {"spectrum with the automatic shutter",
         [] {
             return MakeStore({"Voltage", "Count", "HV"},
                              {MakeDimension("Channel", {4, 5}),
                               MakeDimension("Wavelength -iter", {200, 199, 198})});
         },
         [](ScopedFakeDevices&) {},
         {{"Misc_AutoShutter", "1"}}},
        {"titration with stirring",
         [] { return Layout(MakeDimension("Concentration", {1.5f, 2.5f})); },
         [](ScopedFakeDevices&) {},
         {{"ShuStirrer_AutoStirrer", "1"},
          {"ShuStirrer_StirTime", "1"},
          {"ShuStirrer_StirStopTime", "1"}}},
        {"temperature set-points",
         [] { return Layout(MakeDimension("Temperature -set -noovw", {25.0f, 30.0f})); },
         [](ScopedFakeDevices&) {}, // the circulator reads its set-point
         {{"ShuTemp_SettlingTime", "0.01"}}},
        {"cells",
         [] { return Layout(MakeDimension("Cell", {1, 2})); },
         [](ScopedFakeDevices& fakes) {
             g_CellChanger = &fakes.cellChanger;
             fakes.shu.SelectDevice(vSHU::kSSC);
         },
         {}},
        {"timed repeats",
         [] { return Layout(MakeDimension("Repeat -iter -timed", {0, 1, 2})); },
         [](ScopedFakeDevices&) {},
         {}},
    };
}

class VoltPause : public ::testing::Test, protected FakeInstrument {
protected:
    ~VoltPause() override { client.reset(); }

    // Builds the client of the case with one distinct frame queued per
    // point: count 100 + k, detector 4 at 4 + k, detector 5 at 5 + k.
    void Build(const PauseCase& c) {
        templ = c.layout();
        for (const auto& [name, value] : c.settings) {
            SetPropertyEntry(templ.settings, name, value);
        }
        c.prepare(fakes);
        points = templ.GetPointCount() / 2; // two channels per point
        fakes.acquire.ClearChannelData();
        for (int k = 0; k < points; ++k) {
            const float f = static_cast<float>(k);
            fakes.acquire.QueueChannelData({100.0f + f, 0.0f, 0.0f, 0.0f, 4.0f + f, 5.0f + f});
        }
        client = std::make_unique<VAcquire>(&templ, AcquireModeMeasurement);
    }

    // The states the run enters, in order, without pausing.
    std::vector<int> StatesOfARun(const PauseCase& c) {
        Build(c);
        EventRecorder recorder;
        for (int i = 0; i < 400000 && client->Step() != 1; ++i) {
        }
        std::vector<int> out = recorder.EngineStates();
        client.reset();
        return out;
    }

    DataStore templ;
    int points = 0;
    std::unique_ptr<AcquireClient> client;
};

} // namespace

TEST_F(VoltPause, EveryStateResumesWithoutMeasuringAPointTwiceOrSkippingOne) {
    for (const PauseCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<int> states = StatesOfARun(c);
        ASSERT_FALSE(states.empty());
        ASSERT_EQ(states.back(), StateEnd);
        const std::set<int> distinct(states.begin(), states.end());
        for (const int state : distinct) {
            SCOPED_TRACE(std::string("paused in ") + AcquireStateName(state));
            fakes.script.ClearCalls();
            EventRecorder recorder;
            Build(c);
            const int pauses = RunPausingIn(*client, recorder, state, [&] {
                EXPECT_EQ(client->GetState(), StatePaused);
            });
            EXPECT_GE(pauses, 1);
            ASSERT_EQ(client->GetState(), StateEnd);

            // An acquisition cut short by the pause is started again; no
            // other point is measured a second time.
            const int started = fakes.script.Count("Acquire::StartSinglePoint");
            EXPECT_EQ(started, points + (state == StateAcquiringData ? pauses : 0));
            EXPECT_EQ(recorder.Count(EventSource::Client, ClientEventLiveSignal), points);

            // Each point holds its own frame, in the order measured.
            const int voltage = templ.GetPropertyIndex("Voltage");
            const int count = templ.GetPropertyIndex("Count");
            std::set<float> counts;
            for (int k = 0; k < points; ++k) {
                templ.SetDimensionPosition(0, 0);
                // The points in store order: positions of dimensions 1.. for k.
                int rest = k;
                for (int d = templ.GetDimensionCount() - 1; d >= 1; --d) {
                    const int n = templ.dimensions[d].GetCount();
                    templ.SetDimensionPosition(d, rest % n);
                    rest /= n;
                }
                templ.SetCurrentProperty(count);
                counts.insert(templ.CurrentValue());
                const float f = templ.CurrentValue() - 100.0f;
                templ.SetCurrentProperty(voltage);
                EXPECT_EQ(templ.CurrentValue(), 4.0f + f) << k;
                templ.SetDimensionPosition(0, 1);
                EXPECT_EQ(templ.CurrentValue(), 5.0f + f) << k;
            }
            std::set<float> expected;
            for (int k = 0; k < points; ++k) {
                expected.insert(100.0f + static_cast<float>(k));
            }
            EXPECT_EQ(counts, expected); // none skipped, none taken twice

            // The live table: every stored value once, nothing refused.
            LivePointRows rows;
            ASSERT_TRUE(LivePointList().ReadRows(0, 1 << 20, rows));
            EXPECT_EQ(rows.rows, 2 * points);
            std::set<std::vector<int32_t>> distinctRows;
            for (int r = 0; r < rows.rows; ++r) {
                std::vector<int32_t> row;
                for (int col = 0; col < rows.columns; ++col) {
                    row.push_back(rows.At(r, col));
                }
                distinctRows.insert(row);
            }
            EXPECT_EQ(static_cast<int>(distinctRows.size()), 2 * points);
            EXPECT_EQ(LivePointList().Repeated(), 0);
            EXPECT_EQ(LivePointList().Dropped(), 0);
            client.reset();
        }
    }
}

TEST_F(VoltPause, LiveTraceTakenAgainAfterAPauseNamesItsPointsAgain) {
    LiveKineticSetting = true;
    templ = MakeStore({"Voltage", "Count", "HV"},
                      {MakeDimension("Channel", {4, 5}), MakeDimension("Time", {0.1f, 0.2f, 2.5f})});
    // The first trace delivers one frame before the pause; the trace taken
    // again delivers all three.
    fakes.acquire.QueueChannelValues(4, {1, 2, 3});
    fakes.acquire.QueueChannelValues(5, {4, 5, 6});
    fakes.acquire.QueueChannelValues(4, {7, 8, 9});
    fakes.acquire.QueueChannelValues(5, {10, 11, 12});
    fakes.script.Queue("Acquire::GetCurrentCopiedFrame", {0});
    fakes.script.Queue("Acquire::IsAcquiring", {1});
    client = std::make_unique<VAcquire>(&templ, AcquireModeMeasurement);
    EventRecorder recorder;
    for (int i = 0; i < 1000 && LivePointCount() == 0; ++i) {
        ASSERT_EQ(client->Step(), 0);
    }
    ASSERT_EQ(client->GetState(), StateAcquiringData);
    ASSERT_EQ(LivePointCount(), 2); // time point 0 of both channels
    client->Pause();
    client->Resume();
    EXPECT_EQ(client->GetState(), StatePreAcquisition); // the trace is taken again
    for (int i = 0; i < 100000 && client->Step() != 1; ++i) {
    }
    ASSERT_EQ(client->GetState(), StateEnd);

    // The stored trace is the second one, whole; every point is counted
    // once, and time point 0, measured again, has a second row after the
    // first trace's, so that a reader sends its new values.
    const int voltage = templ.GetPropertyIndex("Voltage");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(ValueAt(templ, voltage, {0, k}), 7.0f + static_cast<float>(k)) << k;
        EXPECT_EQ(ValueAt(templ, voltage, {1, k}), 10.0f + static_cast<float>(k)) << k;
    }
    EXPECT_EQ(LivePointCount(), 6);
    EXPECT_EQ(LivePointList().Repeated(), 2); // time point 0 announced again
    LivePointRows rows;
    ASSERT_TRUE(LivePointList().ReadRows(0, 100, rows));
    ASSERT_EQ(rows.rows, 8);
    std::multiset<std::vector<int32_t>> named;
    for (int r = 2; r < rows.rows; ++r) {
        named.insert({rows.At(r, 0), rows.At(r, 1)});
    }
    EXPECT_EQ(named, (std::multiset<std::vector<int32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
}
