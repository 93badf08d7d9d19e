#pragma once
// Unit conversions of the detector channels: the 16-bit device words of HV
// and offset, the device encodings of the AutoPM parameters, and the AutoPM
// signal.
//
//   HV:             volts = word x 1000/65536;  word = volts / (1000/65536) + 0.5,
//                   volts clamped to 0..1000, word at most 65535
//   offset:         volts = word x 10/65536;    word likewise, 0..10 V accepted
//   target:         volts = raw x 10/65536;     raw = volts / (10/65536) + 0.5,
//                   volts clamped to 1.5..8.499
//   fine window:    value = raw x 0.1;          raw = value / 0.1 + 0.5, clamped
//                   to 0.1..max
//   settling time:  value = raw;                raw = value + 0.5, clamped to 1..10000
//   timeout:        value = raw x 0.1;          raw = value / 0.1 + 0.5
//   AutoPM signal:  signed 16-bit x 10/32768 V (analogue modules), signed
//                   18-bit x 10/131072 V (digital PMT module)
//
// A value that is not a number converts as the lowest value of its range.

#include <cstdint>

inline constexpr double EUVoltsPerHVCount = 1000.0 / 65536.0;   // 0.0152587890625
inline constexpr double EUVoltsPerOffsetCount = 10.0 / 65536.0; // 0.000152587890625
inline constexpr double EUMaxHV = 1000.0;
inline constexpr double EUMaxOffset = 10.0;
inline constexpr double EUMinTarget = 1.5;
inline constexpr double EUMaxTarget = 8.499;
inline constexpr double EUMinFineWindow = 0.1;
inline constexpr double EUMinSettlingTime = 1.0;
inline constexpr double EUMaxSettlingTime = 10000.0;

double EUHVVolts(uint32_t word);
// The HV clamped to 0..1000 V (NaN: 0 V).
double EUClampHV(double volts);
uint16_t EUHVWord(double volts);

double EUOffsetVolts(uint32_t word);
// False for an offset outside 0..10 V (or NaN); else the word.
bool EUOffsetWord(double volts, uint16_t* word);

// The target clamped to 1.5..8.499 V (NaN: 1.5 V).
double EUClampTarget(double volts);
uint32_t EUTargetRaw(double volts);
double EUTargetVolts(uint32_t raw);
uint32_t EUFineWindowRaw(double value, double maxValue);
double EUFineWindowValue(uint32_t raw);
uint32_t EUSettlingTimeRaw(double value);
// The timeout's device value, at most 65535 (the word the unit receives).
uint32_t EUTimeoutRaw(double value);
double EUTimeoutValue(uint32_t raw);

double EUAutoPMSignal16(uint16_t raw);
double EUAutoPMSignal18(uint16_t high, uint16_t low);
