/*
 * Tests CSerial, the port class beneath the line readers: port names, answers while closed,
 * settings, ownership, plain transfer, and line errors. A pseudo-terminal stands in for the line,
 * and FakeLineCounts supplies the error counters that it lacks. The port compares those counters
 * with what it saw before, and it does so separately for events and for TakeCommErrors, so
 * reporting an event does not use up the error. Waits that should time out mostly run on a fake
 * clock, while waits for real bytes need the steady one.
 */
#include "PtySimulator.h"

#include "devices/Serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using ptysim::PtySimulator;
using ptysim::ScopedPortMap;

namespace {

class SerialPortTest : public ::testing::Test {
protected:
    PtySimulator sim{ptysim::CrFramer};
    // Both spellings are needed: opening by number asks for the name with the prefix, opening by
    // text uses the name as given.
    ScopedPortMap ports{{{"COM3", sim.Path()}, {"\\\\.\\COM3", sim.Path()}}};
};

} // namespace

// The device number is one less than the COM number, for 1 to 256 in either letter case. A path
// under /dev passes unchanged unless it climbs out with "..", and whatever else fails gives an
// empty string.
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
    // Starts at 99 to show that a refused write sets the count to zero.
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
    // Closing a port that is not open counts as success.
    EXPECT_EQ(port.Close(), 0);
}

// Numbers 0 and 257 are refused before a name is even looked up, as the empty record shows. 256 is
// within the range and fails only because the resolver finds no path, hence the different code.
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
    // The resolver refers to a local variable, so it must be removed before the test ends. The
    // checks above are EXPECTs, which do not return early and skip this.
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
    // A refused setup changes nothing: the rate stays at 19200.
    EXPECT_EQ(port.Setup(12345, 8, 0, 0), serial::kInvalidParameter);
    EXPECT_EQ(port.GetBaudRate(), 19200);

    // Both calls refuse a value outside their range and leave the current mode in force.
    EXPECT_EQ(port.SetupHandshaking(3), serial::kInvalidArgument);
    EXPECT_EQ(port.SetupReadTimeouts(2), serial::kInvalidArgument);
    EXPECT_EQ(port.GetHandshaking(), 0);
    EXPECT_EQ(port.SetupHandshaking(1), 0);
    EXPECT_EQ(port.GetHandshaking(), 1);
    EXPECT_EQ(port.SetupHandshaking(2), 0);
    EXPECT_EQ(port.GetHandshaking(), 2);

    EXPECT_EQ(port.SetEventChar('>', true), 0);
    EXPECT_EQ(port.GetEventChar(), '>');
    // Setting the event character also switches on its event: 0xC1 with bit 0x02 added is 0xC3.
    EXPECT_EQ(port.GetEventMask(), 0xC3u);

    // Opening again closes the port first and starts from the defaults.
    EXPECT_EQ(port.Open("COM3", 2048, 2048), 0);
    EXPECT_EQ(port.GetBaudRate(), 9600);
    EXPECT_EQ(port.GetHandshaking(), 0);
}

