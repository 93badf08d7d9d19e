/*
 * Drives the QNW holder, stirrer and cell changer classes against a simulated instrument and
 * compares the exact commands sent, the values read back and the callbacks. The fixture routes
 * three port names to the simulator and logs each name looked up; a fast clock shortens the
 * protocol's waits. The devices share one line and one port number, so the fixture resets that
 * state around each test. Set commands get no reply, so a test waits for the simulator to log them
 * before it compares the traffic.
 */
#include "PtySimulator.h"
#include "TempConfigDir.h"

#include "devices/QnwAccessories.h"
#include "devices/QnwTemperature.h"
#include "devices/Serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using ptysim::Answer;
using ptysim::QnwSimulator;

namespace {

struct QnwHeard {
    uintptr_t a;
};

// The context is the address of the test's own vector, passed as an integer at registration; the
// third argument is dropped.
void RecordQnw(uintptr_t context, uintptr_t a, uintptr_t) {
    reinterpret_cast<std::vector<QnwHeard>*>(context)->push_back({a});
}

class QnwTest : public ::testing::Test {
protected:
    // Port number and resolver outlive a single device object, so they are set here and put back
    // in the destructor; otherwise one test's port would carry over into the next.
    QnwTest() {
        QNWDevice::SetPortNumber(-1);
        // Each name is logged before it is judged, so names that resolve to nothing show up too.
        // The lock is there because a lookup can come from whichever thread opens the line.
        serial::SetPortResolver([this](const std::string& name) {
            std::lock_guard<std::mutex> hold(namesLock);
            asked.push_back(name);
            return (name == "COM1" || name == "COM7" || name == "\\\\.\\COM3") ? sim.Path()
                                                                               : std::string();
        });
    }
    ~QnwTest() override {
        serial::SetPortResolver({});
        QNWDevice::SetPortNumber(-1);
    }

    // The names the line was looked for under, probes included.
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> hold(namesLock);
        return asked;
    }

    // useFast takes the address of fast, so fast has to be declared first; it is then also
    // destroyed last.
    ptysim::FastClock fast{10};
    support::ScopedClock useFast{&fast};
    TempConfigDir config;
    QnwSimulator sim;
    std::mutex namesLock;
    std::vector<std::string> asked;
};

} // namespace

TEST_F(QnwTest, TheLineIsCom1UnlessConfigured) {
    {
        QNW6Cell holder;
        EXPECT_TRUE(holder.IsPresent());
        // Probes are logged as well, so the last name is compared and not the whole list.
        EXPECT_EQ(Asked().back(), "COM1");
    }
    config.Write("Devices/qnw.conf", "port:COM7\r\n");
    {
        QNW6Cell holder;
        EXPECT_TRUE(holder.IsConnected());
        EXPECT_EQ(Asked().back(), "COM7");
    }
    // The file name is matched without regard to case.
    std::remove(config.PathOf("Devices/qnw.conf").c_str());
    // The lower-case file is gone, so COM7 can only come from this one; the line in front of it
    // shows that the port need not come first.
    config.Write("Devices/QNW.conf", "MaxPosition:6\r\nport:COM7\r\n");
    {
        QNW6Cell holder;
        EXPECT_TRUE(holder.IsPresent());
        EXPECT_EQ(Asked().back(), "COM7");
    }
    std::remove(config.PathOf("Devices/QNW.conf").c_str());
    config.Write("Devices/qnw.conf", "# no port here\r\n");
    {
        QNW6Cell holder;
        EXPECT_TRUE(holder.IsPresent());
        EXPECT_EQ(Asked().back(), "COM1");
    }
}

