#pragma once
// Wire codec of the ML500-series syringe units on a serial daisy chain.
// Plain functions; no port.
//
// Every command is ASCII text ending in a carriage return, starting with the
// unit letter (a to d) and the syringe letter (B or C): "aBP500R\r". The
// chain echoes the command, then sends a status line that starts with ACK
// (0x06) when the command was accepted or NAK (0x15) when it was not; any
// data (numbers in decimal) follows that byte. The line reader stores each
// line's carriage return as a line feed.
//
// Start-up: the reset of every unit address ("e!\rd!\rc!\rb!\ra!\r"), then
// the auto-address command "1a\r", answered "1" and the letter after the
// last unit ("1b" for one unit up to "1e" for four).

#include "devices/ResultCodes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hamchain {

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

inline constexpr std::string_view kResetAddresses = "e!\rd!\rc!\rb!\ra!\r";
inline constexpr std::string_view kAutoAddress = "1a\r";

// The port name of a COM number: "\\.\COMn", or "COM1" for -1.
std::string PortName(int portNumber);

// The COM number of a port setting: the decimal digits that end it ("COM12"
// gives 12); -1 when it does not end in a digit.
int PortNumberFromSetting(std::string_view value);

enum class AddressReply {
    Units,     // count set to 1..4
    NoAnswer,  // shorter than 3 characters or not starting with "1"; count unchanged
    BadLetter, // "1" and a letter outside b..e; count set to 0
};
AddressReply ParseUnitCount(std::string_view reply, int32_t& count);

// The echo line (its last character standing for the carriage return) is
// the command, character for character.
bool EchoMatches(std::string_view echoLine, std::string_view command);

// 0 for a status line starting with ACK; else 0x10200900 (out of range) for
// NAK when nakCounts, otherwise 0x10200800 (not acknowledged).
ResultCode StatusResult(std::string_view statusLine, bool nakCounts);

// The decimal number after the first byte of a status line, as atoi reads
// it: 0 when there is none.
int32_t StatusNumber(std::string_view statusLine);

// The busy bits of syringe B or C in the status byte (the one after ACK):
// the syringe's two "ready" bits (bits 0-1 for B, 2-3 for C), inverted, so
// that bit 0 is set while the valve moves and bit 1 while the plunger moves.
// False for a line shorter than two bytes.
bool BusyBits(std::string_view statusLine, bool syringeC, uint32_t& busy);

// The position of an address in "aB", "aC", "bB", "bC", "cB", "cC", "dB",
// "dC", counting from 1; 0 for any other text.
int AddressIndex(std::string_view address);
// The address at a position 1..8 of that list; empty outside it.
std::string AddressAt(int index);

// address + body + "\r".
std::string Command(std::string_view address, std::string_view body);
// address + prefix + decimal value + suffix + "\r" ("aB", "P", 500, "R").
std::string Command(std::string_view address, std::string_view prefix, int64_t value,
                    std::string_view suffix);

} // namespace hamchain
