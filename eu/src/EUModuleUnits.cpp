/*
 * Converts between physical values and the integer words used for the APD, PEM and
 * photodiode-array settings and readings. Conversions to a word scale the value, round it and hold
 * it within the word's range, so that an excessive input lands on a limit instead of wrapping
 * round. Conversions back apply the matching scale and, for signed quantities, remove the offset
 * or restore the sign. The functions keep no state and can be called in any order.
 */
#include "eu/EUModuleUnits.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The casts to uint16_t below rely on this limit; without it 65536 would wrap to 0.
constexpr uint32_t kWordMax = 65535;

// value + 0.5, truncated, within 0..max; a negative value or NaN gives 0.
uint32_t RoundUp(double value, uint32_t max) {
    // Written as a negated comparison because a comparison with NaN is false, so NaN takes this
    // branch too.
    if (!(value >= 0.0))
        return 0;
    const double r = std::trunc(value + 0.5);
    // The limit is tested before the cast, since converting a double beyond the 32-bit range is
    // undefined. With a max of 65535, 2.5 gives 3 and 70000 gives 65535.
    return r >= static_cast<double>(max) ? max : static_cast<uint32_t>(r);
}

// value + 0.5, truncated, without an upper limit other than the 32-bit range.
int32_t RoundUpInt(double value) {
    return static_cast<int32_t>(RoundUp(value, 0x7FFFFFFF));
}

constexpr uint32_t kNoReadingCodes[] = {0x000000, 0x7FFFFF, 0x800000, 0xFFFFFF};

} // namespace

// ---- APD --------------------------------------------------------------------

uint16_t EUAPDBiasWord(double volts) {
    return static_cast<uint16_t>(RoundUp(volts * EUAPDBiasCountsPerVolt, kWordMax));
}

double EUAPDBiasVolts(uint32_t word) {
    return word * EUAPDVoltsPerBiasCount;
}

uint16_t EUAPDUnipolarDarkWord(double current) {
    return static_cast<uint16_t>(RoundUp(current * EUAPDDarkCountsPerUnit, kWordMax));
}

// The shift by EUAPDMaxBipolarDark puts the most negative current at word 0; anything below it is
// held at 0.
uint16_t EUAPDBipolarDarkWord(double current) {
    return static_cast<uint16_t>(
        RoundUp((current + EUAPDMaxBipolarDark) * EUAPDDarkCountsPerUnit, kWordMax));
}

double EUAPDUnipolarDark(uint32_t word) {
    return word * EUAPDDarkUnitsPerCount;
}

// Word 32768 is zero current; word 0 is 32768 counts below it.
double EUAPDBipolarDark(uint32_t word) {
    return (static_cast<double>(word) - 32768.0) * EUAPDDarkUnitsPerCount;
}

uint16_t EUAPDAutoZeroHVWord(double volts) {
    return static_cast<uint16_t>(RoundUp(volts / EUAPDAutoZeroVoltsPerCount, kWordMax));
}

uint16_t EUAPDAutoZeroTimeWord(double milliseconds) {
    return static_cast<uint16_t>(
        RoundUp(milliseconds / EUAPDAutoZeroMsPerCount, EUAPDMaxAutoZeroTimeWord));
}

// Word 2048 gives 0 and word 2148 gives 100 steps, 4.8828125.
double EUAPDAnalogueTemperature(uint32_t word) {
    return (static_cast<double>(word) - 2048.0) * 0.048828125;
}

// Joins 16 high bits and 8 low bits: 0x1234 and 0x56 give 0x123456.
uint32_t EUAPDDigitalTemperatureCode(uint32_t high, uint32_t low) {
    return ((high & 0xFFFF) * 256 + (low & 0xFF)) & 0xFFFFFF;
}

// The top bit is masked off, so 0x800000 converts to 0 just as 0x000000 does. EUAPDIsNoReadingCode
// has to be asked with the unmasked code.
double EUAPDDigitalTemperature(uint32_t code) {
    return (code & 0x7FFFFF) * 1.19209e-5;
}

bool EUAPDIsNoReadingCode(uint32_t code) {
    return std::find(std::begin(kNoReadingCodes), std::end(kNoReadingCodes), code) !=
           std::end(kNoReadingCodes);
}

// ---- PEM --------------------------------------------------------------------

uint16_t EUPEMAmplitudeWord(double volts) {
    return static_cast<uint16_t>(RoundUp(volts / EUPEMVoltsPerCount, kWordMax));
}

double EUPEMAmplitudeVolts(uint32_t word) {
    return word * EUPEMVoltsPerCount;
}

// ---- Photodiode array -------------------------------------------------------

int32_t EUPDAIntegrationWord(double us) {
    return RoundUpInt(us / EUPDAIntegrationUsPerCount);
}

int32_t EUPDAIntegrationUs(uint32_t word) {
    return RoundUpInt(word * EUPDAIntegrationUsPerCount);
}

int32_t EUPDAScanWord(double us) {
    return RoundUpInt(us / EUPDAScanUsPerCount);
}

int32_t EUPDAScanUs(uint32_t word) {
    return RoundUpInt(word * EUPDAScanUsPerCount);
}

double EUPDAClampOffset(double volts) {
    // std::clamp would hand a NaN back unchanged, so it is caught first.
    if (std::isnan(volts))
        return EUPDAMinOffset;
    return std::clamp(volts, EUPDAMinOffset, EUPDAMaxOffset);
}

uint16_t EUPDAOffsetWord(double volts) {
    // std::lround rounds half away from zero; the clamped range keeps it
    // within -32768..32767.
    const long counts = std::lround(EUPDAClampOffset(volts) / EUPDAVoltsPerOffsetCount);
    return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(counts, -32768L, 32767L)));
}

// The cast through int16_t restores the sign: 0xFFFF is read as -1 count.
double EUPDAOffsetVolts(uint32_t word) {
    return static_cast<int16_t>(static_cast<uint16_t>(word)) * EUPDAVoltsPerOffsetCount;
}

// Codes 1, 2 and 3 give 256, 512 and 1024; other codes give 0.
int EUPDAArraySize(uint32_t code) {
    return code >= 1 && code <= 3 ? 1 << (code + 7) : 0;
}
