// The graph's data, ranges, colours and the composition of a Draw. The
// mapping and the axes layer are in TraceGraphMapping.cpp, the traces layer
// in TraceGraphTraces.cpp, zoom, cursor and hit test in TraceGraphZoom.cpp.

#include "viewer/plot/TraceGraphModel.h"

#include "GraphMath.h"
#include "support/MessageBox.h"
#include "support/ParallelFor.h"

#include <algorithm>
#include <cmath>

TraceGraphModel::TraceGraphModel(bool overlay) : m_overlay(overlay) {}

TraceGraphModel::~TraceGraphModel() = default;

void TraceGraphModel::ShowMessage(const char* text) const { AppMessageBox(MB_OK | MB_ICONHAND, "%s", text); }

namespace {

// Compares the shape first, so that the row loop never reads past the smaller matrix.
bool SameMatrix(const Matrix& a, const Matrix& b) {
    if (a.GetRowCount() != b.GetRowCount() || a.GetColumnCount() != b.GetColumnCount())
        return false;
    for (int t = 0; t < a.GetRowCount(); ++t)
        if (a[t] != b[t])
            return false;
    return true;
}

} // namespace

// Gives callers a valid reference even before any data is set.
const Matrix& TraceGraphModel::Values() const {
    static const Matrix empty;
    return m_values ? *m_values : empty;
}

// The overloads taking plain values wrap them in shared pointers and pass them on to the last
// overload, which does the work.
bool TraceGraphModel::SetData(const std::vector<double>& x, const Matrix& values,
                              const std::vector<double>& parameters, const std::vector<std::string>& names,
                              const std::vector<int>& states, const std::vector<int>& marks,
                              int legendEntries) {
    // The same values again (a new selection, new names) keep what was
    // built from them; comparing is far cheaper than drawing anew.
    std::shared_ptr<const Matrix> shared =
        m_source && SameMatrix(*m_source, values) ? m_source : std::make_shared<const Matrix>(values);
    // Handing on the pointer already held is what lets the last overload recognise the same data
    // by comparing pointers.
    return SetData(x, std::move(shared), parameters, names, states, marks, legendEntries);
}

// Not a number differs from itself, so x values that contain one never count as the same here and
// are copied anew.
bool TraceGraphModel::SetData(const std::vector<double>& x, std::shared_ptr<const Matrix> shared,
                              const std::vector<double>& parameters, const std::vector<std::string>& names,
                              const std::vector<int>& states, const std::vector<int>& marks,
                              int legendEntries) {
    // The same x values again keep the ones held, and with them what was
    // built from them.
    std::shared_ptr<const std::vector<double>> sharedX =
        m_sourceX && *m_sourceX == x ? m_sourceX : std::make_shared<const std::vector<double>>(x);
    return SetData(std::move(sharedX), std::move(shared), parameters, names, states, marks, legendEntries);
}