TEST_F(QnwTest, InitialisationFindsTheUnitAndReadsTheTemperature) {
    QNW4Cell holder;
    std::vector<QnwHeard> heard;
    holder.RegisterCallback(1, RecordQnw, reinterpret_cast<uintptr_t>(&heard));
    sim.SetTemperature(21.25);
    EXPECT_EQ(holder.SetPort(3), 3u);
    EXPECT_TRUE(holder.IsInitialised());
    EXPECT_EQ(QNWDevice::PortNumber(), 3);
    EXPECT_EQ(Asked().back(), "\\\\.\\COM3");
    EXPECT_EQ(sim.Received(), "[F1 ID ?][F1 CT ?]");
    // Callback 1 carries temperatures, and the reading made during initialisation already reaches
    // it, which is why it is registered before SetPort.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FLOAT_EQ(devices::UnpackFloat(heard[0].a), 21.25f);
    EXPECT_EQ(holder.GetName(), std::string("QNW4Cell"));

    // Within a second the reading is answered without traffic.
    float t = 0;
    sim.SetTemperature(22.0);
    EXPECT_EQ(holder.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 21.25f);
    EXPECT_EQ(sim.Received(), "[F1 ID ?][F1 CT ?]");
    // At ten times real speed this second passes in about 100 ms, and the cached 21.25 becomes too
    // old to be answered again.
    fast.Sleep(std::chrono::milliseconds(1000));
    EXPECT_EQ(holder.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 22.0f);
    EXPECT_EQ(holder.GetTemperature(nullptr), 1u);

    int probe = 7;
    // The call succeeds without writing: the 7 put in beforehand is still there.
    EXPECT_EQ(holder.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 7);
}

TEST_F(QnwTest, AnAbsentHolderDoesNotComeUp) {
    QNWPeltier holder;
    sim.On("[F1 ID ?]", Answer::Silence());
    // Takes the place of the fixture's fast clock until the end of the test.
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    EXPECT_FALSE(holder.IsInitialised());
    // The simulator logs on its own thread, so both commands are awaited before the log is
    // compared.
    EXPECT_TRUE(sim.WaitForCommands(2));
    EXPECT_EQ(sim.Received(), "[F1 ID ?][F1 ID ?]"); // asked twice
}

TEST_F(QnwTest, QueriesRetryOnceAndCheckTheReply) {
    QNW6Cell holder;
    float sp = -1;
    {
        support::FakeClock fake;
        support::ScopedClock useFake(&fake);
        // The closing bracket is missing, so the reply never counts as complete; the question is
        // sent a second time and then the call fails with sp untouched.
        sim.On("[F1 TT ?]", Answer::Text("[F1 TT +25.00"));
        EXPECT_EQ(holder.GetSetpoint(&sp), 0x10000300u);
        EXPECT_TRUE(sim.WaitForCommands(2));
        EXPECT_EQ(sim.Commands().size(), 2u);
        EXPECT_FLOAT_EQ(sp, -1);
    }
    // This reply is complete but holds no number, so the failure is 0x10000700 from the parse, not
    // 0x10000300 from the exchange.
    sim.On("[F1 TT ?]", Answer::Text("[F1 TT warm]\r"));
    EXPECT_EQ(holder.GetSetpoint(&sp), 0x10000700u);

    // A first question lost, the second answered in pieces.
    sim.ClearLog();
    // A queued answer goes before a standing one and is used up by one command: the first question
    // meets silence, the second gets the split reply.
    sim.Queue(Answer::Silence());
    sim.On("[F1 TT ?]", Answer::Split({"[F1 TT +3", "7.50]\r"}, 3));
    EXPECT_EQ(holder.GetSetpoint(&sp), 0u);
    EXPECT_FLOAT_EQ(sp, 37.5f);
    EXPECT_EQ(sim.Commands().size(), 2u);
}

TEST_F(QnwTest, SixCellRampSendsARate) {
    QNW6Cell holder;
    std::vector<QnwHeard> heard;
    holder.RegisterCallback(0, RecordQnw, reinterpret_cast<uintptr_t>(&heard));
    // The start of 20 appears nowhere in the traffic. Only rate and end are sent, and callback 0,
    // which carries set points, hears the end, 37.
    EXPECT_EQ(holder.StartRamp(20.0f, 37.0f, 0.5f), 0u);
    EXPECT_TRUE(holder.IsRamping());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FLOAT_EQ(devices::UnpackFloat(heard[0].a), 37.0f);
    EXPECT_TRUE(sim.WaitForCommands(2));
    EXPECT_EQ(sim.Received(), "[F1 RR S 0.50][F1 TT S 37.00]");
    sim.ClearLog();
    // A set point stops the ramp first.
    EXPECT_EQ(holder.SetSetpoint(-5.5f), 0u);
    EXPECT_FALSE(holder.IsRamping());
    EXPECT_TRUE(sim.WaitForCommands(4));
    // The rate is zeroed first; then the new target is sent between TC - and TC +.
    EXPECT_EQ(sim.Received(), "[F1 RR S 0.00][F1 TC -][F1 TT S -5.50][F1 TC +]");
    EXPECT_DOUBLE_EQ(sim.Target(), -5.5);
}

