// The voltage engine's sample handling on the scripted fakes and the fake
// clock: titration and stirring, the temperature band, settling and ramp,
// the sample-temperature warnings, the cell changer and the repeats.

#include "VoltFixture.h"

#include "datamodel/PropertyEntries.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

struct StateTime {
    int state;
    int64_t at; // fake clock, ms
};

class VoltSample : public VoltFixture {
protected:
    // One point at 250 nm on detector 4, inside the given dimension.
    void UseSampleDimension(const Dimension& outer) {
        raw = MakeStore({"Voltage", "Count", "HV"},
                        {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {250}), outer});
    }
    void Setting(const std::string& name, const std::string& value) {
        SetPropertyEntry(raw.settings, name, value);
    }
    // Steps to the end, noting every state change with the clock.
    std::vector<StateTime> Trace(int limit = 200000) {
        std::vector<StateTime> out{{State(), NowMs()}};
        for (int i = 0; i < limit; ++i) {
            const bool over = client->Step() == 1;
            if (State() != out.back().state) {
                out.push_back({State(), NowMs()});
            }
            if (over) {
                break;
            }
        }
        return out;
    }
    static int64_t TimeIn(const std::vector<StateTime>& trace, int state, int nth = 0) {
        for (size_t i = 0; i + 1 < trace.size(); ++i) {
            if (trace[i].state == state && nth-- == 0) {
                return trace[i + 1].at - trace[i].at;
            }
        }
        return -1;
    }
    int CountErrors(ResultCode code) const {
        int n = 0;
        for (ResultCode e : Errors()) {
            n += e == code;
        }
        return n;
    }
};

} // namespace

// ---- Titration and stirring ---------------------------------------------------------

TEST_F(VoltSample, TitrationWaitsForTheTitratorWithoutSpinningThenStirs) {
    UseSampleDimension(MakeDimension("Concentration", {1.5f, 2.5f}));
    Setting("ShuStirrer_AutoStirrer", "1");
    Setting("ShuStirrer_StirTime", "5");
    Setting("ShuStirrer_StirStopTime", "2");
    // The first change runs while the wavelength is reached; the second is
    // awaited: busy three times, then an error, which lets the run go on.
    fakes.script.Queue("Titrator::GetState", {0, 0, 0, -1});
    Build();

    const std::vector<StateTime> trace = Trace();
    EXPECT_EQ(State(), StateEnd);
    // A busy titrator is polled with a sleep between the looks.
    EXPECT_GE(TimeIn(trace, StateChangingConcentration), 60);
    EXPECT_GE(TimeIn(trace, StateStirring), 5000);
    EXPECT_LT(TimeIn(trace, StateStirring), 5100);
    EXPECT_GE(TimeIn(trace, StateStoppingStirring), 2000);
    EXPECT_EQ(fakes.script.CallsOf("Titrator::SetConcentration"),
              (std::vector<std::string>{"Titrator::SetConcentration(0)",
                                        "Titrator::SetConcentration(1.5)",
                                        "Titrator::SetConcentration(2.5)"}));
    EXPECT_EQ(fakes.script.CallsOf("Stirrer::"),
              (std::vector<std::string>{"Stirrer::SetSpeed(200)", "Stirrer::SetSpeed(0)"}));
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 2);
}

TEST_F(VoltSample, VolumeChangeWithoutAutoStirrerGoesStraightToTheWavelength) {
    UseSampleDimension(MakeDimension("Volume", {10.0f}));
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(fakes.script.CallsOf("Titrator::SetVolume"),
              (std::vector<std::string>{"Titrator::SetVolume(10)"}));
    EXPECT_EQ(States(),
              (std::vector<int>{StateChangingVolume, 10, 12, 16, 17, 22, 23, 24, 26, 27}));
    EXPECT_TRUE(fakes.script.CallsOf("Stirrer::").empty());
}

// ---- Temperature ----------------------------------------------------------------------

