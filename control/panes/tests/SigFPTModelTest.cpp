/*
 * Exercises two cooperating models for T-format polarisation: the page, and a setup wizard that
 * adjusts the detectors, measures offsets and finds the G factor. The page tests compare property
 * lists, dimensions and posted requests. The wizard works through timers on the host's fake clock,
 * so its tests start an operation, call RunTimers and then check how much fake time passed and
 * what the devices were told. For a G factor the wizard posts a message to itself and forwards it
 * to the page, and client events come back as posted messages that update the running result.
 * Factors, offsets and the tolerance are process-wide, and both fixtures reset them before and
 * after a test.
 */
#include "panes/SigFPTModel.h"

#include "FakeAcquire.h"
#include "FakeDevices.h"
#include "FakeMono.h"
#include "FakePaneHost.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>

namespace {

// Flattens the property list into a vector so that order, number and text are compared together.
std::vector<std::string> Props(const DataStore& t) {
    std::vector<std::string> out;
    for (uint32_t k = 0; k < t.properties.GetCount(); ++k) out.push_back(t.properties[k]);
    return out;
}

std::vector<std::string> DimNames(const DataStore& t) {
    std::vector<std::string> out;
    for (int k = 0; k < t.GetDimensionCount(); ++k) out.push_back(t.dimensions[k].GetName());
    return out;
}

// ---- The page ----------------------------------------------------------------------------

struct SigFPTTest : ::testing::Test {
    FakePaneHost host;
    FakeMono mono{5};
    // The page receives the host and the monochromator declared above it, so they are constructed
    // before it and destroyed after it.
    SigFPTModel page{host, &mono};
    void SetUp() override {
        ResetProcessValues();
        // Auto-scaling is switched off explicitly so that tests which do not mention it get lists
        // without -autoscale.
        PreferenceRecord prefs = DefaultPreferences();
        prefs.autoScale = false;
        page.ApplyPreferences(prefs);
        page.InitDialog();
    }
    void TearDown() override { ResetProcessValues(); }
};

// Modes 0, 1 and 2 give -Pol, -Ani and -Raw with unit codes 5, 6 and 4. Row four has the total
// ticked but lists no Fluorescence, because raw data leaves it out.
TEST_F(SigFPTTest, PropertyListsFollowTheDisplayMode) {
    EXPECT_EQ(page.displayMode, 1); // anisotropy once initialised
    struct Case {
        int mode;
        bool total, autoScale;
        std::vector<std::string> props;
        std::string added;
        int units;
    };
    const Case cases[] = {
        {0, true, false, {"FluoPolarisation -tformat -Pol", "Fluorescence"},
         "FluoPolarisation -tformat -Pol", 5},
        {1, true, true, {"FluoPolarisation -tformat -Ani -autoscale", "Fluorescence"},
         "FluoPolarisation -tformat -Ani", 6},
        {1, false, false, {"FluoPolarisation -tformat -Ani"}, "FluoPolarisation -tformat -Ani", 6},
        {2, true, false, {"FluoPolarisation -tformat -Raw"}, "FluoPolarisation -tformat -Raw", 4},
    };
    for (const Case& c : cases) {
        PreferenceRecord prefs = DefaultPreferences();
        prefs.autoScale = c.autoScale;
        page.ApplyPreferences(prefs);
        page.displayMode = c.mode;
        page.totalFluorescence = c.total;
        DataStore t;
        t.AddProperty("Old");
        EXPECT_EQ(page.BuildDisplaySpec(t, 0), 1);
        EXPECT_EQ(Props(t), c.props) << c.mode;
        // The same store is reused, so AddToTemplate has to replace the list just built. Its
        // shorter form leaves out -autoscale and Fluorescence, which the second row makes visible.
        EXPECT_EQ(page.AddToTemplate(t), 1);
        EXPECT_EQ(Props(t), std::vector<std::string>{c.added});
        EXPECT_EQ(page.GetUnitsCode(), c.units);
    }
    DataStore t;
    EXPECT_EQ(page.BuildDisplaySpec(t, 1), 0);
    EXPECT_EQ(page.AddDimensions(t, 1), 0);
}

// Loads a raw template and writes it out again. In raw mode the second phase adds a Channel
// dimension with the values 1 and 3, and an unknown phase such as 7 returns 0.
TEST_F(SigFPTTest, RawTemplateLoadsWithChannelDimension) {
    DataStore loaded;
    loaded.AddProperty("FluoPolarisation -tformat -Raw");
    ASSERT_EQ(page.ExchangeChannelSpec(loaded, 0, 1), 1);
    EXPECT_EQ(page.displayMode, 2);
    EXPECT_FALSE(page.totalFluorescence);

    DataStore out;
    ASSERT_EQ(page.ExchangeChannelSpec(out, 2, 0), 1);
    EXPECT_EQ(Props(out), std::vector<std::string>{"FluoPolarisation -tformat -Raw"});
    ASSERT_EQ(DimNames(out), std::vector<std::string>{"Channel"});
    EXPECT_EQ(out.dimensions[0].GetCount(), 2);
    EXPECT_FLOAT_EQ(out.dimensions[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out.dimensions[0][1], 3.0f);
    EXPECT_EQ(page.ExchangeChannelSpec(out, 7, 0), 0);

    // Another mode's template changes nothing; "-Ani" with "Fluorescence" loads.
    DataStore other;
    other.AddProperty("CD");
    page.ExchangeChannelSpec(other, 0, 1);
    EXPECT_EQ(page.displayMode, 2);
    DataStore ani;
    ani.AddProperty("FluoPolarisation -tformat -Ani");
    ani.AddProperty("Fluorescence");
    page.ExchangeChannelSpec(ani, 0, 1);
    EXPECT_EQ(page.displayMode, 1);
    EXPECT_TRUE(page.totalFluorescence);
}

// A G factor run is a one-point acquisition at the present wavelength: 4955 tenths of a nanometre
// become 495.5. The finished run takes its result from the global, and an aborted one just clears
// the pending flag.
TEST_F(SigFPTTest, GFactorRunRequestsOnePointAcquisition) {
    mono.wavelength = 4955;
    page.OnMessage(WM_GFACTOR_RUN, 1, 0);
    EXPECT_TRUE(page.gFactorPending);
    EXPECT_EQ(host.toView, (std::vector<Posted>{{WM_ACQUIRE_REQUEST, 2, 0}}));
    EXPECT_EQ(host.cursor, 0);

    page.displayMode = 0;
    DataStore t;
    page.ExchangeChannelSpec(t, 2, 0);
    ASSERT_EQ(DimNames(t), std::vector<std::string>{"Wavelength"});
    EXPECT_EQ(t.dimensions[0].GetCount(), 1);
    EXPECT_FLOAT_EQ(t.dimensions[0][0], 495.5f);

    FPTCorrectionFactor = 1.08;
    page.OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_FALSE(page.gFactorPending);
    EXPECT_DOUBLE_EQ(page.gFactor, 1.08);

    page.OnMessage(WM_GFACTOR_RUN, 1, 0);
    page.OnMessage(WM_ACQUIRE_EVENT, 1, 0); // aborted
    EXPECT_FALSE(page.gFactorPending);
    page.OnMessage(WM_GFACTOR_RUN, 2, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_STOP_REQUEST, 0, 0}));

