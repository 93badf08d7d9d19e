/*
 * Tests three circulating baths, RTE200, RTE111 and RTE7, each against its own simulated
 * instrument on a pseudo-terminal, after checking the codec by itself. The first two speak text
 * lines ended by CR, the third binary frames with a checksum. Each fixture maps port names to its
 * simulator, and its BringUp initialises a bath and leaves the command log empty, so a test can
 * compare the whole log with what its own calls sent. Scripted replies then cover success,
 * refusal, damage and silence.
 */
#include "CirculatorSimulators.h"

#include "devices/Rte.h"
#include "devices/RteCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ptysim::Answer;
using ptysim::Bytes;
using ptysim::PtySimulator;
using ptysim::Record;
using ptysim::Rte7Simulator;
using ptysim::SimulatedPortTest;

TEST(RteCodec, NumbersAndFrames) {
    // NumberText drops trailing zeros while FixedText keeps two decimals; the RTE200 commands
    // below use the first form and the RTE111 commands the second.
    EXPECT_EQ(rte::NumberText(25.5), "25.5");
    EXPECT_EQ(rte::NumberText(95.0), "95");
    EXPECT_EQ(rte::NumberText(-0.25), "-0.25");
    EXPECT_EQ(rte::FixedText(25.5), "25.50");
    EXPECT_EQ(rte::FixedText(-3.0), "-3.00");
    // The OK at the end does not help: the message in front of it makes the reply a refusal.
    EXPECT_TRUE(rte::IsRefusal("MODE IS LOCAL\nOK\n"));
    EXPECT_TRUE(rte::IsRefusal(" INPUT OR RANGE ERROR\n\n"));
    EXPECT_FALSE(rte::IsRefusal("\nOK\n"));

    // The last byte is the inverted low byte of the sum of what follows the lead 0xCA: 00 + 01 +
    // 20 + 00 = 21, inverted DE.
    EXPECT_EQ(rte::ReadFrame(rte::kReadTemperature), Bytes({0xCA, 0x00, 0x01, 0x20, 0x00, 0xDE}));
    // Values travel in tenths, high byte first: 25.5 is 255, or 00 FF. The sum is 0x1F2, its low
    // byte F2, inverted 0D.
    EXPECT_EQ(rte::WriteFrame(rte::kWriteSetpoint, 25.5),
              Bytes({0xCA, 0x00, 0x01, 0xF0, 0x02, 0x00, 0xFF, 0x0D}));
    // 37.1f lies slightly below 37.1, so its tenths have to be rounded: cutting off would give 370
    // and not 371, which is 0x0173.
    EXPECT_EQ(rte::WriteFrame(rte::kWriteSetpoint, 37.1f).substr(5, 2), Bytes({0x01, 0x73}));
    EXPECT_EQ(rte::EnableFrame(), Bytes({0xCA, 0, 1, 0x81, 8, 1, 2, 2, 2, 2, 0, 2, 2, 0x68}));
}

TEST(RteCodec, ValueRepliesAreCheckedWhole) {
    const std::string good = Rte7Simulator::ValueReply(0x20, 0x10, 0x00FA);
    double value = 0;
    EXPECT_TRUE(rte::ParseValueReply(good, 0x20, &value));
    EXPECT_DOUBLE_EQ(value, 25.0);
    // The qualifier sets the scale: with 0x10 the number is in tenths, 250 being 25.0, and with
    // 0x21 in hundredths, 2512 being 25.12.
    EXPECT_TRUE(rte::ParseValueReply(Rte7Simulator::ValueReply(0x20, 0x21, 2512), 0x20, &value));
    EXPECT_DOUBLE_EQ(value, 25.12);

    std::string badSum = good;
    // One flipped bit in the checksum, with the data intact, has to be enough for a refusal.
    badSum.back() ^= 1;
    std::string otherAddress = good;
    otherAddress[2] = 2;
    // The lead byte does not enter the sum, so the last case has a correct checksum and fails on
    // the lead alone.
    const std::string cases[] = {
        badSum,
        otherAddress,
        good.substr(0, 8),
        Rte7Simulator::ValueReply(0x70, 0x10, 250),  // another command
        Rte7Simulator::ValueReply(0x20, 0x30, 250),  // unknown qualifier
        rte::Frame(0x20, Bytes({0x10, 0, 0xFA, 0})), // length 4
        "\xCB" + good.substr(1),                     // lead
    };
    for (const std::string& reply : cases) {
        // Reset for each case, so that a value written by a failed parse cannot go unnoticed.
        value = -1;
        EXPECT_FALSE(rte::ParseValueReply(reply, 0x20, &value));
        EXPECT_EQ(value, -1);
    }
    // The bath confirms the enable command by echoing the frame.
    EXPECT_TRUE(rte::IsEnableReply(rte::EnableFrame()));
    EXPECT_FALSE(rte::IsEnableReply(good));
}

