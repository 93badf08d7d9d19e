/*
 * Checks a serial chain of syringe units at two levels. The codec functions run first on literal
 * strings with no port, which pins down how replies are read. HamChain then talks to a simulator
 * reached through mapped port names: Initialise opens the port and numbers the units, after which
 * a command is answered by its echo and then by a status line. Scripted replies end in \r, while
 * the codec and the callers of Query see \n.
 */
#include "SyringeSimulators.h"
#include "TempConfigDir.h"

#include "devices/HamChain.h"
#include "devices/HamChainCodec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using ptysim::Answer;
using ptysim::HamChainSimulator;

// The count is the distance of the reply's letter from 'a': "1e" gives 4, the largest accepted. A
// bad letter resets the count to 0, while a reply without the leading 1 or the line end keeps the
// old value, here 3.
TEST(HamChainCodec, UnitCountFromTheAutoAddressReply) {
    struct Case {
        const char* reply;
        hamchain::AddressReply result;
        int32_t count;
    };
    for (const Case& c : {Case{"1b\n", hamchain::AddressReply::Units, 1},
                          Case{"1e\n", hamchain::AddressReply::Units, 4},
                          Case{"1c\n", hamchain::AddressReply::Units, 2},
                          Case{"1f\n", hamchain::AddressReply::BadLetter, 0},
                          Case{"1a\n", hamchain::AddressReply::BadLetter, 0},
                          Case{"2b\n", hamchain::AddressReply::NoAnswer, 3},
                          Case{"1b", hamchain::AddressReply::NoAnswer, 3},
                          Case{"", hamchain::AddressReply::NoAnswer, 3}}) {
        int32_t count = 3;
        EXPECT_EQ(hamchain::ParseUnitCount(c.reply, count), c.result) << c.reply;
        EXPECT_EQ(count, c.count) << c.reply;
    }
}

TEST(HamChainCodec, PortsEchoesAndStatusLines) {
    EXPECT_EQ(hamchain::PortName(12), "\\\\.\\COM12");
    EXPECT_EQ(hamchain::PortName(-1), "COM1");
    EXPECT_EQ(hamchain::PortNumberFromSetting("COM12"), 12);
    EXPECT_EQ(hamchain::PortNumberFromSetting("COM3"), 3);
    EXPECT_EQ(hamchain::PortNumberFromSetting("port:COM1"), 1); // the lookup text of a missing file
    EXPECT_EQ(hamchain::PortNumberFromSetting("COMx"), -1);
    EXPECT_EQ(hamchain::PortNumberFromSetting(""), -1);

    // The echo ends in \n and the command in \r; everything before the line end must agree in
    // full, so a missing or extra character is already a mismatch.
    EXPECT_TRUE(hamchain::EchoMatches("aBXR\n", "aBXR\r"));
    for (const char* echo : {"aBXQ\n", "aBXRR\n", "aBX\n", "bBXR\n", "\n", ""})
        EXPECT_FALSE(hamchain::EchoMatches(echo, "aBXR\r")) << echo;

    // The flag decides how NAK (0x15) is reported: kOutOfRange when true, otherwise
    // kNoAcknowledge. The status byte must come first, so an ACK behind a stray x does not count.
    EXPECT_EQ(hamchain::StatusResult("\x06\n", true), 0u);
    EXPECT_EQ(hamchain::StatusResult("\x15\n", true), rc::kOutOfRange);
    EXPECT_EQ(hamchain::StatusResult("\x15\n", false), rc::kNoAcknowledge);
    EXPECT_EQ(hamchain::StatusResult("", true), rc::kNoAcknowledge);
    EXPECT_EQ(hamchain::StatusResult("x\x06\n", true), rc::kNoAcknowledge);
    // The literal is split because a \x escape takes in every hex digit that follows, so 1234
    // would become part of the character code.
    EXPECT_EQ(hamchain::StatusNumber("\x06"
                                     "1234\n"),
              1234);
    EXPECT_EQ(hamchain::StatusNumber("\x06\n"), 0);

    // Syringe C reads bits 2-3, B bits 0-1; a set bit means ready.
    struct Bits {
        char byte;
        bool c;
        uint32_t busy;
    };
    // The busy value is the inverse of the two ready bits: 0x04 has bit 2 set and bit 3 clear, so
    // C yields binary 10, which is 2. Bit 6 of 0x43 plays no part for B.
    for (const Bits& b : {Bits{0x0C, true, 0}, Bits{0x04, true, 2}, Bits{0x08, true, 1},
                          Bits{0x43, false, 0}, Bits{0x41, false, 2}, Bits{0x40, false, 3}}) {
        uint32_t busy = 99;
        EXPECT_TRUE(hamchain::BusyBits(std::string("\x06") + b.byte, b.c, busy));
        EXPECT_EQ(busy, b.busy) << int(b.byte) << " " << b.c;
    }
    uint32_t busy = 99;
    EXPECT_FALSE(hamchain::BusyBits("\x06", false, busy));
    EXPECT_EQ(busy, 99u);

    // Indexes start at 1 and go through B and C of each unit in turn: aB 1, aC 2, bB 3, bC 4, up
    // to dC 8. Outside that range the answers are 0 and an empty string.
    EXPECT_EQ(hamchain::AddressIndex("aB"), 1);
    EXPECT_EQ(hamchain::AddressIndex("dC"), 8);
    EXPECT_EQ(hamchain::AddressIndex("eB"), 0);
    EXPECT_EQ(hamchain::AddressAt(4), "bC");
    EXPECT_EQ(hamchain::AddressAt(9), "");
    EXPECT_EQ(hamchain::Command("aB", "P", 500, "R"), "aBP500R\r");
}

