/*
 * Runs the MTCA controller against a simulated Modbus device and checks both ends: the status and
 * values a caller gets, and the registers, function codes and writes that reach the wire. The
 * fixture preloads registers and maps two port names to one simulator. Tests of ordinary transfers
 * call BringUp first, so that the log holds nothing but their own traffic. Where timing may cause
 * a request to be repeated, logs go through WithoutRepeats before they are compared.
 */
#include "CirculatorSimulators.h"

#include "devices/ModbusCodec.h"
#include "devices/Mtca.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using ptysim::Answer;
using ptysim::ModbusSimulator;
using ptysim::WithoutRepeats;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Negative values are stored as 16-bit two's complement: -5.25 becomes -52.5 tenths, rounds away
// from zero to -53, and is sent as 65536 - 53 = 0xFFCB. The way back therefore gives -5.3, not
// -5.25.
TEST(MtcaCodec, TenthsRoundAwayFromZeroAndWrapTo16Bits) {
    const struct {
        double degrees;
        uint16_t reg;
    } cases[] = {
        {25.0, 250}, {25.04, 250},    {25.05, 251},    {0.0, 0},
        {-0.04, 0},  {-5.25, 0xFFCB}, {-50.0, 0xFE0C},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mtca::ToTenths(c.degrees), c.reg) << c.degrees;
    EXPECT_FLOAT_EQ(mtca::FromTenths(0xFFCB), -5.3f);
    EXPECT_FLOAT_EQ(mtca::FromTenths(250), 25.0f);
    EXPECT_FLOAT_EQ(mtca::FromTenths(0x7FFF), 3276.7f);
}

namespace {

class MtcaTest : public ptysim::SimulatedPortTest, protected ptysim::CirculatorListener {
protected:
    MtcaTest() {
        // A controller already holding the default control parameters.
        const std::pair<uint16_t, uint16_t> pid[] = {{500, 130}, {501, 200}, {503, 9},
                                                     {510, 130}, {511, 200}, {513, 9}};
        for (auto [reg, value] : pid)
            sim.SetRegister(reg, value);
        // Initialise joins these two words into one identity, with register 1 as the high half:
        // 0x12345678.
        sim.SetRegister(1, 0x1234);
        sim.SetRegister(2, 0x5678);
    }

    // Brings the controller up and forgets its traffic.
    void BringUp(MTCA& mtca) { SimulatedPortTest::BringUp(mtca, 4, sim); }

    // The simulator must be declared before the port map, whose initialiser asks it for its path.
    // Both names lead to the same pseudo-terminal.
    ModbusSimulator sim;
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM4", sim.Path()}, {"COM6", sim.Path()}}};
};

} // namespace

TEST_F(MtcaTest, InitialisationPingsReadsTheIdentityAndLeavesMatchingParameters) {
    config.Write("Devices/MTCA.conf", "port:COM6\r\n");
    MTCA mtca;
    EXPECT_EQ(mtca.GetName(), std::string("MTCA"));
    EXPECT_TRUE(mtca.IsInitialised());
    EXPECT_EQ(mtca.PortName(), "COM6");
    EXPECT_EQ(mtca.Identity(), 0x12345678u);
    // Echo, identity words, then each parameter read and found in place (a
    // request answered late is asked again).
    EXPECT_EQ(WithoutRepeats(sim.Functions()), "83");
    // Nine separate registers are read here, although the function log above shows them as a
    // single 3 once repeats are dropped.
    EXPECT_EQ(WithoutRepeats(sim.Reads()),
              (std::vector<uint16_t>{0, 1, 2, 500, 501, 503, 510, 511, 513}));
    EXPECT_TRUE(sim.Writes().empty());
    // Once up, it stays up without asking again.
    sim.ClearLog();
    // The order matters: the log must be seen empty after Initialise, because IsConnected then
    // sends an echo (function 8) of its own.
    EXPECT_TRUE(mtca.Initialise());
    EXPECT_EQ(sim.Received(), "");
    EXPECT_TRUE(mtca.IsConnected());
    EXPECT_EQ(WithoutRepeats(sim.Functions()), "8");
}

TEST_F(MtcaTest, ConfiguredParametersThatDifferAreWritten) {
    // Only p1 (register 500, 130 to 150) and d2 (register 513, 9 to 12) differ from what the
    // controller holds, so just these two are written. Register 501 keeps its 200.
    config.Write("Devices/MTCA.conf", "port:COM6\r\np1:150\r\nd2:12\r\n");
    {
        // The scope destroys this device before the next one opens, since COM6 and COM4 lead to
        // the same simulator.
        MTCA mtca;
        EXPECT_TRUE(mtca.IsInitialised());
        EXPECT_EQ(WithoutRepeats(sim.Writes()), (Writes{{500, 150}, {513, 12}}));
        EXPECT_EQ(sim.Register(500), 150);
        EXPECT_EQ(sim.Register(501), 200);
        EXPECT_EQ(sim.Register(513), 12);
    }
    // The port number wins over the file's port.
    MTCA other;
    other.SetPort(4);
    EXPECT_TRUE(other.IsInitialised());
    EXPECT_EQ(other.PortName(), "\\\\.\\COM4");
}