    // Two begins raise the busy count once, and one end brings it back to 0. Repeated begins must
    // not leave the host busy for good.
    page.BeginSetup();
    page.BeginSetup();
    EXPECT_EQ(host.busy, 1);
    page.EndSetup();
    EXPECT_EQ(host.busy, 0);
}

// ---- The wizard ----------------------------------------------------------------------------

class AutoPMPmu : public FakePmu {
public:
    using FakePmu::FakePmu;
    float GetTarget() override { return target; }
    ResultCode SetTarget(float v) override {
        targets.push_back(v);
        target = v;
        return 0;
    }
    float GetTimeout() override { return timeout; }
    uint32_t SetTimeout(float v) override {
        timeouts.push_back(v);
        timeout = v;
        return 0;
    }
    // The HV reported grows by one volt per poll: the first poll gives 400, the fourth 403. A test
    // can thus work out from the number of polls whether the wizard kept the last reading.
    ResultCode WaitAutoPM(double* s, double* h) override {
        *s = 0.5;
        *h = hv + waits;
        return FakePmu::WaitAutoPM(s, h);
    }
    float target = 0.7f, timeout = 30.0f;
    double hv = 400.0;
    std::vector<float> targets, timeouts;
};

// An acquisition device whose busy state follows the fake clock: it counts as acquiring until
// acquiringUntil has been reached. The clock pointer must be set before IsAcquiring is called.
class ReadAcquire : public FakeAcquire {
public:
    ResultCode SetSampleCount(int n) override {
        count = n;
        return 0;
    }
    ResultCode ReadFrames() override {
        ++reads;
        return 0;
    }
    bool IsAcquiring() override { return acquiringUntil > clock->Ticks(); }
    ResultCode StopAcquisition() override {
        ++stops;
        return 0;
    }
    std::vector<float> GetChannelData() override { return data; }
    support::FakeClock* clock = nullptr;
    int64_t acquiringUntil = 0;
    int count = 0, reads = 0, stops = 0;
    // The position in the array is the channel number, so the wizard should pick 0.11 for channel
    // 1 and 0.33 for channel 3. The other entries differ so that a wrong index shows up.
    std::vector<float> data{0.0f, 0.11f, 0.2f, 0.33f, 0.4f, 0.5f};
};

