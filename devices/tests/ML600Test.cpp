/*
 * Tests the pump chain and its two syringes against a fake server that logs calls as a number with
 * arguments, so a test can compare whole call lists. The server's state is shared by fixture and
 * chain, and a test scripts answers and faults in it by call number before it acts. Connected()
 * gives an initialised chain with an empty log; syringes are then made on it by side and turn
 * volumes and speeds into steps of a 48000-step stroke. Settings files live in a temporary
 * directory, and the clock is jumped past the delay after a reset.
 */
#include "SyringeSimulators.h"
#include "TempConfigDir.h"

#include "devices/ML600Syringe.h"
#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Calls = std::vector<std::string>;

class ML600Test : public ::testing::Test {
protected:
    // A chain on the emulated server, connected to the controller.
    std::unique_ptr<ML600HamChain> Connected() {
        // The chain owns its server object but shares the state behind it, so the fixture can
        // still script faults and read the log after the chain is gone.
        auto chain = std::make_unique<ML600HamChain>(std::make_unique<FakePumpServer>(server));
        chain->SetAddress("10.0.0.7");
        EXPECT_TRUE(chain->Initialise());
        // Drops the connection calls, so that a test's expected list starts with its own first
        // call.
        server->calls.clear();
        return chain;
    }

    ptysim::JumpClock clock{5};
    // Declared after the clock it points to, so it is destroyed first and never outlives that
    // clock.
    support::ScopedClock useClock{&clock};
    TempConfigDir config;
    std::shared_ptr<FakePumpServer::State> server = std::make_shared<FakePumpServer::State>();
};

} // namespace

TEST_F(ML600Test, ChainConnectsThroughTheServer) {
    ML600HamChain chain(std::make_unique<FakePumpServer>(server));
    EXPECT_EQ(std::string(chain.GetName()), "ML600HamChain");
    chain.SetAddress("10.0.0.7");
    EXPECT_EQ(chain.GetAddress(), "10.0.0.7");
    EXPECT_TRUE(chain.Initialise());
    EXPECT_TRUE(chain.IsConnected());
    EXPECT_TRUE(chain.IsLinkOpen());
    EXPECT_EQ(chain.GetUnitCount(), 1);
    EXPECT_EQ(server->calls,
              (Calls{"9(5,\"\")", "10(10.0.0.7)", "14()",
                     "22(VTYPE_UNIVERSAL_DUAL_DISPENSE,VTYPE_UNIVERSAL_DUAL_DISPENSE,1000,1000)"}));
}

TEST_F(ML600Test, ChainFailuresLeaveItUnconnected) {
    struct Case {
        const char* what;
        std::function<void(FakePumpServer::State&)> arrange;
        Calls calls;
    };
    // Each expected list stops at the call that went wrong, which shows that no later step is
    // tried. A flag of 0 makes the server answer no, while failing and throwing make the call
    // itself go wrong; Initialise turns them all into false.
    const Case cases[] = {
        {"prepare refused", [](auto& s) { s.flags[9] = 0; }, {"9"}},
        {"prepare failed", [](auto& s) { s.failing.insert(9); }, {"9"}},
        {"link not opened", [](auto& s) { s.flags[10] = 0; }, {"9", "10"}},
        {"link call throws", [](auto& s) { s.throwing.insert(10); }, {"9", "10"}},
        {"valves refused", [](auto& s) { s.flags[22] = 0; }, {"9", "10", "14", "22"}},
        {"valves failed", [](auto& s) { s.failing.insert(22); }, {"9", "10", "14", "22"}},
    };
    for (const Case& c : cases) {
        // A fresh state per case keeps one case's fault out of the next.
        auto state = std::make_shared<FakePumpServer::State>();
        c.arrange(*state);
        ML600HamChain chain(std::make_unique<FakePumpServer>(state));
        EXPECT_FALSE(chain.Initialise()) << c.what;
        EXPECT_FALSE(chain.IsConnected()) << c.what;
        EXPECT_EQ(state->Positions(), c.calls) << c.what;
    }
    ML600HamChain none(nullptr);
    EXPECT_FALSE(none.Initialise());
    EXPECT_EQ(none.Disconnect(), 1);
}

TEST_F(ML600Test, WithoutAServerTheStandInSaysSoOnce) {
    support::ScopedDiagnosticCapture capture;
    // An empty factory leaves default-built chains without a server. Two chains are built here,
    // yet one message is logged in all.
    ml600::SetServerFactory({});
    ML600HamChain first;
    ML600HamChain second;
    EXPECT_FALSE(first.HasServer());
    EXPECT_FALSE(first.Initialise());
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_NE(capture.Lines()[0].find("not available"), std::string::npos);

    ML600Syringe left("Left", &first);
    EXPECT_FALSE(left.Initialise());
    left.SetMaxVolume(1.0f);
    // 0.5 lies within the stroke of 1.0, so the move is tried and fails with 1; a volume outside
    // the stroke would return 0 without a try.
    EXPECT_EQ(left.Aspirate(0.5f), 1u);
    float v = -1.0f;
    EXPECT_EQ(left.GetPosition(&v), 0u); // no server: reads as 0
    EXPECT_FLOAT_EQ(v, 0.0f);
}

