// The traces layer: traces by state, legend, highlighted trace and its name,
// marked traces with point markers, crosshair.

#include "viewer/plot/TraceGraphModel.h"

#include "GraphMath.h"
#include "datamodel/DataSet.h"
#include "support/ParallelFor.h"
#include "support/StringUtil.h"
#include "viewer/plot/TraceEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kCrosshairColour = RGB(190, 190, 190);
constexpr size_t kLegendRows = 16;
// Pixels kept free between a legend name and the picture's right edge.
constexpr int kNameGap = 2;

// The pixel rows of points from .. to of a trace under an axis-parallel
// mapping (the sums MapTruncated does: the terms it adds for the other axis
// are zeros, its divisor is 1); noRow for a missing point (a value that is no
// number, kMissing on a logarithmic y axis, or an x that has no column).
// Answers how many points are missing.
int FillRows(const double* values, const int* column, size_t from, size_t to, double scale, double shift,
             double bottom, bool logY, double missingValue, int noColumn, int noRow, int* pixelRows) {
    int gaps = 0;
    for (size_t j = from; j < to; ++j) {
        const double v = values[j];
        double dy = 0.0;
        dy += scale * v;
        dy += shift;
        const double y = plotmath::LimitPixel(bottom - dy);
        // v - v is 0 for a finite v only.
        const bool missing = !(v - v == 0.0) || (logY && v == missingValue) || column[j] == noColumn;
        pixelRows[j] = missing ? noRow : static_cast<int>(y);
        gaps += missing ? 1 : 0;
    }
    return gaps;
}

} // namespace

PixelPoint TraceGraphModel::MapTruncated(double x, double y) const {
    double dx = x, dy = y;
    if (m_haveW2d)
        plotmath::ApplyTransform(m_w2d, x, y, dx, dy);
    // The conversion truncates towards zero.
    return PixelPoint{static_cast<int>(plotmath::LimitPixel(m_plotRect.left + dx)),
                      static_cast<int>(plotmath::LimitPixel(m_plotRect.bottom - dy))};
}

PlotRect TraceGraphModel::ClipRectFor(double x0, double y0, double x1, double y1) const {
    const TwoDPoint a = WorldToPixel(TwoDPoint(x0, y0));
    const TwoDPoint b = WorldToPixel(TwoDPoint(x1, y1));
    return PlotRect{RoundHalfAwayFromZero(a.x) - 1, RoundHalfAwayFromZero(a.y) - 1, RoundHalfAwayFromZero(b.x) + 1,
                    RoundHalfAwayFromZero(b.y) + 1};
}

void TraceGraphModel::DrawPixel(TwoDPoint p, COLORREF colour, PlotCanvas& canvas) {
    const PixelPoint pixel = MapTruncated(p.x, p.y);
    canvas.Pixels(&pixel, 1, colour);
}

void TraceGraphModel::DrawMarker(TwoDPoint p, COLORREF colour, PlotCanvas& canvas) {
    const int r = static_cast<int>((m_plotWidth + m_plotHeight) * 0.005 * 0.5);
    const TwoDPoint c = WorldToPixel(p);
    canvas.FillRect(PlotRect{RoundHalfAwayFromZero(c.x - r), RoundHalfAwayFromZero(c.y - r),
                             RoundHalfAwayFromZero(c.x + r), RoundHalfAwayFromZero(c.y + r)},
                    colour);
}

void TraceGraphModel::DrawTraceRuns(int t, int width, int style, COLORREF colour, bool withPixels,
                                    PlotCanvas& canvas) {
    const Matrix::Row& row = Values()[t];
    const double* const xs = XValues().data();
    const size_t n = static_cast<size_t>(m_pointCount);
    if (m_pixels.size() < n)
        m_pixels.resize(n);
    PixelPoint* run = m_pixels.data();
    int count = 0;
    const auto flush = [&] {
        if (withPixels && count > 0)
            canvas.Pixels(run, count, colour);
        if (count >= 2)
            canvas.Polyline(run, count, width, style, colour);
        else if (count == 1 && !withPixels)
            canvas.Pixels(run, 1, colour);
        count = 0;
    };
    // Each missing point ends a run; every run is one polyline.
    for (size_t j = 0; j < n; ++j) {
        const double x = xs[j];
        const double v = row[j];
        if (!IsMeasured(x) || IsMissing(v)) {
            flush();
            continue;
        }
        run[count++] = MapTruncated(x, v);
    }
    flush();
}