// Checks the input, extends the per-trace lists and then either keeps what was built or builds the
// drawn values anew. Rows are traces and columns are points. On false m_dataValid stays unset, so
// the axes layer draws nothing and the next call cannot take the shortcut for the same data.
bool TraceGraphModel::SetData(std::shared_ptr<const std::vector<double>> sharedX,
                              std::shared_ptr<const Matrix> shared, const std::vector<double>& parameters,
                              const std::vector<std::string>& names, const std::vector<int>& states,
                              const std::vector<int>& marks, int legendEntries) {
    static const Matrix none;
    static const std::vector<double> noX;
    const Matrix& values = shared ? *shared : none;
    const std::vector<double>& x = sharedX ? *sharedX : noX;
    // The x values the caller handed over last are kept (on a linear x axis
    // they are the ones drawn): the same ones again need no comparing.
    const bool sameData = m_dataValid && shared && shared == m_source && m_logX == m_sourceLogX &&
                          m_logY == m_sourceLogY && m_sourceX &&
                          (sharedX == m_sourceX || x == *m_sourceX);
    // Cleared only after sameData has read it, and set again only on the successful ways out.
    m_dataValid = false;
    m_drawn = false;
    m_legendEntries = legendEntries;
    m_traceCount = values.GetRowCount();
    m_pointCount = static_cast<int>(x.size());
    m_rangeFirst = 0;
    m_rangeLast = m_pointCount - 1;
    if (m_pointCount == 0) {
        ShowMessage("No x-axis data.");
        return false;
    }
    if (values.GetColumnCount() == 0 || values.GetRowCount() == 0) {
        ShowMessage("Data matrix is empty.");
        return false;
    }
    if (m_pointCount != values.GetColumnCount()) {
        ShowMessage("Data matrix size mismatch.");
        return false;
    }
    // The list only grows here: traces that already have a colour keep it, and new ones go on from
    // where the wheel stands.
    while (static_cast<int>(m_colours.size()) < m_traceCount)
        m_colours.push_back(m_wheel.NextColour());

    m_parameters = parameters;
    m_states = states;
    m_marks = marks;
    m_names = names;
    // Every trace has a state and a mark, whatever the caller handed over.
    m_states.resize(static_cast<size_t>(m_traceCount), kTracePresent);
    m_marks.resize(static_cast<size_t>(m_traceCount), 0);

    // m_pointCount was just set to the caller's full count, so the points dropped when the log x
    // values were built come off again: 100 given and 3 dropped leave 97.
    if (sameData) {
        // Values, x values and what was built from them stay.
        m_pointCount -= m_removedPoints;
        ComputeDataRange();
        m_dataValid = true;
        return true;
    }
    // Makes the cached x extent and x order stale, as both carry the generation they were built
    // for.
    ++m_dataGeneration;
    // The caller's values are remembered as given, not their logarithms, because the next call is
    // compared with those. A change of either log setting also forces a rebuild.
    m_source = shared;
    if (!sharedX)
        sharedX = std::make_shared<const std::vector<double>>();
    m_sourceX = sharedX;
    m_sourceLogX = m_logX;
    m_sourceLogY = m_logY;

    std::shared_ptr<Matrix> own;
    if (m_logY) {
        // Filled with kMissing beforehand, so zero, negative and non-finite values simply stay
        // missing, while 1000 becomes 3.
        own = std::make_shared<Matrix>(m_traceCount, m_pointCount, kMissing);
        for (int t = 0; t < m_traceCount; ++t) {
            const Matrix::Row& in = values[t];
            Matrix::Row& out = (*own)[t];
            for (size_t j = 0; j < in.size(); ++j) {
                const double v = in[j];
                if (v > 0.0 && std::isfinite(v))
                    out[j] = std::log10(v);
            }
        }
    }

    if (!m_logX) {
        m_xValues = std::move(sharedX);
        m_removedPoints = 0;
    } else {
        // Only the points with a positive, finite x can be placed.
        std::vector<size_t> kept;
        kept.reserve(x.size());
        for (size_t j = 0; j < x.size(); ++j)
            if (x[j] > 0.0 && std::isfinite(x[j]))
                kept.push_back(j);
        auto logX = std::make_shared<std::vector<double>>(kept.size());
        for (size_t k = 0; k < kept.size(); ++k)
            (*logX)[k] = std::log10(x[kept[k]]);
        m_xValues = std::move(logX);
        // The columns of the dropped points must go too, or values and x would no longer match by
        // index.
        if (kept.size() != x.size()) {
            // The caller's matrix is shared and constant, so the columns are moved in a copy; with
            // a log y axis there already is one.
            if (!own)
                own = std::make_shared<Matrix>(values);
            // Moving within the row is possible because kept rises and kept[k] is never below k,
            // so no value is overwritten before it is read. For x = -1, 10, 100 kept is 1, 2: a
            // row a, b, c becomes b, c, c and is then cut to two columns.
            for (int t = 0; t < m_traceCount; ++t) {
                Matrix::Row& row = (*own)[t];
                for (size_t k = 0; k < kept.size(); ++k)
                    row[k] = row[kept[k]];
            }
            own->Resize(m_traceCount, static_cast<int>(kept.size()), 0.0);
        }
        m_removedPoints = static_cast<int>(x.size() - kept.size());
        m_pointCount -= m_removedPoints;
    }
    // On linear axes the graph draws the caller's values themselves.
    if (own)
        m_values = std::move(own);
    else
        m_values = std::move(shared);
    // Reached when a log x axis has no point it can place; m_source is already replaced by then,
    // but m_dataValid is still unset, so the same data is worked through again next time.
    if (m_pointCount == 0) {
        ShowMessage("No x-axis data after removing negative log values.");
        return false;
    }
    ComputeDataRange();
    m_dataValid = true;
    return true;
}