TEST_F(SerialPortTest, APortIsUsedByOneOwnerOnly) {
    // The probe answers 0 for a free port, 1 for a missing one and 2 for one in use. It lets go of
    // the port again, or the open below would fail.
    EXPECT_EQ(ProbeComPort("COM3"), 0);
    EXPECT_EQ(ProbeComPort("COM9"), 1);
    CSerial first;
    ASSERT_EQ(first.Open("COM3", 2048, 2048), 0);
    EXPECT_EQ(ProbeComPort("COM3"), 2);
    CSerial second;
    // Open reports a port in use as 5, not as the probe's 2.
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
    // This overload takes no length: the count comes from the text, three bytes with the carriage
    // return.
    EXPECT_EQ(port.Write("AB\r", &written, 500), 0);
    EXPECT_EQ(written, 3u);
    // The simulator receives on its own time, so its log may be read only after this wait.
    ASSERT_TRUE(sim.WaitForCommands(1));
    EXPECT_EQ(sim.Received(), "AB\r");

    // Non-blocking: at once, with nothing.
    char buffer[8];
    uint32_t got = 99;
    // This is the state after opening; the time limit passed has no effect until blocking reads
    // are set up below.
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
    // Makes sure the stale bytes are in; otherwise the purge could run before they arrive and
    // prove nothing.
    ASSERT_EQ(port.WaitEvent(1000), 0);
    EXPECT_EQ(port.TakeEvent(), serial::kEvRxChar);
    // An event is handed out once; after that the answer is all bits set.
    EXPECT_EQ(port.TakeEvent(), 0xFFFFFFFFu);

    // 1001 bytes with the final carriage return, so that part of them may still be on the way out
    // when the purge runs. That part must reach the line.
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

namespace {

// Line counts that the test sets, handed to the port as the kernel's would
// be. Pseudo-terminals keep none of their own.
class FakeLineCounts {
public:
    // The reader holds a pointer to this object, so tests declare it before the port, which is
    // then destroyed first.
    FakeLineCounts() {
        serial::SetLineCountReader([this](int, serial::LineCounts& out) {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_kept)
                return false;
            // Copied under the lock, so a change to several counters is seen whole or not at all.
            out = m_counts;
            return true;
        });
    }
    ~FakeLineCounts() { serial::SetLineCountReader({}); }
    void Change(const std::function<void(serial::LineCounts&)>& change) {
        std::lock_guard<std::mutex> hold(m_lock);
        change(m_counts);
    }
    // A port whose driver refuses the call.
    void Refuse() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_kept = false;
    }

private:
    std::mutex m_lock;
    bool m_kept = true;
    // Starting above zero exposes a port that reports totals instead of changes since it was
    // opened.
    serial::LineCounts m_counts{7, 5, 3, 1, 2}; // from before the port was opened
};

} // namespace

TEST_F(SerialPortTest, LineErrorsAreThoseCountedSinceTheLastCall) {
    FakeLineCounts counts;
    CSerial port;
    EXPECT_EQ(port.TakeCommErrors(), 0u); // closed
    ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
    EXPECT_EQ(port.TakeCommErrors(), 0u); // nothing since the open

    counts.Change([](serial::LineCounts& c) {
        c.frame += 2;
        c.parity += 1;
    });
    // The answer is a set of error kinds, not a number: two frame errors still give one bit.
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeFrame | serial::kCeRxParity);
    EXPECT_EQ(port.TakeCommErrors(), 0u); // cleared
    EXPECT_EQ(port.LastError(), 0);

    counts.Change([](serial::LineCounts& c) {
        c.overrun += 1;
        c.bufferOverrun += 4;
        c.breaks += 1;
    });
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeOverrun | serial::kCeRxOver | serial::kCeBreak);

    // The kernel's counts wrap around.
    counts.Change([](serial::LineCounts& c) { c.frame = 0xFFFFFFFFu; });
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeFrame);
    // The count is now smaller than before, but in 32 bits 0 minus 0xFFFFFFFF is 1, so one more
    // error is seen. A test for "greater than" would miss it.
    counts.Change([](serial::LineCounts& c) { c.frame = 0; });
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeFrame);

    // Opening again starts from the counts of that moment.
    counts.Change([](serial::LineCounts& c) { c.parity += 3; });
    // The three parity errors were counted before this open, so they are not reported.
    ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
    EXPECT_EQ(port.TakeCommErrors(), 0u);
}