TEST_F(MtcaTest, SetPointAndLimitsTravelInTenths) {
    MTCA mtca;
    BringUp(mtca);
    Listen(mtca);
    // The register and the event differ on purpose: listeners hear the requested -5.25, while
    // reading back gives the rounded -5.3. Reading the set point raises no event, so one entry is
    // heard after both calls.
    EXPECT_EQ(mtca.SetSetpoint(-5.25f), 0u);
    EXPECT_EQ(sim.Register(mtca::kSetpoint), 0xFFCB);
    float value = 0;
    EXPECT_EQ(mtca.GetSetpoint(&value), 0u);
    EXPECT_FLOAT_EQ(value, -5.3f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].channel, 0);
    EXPECT_FLOAT_EQ(heard[0].value, -5.25f);

    EXPECT_EQ(mtca.SetHighLimit(80.0f), 0u);
    EXPECT_EQ(mtca.SetLowLimit(-2.0f), 0u);
    EXPECT_FLOAT_EQ(mtca.GetHighLimitValue(), 80.0f);
    EXPECT_EQ(sim.Register(mtca::kHighLimit), 800);
    // -2.0 degrees is -20 tenths, which is 0xFFEC in 16 bits.
    EXPECT_EQ(sim.Register(mtca::kLowLimit), 0xFFEC);
    EXPECT_EQ(mtca.GetLowLimit(&value), 0u);
    EXPECT_FLOAT_EQ(value, -2.0f);

    // 0xFFFF has to be read as -1 tenth; taken as unsigned it would be 6553.5 degrees.
    sim.SetRegister(mtca::kTemperature, 0xFFFF);
    EXPECT_EQ(mtca.GetTemperature(&value), 0u);
    EXPECT_FLOAT_EQ(value, -0.1f);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].channel, 1);
    // A null pointer is accepted and reports success, but no temperature event follows.
    EXPECT_EQ(mtca.GetTemperature(nullptr), 0u);
    EXPECT_EQ(heard.size(), 2u);

    EXPECT_EQ(mtca.Reset(), 0u);
    EXPECT_EQ(sim.Writes().back(), (std::pair<uint16_t, uint16_t>{901, 1}));
}

TEST_F(MtcaTest, ARampProgramsModeRateAndStepsTheSetPoint) {
    MTCA mtca;
    BringUp(mtca);
    // Out of range: nothing is sent.
    EXPECT_EQ(mtca.StartRamp(20.0f, 30.0f, 100.0f), rc::kMtcaParameterRange);
    // An end of 151 and a start of -51 are refused, as is a rate of 100.0 above, while 99.9 is
    // accepted below and fits the rate register as 999.
    EXPECT_EQ(mtca.StartRamp(20.0f, 151.0f, 1.0f), rc::kMtcaParameterRange);
    EXPECT_EQ(mtca.StartRamp(-51.0f, 30.0f, 1.0f), rc::kMtcaParameterRange);
    EXPECT_EQ(sim.Received(), "");

    EXPECT_EQ(mtca.StartRamp(20.0f, 30.0f, 99.9f), 0u);
    EXPECT_TRUE(mtca.IsRamping());
    // Mode, direction and rate, then the set point stepped to the end (a
    // write answered late is made again).
    EXPECT_EQ(WithoutRepeats(sim.Writes()), (Writes{{1100, 2},
                                                    {1102, 0},
                                                    {1101, 999},
                                                    {300, 199},
                                                    {300, 200},
                                                    {300, 298},
                                                    {300, 299},
                                                    {300, 300}}));
    // Mode, direction and rate are each read back to confirm them; the set-point steps are not.
    EXPECT_EQ(WithoutRepeats(sim.Reads()), (std::vector<uint16_t>{1100, 1102, 1101}));
    EXPECT_EQ(sim.Register(1100), 2);
    EXPECT_EQ(sim.Register(1101), 999);
    EXPECT_EQ(sim.Register(mtca::kSetpoint), 300);

    // A set point ends the ramp first.
    sim.ClearLog();
    EXPECT_EQ(mtca.SetSetpoint(25.0f), 0u);
    EXPECT_FALSE(mtca.IsRamping());
    Writes writes = WithoutRepeats(sim.Writes());
    // At least two entries are needed before indexing size() - 2. The mode must be cleared before
    // the new set point is written.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back(), (std::pair<uint16_t, uint16_t>{300, 250}));
    EXPECT_EQ(writes[writes.size() - 2], (std::pair<uint16_t, uint16_t>{1100, 0}));
    EXPECT_EQ(sim.Register(1100), 0);

    // Downwards to a negative end the steps come from the other side.
    EXPECT_EQ(mtca.StartRamp(0.0f, -5.0f, 0.5f), 0u);
    writes = WithoutRepeats(sim.Writes());
    ASSERT_GE(writes.size(), 4u);
    // The log still holds the earlier writes, so only the last four are compared: 0, then -48, -49
    // and -50 tenths as 0xFFD0, 0xFFCF and 0xFFCE.
    Writes tail(writes.end() - 4, writes.end());
    EXPECT_EQ(tail, (Writes{{300, 0}, {300, 0xFFD0}, {300, 0xFFCF}, {300, 0xFFCE}}));
    EXPECT_EQ(sim.Register(mtca::kSetpoint), 0xFFCE);
}