// Sets the x range of the data and clears the y range, which AutoScaleY fills in later. The pass
// over the x values is made once per data generation and its result kept in m_xExtent.
void TraceGraphModel::ComputeDataRange() {
    m_autoScaleEmpty = false;
    m_xDescending = false;
    XExtent& extent = m_xExtent;
    if (!extent.built || extent.generation != m_dataGeneration) {
        double lo = 0.0, hi = 0.0, first = 0.0, last = 0.0;
        bool any = false;
        for (double v : XValues()) {
            if (!IsMeasured(v))
                continue;
            if (!any) {
                lo = hi = first = v;
                any = true;
            }
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            last = v;
        }
        // Stored before any widening, with first and last in data order rather than by size.
        extent = XExtent{m_dataGeneration, true, lo, hi, first, last};
    }
    const double first = extent.first, last = extent.last;
    m_dataXMin = extent.low;
    m_dataXMax = extent.high;
    m_dataYMin = m_dataYMax = 0.0;
    // A single x value gets a range around it: 5 becomes 4..6. With nothing measured, 0..0 becomes
    // -1..1.
    if (m_dataXMin == m_dataXMax) {
        m_dataXMax += 1.0;
        m_dataXMin -= 1.0;
    }
    // Judged by the first and last measured x alone; the points between may go either way.
    m_xDescending = last < first;
}

// Missing marks are filled with 0 and surplus ones cut off, so that there is one for each trace.
void TraceGraphModel::SetTraceMarks(const std::vector<int>& marks) {
    m_marks = marks;
    m_marks.resize(static_cast<size_t>(m_traceCount), 0);
}

bool TraceGraphModel::ScaleAccepts(double lo, double hi) {
    // The world window is at most 1.44 spans wide: it must stay a number too.
    return CScale(lo, hi).IsValid() && std::isfinite((hi - lo) * 1.5);
}

// Leaves an accepted range alone, else widens it by one unit on both sides. Near 1e300 adding 1
// changes nothing, so a range refused there is refused again and replaced by -1..1.
void TraceGraphModel::UsableLayoutRange(double& lo, double& hi) {
    if (ScaleAccepts(lo, hi))
        return;
    lo -= 1.0;
    hi += 1.0;
    if (!ScaleAccepts(lo, hi)) {
        lo = -1.0;
        hi = 1.0;
    }
}

// The limits may come in either order. A range that is flat or not accepted by the scale is
// ignored without a message, and the previous one stays.
void TraceGraphModel::SetXRange(bool automatic, double a, double b) {
    double lo, hi;
    if (automatic) {
        if (m_dataXMax == m_dataXMin)
            return;
        lo = m_dataXMin;
        hi = m_dataXMax;
    } else {
        if (a == b)
            return;
        lo = std::min(a, b);
        hi = std::max(a, b);
    }
    if (!ScaleAccepts(lo, hi))
        return;
    m_x0 = lo;
    m_x1 = hi;
}

// The automatic range is the one AutoScaleY found. AutoScaleY in turn looks only at points around
// m_x0..m_x1, so the x range has to be set first, then AutoScaleY run, then this called.
void TraceGraphModel::SetYRange(bool automatic, double a, double b) {
    double lo, hi;
    if (automatic) {
        lo = m_dataYMin;
        hi = m_dataYMax;
        if (!ScaleAccepts(lo, hi)) { // a flat trace: one unit above and below it
            lo -= 1.0;
            hi += 1.0;
        }
    } else {
        if (a == b)
            return;
        // Limits given by hand are plain values and are turned into axis coordinates: 10 and 1000
        // become 1 and 3. The automatic range comes from values that are logarithms already.
        if (m_logY) {
            // Written as a negation so that not a number is refused as well.
            if (!(a > 0.0 && b > 0.0)) // no logarithm to take
                return;
            a = std::log10(a);
            b = std::log10(b);
        }
        lo = std::min(a, b);
        hi = std::max(a, b);
    }
    if (!ScaleAccepts(lo, hi))
        return;
    m_y0 = lo;
    m_y1 = hi;
}

