/*
 * Tests the reader classes built on the serial port, each with its own rule for where a reply
 * ends, against a simulated instrument on COM4. The first tests take the classes one by one:
 * framing, what is left in the output at the time limit, opening, and line errors. The last test
 * wraps them in a common set of functions and runs them all through the same situations around a
 * write. Time limits are run on a fake or speeded-up clock where possible, but bytes cross the
 * pseudo-terminal in real time, so a test waits for them on the steady clock first.
 */
#include "PtySimulator.h"

#include "devices/SerialLineReaders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ptysim::Answer;
using ptysim::PtySimulator;
using ptysim::ScopedPortMap;

namespace {

class LineReaderTest : public ::testing::Test {
protected:
    // Commands end with a carriage return here. The simulator is declared before the port map,
    // which needs its path.
    PtySimulator sim{ptysim::CrFramer};
    ScopedPortMap ports{{{"COM4", sim.Path()}}};
};

// Waits in real time until input has arrived, whatever clock is installed.
bool InputArrives(CSerial& port) {
    // The caller's clock is back in place on return. The wait only reports the input and takes no
    // bytes, so the reader under test still finds them all.
    support::SteadyClock steady;
    support::ScopedClock useSteady(&steady);
    return port.WaitEvent(1000) == 0;
}

// The real clock, but each of the next few readings of it holds the reading
// thread for a while first, as a machine busy with other work does: the
// instrument's answer to a command just written lands while the writer is
// still busy with the write.
class HeldUpClock : public support::SteadyClock {
public:
    HeldUpClock(int readings, std::chrono::milliseconds hold) : m_left(readings), m_hold(hold) {}
    TimePoint Now() override {
        // The counter's old value decides: with 2 readings, the first sees 2 and the second 1, and
        // both sleep; the third sees 0 and passes. It is atomic because more than one thread may
        // read the clock.
        if (m_left.fetch_sub(1) > 0)
            std::this_thread::sleep_for(m_hold);
        // Read after the sleep, so the time returned includes the hold.
        return SteadyClock::Now();
    }

private:
    std::atomic<int> m_left;
    std::chrono::milliseconds m_hold;
};

// One line class as its drivers use it: open, write a command, read the
// reply in the class's framing.
struct ReplyLine {
    // All four functions work on one shared port, which lives as long as any of them does.
    std::function<int32_t(const std::string&)> open;
    std::function<int32_t(const std::string&)> write;
    std::function<int32_t(std::string&)> read;
    std::function<bool()> inputArrives;
};

// One row of the table for the last test. The two replies must differ in content, or taking the
// late one for the right one would go unnoticed.
struct LineKind {
    const char* name;
    std::string reply;     // the instrument's answer, as sent
    std::string text;      // the answer as the reader returns it
    std::string lateReply; // another answer of the same shape
    int32_t noReply;       // the reader's status when no answer comes
    // Builds a new, unopened port at each call, so no state passes from one situation to the next.
    std::function<ReplyLine()> make;
};

// Turns a port class and its read call into a table row. The port type is named by the caller; the
// reader's type is deduced.
template <class Port, class Reader>
LineKind Kind(const char* name, std::string reply, std::string text, std::string lateReply,
              int32_t noReply, Reader reader) {
    auto make = [reader] {
        // A shared pointer, because std::function needs copyable callables and each of the lambdas
        // below must reach the same port.
        auto port = std::make_shared<Port>();
        ReplyLine line;
        line.open = [port](const std::string& device) { return port->Open(device); };
        line.write = [port](const std::string& command) { return port->WriteText(command); };
        line.read = [port, reader](std::string& out) { return reader(*port, out); };
        line.inputArrives = [port] { return InputArrives(*port); };
        return line;
    };
    return {name, std::move(reply), std::move(text), std::move(lateReply), noReply, make};
}

// CSerialEx has two rows because it has two ways of reading. The reply and the returned text
// differ where a class edits its input: StarSerial turns "7.00,mV" into "7.00 mV" and drops the
// line end and prompt.
std::vector<LineKind> LineKinds() {
    using serial::kReadError;
    using serial::kReplyTimeout;
    return {
        Kind<StarSerial>("StarSerial", "7.00,mV\r\n>", "7.00 mV", "6.50,mV\r\n>", kReplyTimeout,
                         [](StarSerial& p, std::string& out) { return p.ReadReply(out); }),
        Kind<CSerialEx>("CSerialEx lines", "+21.50\r", "+21.50\n", "+19.00\r", kReplyTimeout,
                        [](CSerialEx& p, std::string& out) { return p.ReadLines(out); }),
        Kind<CSerialEx>("CSerialEx receive", "\x01j05abcde", "\x01j05abcde", "\x01j05vwxyz",
                        serial::kTimeout,
                        [](CSerialEx& p, std::string& out) {
                            char buffer[64];
                            uint32_t got = 0;
                            // This call looks for no end mark; a silent line ends the reply, so
                            // the bytes come back unchanged.
                            int32_t status = p.receive(buffer, sizeof buffer, &got, 1000, 50);
                            out.assign(buffer, got);
                            return status;
                        }),
        Kind<QnwSerial>("QnwSerial", "[F1 CT +25.00]\r", "[F1 CT +25.00]\n", "[F1 CT +19.00]\r",
                        kReplyTimeout,
                        [](QnwSerial& p, std::string& out) { return p.ReadReply(out); }),
        Kind<NCSerial>("NCSerial", "0123456789ABCD", "0123456789ABCD", "9876543210ZYXW", kReadError,
                       [](NCSerial& p, std::string& out) {
                           // The block is exactly as long as the reply, and only the byte count
                           // ends it. Stale bytes would therefore shift it: with "9.9," left in
                           // front, the block would read "9.9,0123456789".
                           char block[14];
                           uint32_t got = 0;
                           int32_t status = p.ReadBlock(block, sizeof block, &got);
                           out.assign(block, got);
                           return status;
                       }),
    };
}

} // namespace

