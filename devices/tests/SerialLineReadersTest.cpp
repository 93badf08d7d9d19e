#include "PtySimulator.h"

#include "devices/SerialLineReaders.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

using ptysim::Answer;
using ptysim::PtySimulator;
using ptysim::ScopedPortMap;

namespace {

class LineReaderTest : public ::testing::Test {
protected:
    PtySimulator sim{ptysim::CrFramer};
    ScopedPortMap ports{{{"COM4", sim.Path()}}};
};

// Waits in real time until input has arrived, whatever clock is installed.
bool InputArrives(CSerial& port) {
    support::SteadyClock steady;
    support::ScopedClock useSteady(&steady);
    return port.WaitEvent(1000) == 0;
}

} // namespace

TEST_F(LineReaderTest, StarReplyEndsAtThePrompt) {
    StarSerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    sim.Queue(Answer::Split({"7.00,m", "V\r\n>", "rest"}, 3));
    ASSERT_EQ(port.WriteText("GETMEAS\r"), 0);
    std::string text = "old";
    EXPECT_EQ(port.ReadReply(text), 0);
    EXPECT_EQ(text, "7.00 mV");
    EXPECT_EQ(sim.Received(), "GETMEAS\r");
}

TEST_F(LineReaderTest, TextReadersAtTheirLimit) {
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    {
        StarSerial star;
        ASSERT_EQ(star.Open("COM4"), 0);
        sim.SendNow("7.0");
        ASSERT_TRUE(InputArrives(star));
        std::string text;
        EXPECT_EQ(star.ReadReply(text), serial::kReplyTimeout);
        EXPECT_EQ(text, "7.0");
    }
    {
        RTESerial rte;
        ASSERT_EQ(rte.Open("COM4"), 0);
        sim.SendNow("12.3\r\n");
        ASSERT_TRUE(InputArrives(rte));
        std::string text = "old";
        EXPECT_EQ(rte.ReadLines(text), serial::kReplyTimeout);
        EXPECT_EQ(text, "");
    }
    {
        QnwSerial qnw;
        ASSERT_EQ(qnw.Open("COM4"), 0);
        sim.SendNow("[F1 CT +25");
        ASSERT_TRUE(InputArrives(qnw));
        std::string text = "old";
        EXPECT_EQ(qnw.ReadReply(text), serial::kReplyTimeout);
        EXPECT_EQ(text, "old");
    }
    {
        CSerialEx ex;
        ASSERT_EQ(ex.Open("COM4"), 0);
        std::string text = "old";
        EXPECT_EQ(ex.ReadLines(text), serial::kReplyTimeout);
        EXPECT_EQ(text, "");
        char buffer[16];
        uint32_t got = 9;
        EXPECT_EQ(ex.receive(buffer, sizeof buffer, &got, 1000, 100), serial::kTimeout);
        EXPECT_EQ(got, 0u);
    }
}

TEST_F(LineReaderTest, RteLinesTurnCarriageReturnsIntoLineFeeds) {
    RTESerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    sim.SendNow("A\rB\r\xFF");
    std::string text;
    EXPECT_EQ(port.ReadLines(text), 0);
    EXPECT_EQ(text, "A\nB\n");
}

TEST_F(LineReaderTest, QnwReplyStopsAtTheBracket) {
    QnwSerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    sim.SendNow("[F1 CT +25.00]\r");
    std::string text;
    EXPECT_EQ(port.ReadReply(text), 0);
    EXPECT_EQ(text, "[F1 CT +25.00]\n");
    // The CR after the bracket is still waiting.
    char c = 0;
    uint32_t got = 0;
    ASSERT_TRUE(InputArrives(port));
    EXPECT_EQ(port.CSerial::Read(&c, 1, &got, 100), 0);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(c, '\r');
}

TEST_F(LineReaderTest, BlockArrivingInPiecesIsCollected) {
    NCSerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    sim.Queue(Answer::Split({"0123456789", "ABCD"}, 20));
    ASSERT_EQ(port.Write("R\r", 2), 0);
    char block[14];
    uint32_t got = 0;
    EXPECT_EQ(port.ReadBlock(block, 14, &got), 0);
    EXPECT_EQ(got, 14u);
    EXPECT_EQ(std::string(block, 14), "0123456789ABCD");

    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    sim.SendNow("0123456789");
    ASSERT_TRUE(InputArrives(port));
    EXPECT_EQ(port.ReadBlock(block, 14, &got), serial::kReadError);
    EXPECT_EQ(got, 10u);
}

TEST_F(LineReaderTest, ReceiveReadsUntilTheLineFallsSilent) {
    CSerialEx port;
    ASSERT_EQ(port.Open("COM4"), 0);
    sim.Queue(Answer::Split({"\x01j", "05abcde"}, 5));
    ASSERT_EQ(port.WriteText("Q\r"), 0);
    char buffer[256];
    uint32_t got = 0;
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 1000, 50), 0);
    EXPECT_EQ(std::string(buffer, got), "\x01j05abcde");
}

TEST_F(LineReaderTest, OpenProbesThePortFirst) {
    CSerialEx absent;
    EXPECT_EQ(absent.Open("COM7"), 1);
    EXPECT_FALSE(absent.IsOpen());
    CSerialEx first;
    ASSERT_EQ(first.Open("COM4"), 0);
    CSerialEx second;
    EXPECT_EQ(second.Open("COM4"), 2);
    EXPECT_EQ(first.Close(), 0);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Open("COM4"), 0);
}

TEST_F(LineReaderTest, ReceiveReportsALineErrorAsAReadingError) {
    serial::LineCounts counts{};
    std::mutex lock;
    serial::SetLineCountReader([&](int, serial::LineCounts& out) {
        std::lock_guard<std::mutex> hold(lock);
        out = counts;
        return true;
    });
    struct Restore {
        ~Restore() { serial::SetLineCountReader({}); }
    } restore;
    auto change = [&](auto how) {
        std::lock_guard<std::mutex> hold(lock);
        how(counts);
    };
    CSerialEx port;
    ASSERT_EQ(port.Open("COM4"), 0);
    char buffer[16];
    uint32_t got = 9;

    // A line error: a reading error, and the errors are cleared.
    change([](serial::LineCounts& c) { c.frame += 1; });
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 5000, 50), serial::kReadError);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.LastError(), serial::kReadError);
    EXPECT_EQ(port.TakeCommErrors(), 0u);

    // A break: a reading error too, but what was counted stays pending.
    change([](serial::LineCounts& c) {
        c.breaks += 1;
        c.parity += 1;
    });
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 5000, 50), serial::kReadError);
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeBreak | serial::kCeRxParity);

    // Data that came with an error is read as data.
    sim.SendNow("ok\r");
    ASSERT_TRUE(InputArrives(port));
    change([](serial::LineCounts& c) { c.overrun += 1; });
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 5000, 50), 0);
    EXPECT_EQ(std::string(buffer, got), "ok\r");
}