// Works out once per data generation how the x values are ordered: direction 1 for rising, -1 for
// falling, and 0 when AutoScaleY has to use the sorted list instead.
void TraceGraphModel::PrepareXOrder() {
    XOrder& order = m_xOrder;
    if (order.generation == m_dataGeneration && order.built)
        return;
    order.generation = m_dataGeneration;
    order.built = true;
    order.sorted.clear();
    order.sorted.shrink_to_fit();
    // Strictly rising or strictly falling finite x (as nearly every trace
    // has): the points in an x range are a run of indexes, no sorting needed.
    const std::vector<double>& xs = XValues();
    const size_t n = xs.size();
    bool finite = true, rising = true, falling = true;
    // Stops as soon as neither order is possible; finite may then be incomplete, but the direction
    // is 0 in any case.
    for (size_t j = 0; j < n && (rising || falling); ++j) {
        const double x = xs[j];
        finite = finite && std::isfinite(x);
        if (j > 0) {
            rising = rising && xs[j - 1] < x;
            falling = falling && xs[j - 1] > x;
        }
    }
    // Equal neighbours break both orders, so 1, 2, 2 gives 0 and is sorted. A single finite point
    // counts as rising.
    order.direction = !finite ? 0 : rising ? 1 : falling ? -1 : 0;
    if (order.direction != 0)
        return;
    order.sorted.reserve(n);
    // Not a number has no place in an ordering and would upset the sort, so non-finite x are left
    // out. The pairs sort by x and then by index.
    for (size_t j = 0; j < n; ++j)
        if (std::isfinite(xs[j]))
            order.sorted.emplace_back(xs[j], static_cast<int>(j));
    std::sort(order.sorted.begin(), order.sorted.end());
}