struct WizardTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    AutoPMPmu ch1{1}, ch3{3};
    ReadAcquire acquire;
    std::vector<Posted> toPage;
    std::unique_ptr<FPTWizSheetModel> wizard;

    void SetUp() override {
        ResetProcessValues();
        acquire.clock = &host.clock;
        acquire.period = 250.0;
    }
    // The wizard goes first, because destroying it can still write to the detectors and the host.
    // The globals are reset once it can no longer touch them.
    void TearDown() override {
        wizard.reset();
        ResetProcessValues();
    }
    // Replaces an earlier wizard, if there is one, and records the messages meant for the page in
    // toPage instead of delivering them.
    FPTWizSheetModel& Make(FPTWizSheetModel::Devices d) {
        wizard = std::make_unique<FPTWizSheetModel>(
            host, d, [this](PrivateMessage m) { toPage.push_back(Posted::Of(m)); });
        wizard->InitDialog();
        return *wizard;
    }
    FPTWizSheetModel& Make() { return Make({&ch1, &ch3, &acquire}); }
};

TEST_F(WizardTest, ZeroHVSkipsMissingChannels) {
    Make({nullptr, &ch3, &acquire}).ZeroHV();
    EXPECT_EQ(ch1.switchOffs, 0);
    EXPECT_EQ(ch3.switchOffs, 1);
}

