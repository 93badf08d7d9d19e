/*
 * Builds the eight-byte MODBUS request frames and checks and unpacks the replies, without any port
 * access. ModBus sends what the request builders return, passes the received bytes to CheckReply,
 * and calls ReplyValue only once that has succeeded.
 */
#include "devices/ModbusCodec.h"

namespace modbus {

// The standard MODBUS CRC, worked bit by bit from the low end. The start value and the polynomial
// must match the slave's, or frames are rejected.
uint16_t Crc16(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1) != 0;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

namespace {

// Register numbers and values go high byte first, so 0x1234 is sent as 0x12, 0x34. The CRC covers
// the first six bytes and goes low byte first.
Frame Request(uint8_t address, uint8_t function, uint16_t first, uint16_t second) {
    Frame frame = {address,
                   function,
                   uint8_t(first >> 8),
                   uint8_t(first & 0xFF),
                   uint8_t(second >> 8),
                   uint8_t(second & 0xFF),
                   0,
                   0};
    const uint16_t crc = Crc16(frame.data(), 6);
    frame[6] = uint8_t(crc & 0xFF);
    frame[7] = uint8_t(crc >> 8);
    return frame;
}

bool CrcMatches(std::span<const uint8_t> reply) {
    // Needs at least two bytes, or the subtraction wraps round. CheckReply settles the length
    // before calling.
    const size_t body = reply.size() - 2;
    const uint16_t crc = Crc16(reply.data(), body);
    return reply[body] == uint8_t(crc & 0xFF) && reply[body + 1] == uint8_t(crc >> 8);
}

} // namespace

Frame ReadRequest(uint8_t address, uint16_t reg) {
    return Request(address, kReadHoldingRegister, reg, 1);
}

Frame WriteRequest(uint8_t address, uint16_t reg, uint16_t value) {
    return Request(address, kWriteSingleRegister, reg, value);
}

Frame DiagnoseRequest(uint8_t address) {
    return Request(address, kDiagnostic, 0x5566, 0x7788);
}

ResultCode CheckReply(std::span<const uint8_t> reply, uint8_t function) {
    const uint8_t received = reply.size() >= 2 ? reply[1] : 0;
    // An exception reply carries the function with its top bit set, so 0x83 still belongs to
    // request 3. It misses the cases below and keeps the expected length of 5.
    if ((received & 0x7F) != function)
        return rc::kModbusReceive;
    size_t expected = 5;
    switch (received) {
    case 3:
    case 4:
        expected = 7;
        break;
    case 6:
    case 8:
    case 16:
        expected = 8;
        break;
    default:
        break;
    }
    if (reply.size() != expected)
        return rc::kModbusReceive;
    if (!CrcMatches(reply))
        return rc::kModbusCrc;
    // Only the five-byte exception form goes on to the error code in its third byte.
    if (expected != 5)
        return rc::kOk;
    switch (reply[2]) {
    case 1:
        return rc::kModbusIllegalFunction;
    case 2:
        return rc::kModbusIllegalAddress;
    case 3:
        return rc::kModbusIllegalValue;
    default:
        return rc::kModbusUnknown;
    }
}

uint16_t ReplyValue(std::span<const uint8_t> reply) {
    if (reply.size() < 5)
        return 0;
    // The bytes 0x01 and 0x2C give 300.
    return uint16_t((reply[3] << 8) | reply[4]);
}

} // namespace modbus