// Finds the y range of the present traces over the visible x range and a step around it. It
// expects m_x0 and m_x1 to be set and writes m_dataYMin and m_dataYMax, not the drawn range;
// SetYRange takes them over from there.
void TraceGraphModel::AutoScaleY() {
    m_autoScaleEmpty = true;
    double step = 0.0;
    const std::vector<double>& xs = XValues();
    if (xs.size() >= 2) {
        // The distance of the first two points stands for the spacing of all. With x = 0, 0.5, 1
        // and so on, and a range of 2..4, the limits are 1.5 and 4.5, which takes in the points
        // from 1.5 to 4.
        step = std::fabs(xs[0] - xs[1]);
        if (!std::isfinite(step))
            step = 0.0;
    }
    // The points from the first at or past the range's start less a step up
    // to but excluding the first at or past its end plus a step, in order of
    // their x (and of their index where x is the same): the order the sums
    // below take them in. The order of x is worked out once for the data.
    PrepareXOrder();
    const double from = m_x0 - step, to = m_x1 + step;
    const std::vector<std::pair<double, int>>& pairs = m_xOrder.sorted;
    std::vector<int> inRange;
    size_t first = 0, last = 0; // a run of indexes when x is in order
    int direction = m_xOrder.direction;
    if (direction > 0) {
        first = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), from) - xs.begin());
        last = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), to) - xs.begin());
    } else if (direction < 0) {
        // Falling: the points at or past a value come first.
        const auto atOrPast = [](double v) { return [v](double x) { return x >= v; }; };
        // For x = 5, 4, 3, 2, 1 with from = 2 and to = 4, two points are at or past 4 and four at
        // or past 2, so the run is index 2 to 3, that is x = 3 and 2: the start is included and
        // the end is not, as in the rising case.
        first = static_cast<size_t>(std::partition_point(xs.begin(), xs.end(), atOrPast(to)) -
                                    xs.begin());
        last = static_cast<size_t>(std::partition_point(xs.begin(), xs.end(), atOrPast(from)) -
                                   xs.begin());
    } else {
        const auto below = [](const std::pair<double, int>& p, double v) { return p.first < v; };
        const auto lo = std::lower_bound(pairs.begin(), pairs.end(), from, below);
        const auto hi = std::lower_bound(pairs.begin(), pairs.end(), to, below);
        // If the limits are the wrong way round, lo lies behind hi, and the loop below would run
        // past the end of the list.
        if (lo < hi) {
            inRange.reserve(static_cast<size_t>(hi - lo));
            for (auto it = lo; it != hi; ++it)
                inRange.push_back(it->second);
        }
    }
    // The difference is unsigned, so a run with its ends reversed has to be caught before
    // subtracting.
    const size_t inRangeCount = direction != 0 ? (last > first ? last - first : 0) : inRange.size();
    // Each trace's range, traces shared out between threads when there are
    // many; then taken together in trace order.
    struct TraceRange {
        double low = 0.0, high = 0.0;
        bool any = false;
    };
    // One slot per trace: a scan writes only to its own, so the threads need no lock.
    std::vector<TraceRange> ranges(static_cast<size_t>(std::max(m_traceCount, 0)));
    // A trace that is not present, or has no usable value in range, leaves any unset and is passed
    // over when the ranges are taken together.
    const auto scan = [&](int t) {
        if (StateOf(t) != kTracePresent || inRangeCount == 0)
            return;
        const double* const row = Values()[t].data();
        const bool logY = m_logY != 0;
        TraceRange r;
        const auto take = [&](size_t j) {
            const double v = row[j];
            // The difference v - v is 0 for finite numbers only; infinity and not a number fail
            // the test. The marker for missing values is an ordinary number to this test and is
            // checked separately on a log y axis.
            if (!(v - v == 0.0) || (logY && v == kMissing))
                return;
            if (!r.any) {
                r.low = r.high = v;
                r.any = true;
            } else {
                r.low = std::min(r.low, v);
                r.high = std::max(r.high, v);
            }
        };
        if (direction > 0) {
            for (size_t j = first; j < last; ++j)
                take(j);
        } else if (direction < 0) {
            // Runs backwards so that x rises here too. Counting j one above the index keeps the
            // unsigned counter from wrapping when first is 0.
            for (size_t j = last; j > first; --j)
                take(j - 1);
        } else {
            for (const int j : inRange)
                take(static_cast<size_t>(j));
        }
        ranges[static_cast<size_t>(t)] = r;
    };
    constexpr int kPiece = 32;
    // The number of values to look at if all traces are present; it decides how many threads are
    // used.
    const size_t work = static_cast<size_t>(std::max(m_traceCount, 0)) * inRangeCount;
    const unsigned threads = support::ThreadsFor(work, 200000);
    support::ParallelFor(static_cast<size_t>((m_traceCount + kPiece - 1) / kPiece), threads, [&](size_t piece) {
        // Pieces are 32 traces long except perhaps the last: 70 traces make 3 pieces, 0..31,
        // 32..63 and 64..69.
        const int end = std::min(m_traceCount, static_cast<int>(piece + 1) * kPiece);
        for (int t = static_cast<int>(piece) * kPiece; t < end; ++t)
            scan(t);
    });
    bool found = false;
    double yMin = 0.0, yMax = 0.0;
    for (const TraceRange& r : ranges) {
        if (!r.any)
            continue;
        if (!found) {
            yMin = r.low;
            yMax = r.high;
            found = true;
        } else {
            yMin = std::min(yMin, r.low);
            yMax = std::max(yMax, r.high);
        }
        m_autoScaleEmpty = false;
    }
    // With nothing found the data's y range stays as it was, and m_autoScaleEmpty tells the caller
    // so.
    if (found) {
        m_dataYMin = yMin;
        m_dataYMax = yMax;
    }
}

void TraceGraphModel::SetTitles(const char* xTitle, const char* yTitle) {
    m_xTitle = xTitle ? xTitle : "no title";
    m_yTitle = yTitle ? yTitle : "no title";
}

void TraceGraphModel::SetTitleFont(PlotFont font) {
    m_titleFont = std::move(font);
    m_customTitleFont = true;
}

void TraceGraphModel::SetLabelFont(PlotFont font) {
    m_labelFont = std::move(font);
    m_customLabelFont = true;
}

// A count of 6 is stored as 5; anything below 2 leaves the present setting alone.
void TraceGraphModel::SetIntervalCounts(int a, int b) {
    if (a >= 2)
        m_intervalsX = a - 1;
    if (b >= 2)
        m_intervalsY = b - 1;
}