TEST_F(LineReaderTest, StarReplyEndsAtThePrompt) {
    StarSerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    // The prompt sits inside the second piece, so the reader must join pieces and then stop;
    // "rest" must not show up in the text.
    sim.Queue(Answer::Split({"7.00,m", "V\r\n>", "rest"}, 3));
    ASSERT_EQ(port.WriteText("GETMEAS\r"), 0);
    std::string text = "old";
    EXPECT_EQ(port.ReadReply(text), 0);
    EXPECT_EQ(text, "7.00 mV");
    EXPECT_EQ(sim.Received(), "GETMEAS\r");
}

// At the time limit the classes treat the caller's string differently: StarSerial hands over the
// part received, RTESerial and CSerialEx empty it, and QnwSerial leaves it as it was. Callers that
// look at the text after a time-out depend on this.
TEST_F(LineReaderTest, TextReadersAtTheirLimit) {
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    {
        // Each reader has a scope of its own, so that its port is closed before the next one opens
        // COM4.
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
        // Even a complete line runs into the limit, because RTESerial waits for the 0xFF byte that
        // ends a reply.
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
        // Starts at 9 to show that a time-out sets the count to zero.
        uint32_t got = 9;
        EXPECT_EQ(ex.receive(buffer, sizeof buffer, &got, 1000, 100), serial::kTimeout);
        EXPECT_EQ(got, 0u);
    }
}

TEST_F(LineReaderTest, RteLinesTurnCarriageReturnsIntoLineFeeds) {
    RTESerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    // The 0xFF byte ends the reply and is not part of the text.
    sim.SendNow("A\rB\r\xFF");
    std::string text;
    EXPECT_EQ(port.ReadLines(text), 0);
    EXPECT_EQ(text, "A\nB\n");
}

// The line feed in the text is added by the reader at the closing bracket; it is not the carriage
// return converted, which is read separately below.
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
    // Calls the base class's plain read, past the reply framing.
    EXPECT_EQ(port.CSerial::Read(&c, 1, &got, 100), 0);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(c, '\r');
}

TEST_F(LineReaderTest, BlockArrivingInPiecesIsCollected) {
    NCSerial port;
    ASSERT_EQ(port.Open("COM4"), 0);
    // The pieces of 10 and 4 bytes add up to the 14 requested. The pause between them is real, so
    // the fake clock is installed only afterwards.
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
    // A short block is an error, yet the count still tells how many bytes came in.
    EXPECT_EQ(got, 10u);
}

TEST_F(LineReaderTest, ReceiveReadsUntilTheLineFallsSilent) {
    CSerialEx port;
    ASSERT_EQ(port.Open("COM4"), 0);
    // The pause between the pieces is shorter than the silence that ends a reply, so both belong
    // to one reply of 2 + 7 = 9 bytes.
    sim.Queue(Answer::Split({"\x01j", "05abcde"}, 5));
    ASSERT_EQ(port.WriteText("Q\r"), 0);
    char buffer[256];
    uint32_t got = 0;
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 1000, 50), 0);
    EXPECT_EQ(std::string(buffer, got), "\x01j05abcde");
}

