/*
 * Keeps a bounded history of readings and the data limits of a plot's vertical axis, with the
 * arithmetic that turns values into pixel rows and labels. AddValue appends a reading and, if it
 * falls outside the limits, widens them through SetAxis and plots the whole history again;
 * AutoScale and ZoomOut take the same route. SetAxis comes before Replot so that the points are
 * handed over after the new range.
 */
#include "panes/OScopeModel.h"

#include "support/Format.h"

#include <algorithm>
#include <cmath>

void OScopeScale::SetRange(double lower, double upper, int decimals, int plotHeight) {
    lowerLimit = lower;
    upperLimit = upper;
    yDecimals = decimals;
    range = upper - lower;
    // An empty or reversed range gives factor 0, so YOf puts values on the bottom row and nothing
    // is divided by zero. Limits -10 and 10 on 200 pixels give 10 pixels per unit.
    verticalFactor = range > 0.0 ? static_cast<double>(plotHeight) / range : 0.0;
}

int OScopeScale::LeftEdge() const {
    // Digits before the point of the longer limit, from the truncated
    // base-10 logarithm; a zero limit does not count.
    auto digits = [](double v) {
        if (v == 0.0 || !std::isfinite(v)) return 0;
        const double l = std::trunc(std::log10(std::fabs(v)));
        return static_cast<int>(std::min(std::fabs(l), 300.0));
    };
    const int d = std::max(digits(upperLimit), digits(lowerLimit));
    // Limits 0 and 65000 with 2 decimals give digits 0 and 4, so the edge is (4 + 2 + 4) * 6 = 60.
    return (d + yDecimals + 4) * 6;
}

int OScopeScale::YOf(double v, int plotBottom) const {
    double offset = (v - lowerLimit) * verticalFactor;
    // Far outside the plot: clipped to a pixel row the painter can take.
    offset = std::clamp(std::isfinite(offset) ? offset : 0.0, -1e6, 1e6);
    return plotBottom - static_cast<int>(std::trunc(offset));
}

std::string OScopeScale::Label(double v) const { return support::Format("%.*f", yDecimals, v); }

OScopeModel::UnitsRow OScopeModel::Units(int code) {
    static const UnitsRow rows[] = {
        {-10.0, 10.0, "mdeg"},  {-0.01, 0.01, "delta A"},     {0.0, 5.0, "Absorbance"},
        {0.0, 100.0, "Transmission (%)"}, {0.0, 10.0, "Volts"}, {0.0, 1.0, "Polarization"},
        {-10.0, 10.0, "Anisotropy"},      {0.0, 65000.0, "Intensity"},
    };
    if (code < 0 || code > 7) return {-10.0, 10.0, "Signal"};
    return rows[code];
}

void OScopeModel::Init() {
    m_target.SetRange(-10.0, 10.0, kDecimals);
    m_target.SetYUnits("Volts");
}

void OScopeModel::Replot() { m_target.AppendPoints(m_history); }

void OScopeModel::SetAxis(double lower, double upper, int decimals) {
    // Written this way round, the test also rejects NaN limits. The unpadded limits are kept for
    // AddValue to compare with, while the target gets a tenth more at both ends: 0 to 10 is shown
    // as -1 to 11.
    if (!(upper > lower)) return;
    m_autoLower = lower;
    m_autoUpper = upper;
    const double margin = (upper - lower) / 10.0;
    m_target.SetRange(lower - margin, upper + margin, decimals);
}

void OScopeModel::AddValue(double value) {
    if (!std::isfinite(value)) return; // a broken reading would wreck the axis
    while (m_history.size() >= kHistory) m_history.pop_front();
    // Stored before the limits are tested, so that a Replot includes the new reading.
    m_history.push_back(value);
    if (value < m_autoLower) {
        SetAxis(value, m_autoUpper, kDecimals);
        Replot();
    } else if (value > m_autoUpper) {
        SetAxis(m_autoLower, value, kDecimals);
        Replot();
    } else {
        m_target.AppendPoint(value);
    }
}

void OScopeModel::OnSignalUnits(int code) {
    const UnitsRow row = Units(code);
    m_target.SetRange(row.lower, row.upper, kDecimals);
    m_target.SetYUnits(row.yUnits);
    m_history.clear();
    m_target.InvalidateCtrl();
}

void OScopeModel::AutoScale() {
    if (m_history.empty()) return;
    const auto [lo, hi] = std::minmax_element(m_history.begin(), m_history.end());
    if (*lo < *hi) {
        SetAxis(*lo, *hi, kDecimals);
        Replot();
    }
}

void OScopeModel::ZoomOut() {
    if (!(m_autoLower < m_autoUpper)) return;
    // Half the span at both ends doubles it: 0 to 10 becomes -5 to 15, shown as -7 to 17 with the
    // margin of SetAxis.
    const double h = (m_autoUpper - m_autoLower) / 2.0;
    SetAxis(m_autoLower - h, m_autoUpper + h, kDecimals);
    Replot();
}