TEST_F(VoltSample, TemperatureBandIsTargetPlusOrMinusToleranceAndAHundredth) {
    const struct {
        double reading;
        bool inside;
    } cases[] = {{24.8, true}, {25.2, true}, {25.0, true}, {24.78, false}, {25.22, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        UseSampleDimension(MakeDimension("Temperature -set", {25.0f}));
        Setting("ShuTemp_SettlingTime", "0");
        Setting("ShuTemp_TempTolerance", "0.2");
        fakes.script.SetDefault("Circulator::Temperature", c.reading);
        Build();
        ASSERT_TRUE(StepUntil(StateGoingToTemperature));
        for (int i = 0; i < 5; ++i) {
            client->Step();
        }
        EXPECT_EQ(State() != StateGoingToTemperature, c.inside);
        client.reset();
    }
}

TEST_F(VoltSample, SettlingCountsFromTheLastEntryIntoTheBand) {
    UseSampleDimension(MakeDimension("Temperature -set", {25.0f}));
    Setting("ShuTemp_SettlingTime", "1");
    fakes.script.SetDefault("Circulator::Temperature", 25.0);
    Build();
    ASSERT_TRUE(StepUntil(StateGoingToTemperature));
    for (int i = 0; i < 5; ++i) {
        client->Step();
    }
    ASSERT_EQ(State(), StateGoingToTemperature);
    fakes.script.SetDefault("Circulator::Temperature", 26.0);
    const int64_t left = NowMs();
    // The controller is read after one step and the next goes on with the
    // reading: three steps see it read outside the band, whichever comes
    // first.
    for (int i = 0; i < 3; ++i) {
        client->Step();
    }
    fakes.script.SetDefault("Circulator::Temperature", 25.1);
    ASSERT_TRUE(StepUntil(StateReachedTemperature));
    // The second reading of the step that saw it outside is 60 ms late.
    EXPECT_GE(NowMs() - left, 1060);
    EXPECT_LT(NowMs() - left, 1300);
    EXPECT_TRUE(RunToEnd());
    // The point's temperature replaces the nominal one (no sample unit: none
    // could be read).
    EXPECT_FLOAT_EQ(raw.dimensions[2][0], -99.99f);
    EXPECT_EQ(fakes.script.CallsOf("Circulator::SetSetpoint").back(),
              "Circulator::SetSetpoint(20)"); // the end temperature
}

TEST_F(VoltSample, RampSettlesTheFirstPointOnlyAndTakesLaterOnesOnPassing) {
    UseSampleDimension(MakeDimension("Temperature -set -ramp 2 -noovw", {20.0f, 30.0f, 40.0f}));
    Setting("ShuTemp_SettlingTime", "10");
    Build();
    ASSERT_TRUE(StepUntil(StateGoingToTemperature));
    const int64_t first = NowMs();
    ASSERT_TRUE(StepUntil(StateReachedTemperature));
    EXPECT_GE(NowMs() - first, 10000);

    fakes.script.SetDefault("Circulator::Temperature", 29.7); // below 30 - 0.21
    ASSERT_TRUE(StepUntil(StateSmoothTemperatureRamp));
    ASSERT_TRUE(StepUntil(StateGoingToTemperature));
    for (int i = 0; i < 20; ++i) {
        client->Step();
    }
    EXPECT_EQ(State(), StateGoingToTemperature);
    fakes.script.SetDefault("Circulator::Temperature", 29.8);
    const int64_t passed = NowMs();
    ASSERT_TRUE(StepUntil(StateReachedTemperature));
    EXPECT_LT(NowMs() - passed, 200); // no settling while ramping
    fakes.script.SetDefault("Circulator::Temperature", 50.0);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(fakes.script.CallsOf("Circulator::StartRamp"),
              (std::vector<std::string>{"Circulator::StartRamp(20,40,2)"}));
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 3);
    EXPECT_FLOAT_EQ(raw.dimensions[2][1], 30.0f); // "-noovw" keeps the nominal values
}