namespace {

// Member order matters: useClock takes the address of clock, and ports asks sim for its path, so
// clock and sim must be built earlier and destroyed later. Both port names lead to the same
// simulator.
class HamChainTest : public ::testing::Test {
protected:
    ptysim::JumpClock clock{5};
    support::ScopedClock useClock{&clock};
    TempConfigDir config;
    HamChainSimulator sim{2};
    ptysim::ScopedPortMap ports{{{"COM1", sim.Path()}, {"\\\\.\\COM12", sim.Path()}}};
};

} // namespace

TEST_F(HamChainTest, StartUpNumbersTheUnits) {
    HamChain chain;
    EXPECT_EQ(std::string(chain.GetName()), "Hamchain");
    EXPECT_FALSE(chain.IsConnected());
    EXPECT_EQ(chain.SetPortNumber(12), 12);
    ASSERT_TRUE(chain.Initialise());
    EXPECT_TRUE(chain.IsConnected());
    EXPECT_EQ(chain.GetUnitCount(), 2);
    EXPECT_EQ(sim.Received(), "e!\rd!\rc!\rb!\ra!\r1a\r");
    // Once up, nothing more is sent.
    EXPECT_TRUE(chain.Initialise());
    EXPECT_EQ(sim.Commands().size(), 6u);
}

TEST_F(HamChainTest, AFailedStartReleasesThePort) {
    HamChain chain; // port -1: "COM1"
    // The letter f lies beyond the four units the parser accepts, so the start fails even though
    // the port did open.
    sim.On("1a\r", Answer::Text("1f\r"));
    EXPECT_FALSE(chain.Initialise());
    EXPECT_EQ(chain.GetUnitCount(), 0);
    EXPECT_FALSE(chain.IsConnected());
    // The port was given back: the next attempt can open it.
    sim.On("1a\r", Answer::Text("1c\r"));
    EXPECT_TRUE(chain.Initialise());
    EXPECT_EQ(chain.GetUnitCount(), 2);

    // A reply that is no answer leaves the count.
    sim.On("1a\r", Answer::Text("xb\r"));
    // Readdress returns 1 when it obtained no count and 0 when it did; here x stands where the 1
    // should be.
    EXPECT_EQ(chain.Readdress(), 1);
    EXPECT_EQ(chain.GetUnitCount(), 2);
    sim.On("1a\r", Answer::Text("1e\r"));
    EXPECT_EQ(chain.Readdress(), 0);
    EXPECT_EQ(chain.GetUnitCount(), 4);
}