TEST_F(ML600Test, DisconnectAndDestructorCloseTheLink) {
    {
        auto chain = Connected();
        // Disconnect asks with call 11 first and sends the close, call 12, when the answer is yes.
        // The first try therefore logs a lone 11(), returns 0 and leaves IsLinkOpen true.
        server->flags[11] = 0; // the server says the link is not open
        EXPECT_EQ(chain->Disconnect(), 0);
        EXPECT_TRUE(chain->IsLinkOpen());
        server->flags.erase(11);
        EXPECT_EQ(chain->Disconnect(), 0);
        EXPECT_FALSE(chain->IsLinkOpen());
        EXPECT_EQ(server->calls, (Calls{"11()", "11()", "12()"}));
        server->calls.clear();
        // A chain can connect again after a disconnect.
        EXPECT_TRUE(chain->Initialise());
        server->calls.clear();
    }
    // The chain has left its scope: the destructor closes the link with call 12 and does not ask
    // call 11 first.
    EXPECT_EQ(server->calls, Calls{"12()"});
}

TEST_F(ML600Test, SyringeNamesAndSides) {
    auto chain = Connected();
    ML600Syringe left("Left", chain.get());
    ML600Syringe right("Right", chain.get());
    EXPECT_EQ(std::string(left.GetName()), "ML600Left");
    EXPECT_EQ(right.GetSide(), 2);
    EXPECT_EQ(right.GetAddress(), "Right");
    EXPECT_TRUE(left.IsConnected());
    for (const char* bad : {"left", "Middle", ""}) {
        try {
            ML600Syringe wrong(bad, chain.get());
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid syringe address value.");
        }
    }
}

TEST_F(ML600Test, MovesValvesAndPositions) {
    auto chain = Connected();
    ML600Syringe left("Left", chain.get());
    ML600Syringe right("Right", chain.get());
    ASSERT_TRUE(left.Initialise());
    ASSERT_TRUE(right.Initialise());
    left.SetMaxVolume(1.0f);
    right.SetMaxVolume(2.0f);
    int told = 0;
    left.AddListener([](void* c) { ++*static_cast<int*>(c); }, &told);
    server->calls.clear();

    EXPECT_EQ(left.Aspirate(0.5f), 0u);
    EXPECT_EQ(left.Dispense(0.0f), 0u); // outside the range: nothing
    EXPECT_EQ(left.Dispense(1.5f), 0u);
    EXPECT_EQ(left.Dispense(0.00001f), 0u); // at least one step
    EXPECT_EQ(left.MoveToVolume(0.25f), 0u);
    EXPECT_EQ(left.ValveIn(), 0u);
    EXPECT_EQ(right.ValveOut(), 0u);
    EXPECT_EQ(right.ValveBypass(), 0u);
    EXPECT_EQ(right.SetValvePosition(10), 0u);
    EXPECT_EQ(right.SetValvePosition(99), 0u);
    EXPECT_EQ(right.GetValvePositionText(), "VPOS_INVALID");
    // 0.5 of a 1.0 stroke is 24000 steps and 0.25 is 12000, while 0.00001 is 0.48 of a step and is
    // raised to 1. In call 19 the first pair selects the side, 1,0 for left and 0,1 for right.
    // Position 10 goes out as VPOS_OUT, and the unknown 99 is still sent, as VPOS_INVALID.
    EXPECT_EQ(server->calls,
              (Calls{"45(1,24000)", "47(1,1)", "38(1,12000)", "19(1,0,VPOS_IN,VPOS_IN)",
                     "19(0,1,VPOS_OUT,VPOS_OUT)", "19(0,1,VPOS_THREE,VPOS_THREE)",
                     "19(0,1,VPOS_OUT,VPOS_OUT)", "19(0,1,VPOS_INVALID,VPOS_INVALID)"}));
    EXPECT_EQ(told, 3); // aspirate, dispense, valve; not the absolute move

    // The server reports the position in percent of the stroke: 50 percent of the right syringe's
    // 2.0 is 1.0.
    server->percentOverride[2] = 50;
    float v = 0.0f;
    EXPECT_EQ(right.GetPosition(&v), 0u);
    EXPECT_FLOAT_EQ(v, 1.0f);
    uint32_t valve = 0;
    server->valve[1] = 7;
    EXPECT_EQ(left.GetValvePosition(&valve), 0u);
    EXPECT_EQ(valve, 7u);

    // Refused moves and failing calls are failures of the operation.
    server->flags[45] = 0;
    EXPECT_EQ(left.Aspirate(0.1f), 1u);
    server->failing.insert(19);
    EXPECT_EQ(left.ValveOut(), 1u);
    server->throwing.insert(35);
    EXPECT_EQ(left.GetPosition(&v), 1u);
    server->throwing.insert(38);
    EXPECT_EQ(left.MoveToVolume(0.0f), 1u);
    // Listeners are told after success, so the refused aspirate and the failed valve call leave
    // the count at 3.
    EXPECT_EQ(told, 3);

    // A full-stroke volume of 0 gives no step count to send.
    ML600Syringe bare("Left", chain.get());
    server->calls.clear();
    // The fake logs a call even when it throws, as call 38 is still set to do, so an empty log
    // proves that the move stopped before reaching the server.
    EXPECT_EQ(bare.MoveToVolume(0.5f), 1u);
    EXPECT_TRUE(server->calls.empty());
}