TEST_F(VoltSample, DownwardRampWaitsForTheUpperEdge) {
    UseSampleDimension(MakeDimension("Temperature -set -noovw -ramp", {40.0f, 30.0f}));
    Setting("ShuTemp_SettlingTime", "0");
    Build();
    ASSERT_TRUE(StepUntil(StateSmoothTemperatureRamp));
    fakes.script.SetDefault("Circulator::Temperature", 30.3);
    ASSERT_TRUE(StepUntil(StateGoingToTemperature));
    for (int i = 0; i < 10; ++i) {
        client->Step();
    }
    EXPECT_EQ(State(), StateGoingToTemperature);
    fakes.script.SetDefault("Circulator::Temperature", 30.2);
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(fakes.script.CallsOf("Circulator::StartRamp"),
              (std::vector<std::string>{"Circulator::StartRamp(40,30,1)"}));
}

TEST_F(VoltSample, OnlyATemperatureThatWasReadIsHeldAgainstTheLimits) {
    const struct {
        const char* name;
        bool selector;
        double sample;
        int tooCold;
        int tooHot;
    } cases[] = {
        {"no selector", false, 0.0, 0, 0},   {"cold sample", true, 2.0, 1, 0},
        {"hot sample", true, 99.0, 0, 1},    {"no reading", true, -99.0, 0, 0},
        {"within limits", true, 25.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseSampleDimension(MakeDimension("Temperature -set", {25.0f}));
        Setting("ShuTemp_SettlingTime", "0");
        fakes.shu.SelectDevice(vSHU::kSSC);
        g_vSHU = c.selector ? &fakes.shu : nullptr;
        fakes.script.SetDefault("SSC::Temperature", c.sample);
        events.Clear();
        Build();
        EXPECT_TRUE(RunToEnd());
        EXPECT_EQ(CountErrors(rc::kShuTooCold), c.tooCold);
        EXPECT_EQ(CountErrors(rc::kShuTooHot), c.tooHot);
        client.reset();
    }
}

TEST_F(VoltSample, MissingControllerEndsTheRun) {
    UseSampleDimension(MakeDimension("Temperature -set", {25.0f}));
    g_Circulator = nullptr;
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(Errors(), (std::vector<ResultCode>{rc::kNotPresent}));
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
}

// ---- Cells ------------------------------------------------------------------------------

TEST_F(VoltSample, MultiprobeCellsSelectTheTemperatureInputOfTheirCell) {
    UseSampleDimension(MakeDimension("Cell -multiprobe", {1, 3}));
    g_CellChanger = &fakes.cellChanger;
    fakes.shu.SelectDevice(vSHU::kSSC);
    Build();
    const std::vector<StateTime> trace = Trace();
    EXPECT_EQ(State(), StateEnd);
    EXPECT_GE(TimeIn(trace, StateChangingCellPosition, 1), 2000);
    std::vector<std::string> calls;
    for (const std::string& call : fakes.script.Calls()) {
        if (call.starts_with("CellChanger::") || call.starts_with("SSC::SetTemperatureInput")) {
            calls.push_back(call);
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "CellChanger::Home()", "CellChanger::MoveToPosition(1)",
                         "SSC::SetTemperatureInput(0)", "CellChanger::MoveToPosition(3)",
                         "SSC::SetTemperatureInput(2)", "CellChanger::Home()",
                         "CellChanger::MoveToPosition(1)", "SSC::SetTemperatureInput(0)"}));
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 2);
}

TEST_F(VoltSample, PlainCellsLeaveTheTemperatureInputAlone) {
    UseSampleDimension(MakeDimension("Cell", {1, 2}));
    g_CellChanger = &fakes.cellChanger;
    fakes.shu.SelectDevice(vSHU::kSSC);
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_TRUE(fakes.script.CallsOf("SSC::SetTemperatureInput").empty());
    EXPECT_EQ(fakes.script.CallsOf("CellChanger::MoveToPosition").size(), 3u);
}

// ---- Repeats ----------------------------------------------------------------------------

