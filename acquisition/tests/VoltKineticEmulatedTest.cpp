// The voltage engine on the card emulator through the scan harness: a CD
// kinetic trace, and a scan whose detector HV is set by AutoPM (the
// emulator's AutoPM ramp).

#include "EmulatorFixture.h"
#include "ScanHarness.h"

#include "acquisition/ProcessValues.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using scanharness::CDTemplateSpec;
using scanharness::MakeCDTemplate;
using scanharness::ScanRun;

namespace {

class VoltOnEmulator : public EmulatorFixture {
protected:
    VoltOnEmulator() { CDCalibrationFactor = 10000.0; }


};

} // namespace

TEST_F(VoltOnEmulator, CDKineticTraceCompletesWithEveryTimePoint) {
    LiveKineticSetting = false;
    DataStore templ;
    templ.AddProperty("CircularDichroism -mdeg");
    templ.AddProperty("HV");
    Dimension time("Time", 4);
    for (int k = 0; k < 4; ++k) {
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
    ASSERT_EQ(cd.size(), 4u);
    bool someSignal = false;
    for (size_t k = 0; k < cd.size(); ++k) {
        EXPECT_TRUE(std::isfinite(cd[k])) << k;
        EXPECT_NEAR(hv[k], 500.0f, 1.0f) << k;
        someSignal = someSignal || cd[k] != 0.0f;
    }
    EXPECT_TRUE(someSignal);
}

TEST_F(VoltOnEmulator, ScanWithAutoPMSetsTheHVAndCompletes) {
    DataStore templ = MakeCDTemplate(
        {.first = 310, .last = 300, .count = 2, .cdOptions = "-mdeg -autopm", .hv = true});
    ASSERT_NE(g_DetectorChannel[4], nullptr);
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
        EXPECT_GT(hv[k], 0.0f) << k;
    }
    // The adjustment moved the HV from where it was left.
    EXPECT_NE(hv[0], 300.0f);
}
