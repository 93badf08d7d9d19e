/*
 * Drives syringes through a HamChain on a simulated serial port and compares the exact command
 * strings that the unit receives. The fixture maps COM1 to the simulator, connects the chain and
 * clears the log; Prepare() then gives a syringe its stroke volume and step size, which moves need
 * to turn volumes into steps. Tests script the unit through the simulator, with busy polls,
 * ignored settings or queued answers, and read back its step count and valve. Jumping the clock
 * covers the time-outs and the five seconds after a reset.
 */
#include "SyringeSimulators.h"
#include "TempConfigDir.h"

#include "devices/HamChain.h"
#include "devices/MLSyringe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using ptysim::HamChainSimulator;

namespace {

// Joins copies of the block end to end, for command lists in which a retry repeats the same
// exchange; zero times gives an empty list.
std::vector<std::string> Repeat(const std::vector<std::string>& block, int times) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

class MLSyringeTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an unconnected
    // chain.
    void SetUp() override {
        ASSERT_TRUE(chain.Initialise());
        sim.ClearLog();
    }

    // A syringe of 1.0 in half steps (2000 per stroke).
    void Prepare(MLSyringe& s) {
        // A failed ASSERT in this helper leaves only the helper; the calling test carries on with
        // a half-prepared syringe.
        ASSERT_TRUE(s.Initialise());
        s.SetMaxVolume(1.0f);
        // Until M is set or read the step multiplier is 0 and positions cannot be converted. M = 1
        // gives a multiplier of 2, hence 2000 steps per stroke.
        ASSERT_EQ(s.SetParameterM(1), 0u);
        sim.ClearLog();
    }

    ptysim::JumpClock clock{5};
    support::ScopedClock useClock{&clock};
    TempConfigDir config;
    HamChainSimulator sim{1};
    ptysim::ScopedPortMap ports{{{"COM1", sim.Path()}}};
    // The order of the members matters: the port map needs the simulator's path, and the chain
    // comes last so that it is destroyed while its port still exists.
    HamChain chain;
};

} // namespace

TEST_F(MLSyringeTest, AddressesAndNames) {
    MLSyringe s("aC", &chain);
    EXPECT_EQ(std::string(s.GetName()), "ML500aC");
    EXPECT_EQ(s.GetAddress(), "aC");
    // "eB" and "aD" each have one letter out of range, and the other two have the wrong length.
    for (const char* bad : {"eB", "aD", "", "aBC"}) {
        try {
            MLSyringe wrong(bad, &chain);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid syringe address value.");
        }
    }
    MLSyringe orphan("aB", nullptr);
    EXPECT_FALSE(orphan.Initialise());
    EXPECT_EQ(orphan.Reset(), 1u);
    EXPECT_EQ(orphan.Aspirate(0.1f), rc::kSyringeNotInitialised);
}

TEST_F(MLSyringeTest, PlungerMovesSendExactCommands) {
    MLSyringe s("aB", &chain);
    Prepare(s);
    EXPECT_EQ(s.Aspirate(0.25f), 0u);
    // The status query aBT1 goes ahead of a move, which must wait for an idle unit. 0.25 x 2000 =
    // 500 steps.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"aBT1\r", "aBP500R\r"}));
    EXPECT_EQ(sim.At("aB").steps, 500);

    sim.ClearLog();
    // 0.0001 x 2000 = 0.2 of a step, which a relative move raises to 1; the absolute move below
    // lets the same volume become 0.
    EXPECT_EQ(s.Dispense(0.0001f), 0u); // one step at least
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"aBT1\r", "aBD1R\r"}));

    // Outside 0 < v <= the full stroke nothing is sent.
    sim.ClearLog();
    EXPECT_EQ(s.Aspirate(0.0f), 0u);
    EXPECT_EQ(s.Dispense(1.5f), 0u);
    EXPECT_EQ(sim.Received(), "");

    EXPECT_EQ(s.MoveToVolume(0.0001f), 0u); // an absolute 0 stays 0
    EXPECT_EQ(sim.Commands().back(), "aBM0R\r");
    float v = -1.0f;
    EXPECT_EQ(s.GetPosition(&v), 0u);
    EXPECT_FLOAT_EQ(v, 0.0f);
    // The unit refuses a move off the stroke.
    EXPECT_EQ(s.MoveToVolume(1.5f), rc::kOutOfRange);

    // Without a full-stroke volume there is no step count to send.
    MLSyringe bare("aC", &chain);
    ASSERT_TRUE(bare.Initialise());
    sim.ClearLog();
    // The missing volume is found before anything is sent, even the status query.
    EXPECT_EQ(bare.MoveToVolume(0.5f), rc::kSyringeNoVolume);
    EXPECT_EQ(sim.Received(), "");
    EXPECT_EQ(bare.GetPosition(&v), rc::kSyringeBadHalfStep); // step size unknown
}

