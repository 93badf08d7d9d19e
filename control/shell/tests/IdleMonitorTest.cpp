// The idle monitor's rules with stand-in panes: the idle template, the
// readings of a finished idle run, and when runs may start and timer
// ticks pass.

#include "shell/IdleMonitor.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct IdleLog {
    std::vector<std::string> calls;
};

class LoggedSignal : public IdleSignalPane {
public:
    explicit LoggedSignal(IdleLog& log) : log(log) {}
    bool GetChannelSpec(DataStore& templ, int withExtras) override {
        // The argument becomes part of the entry, so a call with 1 is logged as "signal1".
        log.calls.push_back("signal" + std::to_string(withExtras));
        templ.AddProperty("CircularDichroism -mdeg");
        return answer;
    }
    void ShowSignalValue(float) override {}
    IdleLog& log;
    bool answer = true;
};
class LoggedMono : public IdleMonoPane {
public:
    explicit LoggedMono(IdleLog& log) : log(log) {}
    bool AddToTemplate(DataStore&) override {
        // Logged before the outcome is chosen, so a refusing or throwing call still leaves its
        // entry.
        log.calls.push_back("mono");
        if (fail == 2)
            throw std::runtime_error("no monochromator");
        return fail == 0;
    }
    IdleLog& log;
    int fail = 0; // 1 false, 2 throws
};
// Asked last and always succeeding, so its entry in the log shows that the panes before it passed.
class LoggedSampling : public IdleSamplingPane {
public:
    explicit LoggedSampling(IdleLog& log) : log(log) {}
    bool ResetSampleCount() override {
        log.calls.push_back("sampling");
        return true;
    }
    IdleLog& log;
};

} // namespace

TEST(IdleTemplate, PanesInOrderAndEachFailureEndsIt) {
    IdleLog log;
    LoggedSignal signal(log);
    LoggedMono mono(log);
    LoggedSampling sampling(log);
    struct Case {
        bool signalOk;
        int monoFail;
        bool built;
        std::vector<std::string> calls;
    };
    // In the last row mono throws: the exception must end as a plain false, with sampling never
    // asked, just as when mono returns false.
    const Case cases[] = {
        {true, 0, true, {"signal1", "mono", "sampling"}},
        {false, 0, false, {"signal1"}},
        {true, 1, false, {"signal1", "mono"}},
        {true, 2, false, {"signal1", "mono"}},
    };
    for (const Case& c : cases) {
        log.calls.clear();
        signal.answer = c.signalOk;
        mono.fail = c.monoFail;
        // A new template for each case, because the signal pane adds a property on every call.
        DataStore templ;
        EXPECT_EQ(BuildIdleTemplate({&signal, &mono, &sampling}, templ, IdleMonitor::kWithExtras),
                  c.built);
        EXPECT_EQ(log.calls, c.calls);
    }
    // Missing panes are skipped.
    log.calls.clear();
    // The last case left mono set to throw.
    mono.fail = 0;
    DataStore templ;
    EXPECT_TRUE(BuildIdleTemplate({nullptr, &mono, nullptr}, templ, 1));
    EXPECT_EQ(log.calls, std::vector<std::string>{"mono"});
}

TEST(IdleTemplate, ReadingsFollowTimeInOrderElseTheOneValue) {
    DataStore timed;
    timed.AddProperty("CircularDichroism -mdeg");
    timed.AddProperty("HV");
    timed.AddDimension(Dimension("Time -ovs", 0.0, 4.9, 50));
    ASSERT_TRUE(timed.InitialiseStorage());
    for (int k = 0; k < 50; ++k) {
        timed.SetDimensionPosition(0, k);
        timed.SetCurrentProperty(0);
        timed.CurrentValue() = static_cast<float>(k) * 0.5f;
        timed.SetCurrentProperty(1);
        // The second property holds -1 throughout, so a reading taken from the wrong property
        // would show up among the expected 0, 0.5, 1.0 and so on.
        timed.CurrentValue() = -1.0f;
    }
    const std::vector<float> values = IdleReadings(timed);
    ASSERT_EQ(values.size(), 50u);
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(values[k], static_cast<float>(k) * 0.5f) << k;

    DataStore single;
    single.AddProperty("CircularDichroism -mdeg");
    // With no time dimension to follow, the result is the single stored value.
    single.AddDimension(Dimension("Wavelength", 222.0, 222.0, 1));
    ASSERT_TRUE(single.InitialiseStorage());
    single.SetCurrentProperty(0);
    single.CurrentValue() = 12.5f;
    EXPECT_EQ(IdleReadings(single), std::vector<float>{12.5f});

    DataStore empty;
    EXPECT_TRUE(IdleReadings(empty).empty());
}

TEST(IdleMonitorRules, StartsTicksAndSpeeds) {
    IdleMonitor idle;
    EXPECT_EQ(idle.speed, IdleMedium);
    // With the flags at their defaults, a true argument alone refuses both a start and a tick.
    EXPECT_TRUE(idle.MayStart(false));
    EXPECT_FALSE(idle.MayStart(true));
    EXPECT_TRUE(idle.PassesTimerTick(false));
    EXPECT_FALSE(idle.PassesTimerTick(true));
    idle.running = true;
    EXPECT_FALSE(idle.MayStart(false));
    EXPECT_FALSE(idle.PassesTimerTick(false));
    idle.running = false;
    // Locked controls refuse a start but still let ticks through, unlike running, which blocks
    // both.
    idle.controlsLocked = true;
    EXPECT_FALSE(idle.MayStart(false));
    EXPECT_TRUE(idle.PassesTimerTick(false));

    EXPECT_TRUE(idle.ChooseSpeed(IdleFast));
    // The result tells whether the speed changed, so choosing the same one again gives false.
    EXPECT_FALSE(idle.ChooseSpeed(IdleFast));
    EXPECT_EQ(idle.CheckedSpeedCommand(), kCmdIdleFast);
    EXPECT_TRUE(idle.ChooseSpeed(IdleSlow));
    EXPECT_EQ(idle.CheckedSpeedCommand(), kCmdIdleSlow);
    EXPECT_STREQ(idle.StartStopText(), "Start");
    idle.updatesOn = true;
    EXPECT_STREQ(idle.StartStopText(), "Stop");
}

TEST(IdleMonitorRules, FailedClientClearsRunningAndIsLoggedOnce) {
    IdleMonitor idle;
    idle.updatesOn = true;
    idle.running = true;
    // True means this failure is the one to log. A second failure in a row gives false, until
    // ClientStarted makes the next one count as new.
    EXPECT_TRUE(idle.ClientFailed());
    // Ticks reach the application again and the next try may start.
    EXPECT_FALSE(idle.running);
    EXPECT_TRUE(idle.PassesTimerTick(false));
    EXPECT_TRUE(idle.MayStart(false));
    // Set by hand, as the earlier failure cleared it.
    idle.running = true;
    EXPECT_FALSE(idle.ClientFailed());
    idle.ClientStarted();
    idle.running = true;
    EXPECT_TRUE(idle.ClientFailed());
}
