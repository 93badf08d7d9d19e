#pragma once
// The arithmetic of the line plot, free of any window: visible ranges and
// their zoom stack, the mapping of data to pixels, drag and step zooms, the
// cursor search, the automatic label decimals and the reading of an edited
// axis limit.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace support {

// One (x, y) point of a series as callers hand it over.
struct FloatPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A rectangle in pixels; right and bottom are the last column and row inside.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The visible ranges in rectangle order: x min, y max, x max, y min.
struct PlotLimits {
    float xMin = 0.0f;
    float yMax = 10.0f;
    float xMax = 10.0f;
    float yMin = 0.0f;
    bool operator==(const PlotLimits&) const = default;
};

// True when the range can be drawn: its two ends differ and are numbers.
inline bool HasSpan(float lo, float hi) {
    const float span = hi - lo;
    return span != 0.0f && std::isfinite(span);
}

// The views a plot can go back to. Holds at most 50; a push onto a full
// stack drops the oldest view. Popping the last view returns it again
// without removing it.
class ZoomStack {
public:
    static constexpr int kCapacity = 50;

    void Push(const PlotLimits& view);
    // The most recent view, removed unless it is the only one; nullopt when
    // the stack is empty.
    std::optional<PlotLimits> Pop();
    // Index of the top entry, -1 when empty.
    int Top() const { return m_count - 1; }
    int Size() const { return m_count; }
    const PlotLimits& At(int i) const { return m_views[size_t(i)]; }

private:
    std::array<PlotLimits, kCapacity> m_views{};
    int m_count = 0;
};

// Label decimals from the span of an axis: round half away from zero of
// -log10(|span|), plus `plus`, kept within 0..maxPlaces. A span that is zero
// or not a number leaves the current decimals.
int AutoDecimals(double span, int plus, int maxPlaces, int current);

// Device coordinates are kept this far around the plot, so that points far
// outside a zoomed view neither overflow nor slow the drawing down.
inline constexpr double kDeviceBound = 1 << 22;

// v truncated toward zero and kept within the bound; not a number counts as
// far below.
inline int ClampToDevice(double v) {
    if (!(v > -kDeviceBound))
        return -int(kDeviceBound);
    if (!(v < kDeviceBound))
        return int(kDeviceBound);
    return int(v); // the conversion truncates toward zero
}

// Maps n points into the plot rectangle: x = left + trunc((x - x min) * width
// / (x max - x min)), y = bottom - trunc((y - y min) * height / (y max -
// y min)), where width and height run from the first to the last pixel.
// out(i, x, y) receives each device point. Answers false, mapping nothing,
// when either axis has no span.
template <typename Out>
bool MapToDevice(const FloatPoint* points, size_t n, const PlotLimits& limits, const PixelRect& plot, Out&& out) {
    if (!HasSpan(limits.xMin, limits.xMax) || !HasSpan(limits.yMin, limits.yMax))
        return false;
    const double xMin = limits.xMin;
    const double yMin = limits.yMin;
    const double xSpan = double(limits.xMax) - xMin;
    const double ySpan = double(limits.yMax) - yMin;
    const double width = plot.right - plot.left;
    const double height = plot.bottom - plot.top;
    for (size_t i = 0; i < n; ++i) {
        const int dx = ClampToDevice((points[i].x - xMin) * width / xSpan);
        const int dy = ClampToDevice((points[i].y - yMin) * height / ySpan);
        out(i, plot.left + dx, plot.bottom - dy);
    }
    return true;
}

// Thins a polyline of device points for drawing: of each run of consecutive
// points in one pixel column it keeps the first, the lowest, the highest and
// the last, in their order, which covers the same pixels of that column.
// keep(i) receives the index of each point kept, in order.
template <typename XAt, typename YAt, typename Keep>
void ReducePolyline(size_t n, XAt&& xAt, YAt&& yAt, Keep&& keep) {
    size_t i = 0;
    while (i < n) {
        const int x = xAt(i);
        size_t last = i, lowest = i, highest = i;
        int low = yAt(i), high = low;
        while (last + 1 < n && xAt(last + 1) == x) {
            ++last;
            const int y = yAt(last);
            if (y < low) {
                low = y;
                lowest = last;
            } else if (y > high) {
                high = y;
                highest = last;
            }
        }
        keep(i);
        const size_t a = std::min(lowest, highest), b = std::max(lowest, highest);
        if (a != i && a != last)
            keep(a);
        if (b != i && b != last && b != a)
            keep(b);
        if (last != i)
            keep(last);
        i = last + 1;
    }
}

// The range lo..hi narrowed (in) or widened by an eighth of its span at
// each end.
template <typename T>
void StepRange(T& lo, T& hi, bool in) {
    const T eighth = (hi - lo) / T(8);
    lo += in ? eighth : -eighth;
    hi -= in ? eighth : -eighth;
}

// Narrows (in) or widens each chosen axis by an eighth of its span at each
// end. Axes: bit 1 x, bit 2 y.
PlotLimits ZoomStep(const PlotLimits& view, unsigned axes, bool in);

// The view a rubber-band rectangle (any two corners, pixels) selects inside
// the plot rectangle; each new limit stays inside the current view. nullopt
// when the rectangle leaves no span on an axis or the view has none.
std::optional<PlotLimits> DragZoom(const PlotLimits& view, const PixelRect& plot, int x1, int y1, int x2, int y2);

// Index of the first device x at or right of the mouse (ascending series) or
// at or left of it (otherwise), searching from the first point; the last
// index when none is; -1 for no points.
template <typename XAt>
int CursorIndex(size_t n, int mouseX, bool ascending, XAt&& xAt) {
    if (n == 0)
        return -1;
    for (size_t i = 0; i < n; ++i) {
        const int x = xAt(i);
        if (ascending ? x >= mouseX : x <= mouseX)
            return int(i);
    }
    return int(n - 1);
}

// The bounds, mean and direction of a series.
struct SeriesStats {
    float xMin = 0.0f, xMax = 0.0f, yMin = 0.0f, yMax = 0.0f, yMean = 0.0f;
    bool ascending = false; // first x below last x; a single point is not
};
SeriesStats ComputeSeriesStats(const FloatPoint* points, size_t n);

// The selected series after series `removed` went from a list that now
// holds `count`: an index at or above the removed one moves down by one and
// stays within 0..count-1 (0 for an empty list).
int SelectionAfterRemoval(int selected, int removed, int count);

// An edited axis limit read in the C locale, blanks around it allowed;
// nullopt for anything that is not one finite number.
std::optional<float> ParseAxisLimit(std::string_view text);

} // namespace support