TEST_F(VoltSample, TimedRepeatsStartOnTheirScheduleAndCloseTheShutterForLongWaits) {
    UseSampleDimension(MakeDimension("Repeat -iter -timed", {0, 60, 63}));
    Setting("Misc_AutoShutter", "1");
    Build();
    const int64_t start = NowMs();
    const std::vector<StateTime> trace = Trace();
    EXPECT_EQ(State(), StateEnd);
    // Start times relative to the first, in seconds, replace the nominal ones.
    EXPECT_FLOAT_EQ(raw.dimensions[2][0], 0.0f);
    EXPECT_FLOAT_EQ(raw.dimensions[2][1], 60.0f);
    EXPECT_FLOAT_EQ(raw.dimensions[2][2], 63.0f);
    EXPECT_GE(NowMs() - start, 63000);
    // Closed before the 60 s wait, not before the 3 s one, and at the end.
    EXPECT_EQ(fakes.script.CallsOf("Attenuator::Close").size(), 2u);
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 3);
}

TEST_F(VoltSample, TriggeredRepeatsWaitForTheTriggerAndStayAbortable) {
    UseSampleDimension(MakeDimension("Repeat -iter -triggered", {1, 2}));
    fakes.shu.SelectDevice(vSHU::kSSC);
    fakes.script.Queue("SSC::TriggerState", {0, 0, 1, 0, 0, 0, 1});
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 2);

    // Without a trigger the wait goes on, step by step, until aborted.
    UseSampleDimension(MakeDimension("Repeat -iter -triggered", {1, 2}));
    Build();
    ASSERT_TRUE(StepUntil(StateWaiting));
    for (int i = 0; i < 500; ++i) {
        client->Step();
    }
    EXPECT_EQ(State(), StateWaiting);
    client->Abort();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 0);
}

TEST_F(VoltSample, StirrerStopAfterARepeatWaitGoesOnAtTheWavelength) {
    raw = MakeStore({"Voltage"}, {MakeDimension("Channel", {4}), MakeDimension("Wavelength", {250}),
                                  MakeDimension("Repeat -iter -timed", {0, 1}),
                                  MakeDimension("Temperature -set", {20, 30})});
    Setting("ShuStirrer_AutoStirrer", "2");
    Setting("ShuStirrer_StirStopTime", "1");
    Setting("ShuTemp_SettlingTime", "0");
    Build();
    EXPECT_TRUE(RunToEnd(50000));
    EXPECT_EQ(client->Count("UpdateLiveSignal"), 4);
    EXPECT_EQ(fakes.script.CallsOf("Circulator::SetSetpoint").size(), 3u); // 20, 30, end
}

// A temperature controller, read through the external probe, that stops
// answering once the set temperature has been reached: its failure is
// reported once for the run, not at every reading, and what it did not
// read is stored as nothing read: the "Temperature" dimension keeps its set
// value and the points' "Temperature" is missing, both with a remark.
TEST_F(VoltSample, AControllerThatStopsAnsweringIsReportedOnceAndNothingUnreadIsStored) {
    raw = MakeStore({"Voltage", "Count", "HV", "Temperature"},
                    {MakeDimension("Channel", {4}), MakeDimension("Wavelength -iter", {250, 249, 248}),
                     MakeDimension("Temperature -set -ext", {25.0f})});
    Setting("ShuTemp_SettlingTime", "0");
    // The band's two readings answer; every reading after them fails.
    fakes.script.Queue("Circulator::GetTemperature", {0, 0});
    fakes.script.SetDefault("Circulator::GetTemperature", static_cast<double>(rc::kBathGetTemperature));
    Build();
    EXPECT_TRUE(RunToEnd());
    EXPECT_EQ(State(), StateEnd);

    EXPECT_EQ(CountErrors(rc::kBathGetTemperature), 1);
    const int temperature = 3;
    EXPECT_FLOAT_EQ(raw.dimensions[2][0], 25.0f);
    for (int point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        EXPECT_TRUE(std::isnan(ValueAt(raw, temperature, {0, point, 0})));
    }
    bool remark = false;
    for (uint32_t i = 0; i < raw.remarks.GetCount(); ++i) {
        remark = remark || raw.remarks[i].find("Temperature was not measured") != std::string::npos;
    }
    EXPECT_TRUE(remark);
}