// ---- RTE200

namespace {

class Rte200Test : public SimulatedPortTest {
protected:
    Rte200Test() {
        // Initialisation sends a lone CR and then A1, so both need a standing answer; a command
        // with no answer scripted meets silence.
        sim.On("\r", Answer::Text("\r\r"));
        sim.On("A1\r", Answer::Text("\rOK\r"));
    }

    void BringUp(RTE200& bath) { SimulatedPortTest::BringUp(bath, 2, sim); }

    PtySimulator sim{ptysim::CrFramer};
    // Needs the simulator's path, so it comes after sim. COM2 serves the port number used by
    // BringUp and COM8 the name written to the configuration file.
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM2", sim.Path()}, {"COM8", sim.Path()}}};
};

} // namespace

TEST_F(Rte200Test, InitialisationWakesTheBathAndChecksIt) {
    config.Write("Devices/RTE200.conf", "port:COM8\r\n");
    RTE200 bath;
    EXPECT_EQ(bath.GetName(), std::string("RTE200"));
    // Asking is enough to bring the bath up: no Initialise call comes before it, yet the log holds
    // the wake-up and the check.
    EXPECT_TRUE(bath.IsInitialised());
    EXPECT_EQ(bath.PortName(), "COM8");
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"\r", "A1\r"}));
    EXPECT_TRUE(bath.IsConnected());
    EXPECT_EQ(bath.Close(), 0u);

    // A bath that refuses "A1" still initialises, but is not connected.
    sim.On("A1\r", Answer::Text("REQUEST DENIED\r\r"));
    RTE200 refusing;
    EXPECT_TRUE(refusing.Initialise());
    EXPECT_FALSE(refusing.IsInitialised());
    refusing.Close();

    // Without a port there is nothing to open.
    config.Write("Devices/RTE200.conf", "# no port\r\n");
    RTE200 nowhere;
    EXPECT_FALSE(nowhere.Initialise());
}

TEST_F(Rte200Test, SetCommandsSucceedOnlyOnOk) {
    RTE200 bath;
    BringUp(bath);
    std::vector<ptysim::Heard> heard;
    bath.RegisterCallback(0, Record, reinterpret_cast<uintptr_t>(&heard));
    sim.On("S25.5\r", Answer::Text("\rOK\r"));
    EXPECT_EQ(bath.SetSetpoint(25.5f), 0u);
    EXPECT_EQ(heard.size(), 1u);
    const struct {
        // An OK line does not outweigh a message in front of it, and OK followed by a blank does
        // not count as OK.
        const char* reply;
    } refusals[] = {{"MODE IS LOCAL\rOK\r"}, {" INPUT OR RANGE ERROR\r\r"}, {"\rOK \r"}};
    for (const auto& r : refusals) {
        sim.On("S25.5\r", Answer::Text(r.reply));
        EXPECT_EQ(bath.SetSetpoint(25.5f), rc::kBathSetSetpoint) << r.reply;
    }
    // Still the one notification from the accepted set point: the three refusals told the callback
    // nothing.
    EXPECT_EQ(heard.size(), 1u);

    sim.On("&LH95\r", Answer::Text("\rOK\r"));
    sim.On("&LL-10\r", Answer::Text("MODE IS LOCAL\rOK\r"));
    EXPECT_EQ(bath.SetHighLimit(95.0f), 0u);
    EXPECT_FLOAT_EQ(bath.GetHighLimitValue(), 95.0f);
    EXPECT_EQ(bath.SetLowLimit(-10.0f), rc::kBathSetLowLimit);
    // The refused -10 was not taken over; the stored limit is still 4.
    EXPECT_FLOAT_EQ(bath.GetLowLimitValue(), 4.0f);

    // A ramp is the set point of its end.
    sim.ClearLog();
    sim.On("S40\r", Answer::Text("\rOK\r"));
    // Neither the start of 20 nor the rate of 1 reaches the bath, as the log below shows.
    EXPECT_EQ(bath.StartRamp(20.0f, 40.0f, 1.0f), 0u);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"S40\r"}));
    EXPECT_EQ(bath.StopRamp(), 0u);
}

