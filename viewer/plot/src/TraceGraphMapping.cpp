// World window, the two transforms and the axes layer: grid or ticks, tick
// labels, axis titles, frame and zero lines.

#include "viewer/plot/TraceGraphModel.h"

#include "GraphMath.h"
#include "support/CText.h"
#include "support/StringUtil.h"

#include <algorithm>
#include <cmath>

namespace {

// A tick loop never runs further than this; the scale's step keeps it to a
// few dozen.
constexpr int kMaxTicks = 10000;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGridColour = RGB(155, 155, 155);

// A scaling in homogeneous form; the 1 in the corner keeps the divisor of the transform at 1.
Matrix Diagonal(double a, double b) {
    Matrix m(3, 3, 0.0);
    m[0][0] = a;
    m[1][1] = b;
    m[2][2] = 1.0;
    return m;
}

// The offsets stand in the third column because points are transformed as columns (x, y, 1).
Matrix Translation(double dx, double dy) {
    Matrix m = Diagonal(1.0, 1.0);
    m[0][2] = dx;
    m[1][2] = dy;
    return m;
}

PlotRect Normalised(int x1, int y1, int x2, int y2) {
    return PlotRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

} // namespace

// Surrounds the layout range with room for labels and titles, in world units. With a layout x
// range of 0..10 and no margin the window runs from -1.5 to 10.5, or to 12.5 with a legend. Both
// transforms are built from this window, so it must be computed before them.
void TraceGraphModel::ComputeWindow() {
    m_dx = m_layoutX1 - m_layoutX0;
    m_dy = m_layoutY1 - m_layoutY0;
    m_vMargin = m_vMarginFraction * m_dy;
    m_hMargin = m_hMarginFraction * m_dx;
    m_wx0 = m_layoutX0 - m_hMargin - 0.15 * m_dx;
    m_wx1 = m_layoutX1 + m_hMargin + 0.05 * m_dx;
    if (m_legend)
        m_wx1 += 0.20 * m_dx;
    m_wy0 = m_layoutY0 - m_vMargin - 0.12 * m_dy;
    m_wy1 = m_layoutY1 + m_vMargin + 0.05 * m_dy;
}

// Maps the window to 0..width and 0..height with y still pointing up; the translation stands on
// the right and so acts first. For a window of -1.5..10.5 on 600 pixels the factor is 50, and x =
// 0 lands at 75.
void TraceGraphModel::BuildWorldToDevice() {
    const Matrix scale = Diagonal(m_plotWidth / (m_wx1 - m_wx0), m_plotHeight / (m_wy1 - m_wy0));
    m_worldToDevice = scale * Translation(-m_wx0, -m_wy0);
    // The same matrix row by row in a flat array, the form plotmath::ApplyTransform takes.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_w2d[i * 3 + j] = m_worldToDevice[i][static_cast<size_t>(j)];
    m_haveW2d = true;
}

// The inverse of BuildWorldToDevice: here the scaling acts first and the shift second.
void TraceGraphModel::BuildDeviceToWorld() {
    const Matrix scale = Diagonal((m_wx1 - m_wx0) / m_plotWidth, (m_wy1 - m_wy0) / m_plotHeight);
    m_deviceToWorld = Translation(m_wx0, m_wy0) * scale;
}

// Adds the position of the plot rectangle and turns y over, as pixel rows count downwards: with
// the bottom at 400, a device y of 100 becomes row 300. The limit keeps far-off points within what
// the integer pixel coordinates can hold.
TwoDPoint TraceGraphModel::WorldToPixel(TwoDPoint p) const {
    p.Transform(m_worldToDevice);
    return TwoDPoint(plotmath::LimitPixel(m_plotRect.left + p.x), plotmath::LimitPixel(m_plotRect.bottom - p.y));
}

// Undoes the flip and the offset of WorldToPixel, but a position that was cut off at the pixel
// limit does not come back.
TwoDPoint TraceGraphModel::PixelToWorld(TwoDPoint p) const {
    TwoDPoint device(p.x - m_plotRect.left, m_plotRect.bottom - p.y);
    device.Transform(m_deviceToWorld);
    return TwoDPoint(device.x, device.y);
}

// Scales, window and transforms are brought up to date before the early return, so the mapping
// also follows the layout when the axes themselves are not drawn.
void TraceGraphModel::DrawAxesLayer(PlotCanvas& canvas) {
    m_xScale.SetRange(m_layoutX0, m_layoutX1);
    m_yScale.SetRange(m_layoutY0, m_layoutY1);
    ComputeWindow();
    if (m_pointCount > 0 && m_traceCount > 0) {
        BuildWorldToDevice();
        BuildDeviceToWorld();
    }
    if (!m_dataValid || m_overlay)
        return;

    DrawAxisTicks(true, canvas);
    DrawAxisTicks(false, canvas);

    // Axis titles, sized by the room below the x labels and left of the y labels.
    const double x0 = m_layoutX0, x1 = m_layoutX1, y0 = m_layoutY0, y1 = m_layoutY1;
    // The points a and b lie 0.065 m_dy apart in height, c and d 0.055 m_dx apart across. The
    // smaller of the two distances in pixels sizes the font, so both titles share one size that
    // fits either strip.
    const TwoDPoint a = WorldToPixel(TwoDPoint(x0 + 0.5 * m_dx, y0 - m_vMargin - 0.05 * m_dy));
    const TwoDPoint b = WorldToPixel(TwoDPoint(x0 + 0.5 * m_dx, m_wy0 + 0.005 * m_dy));
    const TwoDPoint c = WorldToPixel(TwoDPoint(m_wx0 + 0.005 * m_dx, y0 + 0.5 * m_dy));
    const TwoDPoint d = WorldToPixel(TwoDPoint(m_wx0 + 0.06 * m_dx, y0 + 0.5 * m_dy));
    const int s = static_cast<int>(std::min(std::fabs(a.y - b.y), std::fabs(c.x - d.x)));
    // A copy takes the computed size, so m_titleFont keeps its own; 20 pixels of room give a
    // height of 12 and a width of 8.
    PlotFont titleFont = m_titleFont;
    titleFont.height = static_cast<int>(0.6 * s);
    titleFont.width = static_cast<int>(0.4 * s);
    m_xTitleBox = DrawTextAt(a, kTextCentred, false, m_xTitle, titleFont, canvas);
    m_yTitleBox = DrawTextAt(c, kTextCentred, true, m_yTitle, titleFont, canvas);

    // Frame.
    DrawLine(TwoDPoint(x0, y0), TwoDPoint(x1, y0), 2, kPenSolid, kBlack, canvas);
    DrawLine(TwoDPoint(x1, y0), TwoDPoint(x1, y1), 2, kPenSolid, kBlack, canvas);
    DrawLine(TwoDPoint(x1, y1), TwoDPoint(x0, y1), 2, kPenSolid, kBlack, canvas);
    DrawLine(TwoDPoint(x0, y1), TwoDPoint(x0, y0), 2, kPenSolid, kBlack, canvas);

    const TwoDPoint lowLeft = WorldToPixel(TwoDPoint(x0, y0));
    const TwoDPoint upRight = WorldToPixel(TwoDPoint(x1, y1));
    m_plotAreaBox = Normalised(static_cast<int>(lowLeft.x), static_cast<int>(lowLeft.y),
                               static_cast<int>(upRight.x), static_cast<int>(upRight.y));

    // Zero must lie strictly inside the range, else the line would fall on the frame or outside
    // it. On a logarithmic axis coordinate 0 stands for the value 1, so no line is drawn there.
    if (m_zeroLines) {
        if (m_x0 < 0.0 && 0.0 < m_x1 && !m_logX)
            DrawLine(TwoDPoint(0.0, y0), TwoDPoint(0.0, y1), 1, kPenDot, kBlack, canvas);
        if (m_y0 < 0.0 && 0.0 < m_y1 && !m_logY)
            DrawLine(TwoDPoint(x0, 0.0), TwoDPoint(x1, 0.0), 1, kPenDot, kBlack, canvas);
    }
}

// Walks the major steps in axis coordinates and draws a grid line or a short tick with its number.
// On a logarithmic axis the coordinate is the exponent, so only the label is raised to a power of
// ten, never the position.
void TraceGraphModel::DrawAxisTicks(bool xAxis, PlotCanvas& canvas) {
    const CScale& scale = xAxis ? m_xScale : m_yScale;
    if (!scale.IsValid())
        return;
    const double step = scale.GetMajorStep();
    // At least 1, as the label sizes below divide by it.
    const int n = std::max(scale.GetMajorTickCount(), 1);
    const double from = xAxis ? m_x0 : m_y0;
    const double to = xAxis ? m_layoutX1 : m_layoutY1;
    const bool logarithmic = xAxis ? m_logX != 0 : m_logY != 0;
    const double x0 = m_layoutX0, x1 = m_layoutX1, y0 = m_layoutY0, y1 = m_layoutY1;
    // The first multiple of the step at or below the axis minimum (for a
    // positive minimum; the remainder takes the sign of the minimum).
    double t = from - std::fmod(from, step);
    // From 3 with step 2 the walk starts at 2, which is skipped below, and goes on with 4 and 6;
    // from -3 it starts at -2. The guard also ends the loop if the step is too small to change t.
    for (int guard = 0; t <= to && guard < kMaxTicks; ++guard, t += step) {
        // Repeated adding can miss zero by a rounding residue, which would be printed as a tiny
        // number instead of 0.
        const double v = std::fabs(t) < 1e-11 ? 0.0 : t;
        const double label = logarithmic ? std::pow(10.0, v) : v;
        if (t < from)
            continue;
        if (xAxis) {
            if (m_grid)
                DrawLine(TwoDPoint(v, y0), TwoDPoint(v, y1), 1, kPenDot, kGridColour, canvas);
            else
                DrawLine(TwoDPoint(v, y0), TwoDPoint(v, y0 + 0.02 * m_dy), 1, kPenSolid, kBlack, canvas);
            // The label box is centred on the tick and 2/3 of m_dx / n wide: with m_dx = 10 and n
            // = 5 it reaches 0.67 to either side, which leaves a gap between labels 2 apart.
            const double left = v - m_dx / (3.0 * n);
            DrawNumber(TwoDPoint(left, y0 - 0.01 * m_dy), TwoDPoint(left + m_dx / (1.5 * n), y0 - 0.05 * m_dy),
                       label, canvas);
        } else {
            if (m_grid)
                DrawLine(TwoDPoint(x0, v), TwoDPoint(x1, v), 1, kPenDot, kGridColour, canvas);
            else
                DrawLine(TwoDPoint(x0, v), TwoDPoint(x0 + 0.02 * m_dx, v), 1, kPenSolid, kBlack, canvas);
            // At most half of m_dy / n, so that labels do not touch when ticks are dense: m_dy =
            // 100 and n = 20 give 2.5 instead of 4. The upper corner goes first, which makes the
            // box height positive in pixels.
            const double h = std::min(0.04 * m_dy, m_dy / (2.0 * n));
            DrawNumber(TwoDPoint(m_wx0 + 0.06 * m_dx, v + h / 2.0), TwoDPoint(m_wx0 + 0.145 * m_dx, v - h / 2.0),
                       label, canvas);
        }
    }
}

// Takes world coordinates; both ends pass the pixel limit in WorldToPixel before they are rounded
// to integers.
void TraceGraphModel::DrawLine(TwoDPoint from, TwoDPoint to, int width, int style, COLORREF colour,
                               PlotCanvas& canvas) {
    const TwoDPoint a = WorldToPixel(from);
    const TwoDPoint b = WorldToPixel(to);
    const PixelPoint points[2] = {{RoundHalfAwayFromZero(a.x), RoundHalfAwayFromZero(a.y)},
                                  {RoundHalfAwayFromZero(b.x), RoundHalfAwayFromZero(b.y)}};
    canvas.Polyline(points, 2, width, style, colour);
}

// Draws text at a pixel anchor and returns the box it covers. Centring works along the direction
// of the text only: a horizontal text keeps its anchor's y.
PlotRect TraceGraphModel::DrawTextAt(TwoDPoint anchor, int alignment, bool vertical, const std::string& text,
                                     PlotFont font, PlotCanvas& canvas, COLORREF colour) {
    font.escapement = font.orientation = vertical ? 900 : 0;
    const PixelSize extent = canvas.TextExtent(text, font);
    const int cx = extent.cx, cy = extent.cy;
    double ox = anchor.x, oy = anchor.y; // origin
    double bx = anchor.x + cx, by = anchor.y + cy; // far corner of the box
    if (alignment == kTextCentred) {
        if (!vertical) {
            ox = anchor.x - cx / 2;
            bx = anchor.x + cx / 2;
            by = anchor.y + cy;
        } else {
            // The text runs upwards, so its origin lies half its length below the anchor. An
            // extent of 80 x 12 at (50, 200) starts at y = 240 and covers 50..62 by 160..240.
            oy = anchor.y + cx / 2;
            bx = anchor.x + cy;
            by = anchor.y - cx / 2;
        }
    }
    canvas.Text(PixelPoint{RoundHalfAwayFromZero(ox), RoundHalfAwayFromZero(oy)}, text, font, colour);
    return Normalised(static_cast<int>(ox), static_cast<int>(oy), static_cast<int>(bx), static_cast<int>(by));
}

// Expects the upper left corner first and the lower right one second, in world coordinates, since
// the font size comes from the pixel differences between them.
void TraceGraphModel::DrawTextInBox(TwoDPoint corner1, TwoDPoint corner2, const std::string& text,
                                    PlotCanvas& canvas) {
    if (text.empty())
        return;
    m_labelFont.escapement = m_labelFont.orientation = 0;
    const double characters = static_cast<double>(text.size());
    // A short text gets a box of its own width, so that all labels have
    // characters of one size.
    const double limit = (m_wx1 - m_wx0) * characters * 0.01;
    // A character gets at most a hundredth of the window's width: in a window 12 wide, three
    // characters get 0.36, placed around the centre of the box.
    if (corner2.x - corner1.x > limit) {
        const double centre = (corner1.x + corner2.x) / 2.0;
        corner1.x = centre - limit / 2.0;
        corner2.x = corner1.x + limit;
    }
    const TwoDPoint p1 = WorldToPixel(corner1);
    const TwoDPoint p2 = WorldToPixel(corner2);
    const double boxWidth = p2.x - p1.x;
    const double boxHeight = p2.y - p1.y;
    PlotFont font = m_labelFont;
    if (!m_customLabelFont) {
        // The size is written to m_labelFont itself, which afterwards holds that of the label
        // drawn last.
        m_labelFont.width = RoundHalfAwayFromZero(boxWidth * 0.85 / characters);
        m_labelFont.height = RoundHalfAwayFromZero(boxHeight);
        font = m_labelFont;
    } else if (m_printing) {
        // Points become pixels of the reference device: 10 at 600 dpi gives -83. Only the copy is
        // changed, otherwise the size would grow from label to label.
        font.height = -plotmath::MulDivRound(font.height, m_referenceDpiY, 72);
    }
    const PixelSize extent = canvas.TextExtent(text, font);
    // Centres the text by its real extent; one that is too wide sticks out equally on both sides:
    // 40 pixels in a box of 30 start 5 to the left of it.
    const double ox = p1.x - (extent.cx - boxWidth) / 2.0;
    const double oy = p1.y - (extent.cy - boxHeight) / 2.0;
    canvas.Text(PixelPoint{RoundHalfAwayFromZero(ox), RoundHalfAwayFromZero(oy)}, text, font, kBlack);
}

void TraceGraphModel::DrawNumber(TwoDPoint corner1, TwoDPoint corner2, double value, PlotCanvas& canvas) {
    DrawTextInBox(corner1, corner2, support::NumberText(value), canvas);
}
