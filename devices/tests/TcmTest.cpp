/*
 * Runs the TCM driver against a simulated controller and checks the frames it sends, the codes it
 * returns and the values it hands to callbacks. The fixture holds the configuration directory,
 * maps the port names to the simulator and speeds up the clock. IsInitialised opens the port and
 * sends the start-up blocks if the controller is not yet up, so tests that look at later traffic
 * go through BringUp first.
 */
#include "PtySimulator.h"
#include "TempConfigDir.h"

#include "devices/Tcm.h"
#include "devices/TcmCodec.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using ptysim::Answer;
using ptysim::ScopedPortMap;
using ptysim::TcmSimulator;

namespace {

struct TcmHeard {
    int channel;
    uintptr_t a;
};

class TcmTest : public ::testing::Test {
protected:
    static void Record(uintptr_t context, uintptr_t a, uintptr_t) {
        auto* self = reinterpret_cast<std::pair<TcmTest*, int>*>(context);
        self->first->heard.push_back({self->second, a});
    }

    void Listen(TCM& tcm) {
        for (int i = 0; i < 3; ++i) {
            // Each context pairs the fixture with a channel number, which is how Record knows what
            // fired. They are fixture members so that their addresses outlive the controller made
            // in the test body.
            contexts[i] = {this, i};
            tcm.RegisterCallback(i, Record, reinterpret_cast<uintptr_t>(&contexts[i]));
        }
    }

    void Configure(const std::string& extra = "") {
        config.Write("Devices/TCM.conf", "# TCM settings\r\nport:COM5\r\n" + extra);
    }

    // Brings a controller up against the simulator and forgets its traffic.
    void BringUp(TCM& tcm) {
        Configure();
        ASSERT_TRUE(tcm.IsInitialised());
        // Start-up sends eight commands. Waiting for all of them before clearing keeps a late one
        // out of the test's own traffic. A failed ASSERT leaves this function only, not the
        // calling test.
        ASSERT_TRUE(sim.WaitForCommands(8));
        sim.ClearLog();
    }

    // Protocol time-outs run five times faster than real time.
    ptysim::FastClock fast{5};
    support::ScopedClock useFast{&fast};
    TempConfigDir config;
    TcmSimulator sim;
    // Both spellings lead to the same simulator: COM5 from the file and the device form that
    // SetPort gives. It must be declared after sim, whose path it reads.
    ScopedPortMap ports{{{"COM5", sim.Path()}, {"\\\\.\\COM5", sim.Path()}}};
    std::pair<TcmTest*, int> contexts[3];
    std::vector<TcmHeard> heard;
};

} // namespace

TEST_F(TcmTest, InitialisationSendsEveryBlockFromTheConfiguration) {
    Configure("gain:40\r\ntemp_alarm_max:90\r\naveraging:1\r\n");
    TCM tcm;
    EXPECT_EQ(tcm.GetName(), std::string("TCM-Series"));
    EXPECT_TRUE(tcm.IsInitialised());
    EXPECT_TRUE(tcm.IsConnected());
    EXPECT_EQ(tcm.PortName(), "COM5");
    // The acknowledge, control, sensor, set point, output, hold and profile blocks go out in this
    // order, then d asks for the alarm block.
    EXPECT_EQ(sim.Letters(), "xaeigmkd");
    const std::vector<std::string> frames = sim.Commands();
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[0], TcmSimulator::Frame('x', "1;;8;16;82;"));
    // The file gives only the gain; 6.75 and 1.687 are used when their keys are left out, and
    // differ from the 2.5 and 0.625 of a fresh Parameters.
    EXPECT_EQ(frames[1], TcmSimulator::Frame('a', "4;40;6.75;1.687;1;0;0;"));
    EXPECT_EQ(frames[2], TcmSimulator::Frame('e', "1;0;1;0;C;1;"));
    EXPECT_EQ(frames[3], TcmSimulator::Frame('i', "1;20;100;0;"));
    EXPECT_EQ(frames[4], TcmSimulator::Frame('g', "1;-99.9;99.9;100;"));
    EXPECT_EQ(frames[5], TcmSimulator::Frame('m', "1;100;"));
    EXPECT_EQ(frames[6], TcmSimulator::Frame('k', "1;"));
    // The literal is split because d is a hexadecimal digit and would be read as part of the \x01
    // escape. The sum is 0x01 + 0x64 + 0x30 + 0x30 = 0xC5.
    EXPECT_EQ(frames[7], std::string("\x01"
                                     "d00C5",
                                     6));
    // The alarm block is not sent on start-up: the controller's own is read.
    EXPECT_FLOAT_EQ(tcm.Mirror().alarms.alarmMax, 109.0f);

    // Once up, initialising again does nothing.
    EXPECT_FALSE(tcm.Initialise());
    EXPECT_TRUE(tcm.IsInitialised());
    EXPECT_EQ(sim.Commands().size(), 8u);
}