// A temperature controller that stops answering while the run has a
// temperature to reach: the run says how long it has waited on the silent
// controller, and once the silence reaches its bound it ends as failed,
// with the reason, keeping the points measured before; nothing hangs. One
// that falls silent once every temperature has been reached only leaves
// its readings missing, and one that answers again within the bound lets
// the run go on. Each case is a stepped ramp of two temperatures, the
// controller falling silent after the points named.
TEST_F(VoltSample, ARunWaitingOnASilentControllerSaysSoAndEndsAfterItsBound) {
    constexpr int kLimitMs = 5000;
    const struct Case {
        const char* name;
        int silentAfterPoints; // points measured before the silence
        int answersAgainAfterMs; // -1: never
        bool fails;
    } cases[] = {
        {"before the first point", 0, -1, true},
        {"between the points", 1, -1, true},
        {"after the last point", 2, -1, false},
        {"for a while, less than the bound", 1, kLimitMs / 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerSilenceLimit = kLimitMs;
        UseSampleDimension(MakeDimension("Temperature -set -iter", {20.0f, 25.0f}));
        Setting("ShuTemp_SettlingTime", "0");
        fakes.script.SetDefault("Circulator::GetTemperature", 0.0);
        events.Clear();
        boxes.Clear();
        Build();
        int64_t silentAt = -1;
        int64_t answersAt = -1;
        bool over = false;
        for (int i = 0; i < 200000 && !over; ++i) {
            // The setpoint comes first; the point's reading follows.
            fakes.script.SetDefault("Circulator::Temperature",
                                    client->Count("UpdateLiveSignal") == 0 ? 20.0 : 25.0);
            if (silentAt < 0 && client->Count("UpdateLiveSignal") == c.silentAfterPoints) {
                silentAt = NowMs();
                fakes.script.SetDefault("Circulator::GetTemperature",
                                        static_cast<double>(rc::kBathGetTemperature));
            }
            if (silentAt >= 0 && answersAt < 0 && c.answersAgainAfterMs >= 0 &&
                NowMs() - silentAt >= c.answersAgainAfterMs) {
                answersAt = NowMs();
                fakes.script.SetDefault("Circulator::GetTemperature", 0.0);
            }
            over = client->Step() == 1;
        }
        ASSERT_TRUE(over);
        EXPECT_EQ(State(), StateEnd);
        EXPECT_EQ(Engine().HasFailed(), c.fails) << Engine().GetFailure();
        const int measured = client->Count("UpdateLiveSignal");
        EXPECT_EQ(measured, c.fails ? c.silentAfterPoints : 2);
        if (measured > 0) {
            EXPECT_FALSE(std::isnan(ValueAt(raw, 0, {0, 0, 0}))); // the first point is kept
        }
        const auto notices = events.Client(ClientEventNotice);
        if (c.fails) {
            EXPECT_GE(NowMs() - silentAt, kLimitMs);
            EXPECT_LT(NowMs() - silentAt, kLimitMs + 2000);
            EXPECT_NE(Engine().GetFailure().find("temperature controller did not answer"),
                      std::string::npos)
                << Engine().GetFailure();
            EXPECT_EQ(client->Count("OnFailed"), 1);
            EXPECT_EQ(boxes.Count(), 1u);
            // Said while it waited, the seconds rising, and no longer at the end.
            ASSERT_GE(notices.size(), 3u);
            EXPECT_EQ(notices.front().a, static_cast<uint32_t>(NoticeControllerSilent));
            EXPECT_GE(notices[notices.size() - 2].b, static_cast<uint32_t>(kLimitMs / 1000 - 1));
            EXPECT_EQ(notices.back().a, static_cast<uint32_t>(NoticeNone));
        } else if (c.answersAgainAfterMs >= 0) {
            ASSERT_GE(notices.size(), 2u);
            EXPECT_EQ(notices.front().a, static_cast<uint32_t>(NoticeControllerSilent));
            EXPECT_EQ(notices.back().a, static_cast<uint32_t>(NoticeNone));
        } else {
            EXPECT_TRUE(notices.empty());
        }
        client.reset();
    }
}