TEST_F(QnwTest, SteppedRampSendsStepAndInterval) {
    QNW4Cell holder;
    EXPECT_EQ(holder.StartRamp(20.0f, 40.0f, 1.0f), 0u);
    EXPECT_TRUE(sim.WaitForCommands(5));
    // A rate of 1.0 becomes 5 hundredths every 3 seconds, hence RT 5 and RS 3, sent ahead of the
    // target and inside the TC - and TC + pair.
    EXPECT_EQ(sim.Received(), "[F1 TC -][F1 RT S 5][F1 RS S 3][F1 TT S 40.00][F1 TC +]");
    sim.ClearLog();
    EXPECT_EQ(holder.StopRamp(), 0u);
    EXPECT_FALSE(holder.IsRamping());
    EXPECT_TRUE(sim.WaitForCommands(3));
    // Stopping clears the two values in the opposite order and ends on TC -, with no TC + after
    // it.
    EXPECT_EQ(sim.Received(), "[F1 RS S 0][F1 RT S 0][F1 TC -]");
}

TEST_F(QnwTest, ExchangesOfTwoThreadsDoNotInterleave) {
    QNW6Cell holder;
    sim.SetTemperature(30.0);
    // Counted from both threads, hence atomic. Each thread expects its own value, 30 or the
    // simulator's initial target of 20, so a reply handed to the wrong thread shows up as a
    // mismatch.
    std::atomic<int> wrong{0};
    auto ask = [&](const char* command, double expected) {
        for (int i = 0; i < 10; ++i) {
            double value = 0;
            if (holder.QueryFloat(command, &value) != 0 || value != expected)
                ++wrong;
        }
    };
    std::thread a(ask, "[F1 CT ?]", 30.0);
    std::thread b(ask, "[F1 TT ?]", 20.0);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(QnwTest, StirrerSwitchesAtTen) {
    QNWStirrer stirrer;
    std::vector<QnwHeard> heard;
    stirrer.RegisterCallback(0, RecordQnw, reinterpret_cast<uintptr_t>(&heard));
    EXPECT_TRUE(stirrer.IsConnected());
    EXPECT_EQ(stirrer.GetName(), std::string("QNWStirrer"));
    // The command depends only on whether the speed reaches 10, while the callback hears the speed
    // limited to 0..255: 300 is reported as 255 and -5 as 0.
    const struct {
        int speed;
        const char* command;
        int notified;
    } cases[] = {
        {9, "[F1 SS -]", 9}, {10, "[F1 SS +]", 10}, {300, "[F1 SS +]", 255}, {-5, "[F1 SS -]", 0}};
    for (const auto& c : cases) {
        sim.ClearLog();
        heard.clear();
        EXPECT_EQ(stirrer.SetSpeed(c.speed), 0u);
        EXPECT_TRUE(sim.WaitForCommands(1));
        EXPECT_EQ(sim.Received(), c.command) << c.speed;
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(devices::UnpackInt(heard[0].a), c.notified);
    }
    uint32_t speed = 7;
    EXPECT_EQ(stirrer.GetSpeed(&speed), 0u); // the last command switched it off
    EXPECT_EQ(speed, 0u);
    stirrer.SetSpeed(100);
    EXPECT_EQ(stirrer.GetSpeed(&speed), 0u);
    // The line carries on or off but no speed, so the 100 just set reads back as 255.
    EXPECT_EQ(speed, 255u);
    EXPECT_EQ(stirrer.IsReady(), 0);
}

TEST_F(QnwTest, CellChangerPositions) {
    config.Write("Devices/QNW.conf", "MaxPosition:6\r\n");
    QnwCellchanger changer;
    std::vector<QnwHeard> heard;
    changer.RegisterCallback(0, RecordQnw, reinterpret_cast<uintptr_t>(&heard));
    EXPECT_TRUE(changer.Initialise());
    EXPECT_EQ(changer.GetMaxPosition(), 6);
    EXPECT_TRUE(sim.WaitForCommands(2));
    EXPECT_EQ(sim.Received(), "[F2 DI][F2 DL 1]");
    EXPECT_EQ(changer.MoveToPosition(6), 0u);
    int position = 0;
    EXPECT_EQ(changer.GetPosition(&position), 0u);
    EXPECT_EQ(position, 6);
    // Positions run from 1 to the configured 6. 0 and 7 are refused before anything is sent, so
    // the log below ends with DL 6.
    EXPECT_EQ(changer.MoveToPosition(0), 0x10220900u);
    EXPECT_EQ(changer.MoveToPosition(7), 0x10220900u);
    EXPECT_TRUE(sim.WaitForCommands(3));
    EXPECT_EQ(sim.Received(), "[F2 DI][F2 DL 1][F2 DL 6]");
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(devices::UnpackInt(heard[2].a), 6);
    EXPECT_EQ(changer.IsReady(), 1);
    EXPECT_TRUE(changer.IsConnected());

    QnwCellchanger plain; // a second one reads the file too; without it, 4
    // Removed after construction but before Initialise: a limit kept from the constructor would be
    // 6 and would let position 5 through.
    std::remove(config.PathOf("Devices/QNW.conf").c_str());
    EXPECT_TRUE(plain.Initialise());
    EXPECT_EQ(plain.MoveToPosition(5), 0x10220900u);
}

TEST_F(QnwTest, TheLineIsSharedAndClosedByTheLastDevice) {
    {
        QNW6Cell holder;
        QNWStirrer stirrer;
        EXPECT_TRUE(holder.IsInitialised());
        // The probe answers 2 while the devices hold the line and 0 once it is free again.
        EXPECT_EQ(ProbeComPort("COM1"), 2);
        EXPECT_EQ(holder.IsReady(), 0);
        // A controller's close closes the line; the next exchange reopens it.
        EXPECT_EQ(holder.Close(), 0u);
        EXPECT_FALSE(QNWDevice::IsPortOpen());
        EXPECT_EQ(ProbeComPort("COM1"), 0);
        EXPECT_TRUE(stirrer.Initialise());
        EXPECT_TRUE(QNWDevice::IsPortOpen());
    }
    // Both devices went out of scope, and with the last of them the line that the stirrer had
    // reopened.
    EXPECT_FALSE(QNWDevice::IsPortOpen());
    EXPECT_EQ(ProbeComPort("COM1"), 0);
    QNWStirrer again;
    EXPECT_TRUE(again.Initialise());
}

TEST_F(QnwTest, NoLineGivesTheOpenFailures) {
    // Replaces the fixture's resolver, so no name leads anywhere and every open fails; the
    // fixture's destructor clears this one too.
    serial::SetPortResolver([](const std::string&) { return std::string(); });
    QNW6Cell holder;
    QNWStirrer stirrer;
    EXPECT_FALSE(holder.IsPresent());
    // A plain send reports the failed open as 1, an exchange as 0x10000500, and GetTemperature
    // passes the exchange's code on unchanged.
    EXPECT_EQ(holder.Send("[F1 TC +]"), 1u);
    std::string reply;
    EXPECT_EQ(holder.Transact("[F1 CT ?]", reply), 0x10000500u);
    float t = 0;
    EXPECT_EQ(holder.GetTemperature(&t), 0x10000500u);
    EXPECT_EQ(holder.IsReady(), 1);
    EXPECT_FALSE(stirrer.IsConnected());
    EXPECT_EQ(stirrer.SetSpeed(100), 1u);
}
