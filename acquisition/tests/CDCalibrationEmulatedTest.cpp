// The circular-dichroism client's calibration (mode 2) and idle reading
// (mode 4) on the card emulator through the scan harness.

#include "EmulatorFixture.h"
#include "ScanHarness.h"

#include "acquisition/CDAcquire.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

using scanharness::CDTemplateSpec;
using scanharness::MakeCDTemplate;
using scanharness::ScanRun;

namespace {

// Takes a one-point template at 300 through calibration, abort and idle runs, then checks the
// calibration factor, the remarks and the events each run leaves behind. A test hands its template
// to a ScanRun, starts it and waits for the outcome before it reads results, because the run works
// on the template meanwhile. The runs share the global CDCalibrationFactor: a finished calibration
// rescales it, and a later run in the same test reads with the new value.
class CDCalibrationOnEmulator : public EmulatorFixture {
protected:
    // The factor is global and outlives a test, so it is reset for each one; the expected values
    // below count on starting from 10000.
    CDCalibrationOnEmulator() { CDCalibrationFactor = 10000.0; }

    static float CD(DataStore& store) {
        store.SetDimensionPosition(0, 0);
        store.SetCurrentProperty(store.GetPropertyIndex("CircularDichroism"));
        return store.CurrentValue();
    }
    static std::string LastRemark(const DataStore& store) {
        const uint32_t n = store.remarks.GetCount();
        // Without remarks the text is empty, so a comparison fails cleanly; n - 1 on an unsigned
        // zero would wrap to a huge index.
        return n > 0 ? store.remarks[n - 1] : std::string();
    }

    // At the centre of the emulated CD band.
    CDTemplateSpec atBand{.first = 300, .last = 300, .count = 1};
};

} // namespace

TEST_F(CDCalibrationOnEmulator, CalibrationConvergesOnTheTargetAndRescalesTheFactor) {
    DataStore templ = MakeCDTemplate(atBand);
    // A nominal reading well above the emulated noise (about 10 mdeg), so
    // that the readings settle within 0.25 % of it after ten of them.
    CDCalibrationTarget = 6000.0;
    ScanRun run(templ, AcquireModeCalibration);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
    EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventError), 0);

    const auto& cd = dynamic_cast<const CDAcquire&>(run.Client());
    const double mean = cd.GetCalibrationMean();
    // The mean is the divisor below, so a value near zero must stop the test here.
    ASSERT_GT(std::fabs(mean), 1.0);
    // New factor = old factor * target / mean: a mean of 5000 would give 12000. The tolerance is a
    // millionth of that, with fabs keeping it positive for a negative mean.
    EXPECT_NEAR(CDCalibrationFactor.load(), 10000.0 * 6000.0 / mean, 1e-6 * 10000.0 * 6000.0 / std::fabs(mean));
    EXPECT_EQ(LastRemark(templ), "#Info: CD CALIBRATION FINISHED!");
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventFinished), 1);
    EXPECT_EQ(run.Events().Count(EventSource::Client, ClientEventNewPoint), 0);
    EXPECT_EQ(LivePointCount(), 0);
    // It settled on its spread, not on the reading limit.
    int readings = 0;
    for (const RecordedEvent& e : run.Events().Engine(EngineEventStateChanged)) {
        // Each reading enters this state once, so counting the entries counts the readings.
        readings += e.b == StateStartingAcquisition ? 1 : 0;
    }
    EXPECT_GE(readings, 10);
    EXPECT_LE(readings, 100);

    // The rescaled factor reads the standard at the target.
    DataStore reading = MakeCDTemplate(atBand);
    ScanRun idle(reading, AcquireModeIdle);
    idle.Start();
    ASSERT_EQ(idle.Wait(), ScanRun::Outcome::Finished);
    EXPECT_NEAR(CD(reading), 6000.0, 300.0);
}

TEST_F(CDCalibrationOnEmulator, AbortedCalibrationSaysSoAndKeepsTheFactor) {
    DataStore templ = MakeCDTemplate(atBand);
    ScanRun run(templ, AcquireModeCalibration);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    // Six state changes put the abort inside a running calibration, not before its start.
    ASSERT_TRUE(run.Events().WaitFor(EventSource::Engine, EngineEventStateChanged, 6,
                                     std::chrono::seconds(30)));
    run.RequestAbort();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Aborted);
    EXPECT_EQ(LastRemark(templ), "#Warning!: CD CALIBRATION ABORTED!");
    // Exact equality is meant: an aborted run must not write the factor at all.
    EXPECT_EQ(CDCalibrationFactor.load(), 10000.0);
    EXPECT_EQ(run.Events().Count(EventSource::Engine, EngineEventAborted), 1);
}

TEST_F(CDCalibrationOnEmulator, IdleReadingLeavesThePresentCDInItsTemplate) {
    DataStore measured = MakeCDTemplate(atBand);
    {
        // The inner scope destroys the measuring run before the idle one is built.
        ScanRun run(measured, AcquireModeMeasurement);
        run.Start();
        ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
    }
    const float expected = CD(measured);
    ASSERT_GT(std::fabs(expected), 1.0f);

    DataStore reading = MakeCDTemplate(atBand);
    ScanRun run(reading, AcquireModeIdle);
    ASSERT_TRUE(run.HasClient());
    run.Start();
    ASSERT_EQ(run.Wait(), ScanRun::Outcome::Finished);
    // Both values carry noise, hence the quarter: 40 would accept 30 to 50.
    EXPECT_NEAR(CD(reading), expected, 0.25 * std::fabs(expected));
    // Only the end was announced.
    const std::vector<RecordedEvent> events = run.Events().Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, EngineEventIdleFinished);
}
