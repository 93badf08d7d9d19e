#pragma once
// Unit conversions of the devices on the APD, PEM and photodiode-array
// modules and of the acquired frames. Device words are 16 bits; a conversion
// to a device word adds 0.5 and truncates unless stated otherwise, and a
// value that is not a number converts as the lowest value of its range.
//
// APD (avalanche photodiode):
//   bias:           word = volts x 32.768 + 0.5, at most 65535;
//                   volts = word x 0.030517578125
//   dark current,   unipolar (0 .. 1030.22):   word = I x 63.613597095765954 + 0.5;
//                                              I = word x 0.01571990966796875
//                   bipolar (-515.11 .. 515.11): word = (I + 515.11) x 63.613597095765954 + 0.5;
//                                              I = (word - 32768) x 0.01571990966796875
//                   words clamped to 0 .. 65535
//   auto-zero:      HV word = volts / 0.0152587890625 + 0.5, at most 65535;
//                   time word = ms / 20 + 0.5, at most 1000
//   temperature,    analogue: degrees = (word - 2048) x 0.048828125
//                   digital:  code = high x 256 + (low & 0xFF);
//                             degrees = (code & 0x7FFFFF) x 1.19209e-5
// PEM drive amplitude:  word = volts / (10/131072) + 0.5, at most 65535;
//                       volts = word x 10/131072 (7.62939453125e-5)
// Photodiode array:
//   integration period: word = us / 20 + 0.5;       us = trunc(word x 20 + 0.5)
//   scan period:        word = us / 43.8784 + 0.5;  us = trunc(word x 43.8784 + 0.5)
//   offset:             volts clamped to -2.5 .. 2.49992;
//                       word = round-half-away(volts / 7.62939453125e-5), low 16 bits;
//                       volts = (signed 16-bit word) x 7.62939453125e-5 (5 V / 65536)
//   gain:               word = gain << 8; gain = word >> 8
//   array size code:    1, 2, 3 give 256, 512, 1024 points (1 << (code + 7))
// Frames:
//   point frame count:  volts = count x 10/2^23 (1.1920928955078125e-6) + zero offset
//   spectrum word:      volts = word x 2.5/65536 (3.814697265625e-5)

#include <cstdint>

// ---- APD --------------------------------------------------------------------

inline constexpr double EUAPDBiasCountsPerVolt = 32.768;
inline constexpr double EUAPDVoltsPerBiasCount = 0.030517578125;
inline constexpr double EUAPDDarkCountsPerUnit = 63.613597095765954;
inline constexpr double EUAPDDarkUnitsPerCount = 0.01571990966796875;
inline constexpr double EUAPDMaxUnipolarDark = 1030.22;
inline constexpr double EUAPDMaxBipolarDark = 515.11;
inline constexpr double EUAPDAutoZeroVoltsPerCount = 0.0152587890625;
inline constexpr double EUAPDAutoZeroMsPerCount = 20.0;
inline constexpr uint32_t EUAPDMaxAutoZeroTimeWord = 1000;

uint16_t EUAPDBiasWord(double volts);
double EUAPDBiasVolts(uint32_t word);
// The dark-current words; the caller checks the range first.
uint16_t EUAPDUnipolarDarkWord(double current);
uint16_t EUAPDBipolarDarkWord(double current);
double EUAPDUnipolarDark(uint32_t word);
double EUAPDBipolarDark(uint32_t word);
uint16_t EUAPDAutoZeroHVWord(double volts);
uint16_t EUAPDAutoZeroTimeWord(double milliseconds);
double EUAPDAnalogueTemperature(uint32_t word);
// The 24-bit code of the digital module's temperature words.
uint32_t EUAPDDigitalTemperatureCode(uint32_t high, uint32_t low);
double EUAPDDigitalTemperature(uint32_t code);
// Codes the digital module sends when it has no reading.
bool EUAPDIsNoReadingCode(uint32_t code);

// ---- PEM --------------------------------------------------------------------

inline constexpr double EUPEMVoltsPerCount = 10.0 / 131072.0; // 7.62939453125e-5
inline constexpr double EUPEMMaxAmplitude = 5.0;

uint16_t EUPEMAmplitudeWord(double volts);
double EUPEMAmplitudeVolts(uint32_t word);

// ---- Photodiode array -------------------------------------------------------

inline constexpr double EUPDAIntegrationUsPerCount = 20.0;
inline constexpr double EUPDAScanUsPerCount = 43.8784;
inline constexpr double EUPDAVoltsPerOffsetCount = 7.62939453125e-05; // 5 V / 65536
inline constexpr double EUPDAMinOffset = -2.5;
inline constexpr double EUPDAMaxOffset = 2.49992;
inline constexpr int EUPDADefaultArraySize = 256;

int32_t EUPDAIntegrationWord(double us);
int32_t EUPDAIntegrationUs(uint32_t word);
int32_t EUPDAScanWord(double us);
int32_t EUPDAScanUs(uint32_t word);
// The offset clamped to -2.5 .. 2.49992 V (NaN: -2.5 V).
double EUPDAClampOffset(double volts);
// The 16-bit word of an offset already clamped.
uint16_t EUPDAOffsetWord(double volts);
double EUPDAOffsetVolts(uint32_t word);
// Points per spectrum of an array-size code; 0 for a code outside 1..3.
int EUPDAArraySize(uint32_t code);

// ---- Frames -----------------------------------------------------------------

inline constexpr double EUVoltsPerFrameCount = 1.1920928955078125e-06; // 10 / 2^23
inline constexpr double EUVoltsPerSpectrumCount = 3.814697265625e-05;  // 2.5 / 65536

inline double EUFrameCountVolts(int32_t count, double zeroOffset) {
    return count * EUVoltsPerFrameCount + zeroOffset;
}
inline double EUSpectrumVolts(int32_t word) {
    return word * EUVoltsPerSpectrumCount;
}
