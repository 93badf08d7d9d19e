/*
 * Works out the ticks of a numeric axis. From a range and a wanted number of intervals,
 * Recalculate derives a major step of 1, 2, 5 or 10 times a power of ten, a minor step, and the
 * first tick of each kind. The setters store new input, recalculate, and put the old input back
 * when it is refused.
 */
#include "support/Scale.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>

double IntPower(double x, int32_t n) {
    // Widening before the negation keeps the lowest int32_t value defined, as its positive
    // counterpart does not fit in 32 bits.
    uint64_t bits = n < 0 ? uint64_t(-int64_t(n)) : uint64_t(n);
    double result = 1.0;
    double square = x;
    // Square and multiply: n = 5 is binary 101, so result takes x and then x to the fourth.
    while (bits != 0) {
        if (bits & 1u)
            result *= square;
        square *= square;
        bits >>= 1;
    }
    return n < 0 ? 1.0 / result : result;
}

double RoundToDecimals(double x, int32_t n) {
    const double f = IntPower(10.0, n);
    const double y = x * f;
    // Halves go away from zero: -0.25 with one decimal gives y = -2.5, then -floor(3.0) / 10 =
    // -0.3.
    if (y > 0)
        return std::floor(y + 0.5) / f;
    return -std::floor(-y + 0.5) / f;
}

CScale::CScale(double a, double b) {
    min = std::min(a, b);
    max = std::max(a, b);
    wantedIntervals = 8;
    majorTickCount = 8;
    decimals = 1;
    valid = false;
    // A virtual call from the constructor reaches this class's own
    // calculation, which is what a new scale needs.
    CScale::Recalculate();
}

bool CScale::SetRange(double a, double b) {
    const double oldMin = min;
    const double oldMax = max;
    min = std::min(a, b);
    max = std::max(a, b);
    if (Recalculate())
        return true;
    min = oldMin;
    max = oldMax;
    return false;
}

bool CScale::SetIntervals(uint32_t count) {
    const uint32_t old = wantedIntervals;
    wantedIntervals = count;
    if (Recalculate())
        return true;
    wantedIntervals = old;
    return false;
}

bool CScale::Recalculate() {
    const double span = max - min;
    // The negated test also refuses a span that is not a number.
    if (!(span >= 1e-8) || !std::isfinite(span) || wantedIntervals < 2)
        return false;

    roundedSpan = RoundToDecimals(span, decimals);

    double rough = wantedIntervals != 0 ? span / wantedIntervals : 10.0;
    // A step is never finer than eight decimal digits of the values.
    const double big = std::fabs(min) > std::fabs(max) ? min : max;
    if (!(std::fabs(big) / 1e8 < rough))
        rough = std::fabs(big) / 1e8;

    // For 0 to 100 with 8 intervals, rough is 12.5, p is 10 and m is 1.25, so the major step is 10
    // and the minor step 1.
    const double p = std::pow(10.0, std::floor(std::log10(rough)));
    const double m = p != 0.0 ? rough / p : 10.0;

    double multiplier;
    if (m > 7.1) {
        multiplier = 10.0;
        minorDivisions = 10;
    } else if (m > 3.2) {
        multiplier = 5.0;
        minorDivisions = 5;
    } else if (m > 1.4) {
        multiplier = 2.0;
        minorDivisions = 2;
    } else {
        multiplier = 1.0;
        minorDivisions = 10;
    }
    majorStep = multiplier * p;
    minorStep = majorStep / minorDivisions;

    double k = std::trunc(min / majorStep);
    if (min <= 0)
        k -= 1.0;
    firstMajor = k * majorStep;
    while (firstMajor - majorStep > min)
        firstMajor -= majorStep;

    // The count runs from firstMajor, which may lie below min: 0 to 100 in steps of 10 starts at
    // -10 and gives 12 ticks.
    majorTickCount = int32_t(std::trunc((max - firstMajor) / majorStep)) + 1;

    firstMinor = firstMajor;
    while (firstMinor - minorStep > min)
        firstMinor -= minorStep;

    valid = true;
    return true;
}