bool TraceGraphModel::RowsHold(const RowsOf& of, const std::vector<int>& rows, int t) const {
    return of.trace == t && of.generation == m_dataGeneration && of.scale == m_w2d[4] && of.shift == m_w2d[5] &&
           of.bottom == static_cast<double>(m_plotRect.bottom) && of.logY == m_logY &&
           rows.size() == static_cast<size_t>(m_pointCount);
}

void TraceGraphModel::ComputeSpans(int t, const PlotRect& clip, const std::vector<int>* columns,
                                   const std::vector<ColumnRun>* runs, std::vector<int>& rows, RowsOf& rowsOf,
                                   std::vector<ColumnSpan>& out) const {
    out.clear();
    const auto reserve = [&out](size_t needed) {
        // The lists are kept for as long as the layout: no more room than
        // they take (after a narrower layout, less than they had).
        if (out.capacity() > needed + needed / 4 + 16)
            std::vector<ColumnSpan>().swap(out);
        out.reserve(needed);
    };
    ColumnSpanCollector collect(clip.left, clip.top, clip.right, clip.bottom, out);
    const Matrix::Row& row = Values()[t];
    const size_t n = static_cast<size_t>(m_pointCount);
    if (columns) {
        // An axis-parallel mapping: the columns are the same for every
        // trace, and a row is the same sums MapTruncated does (the terms it
        // adds for the other axis are zeros, its divisor is 1). The rows
        // first, in one pass without branches, then the lines through them.
        const double scale = m_w2d[4], shift = m_w2d[5], bottom = m_plotRect.bottom;
        const bool logY = m_logY != 0;
        const int* column = columns->data();
        // A point's row depends on its value and the y mapping only (and on
        // whether its x is a number, which the data fix): rows worked out
        // for this trace under the same mapping still hold.
        const bool rowsHeld = RowsHold(rowsOf, rows, t);
        if (!rowsHeld)
            rows.resize(n);
        int* const pixelRows = rows.data();
        int gaps = rowsOf.gaps;
        if (!rowsHeld) {
            gaps = FillRows(row.data(), column, 0, n, scale, shift, bottom, logY, kMissing, kNoColumn, kNoRow,
                            pixelRows);
            rowsOf = RowsOf{t, m_dataGeneration, scale, shift, bottom, m_logY, gaps};
        }
        if (runs && gaps == 0) {
            // One unbroken line whose columns never turn back: a span for
            // each column it crosses within the clip.
            if (!runs->empty()) {
                const int a = std::min(runs->front().column, runs->back().column);
                const int b = std::max(runs->front().column, runs->back().column);
                reserve(static_cast<size_t>(std::max(std::min(b, clip.right) - std::max(a, clip.left) + 1, 0)));
            }
            MonotoneColumnSpans(runs->data(), runs->size(), n, pixelRows, clip.left, clip.top, clip.right,
                                clip.bottom, out);
            return;
        }
        // A line in column order has about one span per column.
        reserve(static_cast<size_t>(std::max(clip.right - clip.left + 1, 0)) + 8);
        for (size_t j = 0; j < n; ++j) {
            if (pixelRows[j] == kNoRow)
                collect.Break();
            else
                collect.Point(PixelPoint{column[j], pixelRows[j]});
        }
    } else {
        reserve(static_cast<size_t>(std::max(clip.right - clip.left + 1, 0)) + 8);
        const double* const xs = XValues().data();
        for (size_t j = 0; j < n; ++j) {
            const double x = xs[j];
            const double v = row[j];
            if (!IsMeasured(x) || IsMissing(v))
                collect.Break();
            else
                collect.Point(MapTruncated(x, v));
        }
    }
    collect.Finish();
}

