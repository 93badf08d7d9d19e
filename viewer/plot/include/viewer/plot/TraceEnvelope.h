#pragma once
// The pixels of a trace's line as column spans. A one-pixel solid polyline
// sets, in each pixel column it crosses, one unbroken run of rows; a trace
// of many points is drawn far faster from these runs (one per column,
// computed once for a layout) than segment by segment, and sets exactly the
// same pixels.

#include "viewer/plot/PlotTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Walks the straight line from (x0, y0) to (x1, y1), both ends included, as
// Bresenham's walk sets its pixels (the canvas draws thin lines with the same
// walk: at each step e2 := 2 error; x moves when e2 >= -|dy|, y when
// e2 <= |dx|), but a column at a time: visit(x, first, last) for every
// column the walk passes, in order, with the rows where it enters and leaves
// the column. Each column costs a few operations, however steep the line.
template <typename Emit> void WalkLineColumns(int x0, int y0, int x1, int y1, Emit&& visit) {
    if (x1 - x0 == 1 || x0 - x1 == 1) {
        // Neighbouring columns, by far the most common step of a trace with
        // more points than columns: the walk below in closed form. It leaves
        // the first column after (|dy| - 1) / 2 steps of y alone.
        const long long rise = static_cast<long long>(y1) - y0;
        if (rise == 0) {
            visit(x0, y0, y0);
            visit(x1, y1, y1);
            return;
        }
        const int sy = rise > 0 ? 1 : -1;
        const int k = static_cast<int>(((rise > 0 ? rise : -rise) - 1) >> 1);
        visit(x0, y0, y0 + sy * k);
        visit(x1, y0 + sy * (k + 1), y1);
        return;
    }
    const long long dx = std::llabs(static_cast<long long>(x1) - x0);
    const long long dy = -std::llabs(static_cast<long long>(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    long long error = dx + dy;
    int x = x0, y = y0;
    while (x != x1) {
        // Steps of y alone while 2 error < dy; each adds dx to the error.
        long long k = 0;
        if (2 * error < dy)
            k = (dy - 2 * error + 2 * dx - 1) / (2 * dx);
        const int leave = y + static_cast<int>(sy * k);
        visit(x, y, leave);
        error += k * dx;
        const long long e2 = 2 * error;
        error += dy;
        x += sx;
        y = leave;
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
    // The last column: straight on to the end.
    visit(x, y, y1);
}

// Collects the column spans of polylines within a clip rectangle (columns
// left..right, rows top..bottom, all included). Points come in order; a
// break ends a line, and a line of one point is that pixel. Finish hands
// over the last span.
class ColumnSpanCollector {
public:
    ColumnSpanCollector(int left, int top, int right, int bottom, std::vector<ColumnSpan>& out)
        : m_left(left), m_top(top), m_right(right), m_bottom(bottom), m_out(out) {}

    void Point(PixelPoint p) {
        if (!m_open) {
            Add(p.x, p.y, p.y);
            m_open = true;
        } else if (p.x == m_last.x) {
            Add(p.x, m_last.y, p.y);
        } else if (!((m_last.x < m_left && p.x < m_left) || (m_last.x > m_right && p.x > m_right) ||
                     (m_last.y < m_top && p.y < m_top) || (m_last.y > m_bottom && p.y > m_bottom))) {
            WalkLineColumns(m_last.x, m_last.y, p.x, p.y, [this](int x, int a, int b) { Add(x, a, b); });
        }
        m_last = p;
    }
    void Break() { m_open = false; }
    void Finish() {
        Flush();
        m_pending = false;
    }

private:
    // Rows a..b of column x, in either order, not yet clipped. Runs of one
    // column that meet are joined before they are clipped and stored.
    void Add(int x, int a, int b) {
        const int lo = std::min(a, b), hi = std::max(a, b);
        if (m_pending && x == m_x && lo <= m_hi + 1 && hi >= m_lo - 1) {
            m_lo = std::min(m_lo, lo);
            m_hi = std::max(m_hi, hi);
            return;
        }
        Flush();
        m_pending = true;
        m_x = x;
        m_lo = lo;
        m_hi = hi;
    }
    void Flush() {
        if (!m_pending || m_x < m_left || m_x > m_right)
            return;
        const int top = std::max(m_lo, m_top);
        const int bottom = std::min(m_hi, m_bottom);
        if (top > bottom)
            return;
        // A run that meets or overlaps the last one stored in its column joins it.
        if (!m_out.empty()) {
            ColumnSpan& back = m_out.back();
            if (back.x == m_x && top <= back.bottom + 1 && bottom >= back.top - 1) {
                back.top = static_cast<std::int16_t>(std::min<int>(back.top, top));
                back.bottom = static_cast<std::int16_t>(std::max<int>(back.bottom, bottom));
                return;
            }
        }
        m_out.push_back(ColumnSpan{static_cast<std::int16_t>(m_x), static_cast<std::int16_t>(top),
                                   static_cast<std::int16_t>(bottom)});
    }

    int m_left, m_top, m_right, m_bottom;
    std::vector<ColumnSpan>& m_out;
    PixelPoint m_last;
    bool m_open = false;
    bool m_pending = false;
    int m_x = 0, m_lo = 0, m_hi = 0;
};

// Points whose pixel columns never turn back (all in order of column, or
// all in reverse order), in runs that share a column: a run's points are
// first up to the next run's first.
struct ColumnRun {
    int column = 0;
    int first = 0;
};

// The runs of columns[0..n-1]; false (and no runs) when the columns turn
// back or one of them is `missing`.
inline bool ColumnRunsOf(const int* columns, std::size_t n, int missing, std::vector<ColumnRun>& runs) {
    runs.clear();
    int direction = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const int x = columns[j];
        if (x == missing) {
            runs.clear();
            return false;
        }
        if (!runs.empty()) {
            const int last = runs.back().column;
            if (x == last)
                continue;
            const int step = x > last ? 1 : -1;
            if (direction != 0 && step != direction) {
                runs.clear();
                return false;
            }
            direction = step;
        }
        runs.push_back(ColumnRun{x, static_cast<int>(j)});
    }
    return true;
}

// The column spans within the clip (columns left..right, rows top..bottom)
// of the unbroken polyline through (runs' columns, rows[j]), j = 0..n-1:
// the pixels ColumnSpanCollector keeps for the same points, one span per
// column. Between the points of a column the line stays in it, so what it
// sets there is one run of rows from the lowest to the highest of its
// points and of the walks that enter and leave it.
inline void MonotoneColumnSpans(const ColumnRun* runs, std::size_t runCount, std::size_t n, const int* rows,
                                int left, int top, int right, int bottom, std::vector<ColumnSpan>& out) {
    const auto keep = [&](int x, int lo, int hi) {
        if (x < left || x > right)
            return;
        lo = std::max(lo, top);
        hi = std::min(hi, bottom);
        if (lo <= hi)
            out.push_back(ColumnSpan{static_cast<std::int16_t>(x), static_cast<std::int16_t>(lo),
                                     static_cast<std::int16_t>(hi)});
    };
    int column = 0, lo = 0, hi = 0, last = 0;
    for (std::size_t r = 0; r < runCount; ++r) {
        const int x = runs[r].column;
        bool kept = false; // the previous column is stored
        const std::size_t from = static_cast<std::size_t>(runs[r].first);
        const std::size_t to = r + 1 < runCount ? static_cast<std::size_t>(runs[r + 1].first) : n;
        const int first = rows[from];
        int low = first, high = first;
        for (std::size_t j = from + 1; j < to; ++j) {
            low = std::min(low, rows[j]);
            high = std::max(high, rows[j]);
        }
        if (r > 0) {
            if (x - column == 1 || column - x == 1) {
                // WalkLineColumns's step to a neighbouring column, without
                // branches (noisy lines go up and down at random): sy is 0
                // for a flat step.
                const int rise = first - last;
                const int sy = (rise > 0) - (rise < 0);
                const int k = (std::abs(rise) - 1) >> 1;
                const int leave = last + sy * k;
                const int enter = last + sy * (k + 1);
                lo = std::min(lo, leave);
                hi = std::max(hi, leave);
                low = std::min(low, enter);
                high = std::max(high, enter);
            } else if (!((column < left && x < left) || (column > right && x > right) ||
                         (last < top && first < top) || (last > bottom && first > bottom))) {
                // A longer step (wholly outside the clip, it sets nothing there).
                // The walk visits the columns in order: the column it leaves
                // is stored before the ones it crosses, so that the spans
                // stay in column order.
                WalkLineColumns(column, last, x, first, [&](int c, int a, int b) {
                    if (c == column) {
                        lo = std::min({lo, a, b});
                        hi = std::max({hi, a, b});
                        return;
                    }
                    if (!kept) {
                        keep(column, lo, hi);
                        kept = true;
                    }
                    if (c == x) {
                        low = std::min({low, a, b});
                        high = std::max({high, a, b});
                    } else {
                        keep(c, std::min(a, b), std::max(a, b));
                    }
                });
            }
            if (!kept)
                keep(column, lo, hi);
        }
        column = x;
        lo = low;
        hi = high;
        last = rows[to - 1];
    }
    if (runCount > 0)
        keep(column, lo, hi);
}