TEST_F(MtcaTest, ARampRegisterThatDoesNotTakeItsValueFails) {
    MTCA mtca;
    BringUp(mtca);
    // Each write of the ramp mode is answered with an exception.
    sim.SetResponder([](const std::string& request) -> std::optional<Answer> {
        // Byte 1 is the function code and bytes 2 and 3 are the register, high byte first: 0x044C
        // is 1100, the ramp mode.
        if (request[1] == 6 && request[2] == 0x04 && request[3] == 0x4C)
            return Answer::Text(ModbusSimulator::ExceptionReply(6, 3));
        return std::nullopt;
    });
    EXPECT_EQ(mtca.StartRamp(20.0f, 30.0f, 1.0f), rc::kMtcaComms);
    EXPECT_EQ(sim.Functions(), "666"); // three tries, nothing more
    EXPECT_FALSE(mtca.IsRamping());
}

TEST_F(MtcaTest, RetriesAndFailuresOfRegisterAccess) {
    MTCA mtca;
    // No bus yet: register access fails with 1.
    float value = 0;
    EXPECT_EQ(mtca.GetSetpoint(&value), 1u);
    EXPECT_EQ(mtca.Reset(), 1u);
    BringUp(mtca);

    // A read survives four exception replies; the fifth try succeeds.
    for (int i = 0; i < 4; ++i)
        sim.Queue(Answer::Text(ModbusSimulator::ExceptionReply(3, 2)));
    // Queued answers are used first, so this register value is seen only by the fifth request.
    sim.SetRegister(mtca::kTemperature, 215);
    EXPECT_EQ(mtca.GetTemperature(&value), 0u);
    EXPECT_FLOAT_EQ(value, 21.5f);
    EXPECT_EQ(sim.Functions(), "33333");

    // Five failures give the master's status.
    sim.ClearLog();
    for (int i = 0; i < 5; ++i)
        sim.Queue(Answer::Text(ModbusSimulator::ExceptionReply(3, 2)));
    EXPECT_EQ(mtca.GetSetpoint(&value), rc::kModbusRead2);
    EXPECT_EQ(sim.Functions(), "33333");

    // A write whose echo differs three times.
    sim.ClearLog();
    // The frame has a valid CRC and the right register, 0x012C = 300, but carries the value 1
    // where 200 was sent. Only the comparison with the request can reject it.
    const std::string wrong = ModbusSimulator::WithCrc(ptysim::Bytes({1, 6, 0x01, 0x2C, 0, 1}));
    for (int i = 0; i < 3; ++i)
        sim.Queue(Answer::Text(wrong));
    EXPECT_EQ(mtca.SetSetpoint(20.0f), rc::kModbusEcho);
    EXPECT_EQ(sim.Functions(), "666");
}

// No BringUp is needed: the probe number is handled without a controller. A refused number raises
// no event.
TEST_F(MtcaTest, ProbeIsOnlyOne) {
    MTCA mtca;
    Listen(mtca);
    EXPECT_EQ(mtca.SetProbe(0), rc::kMtcaProbe);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(mtca.SetProbe(1), 0u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].channel, 2);
    int probe = 0;
    EXPECT_EQ(mtca.GetProbe(&probe), 0u);
    EXPECT_EQ(probe, 1);
}

TEST_F(MtcaTest, ASilentControllerIsNotInitialisedAndIsOpenedAfreshNextTime) {
    MTCA mtca;
    mtca.SetPort(4);
    sim.SetResponder([](const std::string&) { return std::nullopt; });
    {
        // Timeouts run on the fake clock while the simulator thread works in real time, so the
        // calls can return before their requests have been logged.
        support::FakeClock fake;
        support::ScopedClock useFake(&fake);
        EXPECT_FALSE(mtca.IsInitialised());
        EXPECT_FALSE(mtca.IsConnected());
    }
    // Two tries of the echo by each; let them all arrive unanswered.
    EXPECT_TRUE(sim.WaitForCommands(4));
    EXPECT_EQ(sim.Functions(), "8888");
    sim.SetResponder([](const std::string& request) -> std::optional<Answer> {
        // Reads return 0 and everything else is sent back unchanged, which is the normal Modbus
        // reply to both an echo and a single-register write.
        return Answer::Text(request[1] == 3 ? ModbusSimulator::ReadReply(0) : request);
    });
    EXPECT_TRUE(mtca.IsInitialised());
    // An absent port: the bus cannot be built.
    MTCA absent;
    // COM12 is not in the port map, so the name resolves to an empty path. Close still reports
    // success.
    absent.SetPort(12);
    EXPECT_FALSE(absent.IsInitialised());
    EXPECT_EQ(absent.Close(), 0u);
}