// Follows one port through a chain of steps, where later results depend on errors and bytes left
// over from earlier ones.
TEST_F(SerialPortTest, LineErrorsAndBreaksAreEventsOnce) {
    FakeLineCounts counts;
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    CSerial port;
    ASSERT_EQ(port.Open("COM3", 2048, 2048), 0); // mask: data, break, line error
    EXPECT_EQ(port.WaitEvent(100), serial::kTimeout);

    // Counted while nobody waited: the next wait reports it, once.
    counts.Change([](serial::LineCounts& c) { c.frame += 1; });
    ASSERT_EQ(port.WaitEvent(100), 0);
    EXPECT_EQ(port.TakeEvent(), serial::kEvErr);
    EXPECT_EQ(port.WaitEvent(100), serial::kTimeout);

    counts.Change([](serial::LineCounts& c) {
        c.breaks += 1;
        c.overrun += 1;
    });
    ASSERT_EQ(port.WaitEvent(100), 0);
    EXPECT_EQ(port.TakeEvent(), serial::kEvBreak | serial::kEvErr);
    // Reporting the events clears nothing: the errors stay pending.
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeFrame | serial::kCeBreak | serial::kCeOverrun);

    // An overflowing input queue is no line-status error; an unmasked event
    // is not reported.
    counts.Change([](serial::LineCounts& c) { c.bufferOverrun += 1; });
    EXPECT_EQ(port.WaitEvent(100), serial::kTimeout);
    ASSERT_EQ(port.SetMask(serial::kEvRxChar | serial::kEvBreak), 0);
    counts.Change([](serial::LineCounts& c) { c.parity += 1; });
    EXPECT_EQ(port.WaitEvent(100), serial::kTimeout);

    // Data and an error together (the parity error above was not masked, so
    // it is still to come).
    ASSERT_EQ(port.SetMask(serial::kEvRxChar), 0);
    sim.SendNow("x");
    {
        // The byte needs real time to arrive, so the steady clock covers the fake one for this
        // wait only.
        support::SteadyClock steady;
        support::ScopedClock useSteady(&steady);
        ASSERT_EQ(port.WaitEvent(5000), 0);
    }
    EXPECT_EQ(port.TakeEvent(), serial::kEvRxChar);
    ASSERT_EQ(port.SetMask(serial::kDefaultEventMask), 0);
    ASSERT_EQ(port.WaitEvent(100), 0);
    // The byte was never read, so it raises its event again, now together with the parity error
    // held back by the mask.
    EXPECT_EQ(port.TakeEvent(), serial::kEvRxChar | serial::kEvErr);
}

TEST_F(SerialPortTest, AnErrorWakesAWaitingPort) {
    FakeLineCounts counts;
    CSerial port;
    ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
    // With only line errors in the mask, nothing else can end the wait.
    ASSERT_EQ(port.SetMask(serial::kEvErr), 0);
    // Started after the last ASSERT: returning early with the thread not joined would end the
    // program. The delay lets the wait begin before the error is counted.
    std::thread line([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        counts.Change([](serial::LineCounts& c) { c.parity += 1; });
    });
    // Runs on the real clock; the long limit is only there for a port that is never woken.
    EXPECT_EQ(port.WaitEvent(20000), 0);
    line.join();
    EXPECT_EQ(port.TakeEvent(), serial::kEvErr);
}

TEST_F(SerialPortTest, APortWithoutCountsReportsNoLineErrors) {
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    {
        // A pseudo-terminal keeps no counts of its own.
        CSerial port;
        ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
        EXPECT_EQ(port.TakeCommErrors(), 0u);
        EXPECT_EQ(port.WaitEvent(100), serial::kTimeout);
        // The last error is the time-out itself, not a failure to get the counts.
        EXPECT_EQ(port.LastError(), serial::kTimeout);
    }
    {
        // A driver that refuses the call, also after it once answered.
        FakeLineCounts counts;
        CSerial port;
        ASSERT_EQ(port.Open("COM3", 2048, 2048), 0);
        counts.Change([](serial::LineCounts& c) { c.frame += 1; });
        // The frame error above was counted but can no longer be fetched, so neither the wait nor
        // TakeCommErrors reports it.
        counts.Refuse();
        EXPECT_EQ(port.WaitEvent(100), serial::kTimeout);
        EXPECT_EQ(port.TakeCommErrors(), 0u);
        // Data must still come through when the counts cannot be had.
        sim.SendNow("y");
        support::SteadyClock steady;
        support::ScopedClock useSteady(&steady);
        ASSERT_EQ(port.WaitEvent(5000), 0);
        EXPECT_EQ(port.TakeEvent(), serial::kEvRxChar);
    }
}
