/*
 * Checks the SC150 controller's text protocol at two levels: the codec functions alone, then the
 * SC150 driver talking over a pseudo-terminal to a scripted simulator. A driver test sets an
 * answer for an exact command text, makes the call, and compares the result code, the value handed
 * back, the callback record or the command log. The answer has to be scripted before the call that
 * needs it, and scripting the same command again replaces the earlier answer.
 */
#include "CirculatorSimulators.h"

#include "devices/Sc150.h"
#include "devices/Sc150Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using ptysim::Answer;
using ptysim::PtySimulator;
using ptysim::Record;
using ptysim::SimulatedPortTest;

// Values carry six significant digits with trailing zeros kept, so the decimals shrink as the
// whole part grows: 1.0 gives five of them, 30.0 gives four. A code may itself contain a space, as
// "HA 0" does.
TEST(Sc150Codec, CommandTexts) {
    EXPECT_EQ(sc150::ValueText(30.0), "30.0000");
    EXPECT_EQ(sc150::ValueText(-5.5), "-5.50000");
    EXPECT_EQ(sc150::ValueText(1.0), "1.00000");
    EXPECT_EQ(sc150::WriteCommand("SP1", 30.0), "W SP1 30.0000\r\n");
    EXPECT_EQ(sc150::WriteCommand("HA 0", 95.0), "W HA 0 95.0000\r\n");
    EXPECT_EQ(sc150::ReadCommand("T1"), "R T1\r\n");
}

// Acceptance needs the dollar sign and its line end; a bare "$" is refused. F000 to F002 pass
// their number on, while F003 and unknown text give -1.
TEST(Sc150Codec, WriteRepliesAcceptOrReportAFault) {
    const struct {
        const char* reply;
        bool accepted;
        int status;
    } cases[] = {
        {"$\n", true, 0},     {"$\r\n", true, 0},   {"F000\n", false, 0},
        {"F001\n", false, 1}, {"F002\n", false, 2}, {"F003\n", false, -1},
        {"$", false, -1},     {"", false, -1},      {"OK\n", false, -1},
    };
    for (const auto& c : cases) {
        const sc150::WriteReply r = sc150::ParseWriteReply(c.reply);
        EXPECT_EQ(r.accepted, c.accepted) << c.reply;
        if (!c.accepted) {
            EXPECT_EQ(r.deviceStatus, c.status) << c.reply;
        }
    }
}

// The code must be followed by a space: "T125.30" is no answer for T1, since it could not be told
// from a longer code. One leading line feed is skipped.
TEST(Sc150Codec, ReadRepliesRepeatTheCode) {
    const struct {
        const char* reply;
        const char* code;
        ResultCode status;
        double value;
    } cases[] = {
        {"T1 25.30\n", "T1", 0, 25.3},
        {"\nT1 25.30\n", "T1", 0, 25.3},
        {"HA 0 95.0\n", "HA 0", 0, 95.0},
        {"T2 25.30\n", "T1", rc::kBathReceive, 0},
        {"T125.30\n", "T1", rc::kBathReceive, 0},
        {"F001\n", "T1", rc::kBathReceive, 0},
        {"\n", "T1", rc::kBathReceive, 0},
        {"", "T1", rc::kBathReceive, 0},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a success that leaves the value unwritten fails the comparison.
        double value = -1;
        EXPECT_EQ(sc150::ParseReadReply(c.reply, c.code, &value), c.status) << c.reply;
        if (c.status == 0) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.reply;
        }
    }
}

namespace {

class Sc150Test : public SimulatedPortTest {
protected:
    // Coming up sends this command, so its answer has to be scripted before a test creates its
    // bath.
    Sc150Test() { sim.On("W GO 1.00000\r\n", Answer::Text("$\r\n")); }

    // This name hides the base class's BringUp, so the call has to be qualified.
    void BringUp(SC150& bath) { SimulatedPortTest::BringUp(bath, 5, sim); }

    // Declared before the port map, whose initialiser asks for the simulator's path.
    PtySimulator sim{ptysim::CrLfFramer};
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM5", sim.Path()}, {"COM11", sim.Path()}}};
};

} // namespace

TEST_F(Sc150Test, InitialisationStartsTheController) {
    // The file must exist before the bath is constructed, because the constructor already opens
    // the port named in it.
    config.Write("Devices/SC150.conf", "port:COM11\r\n");
    SC150 bath;
    EXPECT_EQ(bath.GetName(), std::string("SC150"));
    EXPECT_TRUE(bath.IsInitialised());
    EXPECT_EQ(bath.PortName(), "COM11");
    // Comparing the whole log also proves that nothing else was sent.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"W GO 1.00000\r\n"}));
    EXPECT_EQ(bath.Close(), 0u);
}