// Computes the colour from the trace number alone, without the colours of the wheel held in
// m_colours.
COLORREF TraceGraphModel::GetTraceColour(int k) const {
    if (m_colourMode) {
        static constexpr COLORREF table[15] = {
            RGB(64, 64, 64),    RGB(255, 0, 0),     RGB(0, 0, 255),     RGB(0, 255, 0),   RGB(0, 255, 255),
            RGB(255, 0, 255),   RGB(0, 0, 0),       RGB(255, 128, 128), RGB(128, 255, 128), RGB(128, 128, 255),
            RGB(128, 255, 255), RGB(255, 128, 255), RGB(128, 128, 128), RGB(192, 255, 0), RGB(0, 255, 192),
        };
        // The remainder of a negative k is negative, so 15 is added before the second one: k = -1
        // gives entry 14.
        return table[((k % 15) + 15) % 15];
    }
    // Greys in equal integer steps, beginning with black at k = 1: for 5 traces the step is 47,
    // and k = 5 gets 188. The mask keeps the level within a byte for other k.
    const int level = ((238 / std::max(m_traceCount, 1)) * (k - 1)) & 0xFF;
    return RGB(level, level, level);
}

// Deals the wheel's colours out anew, present traces first and removed ones after them, so that
// removed traces do not use up the early colours. For present, removed, present the order is trace
// 0, 2, 1.
void TraceGraphModel::RecomputeColours() {
    m_wheel.Reset();
    // New entries start black, and a trace in neither of the two states keeps the colour it has.
    if (static_cast<int>(m_colours.size()) < m_traceCount)
        m_colours.resize(static_cast<size_t>(m_traceCount), RGB(0, 0, 0));
    for (int wanted : {int(kTracePresent), int(kTraceRemoved)})
        for (int t = 0; t < m_traceCount; ++t)
            if (StateOf(t) == wanted)
                m_colours[static_cast<size_t>(t)] = m_wheel.NextColour();
    m_coloursAssigned = true;
}

// Settles the mode, the rectangle and the ranges before the layers are drawn. Mode 2 copies the
// set range to the layout and mode 3 copies the layout back to the set range; any other mode
// leaves both as they are. The mode actually used is returned in the pass.
TraceGraphModel::DrawPass TraceGraphModel::BeginDraw(int left, int top, int right, int bottom,
                                                     bool printerReference, int referenceDpiY, int mode,
                                                     bool blit) {
    DrawPass pass;
    m_overlay = blit;
    m_drawn = false;
    m_printing = false;
    m_referenceDpiY = referenceDpiY > 0 ? referenceDpiY : 96;
    if (printerReference) {
        mode = 2;
        m_printing = true;
    }
    const PlotRect rect{left, top, right, bottom};
    // A new rectangle forces mode 2 even where 3 was asked for, so the set range then wins over
    // the layout.
    if (!(rect == m_plotRect)) {
        m_plotRect = rect;
        m_plotWidth = right - left;
        m_plotHeight = bottom - top;
        mode = 2;
        pass.sizeChanged = true;
    }
    if (mode == 2) {
        // A range that cannot be mapped (only the one never set) is widened
        // as a flat data range is.
        UsableLayoutRange(m_x0, m_x1);
        UsableLayoutRange(m_y0, m_y1);
        m_layoutX0 = m_x0;
        m_layoutX1 = m_x1;
        m_layoutY0 = m_y0;
        m_layoutY1 = m_y1;
    } else if (mode == 3) {
        UsableLayoutRange(m_layoutX0, m_layoutX1);
        UsableLayoutRange(m_layoutY0, m_layoutY1);
        m_x0 = m_layoutX0;
        m_x1 = m_layoutX1;
        m_y0 = m_layoutY0;
        m_y1 = m_layoutY1;
    }
    pass.mode = mode;
    return pass;
}

// Ten points at the reference resolution of the last BeginDraw: 96 dpi gives -13.
PlotFont TraceGraphModel::HighlightFont() const {
    PlotFont font;
    font.faceName.clear();
    font.weight = 400;
    font.height = -plotmath::MulDivRound(10, m_referenceDpiY, 72);
    return font;
}

// The right and bottom edges do not belong to a box, so one without width or height is never hit.
bool TraceGraphModel::HitTestSplitters(int x, int y) const {
    const auto inside = [x, y](const PlotRect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    return inside(m_spare1) || inside(m_spare2);
}
