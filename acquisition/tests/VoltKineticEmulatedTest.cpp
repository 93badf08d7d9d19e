// The voltage engine on the card emulator through the scan harness: a CD
// kinetic trace, and a scan whose detector HV is set by AutoPM (the
// emulator's AutoPM ramp).

#include "EmulatorFixture.h"
#include "ScanHarness.h"

#include "acquisition/ProcessValues.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using scanharness::CDTemplateSpec;
using scanharness::MakeCDTemplate;
using scanharness::ScanRun;

namespace {

// Measures CD with detector 4 on the emulator, as a time trace, as a wavelength scan under AutoPM
// and as repeated traces at two wavelengths. Each test sets the detector's HV first, because the
// recorded HV is later judged against that value. ScanRun then builds the client, runs it and
// collects its events, and the values are read from the template afterwards. The last test also
// drives the electronics directly between runs, to leave them in the state that the next run has
// to cope with.
class VoltOnEmulator : public EmulatorFixture {
protected:
    // googletest builds a new fixture for each test, so every test body starts with this factor.
    // The tests ask for finite or nonzero CD, not for particular numbers, so none of them pins the
    // factor's effect.
    VoltOnEmulator() { CDCalibrationFactor = 10000.0; }


};

} // namespace

TEST_F(VoltOnEmulator, CDKineticTraceCompletesWithEveryTimePoint) {
    // Set explicitly, so that the trace does not depend on what the setting held before.
    LiveKineticSetting = false;
    DataStore templ;
    templ.AddProperty("CircularDichroism -mdeg");
    templ.AddProperty("HV");
    Dimension time("Time", 4);
    for (int k = 0; k < 4; ++k) {
        // Times are 0.02, 0.04, 0.06 and 0.08; the first point is not at zero.
        time[k] = 0.02f * static_cast<float>(k + 1);
    }
    templ.AddDimension(time);
    templ.InitialiseStorage();
    ASSERT_NE(g_DetectorChannel[4], nullptr);
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);

    ScanRun run(templ, AcquireModeMeasurement);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
    EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 1);
    EXPECT_EQ(boxes.Count(), 0u);

    const std::vector<float> cd = Values(templ, "CircularDichroism");
    const std::vector<float> hv = Values(templ, "HV");
    // An ASSERT, since the loop below indexes by this size and the test expects one value for each
    // of the four times.
    ASSERT_EQ(cd.size(), 4u);
    bool someSignal = false;
    for (size_t k = 0; k < cd.size(); ++k) {
        EXPECT_TRUE(std::isfinite(cd[k])) << k;
        EXPECT_NEAR(hv[k], 500.0f, 1.0f) << k;
        // A single point may be zero; only a trace with nothing but zeros fails.
        someSignal = someSignal || cd[k] != 0.0f;
    }
    EXPECT_TRUE(someSignal);
}

TEST_F(VoltOnEmulator, ScanWithAutoPMSetsTheHVAndCompletes) {
    // Two points from 310 to 300, so the scan measures just those two wavelengths.
    DataStore templ = MakeCDTemplate(
        {.first = 310, .last = 300, .count = 2, .cdOptions = "-mdeg -autopm", .hv = true});
    ASSERT_NE(g_DetectorChannel[4], nullptr);
    // The starting value that the last check compares against: an HV still at 300 would mean that
    // AutoPM had changed nothing.
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(300.0), rc::kOk);

    ScanRun run(templ, AcquireModeMeasurement);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 1);
    EXPECT_EQ(LivePointCount(), 2);

    const std::vector<float> cd = Values(templ, "CircularDichroism");
    const std::vector<float> hv = Values(templ, "HV");
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(std::isfinite(cd[k])) << k;
        // AutoPM chooses the HV, so the test asks only that it is above zero and not for a
        // particular value.
        EXPECT_GT(hv[k], 0.0f) << k;
    }
    // The adjustment moved the HV from where it was left.
    EXPECT_NE(hv[0], 300.0f);
}

// Spectra-kinetics: a trace at each wavelength, run after run. Before each
// run the electronics take a longer trace, as the idle monitor does between
// runs, so that the run's first trace starts while the electronics' frame
// counter still stands where that trace left it. Every run finishes with
// every trace measured.
TEST_F(VoltOnEmulator, SpectraKineticsRunsMeasureEveryTraceRunAfterRun) {
    LiveKineticSetting = false;
    ASSERT_NE(g_DetectorChannel[4], nullptr);
    ASSERT_NE(g_Acquire, nullptr);
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    constexpr int kRuns = 15;
    // Must exceed the 4 points of the run's own traces. The counter is then left at 11, past the
    // last index 3 of a new trace, so a stale count taken for the new trace would look as if that
    // trace were already complete.
    constexpr int kLongerTrace = 12;
    for (int r = 0; r < kRuns; ++r) {
        SCOPED_TRACE(r);
        std::vector<float> idleTimes(kLongerTrace);
        for (int k = 0; k < kLongerTrace; ++k) {
            idleTimes[static_cast<size_t>(k)] = 0.002f * static_cast<float>(k + 1);
        }
        ASSERT_EQ(g_Acquire->StartTimedAcquisition(idleTimes), rc::kOk);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits for both: the acquisition has to stop and the last frame has to be copied. Frames
        // count from 0, so 12 frames end at 11.
        while (g_Acquire->IsAcquiring() || g_Acquire->GetCurrentCopiedFrame() < kLongerTrace - 1) {
            // The deadline turns a trace that never ends into a failure instead of a test that
            // hangs.
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the longer trace never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        // A new template for each run, so values measured by an earlier run cannot pass for this
        // one's.
        DataStore templ;
        templ.AddProperty("CircularDichroism -mdeg");
        templ.AddProperty("HV");
        Dimension time("Time", 4);
        for (int k = 0; k < 4; ++k) {
            time[k] = 0.01f * static_cast<float>(k + 1);
        }
        templ.AddDimension(time);
        // Time is dimension 0 and wavelength dimension 1, so a whole trace is taken at 250 and
        // then another at 249.
        Dimension wavelengths("Wavelength -iter", 2);
        wavelengths[0] = 250.0f;
        wavelengths[1] = 249.0f;
        templ.AddDimension(wavelengths);
        templ.InitialiseStorage();

        ScanRun run(templ, AcquireModeMeasurement);
        ASSERT_TRUE(run.HasClient());
        run.Start();
        ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
        EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);
        // The engine finishes once per run, not once per trace.
        EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventFinished), 1);
        // The box text is evaluated only when the check fails, and then there is a first box to
        // read.
        ASSERT_EQ(boxes.Count(), 0u) << boxes.Boxes()[0].text;

        const int cd = templ.GetPropertyIndex("CircularDichroism");
        const int hv = templ.GetPropertyIndex("HV");
        for (int w = 0; w < 2; ++w) {
            // Starts again for each wavelength, so an empty second trace cannot hide behind a good
            // first one.
            bool someSignal = false;
            for (int k = 0; k < 4; ++k) {
                templ.SetDimensionPosition(0, k);
                templ.SetDimensionPosition(1, w);
                templ.SetCurrentProperty(cd);
                const float value = templ.CurrentValue();
                EXPECT_TRUE(std::isfinite(value)) << w << "/" << k;
                someSignal = someSignal || value != 0.0f;
                templ.SetCurrentProperty(hv);
                EXPECT_NEAR(templ.CurrentValue(), 500.0f, 1.0f) << w << "/" << k;
            }
            EXPECT_TRUE(someSignal) << "trace " << w;
        }
    }
}
