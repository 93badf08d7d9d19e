#pragma once
// The live signal display's numbers: the strip chart's scale (COScopeCtrl:
// value range, pixels per unit, label texts, where the plot starts) and the
// dialog's reading history with its axis fitting (COScopeDlg: the last 100
// readings, the units table, refit when a reading leaves the fitted range,
// auto-scale and zoom-out). The dialog model drives its chart through
// ScopeTarget, which the Qt control implements and tests fake.
//
// Fitting: SetAxis(lower, upper) keeps [lower, upper] as the fitted data
// range and shows lower - m .. upper + m with the margin m = (upper - lower)
// / 10. Zoom-out widens the data range by half its span on each side.

#include <cstddef>
#include <deque>
#include <string>

// The value range of a strip chart and the pixel positions that follow.
struct OScopeScale {
    double lowerLimit = -10.0;
    double upperLimit = 10.0;
    double range = 20.0;
    double verticalFactor = 0.0; // plot height in pixels / range
    int yDecimals = 1;

    static constexpr int kShiftPixels = 4; // pixels the trace scrolls per value
    static constexpr int kHalfShift = 2;   // end of a segment from the right edge
    static constexpr int kShiftPlusHalf = 6; // start of a segment from the right edge

    void SetRange(double lower, double upper, int decimals, int plotHeight);
    // Pixels from the client's left edge to the plot: room for the labels.
    int LeftEdge() const;
    // The pixel row of value v in a plot whose bottom row is plotBottom.
    int YOf(double v, int plotBottom) const;
    // A label ("%.*f" with yDecimals).
    std::string Label(double v) const;
    // The zero line is drawn when lower < 0 < upper.
    bool HasZeroLine() const { return lowerLimit < 0.0 && upperLimit > 0.0; }
};

// What the dialog model asks of its chart.
class ScopeTarget {
public:
    virtual ~ScopeTarget() = default;
    virtual void SetRange(double lower, double upper, int decimals) = 0;
    virtual void SetYUnits(const std::string& text) = 0;
    // Appends a value to the trace; answers the value before it.
    virtual double AppendPoint(double value) = 0;
    // Appends the values in order, as AppendPoint one by one would.
    virtual void AppendPoints(const std::deque<double>& values) {
        for (double v : values) AppendPoint(v);
    }
    // Redraws the chart's static part and clears the trace.
    virtual void InvalidateCtrl() = 0;
};

class OScopeModel {
public:
    static constexpr size_t kHistory = 100;
    static constexpr int kDecimals = 4;

    struct UnitsRow {
        double lower;
        double upper;
        const char* yUnits;
    };
    // The range and caption of a signal page's units code ("Signal" and
    // -10 .. 10 for a code not in the table).
    static UnitsRow Units(int code);

    explicit OScopeModel(ScopeTarget& target) : m_target(target) {}

    // The chart's start: -10 .. 10, "Volts".
    void Init();
    // A reading: kept (the oldest beyond 100 dropped) and drawn; the axis is
    // refitted (and the history drawn again) when it leaves the fitted range.
    void AddValue(double value);
    // The signal page's units changed: the axis and caption from the table,
    // the history forgotten; the fitted range is kept.
    void OnSignalUnits(int code);
    // Fits the axis to the history's smallest and largest value (nothing
    // when they are equal or there is no history).
    void AutoScale();
    // Widens the fitted range by half its span on each side.
    void ZoomOut();
    // Only when upper > lower: the fitted range, shown with 10 % margins.
    void SetAxis(double lower, double upper, int decimals);

    const std::deque<double>& History() const { return m_history; }
    double AutoLower() const { return m_autoLower; }
    double AutoUpper() const { return m_autoUpper; }

private:
    void Replot();

    ScopeTarget& m_target;
    std::deque<double> m_history;
    double m_autoLower = -1e-5;
    double m_autoUpper = 1e-5;
};
