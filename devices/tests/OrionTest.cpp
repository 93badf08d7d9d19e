#include "SyringeSimulators.h"
#include "TempConfigDir.h"

#include "devices/Orion.h"
#include "devices/OrionCodec.h"

#include <gtest/gtest.h>

using ptysim::Answer;
using ptysim::OrionSimulator;

TEST(OrionCodec, MeasurementFields) {
    // What the port's reader makes of a reply: CR and LF gone, commas blank.
    auto read = [](std::string wire) {
        std::string text;
        for (char c : wire.substr(0, wire.find('>')))
            if (c != '\r' && c != '\n')
                text += c == ',' ? ' ' : c;
        return text;
    };
    orion::Measurement m =
        orion::ParseMeasurement(read(OrionSimulator::MeasurementReply("7.012", "-12.5")));
    EXPECT_EQ(m.count, 4);
    EXPECT_FLOAT_EQ(m.values[0], 7.012f);
    EXPECT_FLOAT_EQ(m.values[1], -12.5f);
    EXPECT_FLOAT_EQ(m.values[2], 25.0f);

    m = orion::ParseMeasurement(read(OrionSimulator::MeasurementReply("7.0", "mV")));
    EXPECT_EQ(m.count, 1); // the second field is no number: it and the rest stay 0
    EXPECT_FLOAT_EQ(m.values[1], 0.0f);
    EXPECT_FLOAT_EQ(m.values[2], 0.0f);
    EXPECT_EQ(orion::ParseMeasurement("GETMEAS a b c").count, 0);
    EXPECT_EQ(orion::ParseMeasurement("").count, 0);

    std::array<std::string, 3> ids = {"x", "y", "z"};
    orion::ParseSystem("SYSTEM A211 2.61", ids);
    EXPECT_EQ(ids, (std::array<std::string, 3>{"A211", "2.61", "z"}));

    EXPECT_EQ(orion::PortNumberFromSetting("COM7"), 7);
    EXPECT_EQ(orion::PortNumberFromSetting("COM"), 0);
    EXPECT_EQ(orion::PortNumberFromSetting("COM12"), 12);
    EXPECT_EQ(orion::PortNumberFromSetting("/dev/ttyS0"), -1);
}

namespace {

class OrionTest : public ::testing::Test {
protected:
    ptysim::FastClock fast{5};
    support::ScopedClock useFast{&fast};
    TempConfigDir config;
    OrionSimulator sim;
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM7", sim.Path()}}};
};

} // namespace

TEST_F(OrionTest, StartsOnTheConfiguredPortAndGreetsTheMeter) {
    config.Write("Devices/Orion.conf", "# meter\r\nPort:COM7\r\n");
    Orion meter;
    EXPECT_EQ(std::string(meter.GetName()), "Orion");
    EXPECT_TRUE(meter.IsConnected());
    EXPECT_EQ(meter.GetPortNumber(), 7);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"SYSTEM\r", "SetSCV \r"}));
    EXPECT_EQ(meter.GetIdentification(), (std::array<std::string, 3>{"A211", "2.61", "X12345"}));
    EXPECT_EQ(meter.Open(7), 0u); // already open: nothing more
    EXPECT_EQ(sim.Commands().size(), 2u);

    EXPECT_EQ(meter.ReadMeasurement(), 0u);
    EXPECT_EQ(sim.Commands().back(), "GETMEAS\r");
    EXPECT_FLOAT_EQ(meter.GetFirstReading(), 7.012f);
    EXPECT_FLOAT_EQ(meter.GetSecondReading(), -12.5f);

    EXPECT_EQ(meter.Close(), 0u);
    EXPECT_FALSE(meter.IsConnected());
    EXPECT_EQ(meter.ReadMeasurement(), rc::kNotConnected);
    EXPECT_EQ(meter.Reconnect(), 0u);
    EXPECT_TRUE(meter.IsConnected());
}

TEST_F(OrionTest, AFailedReadingKeepsTheLastGoodOne) {
    config.Write("Devices/Orion.conf", "Port:COM7\r\n");
    Orion meter;
    ASSERT_TRUE(meter.IsConnected());
    ASSERT_EQ(meter.ReadMeasurement(), 0u);

    sim.Queue(Answer::Silence());
    EXPECT_EQ(meter.ReadMeasurement(), rc::kRs232Timeout);
    EXPECT_FLOAT_EQ(meter.GetFirstReading(), 7.012f);
    EXPECT_FLOAT_EQ(meter.GetSecondReading(), -12.5f);

    // A prompt without a reading in front of it.
    sim.Queue(Answer::Text("GETMEAS\r\nERR 12\r\n>"));
    EXPECT_EQ(meter.ReadMeasurement(), rc::kRs232Read);
    EXPECT_FLOAT_EQ(meter.GetFirstReading(), 7.012f);

    sim.SetReadings("6.5", "3.25");
    EXPECT_EQ(meter.ReadMeasurement(), 0u);
    EXPECT_FLOAT_EQ(meter.GetFirstReading(), 6.5f);
    EXPECT_FLOAT_EQ(meter.GetSecondReading(), 3.25f);
}

TEST_F(OrionTest, PortsThatCannotBeOpened) {
    Orion meter;
    EXPECT_EQ(meter.Open(0), rc::kComPortNumber);
    EXPECT_EQ(meter.Open(256), rc::kComPortNumber);
    EXPECT_EQ(meter.Open(9), rc::kRs232Error); // no such port

    // A file naming "COM" without digits is port 0: refused; Initialise
    // still answers true and the meter reads as not connected.
    config.Write("Devices/Orion.conf", "Port:COM\r\n");
    Orion unnumbered;
    EXPECT_TRUE(unnumbered.Initialise());
    EXPECT_FALSE(unnumbered.IsConnected());
    EXPECT_EQ(unnumbered.GetPortNumber(), -1);
    EXPECT_EQ(unnumbered.QuerySystem(), rc::kNotConnected);

    // A meter that does not answer its greeting.
    config.Write("Devices/Orion.conf", "Port:COM7\r\n");
    sim.Queue(Answer::Silence());
    Orion silent;
    EXPECT_EQ(silent.Open(7), rc::kRs232Error);
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"SYSTEM\r"});
}

TEST_F(OrionTest, WritesItsConfigurationFile) {
    config.Write("Devices/Orion.conf", "Port:COM7\r\n");
    Orion meter;
    ASSERT_TRUE(meter.IsConnected());
    EXPECT_EQ(meter.WriteConfig(), 0u);
    EXPECT_EQ(config.Read("Devices/Orion.conf"),
              "#\r\n# Thermo Orion Configuration File\r\n#\r\n"
              "# THIS IS AN AUTOMATICALLY GENERATED FILE\r\n#     **** DO NOT EDIT ****\r\n#\r\n"
              "Port:COM7\r\n\r\n");
    int calls = 0;
    auto count = [](uintptr_t c, uintptr_t, uintptr_t) { ++*reinterpret_cast<int*>(c); };
    EXPECT_NE(meter.RegisterCallback(0, count, reinterpret_cast<uintptr_t>(&calls)), 0);
    EXPECT_EQ(meter.RegisterCallback(1, count, reinterpret_cast<uintptr_t>(&calls)), 0);
    meter.ReadMeasurement(); // the measurement channel is never fired
    EXPECT_EQ(calls, 0);
    EXPECT_NE(meter.UnregisterCallback(0, count, reinterpret_cast<uintptr_t>(&calls)), 0);
}
