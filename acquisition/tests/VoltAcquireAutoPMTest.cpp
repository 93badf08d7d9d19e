// The voltage engine's automatic detector adjustment (AutoPM) on the
// scripted fakes and the fake clock: the 5 % agreement and retry rules, the
// low-HV remark and warning, the settling rounds after the shutter opens,
// and pause and abort while an adjustment runs.

#include "VoltFixture.h"

#include "datamodel/PropertyEntries.h"

#include <string>
#include <vector>

namespace {

class VoltAutoPM : public VoltFixture {
protected:
    // One point at 250 nm with AutoPM on the given detectors.
    void UsePoint(std::initializer_list<float> detectors) {
        raw = MakeStore({"Voltage -autopm", "Count", "HV"},
                        {MakeDimension("Channel", detectors), MakeDimension("Wavelength", {250})});
    }
    int CountErrors(ResultCode code) const {
        int n = 0;
        for (ResultCode e : Errors()) {
            n += e == code;
        }
        return n;
    }
    size_t Calls(const std::string& op) { return fakes.script.CallsOf(op).size(); }
};

} // namespace

TEST_F(VoltAutoPM, AdjustmentRepeatsUntilTwoResultsAgreeWithinFivePerCent) {
    const struct {
        std::initializer_list<double> hvs;
        size_t rounds;
        float stored;
    } cases[] = {
        {{500, 520}, 2, 520.0f},      // 3.8 % apart
        {{500, 530, 531}, 3, 531.0f}, // 5.7 %, then 0.2 %
        {{600, 600}, 2, 600.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rounds);
        UsePoint({4});
        fakes.script.Queue("PMU4::AutoPMHV", c.hvs);
        fakes.script.ClearCalls();
        Build();
        EXPECT_TRUE(RunToEnd());
        EXPECT_EQ(Calls("PMU4::WaitAutoPM"), c.rounds);
        EXPECT_EQ(Calls("PMU4::StartAutoPM"), c.rounds);
        EXPECT_FLOAT_EQ(ValueAt(raw, 2, {0, 0}), c.stored);
        client.reset();
    }
}

TEST_F(VoltAutoPM, MissedTargetIsRetriedFiveTimesBelowNineHundredVolts) {
    const struct {
        double hv;
        int timeouts;
        size_t starts;
    } cases[] = {
        {400.0, 6, 7}, // five retries, then the present HV and one agreeing round
        {400.0, 2, 4}, // two retries, then a result and one agreeing round
        {950.0, 1, 2}, // no retry at 950 V
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeouts);
        UsePoint({4});
        fakes.script.SetDefault("PMU4::AutoPMHV", c.hv);
        for (int i = 0; i < c.timeouts; ++i) {
            fakes.script.Queue("PMU4::WaitAutoPM", {rc::kEUTimedOut});
        }
        fakes.script.ClearCalls();
        events.Clear();
        Build();
        EXPECT_TRUE(RunToEnd());
        EXPECT_EQ(Calls("PMU4::StartAutoPM"), c.starts);
        EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);
        client.reset();
    }
}

TEST_F(VoltAutoPM, LowHVIsRemarkedAndWarnedOncePerRunZeroHVAtEveryPoint) {
    raw =
        MakeStore({"Voltage -autopm", "HV"}, {MakeDimension("Channel", {4}),
                                              MakeDimension("Wavelength -iter", {250, 249, 248})});
    fakes.script.SetDefault("PMU4::AutoPMHV", 200.0);
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_NE(raw.GetRemarkValue("Warning").find("Detector HV too low for accurate measurements."),
              std::string::npos);
    EXPECT_EQ(CountErrors(rc::kPmuHVBelowLinear), 1);
    EXPECT_EQ(CountErrors(rc::kPmuHVZero), 0);

    client.reset();
    events.Clear();
    raw = MakeStore({"Voltage -autopm", "HV"},
                    {MakeDimension("Channel", {4}), MakeDimension("Wavelength -iter", {250, 249})});
    fakes.script.SetDefault("PMU4::AutoPMHV", 0.0);
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(CountErrors(rc::kPmuHVZero), 2);
    EXPECT_EQ(raw.GetRemarkValue("Warning"), "");
}

TEST_F(VoltAutoPM, AcDetectorAloneIsNotAdjustedAndIsSkippedFirst) {
    UsePoint({5});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(States(), (std::vector<int>{10, 12, 16, 17, 22, 23, 24, 26, 27}));
    EXPECT_EQ(Calls("PMU5::StartAutoPM"), 0u);

    client.reset();
    UsePoint({5, 4, 1});
    fakes.Channel(1).moduleType = 6;
    fakes.script.SetDefault("PMU4::AutoPMHV", 500.0);
    fakes.script.SetDefault("PMU1::AutoPMHV", 510.0);
    fakes.script.ClearCalls();
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(Calls("PMU5::StartAutoPM"), 0u);
    EXPECT_EQ(Calls("PMU4::StartAutoPM"), 2u);
    EXPECT_EQ(Calls("PMU1::StartAutoPM"), 1u); // agrees with the HV of detector 4
}

