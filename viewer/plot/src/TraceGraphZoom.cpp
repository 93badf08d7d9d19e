// Rubber-band and stepwise zoom, the keyboard cursor and the trace under the
// mouse. These change the graph's state only; the picture follows at the
// next Draw.

#include "viewer/plot/TraceGraphModel.h"

#include "support/PlotMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Turns pixel input into world coordinates and changes the visible range, the cursor point or the
// highlighted trace. A band zoom takes two calls: BeginZoom sets m_zoomActive if the band's first
// corner lies within the layout plus its margins, and ApplyZoom needs that flag and clears it on
// success. Stepwise zoom works without the flag. New ranges are stored only once ScaleAccepts
// agrees.
bool TraceGraphModel::BeginZoom() {
    if (!m_drawn)
        return false;
    const TwoDPoint p = PixelToWorld(TwoDPoint(m_zoomRect.left, m_zoomRect.top));
    if (p.x >= m_layoutX0 - m_hMargin && p.x <= m_layoutX1 + m_hMargin && p.y >= m_layoutY0 - m_vMargin &&
        p.y <= m_layoutY1 + m_vMargin) {
        m_zoomActive = true;
        return true;
    }
    return false;
}

bool TraceGraphModel::ApplyZoom(bool zoomIn) {
    if (!m_zoomActive || !m_drawn)
        return false;
    BuildDeviceToWorld();
    const TwoDPoint p0 = PixelToWorld(TwoDPoint(m_zoomRect.left, m_zoomRect.top));
    const TwoDPoint p1 = PixelToWorld(TwoDPoint(m_zoomRect.right, m_zoomRect.bottom));
    // A band without width or height would make the divisions below divide by zero.
    if (p0.x == p1.x || p0.y == p1.y)
        return false;
    const double loX = std::min(p0.x, p1.x), hiX = std::max(p0.x, p1.x);
    const double loY = std::min(p0.y, p1.y), hiY = std::max(p0.y, p1.y);
    double x0 = loX, x1 = hiX, y0 = loY, y1 = hiY;
    if (!zoomIn) {
        // The current view is squeezed into the band.
        const double kx = (m_x1 - m_x0) / (hiX - loX);
        const double ky = (m_y1 - m_y0) / (hiY - loY);
        // With a view of 0..10 and a band of 4..6, kx is 5 and the new range is -20..30: the old
        // view then fills the band's share, from 40% to 60% of the width.
        x0 = m_x0 - (loX - m_x0) * kx;
        x1 = m_x1 + (m_x1 - hiX) * kx;
        y0 = m_y0 - (loY - m_y0) * ky;
        y1 = m_y1 + (m_y1 - hiY) * ky;
    }
    // Both axes are tested before either is stored, so a refusal leaves the view and m_zoomActive
    // as they were.
    if (!ScaleAccepts(x0, x1) || !ScaleAccepts(y0, y1))
        return false;
    m_x0 = x0;
    m_x1 = x1;
    m_y0 = y0;
    m_y1 = y1;
    m_zoomActive = false;
    return true;
}

void TraceGraphModel::StepZoom(int axes, bool in) {
    if (!m_drawn)
        return;
    for (bool xAxis : {true, false}) {
        // 0 means x, 1 means y, 2 means both. Each axis stands alone: if one is refused, the other
        // can still change.
        if (xAxis ? !(axes == 0 || axes == 2) : !(axes == 1 || axes == 2))
            continue;
        double lo = xAxis ? m_x0 : m_y0, hi = xAxis ? m_x1 : m_y1;
        support::StepRange(lo, hi, in);
        if (!ScaleAccepts(lo, hi)) // the scale refuses the new span
            continue;
        (xAxis ? m_x0 : m_y0) = lo;
        (xAxis ? m_x1 : m_y1) = hi;
        (xAxis ? m_dx : m_dy) = hi - lo;
    }
}

void TraceGraphModel::ZoomOutStep(int axes) {
    StepZoom(axes, false);
}

void TraceGraphModel::ZoomInStep(int axes) {
    StepZoom(axes, true);
}

void TraceGraphModel::CursorRight() {
    // With descending x, a higher index lies further left, so the step is reversed.
    if (!m_xDescending) {
        if (m_cursorPoint < m_pointCount - 1)
            ++m_cursorPoint;
    } else if (m_cursorPoint > 0) {
        --m_cursorPoint;
    }
}

void TraceGraphModel::CursorLeft() {
    if (!m_xDescending) {
        if (m_cursorPoint > 0)
            --m_cursorPoint;
    } else if (m_cursorPoint < m_pointCount - 1) {
        ++m_cursorPoint;
    }
}

int TraceGraphModel::HitTestTrace(int x, int y) {
    if (!m_drawn)
        return m_highlighted;
    // Cleared first, so that the early returns below leave no trace highlighted.
    m_highlighted = -1;
    m_mouse = PixelPoint{x, y};
    if (!m_dataValid)
        return -1;
    const TwoDPoint p = PixelToWorld(TwoDPoint(x, y));
    if (!(p.x >= m_x0 - m_hMargin && p.x <= m_x1 + m_hMargin && p.y >= m_y0 - m_vMargin &&
          p.y <= m_y1 + m_vMargin))
        return -1;

    // The nearest x; of equally near ones the first.
    int nearest = -1;
    double best = 0.0;
    for (int j = 0; j < m_pointCount; ++j) {
        const double xj = XValues()[static_cast<size_t>(j)];
        // A NaN distance held as best would never be replaced, since d < NaN is false.
        if (!std::isfinite(xj))
            continue;
        const double d = std::fabs(p.x - xj);
        if (nearest < 0 || d < best) {
            nearest = j;
            best = d;
        }
    }
    if (nearest < 0)
        return -1;

    // A missing value is infinitely far from the mouse.
    const auto distance = [&](int t) {
        const double v = Values()[t][static_cast<size_t>(nearest)];
        return IsMissing(v) ? std::numeric_limits<float>::infinity() : static_cast<float>(std::fabs(p.y - v));
    };
    float d = distance(0);
    for (int t = 0; t < m_traceCount; ++t) {
        const float e = distance(t);
        const int state = StateOf(t);
        // Of equally near traces the last wins; <= also lets trace 0 match the distance it seeded.
        if ((state == kTracePresent || state == kTraceBaseline) && e <= d) {
            m_highlighted = t;
            d = e;
        }
    }
    // The reach is 1% of m_dy, 0.5 for a span of 50. An infinite distance fails here too.
    if (d / m_dy > 0.01)
        m_highlighted = -1;
    return m_highlighted;
}
