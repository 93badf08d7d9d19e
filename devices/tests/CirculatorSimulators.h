#pragma once
// Simulated controllers for the circulator drivers, on the pseudo-terminal
// kit of PtySimulator.h: a MODBUS slave with a register map, an RTE7 bath
// speaking binary frames, and framers for the text baths. Also what the
// circulator tests share: their fixture and their listeners.

#include "PtySimulator.h"
#include "TempConfigDir.h"

#include "devices/Circulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ptysim {

// Every MODBUS request is 8 bytes.
size_t ModbusFramer(const std::string& pending);
// Lead, address, command, length, data, checksum.
size_t Rte7Framer(const std::string& pending);
// Through the first CR LF.
size_t CrLfFramer(const std::string& pending);

// Bytes given as numbers, for frames in tests.
std::string Bytes(std::initializer_list<int> values);

// MODBUS slave 1: function 3 answers the register (0 when never written),
// function 6 stores the value and echoes the request, function 8 echoes it.
class ModbusSimulator : public PtySimulator {
public:
    ModbusSimulator();
    ~ModbusSimulator() override { Stop(); }

    void SetRegister(uint16_t reg, uint16_t value);
    uint16_t Register(uint16_t reg) const;
    // The registers written, in order (register, value).
    std::vector<std::pair<uint16_t, uint16_t>> Writes() const;
    // The functions of the requests received, in order ("3", "6", "8").
    std::string Functions() const;
    // Requests of one register only: the registers read, in order.
    std::vector<uint16_t> Reads() const;

    // Frames as the slave sends them (with their CRC).
    static std::string WithCrc(std::string bytes);
    static std::string ReadReply(uint16_t value);
    static std::string ExceptionReply(uint8_t function, uint8_t code);

private:
    std::optional<Answer> Respond(const std::string& request);

    mutable std::mutex m_state;
    std::map<uint16_t, uint16_t> m_registers;
    std::vector<std::pair<uint16_t, uint16_t>> m_writes;
};

// RTE7 bath at address 1: reads answer the stored value in tenths
// (qualifier 0x10), writes store and echo it, the enable frame is answered
// with its own 8 data bytes.
class Rte7Simulator : public PtySimulator {
public:
    Rte7Simulator();
    ~Rte7Simulator() override { Stop(); }

    // The value a read of `command` answers, in tenths.
    void SetValue(uint8_t readCommand, uint16_t tenths);
    uint16_t Value(uint8_t readCommand) const;

    // A reply frame to `command` with a qualifier and a 16-bit value.
    static std::string ValueReply(uint8_t command, uint8_t qualifier, uint16_t value);

private:
    std::optional<Answer> Respond(const std::string& frame);

    mutable std::mutex m_state;
    std::map<uint8_t, uint16_t> m_values;
};

// ---- What the circulator tests share

// The sequence with each run of equal neighbours cut to one: the traffic of
// a driver with the repeats a late answer may cause (a request tried again)
// taken out, so that a test compares what was asked, not how often.
template <class Sequence> Sequence WithoutRepeats(Sequence items) {
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// The fixture of the driver tests on a simulated port: protocol waits run
// five times faster than real time, and the test has a configuration folder
// of its own.
class SimulatedPortTest : public ::testing::Test {
protected:
    // Sets the port, initialises the driver (which must succeed) and empties
    // the simulator's log, so that the test sees only its own traffic.
    template <class Driver> void BringUp(Driver& driver, int port, PtySimulator& sim) {
        driver.SetPort(port);
        ASSERT_TRUE(driver.IsInitialised());
        sim.ClearLog();
    }

    FastClock fast{5};
    support::ScopedClock useFast{&fast};
    TempConfigDir config;
};

// What a circulator's listener heard: the channel and the value (channel 2,
// the probe, carries an int).
struct Heard {
    int channel;
    float value;
};

// A listener that appends the float it hears to the std::vector<Heard> its
// context points to, with the notification's second argument as the channel.
void Record(uintptr_t context, uintptr_t a, uintptr_t b);

// Listens on a circulator's channels 0..count-1 and records each
// notification with its channel in `heard`.
class CirculatorListener {
protected:
    void Listen(Circulator& circulator, int count = Circulator::kChannelCount);

    std::vector<Heard> heard;

private:
    static void Hear(uintptr_t context, uintptr_t a, uintptr_t b);

    std::pair<CirculatorListener*, int> m_contexts[Circulator::kChannelCount];
};

} // namespace ptysim