TEST_F(MLSyringeTest, ValveCommandsWaitForTheValveAndTellListeners) {
    MLSyringe s("aB", &chain);
    Prepare(s);
    int told = 0;
    s.AddListener([](void* c) { ++*static_cast<int*>(c); }, &told);
    sim.SetBusyPolls(2);
    EXPECT_EQ(s.ValveOut(), 0u);
    EXPECT_EQ(s.ValveIn(), 0u); // waits while the valve still turns
    EXPECT_EQ(s.SetValvePosition(3), 0u);
    // The unit starts idle, so one query precedes the first command. After that the valve is busy
    // for two polls, so each later command needs three: two busy, one idle. Position 3 is sent
    // with two digits, as 03.
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{"aBT1\r", "aBOR\r", "aBT1\r", "aBT1\r", "aBT1\r", "aBIR\r",
                                        "aBT1\r", "aBT1\r", "aBT1\r", "aBLP03R\r"}));
    EXPECT_EQ(told, 3);
    uint32_t position = 0;
    EXPECT_EQ(s.GetValvePosition(&position), 0u);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(s.ValveBypass(), 0u);
    EXPECT_EQ(sim.Commands().back(), "aBWR\r");
}

TEST_F(MLSyringeTest, StatusBitsOfEachSyringe) {
    MLSyringe b("aB", &chain);
    MLSyringe c("aC", &chain);
    Prepare(b);
    sim.SetBusyPolls(1);
    ASSERT_EQ(b.Aspirate(0.1f), 0u);
    uint32_t busyB = 99;
    uint32_t busyC = 99;
    EXPECT_EQ(c.GetStatus(&busyC), 0u); // the poll also runs the unit's clock down
    // Five busy polls outlast the two status reads below, so the valve is still turning when both
    // syringes are asked.
    sim.SetBusyPolls(5);
    ASSERT_EQ(b.ValveOut(), 0u);
    EXPECT_EQ(b.GetStatus(&busyB), 0u);
    EXPECT_EQ(c.GetStatus(&busyC), 0u);
    // The busy valve belongs to aB, so aC must not report it although both hang on the same chain.
    EXPECT_EQ(busyB, Syringe::kValveBusy);
    EXPECT_EQ(busyC, 0u);
}

TEST_F(MLSyringeTest, AUnitThatStaysBusyEndsTheWait) {
    MLSyringe s("aB", &chain);
    Prepare(s);
    sim.SetAlwaysBusy(true);
    std::atomic<int> polls{0};
    // Each third poll moves the clock three minutes on, so the wait reaches its time-out after a
    // few polls and not after minutes of real time.
    sim.OnStatusPoll([&] {
        if (++polls % 3 == 0)
            clock.Jump(std::chrono::minutes(3));
    });
    EXPECT_EQ(s.Aspirate(0.5f), rc::kRs232Timeout);
    EXPECT_EQ(s.ValveIn(), rc::kRs232Timeout);
    for (const std::string& command : sim.Commands())
        EXPECT_EQ(command, "aBT1\r"); // no move was sent
}

