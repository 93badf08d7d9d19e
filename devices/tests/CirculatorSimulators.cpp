/*
 * Plays the device side of the serial protocols for the circulator tests. A framer measures the
 * first complete request in the pending bytes, with 0 meaning that more are needed, and the
 * simulator's Respond turns that request into an answer or stays silent. Values live in maps
 * guarded by m_state, because tests set and read them while requests are being answered. The
 * listeners at the end turn notifications into Heard records that tests can compare.
 */
#include "CirculatorSimulators.h"

#include "devices/ModbusCodec.h"
#include "devices/RteCodec.h"

namespace ptysim {

size_t ModbusFramer(const std::string& pending) {
    return pending.size() >= 8 ? 8 : 0;
}

size_t Rte7Framer(const std::string& pending) {
    if (pending.empty())
        return 0;
    // A byte that cannot start a frame is split off alone, which lets the framer find the next
    // lead byte. Respond drops such a piece for being shorter than 6 bytes.
    if (static_cast<uint8_t>(pending[0]) != rte::kLead)
        return 1;
    if (pending.size() < 5)
        return 0;
    // Five header bytes, the data and one checksum: a read without data takes 6 bytes, a write
    // with 2 data bytes takes 8. The cast keeps lengths above 127 from turning negative where char
    // is signed.
    const size_t total = 5 + static_cast<uint8_t>(pending[4]) + 1;
    return pending.size() >= total ? total : 0;
}

size_t CrLfFramer(const std::string& pending) {
    size_t end = pending.find("\r\n");
    return end == std::string::npos ? 0 : end + 2;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

namespace {

uint8_t At(const std::string& bytes, size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

// High byte first: 0x01 0x2C gives 300. The caller must make sure that i + 1 is inside the string.
uint16_t Word(const std::string& bytes, size_t i) {
    return uint16_t((At(bytes, i) << 8) | At(bytes, i + 1));
}

// The value stored under key, 0 when none is.
template <class Key> uint16_t StoredOrZero(const std::map<Key, uint16_t>& values, Key key) {
    auto it = values.find(key);
    return it == values.end() ? 0 : it->second;
}

} // namespace

// ---- ModbusSimulator

ModbusSimulator::ModbusSimulator() : PtySimulator(ModbusFramer) {
    // The responder keeps this, so the destructor calls Stop() while the map and the mutex still
    // exist.
    SetResponder([this](const std::string& request) { return Respond(request); });
}

void ModbusSimulator::SetRegister(uint16_t reg, uint16_t value) {
    std::lock_guard<std::mutex> hold(m_state);
    m_registers[reg] = value;
}

uint16_t ModbusSimulator::Register(uint16_t reg) const {
    std::lock_guard<std::mutex> hold(m_state);
    return StoredOrZero(m_registers, reg);
}

std::vector<std::pair<uint16_t, uint16_t>> ModbusSimulator::Writes() const {
    std::lock_guard<std::mutex> hold(m_state);
    return m_writes;
}

std::string ModbusSimulator::Functions() const {
    std::string functions;
    // Only the last decimal digit of the function is kept, so each request adds exactly one
    // character: function 3 gives "3", function 16 would give "6".
    for (const std::string& request : Commands())
        functions += char('0' + At(request, 1) % 10);
    return functions;
}

std::vector<uint16_t> ModbusSimulator::Reads() const {
    std::vector<uint16_t> reads;
    for (const std::string& request : Commands())
        if (At(request, 1) == 3)
            reads.push_back(Word(request, 2));
    return reads;
}

std::string ModbusSimulator::WithCrc(std::string bytes) {
    const uint16_t crc =
        modbus::Crc16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The CRC goes out low byte first, unlike the register values: 0x1234 is sent as 0x34 0x12.
    bytes += static_cast<char>(crc & 0xFF);
    bytes += static_cast<char>(crc >> 8);
    return bytes;
}

// The 2 is the count of data bytes; a value of 300 is sent as 1, 3, 2, 0x01, 0x2C and the CRC.
std::string ModbusSimulator::ReadReply(uint16_t value) {
    return WithCrc(Bytes({1, 3, 2, value >> 8, value & 0xFF}));
}

std::string ModbusSimulator::ExceptionReply(uint8_t function, uint8_t code) {
    return WithCrc(Bytes({1, function | 0x80, code}));
}

// Relies on the 8 bytes ModbusFramer delivers: six are covered by the CRC, which is recomputed and
// compared with the last two.
std::optional<Answer> ModbusSimulator::Respond(const std::string& request) {
    // Requests for another slave or with a damaged CRC go unanswered.
    if (At(request, 0) != 1 || WithCrc(request.substr(0, 6)) != request)
        return std::nullopt;
    const uint16_t reg = Word(request, 2);
    std::lock_guard<std::mutex> hold(m_state);
    switch (At(request, 1)) {
    case 3:
        return Answer::Text(ReadReply(m_registers[reg]));
    case 6:
        m_registers[reg] = Word(request, 4);
        // Only writes that arrive over the line are logged; SetRegister leaves m_writes alone, so
        // a test can prepare registers unseen.
        m_writes.emplace_back(reg, Word(request, 4));
        return Answer::Text(request);
    case 8:
        return Answer::Text(request);
    // Other functions are refused with exception code 1; function 5, for instance, is answered as
    // 0x85.
    default:
        return Answer::Text(ExceptionReply(At(request, 1), 1));
    }
}

// ---- Rte7Simulator

Rte7Simulator::Rte7Simulator() : PtySimulator(Rte7Framer) {
    SetResponder([this](const std::string& frame) { return Respond(frame); });
}

void Rte7Simulator::SetValue(uint8_t readCommand, uint16_t tenths) {
    std::lock_guard<std::mutex> hold(m_state);
    m_values[readCommand] = tenths;
}

uint16_t Rte7Simulator::Value(uint8_t readCommand) const {
    std::lock_guard<std::mutex> hold(m_state);
    return StoredOrZero(m_values, readCommand);
}

std::string Rte7Simulator::ValueReply(uint8_t command, uint8_t qualifier, uint16_t value) {
    return rte::Frame(command, Bytes({qualifier, value >> 8, value & 0xFF}));
}

std::optional<Answer> Rte7Simulator::Respond(const std::string& frame) {
    // The checksum covers everything between the lead byte and itself: bytes 1 to 6 of an 8-byte
    // frame.
    if (frame.size() < 6 || At(frame, 0) != rte::kLead ||
        At(frame, frame.size() - 1) != rte::Checksum(frame.substr(1, frame.size() - 2)))
        return std::nullopt;
    const uint8_t command = At(frame, 3);
    const uint8_t length = At(frame, 4);
    std::lock_guard<std::mutex> hold(m_state);
    // Tested before the lengths, since its 8 data bytes fit neither the read nor the write case
    // and would go unanswered.
    if (command == rte::kEnable)
        return Answer::Text(rte::Frame(command, frame.substr(5, length)));
    if (length == 0)
        return Answer::Text(ValueReply(command, 0x10, m_values[command]));
    if (length == 2) {
        // A write command is its read command with the top bit set.
        const uint16_t value = Word(frame, 5);
        // Stored under the read command so that a later read finds it: a write with 0xF0 lands
        // under 0x70. The reply still carries the write command.
        m_values[uint8_t(command & 0x7F)] = value;
        return Answer::Text(ValueReply(command, 0x10, value));
    }
    return std::nullopt;
}

// ---- Listeners

void Record(uintptr_t context, uintptr_t a, uintptr_t b) {
    reinterpret_cast<std::vector<Heard>*>(context)->push_back({int(b), devices::UnpackFloat(a)});
}

void CirculatorListener::Listen(Circulator& circulator, int count) {
    // Each channel gets its own context, as Hear ignores the second argument. The contexts are
    // members, so the listener must outlive its registrations, and count may not exceed
    // kChannelCount.
    for (int i = 0; i < count; ++i) {
        m_contexts[i] = {this, i};
        circulator.RegisterCallback(i, Hear, reinterpret_cast<uintptr_t>(&m_contexts[i]));
    }
}

void CirculatorListener::Hear(uintptr_t context, uintptr_t a, uintptr_t) {
    auto* self = reinterpret_cast<std::pair<CirculatorListener*, int>*>(context);
    const float value = self->second == 2 ? float(devices::UnpackInt(a)) : devices::UnpackFloat(a);
    self->first->heard.push_back({self->second, value});
}

} // namespace ptysim