void TraceGraphModel::PrepareSpans(const std::vector<int>& traces, const PlotRect& clip) {
    SpanCache& cache = m_spans;
    const bool sameLayout = cache.haveW2d == m_haveW2d && std::memcmp(cache.w2d, m_w2d, sizeof m_w2d) == 0 &&
                            cache.plotRect == m_plotRect && cache.clip == clip &&
                            cache.dataGeneration == m_dataGeneration;
    if (!sameLayout || cache.spans.size() != static_cast<size_t>(m_traceCount)) {
        std::memcpy(cache.w2d, m_w2d, sizeof m_w2d);
        cache.haveW2d = m_haveW2d;
        cache.plotRect = m_plotRect;
        cache.clip = clip;
        cache.dataGeneration = m_dataGeneration;
        // The lists keep their memory for the next layout.
        cache.spans.resize(static_cast<size_t>(m_traceCount));
        for (std::vector<ColumnSpan>& spans : cache.spans)
            spans.clear();
        cache.built.assign(static_cast<size_t>(m_traceCount), 0);
        cache.orders.assign(static_cast<size_t>(m_traceCount), 0);
    }
    std::vector<int> missing;
    for (int t : traces)
        if (!cache.built[static_cast<size_t>(t)])
            missing.push_back(t);
    m_spansComputed = static_cast<int>(missing.size());
    if (missing.empty())
        return;

    // With an axis-parallel mapping (as every layout builds it) the pixel
    // column of each point is worked out once for all traces.
    // The memory of the columns and of each piece's rows is kept for the
    // next layout: fresh pages for millions of points cost more than
    // filling them.
    const double* m = m_w2d;
    std::vector<int>& columnList = m_spanColumns;
    const bool parallel = m_haveW2d && m[1] == 0.0 && m[3] == 0.0 && m[6] == 0.0 && m[7] == 0.0 && m[8] == 1.0;
    if (parallel) {
        columnList.resize(static_cast<size_t>(m_pointCount));
        // Each point's column on its own: long traces share them out in blocks.
        constexpr size_t kBlock = 1 << 16;
        const size_t points = columnList.size();
        // The same sums MapTruncated does for a point's x (the terms for
        // the other axis are zeros, the divisor is 1), without its y.
        const double* const xs = XValues().data();
        const double scale = m[0], shift = m[2], left = m_plotRect.left;
        int* const column = columnList.data();
        support::ParallelFor((points + kBlock - 1) / kBlock, support::ThreadsFor(points, 500000), [&](size_t b) {
            const size_t end = std::min(points, (b + 1) * kBlock);
            for (size_t j = b * kBlock; j < end; ++j) {
                const double x = xs[j];
                double dx = 0.0;
                dx += scale * x;
                dx += shift;
                // x - x is 0 for a finite x only.
                column[j] = x - x == 0.0 ? static_cast<int>(plotmath::LimitPixel(left + dx)) : kNoColumn;
            }
        });
    } else {
        std::vector<int>().swap(columnList);
    }
    const std::vector<int>* columns = parallel ? &columnList : nullptr;
    std::vector<ColumnRun> runList;
    const bool monotone = parallel && ColumnRunsOf(columnList.data(), columnList.size(), kNoColumn, runList);
    const std::vector<ColumnRun>* runs = monotone ? &runList : nullptr;

    // Traces are independent: several threads share them out when there is
    // enough to do.
    const size_t work = missing.size() * static_cast<size_t>(m_pointCount);
    const unsigned threads = support::ThreadsFor(work, 100000);
    // In pieces of a few traces; the process's helper threads take part when
    // they get to run, and this thread does what they leave.
    constexpr size_t kPiece = 8;
    const size_t pieces = (missing.size() + kPiece - 1) / kPiece;
    if (m_spanRows.size() < pieces) {
        m_spanRows.resize(pieces);
        m_spanRowsOf.resize(pieces);
    }
    // A long trace alone would keep one thread busy with its rows: they are
    // shared out in blocks first, and its piece finds them worked out.
    if (columns && missing.size() == 1 && threads > 1) {
        const int t = missing.front();
        const double scale = m_w2d[4], shift = m_w2d[5], bottom = m_plotRect.bottom;
        RowsOf& rowsOf = m_spanRowsOf[0];
        std::vector<int>& rows = m_spanRows[0];
        const size_t n = static_cast<size_t>(m_pointCount);
        if (!RowsHold(rowsOf, rows, t)) {
            rows.resize(n);
            constexpr size_t kBlock = 1 << 16;
            const size_t blocks = (n + kBlock - 1) / kBlock;
            std::vector<int> gaps(blocks, 0);
            const double* values = Values()[t].data();
            const bool logY = m_logY != 0;
            support::ParallelFor(blocks, threads, [&](size_t b) {
                gaps[b] = FillRows(values, columnList.data(), b * kBlock, std::min(n, (b + 1) * kBlock), scale, shift,
                                   bottom, logY, kMissing, kNoColumn, kNoRow, rows.data());
            });
            int total = 0;
            for (int g : gaps)
                total += g;
            rowsOf = RowsOf{t, m_dataGeneration, scale, shift, bottom, m_logY, total};
        }
    }
    support::ParallelFor(pieces, threads, [&](size_t piece) {
        const size_t end = std::min(missing.size(), (piece + 1) * kPiece);
        std::vector<int>& rows = m_spanRows[piece];
        RowsOf& rowsOf = m_spanRowsOf[piece];
        for (size_t k = piece * kPiece; k < end; ++k) {
            const size_t t = static_cast<size_t>(missing[k]);
            std::vector<ColumnSpan>& list = cache.spans[t];
            ComputeSpans(static_cast<int>(t), clip, columns, runs, rows, rowsOf, list);
            // While the list is still in the cache: how its columns run.
            bool rising = true, falling = true;
            for (size_t s = 1; s < list.size() && (rising || falling); ++s) {
                rising = rising && list[s - 1].x <= list[s].x;
                falling = falling && list[s - 1].x >= list[s].x;
            }
            cache.orders[t] = static_cast<signed char>(rising ? 1 : falling ? -1 : 0);
        }
    });
    for (int t : missing)
        cache.built[static_cast<size_t>(t)] = 1;
}