TEST_F(ML600Test, DriveParameters) {
    auto chain = Connected();
    ML600Syringe right("Right", chain.get());
    EXPECT_EQ(right.SetParameterS(1), 0u);  // clamped to 2: 24000 per second
    EXPECT_EQ(right.SetParameterS(10), 0u); // 4800
    EXPECT_EQ(right.SetParameterS(50), 0u); // clamped to 10
    // S is the time for a full stroke in seconds, held between 2 and 10: 48000 / 2 = 24000 steps
    // per second, 48000 / 10 = 4800.
    EXPECT_EQ(server->calls, (Calls{"27(2,24000)", "27(2,4800)", "27(2,4800)"}));

    uint32_t value = 0;
    EXPECT_EQ(right.GetParameterS(&value), 0u);
    EXPECT_EQ(value, 10u);
    // Reading S divides the other way and is not held to 2 .. 10: 48000 / 2000 = 24, and 48000 /
    // 40000 = 1.2 reads as 1.
    server->speed[2] = 0; // no speed: the default 2000
    EXPECT_EQ(right.GetParameterS(&value), 0u);
    EXPECT_EQ(value, 24u);
    server->speed[2] = 40000; // above two thirds of a stroke per second
    EXPECT_EQ(right.GetParameterS(&value), 0u);
    EXPECT_EQ(value, 1u);

    EXPECT_EQ(right.SetParameterN(5), 0u);
    EXPECT_EQ(right.SetParameterB(9), 0u);
    right.GetParameterN(&value);
    EXPECT_EQ(value, 5u);
    right.GetParameterB(&value);
    EXPECT_EQ(value, 9u);

    EXPECT_EQ(right.SetParameterM(1), 0u);
    EXPECT_EQ(right.GetStepMultiplier(), 2);
    // This read changes state: it yields 0 and puts the step multiplier back from 2 to 1.
    EXPECT_EQ(right.GetParameterM(&value), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(right.GetStepMultiplier(), 1);

    server->flags[27] = 0;
    EXPECT_EQ(right.SetParameterS(4), 1u);
    server->failing.insert(31);
    EXPECT_EQ(right.SetParameterN(4), 1u);
    server->throwing.insert(30);
    EXPECT_EQ(right.GetParameterB(&value), 1u);
}

TEST_F(ML600Test, ResetAndSettingsFile) {
    auto chain = Connected();
    config.Write(
        "Devices/ML600Left.conf",
        "maxVolume:2\r\ndriveSpeed:4\r\nreturnSteps:6\r\nbackoffSteps:8\r\nhalfStep:0\r\n");
    ML600Syringe left("Left", chain.get());
    EXPECT_FALSE(left.ReadConfig()); // reset, then too early
    EXPECT_EQ(server->calls, Calls{"42(1)"});
    // Settings go out once five seconds have passed since the reset. Speed 4 becomes 48000 / 4 =
    // 12000 steps per second; maxVolume and halfStep cause no call.
    clock.Jump(std::chrono::seconds(5));
    server->calls.clear();
    EXPECT_TRUE(left.ReadConfig());
    EXPECT_EQ(server->calls, (Calls{"27(1,12000)", "31(1,6)", "29(1,8)"}));
    EXPECT_FLOAT_EQ(left.GetMaxVolume(), 2.0f);

    EXPECT_EQ(left.WriteConfig(), 0u);
    EXPECT_EQ(config.Read("Devices/ML600Left.conf"),
              "# Configuration file for ML600Left Syringe.\r\nmaxVolume:2\r\ndriveSpeed:4\r\n"
              "returnSteps:6\r\nbackoffSteps:8\r\nhalfStep:0\r\n");
    // A value the server does not give leaves the file as it was.
    const std::string written = config.Read("Devices/ML600Left.conf");
    // The new volume would show up in the file if WriteConfig wrote anything before it had read
    // all its values.
    left.SetMaxVolume(3.0f);
    server->failing.insert(32);
    EXPECT_EQ(left.WriteConfig(), 1u);
    EXPECT_EQ(config.Read("Devices/ML600Left.conf"), written);

    server->flags[42] = 0;
    EXPECT_EQ(left.Reset(), 1u);
    // A syringe may be built without a chain; its operations then report failure.
    ML600Syringe unconnected("Right", nullptr);
    EXPECT_FALSE(unconnected.Initialise());
    EXPECT_EQ(unconnected.Reset(), 1u);
}
