// The traces layer: traces by state, legend, highlighted trace and its name,
// marked traces with point markers, crosshair.

#include "viewer/plot/TraceGraphModel.h"

#include "GraphMath.h"
#include "support/StringUtil.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kCrosshairColour = RGB(190, 190, 190);
constexpr size_t kLegendRows = 16;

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
    const Matrix::Row& row = m_traceValues[t];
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
        const double x = m_xValues[j];
        const double v = row[j];
        if (!std::isfinite(x) || IsMissing(v)) {
            flush();
            continue;
        }
        run[count++] = MapTruncated(x, v);
    }
    flush();
}

void TraceGraphModel::DrawMarkers(int t, PlotCanvas& canvas) {
    const Matrix::Row& row = m_traceValues[t];
    const int n = m_pointCount;
    const int step = n <= 10 ? n : n / 10;
    for (int j = 0; j < n; ++j) {
        if (j % step != 0 && j != n - 1)
            continue;
        const double x = m_xValues[static_cast<size_t>(j)];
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
    // Neighbouring traces share a colour when there are 16 or more; the
    // legend lists every L-th trace.
    const int group = static_cast<int>(m_names.size() / kLegendRows) + 1;
    const int legendStep = std::max(m_legendEntries / static_cast<int>(kLegendRows) + 1, 1);
    int colourIndex = 0;
    int legendRow = -1;
    const double legendX = m_layoutX1 + m_hMargin + 0.02 * m_dx;
    const double legendTop = m_layoutY1 + m_vMargin;

    for (int i = 0; i < m_traceCount; ++i) {
        const bool shown = StateOf(i) != kTraceRemoved;
        if (i % group == 0)
            ++colourIndex;
        COLORREF colour = kBlack;
        if (!m_overlay)
            colour = m_coloursAssigned ? m_colours[static_cast<size_t>(i)] : GetTraceColour(colourIndex);

        if (i % legendStep == 0 && m_legend && !m_overlay && shown) {
            ++legendRow;
            const double lineY = legendTop - legendRow * rowHeight;
            DrawTextAt(WorldToPixel(TwoDPoint(legendX, lineY - 0.1 * rowHeight)), kTextTopLeft, false,
                       m_names[static_cast<size_t>(i)], m_titleFont, canvas);
            DrawLine(TwoDPoint(legendX, lineY), TwoDPoint(m_layoutX1 + m_hMargin + 0.07 * m_dx, lineY), 1,
                     kPenSolid, colour, canvas);
        }
        if (!shown)
            continue;

        int style = StateOf(i) == kTraceBaseline ? kPenDot : kPenSolid;
        if (i == m_highlighted) {
            colour = kBlack;
            style = kPenSolid;
            if (m_showHighlightedName)
                canvas.Text(PixelPoint{m_mouse.x, m_mouse.y - 20}, m_names[static_cast<size_t>(i)], HighlightFont(),
                            kRed);
        }
        canvas.SetClip(clip);
        if (m_pointCount == 1) {
            const double x = m_xValues[0];
            const double v = m_traceValues[i][0];
            if (std::isfinite(x) && !IsMissing(v))
                DrawPixel(TwoDPoint(x, v), colour, canvas);
        } else {
            // On a logarithmic axis every point is set as well, so that a
            // point between two gaps shows.
            DrawTraceRuns(i, 1, style, colour, m_logY != 0, canvas);
        }
        canvas.ClearClip();
    }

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
    const double cx = m_xValues[static_cast<size_t>(m_cursorPoint)];
    const double cy = m_traceValues[lastMarked][static_cast<size_t>(m_cursorPoint)];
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
