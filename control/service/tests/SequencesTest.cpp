/*
 * Runs the system reset and the zero-offset calibration on scripted devices and checks the
 * outcome, the warnings, the recorded calls and the time that passed. A test fills in the script
 * fields of the devices first, runs one sequence to its end, and then reads the outcome together
 * with the call log and the voltages left in the fake. Elapsed times are differences between two
 * readings of the fake clock handed to the sequence. Each test builds its own clock, devices and
 * stop source, and none of them requests a stop.
 */
#include "ServiceFakes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using service::test::FakeServiceDevices;

namespace {
const std::string kSequencesAddress = "service@example.org";
}

TEST(SystemReset, WaitsThePauseThenWhileBusy) {
    support::FakeClock clock;
    FakeServiceDevices devices(&clock);
    // Three busy answers followed by a ready one, so the sequence has to ask four times.
    devices.commsBusyAnswers = 3;
    std::stop_source stop;
    const auto start = clock.Now();
    const service::SequenceOutcome outcome = service::RunSystemReset(devices, clock, stop.get_token());
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(devices.CountOf("CommsBusy"), 4);
    // 62000 ms in all: the pause, 500 ms for each of the three busy answers and 500 ms for the
    // poll that finds the electronics ready. A wait dropped or added anywhere changes the sum.
    EXPECT_EQ(clock.Now() - start, 60000ms + 3 * 500ms + 500ms);
}

TEST(SystemReset, ElectronicsThatStayBusyEndWithTheResetError) {
    support::FakeClock clock;
    FakeServiceDevices devices(&clock);
    devices.commsBusyAnswers = -1; // never ready
    std::stop_source stop;
    const auto start = clock.Now();
    const service::SequenceOutcome outcome = service::RunSystemReset(devices, clock, stop.get_token());
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0], service::kResetErrorText);
    // Exact equality: the busy wait has a bound of its own that starts after the pause, and it
    // must not run one poll past it.
    EXPECT_EQ(clock.Now() - start, service::kResetPause + service::kResetBusyBound);
}

TEST(SystemReset, AFailedResetWaitsForNothing) {
    support::FakeClock clock;
    FakeServiceDevices devices(&clock);
    devices.resetResult = 0x10000005;
    std::stop_source stop;
    const auto start = clock.Now();
    const service::SequenceOutcome outcome = service::RunSystemReset(devices, clock, stop.get_token());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{service::kResetErrorText});
    // The clock has not moved at all, so neither the pause nor a busy poll may come before the
    // check of the reset's result.
    EXPECT_EQ(clock.Now(), start);
}

TEST(CalibrateZeroOffsets, SwitchesTheVoltagesOffAndBack) {
    support::FakeClock clock;
    FakeServiceDevices devices(&clock);
    devices.channels[2] = false;       // not installed: never called
    devices.getHVResult[4] = 0x10000005; // unreadable: left alone
    devices.setHVBusyOnce[3] = 1;      // busy once: sent again
    devices.acquireBusyAnswers = 2;
    devices.operatingAnswers[1] = 1;
    // Indexed by channel number, 1 to 5, like the arrays in the fake. Element 0 is filler, because
    // HasChannel refuses channel 0.
    float saved[6] = {};
    int pleaseWait = 0, released = 0;
    std::stop_source stop;
    const service::SequenceOutcome outcome = service::RunCalibrateZeroOffsets(
        devices, clock, stop.get_token(), kSequencesAddress,
        {[&] { ++pleaseWait; }, [&] { ++released; }}, saved);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(pleaseWait, 1);
    EXPECT_EQ(released, 1);
    // The voltage read before switching off is what gets stored and sent back: channel 1 goes 500,
    // 0, 500.
    EXPECT_EQ(saved[1], 500.0f);
    EXPECT_EQ(saved[5], 900.0f);
    EXPECT_EQ(devices.hv[1], 500.0);
    EXPECT_EQ(devices.hv[3], 700.0);
    EXPECT_EQ(devices.hv[4], 800.0);
    EXPECT_EQ(devices.hv[5], 900.0);
    // The fake records a call before it refuses it as busy, so the refused send and the repeated
    // one both count.
    EXPECT_EQ(devices.CountOf("SetHV 3 0"), 2);
    EXPECT_EQ(devices.CountOf("SetHV 4 0"), 0);
    EXPECT_EQ(devices.CountOf("SetHV 4 800"), 0);
    EXPECT_EQ(devices.CountOf("GetHV 2"), 0);
    // The zeroing happens with every readable voltage at 0.
    const auto& calls = devices.calls;
    const auto zero = std::find(calls.begin(), calls.end(), "CalibrateZeroOffsets");
    ASSERT_NE(zero, calls.end());
    // A search that finds nothing returns the end of its range, here zero. This line therefore
    // says that channel 1 is not restored before the zeroing, and the next one that it is restored
    // afterwards.
    EXPECT_EQ(std::find(calls.begin(), zero, "SetHV 1 500"), zero);
    EXPECT_NE(std::find(zero, calls.end(), "SetHV 1 500"), calls.end());
}