TEST_F(TcmTest, ThePortNumberNamesTheDevice) {
    TCM tcm;
    EXPECT_EQ(tcm.SetPort(5), 5u);
    EXPECT_TRUE(tcm.IsInitialised()); // no configuration file needed
    EXPECT_EQ(tcm.PortName(), "\\\\.\\COM5");
}

TEST_F(TcmTest, WithoutConfigurationOrPortNothingIsOpened) {
    TCM tcm;
    EXPECT_FALSE(tcm.IsInitialised());
    Configure(); // a file without the port key names no port either
    config.Write("Devices/TCM.conf", "gain:40\r\n");
    EXPECT_FALSE(tcm.IsInitialised());
    EXPECT_EQ(tcm.LastError(), 1u);
    EXPECT_EQ(sim.Received(), "");
}

TEST_F(TcmTest, AFailedStartReleasesThePortForTheNextAttempt) {
    Configure();
    sim.Queue(Answer::Silence()); // the acknowledge block goes unanswered
    TCM tcm;
    EXPECT_FALSE(tcm.IsInitialised());
    EXPECT_EQ(tcm.LastError(), uint32_t(serial::kTimeout));
    // One queued silence covers one command, so this second attempt meets ordinary answers.
    EXPECT_TRUE(tcm.IsInitialised());
}

TEST_F(TcmTest, TemperatureIsReadThenCachedForASecond) {
    TCM tcm;
    BringUp(tcm);
    Listen(tcm);
    sim.SetTemperature(22.5f);
    float t = 0;
    // The first read asks the controller: there is nothing to answer from.
    EXPECT_EQ(tcm.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 22.5f);
    EXPECT_EQ(sim.Letters(), "j");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].channel, 1);
    EXPECT_FLOAT_EQ(devices::UnpackFloat(heard[0].a), 22.5f);

    sim.SetTemperature(23.0f);
    EXPECT_EQ(tcm.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 22.5f);
    EXPECT_EQ(sim.Letters(), "j");

    // The sleep runs on the same fast clock, so a second for the driver takes about a fifth of one
    // in real time.
    fast.Sleep(std::chrono::milliseconds(1000));
    EXPECT_EQ(tcm.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 23.0f);
    EXPECT_EQ(sim.Letters(), "jj");
}

TEST_F(TcmTest, ASilentControllerIsAskedSevenTimes) {
    TCM tcm;
    BringUp(tcm);
    sim.On(std::string("\x01j00CB", 6), Answer::Silence());
    // Put in place after BringUp, so start-up still runs on the fast clock and only the failing
    // read on this one.
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    float t = 99;
    EXPECT_EQ(tcm.GetTemperature(&t), uint32_t(serial::kTimeout));
    // A failed read must leave the caller's variable as it was.
    EXPECT_FLOAT_EQ(t, 99);
    EXPECT_TRUE(sim.WaitForCommands(7));
    EXPECT_EQ(sim.Letters(), "jjjjjjj");
}

TEST_F(TcmTest, DamagedRepliesGiveTheirCodes) {
    TCM tcm;
    BringUp(tcm);
    const std::string alarms = TcmSimulator::Frame('d', "3;-6;80;-1;1;-10;110;");
    const struct {
        const char* what;
        Answer answer;
        uint32_t status;
    } cases[] = {
        {"length digit",
         Answer::Text(std::string("\x01"
                                  "d0x;;;;;;;;;;;;;",
                                  16)),
         0x102C0300},
        {"cut short", Answer::Text(alarms.substr(0, 10)), 0x102C0200},
        {"no frame", Answer::Text("garbage"), 0x102C0300},
        {"in pieces", Answer::Split({alarms.substr(0, 7), alarms.substr(7)}, 1), 0},
        {"bad sum first", Answer::Text(alarms.substr(0, alarms.size() - 2) + "00" + alarms), 0},
    };
    for (const auto& c : cases) {
        // One answer is queued for each call. A damaged reply is reported without asking again: a
        // second request would meet the simulator's ordinary answer and end with 0.
        sim.Queue(c.answer);
        float high = 0;
        EXPECT_EQ(tcm.GetHighLimit(&high), c.status) << c.what;
        if (c.status == 0) {
            EXPECT_FLOAT_EQ(high, 80.0f) << c.what;
        }
    }
}

