#include "PtySimulator.h"

#include "devices/Serial.h"

#include <gtest/gtest.h>

#include <string>

using ptysim::PtySimulator;
using ptysim::ScopedPortMap;

namespace {

class SerialPortTest : public ::testing::Test {
protected:
    PtySimulator sim{ptysim::CrFramer};
    ScopedPortMap ports{{{"COM3", sim.Path()}, {"\\\\.\\COM3", sim.Path()}}};
};

} // namespace

TEST(SerialPortNames, DefaultMappingOfComNames) {
    EXPECT_EQ(serial::DefaultPortPath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(serial::DefaultPortPath("\\\\.\\COM256"), "/dev/ttyS255");
    EXPECT_EQ(serial::DefaultPortPath("com2"), "/dev/ttyS1");
    EXPECT_EQ(serial::DefaultPortPath("/dev/ttyUSB0"), "/dev/ttyUSB0");
    for (const char* bad :
         {"COM0", "COM257", "COM", "COM1x", "/etc/passwd", "/dev/../etc/passwd", "port", ""})
        EXPECT_EQ(serial::DefaultPortPath(bad), "") << bad;
}

TEST(SerialPortClosed, EveryOperationAnswersNotOpen) {
    CSerial port;
    char buffer[4];
    uint32_t count = 99;
    EXPECT_EQ(port.Setup(9600, 8, 0, 0), 6);
    EXPECT_EQ(port.SetMask(1), 6);
    EXPECT_EQ(port.SetEventChar('x', true), 6);
    EXPECT_EQ(port.WaitEvent(10), 6);
    EXPECT_EQ(port.SetupHandshaking(0), 6);
    EXPECT_EQ(port.SetupReadTimeouts(0), 6);
    EXPECT_EQ(port.Write("abc", &count, 10), 6);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.Read(buffer, 4, &count, 10), 6);
    EXPECT_EQ(port.Purge(), 6);
    EXPECT_EQ(port.LastError(), 6);
    EXPECT_EQ(port.GetBaudRate(), -1);
    EXPECT_EQ(port.GetDataBits(), -1);
    EXPECT_EQ(port.GetParity(), -1);
    EXPECT_EQ(port.GetStopBits(), -1);
    EXPECT_EQ(port.GetHandshaking(), -1);
    EXPECT_EQ(port.GetEventMask(), 0u);
    EXPECT_EQ(port.GetEventChar(), 0);
    EXPECT_EQ(port.LastError(), 6);
    EXPECT_EQ(port.Close(), 0);
}

TEST(SerialPortClosed, PortNumbersOutsideTheRangeAreRefused) {
    std::string asked;
    serial::SetPortResolver([&](const std::string& name) {
        asked = name;
        return std::string();
    });
    CSerial port;
    EXPECT_EQ(port.Open(0, 2048, 2048), 1);
    EXPECT_EQ(port.Open(257, 2048, 2048), 1);
    EXPECT_EQ(asked, "");
    EXPECT_EQ(port.Open(256, 2048, 2048), 2); // no such port
    EXPECT_EQ(asked, "\\\\.\\COM256");
    EXPECT_FALSE(port.IsOpen());
    serial::SetPortResolver({});
}

