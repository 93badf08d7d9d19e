/*
 * Does the arithmetic behind a plot's view: a bounded history of limits, zooming by steps or by a
 * dragged rectangle, decimal places, series figures and typed limits. Apart from ZoomStack the
 * functions keep no state, and those returning an optional give nothing when the input has no
 * usable result.
 */
#include "support/PlotMath.h"

#include "support/StringUtil.h"

#include <charconv>

namespace support {

// When full, the oldest view is dropped and the others move down one place, so the newest is
// always last.
void ZoomStack::Push(const PlotLimits& view) {
    if (m_count == kCapacity) {
        std::move(m_views.begin() + 1, m_views.end(), m_views.begin());
        --m_count;
    }
    m_views[size_t(m_count++)] = view;
}

// The last remaining view is returned but kept, so further calls go on giving the oldest one.
std::optional<PlotLimits> ZoomStack::Pop() {
    if (m_count == 0)
        return std::nullopt;
    const PlotLimits view = m_views[size_t(m_count - 1)];
    if (m_count > 1)
        --m_count;
    return view;
}

// A span of 0.05 with plus 1 gives 1.3, rounded to 1, and so 2 places. A span of zero, NaN or
// infinity has no usable logarithm and keeps the current value.
int AutoDecimals(double span, int plus, int maxPlaces, int current) {
    const double size = std::fabs(span);
    if (!(size > 0.0) || !std::isfinite(size))
        return current;
    const int places = RoundHalfAwayFromZero(-std::log10(size)) + plus;
    return std::clamp(places, 0, maxPlaces);
}

PlotLimits ZoomStep(const PlotLimits& view, unsigned axes, bool in) {
    PlotLimits next = view;
    if (axes & 1u)
        StepRange(next.xMin, next.xMax, in);
    if (axes & 2u)
        StepRange(next.yMin, next.yMax, in);
    return next;
}

// The corners may come in any order. With x from 0 to 10 over 100 pixels, a drag from 20 to 50
// pixels gives 2 to 5.
std::optional<PlotLimits> DragZoom(const PlotLimits& view, const PixelRect& plot, int x1, int y1, int x2, int y2) {
    const int width = plot.right - plot.left;
    const int height = plot.bottom - plot.top;
    if (width <= 0 || height <= 0 || !HasSpan(view.xMin, view.xMax) || !HasSpan(view.yMin, view.yMax))
        return std::nullopt;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const double xSpan = double(view.xMax) - view.xMin;
    const double ySpan = double(view.yMax) - view.yMin;
    // Each new limit stays between the current ones, whichever way round
    // the axis runs.
    auto keepX = [&](double v) {
        return float(std::clamp(v, double(std::min(view.xMin, view.xMax)), double(std::max(view.xMin, view.xMax))));
    };
    auto keepY = [&](double v) {
        return float(std::clamp(v, double(std::min(view.yMin, view.yMax)), double(std::max(view.yMin, view.yMax))));
    };
    PlotLimits next;
    next.xMin = keepX(view.xMin + (left - plot.left) * xSpan / width);
    next.xMax = keepX(view.xMin + (right - plot.left) * xSpan / width);
    // Pixel rows count downwards while values are measured up from the plot's bottom, so the lower
    // edge gives yMin.
    next.yMin = keepY(view.yMin + (plot.bottom - bottom) * ySpan / height);
    next.yMax = keepY(view.yMin + (plot.bottom - top) * ySpan / height);
    if (!HasSpan(next.xMin, next.xMax) || !HasSpan(next.yMin, next.yMax))
        return std::nullopt;
    return next;
}

SeriesStats ComputeSeriesStats(const FloatPoint* points, size_t n) {
    SeriesStats s;
    if (n == 0)
        return s;
    s.xMin = s.xMax = points[0].x;
    s.yMin = s.yMax = points[0].y;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        s.xMin = std::min(s.xMin, points[i].x);
        s.xMax = std::max(s.xMax, points[i].x);
        s.yMin = std::min(s.yMin, points[i].y);
        s.yMax = std::max(s.yMax, points[i].y);
        sum += points[i].y;
    }
    s.yMean = float(sum / double(n));
    // Compares only the first and last points; those between may run either way.
    s.ascending = points[0].x < points[n - 1].x;
    return s;
}

// An entry after the removed one moves up a place: selected 3, removed 1 gives 2. The result is 0
// when the list is empty.
int SelectionAfterRemoval(int selected, int removed, int count) {
    if (selected < removed)
        return selected;
    return std::clamp(selected - 1, 0, std::max(count - 1, 0));
}

std::optional<float> ParseAxisLimit(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // A number such as 1e40 fits a double but not a float, so the check comes after the
    // conversion.
    const float f = float(value);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

} // namespace support