TEST_F(Rte200Test, QueriesReadTheFirstNumber) {
    RTE200 bath;
    BringUp(bath);
    // Blanks before the number and the unit after it are skipped, leaving 37.2.
    sim.On("S?\r", Answer::Text("\r 37.20C\r"));
    sim.On("&X?\r", Answer::Text("\r1.0\r"));
    float value = 0;
    EXPECT_EQ(bath.GetSetpoint(&value), 0u);
    EXPECT_FLOAT_EQ(value, 37.2f);
    sim.On("&LH?\r", Answer::Text("MODE IS LOCAL\rOK\r"));
    // Without a number in the reply the query fails, even though the reply ends in OK.
    EXPECT_EQ(bath.GetHighLimit(&value), rc::kBathGetHighLimit);
    int probe = -1;
    EXPECT_EQ(bath.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 1);

    EXPECT_EQ(bath.SetProbe(2), rc::kBathIllegalProbe);
    sim.On("&X0\r", Answer::Text("\rOK\r"));
    EXPECT_EQ(bath.SetProbe(0), 0u);
    sim.On("C\r", Answer::Text("\rOK\r"));
    EXPECT_EQ(bath.Reset(), 0u);
    // There is no &X2 in the log: the illegal probe was turned down before any traffic.
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{"S?\r", "&LH?\r", "&X?\r", "&X0\r", "C\r"}));
}

TEST_F(Rte200Test, TheFirstTemperatureIsAlwaysAskedThenCachedForThreeSeconds) {
    RTE200 bath;
    BringUp(bath);
    std::vector<ptysim::Heard> heard;
    bath.RegisterCallback(1, Record, reinterpret_cast<uintptr_t>(&heard));
    sim.On("C\r", Answer::Text("\rOK\r"));
    sim.On("F?\r", Answer::Text("\r 22.50\r"));
    float t = -1;
    EXPECT_EQ(bath.GetTemperature(nullptr), 1u);
    // Never read: the bath is asked, the cache is not trusted.
    EXPECT_EQ(bath.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 22.5f);
    // A reading is two commands, C and then F?. The call with a null pointer before it added none.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"C\r", "F?\r"}));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FLOAT_EQ(heard[0].value, 22.5f);

    sim.On("F?\r", Answer::Text("\r 23.00\r"));
    EXPECT_EQ(bath.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 22.5f);
    EXPECT_EQ(sim.Commands().size(), 2u);
    fast.Sleep(std::chrono::milliseconds(3000));
    EXPECT_EQ(bath.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 23.0f);
    // The stale reading is replaced by a complete new one, so C is sent again and the count goes
    // from 2 to 4.
    EXPECT_EQ(sim.Commands().size(), 4u);

    // A second bath does not answer from the first one's reading.
    bath.Close();
    RTE200 other;
    BringUp(other);
    sim.On("F?\r", Answer::Text("\r 24.00\r"));
    // Little time has passed since the first bath read 23, so a cache shared between the objects
    // would answer 23 here.
    EXPECT_EQ(other.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 24.0f);
}

TEST_F(Rte200Test, ImpossibleOrMissingTemperaturesFail) {
    RTE200 bath;
    BringUp(bath);
    sim.On("C\r", Answer::Text("\rOK\r"));
    // Below absolute zero, so the number parses well but cannot be a temperature.
    sim.On("F?\r", Answer::Text("\r-300.0\r"));
    float t = 5;
    EXPECT_EQ(bath.GetTemperature(&t), rc::kBathGetTemperature);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(sim.Commands().size(), 7u); // Celsius, then six tries

    // A silent bath: each reply is waited for 1000 ms.
    sim.ClearLog();
    sim.On("C\r", Answer::Silence());
    EXPECT_EQ(bath.GetTemperature(&t), rc::kBathGetTemperature);
    // No answer is scripted for S20, which the simulator treats as silence.
    EXPECT_EQ(bath.SetSetpoint(20.0f), rc::kBathSetSetpoint);
}

// ---- RTE111

namespace {

// Commands end with CR; the connection check "SN" comes without one.
size_t Rte111Framer(const std::string& pending) {
    // The check has to be cut at two bytes, since no CR will follow to end it. While only the S is
    // in, this does not match and CrFramer reports an incomplete command.
    if (pending.rfind("SN", 0) == 0)
        return 2;
    return ptysim::CrFramer(pending);
}

class Rte111Test : public SimulatedPortTest {
protected:
    Rte111Test() { sim.On("SN", Answer::Text("!\r")); }

    void BringUp(RTE111& bath) { SimulatedPortTest::BringUp(bath, 2, sim); }

    PtySimulator sim{Rte111Framer};
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM2", sim.Path()}}};
};

} // namespace

