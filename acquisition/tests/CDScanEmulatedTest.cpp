// Circular-dichroism scans on the card emulator through the scan harness:
// the instrument built on KORALSIM, the client from the client factory,
// stepped on a worker as the task worker does.

#include "EmulatorFixture.h"
#include "ScanHarness.h"

#include "acquisition/CDAcquire.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/PropertyEntries.h"
#include "datamodel/Vocabulary.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

using scanharness::CDTemplateSpec;
using scanharness::MakeCDTemplate;
using scanharness::ScanRun;

namespace {

class CDScanOnEmulator : public EmulatorFixture {
protected:
    CDScanOnEmulator() { CDCalibrationFactor = 10000.0; }

    // The value of property p at wavelength position k.
    static float At(DataStore& store, int p, int k) {
        store.SetDimensionPosition(0, k);
        store.SetCurrentProperty(p);
        return store.CurrentValue();
    }
    // Runs the template to its end (mode 0 or 1).
    void RunToEnd(DataStore& templ, int mode) {
        ScanRun run(templ, mode);
        ASSERT_TRUE(run.HasClient());
        run.Start();
        ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
        EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);
    }

};

} // namespace

TEST_F(CDScanOnEmulator, MinimalTemplateRunsToItsEndAndFollowsTheCDBand) {
    // Across the emulated CD band (centre 300 nm, 50 nm wide).
    DataStore templ = MakeCDTemplate({.first = 400, .last = 300, .count = 3, .hv = true,
                                      .sampleCount = true});
    // The detector HV as the set-up pane leaves it.
    ASSERT_NE(g_DetectorChannel[4], nullptr);
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    ScanRun run(templ, AcquireModeMeasurement);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);

    const std::vector<float> cd = Values(templ, "CircularDichroism");
    const std::vector<float> hv = Values(templ, "HV");
    const std::vector<float> count = Values(templ, "Count");
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(cd[k])) << k;
        EXPECT_NEAR(hv[k], 500.0f, 1.0f) << k;
        EXPECT_GT(count[k], 0.0f) << k;
    }
    // Strongest at the band's centre, nearly nothing 100 nm away.
    EXPECT_GT(std::fabs(cd[2]), 5.0f * std::fabs(cd[0]));
    EXPECT_GT(std::fabs(cd[2]), std::fabs(cd[1]));
    EXPECT_EQ(LivePointCount(), 3);

    // Events in order: ready, states, then per point a wavelength and a live
    // signal, finished last. (A point's sample progress is told only when
    // the worker looks at the card while the point is acquired, which a
    // busy machine may never let it do; the fakes' tests pin it.)
    const std::vector<RecordedEvent> events = run.Events().Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().id, EngineEventReady);
    EXPECT_EQ(events.front().source, EventSource::Engine);
    EXPECT_EQ(events.back().id, EngineEventFinished);
    std::vector<int> order; // 1 wavelength, 3 live signal
    for (const RecordedEvent& e : events) {
        if (e.source == EventSource::Client &&
            (e.id == ClientEventWavelength || e.id == ClientEventLiveSignal)) {
            order.push_back(e.id);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{1, 3, 1, 3, 1, 3}));
    EXPECT_GT(run.Events().Count(EventSource::Engine, EngineEventStateChanged), 3);
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 1);
    EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);

    // The result store goes to a .dsx file and comes back whole.
    const std::string path = instrument.Root() + "/scan.dsx";
    ASSERT_TRUE(templ.WriteQelBinaryXFile(path));
    DataStore back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(Values(back, "CircularDichroism"), cd);
    EXPECT_EQ(Values(back, "HV"), hv);
    EXPECT_EQ(Values(back, "Count"), count);
}

// A stepped temperature series with the controller's temperature recorded:
// the emulated circulator is taken to each set point in turn, and every
// point holds its reading there.
TEST_F(CDScanOnEmulator, SteppedSeriesRecordsTheControllersTemperature) {
    DataStore templ;
    templ.AddProperty("CircularDichroism -mdeg");
    templ.AddProperty(vocabulary::kControllerTemperature);
    templ.AddDimension(Dimension("Temperature -noovw -iter -set", 20.0, 21.0, 3));
    templ.AddDimension(Dimension("Wavelength", 300.0, 300.0, 1));
    templ.InitialiseStorage();
    SetPropertyEntry(templ.settings, "ShuTemp_SettlingTime", "0");
    RunToEnd(templ, AcquireModeMeasurement);

    const std::vector<float> tcu = Values(templ, vocabulary::kControllerTemperature);
    ASSERT_EQ(tcu.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        // Inside the controller's band around the set point (0.2 and a hundredth).
        EXPECT_NEAR(tcu[t], 20.0f + 0.5f * static_cast<float>(t), 0.25f) << t;
    }
    EXPECT_GT(tcu[2] - tcu[0], 0.5f);
}