TEST_F(SerialPortTest, OpenAppliesTheDefaults) {
    CSerial port;
    ASSERT_EQ(port.Open(3, 2048, 2048), 0);
    EXPECT_EQ(port.GetBaudRate(), 9600);
    EXPECT_EQ(port.GetDataBits(), 8);
    EXPECT_EQ(port.GetParity(), 0);
    EXPECT_EQ(port.GetStopBits(), 0);
    EXPECT_EQ(port.GetHandshaking(), 0);
    EXPECT_EQ(port.GetEventMask(), 0xC1u);

    EXPECT_EQ(port.Setup(19200, 7, 2, 2), 0);
    EXPECT_EQ(port.GetBaudRate(), 19200);
    EXPECT_EQ(port.GetParity(), 2);
    EXPECT_EQ(port.Setup(12345, 8, 0, 0), serial::kInvalidParameter);
    EXPECT_EQ(port.GetBaudRate(), 19200);

    EXPECT_EQ(port.SetupHandshaking(3), serial::kInvalidArgument);
    EXPECT_EQ(port.SetupReadTimeouts(2), serial::kInvalidArgument);
    EXPECT_EQ(port.GetHandshaking(), 0);
    EXPECT_EQ(port.SetupHandshaking(1), 0);
    EXPECT_EQ(port.GetHandshaking(), 1);
    EXPECT_EQ(port.SetupHandshaking(2), 0);
    EXPECT_EQ(port.GetHandshaking(), 2);

    EXPECT_EQ(port.SetEventChar('>', true), 0);
    EXPECT_EQ(port.GetEventChar(), '>');
    EXPECT_EQ(port.GetEventMask(), 0xC3u);

    // Opening again closes the port first and starts from the defaults.
    EXPECT_EQ(port.Open("COM3", 2048, 2048), 0);
    EXPECT_EQ(port.GetBaudRate(), 9600);
    EXPECT_EQ(port.GetHandshaking(), 0);
}

TEST_F(SerialPortTest, APortIsUsedByOneOwnerOnly) {
    EXPECT_EQ(ProbeComPort("COM3"), 0);
    EXPECT_EQ(ProbeComPort("COM9"), 1);
    CSerial first;
    ASSERT_EQ(first.Open("COM3", 2048, 2048), 0);
    EXPECT_EQ(ProbeComPort("COM3"), 2);
    CSerial second;
    EXPECT_EQ(second.Open("COM3", 2048, 2048), 5);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_EQ(ProbeComPort("COM3"), 0);
    EXPECT_EQ(second.Open("COM3", 2048, 2048), 0);
}

TEST_F(SerialPortTest, WritesReachTheLineAndReadsAreBounded) {
    CSerial port;
    ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
    uint32_t written = 0;
    EXPECT_EQ(port.Write("AB\r", &written, 500), 0);
    EXPECT_EQ(written, 3u);
    ASSERT_TRUE(sim.WaitForCommands(1));
    EXPECT_EQ(sim.Received(), "AB\r");

    // Non-blocking: at once, with nothing.
    char buffer[8];
    uint32_t got = 99;
    EXPECT_EQ(port.Read(buffer, 8, &got, 500), 0);
    EXPECT_EQ(got, 0u);

    // Blocking with nothing arriving: the time-out, no bytes.
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    ASSERT_EQ(port.SetupReadTimeouts(1), 0);
    EXPECT_EQ(port.Read(buffer, 8, &got, 500), serial::kTimeout);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.LastError(), serial::kTimeout);
    EXPECT_EQ(port.WaitEvent(200), serial::kTimeout);
}

TEST_F(SerialPortTest, PurgeDropsStaleInputButKeepsWhatWasWritten) {
    CSerial port;
    ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
    sim.SendNow("stale");
    ASSERT_EQ(port.WaitEvent(1000), 0);
    EXPECT_EQ(port.TakeEvent(), serial::kEvRxChar);
    EXPECT_EQ(port.TakeEvent(), 0xFFFFFFFFu);

    std::string big(1000, 'x');
    big += '\r';
    uint32_t written = 0;
    ASSERT_EQ(port.Write(big.data(), uint32_t(big.size()), &written, 500), 0);
    EXPECT_EQ(port.Purge(), 0);
    ASSERT_TRUE(sim.WaitForCommands(1));
    EXPECT_EQ(sim.Received(), big);

    char buffer[8];
    uint32_t got = 99;
    EXPECT_EQ(port.Read(buffer, 8, &got, 100), 0);
    EXPECT_EQ(got, 0u);
}
