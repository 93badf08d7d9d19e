/*
 * Converts detector settings and readings between physical values and the integer words the unit
 * uses. Most setting conversions clamp the value to its limits, divide by the step size and round
 * to the nearest count, capped at 16 bits. The offset is the exception: a value out of range is
 * refused, not clamped. The reverse conversions only multiply by the step.
 */
#include "eu/EUDetectorUnits.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN clamps to the lower limit.
double Clamp(double value, double lo, double hi) {
    if (std::isnan(value))
        return lo;
    return std::clamp(value, lo, hi);
}

// value + 0.5, truncated, within 0..max (the value is never negative here).
uint32_t RoundUp(double value, uint32_t max) {
    // Written as a negated test so that NaN also gives 0.
    if (!(value >= 0.0))
        return 0;
    const double r = std::trunc(value + 0.5);
    // Compared as doubles before the cast, because casting a double too large for uint32_t is
    // undefined.
    return r >= static_cast<double>(max) ? max : static_cast<uint32_t>(r);
}

constexpr uint32_t kWordMax = 65535;
constexpr double kTenth = 0.1;

} // namespace

double EUHVVolts(uint32_t word) {
    return word * EUVoltsPerHVCount;
}

double EUClampHV(double volts) {
    return Clamp(volts, 0.0, EUMaxHV);
}

uint16_t EUHVWord(double volts) {
    return static_cast<uint16_t>(RoundUp(EUClampHV(volts) / EUVoltsPerHVCount, kWordMax));
}

double EUOffsetVolts(uint32_t word) {
    return word * EUVoltsPerOffsetCount;
}

bool EUOffsetWord(double volts, uint16_t* word) {
    // NaN fails both comparisons and is refused too; *word is then left untouched.
    if (!(volts >= 0.0 && volts <= EUMaxOffset))
        return false;
    *word = static_cast<uint16_t>(RoundUp(volts / EUVoltsPerOffsetCount, kWordMax));
    return true;
}

double EUClampTarget(double volts) {
    return Clamp(volts, EUMinTarget, EUMaxTarget);
}

uint32_t EUTargetRaw(double volts) {
    return RoundUp(EUClampTarget(volts) / EUVoltsPerOffsetCount, kWordMax);
}

double EUTargetVolts(uint32_t raw) {
    return raw * EUVoltsPerOffsetCount;
}

uint32_t EUFineWindowRaw(double value, double maxValue) {
    return RoundUp(Clamp(value, EUMinFineWindow, maxValue) / kTenth, kWordMax);
}

double EUFineWindowValue(uint32_t raw) {
    return raw * kTenth;
}

uint32_t EUSettlingTimeRaw(double value) {
    return RoundUp(Clamp(value, EUMinSettlingTime, EUMaxSettlingTime), kWordMax);
}

uint32_t EUTimeoutRaw(double value) {
    return RoundUp(value / kTenth, kWordMax);
}

double EUTimeoutValue(uint32_t raw) {
    return raw * kTenth;
}

double EUAutoPMSignal16(uint16_t raw) {
    // The word is two's complement: 0x4000 gives 5.0 and 0x8000 gives -10.0.
    return static_cast<int16_t>(raw) * (10.0 / 32768.0);
}

double EUAutoPMSignal18(uint16_t high, uint16_t low) {
    // The high word supplies the upper 16 of 18 bits. High 0x8000 with low 0 gives 0x20000, which
    // is sign-extended to -131072 and so -10.0.
    int32_t value = static_cast<int32_t>((static_cast<uint32_t>(high) * 4u + low) & 0x3FFFFu);
    if (value & 0x20000)
        value -= 0x40000;
    return value * (10.0 / 131072.0);
}