TEST_F(CDScanOnEmulator, BaselineThenAutosubGivesCDNearZero) {
    CDTemplateSpec spec{.first = 310, .last = 290, .count = 3};
    DataStore baseline = MakeCDTemplate(spec);
    RunToEnd(baseline, AcquireModeBaseline);
    ASSERT_GE(CDBaselineStore().GetDimensionIndex("Wavelength"), 0);

    spec.cdOptions = "-mdeg -autosub";
    DataStore measured = MakeCDTemplate(spec);
    RunToEnd(measured, AcquireModeMeasurement);
    EXPECT_EQ(boxes.Count(), 0u);
    // Unsubtracted, the band gives a clear signal at its centre.
    DataStore plain = MakeCDTemplate({.first = 310, .last = 290, .count = 3});
    RunToEnd(plain, AcquireModeMeasurement);
    const std::vector<float> raw = Values(plain, "CircularDichroism");
    const std::vector<float> subtracted = Values(measured, "CircularDichroism");
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(std::fabs(subtracted[k]), 0.2f * std::fabs(raw[k])) << k;
    }
}

TEST_F(CDScanOnEmulator, AbortedRunKeepsItsPointsAndSaysNotCompleted) {
    DataStore templ = MakeCDTemplate({.first = 320, .last = 280, .count = 5});
    ScanRun run(templ, AcquireModeMeasurement);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_TRUE(run.Events().WaitFor(EventSource::Client, ClientEventLiveSignal, 2,
                                     std::chrono::seconds(30)));
    run.RequestAbort();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Aborted);
    const int points = LivePointCount();
    EXPECT_GE(points, 2);
    EXPECT_LT(points, 5);
    EXPECT_EQ(templ.remarks[templ.remarks.GetCount() - 1], "#Warning: Not completed.");
    EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventAborted), 1);
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 0);
    // The points taken stay in the result.
    const std::vector<float> cd = Values(templ, "CircularDichroism");
    for (int k = 0; k < points; ++k) {
        EXPECT_NE(cd[k], 0.0f) << k;
    }
}

TEST_F(CDScanOnEmulator, PausedAndResumedScanCompletes) {
    DataStore templ = MakeCDTemplate({.first = 310, .last = 290, .count = 3, .hv = true});
    ScanRun run(templ, AcquireModeMeasurement);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_TRUE(run.Events().WaitFor(EventSource::Client, ClientEventLiveSignal, 1,
                                     std::chrono::seconds(30)));
    run.Pause();
    ASSERT_TRUE(run.Events().WaitFor(EventSource::Engine, EngineEventPaused, 1));
    EXPECT_EQ(run.Client().GetState(), StatePaused);
    const int steps = run.Steps();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run.Client().GetState(), StatePaused);
    EXPECT_GE(run.Steps(), steps); // it keeps stepping, in the paused state
    run.Resume();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
    EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventResumed), 1);
    EXPECT_EQ(LivePointCount(), 3);
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 1);
}

namespace {

// Pauses the run from inside the engine the moment it has stored and
// announced a chosen point (state 24), as a pause request that lands
// between that step and the next would.
struct PauseAfterPoint {
    AcquireClient* client = nullptr;
    int point = 0;
    std::atomic<bool> paused{false};
    static void Heard(uintptr_t context, uintptr_t, uintptr_t state) {
        auto* self = reinterpret_cast<PauseAfterPoint*>(context);
        if (state == StateAcquiredData && !self->paused && LivePointCount() == self->point) {
            self->paused = true;
            self->client->Pause();
        }
    }
};

} // namespace

TEST_F(CDScanOnEmulator, PauseAfterAStoredPointResumesWithTheNextPoint) {
    constexpr int kPoints = 21;
    DataStore templ = MakeCDTemplate(
        {.first = 320, .last = 300, .count = kPoints, .hv = true, .sampleCount = true});
    ASSERT_NE(g_DetectorChannel[4], nullptr);
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    ScanRun run(templ, AcquireModeMeasurement);
    ASSERT_TRUE(run.HasClient());
    PauseAfterPoint pause{&run.Client(), 10};
    const auto context = reinterpret_cast<uintptr_t>(&pause);
    RegisterEngineEvent(EngineEventStateChanged, &PauseAfterPoint::Heard, context);
    run.Start();
    const bool pausedInTime = run.Events().WaitFor(EventSource::Engine, EngineEventPaused, 1,
                                                   std::chrono::seconds(60));
    UnregisterEngineEvent(EngineEventStateChanged, &PauseAfterPoint::Heard, context);
    ASSERT_TRUE(pausedInTime);
    EXPECT_EQ(run.Client().GetState(), StatePaused);
    EXPECT_EQ(LivePointCount(), 10);
    run.Resume();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);

    // One live signal and one live row per point, every point measured.
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventLiveSignal), kPoints);
    ASSERT_EQ(LivePointCount(), kPoints);
    LivePointRows rows;
    ASSERT_TRUE(LivePointList().ReadRows(0, kPoints, rows));
    ASSERT_EQ(rows.columns, 1);
    for (int k = 0; k < kPoints; ++k) {
        EXPECT_EQ(rows.At(k, 0), k);
    }
    const std::vector<float> count = Values(templ, "Count");
    const std::vector<float> hv = Values(templ, "HV");
    for (int k = 0; k < kPoints; ++k) {
        EXPECT_GT(count[k], 0.0f) << k;
        EXPECT_GT(hv[k], 0.0f) << k;
    }
}