// Channel 1 stays busy for good and runs into the limit on both attempts, while channel 3 settles.
// The time-out is not treated as fatal: the operation ends with autoPMDone set and the last HV
// readings kept.
TEST_F(WizardTest, AutoPMGivesUpAfter1500msAndRestoresSettings) {
    auto& w = Make();
    EXPECT_FLOAT_EQ(w.targetPercent, 20.0f);
    w.targetPercent = 30.0f;
    // Offsets are given nonzero values to show that starting the adjustment clears them at once,
    // before a timer has run.
    FPTBackground1 = 0.1;
    FPTCalBackground3 = 0.2;
    ch1.finalWaitCode = FPTWizSheetModel::kAutoPMBusy; // never settles
    ch3.waitCodes = {FPTWizSheetModel::kAutoPMBusy, FPTWizSheetModel::kAutoPMBusy};
    std::vector<int64_t> ch1Waits;
    const int64_t t0 = host.clock.Ticks();

    w.StartAutoPM();
    EXPECT_TRUE(w.Working());
    EXPECT_EQ(host.busy, 1);
    EXPECT_EQ(host.cursor, 1);
    EXPECT_DOUBLE_EQ(FPTBackground1.load(), 0.0);
    EXPECT_DOUBLE_EQ(FPTCalBackground3.load(), 0.0);
    host.RunTimers();
    const int64_t elapsed = host.clock.Ticks() - t0;

    EXPECT_FALSE(w.Working());
    EXPECT_TRUE(w.autoPMDone);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
    EXPECT_EQ(ch1.starts, 2);
    EXPECT_EQ(ch3.starts, 2);
    // Two attempts of 1500 ms on channel 1; channel 3 settles quickly.
    EXPECT_GE(elapsed, 2 * 1500);
    // The upper limit is 3000 ms for channel 1, plus 300 ms for channel 3 and 50 ms of slack per
    // attempt, 3700 ms in total.
    EXPECT_LT(elapsed, 2 * 1500 + 2 * 300 + 2 * 50);
    // Channel 1 polled about every 10 ms between 250 ms and 1500 ms, twice.
    EXPECT_GE(ch1.waits, 2 * 120);
    EXPECT_LE(ch1.waits, 2 * 128);
    // Two busy codes and a success make three polls in the first attempt, and the second attempt
    // succeeds at its first poll.
    EXPECT_EQ(ch3.waits, 2 + 1 + 1);
    EXPECT_FLOAT_EQ(w.hv1, static_cast<float>(400.0 + ch1.waits - 1));
    EXPECT_FLOAT_EQ(w.hv3, static_cast<float>(400.0 + ch3.waits - 1));
    // Target 30 % of 10 V and a 1 s time-out, then the old values again.
    EXPECT_EQ(ch1.targets, (std::vector<float>{3.0f, 0.7f}));
    EXPECT_EQ(ch1.timeouts, (std::vector<float>{1.0f, 30.0f}));
    EXPECT_EQ(ch3.targets, (std::vector<float>{3.0f, 0.7f}));
}

// Destroying the wizard in mid-operation has to do what a normal end does: restore the target and
// time-out and release the busy and cursor counts. Channel 3 was not reached, because channel 1 is
// handled first.
TEST_F(WizardTest, ClosingDuringAutoPMRestoresTheChannel) {
    auto& w = Make();
    ch1.finalWaitCode = FPTWizSheetModel::kAutoPMBusy;
    w.StartAutoPM();
    host.RunTimers(5);
    wizard.reset();
    // Lets timers left in the host run after the wizard is gone. They must neither touch it nor
    // start channel 3.
    host.RunTimers();
    EXPECT_EQ(ch1.target, 0.7f);
    EXPECT_EQ(ch1.timeout, 30.0f);
    EXPECT_EQ(ch3.starts, 0);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
}