TEST_F(HamChainTest, CommandResultsAndRecovery) {
    HamChain chain;
    ASSERT_TRUE(chain.Initialise());
    const std::string command = "aBXR\r";
    struct Case {
        Answer answer;
        ResultCode result;
    };
    // The wrong echoes are followed by a valid ACK, so the echo check has to outrank the status
    // line.
    const Case cases[] = {
        {HamChainSimulator::EchoThen(command, HamChainSimulator::Ack()), 0},
        {HamChainSimulator::EchoThen(command, HamChainSimulator::Nak()), rc::kOutOfRange},
        {HamChainSimulator::EchoThen(command, "?\r"), rc::kNoAcknowledge},
        {HamChainSimulator::EchoThen(command, "\r"), rc::kNoAcknowledge},
        {HamChainSimulator::EchoThen("aBXQ\r", HamChainSimulator::Ack()), rc::kHamchainEcho},
        {HamChainSimulator::EchoThen("aBXRR\r", HamChainSimulator::Ack()), rc::kHamchainEcho},
        {HamChainSimulator::EchoThen("aBX\r", HamChainSimulator::Ack()), rc::kHamchainEcho},
        {Answer::Silence(), rc::kRs232Timeout},
    };
    for (const Case& c : cases) {
        sim.ClearLog();
        sim.Queue(c.answer);
        EXPECT_EQ(chain.Command(command), c.result);
        EXPECT_EQ(sim.Received(), command);
        // Whatever was left of that exchange does not shift the next one.
        EXPECT_EQ(chain.Command("aBIR\r"), 0u);
    }
}

TEST_F(HamChainTest, QueriesReturnTheStatusLine) {
    HamChain chain;
    ASSERT_TRUE(chain.Initialise());
    std::string reply;
    sim.Queue(HamChainSimulator::EchoThen("aBYQP\r", HamChainSimulator::Ack("1234")));
    int32_t value = -1;
    EXPECT_EQ(chain.QueryInt("aBYQP\r", &value), 0u);
    EXPECT_EQ(value, 1234);
    // A bare ACK carries no digits and reads as 0 with a success code, so callers cannot tell it
    // from a reported zero.
    sim.Queue(HamChainSimulator::EchoThen("aBYQP\r", HamChainSimulator::Ack()));
    EXPECT_EQ(chain.QueryInt("aBYQP\r", &value), 0u);
    EXPECT_EQ(value, 0);
    // NAK is not told apart from any other refusal here.
    sim.Queue(HamChainSimulator::EchoThen("aBYQP\r", HamChainSimulator::Nak()));
    // Resetting to -1 shows that a refused query leaves the caller's variable untouched.
    value = -1;
    EXPECT_EQ(chain.QueryInt("aBYQP\r", &value), rc::kNoAcknowledge);
    EXPECT_EQ(value, -1);
    sim.Queue(HamChainSimulator::EchoThen("aBYQP\r", "\r"));
    EXPECT_EQ(chain.Query("aBYQP\r", reply), rc::kNoAcknowledge);
    sim.Queue(HamChainSimulator::EchoThen("aBYQ\r", HamChainSimulator::Ack("5")));
    EXPECT_EQ(chain.Query("aBYQP\r", reply), rc::kHamchainEcho);
    // Query hands back the whole status line, ACK byte and line end included; QueryInt reduces it
    // to the number.
    EXPECT_EQ(chain.Query("aBT1\r", reply), 0u);
    EXPECT_EQ(reply, "\x06O\n");
}

// Both threads share one chain and one line. Were a command sent between another's write and the
// reading of its echo, the echoes would be mixed up and show as non-zero results.
TEST_F(HamChainTest, TransactionsOfSeveralThreadsDoNotInterleave) {
    HamChain chain;
    ASSERT_TRUE(chain.Initialise());
    auto run = [&](const char* address) {
        int failures = 0;
        for (int i = 0; i < 4; ++i)
            failures += chain.Command(std::string(address) + "IR\r") != 0;
        return failures;
    };
    // The async policy forces real threads; the default one could defer each call until get() and
    // run them one after the other.
    auto first = std::async(std::launch::async, run, "aB");
    auto second = std::async(std::launch::async, run, "bC");
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
}

TEST_F(HamChainTest, CloseAndStartAgain) {
    HamChain chain;
    ASSERT_TRUE(chain.Initialise());
    EXPECT_EQ(chain.Close(), 0u);
    EXPECT_FALSE(chain.IsConnected());
    // A re-addressing whose write fails gives the lock back.
    EXPECT_EQ(chain.Readdress(), 1);
    // The command runs on another thread because a recursive lock left held would let this thread
    // in again and hide the leak. The timed wait reports a blocked call as a failure.
    auto later = std::async(std::launch::async, [&] { return chain.Command("aBIR\r"); });
    ASSERT_EQ(later.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(later.get(), static_cast<ResultCode>(serial::kNotOpen));

    // After Close, Initialise sends the full numbering sequence again, unlike a repeated call on a
    // chain that is already up.
    sim.ClearLog();
    EXPECT_TRUE(chain.Initialise());
    EXPECT_TRUE(chain.IsConnected());
    EXPECT_EQ(sim.Received(), "e!\rd!\rc!\rb!\ra!\r1a\r");
}