TEST_F(Rte111Test, CommandsCarryTwoDecimalsAndAreAcknowledged) {
    RTE111 bath;
    EXPECT_EQ(bath.GetName(), std::string("RTE111"));
    BringUp(bath);
    EXPECT_TRUE(bath.IsConnected());
    // This SN comes from the IsConnected call just above; the one sent during initialisation is no
    // longer in the log.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"SN"}));
    sim.ClearLog();
    std::vector<ptysim::Heard> heard;
    bath.RegisterCallback(0, Record, reinterpret_cast<uintptr_t>(&heard));
    sim.On("SS25.50\r", Answer::Text("!\r"));
    EXPECT_EQ(bath.SetSetpoint(25.5f), 0u);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"SS25.50\r"}));
    EXPECT_EQ(heard.size(), 1u);

    sim.On("RT\r", Answer::Text("21.75\r"));
    sim.On("RR\r", Answer::Text("1\r"));
    float t = 0;
    EXPECT_EQ(bath.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 21.75f);
    int probe = 0;
    EXPECT_EQ(bath.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 1);
    EXPECT_EQ(bath.SetProbe(3), rc::kBathIllegalProbe);
    // Even a probe number goes out with two decimals.
    sim.On("Sr1.00\r", Answer::Text("!\r"));
    EXPECT_EQ(bath.SetProbe(1), 0u);
}

TEST_F(Rte111Test, RefusalsAreTriedFiveTimesEachAfterALoneCr) {
    RTE111 bath;
    BringUp(bath);
    sim.On("SH80.00\r", Answer::Text("?\r"));
    EXPECT_EQ(bath.SetHighLimit(80.0f), rc::kBathSetHighLimit);
    // Five tries with a lone CR between each two make nine commands, the count that the refused
    // query further down is checked against.
    std::vector<std::string> expected = {"SH80.00\r"};
    for (int i = 1; i < 5; ++i) {
        expected.push_back("\r");
        expected.push_back("SH80.00\r");
    }
    EXPECT_EQ(sim.Commands(), expected);
    // The refused 80 was not stored.
    EXPECT_FLOAT_EQ(bath.GetHighLimitValue(), 95.0f);

    sim.ClearLog();
    sim.On("RL\r", Answer::Text("?\r"));
    float low = 0;
    EXPECT_EQ(bath.GetLowLimit(&low), rc::kBathGetLowLimit);
    EXPECT_EQ(sim.Commands().size(), 9u);

    // A refusal once, then the answer.
    sim.ClearLog();
    // Used up by the first RS. The lone CR after it has no answer scripted, and the repeated RS
    // gets the standing 30.00.
    sim.Queue(Answer::Text("?\r"));
    sim.On("RS\r", Answer::Text("30.00\r"));
    EXPECT_EQ(bath.GetSetpoint(&low), 0u);
    EXPECT_FLOAT_EQ(low, 30.0f);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"RS\r", "\r", "RS\r"}));
}

TEST_F(Rte111Test, ASilentBathIsNotConnected) {
    // Replaces the fixture's standing acknowledgement before the bath is created.
    sim.On("SN", Answer::Silence());
    RTE111 bath;
    bath.SetPort(2);
    // Opening the port is enough for Initialise to succeed; IsInitialised also needs an answer
    // from the bath.
    EXPECT_TRUE(bath.Initialise());
    EXPECT_FALSE(bath.IsInitialised());
}

// ---- RTE7

namespace {

class Rte7Test : public SimulatedPortTest {
protected:
    void BringUp(RTE7& bath) { SimulatedPortTest::BringUp(bath, 3, sim); }

    // Answers frames from values of its own; a queued answer replaces that for one command. It
    // comes before ports, which needs its path.
    Rte7Simulator sim;
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM3", sim.Path()}}};
};

} // namespace

TEST_F(Rte7Test, InitialisationEnablesTheBathOnce) {
    RTE7 bath;
    EXPECT_EQ(bath.GetName(), std::string("RTE7"));
    bath.SetPort(3);
    EXPECT_TRUE(bath.IsInitialised());
    EXPECT_TRUE(bath.IsEnabled());
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{rte::EnableFrame(),
                                                        rte::ReadFrame(rte::kReadTemperature)}));
    bath.Close();
    sim.ClearLog();
    // The object remembers across Close that the bath is enabled, so coming up again takes a
    // temperature read and no second enable frame.
    EXPECT_TRUE(bath.IsInitialised());
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{rte::ReadFrame(rte::kReadTemperature)}));
}