// Open answers 1 for a missing port and 2 for one in use, the codes of ProbeComPort; plain CSerial
// gives 5 for a port in use. A failed open leaves the object usable for another try.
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
    // The reader is shared by the whole program and refers to local variables. It is set before
    // the port opens, so the port starts from counts of zero.
    serial::SetLineCountReader([&](int, serial::LineCounts& out) {
        std::lock_guard<std::mutex> hold(lock);
        out = counts;
        return true;
    });
    // Removes the reader even when an ASSERT leaves the test early. Being declared after the
    // counts and the lock, it is destroyed before them.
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
    // Nothing is left to take, since the receive call has already cleared the error.
    EXPECT_EQ(port.TakeCommErrors(), 0u);

    // A break: a reading error too, but what was counted stays pending.
    change([](serial::LineCounts& c) {
        c.breaks += 1;
        c.parity += 1;
    });
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 5000, 50), serial::kReadError);
    // Taking the errors here also clears them for the next step.
    EXPECT_EQ(port.TakeCommErrors(), serial::kCeBreak | serial::kCeRxParity);

    // Data that came with an error is read as data.
    sim.SendNow("ok\r");
    // The data must be in before the error is counted; otherwise the receive call could see the
    // error alone and fail.
    ASSERT_TRUE(InputArrives(port));
    change([](serial::LineCounts& c) { c.overrun += 1; });
    EXPECT_EQ(port.receive(buffer, sizeof buffer, &got, 5000, 50), 0);
    EXPECT_EQ(std::string(buffer, got), "ok\r");
}

// Whatever waits in the input when a command goes out is not its reply: an
// answer to an earlier command that came after its reader had given up, or
// bytes of nothing in particular. The reply itself is kept however soon it
// comes, also when the writing thread is held up right after its write.
TEST_F(LineReaderTest, ReplyIsKeptHoweverSoonItComesAndOnlyIt) {
    // What is in the input, or on its way there, when the command is written.
    enum class Before { Nothing, LateReplyToAnEarlierCommand, StaleBytes };
    const struct {
        const char* name;
        Before before;
        int replyDelayMs;
    } situations[] = {
        {"reply at once", Before::Nothing, 0},
        {"reply after a pause", Before::Nothing, 30},
        {"late reply to the command before, then the reply at once",
         Before::LateReplyToAnEarlierCommand, 0},
        {"stale bytes waiting before the write, then the reply at once", Before::StaleBytes, 0},
    };
    // Long enough for an immediate reply to land while the writer is held, and stretched by the
    // slack factor for slow machines.
    const auto hold = std::chrono::milliseconds(20 * ptysim::TimingSlack());
    // Five kinds in four situations make 20 runs, each on a new port.
    for (const LineKind& kind : LineKinds()) {
        for (const auto& situation : situations) {
            SCOPED_TRACE(std::string(kind.name) + ": " + situation.name);
            ReplyLine line = kind.make();
            ASSERT_EQ(line.open("COM4"), 0);
            switch (situation.before) {
            case Before::Nothing:
                break;
            case Before::LateReplyToAnEarlierCommand: {
                // Lets the first reader's time limit pass quickly. The normal clock returns at the
                // end of this case, before the command that counts.
                ptysim::FastClock fast(50);
                support::ScopedClock useFast(&fast);
                sim.Queue(Answer::Silence());
                ASSERT_EQ(line.write("Q0\r"), 0);
                std::string text;
                ASSERT_EQ(line.read(text), kind.noReply);
                // Sent only after the reader has given up, so it is left over for the next
                // command.
                sim.SendNow(kind.lateReply);
                break;
            }
            case Before::StaleBytes:
                // Not a whole reply for any kind; if kept, it would end up in front of the real
                // one.
                sim.SendNow("9.9,");
                break;
            }
            if (situation.before != Before::Nothing) {
                // Without this wait the leftovers could arrive after the write, where nothing
                // tells them from the reply.
                ASSERT_TRUE(line.inputArrives());
            }
            // Queued before the write, because the simulator may answer as soon as it has the
            // command.
            sim.Queue(Answer::Text(kind.reply, situation.replyDelayMs));
            std::string text;
            int32_t status = 0;
            {
                // Installed only now, so that the held readings are not used up by the wait above.
                // A port that emptied its input after the write instead of before it would lose
                // the reply here.
                HeldUpClock held(2, hold);
                support::ScopedClock useHeld(&held);
                status = line.write("Q1\r");
                ASSERT_EQ(status, 0);
                status = line.read(text);
            }
            EXPECT_EQ(status, 0);
            EXPECT_EQ(text, kind.text);
            sim.ClearLog();
        }
    }
}