void TraceGraphModel::DrawMarkers(int t, PlotCanvas& canvas) {
    const Matrix::Row& row = Values()[t];
    const int n = m_pointCount;
    const int step = n <= 10 ? n : n / 10;
    for (int j = 0; j < n; ++j) {
        if (j % step != 0 && j != n - 1)
            continue;
        const double x = XValues()[static_cast<size_t>(j)];
        const double v = row[static_cast<size_t>(j)];
        if (std::isfinite(x) && !IsMissing(v))
            DrawMarker(TwoDPoint(x, v), kBlack, canvas);
    }
}

int TraceGraphModel::DrawMarkedTrace(int trace, PlotCanvas& canvas) {
    if (trace < 0 || trace >= m_traceCount || StateOf(trace) == kTraceRemoved || m_pointCount < 1)
        return -1;
    canvas.SetClip(ClipRectFor(m_x0, m_y1, m_x1, m_y0));
    if (m_pointCount == 1) {
        DrawMarkers(trace, canvas);
    } else if (!m_logY) {
        DrawMarkers(trace, canvas);
        DrawTraceRuns(trace, 1, kPenSolid, kBlack, false, canvas);
    } else {
        DrawTraceRuns(trace, 1, kPenSolid, kBlack, false, canvas);
        DrawMarkers(trace, canvas);
    }
    canvas.ClearClip();
    return trace;
}

size_t TraceGraphModel::FileNameBytes(const std::string& name) const {
    return FileNamePrefixBytes(name, m_fileNames);
}