TEST_F(MLSyringeTest, ParameterSetsAreReadBack) {
    MLSyringe s("aB", &chain);
    ASSERT_TRUE(s.Initialise());
    sim.ClearLog();
    // A value the unit already holds: only the query.
    EXPECT_EQ(s.SetParameterS(0), 0u);
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"aBYQS\r"});

    sim.ClearLog();
    EXPECT_EQ(s.SetParameterN(3), 0u);
    // A set is query, set, query: the first finds a different value and the last confirms the new
    // one.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"aBYQN\r", "aBYSN3\r", "aBYQN\r"}));

    // A unit that never confirms: seven queries and seven sets, then 1.
    sim.SetIgnoreParameterSets(true);
    sim.ClearLog();
    EXPECT_EQ(s.SetParameterB(20), 1u);
    // Each round queries first and sets second, so no query follows the seventh set and the result
    // is 1.
    EXPECT_EQ(sim.Commands(), Repeat({"aBYQB\r", "aBYSB20\r"}, 7));

    // M sets the step multiplier; the read-back of M too.
    sim.SetIgnoreParameterSets(false);
    EXPECT_EQ(s.GetStepMultiplier(), 0);
    EXPECT_EQ(s.SetParameterM(1), 0u);
    EXPECT_EQ(s.GetStepMultiplier(), 2);
    auto unit = sim.At("aB");
    // The order of the answers matters: 0 brings the multiplier down from 2 to 1, so the next
    // answer, 2, would show if it changed the multiplier, although it is reported as 1. An answer
    // of 5 is an error.
    for (int answer : {0, 2, 5}) {
        unit.m = answer;
        sim.Set("aB", unit);
        uint32_t m = 99;
        EXPECT_EQ(s.GetParameterM(&m), answer == 5 ? 1u : 0u) << answer;
        if (answer == 0) {
            EXPECT_EQ(s.GetStepMultiplier(), 1);
        } else if (answer == 2) {
            EXPECT_EQ(m, 1u);
            EXPECT_EQ(s.GetStepMultiplier(), 1); // left as it was
        }
    }
}

TEST_F(MLSyringeTest, SettingsFileGoesToTheUnitFiveSecondsAfterTheReset) {
    config.Write("Devices/ML500aB.conf",
                 "# syringe\r\nmaxVolume:2.5\r\ndriveSpeed:7\r\nreturnSteps:3\r\n"
                 "backoffSteps:20\r\nhalfStep:1\r\n");
    MLSyringe s("aB", &chain);
    EXPECT_FALSE(s.ReadConfig()); // resets the unit, too early to configure
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"aBXR\r"});
    EXPECT_FALSE(s.IsConfigured());

    clock.Jump(std::chrono::seconds(5));
    sim.ClearLog();
    EXPECT_TRUE(s.ReadConfig());
    // The settings go out in the order S, N, B, M, each as query, set, query, and halfStep becomes
    // M. The volume is kept in the object and not sent.
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{"aBYQS\r", "aBYSS7\r", "aBYQS\r", "aBYQN\r", "aBYSN3\r",
                                        "aBYQN\r", "aBYQB\r", "aBYSB20\r", "aBYQB\r", "aBYQM\r",
                                        "aBYSM1\r", "aBYQM\r"}));
    EXPECT_FLOAT_EQ(s.GetMaxVolume(), 2.5f);
    EXPECT_EQ(s.GetStepMultiplier(), 2);

    sim.ClearLog();
    EXPECT_TRUE(s.ReadConfig()); // configured: nothing is sent again
    EXPECT_EQ(sim.Received(), "");

    MLSyringe other("aC", &chain); // no file
    ASSERT_TRUE(other.Initialise());
    // With the five seconds over, the false below comes from the missing file and not from calling
    // too early.
    clock.Jump(std::chrono::seconds(5));
    EXPECT_FALSE(other.ReadConfig());
}