TEST_F(Sc150Test, WritesSucceedOnDollarAndKeepTheReportedFault) {
    SC150 bath;
    BringUp(bath);
    std::vector<ptysim::Heard> heard;
    // The vector's address travels as the callback's integer argument, and each record lands in
    // it.
    bath.RegisterCallback(0, Record, reinterpret_cast<uintptr_t>(&heard));
    sim.On("W SP1 30.0000\r\n", Answer::Text("$\r\n"));
    EXPECT_EQ(bath.SetSetpoint(30.0f), 0u);
    EXPECT_EQ(sim.Received(), "W SP1 30.0000\r\n");
    EXPECT_EQ(heard.size(), 1u);

    sim.On("W SP1 30.0000\r\n", Answer::Text("F001\r"));
    EXPECT_EQ(bath.SetSetpoint(30.0f), rc::kBathSetSetpoint);
    EXPECT_EQ(bath.DeviceStatus(), 1);
    sim.On("W SP1 30.0000\r\n", Answer::Text("what?\r"));
    EXPECT_EQ(bath.SetSetpoint(30.0f), rc::kBathSetSetpoint);
    EXPECT_EQ(bath.DeviceStatus(), -1);
    // Still one entry: neither of the two refused writes reached the callback.
    EXPECT_EQ(heard.size(), 1u);

    sim.On("W HA 0 80.0000\r\n", Answer::Text("$\r\n"));
    EXPECT_EQ(bath.SetHighLimit(80.0f), 0u);
    // No answer for "R HA 0" is scripted here, so the limit comes from what the accepted write
    // left in the driver.
    EXPECT_FLOAT_EQ(bath.GetHighLimitValue(), 80.0f);
    // Of the three ramp arguments, only the second, 45, appears in a scripted command.
    sim.On("W SP1 45.0000\r\n", Answer::Text("$\r\n"));
    EXPECT_EQ(bath.StartRamp(20.0f, 45.0f, 2.0f), 0u);
    // A silent controller.
    EXPECT_EQ(bath.SetLowLimit(2.0f), rc::kBathSetLowLimit);
}

TEST_F(Sc150Test, ReadsCheckTheEchoedCode) {
    SC150 bath;
    BringUp(bath);
    std::vector<ptysim::Heard> heard;
    bath.RegisterCallback(1, Record, reinterpret_cast<uintptr_t>(&heard));
    sim.On("R T1\r\n", Answer::Text("T1 25.30\r\n"));
    // The leading line feed and the bare carriage return test the driver's line handling together
    // with the codec.
    sim.On("R HA 0\r\n", Answer::Text("\nHA 0 95.0\r"));
    sim.On("R LA 0\r\n", Answer::Text("F002\r"));
    sim.On("R SP1\r\n", Answer::Text("\r"));
    float value = 0;
    EXPECT_EQ(bath.GetTemperature(&value), 0u);
    EXPECT_FLOAT_EQ(value, 25.3f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(bath.GetHighLimit(&value), 0u);
    EXPECT_FLOAT_EQ(value, 95.0f);
    EXPECT_EQ(bath.GetLowLimit(&value), rc::kBathGetLowLimit);
    // An empty line fails at once; the read is not repeated.
    sim.ClearLog();
    EXPECT_EQ(bath.GetSetpoint(&value), rc::kBathGetSetpoint);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"R SP1\r\n"}));
    // Both failed reads left the caller's variable alone: it still holds the 95 of the high limit.
    EXPECT_FLOAT_EQ(value, 95.0f);
}

// The bath is not brought up here. Each unsupported call answers with an error code, whereas
// stopping a ramp counts as success.
TEST_F(Sc150Test, ProbeAndResetAreNotSupported) {
    SC150 bath;
    int probe = 0;
    EXPECT_EQ(bath.GetProbe(&probe), rc::kBathGetProbe);
    EXPECT_EQ(bath.SetProbe(0), rc::kBathSetProbe);
    EXPECT_EQ(bath.Reset(), rc::kBathCelsius);
    EXPECT_EQ(bath.StopRamp(), 0u);
}

// A display's reader and a run's engine read the controller from threads of
// their own: each read is its command and its reply, never another's reply.
TEST_F(Sc150Test, ReadsFromTwoThreadsEachGetTheirOwnReply) {
    SC150 bath;
    BringUp(bath);
    sim.On("R T1\r\n", Answer::Text("T1 25.30\r\n"));
    sim.On("R HA 0\r\n", Answer::Text("HA 0 95.0\r\n"));
    constexpr int kRounds = 20;
    int temperatures = 0;
    int limits = 0;
    // Each thread writes a counter of its own, and the main thread reads this one only after the
    // join, so neither needs to be atomic.
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            float value = 0;
            if (bath.GetHighLimit(&value) == 0 && value == 95.0f)
                ++limits;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        // Starting from 0 in each round keeps an earlier round's value from being counted again.
        float value = 0;
        if (bath.GetTemperature(&value) == 0 && value == 25.3f)
            ++temperatures;
    }
    other.join();
    EXPECT_EQ(temperatures, kRounds);
    EXPECT_EQ(limits, kRounds);
}