void TraceGraphModel::DrawTracesLayer(PlotCanvas& canvas) {
    if (m_names.size() != static_cast<size_t>(m_traceCount))
        m_names.resize(static_cast<size_t>(m_traceCount), "no title");
    if (!m_dataValid)
        return;
    const PlotRect clip = ClipRectFor(m_layoutX0, m_layoutY1, m_layoutX1, m_layoutY0);

    double rowHeight = 0.0;
    if (m_legend) {
        const double rows = static_cast<double>(std::clamp(m_legendEntries, 0, static_cast<int>(kLegendRows)));
        rowHeight = rows * 0.07 * m_dy < m_dy + 2.0 * m_vMargin ? 0.07 * m_dy : (m_dy + 2.0 * m_vMargin) / rows;
        m_titleFont.height = 12;
        m_titleFont.width = 6;
    }
    // Solid lines of two or more points go as the column spans of their
    // lines where the canvas takes them: each pixel column once, not each
    // segment.
    const bool spans = m_spanDrawing && m_pointCount >= 2 && canvas.DrawsSpans();
    PlotRect spanClip;
    if (spans) {
        // The pixels the canvas keeps: the clip, normalised, within the plot.
        const int l = std::min(clip.left, clip.right - 1), r = std::max(clip.left, clip.right - 1);
        const int t = std::min(clip.top, clip.bottom - 1), b = std::max(clip.top, clip.bottom - 1);
        spanClip = PlotRect{std::max(l, m_plotRect.left), std::max(t, m_plotRect.top),
                            std::min(r, m_plotRect.left + m_plotWidth - 1),
                            std::min(b, m_plotRect.top + m_plotHeight - 1)};
        std::vector<int> solid;
        for (int i = 0; i < m_traceCount; ++i)
            if (StateOf(i) == kTracePresent || (StateOf(i) == kTraceBaseline && i == m_highlighted))
                solid.push_back(i);
        PrepareSpans(solid, spanClip);
    } else {
        m_spansComputed = 0;
    }

    // Neighbouring traces share a colour when there are 16 or more; the
    // legend lists every L-th trace.
    const int group = static_cast<int>(m_names.size() / kLegendRows) + 1;
    const int legendStep = std::max(m_legendEntries / static_cast<int>(kLegendRows) + 1, 1);
    int colourIndex = 0;
    int legendRow = -1;
    const double legendX = m_layoutX1 + m_hMargin + 0.02 * m_dx;
    const double legendTop = m_layoutY1 + m_vMargin;

    // Lines drawn from spans one after the other, with nothing else drawn
    // between them in the plot, go to the canvas together: it then sets
    // each pixel once. The legend lies right of the clip and may come
    // between them; anything else ends the batch first.
    std::vector<const ColumnSpan*> batchLists;
    std::vector<int> batchCounts;
    std::vector<COLORREF> batchColours;
    std::vector<signed char> batchOrders;
    const bool legendAside =
        !m_legend || m_overlay ||
        static_cast<int>(std::floor(WorldToPixel(TwoDPoint(legendX, m_layoutY0)).x)) > spanClip.right + 2;
    const auto flushBatch = [&] {
        if (batchLists.empty())
            return;
        canvas.SetClip(clip);
        canvas.SpanLayers(batchLists.data(), batchCounts.data(), batchColours.data(), batchOrders.data(),
                          static_cast<int>(batchLists.size()));
        canvas.ClearClip();
        batchLists.clear();
        batchCounts.clear();
        batchColours.clear();
        batchOrders.clear();
    };

    for (int i = 0; i < m_traceCount; ++i) {
        const bool shown = StateOf(i) != kTraceRemoved;
        if (i % group == 0)
            ++colourIndex;
        COLORREF colour = kBlack;
        if (!m_overlay)
            colour = m_coloursAssigned ? m_colours[static_cast<size_t>(i)] : GetTraceColour(colourIndex);

        if (i % legendStep == 0 && m_legend && !m_overlay && shown) {
            if (!legendAside)
                flushBatch();
            ++legendRow;
            const double lineY = legendTop - legendRow * rowHeight;
            // The name has the room up to the picture's right edge, less a
            // pixel or two for the last character's overhang.
            const TwoDPoint at = WorldToPixel(TwoDPoint(legendX, lineY - 0.1 * rowHeight));
            const PixelPoint origin{RoundHalfAwayFromZero(at.x), RoundHalfAwayFromZero(at.y)};
            PlotFont font = m_titleFont;
            font.escapement = font.orientation = 0;
            const std::string& name = m_names[static_cast<size_t>(i)];
            const int room = std::max(m_plotRect.right - kNameGap - origin.x, 1);
            canvas.NameText(origin, name, FileNameBytes(name), room, font, kBlack);
            DrawLine(TwoDPoint(legendX, lineY), TwoDPoint(m_layoutX1 + m_hMargin + 0.07 * m_dx, lineY), 1,
                     kPenSolid, colour, canvas);
        }
        if (!shown)
            continue;

        int style = StateOf(i) == kTraceBaseline ? kPenDot : kPenSolid;
        if (i == m_highlighted) {
            colour = kBlack;
            style = kPenSolid;
            if (m_showHighlightedName) {
                flushBatch();
                const std::string& name = m_names[static_cast<size_t>(i)];
                canvas.NameText(PixelPoint{m_mouse.x, m_mouse.y - 20}, name, FileNameBytes(name), 0,
                                HighlightFont(), kRed);
            }
        }
        if (spans && style == kPenSolid) {
            const std::vector<ColumnSpan>& line = m_spans.spans[static_cast<size_t>(i)];
            if (!line.empty()) {
                batchLists.push_back(line.data());
                batchCounts.push_back(static_cast<int>(line.size()));
                batchColours.push_back(colour);
                batchOrders.push_back(m_spans.orders[static_cast<size_t>(i)]);
            }
            continue;
        }
        flushBatch();
        canvas.SetClip(clip);
        if (m_pointCount == 1) {
            const double x = XValues()[0];
            const double v = Values()[i][0];
            if (std::isfinite(x) && !IsMissing(v))
                DrawPixel(TwoDPoint(x, v), colour, canvas);
        } else {
            // On a logarithmic axis every point is set as well, so that a
            // point between two gaps shows.
            DrawTraceRuns(i, 1, style, colour, m_logY != 0, canvas);
        }
        canvas.ClearClip();
    }
    flushBatch();

    int marked = 0;
    int lastMarked = -1;
    for (int i = 0; i < m_traceCount; ++i) {
        if (m_marks[static_cast<size_t>(i)] == 1 && StateOf(i) == kTracePresent) {
            DrawMarkedTrace(i, canvas);
            ++marked;
            lastMarked = i;
        }
    }

    // The crosshair follows the one marked trace, at a point it has.
    if (!m_crosshairShown || !m_cursorReadoutActive || marked != 1 || m_cursorPoint < 0 ||
        m_cursorPoint >= m_pointCount)
        return;
    const double cx = XValues()[static_cast<size_t>(m_cursorPoint)];
    const double cy = Values()[lastMarked][static_cast<size_t>(m_cursorPoint)];
    if (!std::isfinite(cx) || IsMissing(cy))
        return;
    const TwoDPoint a = WorldToPixel(TwoDPoint(m_layoutX0, m_layoutY0));
    const TwoDPoint b = WorldToPixel(TwoDPoint(m_layoutX1, m_layoutY1));
    const TwoDPoint p = WorldToPixel(TwoDPoint(std::clamp(cx, m_layoutX0, m_layoutX1), cy));
    const PixelPoint across[2] = {{static_cast<int>(a.x), static_cast<int>(p.y)},
                                  {static_cast<int>(b.x), static_cast<int>(p.y)}};
    const PixelPoint down[2] = {{static_cast<int>(p.x), static_cast<int>(a.y)},
                                {static_cast<int>(p.x), static_cast<int>(b.y)}};
    canvas.Polyline(across, 2, 1, kPenSolid, kCrosshairColour);
    canvas.Polyline(down, 2, 1, kPenSolid, kCrosshairColour);
}