// Position 0 fills the background pair and position 1 the calibration pair, and neither disturbs
// the other. In offsets the first index is the position and the second is 0 for channel 1 or 1 for
// channel 3.
TEST_F(WizardTest, OffsetsOfBothPositions) {
    auto& w = Make();
    // The device stays busy for 1300 ms, longer than the one second asked for. The wizard has to
    // wait for it rather than read after the nominal time.
    acquire.acquiringUntil = host.clock.Ticks() + 1300;
    w.MeasureOffsets(0);
    EXPECT_EQ(acquire.count, 4000); // 1 s of 250 us samples
    EXPECT_EQ(acquire.reads, 1);
    host.RunTimers();
    // The expected value is a float widened to double, which is not equal to the double literal
    // 0.11.
    EXPECT_DOUBLE_EQ(FPTBackground1.load(), double(0.11f));
    EXPECT_DOUBLE_EQ(FPTBackground3.load(), double(0.33f));
    EXPECT_DOUBLE_EQ(w.offsets[0][0], double(0.11f));
    EXPECT_DOUBLE_EQ(FPTCalBackground1.load(), 0.0);

    acquire.data = {0.0f, 0.5f, 0.0f, 0.7f};
    // A second divided by 3 us is 333333.33 samples, and the count is cut to a whole number.
    acquire.period = 3.0; // 333333 samples
    w.MeasureOffsets(1);
    EXPECT_EQ(acquire.count, 333333);
    host.RunTimers();
    EXPECT_DOUBLE_EQ(FPTCalBackground1.load(), double(0.5f));
    EXPECT_DOUBLE_EQ(FPTCalBackground3.load(), double(0.7f));
    EXPECT_DOUBLE_EQ(w.offsets[1][1], double(0.7f));
    EXPECT_EQ(boxes.Count(), 0u);

    w.ZeroOffsets(0);
    EXPECT_DOUBLE_EQ(FPTBackground1.load(), 0.0);
    EXPECT_DOUBLE_EQ(w.offsets[0][1], 0.0);
    EXPECT_DOUBLE_EQ(FPTCalBackground3.load(), double(0.7f));

    // A short channel array reads as zeros rather than past its end.
    acquire.data = {0.0f, 0.25f};
    w.MeasureOffsets(0);
    host.RunTimers();
    EXPECT_DOUBLE_EQ(FPTBackground1.load(), 0.25);
    EXPECT_DOUBLE_EQ(FPTBackground3.load(), 0.0);
}

// A zero period gives no sample count, so the read is refused before anything starts and no busy
// state is left behind. A device that never finishes is stopped after the one second of measuring
// plus 5000 ms of waiting.
TEST_F(WizardTest, OffsetReadIsBoundedAndRefusesZeroPeriod) {
    auto& w = Make();
    acquire.period = 0.0;
    w.MeasureOffsets(0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, FPTWizSheetModel::kNoPeriodText);
    EXPECT_EQ(acquire.reads, 0);
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(host.busy, 0);

    boxes.Clear();
    acquire.period = 250.0;
    acquire.acquiringUntil = INT64_MAX; // never finishes
    // A recognisable old offset: after the time-out it must still be 0.9, since channel data from
    // an unfinished read is not to be stored.
    FPTBackground1 = 0.9;
    const int64_t t0 = host.clock.Ticks();
    w.MeasureOffsets(0);
    host.RunTimers();
    const int64_t waited = host.clock.Ticks() - t0;
    EXPECT_GE(waited, 1000 + 5000);
    EXPECT_LE(waited, 1000 + 5000 + 20);
    EXPECT_EQ(acquire.stops, 1);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, FPTWizSheetModel::kReadTimeoutText);
    EXPECT_DOUBLE_EQ(FPTBackground1.load(), 0.9); // nothing stored
    EXPECT_FALSE(w.Working());
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(host.cursor, 0);
}

