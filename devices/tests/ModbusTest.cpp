#include "CirculatorSimulators.h"

#include "devices/ModBus.h"
#include "devices/ModbusCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using ptysim::Answer;
using ptysim::Bytes;
using ptysim::ModbusSimulator;

namespace {

std::string AsText(const modbus::Frame& frame) {
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

ResultCode Check(const std::string& reply, uint8_t function) {
    return modbus::CheckReply({reinterpret_cast<const uint8_t*>(reply.data()), reply.size()},
                              function);
}

} // namespace

TEST(ModbusCodec, RequestsCarryTheirCrcLowByteFirst) {
    const uint8_t read100[] = {0x01, 0x03, 0x00, 0x64, 0x00, 0x01};
    EXPECT_EQ(modbus::Crc16(read100, 6), 0xD5C5);
    EXPECT_EQ(modbus::Crc16(read100, 0), 0xFFFF);
    EXPECT_EQ(ModBus::Crc16(read100, 6), 0xD5C5);
    EXPECT_EQ(AsText(modbus::ReadRequest(1, 100)), Bytes({1, 3, 0, 0x64, 0, 1, 0xC5, 0xD5}));
    EXPECT_EQ(AsText(modbus::WriteRequest(1, 300, 0xFFCB)),
              ModbusSimulator::WithCrc(Bytes({1, 6, 0x01, 0x2C, 0xFF, 0xCB})));
    EXPECT_EQ(AsText(modbus::DiagnoseRequest(1)),
              ModbusSimulator::WithCrc(Bytes({1, 8, 0x55, 0x66, 0x77, 0x88})));
}

TEST(ModbusCodec, RepliesAreCheckedForFunctionLengthCrcAndException) {
    const std::string good = ModbusSimulator::ReadReply(0x1234);
    std::string damaged = good;
    damaged[4] ^= 1;
    const struct {
        const char* what;
        std::string reply;
        uint8_t function;
        ResultCode status;
    } cases[] = {
        {"read", good, 3, 0},
        {"write echo", AsText(modbus::WriteRequest(1, 7, 9)), 6, 0},
        {"diagnose echo", AsText(modbus::DiagnoseRequest(1)), 8, 0},
        {"other function", good, 6, rc::kModbusReceive},
        {"nothing", "", 3, rc::kModbusReceive},
        {"one byte short", good.substr(0, 6), 3, rc::kModbusReceive},
        {"one byte more", good + "x", 3, rc::kModbusReceive},
        {"crc", damaged, 3, rc::kModbusCrc},
        {"exception 1", ModbusSimulator::ExceptionReply(3, 1), 3, rc::kModbusIllegalFunction},
        {"exception 2", ModbusSimulator::ExceptionReply(3, 2), 3, rc::kModbusIllegalAddress},
        {"exception 3", ModbusSimulator::ExceptionReply(6, 3), 6, rc::kModbusIllegalValue},
        {"exception 4", ModbusSimulator::ExceptionReply(8, 4), 8, rc::kModbusUnknown},
        {"exception cut", ModbusSimulator::ExceptionReply(3, 2).substr(0, 4), 3,
         rc::kModbusReceive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.reply, c.function), c.status) << c.what;
    EXPECT_EQ(modbus::ReplyValue({reinterpret_cast<const uint8_t*>(good.data()), good.size()}),
              0x1234);
}

namespace {

class ModbusTest : public ::testing::Test {
protected:
    // Protocol waits run five times faster than real time.
    ptysim::FastClock fast{5};
    support::ScopedClock useFast{&fast};
    ModbusSimulator sim;
    ptysim::ScopedPortMap ports{{{"COM4", sim.Path()}}};
};

// Records the sleeps asked of it and passes them on.
class SleepRecorder : public support::Clock {
public:
    explicit SleepRecorder(support::Clock& inner) : m_inner(inner) {}
    TimePoint Now() override { return m_inner.Now(); }
    void Sleep(Duration d) override {
        m_sleeps.push_back(d.count());
        m_inner.Sleep(d);
    }
    std::vector<long> m_sleeps;

private:
    support::Clock& m_inner;
};

} // namespace

TEST_F(ModbusTest, APortThatCannotBeOpenedThrows) {
    try {
        ModBus bus("COM9", 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error opening serial port for the MODBUS device.");
    }
}

TEST_F(ModbusTest, ReadWriteAndDiagnoseSendExactFrames) {
    ModBus bus("COM4", 1);
    EXPECT_TRUE(bus.IsConnected());
    sim.SetRegister(100, 0x00FA);
    uint16_t value = 0;
    EXPECT_EQ(bus.read(100, &value), 0u);
    EXPECT_EQ(value, 0x00FA);
    EXPECT_EQ(bus.read(100, nullptr), 0u);
    EXPECT_EQ(bus.write(300, 0xFFCB), 0u);
    EXPECT_EQ(sim.Register(300), 0xFFCB);
    EXPECT_EQ(bus.Diagnose(), 0u);
    EXPECT_TRUE(bus.Ping());
    EXPECT_EQ(sim.Received(),
              Bytes({1, 3, 0, 0x64, 0, 1, 0xC5, 0xD5}) + Bytes({1, 3, 0, 0x64, 0, 1, 0xC5, 0xD5}) +
                  AsText(modbus::WriteRequest(1, 300, 0xFFCB)) +
                  AsText(modbus::DiagnoseRequest(1)) + AsText(modbus::DiagnoseRequest(1)));
}

TEST_F(ModbusTest, BadRepliesFailTheExchange) {
    ModBus bus("COM4", 1);
    uint16_t value = 77;
    // An exception reply: the caller sees only that no valid reply came.
    sim.Queue(Answer::Text(ModbusSimulator::ExceptionReply(3, 2)));
    EXPECT_EQ(bus.read(100, &value), rc::kModbusRead2);
    EXPECT_EQ(bus.LastReplyStatus(), rc::kModbusIllegalAddress);
    EXPECT_EQ(value, 77);

    std::string corrupt = ModbusSimulator::ReadReply(5);
    corrupt.back() ^= 0x40;
    sim.Queue(Answer::Text(corrupt));
    EXPECT_EQ(bus.read(100, &value), rc::kModbusRead2);
    EXPECT_EQ(bus.LastReplyStatus(), rc::kModbusCrc);

    // A reply in two pieces close together is still one reply.
    sim.Queue(Answer::Split(
        {ModbusSimulator::ReadReply(5).substr(0, 3), ModbusSimulator::ReadReply(5).substr(3)}, 0));
    EXPECT_EQ(bus.read(100, &value), 0u);
    EXPECT_EQ(value, 5);

    // An echo that differs from the request.
    sim.Queue(Answer::Text(AsText(modbus::WriteRequest(1, 300, 0x0001))));
    EXPECT_EQ(bus.write(300, 0x0002), rc::kModbusEcho);
    sim.Queue(Answer::Text(ModbusSimulator::WithCrc(Bytes({1, 8, 0x55, 0x66, 0x77, 0x89}))));
    EXPECT_EQ(bus.Diagnose(), rc::kModbusRead2);
}

TEST_F(ModbusTest, ASilentSlaveTimesOutAndPingTriesOnceMore) {
    ModBus bus("COM4", 1);
    sim.SetResponder([](const std::string&) { return std::nullopt; });
    support::FakeClock fake;
    support::ScopedClock useFake(&fake);
    auto start = fake.Now();
    EXPECT_EQ(bus.read(100, nullptr), rc::kModbusRead2);
    EXPECT_EQ(bus.LastReplyStatus(), rc::kModbusTimeout);
    EXPECT_GE(fake.Now() - start, std::chrono::milliseconds(6 + 14 + 400));
    // On the fake clock the wait ends before the slave has seen the request.
    EXPECT_TRUE(sim.WaitForCommands(1));
    sim.ClearLog();
    EXPECT_FALSE(bus.Ping());
    EXPECT_TRUE(sim.WaitForCommands(2));
    EXPECT_EQ(sim.Functions(), "88");

    // One lost echo is forgiven.
    sim.ClearLog();
    sim.Queue(Answer::Silence());
    sim.SetResponder({});
    sim.On(AsText(modbus::DiagnoseRequest(1)), Answer::Text(AsText(modbus::DiagnoseRequest(1))));
    support::ScopedClock useFast(&fast);
    EXPECT_TRUE(bus.Ping());
    EXPECT_EQ(sim.Functions(), "88");
}

// The slave answers a read after the master has stopped waiting; the master
// reads again (as a driver retries) and then another register. Neither the
// late reply nor the retry's own reply is taken for the other register's.
TEST_F(ModbusTest, ALateReplyIsNeverTakenForTheReplyOfALaterRequest) {
    ModBus bus("COM4", 1);
    sim.SetRegister(100, 0x1111);
    sim.SetRegister(200, 0x2222);
    // Past the reply wait (6 + 14 + 400 ms), half-way into the time a late
    // reply is still expected, in real milliseconds.
    const int lateMs = (6 + 14 + 400 + 100) / fast.Factor();
    sim.Queue(Answer::Text(ModbusSimulator::ReadReply(0x1111), lateMs));
    // The retry's reply comes a little later than usual, well within its wait.
    sim.Queue(Answer::Text(ModbusSimulator::ReadReply(0x1111), 40));
    uint16_t value = 0;
    EXPECT_EQ(bus.read(100, &value), rc::kModbusRead2);
    EXPECT_EQ(bus.LastReplyStatus(), rc::kModbusTimeout);
    EXPECT_EQ(bus.read(100, &value), 0u);
    EXPECT_EQ(value, 0x1111);
    EXPECT_EQ(bus.read(200, &value), 0u);
    EXPECT_EQ(value, 0x2222);
    EXPECT_EQ(sim.Reads(), (std::vector<uint16_t>{100, 100, 200}));
}

TEST_F(ModbusTest, ExchangesKeepTheInterFrameGap) {
    ModBus bus("COM4", 1);
    SleepRecorder recorder(fast);
    support::ScopedClock useRecorder(&recorder);
    ASSERT_EQ(bus.write(1, 2), 0u);
    ASSERT_GE(recorder.m_sleeps.size(), 2u);
    // 6 ms before the request, then 14 ms before the reply is collected.
    EXPECT_EQ(recorder.m_sleeps[0], 6);
    EXPECT_NE(std::find(recorder.m_sleeps.begin(), recorder.m_sleeps.end(), 14),
              recorder.m_sleeps.end());
}