TEST_F(VoltAutoPM, ShutterOpeningSettlesTwiceAcrossSteps) {
    UsePoint({4});
    SetPropertyEntry(raw.settings, "Misc_AutoShutter", "1");
    fakes.Channel(4).timeout = 400.0f;
    Build();
    ASSERT_TRUE(StepUntil(StateOpeningShutter));
    const int64_t entered = NowMs();
    int steps = 0;
    while (State() == StateOpeningShutter && steps < 10000) {
        client->Step();
        ++steps;
    }
    EXPECT_EQ(State(), StateReachedWavelength);
    // 250 ms for the shutter, 100 ms, then two rounds of 400 + 100 ms.
    EXPECT_GE(NowMs() - entered, 250 + 100 + 1000);
    EXPECT_GT(steps, 10); // the section is left between the waits
    EXPECT_EQ(Calls("PMU4::StartAutoPM"), 2u);
    EXPECT_TRUE(RunToEnd());
}

TEST_F(VoltAutoPM, PauseAndAbortWaitForAnAdjustmentNoLongerThanItsTimeout) {
    UsePoint({4});
    fakes.Channel(4).timeout = 500.0f;
    fakes.script.SetDefault("PMU4::RequestAutoPMResults", rc::kEUBusy);
    Build();
    ASSERT_TRUE(StepUntil(StateAutoPMing));
    int64_t before = NowMs();
    client->Pause();
    EXPECT_EQ(State(), StatePaused);
    EXPECT_GE(NowMs() - before, 600);
    EXPECT_LE(NowMs() - before, 600 + 1000 + 50);

    // Resumed, it asks for the result again and finishes.
    fakes.script.SetDefault("PMU4::RequestAutoPMResults", 0);
    client->Resume();
    EXPECT_EQ(State(), StateAutoPMing);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 1);

    client.reset();
    fakes.script.SetDefault("PMU4::RequestAutoPMResults", rc::kEUBusy);
    Build();
    ASSERT_TRUE(StepUntil(StateAutoPMing));
    before = NowMs();
    client->Abort();
    EXPECT_LE(NowMs() - before, 600 + 1000 + 50);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
}

// The "HV (<channel> channel)" remarks a template names are the run's: each
// states the high voltage its channel measured the run's first point at
// (after its AutoPM), in the form the template wrote it, as the "HV"
// property holds it. A remark of a channel the run does not measure, or of a
// run that measured no point, is left out: the run set no voltage for it.
TEST_F(VoltAutoPM, HvRemarksStateTheVoltageOfTheRunsFirstPoint) {
    const struct {
        const char* what;
        const char* signal;
        std::initializer_list<float> detectors;
        bool kinetic;
        bool stopBeforeFirstPoint;
        std::vector<std::string> remarks; // as the template holds them
        // Per remark: the channel position whose first HV it states, -1:
        // left out.
        std::vector<int> positions;
        std::vector<const char*> units;
    } cases[] = {
        {"CD", "Voltage -autopm", {4, 5}, false, false, {"#HV (CDDC channel): 0 v"}, {0}, {" v"}},
        {"absorbance", "Voltage -autopm", {1}, false, false, {"#HV (Absorbance channel): 0"}, {0}, {""}},
        {"CD and fluorescence",
         "Voltage",
         {3, 4, 5},
         false,
         false,
         {"#HV (CDDC channel): 0 v", "#HV (Fluorescence channel): 0 v"},
         {1, 0},
         {" v", " v"}},
        {"CD kinetics", "Voltage -autopm", {4, 5}, true, false, {"#HV (CDDC channel): 0 v"}, {0}, {" v"}},
        {"a channel not measured",
         "Voltage -autopm",
         {4, 5},
         false,
         false,
         {"#HV (Fluorescence channel): 300 v"},
         {-1},
         {""}},
        {"stopped before its first point", "Voltage -autopm", {4, 5}, false, true,
         {"#HV (CDDC channel): 0 v"}, {-1}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw = MakeStore({c.signal, "Count", "HV"},
                        {MakeDimension("Channel", c.detectors),
                         c.kinetic ? MakeDimension("Time", {0.1f, 0.2f}) : MakeDimension("Wavelength", {250})});
        for (const std::string& r : c.remarks) {
            raw.AddRemark(r);
        }
        // Off while the template was built; set (by AutoPM where the run
        // has it) before the first point.
        for (int d : {1, 3, 4, 5}) {
            fakes.Channel(d).hv = 0.0;
        }
        fakes.script.SetDefault("PMU4::AutoPMHV", 421.7);
        fakes.script.SetDefault("PMU1::AutoPMHV", 433.2);
        if (c.kinetic) {
            fakes.acquire.QueueChannelValues(4, {1, 2});
            fakes.acquire.QueueChannelValues(5, {3, 4});
        }
        Build();
        fakes.Channel(1).hv = 433.2;
        fakes.Channel(3).hv = 512.4;
        fakes.Channel(4).hv = 398.6; // where no AutoPM sets it
        if (c.stopBeforeFirstPoint) {
            ASSERT_TRUE(StepUntil(StatePreAcquisition));
            client->Abort();
        }
        EXPECT_TRUE(RunToEnd());
        for (size_t r = 0; r < c.remarks.size(); ++r) {
            const std::string line = c.remarks[r];
            const std::string name = line.substr(1, line.find(':') - 1);
            const std::string value = raw.GetRemarkValue(name);
            if (c.positions[r] < 0) {
                EXPECT_EQ(value, "") << name;
                continue;
            }
            const float first = ValueAt(raw, 2, {c.positions[r], 0});
            EXPECT_GT(first, 300.0f) << name;
            ASSERT_FALSE(value.empty()) << name;
            EXPECT_NEAR(std::stof(value), first, 1.0f) << name << ":" << value;
            const std::string unit = c.units[r];
            EXPECT_EQ(value.ends_with(" v"), !unit.empty()) << name << ":" << value;
        }
        client.reset();
    }
}