TEST(CalibrateZeroOffsets, FailuresShowTheirWarnings) {
    struct Case {
        bool acquire;
        bool initialises;
        ResultCode zero;
        std::string first;
        // Volts expected on channel 1 at the end. A missing or uninitialised acquisition leaves it
        // at 500, while a failed zeroing leaves it switched off at 0.
        double hvAfter;
    } cases[] = {
        {false, true, 0, service::AcquisitionModuleText(kSequencesAddress), 500.0},
        {true, false, 0, service::AcquisitionModuleText(kSequencesAddress), 500.0},
        {true, true, 0x10000005, service::ZeroingFailedText(kSequencesAddress), 0.0},
    };
    // Clock, devices and saved voltages are rebuilt for each case, because a run changes the
    // voltages and the call log.
    for (const Case& c : cases) {
        support::FakeClock clock;
        FakeServiceDevices devices(&clock);
        devices.acquire = c.acquire;
        devices.acquireInitialises = c.initialises;
        devices.zeroResult = c.zero;
        float saved[6] = {};
        std::stop_source stop;
        int released = 0;
        const service::SequenceOutcome outcome = service::RunCalibrateZeroOffsets(
            devices, clock, stop.get_token(), kSequencesAddress, {{}, [&] { ++released; }}, saved);
        EXPECT_FALSE(outcome.ok);
        ASSERT_EQ(outcome.warnings.size(), 2u);
        EXPECT_EQ(outcome.warnings[0], c.first);
        // The specific cause comes first and the general failure text second, in all three cases.
        EXPECT_EQ(outcome.warnings[1], service::kCalibrateFailedText);
        EXPECT_EQ(devices.hv[1], c.hvAfter);
        // The second callback also runs when the zeroing itself fails, but not when the sequence
        // ends earlier for lack of an acquisition.
        EXPECT_EQ(released, c.zero ? 1 : 0);
    }
    EXPECT_NE(service::AcquisitionModuleText(kSequencesAddress).find("<service@example.org>"), std::string::npos);
}

TEST(CalibrateZeroOffsets, BusyDevicesAreWaitedForThirtySecondsOfElapsedTime) {
    support::FakeClock clock;
    FakeServiceDevices devices(&clock);
    // With -1 the acquisition and channel 1 stay busy for good, so both waits can end only by
    // their time limit.
    devices.acquireBusyAnswers = -1;
    devices.operatingAnswers[1] = -1;
    float saved[6] = {};
    std::stop_source stop;
    const auto start = clock.Now();
    const service::SequenceOutcome outcome =
        service::RunCalibrateZeroOffsets(devices, clock, stop.get_token(), kSequencesAddress, {}, saved);
    // Running out of time is not a failure here: the sequence carries on, reports ok and gives
    // channel 1 its 500 back.
    EXPECT_TRUE(outcome.ok);
    const auto elapsed = clock.Now() - start;
    EXPECT_GE(elapsed, 36s);
    EXPECT_LT(elapsed, 38s);
    EXPECT_EQ(devices.hv[1], 500.0);
}