TEST_F(TcmTest, SetPointRampAndLimitsSendTheirBlocks) {
    TCM tcm;
    BringUp(tcm);
    Listen(tcm);
    EXPECT_EQ(tcm.SetSetpoint(37.0f), 0u);
    EXPECT_EQ(sim.LastPayload('i'), "1;37;100;0;");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].channel, 0);
    EXPECT_FLOAT_EQ(devices::UnpackFloat(heard[0].a), 37.0f);
    float sp = 0;
    EXPECT_EQ(tcm.GetSetpoint(&sp), 0u);
    EXPECT_FLOAT_EQ(sp, 37.0f);

    EXPECT_EQ(tcm.StartRamp(25.0f, 40.0f, 0.5f), 0u);
    // StartRamp sends its rate divided by 60, here 0.5 / 60 = 0.00833333, and turns the hold off
    // in the mirror.
    EXPECT_EQ(sim.LastPayload('k'), "3;10;25;40;0.00833333;0;0;0;0;0;0;0;0;00;");
    EXPECT_FALSE(tcm.Mirror().hold.hold);
    sim.ClearLog();
    // With the hold off, a set point puts it back on first.
    EXPECT_EQ(tcm.SetSetpoint(30.0f), 0u);
    EXPECT_EQ(sim.Letters(), "mi");
    EXPECT_EQ(tcm.StopRamp(), 0u);
    EXPECT_EQ(sim.LastPayload('m'), "1;100;");

    EXPECT_EQ(tcm.SetHighLimit(80.0f), 0u);
    EXPECT_FLOAT_EQ(tcm.GetHighLimitValue(), 80.0f);
    EXPECT_EQ(tcm.SetLowLimit(2.0f), 0u);
    // The whole alarm block goes out even for one limit, so the 80 from the previous call must
    // still stand beside the new 2.
    EXPECT_EQ(sim.LastPayload('c'), "3;2;80;-1;1;-10;110;");
    float low = 0;
    EXPECT_EQ(tcm.GetLowLimit(&low), 0u);
    EXPECT_FLOAT_EQ(low, 2.0f);

    sim.ClearLog();
    EXPECT_EQ(tcm.Reset(), 0u);
    EXPECT_EQ(sim.Letters(), "ef");
}

TEST_F(TcmTest, ProbeZeroOnly) {
    TCM tcm;
    Listen(tcm);
    // Nothing is brought up here: the probe calls work without a port. A refused probe fires no
    // callback.
    EXPECT_EQ(tcm.SetProbe(1), 0x102C0100u);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(tcm.SetProbe(0), 0u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].channel, 2);
    int probe = 5;
    EXPECT_EQ(tcm.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 0);
}

TEST_F(TcmTest, WithoutAcknowledgeNoReplyIsRead) {
    TCM tcm;
    BringUp(tcm);
    tcm.Mirror().acknowledge = false;
    // The flag in the mirror has to change first, because the acknowledge block sent here carries
    // it.
    ASSERT_TRUE(tcm.SendAcknowledge());
    sim.Queue(Answer::Text(TcmSimulator::Frame('y', "1;")));
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    EXPECT_TRUE(tcm.SendHold());
    EXPECT_TRUE(tcm.SendControl());
}

TEST_F(TcmTest, CloseLetsTheNextUseStartAgain) {
    TCM tcm;
    BringUp(tcm);
    EXPECT_EQ(tcm.Close(), 0u);
    // 0 means that the port is free and 2 that it is in use, below by the driver itself after it
    // has started again.
    EXPECT_EQ(ProbeComPort("COM5"), 0);
    EXPECT_TRUE(tcm.IsInitialised());
    EXPECT_EQ(ProbeComPort("COM5"), 2);
}