TEST_F(MLSyringeTest, WriteConfigKeepsTheFileWhenTheUnitDoesNotAnswer) {
    MLSyringe s("aB", &chain);
    Prepare(s);
    s.SetMaxVolume(0.5f);
    ASSERT_EQ(s.SetParameterS(12), 0u);
    EXPECT_EQ(s.WriteConfig(), 0u);
    EXPECT_EQ(config.Read("Devices/ML500aB.conf"),
              "# Configuration file for ML500aB Syringe.\r\nmaxVolume:0.5\r\ndriveSpeed:12\r\n"
              "returnSteps:0\r\nbackoffSteps:0\r\nhalfStep:1\r\n");

    // A refused read-back writes nothing rather than the wrong value.
    const std::string written = config.Read("Devices/ML500aB.conf");
    // A volume that differs from the file makes an unwanted write visible in the comparison below.
    s.SetMaxVolume(0.75f);
    sim.Queue(HamChainSimulator::EchoThen("aBYQS\r", "\r"));
    sim.Queue(HamChainSimulator::EchoThen("aBYQN\r", HamChainSimulator::Nak()));
    EXPECT_EQ(s.WriteConfig(), 1u);
    EXPECT_EQ(config.Read("Devices/ML500aB.conf"), written);
    // Here the speed is answered properly with 12, yet the refused N query is enough to keep the
    // old file.
    sim.Queue(HamChainSimulator::EchoThen("aBYQS\r", HamChainSimulator::Ack("12")));
    sim.Queue(HamChainSimulator::EchoThen("aBYQN\r", HamChainSimulator::Nak()));
    EXPECT_EQ(s.WriteConfig(), 1u);
    EXPECT_EQ(config.Read("Devices/ML500aB.conf"), written);
}

TEST_F(MLSyringeTest, ConnectedMeansTheUnitIsInitialised) {
    MLSyringe s("aB", &chain);
    EXPECT_TRUE(s.IsConnected());
    // Initialise was not called, so IsConnected itself resets the unit before it asks for the
    // state with E1.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"aBXR\r", "aBE1\r"}));
    // 'P' is 0x50, that is 0x40 with the 0x10 bit set.
    sim.Queue(HamChainSimulator::EchoThen("aBE1\r", HamChainSimulator::Ack("P")));
    EXPECT_FALSE(s.IsConnected()); // 0x10: not initialised
}

TEST_F(MLSyringeTest, DeliverRunsAgainstTheUnit) {
    MLSyringe s("aB", &chain);
    Prepare(s);
    sim.SetBusyPolls(2);
    // The call returns after its first step, the valve move; Poll carries the delivery on and
    // returns 0 while it is under way.
    EXPECT_EQ(s.DeliverVolume(0.3f), static_cast<ResultCode>(Syringe::kFirstValve));
    int polls = 0;
    // The limit of 50 keeps a delivery that never ends from hanging the test.
    while (s.Poll() == 0 && polls < 50)
        ++polls;
    EXPECT_LT(polls, 50);
    // 0.3 x 2000 = 600 steps, more than the empty syringe holds, so it is filled to 2000 first and
    // ends at 1400.
    EXPECT_EQ(sim.At("aB").steps, 1400); // filled to 2000, then 600 pushed out
    EXPECT_EQ(sim.At("aB").valve, 1);
    std::vector<std::string> moves;
    // Status and position queries are left out because their number depends on how long the unit
    // stays busy.
    for (const std::string& c : sim.Commands())
        if (c != "aBT1\r" && c != "aBYQP\r")
            moves.push_back(c);
    EXPECT_EQ(moves, (std::vector<std::string>{"aBOR\r", "aBM2000R\r", "aBIR\r", "aBD600R\r"}));
}

TEST_F(MLSyringeTest, AspirateThenDispenseWaitsBetween) {
    MLSyringe s("aB", &chain);
    Prepare(s);
    sim.SetBusyPolls(2);
    EXPECT_EQ(s.AspirateThenDispense(0.25f), 0u);
    // The four queries before the dispense are two busy answers and an idle one, which end the
    // wait, and the dispense's own check.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"aBT1\r", "aBP500R\r", "aBT1\r", "aBT1\r",
                                                        "aBT1\r", "aBT1\r", "aBD500R\r"}));
    EXPECT_EQ(sim.At("aB").steps, 0);
}