TEST_F(WizardTest, GFactorPrecisionAndIterations) {
    FPTCorrectionFactor = 1.2;
    auto& w = Make();
    EXPECT_FLOAT_EQ(w.requiredPrecision, 10.0f);
    EXPECT_FLOAT_EQ(w.gFactor, 1.2f);

    w.requiredPrecision = 5.0f;
    w.iterations = 3;
    // Measuring resets the iteration count and posts a message to the wizard itself. The page is
    // told when that message is handled, and a second one during the same run is dropped.
    w.OnMeasureGFactor();
    EXPECT_DOUBLE_EQ(FPTCalibrationTolerance.load(), 0.0025);
    EXPECT_EQ(w.iterations, 0);
    ASSERT_EQ(host.toSelf, (std::vector<Posted>{{WM_GFACTOR_RUN, 1, 0}}));
    w.OnMessage(WM_GFACTOR_RUN, 1, 0);
    EXPECT_TRUE(w.measuring);
    EXPECT_EQ(toPage, (std::vector<Posted>{{WM_GFACTOR_RUN, 1, 0}}));
    w.OnMessage(WM_GFACTOR_RUN, 1, 0); // once only
    EXPECT_EQ(toPage.size(), 1u);

    // Client events reach the wizard as posted messages: the live signal
    // (two floats in the client's words) with its value.
    host.toSelf.clear();
    // The event carries two 32-bit words, so the floats travel as bit patterns; an ordinary
    // conversion to an integer would turn 1.1 into 1.
    FireClientEvent(ClientEventLiveSignal, std::bit_cast<uint32_t>(1.1f),
                    std::bit_cast<uint32_t>(0.0004f));
    FireClientEvent(ClientEventProgress, 40, 0);
    ASSERT_EQ(host.toSelf.size(), 2u);
    ASSERT_EQ(host.valuesToSelf.size(), 1u);
    w.OnMessageValue(host.valuesToSelf[0]);
    w.OnMessage(host.toSelf[1].message, host.toSelf[1].wParam, host.toSelf[1].lParam);
    EXPECT_EQ(w.iterations, 1);
    EXPECT_FLOAT_EQ(w.gFactor, 1.1f);
    EXPECT_NEAR(w.precision, 2.0f, 1e-4);
    // The absolute uncertainty is the factor times the relative one, 1.1 * 0.02 = 0.022.
    EXPECT_NEAR(w.plusMinus, 0.022f, 1e-5);
    EXPECT_EQ(w.progress, 40);

    // A negative value has no real square root. Precision and uncertainty become 0 instead of NaN,
    // and the iteration still counts.
    w.AddIteration(1.3f, -0.5f);
    EXPECT_EQ(w.iterations, 2);
    EXPECT_FLOAT_EQ(w.precision, 0.0f);
    EXPECT_FLOAT_EQ(w.plusMinus, 0.0f);

    // The final factor comes from the global the client wrote, not from the last live value of
    // 1.3.
    FPTCorrectionFactor = 1.05;
    w.OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_FALSE(w.measuring);
    EXPECT_FLOAT_EQ(w.gFactor, 1.05f);
    EXPECT_EQ(w.progress, 0);

    host.toSelf.clear();
    // Shutdown ends the event subscriptions, so events fired afterwards post nothing to the
    // wizard.
    w.Shutdown();
    FireClientEvent(ClientEventLiveSignal, 0, 0);
    FireEngineEvent(EngineEventReady, 0, 0);
    EXPECT_TRUE(host.toSelf.empty());

    // A negative tolerance cannot be turned back into a percentage, so the new wizard starts with
    // 10 % instead.
    FPTCalibrationTolerance = -1.0;
    FPTWizSheetModel fresh(host, {}, {});
    EXPECT_FLOAT_EQ(fresh.requiredPrecision, 10.0f);
}

// A run is stopped by posting 2 to the page. OnPageChange does so for the G factor page and
// ignores page 3.
TEST_F(WizardTest, LeavingTheGFactorStepStopsTheRun) {
    auto& w = Make();
    w.OnMessage(WM_ACQUIRE_EVENT, 0, 0); // the run has started
    EXPECT_TRUE(w.measuring);
    w.OnPageChange(3);
    EXPECT_TRUE(toPage.empty());
    w.OnPageChange(FPTWizSheetModel::kGFactorPage);
    EXPECT_EQ(toPage, (std::vector<Posted>{{WM_GFACTOR_RUN, 2, 0}}));
    EXPECT_FALSE(w.measuring);

    w.OnMessage(WM_GFACTOR_RUN, 1, 0);
    w.OnClose(false);
    EXPECT_EQ(toPage.back(), (Posted{WM_GFACTOR_RUN, 2, 0}));
    // The three messages are the first stop, the new start and the stop from OnClose(false).
    // OnClose(true) then adds none.
    EXPECT_EQ(toPage.size(), 3u);
    w.OnClose(true);
    EXPECT_EQ(toPage.size(), 3u);
}

} // namespace
