#pragma once
// Axis scales: a numeric range turned into a readable axis with a major tick
// step of 1, 2 or 5 times a power of ten, its minor divisions and the first
// tick positions. The rulers of the set-up panes keep one scale each and the
// viewer's graphs two.

#include <cstdint>

// The plain record behind a scale.
struct SCALE {
    double min = 0.0;            // never above max
    double max = 0.0;
    double roundedSpan = 0.0;    // max - min rounded to `decimals` places
    double majorStep = 0.0;
    double minorStep = 0.0;
    double firstMajor = 0.0;     // at or below min
    double firstMinor = 0.0;
    uint32_t wantedIntervals = 8; // major intervals wanted across the range, at least 2
    int32_t majorTickCount = 8;
    int32_t minorDivisions = 10; // minor steps per major step: 10, 5 or 2
    int32_t decimals = 1;
    bool valid = false;          // set by the first successful calculation
};

// x to the power n by repeated squaring; 1 / x^|n| for negative n; 1 for n = 0.
double IntPower(double x, int32_t n);

// x rounded to n decimal places, halves away from zero (-1.25 to one place
// gives -1.3).
double RoundToDecimals(double x, int32_t n);

class CScale : private SCALE {
public:
    // The smaller of a and b becomes min; the scale is calculated at once
    // (a range too narrow leaves it invalid).
    CScale(double a, double b);
    virtual ~CScale() = default;

    // Takes the new range and recalculates; when that fails the previous
    // range is kept and false is returned.
    virtual bool SetRange(double a, double b);

    // Calculates steps and ticks from the range. Fails, changing nothing, when
    // the span is below 1e-8 (or not a finite number) or fewer than two
    // intervals are wanted.
    virtual bool Recalculate();

    // Takes a new number of wanted intervals; on failure the previous one is
    // kept.
    bool SetIntervals(uint32_t count);

    double GetMin() const { return min; }
    double GetMax() const { return max; }
    double GetRoundedSpan() const { return roundedSpan; }
    double GetMajorStep() const { return majorStep; }
    double GetMinorStep() const { return minorStep; }
    double GetFirstMajor() const { return firstMajor; }
    double GetFirstMinor() const { return firstMinor; }
    uint32_t GetIntervals() const { return wantedIntervals; }
    int32_t GetMajorTickCount() const { return majorTickCount; }
    int32_t GetMinorDivisions() const { return minorDivisions; }
    int32_t GetDecimals() const { return decimals; }
    bool IsValid() const { return valid; }
};
