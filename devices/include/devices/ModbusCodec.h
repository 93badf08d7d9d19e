#pragma once
// Wire codec of the MODBUS RTU master: the three 8-byte requests it sends
// (read one holding register, write one register, diagnostic echo), the
// CRC-16 that ends every frame, and the check of a slave's reply. Plain
// functions; no port.
//
// Requests (register and value high byte first, CRC low byte first):
//   read      address, 0x03, reg hi, reg lo, 0x00, 0x01,  CRC lo, CRC hi
//   write     address, 0x06, reg hi, reg lo, value hi, value lo, CRC lo, CRC hi
//   diagnose  address, 0x08, 0x55, 0x66, 0x77, 0x88,       CRC lo, CRC hi
// Replies: read   address, 0x03, 0x02, value hi, value lo, CRC lo, CRC hi
//          write and diagnose echo the request;
//          exception  address, function | 0x80, code, CRC lo, CRC hi.

#include "devices/ResultCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace modbus {

inline constexpr uint8_t kReadHoldingRegister = 0x03;
inline constexpr uint8_t kWriteSingleRegister = 0x06;
inline constexpr uint8_t kDiagnostic = 0x08;

using Frame = std::array<uint8_t, 8>;

// CRC-16/MODBUS: start 0xFFFF, reflected polynomial 0xA001. No bytes give
// 0xFFFF.
uint16_t Crc16(const uint8_t* bytes, size_t count);

Frame ReadRequest(uint8_t address, uint16_t reg);
Frame WriteRequest(uint8_t address, uint16_t reg, uint16_t value);
Frame DiagnoseRequest(uint8_t address);

// Checks the bytes received in answer to a request with the function code
// `function`: the reply's function byte with its top bit cleared must be the
// same (else rc::kModbusReceive). A function byte of 3 or 4 needs exactly 7
// bytes, 6, 8 or 16 exactly 8, any other (an exception reply) exactly 5
// (else rc::kModbusReceive); then the CRC over all but the last two bytes
// must match them (else rc::kModbusCrc). An exception reply gives
// rc::kModbusIllegalFunction, rc::kModbusIllegalAddress or
// rc::kModbusIllegalValue for exception codes 1, 2 and 3, rc::kModbusUnknown
// for any other. 0 for a good reply.
ResultCode CheckReply(std::span<const uint8_t> reply, uint8_t function);

// The register value of a read reply (bytes 3 and 4, high byte first).
uint16_t ReplyValue(std::span<const uint8_t> reply);

} // namespace modbus
