/*
 * Checks the simulated circulators' approach to a set point, their ramps, and their port and probe
 * handling, along with a placeholder that does nothing. Temperatures depend on elapsed time, so
 * the fixture installs a fake clock and the tests step it by hand instead of sleeping. Reading a
 * temperature is itself an event that listeners hear, so the order of reads and set calls fixes
 * the order of the entries in heard.
 */
#include "CirculatorSimulators.h"

#include "devices/EmuCirculators.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

class EmuCirculatorsTest : public ::testing::Test, protected ptysim::CirculatorListener {
protected:
    // Listens on the set-point and temperature channels.
    void Listen(Circulator& c) { CirculatorListener::Listen(c, 2); }
    // The -999 start value makes an output that was never written stand out.
    float Read(Circulator& c) {
        float t = -999;
        EXPECT_EQ(c.GetTemperature(&t), 0u);
        return t;
    }

    // clock is declared before useClock, which holds its address: members are destroyed in reverse
    // order, so the clock outlives its user.
    support::FakeClock clock;
    support::ScopedClock useClock{&clock};
};

} // namespace

TEST_F(EmuCirculatorsTest, ASetPointIsApproachedExponentially) {
    EmuCirculator bath;
    Listen(bath);
    EXPECT_FLOAT_EQ(Read(bath), 20.0f);
    EXPECT_EQ(bath.SetSetpoint(30.0f), 0u);
    // The Read above was already told on channel 1, so the set point is the second entry.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].channel, 0);
    EXPECT_FLOAT_EQ(heard[1].value, 30.0f);
    // The remaining gap halves about every 1.39 s: from 20 towards 30 that gives 25 here. After 10
    // s in all, about 0.07 is left, hence 29.93.
    clock.Advance(1390ms);
    EXPECT_NEAR(Read(bath), 25.0f, 0.02f);
    clock.Advance(8610ms);
    EXPECT_NEAR(Read(bath), 29.93f, 0.01f);
    EXPECT_EQ(heard.back().channel, 1);
    float target = 0;
    EXPECT_EQ(bath.GetSetpoint(&target), 0u);
    EXPECT_FLOAT_EQ(target, 30.0f);
    // A new set point starts from the previous target, not from the
    // simulated temperature.
    EXPECT_EQ(bath.SetSetpoint(10.0f), 0u);
    EXPECT_FLOAT_EQ(Read(bath), 30.0f);
    EXPECT_EQ(bath.GetTemperature(nullptr), 1u);
}

TEST_F(EmuCirculatorsTest, ARampClimbsAtItsRateAndStopsAtItsEnd) {
    EmuCirculator bath;
    EXPECT_EQ(bath.StartRamp(0.0f, 30.0f, 6.0f), 0u); // the start is not used
    EXPECT_TRUE(bath.IsRamping());
    EXPECT_FLOAT_EQ(Read(bath), 20.0f);
    // The rate counts per minute: 6 a minute for 10 s adds 1 to the starting 20. After 100 s the
    // gain is 10, which is the ramp's end.
    clock.Advance(10s);
    EXPECT_FLOAT_EQ(Read(bath), 21.0f);
    clock.Advance(90s);
    EXPECT_FLOAT_EQ(Read(bath), 30.0f);
    // An end below the previous target is reached at once.
    EXPECT_EQ(bath.StartRamp(30.0f, 15.0f, 6.0f), 0u);
    EXPECT_FLOAT_EQ(Read(bath), 15.0f);
    EXPECT_EQ(bath.StopRamp(), 0u);
    EXPECT_FALSE(bath.IsRamping());
    // A set point ends a ramp; the approach runs at its own pace again.
    EXPECT_EQ(bath.StartRamp(0.0f, 25.0f, 6.0f), 0u);
    EXPECT_EQ(bath.SetSetpoint(35.0f), 0u);
    EXPECT_FALSE(bath.IsRamping());
    // The approach starts at the ramp's end of 25, so one half-time towards 35 gives 30.
    clock.Advance(1390ms);
    EXPECT_NEAR(Read(bath), 30.0f, 0.02f);
}

TEST_F(EmuCirculatorsTest, InitialisationRestartsFromTheTarget) {
    EmuPeltier peltier;
    EXPECT_EQ(peltier.GetName(), std::string("EmuPeltier"));
    EXPECT_FLOAT_EQ(Read(peltier), 0.0f);
    peltier.SetSetpoint(40.0f);
    clock.Advance(1s);
    // After one second the approach from 0 is still short of 40; Initialise skips the rest of it.
    EXPECT_TRUE(peltier.Initialise());
    EXPECT_FLOAT_EQ(Read(peltier), 40.0f);
}

TEST_F(EmuCirculatorsTest, ConnectionProbeAndPort) {
    EmuCirculator bath;
    EmuPeltier peltier;
    NullCirculator none;
    EXPECT_TRUE(bath.IsConnected());
    EXPECT_TRUE(bath.IsInitialised());
    // SetPort answers the port number, not a result code. Port 2 disconnects the bath but leaves
    // the other two connected.
    EXPECT_EQ(bath.SetPort(2), 2u);
    EXPECT_EQ(bath.GetPort(), 2);
    EXPECT_FALSE(bath.IsConnected());
    EXPECT_FALSE(bath.IsInitialised());
    peltier.SetPort(2);
    none.SetPort(2);
    EXPECT_TRUE(peltier.IsConnected());
    EXPECT_TRUE(none.IsConnected());
    EXPECT_TRUE(none.IsInitialised());

    EXPECT_EQ(bath.SetProbe(2), rc::kCirculatorProbe);
    EXPECT_EQ(peltier.SetProbe(-1), rc::kCirculatorProbe);
    EXPECT_EQ(bath.SetProbe(1), 0u);
    int probe = 0;
    EXPECT_EQ(bath.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 1);
    EXPECT_EQ(bath.Close(), 0u);
}

TEST_F(EmuCirculatorsTest, ThePlaceholderAnswersZeroAndTellsNobody) {
    NullCirculator none;
    EXPECT_EQ(none.GetName(), std::string("NullCirculator"));
    Listen(none);
    // Starting from 5 proves that the 0 is really written.
    float t = 5;
    EXPECT_EQ(none.SetSetpoint(30.0f), 0u);
    EXPECT_EQ(none.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 0.0f);
    t = 5;
    EXPECT_EQ(none.GetSetpoint(&t), 0u);
    EXPECT_FLOAT_EQ(t, 0.0f);
    EXPECT_EQ(none.StartRamp(1, 2, 3), 0u);
    EXPECT_EQ(none.StopRamp(), 0u);
    EXPECT_EQ(none.SetProbe(7), 0u);
    EXPECT_EQ(none.Reset(), 0u);
    EXPECT_TRUE(heard.empty());
    // The limits are the family's.
    EXPECT_EQ(none.SetHighLimit(70.0f), 0u);
    EXPECT_EQ(none.GetHighLimit(&t), 0u);
    EXPECT_FLOAT_EQ(t, 70.0f);
}