TEST_F(Rte7Test, ReadsAndWritesUseTheirCommands) {
    RTE7 bath;
    BringUp(bath);
    std::vector<ptysim::Heard> heard;
    bath.RegisterCallback(1, Record, reinterpret_cast<uintptr_t>(&heard));
    // The simulator holds raw tenths: 250 reads as 25.0, and the 37.5 written below arrives as
    // 375.
    sim.SetValue(rte::kReadTemperature, 250);
    float t = 0;
    EXPECT_EQ(bath.GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 25.0f);
    EXPECT_EQ(sim.Received(), Bytes({0xCA, 0x00, 0x01, 0x20, 0x00, 0xDE}));
    EXPECT_EQ(heard.size(), 1u);

    EXPECT_EQ(bath.SetSetpoint(37.5f), 0u);
    // Looked up under the read command although it was written with the write command: the
    // simulator keeps one value for both.
    EXPECT_EQ(sim.Value(rte::kReadSetpoint), 375);
    EXPECT_EQ(bath.GetSetpoint(&t), 0u);
    EXPECT_FLOAT_EQ(t, 37.5f);
    EXPECT_EQ(bath.SetHighLimit(90.0f), 0u);
    EXPECT_FLOAT_EQ(bath.GetHighLimitValue(), 90.0f);
    EXPECT_EQ(bath.SetLowLimit(5.0f), 0u);
    EXPECT_EQ(bath.GetLowLimit(&t), 0u);
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_EQ(sim.Value(rte::kReadHighLimit), 900);

    // The probe is a setting of the driver only.
    sim.ClearLog();
    EXPECT_EQ(bath.SetProbe(1), 0u);
    EXPECT_EQ(bath.SetProbe(2), rc::kBathIllegalProbe);
    int probe = 0;
    EXPECT_EQ(bath.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 1);
    // Setting, refusing and reading the probe sent no byte.
    EXPECT_EQ(sim.Received(), "");
}

TEST_F(Rte7Test, DamagedShortOrMissingRepliesFail) {
    RTE7 bath;
    BringUp(bath);
    std::string damaged = Rte7Simulator::ValueReply(0x20, 0x10, 250);
    damaged.back() ^= 1;
    sim.Queue(Answer::Text(damaged));
    float t = 7;
    EXPECT_EQ(bath.GetTemperature(&t), rc::kBathGetTemperature);
    // Cut after six bytes, in the middle of the data, so neither the value nor the checksum is
    // complete.
    sim.Queue(Answer::Text(Rte7Simulator::ValueReply(0x20, 0x10, 250).substr(0, 6)));
    EXPECT_EQ(bath.GetTemperature(&t), rc::kBathGetTemperature);
    sim.Queue(Answer::Silence());
    EXPECT_EQ(bath.GetHighLimit(&t), rc::kBathGetHighLimit);
    // Three failed reads of different kinds have left the 7 alone.
    EXPECT_EQ(t, 7);

    // A set point echoed wrong is written once more, and fails when the
    // echo stays wrong.
    sim.ClearLog();
    // The echo says 200, or 20.0, where 250 was written. The queue is then empty, so the second
    // write gets the simulator's own matching echo and succeeds.
    sim.Queue(Answer::Text(Rte7Simulator::ValueReply(0xF0, 0x10, 200)));
    EXPECT_EQ(bath.SetSetpoint(25.0f), 0u);
    EXPECT_EQ(sim.Commands().size(), 2u);
    sim.ClearLog();
    sim.Queue(Answer::Text(Rte7Simulator::ValueReply(0xF0, 0x10, 200)));
    sim.Queue(Answer::Text(Rte7Simulator::ValueReply(0xF0, 0x10, 200)));
    EXPECT_EQ(bath.SetSetpoint(25.0f), rc::kBathSetSetpoint);
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{rte::WriteFrame(0xF0, 25.0), rte::WriteFrame(0xF0, 25.0)}));
}

TEST_F(Rte7Test, AnUnansweredEnableIsNoInitialisationFailure) {
    // Both silences are used up by Initialise, in this order, so they have to be queued before the
    // bath is started.
    sim.Queue(Answer::Silence()); // the enable frame
    sim.Queue(Answer::Silence()); // the temperature read
    RTE7 bath;
    bath.SetPort(3);
    EXPECT_TRUE(bath.Initialise());
    EXPECT_FALSE(bath.IsEnabled());
    EXPECT_FALSE(bath.IsInitialised());
    // A bath that answers a temperature read is connected, and taken as
    // enabled.
    EXPECT_TRUE(bath.IsConnected());
    EXPECT_TRUE(bath.IsEnabled());
    EXPECT_TRUE(bath.IsInitialised());
}
