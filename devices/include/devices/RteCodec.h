#pragma once
// Wire codec of the RTE circulating baths. Plain functions; no port.
//
// RTE200: ASCII command lines ended by CR ("S25.5", "&LH95", "F?"); the bath
// answers two CR-terminated lines, which the line reader hands over with
// each CR turned into LF: "\nOK\n" accepts a set command.
// RTE111: ASCII code plus a value with two decimals ("SS25.50") and CR; "!"
// and CR accepts it, a reply beginning with '?' refuses a query.
// RTE7: binary frames
//   0xCA, address 0x00 0x01, command, data length, data..., checksum
// where the checksum is the complement of the low byte of the sum of every
// byte after the lead. A read sends no data, a write the value x 10 in 16
// bits (high byte first); the reply carries 3 data bytes: a qualifier (0x10
// or 0x11 tenths, 0x20 or 0x21 hundredths) and the unsigned value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rte {

// ---- RTE200

inline constexpr std::string_view kAccepted = "\nOK\n";
// A number as a set command carries it: six significant digits, no
// trailing zeros ("25.5", "95").
std::string NumberText(double value);
// The bath's refusals: local mode, a denied request, an input or range error.
bool IsRefusal(std::string_view reply);

// ---- RTE111

inline constexpr std::string_view kAcknowledged = "!\n";
// Fixed notation with two decimals ("25.50").
std::string FixedText(double value);

// ---- RTE7

inline constexpr uint8_t kLead = 0xCA;
inline constexpr uint8_t kReadTemperature = 0x20;
inline constexpr uint8_t kReadLowLimit = 0x40;
inline constexpr uint8_t kReadHighLimit = 0x60;
inline constexpr uint8_t kReadSetpoint = 0x70;
inline constexpr uint8_t kEnable = 0x81;
inline constexpr uint8_t kWriteLowLimit = 0xC0;
inline constexpr uint8_t kWriteHighLimit = 0xE0;
inline constexpr uint8_t kWriteSetpoint = 0xF0;

// Lengths of the replies to a read or write, and to the enable frame.
inline constexpr size_t kValueReplyLength = 9;
inline constexpr size_t kEnableReplyLength = 14;

// The checksum of the bytes that follow the lead byte.
uint8_t Checksum(std::string_view afterLead);
// A whole frame to the bath at address 1.
std::string Frame(uint8_t command, std::string_view data);
std::string ReadFrame(uint8_t command);
// The value in tenths (rounded to the nearest), two's complement in 16 bits.
std::string WriteFrame(uint8_t command, double value);
// Command 0x81 with the data 1, 2, 2, 2, 2, 0, 2, 2.
std::string EnableFrame();

// A reply to `command` with a value: lead, address, command, length 3,
// checksum and qualifier must all be right. True and the value (when given).
bool ParseValueReply(std::string_view reply, uint8_t command, double* value);
// The bath's answer to the enable frame: lead, address, command, length 8
// and checksum.
bool IsEnableReply(std::string_view reply);

} // namespace rte
