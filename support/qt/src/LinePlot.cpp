/*
 * Draws data series as an x/y plot with grid, titles, legend and read-outs, on screen or on a
 * printer, and lets the mouse zoom, select and edit limits. Painting runs from Layout, which
 * computes the rectangles, to DrawFrame and DrawSeries. The screen path stores its layout in
 * m_frame, and the mouse handlers test against that, so they see what was last painted. Device
 * points are cached per series and remapped when limits, plot rectangle or the dirty flag change.
 * View changes made by zooming push the old limits first, so UndoZoom can bring them back.
 */
#include "support/qt/LinePlot.h"

#include "support/qt/Desktop.h"
#include "support/qt/PdfPrint.h"
#include "support/qt/PrintTarget.h"

#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <string>

using support::FloatPoint;
using support::PlotLimits;

namespace {

// QRect::right() and bottom() name the last pixel inside, so a rectangle at x 10 that is 100 wide
// passes 109, not 110.
support::PixelRect ToPixelRect(const QRect& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }

// Gives one device point per data point at the same index, which the cursor code relies on to get
// from a pixel back to a value. When mapping fails, the polygon is emptied and *mapped is false.
QPolygon MapSeries(const CPlotData& series, const PlotLimits& limits, const QRect& plot, bool* mapped) {
    QPolygon polygon(int(series.points.size()));
    // Taken after the polygon has its full size, so the pointer stays valid while the callback
    // writes by index.
    QPoint* out = polygon.data();
    *mapped = support::MapToDevice(series.points.data(), series.points.size(), limits, ToPixelRect(plot),
                                   [out](size_t i, int x, int y) { out[i] = QPoint(x, y); });
    if (!*mapped)
        polygon.clear();
    return polygon;
}

// The result is for joined lines. Points may be dropped, so its indexes do not correspond to those
// of the series.
QPolygon ThinForLines(const QPolygon& points) {
    QPolygon thin;
    // Caps the memory reserved up front for long series; append still grows the polygon past this
    // if needed.
    thin.reserve(std::min<qsizetype>(points.size(), 8192));
    const QPoint* p = points.constData();
    support::ReducePolyline(
        size_t(points.size()), [p](size_t i) { return p[i].x(); }, [p](size_t i) { return p[i].y(); },
        [&thin, p](size_t i) { thin.append(p[i]); });
    return thin;
}

// A font of the given cell height (text line height in pixels).
int PixelSizeForHeight(int fontHeight) { return std::max(1, fontHeight * 5 / 6); }

// The x labels stand clear of the lowest y label, which is centred on the
// bottom of the plot.
int XLabelTop(const QRect& plot, int textHeight) { return plot.bottom() + textHeight / 2 + 3; }

} // namespace

CPlotData::CPlotData(const QString& name_, const QColor& colour_, int style_, std::vector<FloatPoint> points_)
    : name(name_), style(style_), points(std::move(points_)), colour(colour_) {
    // Reads the member, because the parameter has been moved from by now. The statistics are taken
    // once here, so changing the points afterwards would leave them stale.
    const support::SeriesStats s = support::ComputeSeriesStats(points.data(), points.size());
    xMin = s.xMin;
    xMax = s.xMax;
    yMin = s.yMin;
    yMax = s.yMax;
    yMean = s.yMean;
    ascending = s.ascending;
}

CLinePlot::CLinePlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LinePlot"));
    // Delivers moves without a pressed button, which the hover panels and the read-out cursor
    // depend on.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Tells Qt not to erase the background before painting. DrawFrame must therefore fill the
    // whole area, even when there is no room for a plot.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Gives ResetZoom a view to return to before any series has been fitted.
    m_home = m_limits;
    m_zoom.Push(m_limits);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("LimitEdit"));
    m_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_edit->setFrame(true);
    m_edit->hide();
    // The filter sees Return and Escape before the edit does.
    m_edit->installEventFilter(this);
}

CLinePlot::~CLinePlot() = default;

// ---- series ----------------------------------------------------------------

int CLinePlot::AddSeries(const QString& name, const QColor& colour, int style, std::vector<FloatPoint> points) {
    // The view stays as it is here. The returned index holds until a series before it is removed,
    // since the later ones then move down.
    m_series.emplace_back(name, colour, style, std::move(points));
    update();
    emit seriesChanged();
    return SeriesCount() - 1;
}

// Widens the limits to take in the new series and makes the result the home view. Limits of 0 to 1
// and a series from 0.5 to 7 give 0 to 7; a series lying inside the limits changes nothing.
int CLinePlot::AddSeriesAndFit(const QString& name, const QColor& colour, int style, std::vector<FloatPoint> points) {
    m_series.emplace_back(name, colour, style, std::move(points));
    const CPlotData& s = m_series.back();
    // An empty series has no extent, so its statistics must not reach the limits.
    if (s.Count() > 0) {
        m_limits.xMin = std::min(m_limits.xMin, s.xMin);
        m_limits.xMax = std::max(m_limits.xMax, s.xMax);
        m_limits.yMin = std::min(m_limits.yMin, s.yMin);
        m_limits.yMax = std::max(m_limits.yMax, s.yMax);
    }
    m_home = m_limits;
    RedrawAll();
    emit seriesChanged();
    return SeriesCount() - 1;
}

bool CLinePlot::RemoveSeries(int index) {
    if (index < 0 || index >= SeriesCount())
        return false;
    m_series.erase(m_series.begin() + index);
    // The count passed here is the one after the erase, so the order of these two lines matters.
    m_selected = support::SelectionAfterRemoval(m_selected, index, SeriesCount());
    // The legend rows shift, so the old hover index could name another series; the next mouse move
    // finds the right one.
    m_hovered = -1;
    emit seriesChanged();
    update();
    return true;
}

void CLinePlot::RemoveAllSeries() {
    m_series.clear();
    m_selected = -1;
    m_hovered = -1;
    m_cursor = -1;
    update();
}

void CLinePlot::SetSeriesStyle(int index, int style) {
    if (index < 0 || index >= SeriesCount())
        return;
    m_series[size_t(index)].style = style;
    update();
}

// ---- ranges and zoom -------------------------------------------------------

void CLinePlot::SetLimit(Limit which, float value) {
    float* field = which == XMin ? &m_limits.xMin : which == XMax ? &m_limits.xMax : which == YMin ? &m_limits.yMin : &m_limits.yMax;
    // Stops here when nothing changes, so a slot that answers rangeChanged by writing the same
    // value back does not loop.
    if (*field == value)
        return;
    *field = value;
    emit rangeChanged();
    RedrawAll();
}

void CLinePlot::SetXMin(float value) { SetLimit(XMin, value); }
void CLinePlot::SetXMax(float value) { SetLimit(XMax, value); }
void CLinePlot::SetYMin(float value) { SetLimit(YMin, value); }
void CLinePlot::SetYMax(float value) { SetLimit(YMax, value); }

// Neither records the old view nor emits rangeChanged; that is left to the callers. UndoZoom
// depends on this, as recording here would put the view being undone straight back on the stack.
void CLinePlot::SetView(const PlotLimits& view) {
    m_limits = view;
    RedrawAll();
}

void CLinePlot::ResetZoom() {
    // Recorded so that a reset can itself be undone.
    m_zoom.Push(m_limits);
    SetView(m_home);
}

void CLinePlot::ZoomIn(unsigned axes) {
    m_zoom.Push(m_limits);
    SetView(support::ZoomStep(m_limits, axes, true));
}

void CLinePlot::ZoomOut(unsigned axes) {
    m_zoom.Push(m_limits);
    SetView(support::ZoomStep(m_limits, axes, false));
}

void CLinePlot::UndoZoom() {
    // With nothing left to undo, Pop yields no value and the view stays.
    if (const auto view = m_zoom.Pop()) {
        SetView(*view);
        emit rangeChanged();
    }
}

void CLinePlot::AutoXDecimals() {
    // Subtracts in double: limits of -3e38 and 3e38 fit a float, but their difference would
    // overflow to infinity.
    xDecimals = support::AutoDecimals(double(m_limits.xMax) - m_limits.xMin, 2, 2, xDecimals);
    update();
}

void CLinePlot::AutoYDecimals() {
    yDecimals = support::AutoDecimals(double(m_limits.yMax) - m_limits.yMin, 4, 4, yDecimals);
    update();
}

// Makes the next screen paint remap the series even if limits and plot rectangle are unchanged.
void CLinePlot::RedrawAll() {
    for (CPlotData& s : m_series)
        s.dirty = true;
    update();
}

// ---- drawing ---------------------------------------------------------------

QString CLinePlot::LabelText(float value, bool xAxis) const {
    // Formats twice: the axis format takes the number of places and yields the format for the
    // value. For example, "%%.%uf" with 2 places gives "%.2f", which turns 1.5 into "1.50".
    const std::string& valueFormat = xAxis ? xValueFormat : yValueFormat;
    // Clamped before the conversion, as a negative count would become a huge unsigned number.
    const unsigned places = unsigned(std::clamp(xAxis ? xDecimals : yDecimals, 0, 15));
    const std::string labelFormat = support::Format(valueFormat.c_str(), places);
    std::string text = support::Format(labelFormat.c_str(), double(value));
    // A value that rounds to zero is no negative number: "-0.0000" reads
    // as a zero of its own beside "0.0000".
    if (!text.empty() && text[0] == '-') {
        // Leaves out the exponent, whose digits say nothing about zero. "-0.00e+00" gives "0.00"
        // and loses its sign, while "-0.05" keeps it. Without an exponent the count wraps to a
        // huge value and substr runs to the end of the text.
        const std::string mantissa = text.substr(1, text.find_first_of("eE") - 1);
        if (mantissa.find_first_not_of("0.") == std::string::npos)
            text.erase(0, 1);
    }
    return QString::fromStdString(text);
}

CLinePlot::Fonts CLinePlot::MakeFonts(int fontHeight) const {
    Fonts f;
    f.plain = QApplication::font();
    f.plain.setPixelSize(PixelSizeForHeight(fontHeight));
    f.bold = f.plain;
    f.bold.setWeight(QFont::Bold);
    return f;
}

// Measures without painting, using the metrics of the painter's device, so screen and paper share
// the same rules. If the space is too small, the returned plot is empty and callers must skip the
// series.
CLinePlot::Frame CLinePlot::Layout(QPainter& painter, const QRect& area, const Fonts& fonts) const {
    Frame frame;
    const QFontMetrics fm(fonts.plain, painter.device());
    const QFontMetrics bm(fonts.bold, painter.device());
    const int th = fm.height();
    // A margin of two percent on each side: 12 pixels for a width of 600. DrawFrame repeats this
    // calculation and has to agree with it.
    const int mx = area.width() / 50;
    const int my = area.height() / 50;
    const QRect inner = area.adjusted(mx, my, -mx, -my);

    // Left: the rotated y title, then a label column one "9" wider than the
    // longer of the two y-limit labels.
    const QString yMinText = LabelText(m_limits.yMin, false);
    const QString yMaxText = LabelText(m_limits.yMax, false);
    // Counting characters instead of measuring the text keeps the column steady while digits
    // change. "-10.00" has six characters, so the column is seven nines wide.
    const int labelChars = int(std::max(yMinText.size(), yMaxText.size())) + 1;
    const int labelWidth = fm.horizontalAdvance(QString(labelChars, QLatin1Char('9')));
    const int left = inner.left() + bm.height() + 4 + labelWidth + 4;
    // Bottom: x labels, x title and the read-out line.
    const int bottom = inner.bottom() - (th / 2 + 3 + th + 2 + bm.height() + 4 + th);
    const int top = inner.top() + th / 2;
    // The last x label is centred on the plot's right edge, so half of it hangs out beyond.
    const int halfLastLabel = fm.horizontalAdvance(LabelText(m_limits.xMax, true)) / 2;
    int right = inner.right() - halfLastLabel - 2;

    int legendWidth = 0;
    int legendGap = 10;
    int rowHeight = th + 4;
    int rowsPerColumn = 1;
    int columns = 1;
    if (showLegend && !m_series.empty()) {
        // Short names are treated as seven characters long, which sets a least width for the
        // legend.
        qsizetype longest = 7;
        int widest = 0;
        for (const CPlotData& s : m_series) {
            longest = std::max(longest, s.name.size());
            widest = std::max(widest, fm.horizontalAdvance(s.name));
        }
        // Half the font height per character, but never narrower than the
        // swatch and the widest name need.
        legendWidth = std::max(th * int(longest) / 2, th + 4 + widest + 6);
        // The rows run from the plot's top to above the read-out line: when
        // they do not fit they close up to the font height, and then wrap
        // into further columns.
        const int count = int(m_series.size());
        const int room = std::max(th, inner.bottom() - th - 2 - top);
        // With a font height of 12, 20 series and 200 pixels of room, rows of 16 would need 320.
        // They close up to max(12, 10) = 12, 16 of them fit in a column, and (20 + 15) / 16 gives
        // 2 columns.
        if (count * rowHeight > room)
            rowHeight = std::max(th, room / count);
        rowsPerColumn = std::max(1, room / rowHeight);
        columns = (count + rowsPerColumn - 1) / rowsPerColumn;
        // The legend starts clear of the right half of the last x label.
        legendGap = std::max(10, halfLastLabel + 6);
        right = std::min(right, inner.right() - columns * legendWidth - legendGap);
    }
    // The labels and legend rows are still empty here as well, so HoverAt finds nothing in such a
    // frame.
    if (right - left < 2 || bottom - top < 2)
        return frame; // no room for a plot
    frame.plot = QRect(QPoint(left, top), QPoint(right, bottom));
    const QRect& plot = frame.plot;

    // Builds the area that reacts to the mouse around a limit label, two pixels larger on each
    // side than the text. Without horizontal centring, x is the right edge of the text.
    auto labelRect = [&](const QString& text, int x, int y, Qt::Alignment align) {
        const int w = fm.horizontalAdvance(text);
        QRect r(0, 0, w, th);
        if (align & Qt::AlignHCenter)
            r.moveLeft(x - w / 2);
        else
            r.moveRight(x);
        if (align & Qt::AlignVCenter)
            r.moveTop(y - th / 2);
        else
            r.moveTop(y);
        return r.adjusted(-2, -2, 2, 2);
    };
    frame.labels[XMin] = labelRect(LabelText(m_limits.xMin, true), plot.left(), XLabelTop(plot, th), Qt::AlignHCenter);
    frame.labels[XMax] = labelRect(LabelText(m_limits.xMax, true), plot.right(), XLabelTop(plot, th), Qt::AlignHCenter);
    frame.labels[YMin] = labelRect(yMinText, plot.left() - 6, plot.bottom(), Qt::AlignVCenter);
    frame.labels[YMax] = labelRect(yMaxText, plot.left() - 6, plot.top(), Qt::AlignVCenter);

    if (legendWidth > 0) {
        const int count = int(m_series.size());
        frame.legend = QRect(plot.right() + legendGap, plot.top(), columns * legendWidth,
                             rowHeight * std::min(count, rowsPerColumn));
        // Fills column by column: with 16 rows per column, series 17 goes to column 1, row 1, both
        // counted from zero.
        for (int i = 0; i < count; ++i)
            frame.legendRows.emplace_back(frame.legend.left() + (i / rowsPerColumn) * legendWidth,
                                          plot.top() + (i % rowsPerColumn) * rowHeight, legendWidth, rowHeight);
    }

    // The x title stands centred under the plot. A plot narrowed by its
    // legend does not cut it: it may use the window's width, from beside
    // the y title to the right edge (to the legend where the legend reaches
    // down to it), and is elided only when even that is too narrow.
    const int titleTop = XLabelTop(plot, th) + th + 2;
    const int roomLeft = inner.left() + bm.height() + 4;
    int roomRight = inner.right();
    if (!frame.legend.isEmpty() && frame.legend.bottom() >= titleTop)
        roomRight = std::min(roomRight, frame.legend.left() - 4);
    const int room = std::max(0, roomRight - roomLeft + 1);
    frame.xTitleText = xAxisTitle;
    int titleWidth = bm.horizontalAdvance(xAxisTitle) + 4;
    if (titleWidth > room) {
        frame.xTitleText = bm.elidedText(xAxisTitle, Qt::ElideRight, room - 4);
        titleWidth = room;
    }
    // Centres the title under the plot, then pushes it left if it would pass the right edge; the
    // left limit has the last word. With a plot at 80, 100 wide, a title of 160 and room from 30
    // to 199, centring gives 50, but the title starts at 40 so that it ends at 199.
    const int centred = plot.left() + plot.width() / 2 - titleWidth / 2;
    const int titleLeft = std::max(roomLeft, std::min(centred, roomRight + 1 - titleWidth));
    frame.xTitle = QRect(titleLeft, titleTop, titleWidth, bm.height());
    return frame;
}

void CLinePlot::DrawFrame(QPainter& painter, const QRect& area, const Frame& frame, const Fonts& fonts, bool printing) {
    painter.fillRect(area, Qt::white);
    if (!printing)
        qDrawWinPanel(&painter, area, palette(), true);
    const QRect& plot = frame.plot;
    if (plot.isEmpty())
        return;

    painter.setFont(fonts.plain);
    const QFontMetrics fm = painter.fontMetrics();
    const int th = fm.height();
    const int mx = area.width() / 50;
    const int my = area.height() / 50;
    const QRect inner = area.adjusted(mx, my, -mx, -my);

    // Grid and labels.
    const QPen gridPen(QColor(0xDC, 0xDC, 0xDC), 0);
    // Fewer x divisions when their labels would touch on a narrow plot.
    const auto xTickValue = [this](int i, int divisions) {
        return m_limits.xMin + float(i) * (m_limits.xMax - m_limits.xMin) / float(divisions);
    };
    int xDiv = std::max(1, xGridDivisions);
    // Label texts depend on the divisions, so they are measured again on each pass. For a plot 401
    // wide and labels that stay 50 wide with 8 for the spaces, 7 divisions leave 57 pixels and
    // fail; 6 leave 66 and are taken. One division is accepted without a test.
    for (; xDiv > 1; --xDiv) {
        int widest = 0;
        for (int i = 0; i <= xDiv; ++i)
            widest = std::max(widest, fm.horizontalAdvance(LabelText(xTickValue(i, xDiv), true)));
        if ((plot.width() - 1) / xDiv >= widest + fm.horizontalAdvance(QStringLiteral("  ")))
            break;
    }
    const int yDiv = std::max(1, yGridDivisions);
    for (int i = 0; i <= xDiv; ++i) {
        // Uses the width less one so that the last line falls on the plot's last column: from 50
        // and 401 wide, ten divisions run from 50 to 450. Rounding each position from the start
        // keeps errors from adding up.
        const int x = plot.left() + int(std::lround(double(i) * (plot.width() - 1) / xDiv));
        painter.setPen(gridPen);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        const QString text = LabelText(xTickValue(i, xDiv), true);
        const int w = fm.horizontalAdvance(text);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x - w / 2 - 1, XLabelTop(plot, th), w + 2, th), Qt::AlignCenter, text);
    }
    for (int i = 0; i <= yDiv; ++i) {
        // Counted up from the bottom, because device y grows downwards while values grow upwards.
        const int y = plot.bottom() - int(std::lround(double(i) * (plot.height() - 1) / yDiv));
        painter.setPen(gridPen);
        painter.drawLine(plot.left(), y, plot.right(), y);
        const float value = m_limits.yMin + float(i) * (m_limits.yMax - m_limits.yMin) / float(yDiv);
        const QString text = LabelText(value, false);
        painter.setPen(Qt::black);
        painter.drawText(QRect(inner.left(), y - th / 2, plot.left() - 6 - inner.left(), th),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }

    // Axis titles: x centred under the labels, y turned up beside them.
    painter.setFont(fonts.bold);
    const int titleHeight = painter.fontMetrics().height();
    painter.drawText(frame.xTitle, Qt::AlignCenter, frame.xTitleText);
    // The y title stands beside the plot's middle; one longer than the plot
    // is high uses the frame's whole height, and one longer still is elided.
    int middle = plot.top() + plot.height() / 2;
    int room = plot.height();
    if (painter.fontMetrics().horizontalAdvance(yAxisTitle) > room) {
        middle = inner.top() + inner.height() / 2;
        room = inner.height();
    }
    const QString yTitle = painter.fontMetrics().elidedText(yAxisTitle, Qt::ElideRight, room);
    painter.save();
    // After the turn, local x runs up the page and local y to the right. The text rectangle is
    // therefore centred on the origin along x and begins at the frame's left margin.
    painter.translate(inner.left(), middle);
    painter.rotate(-90);
    painter.drawText(QRect(-room / 2, 0, room, titleHeight), Qt::AlignCenter, yTitle);
    painter.restore();
    painter.setFont(fonts.plain);

    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    // A rectangle outline is drawn one pixel beyond the size given; the reduction puts it on the
    // plot's own edge pixels.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    // Legend: a colour swatch and the name per series.
    for (size_t i = 0; i < frame.legendRows.size() && i < m_series.size(); ++i) {
        const QRect& row = frame.legendRows[i];
        const int side = std::min(th - 4, row.height() - 2);
        const QRect swatch(row.left() + 4, row.top() + (row.height() - side) / 2, side, side);
        painter.fillRect(swatch, m_series[i].colour);
        painter.setPen(Qt::black);
        // The indent of th + 4 is the swatch space that Layout counted into the legend width.
        painter.drawText(row.adjusted(th + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_series[i].name);
    }

    if (!printing) {
        // The order must match the indexes of frame.labels: x minimum, x maximum, y minimum, y
        // maximum.
        static const unsigned labelBits[4] = {OverXMinLabel, OverXMaxLabel, OverYMinLabel, OverYMaxLabel};
        for (int i = 0; i < 4; ++i)
            if (m_hover & labelBits[i])
                qDrawShadePanel(&painter, frame.labels[i], palette(), false, 1);
        // The selected row is drawn sunken and the hovered one raised; a row that is both stays
        // sunken.
        if (HasSelection() && size_t(m_selected) < frame.legendRows.size())
            qDrawShadePanel(&painter, frame.legendRows[size_t(m_selected)], palette(), true, 1);
        if (m_hovered >= 0 && size_t(m_hovered) < frame.legendRows.size() && m_hovered != m_selected)
            qDrawShadePanel(&painter, frame.legendRows[size_t(m_hovered)], palette(), false, 1);
    }

    // Read-outs along the bottom edge, except while a drag zoom is under way.
    if (!m_dragging || printing) {
        const QRect line(inner.left(), inner.bottom() - th + 1, inner.width(), th);
        painter.setPen(Qt::black);
        if (HasSelection()) {
            const CPlotData& s = m_series[size_t(m_selected)];
            // The index may be left over from a longer series that was selected before, so it is
            // checked against this one.
            if (!printing && showCursor && m_cursor >= 0 && m_cursor < s.Count()) {
                const FloatPoint& p = s.points[size_t(m_cursor)];
                painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                                 QString::fromStdString(support::Format("X: %0.3g    Y: %0.3g", double(p.x), double(p.y))));
            }
            // These are the extremes of the whole series, not of the part in view.
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromStdString(support::Format("Min: %.3g    Max: %.3g", double(s.yMin), double(s.yMax))));
        }
    }
}

// Refreshes the cached device points if anything they depend on has changed, and reports whether
// they can be used. A failed mapping is cached too, so it is not tried again until the limits, the
// plot or the dirty flag change.
bool CLinePlot::EnsureMapped(CPlotData& series, const QRect& plot) const {
    if (series.dirty || series.mappedPlot != plot || !(series.mappedLimits == m_limits)) {
        series.devicePoints = MapSeries(series, m_limits, plot, &series.mapped);
        series.linePoints = ThinForLines(series.devicePoints);
        series.mappedPlot = plot;
        series.mappedLimits = m_limits;
        series.dirty = false;
    }
    return series.mapped;
}

// Markers and bars use the full points, joined lines the thinned ones. The thinned set would lose
// markers, and the full set would cost more to stroke.
void CLinePlot::DrawOneSeries(QPainter& painter, const CPlotData& series, const QPolygon& points,
                              const QPolygon& linePoints, const QRect& plot, bool printing) const {
    const int n = int(points.size());
    if (n == 0)
        return;
    const QPoint* p = points.constData();
    auto squares = [&] {
        for (int i = 0; i < n; ++i)
            painter.fillRect(p[i].x() - 1, p[i].y() - 1, 3, 3, series.colour);
    };
    auto line = [&] {
        // Width 0 is Qt's one-pixel pen, which would be a hairline at printer resolution; hence 3
        // on paper.
        painter.setPen(QPen(series.colour, printing ? 3 : 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(linePoints);
    };
    switch (series.style) {
    case CPlotData::Bars:
        for (int i = 0; i < n; ++i) {
            // Starts bars inside the plot's left border, even when their point lies further left.
            const int x0 = std::max(p[i].x(), plot.left() + 1);
            int x1;
            if (i + 1 < n)
                x1 = p[i + 1].x();
            else if (n > 1)
                x1 = p[i].x() + (p[i].x() - p[i - 1].x());
            else
                x1 = p[i].x() + 1;
            // Sorting the edges allows for descending x values. Stopping one pixel short keeps
            // neighbours apart, so 100 to 120 fills 100 to 119, and the inner max leaves at least
            // one pixel when two points share a column.
            const int lo = std::min(x0, x1), hi = std::max(x0, x1);
            painter.fillRect(QRect(QPoint(lo, p[i].y()), QPoint(std::max(lo, hi - 1), plot.bottom())), series.colour);
        }
        break;
    case CPlotData::Dots:
        painter.setPen(QPen(series.colour, 0));
        painter.drawPoints(p, n);
        break;
    case CPlotData::Squares:
        squares();
        break;
    case CPlotData::SquaresJoined:
        squares();
        line();
        break;
    // An unknown style falls back to a joined line.
    default:
        line();
        break;
    }
}

void CLinePlot::DrawSeries(QPainter& painter, const QRect& plot, bool printing) {
    painter.save();
    // Points beyond the current limits may map outside the plot, and lines and markers have to
    // stop at its edge.
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (CPlotData& s : m_series) {
        // Maps into local polygons, because the cached ones belong to the screen and the mouse
        // cursor still reads them.
        if (printing) {
            bool mapped = false;
            const QPolygon points = MapSeries(s, m_limits, plot, &mapped);
            DrawOneSeries(painter, s, points, ThinForLines(points), plot, true);
        } else if (EnsureMapped(s, plot)) {
            DrawOneSeries(painter, s, s.devicePoints, s.linePoints, plot, false);
        }
    }
    if (!printing) {
        const QPen dotted(Qt::black, 0, Qt::DotLine);
        if (m_dragging) {
            painter.setPen(dotted);
            painter.setBrush(Qt::NoBrush);
            // Normalised, since the user may drag up or to the left.
            painter.drawRect(QRect(m_dragStart, m_dragCorner).normalized());
        } else if (showCursor && HasSelection()) {
            const CPlotData& s = m_series[size_t(m_selected)];
            if (s.mapped && m_cursor >= 0 && m_cursor < s.devicePoints.size()) {
                const QPoint c = s.devicePoints[m_cursor];
                painter.setPen(dotted);
                painter.drawLine(plot.left(), c.y(), plot.right(), c.y());
                painter.drawLine(c.x(), plot.top(), c.x(), plot.bottom());
            }
        }
    }
    painter.restore();
}

void CLinePlot::Paint(QPainter& painter, const QRect& area) {
    const Fonts fonts = MakeFonts(kScreenFontHeight);
    // Kept for the mouse handlers and the limit editor. Printing works with a frame of its own and
    // so leaves the hit areas on screen alone.
    m_frame = Layout(painter, area, fonts);
    for (size_t i = 0; i < m_series.size(); ++i)
        m_series[i].legendRect = i < m_frame.legendRows.size() ? m_frame.legendRows[i] : QRect();
    DrawFrame(painter, area, m_frame, fonts, false);
    if (!m_frame.plot.isEmpty())
        DrawSeries(painter, m_frame.plot, false);
}

void CLinePlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter, rect());
}

void CLinePlot::resizeEvent(QResizeEvent*) { RedrawAll(); }

// ---- printing --------------------------------------------------------------

void CLinePlot::PrintPage(QPainter& painter, const QRect& pageRect) {
    // Ties the text to the height of the device: 3000 pixels give a font height of 60.
    const int fontHeight = std::max(1, painter.device()->height() / 50);
    const Fonts fonts = MakeFonts(fontHeight);
    const Frame frame = Layout(painter, pageRect, fonts);
    DrawFrame(painter, pageRect, frame, fonts, true);
    if (!frame.plot.isEmpty())
        DrawSeries(painter, frame.plot, true);
}

bool CLinePlot::PrintTo(QPrinter& printer) {
    printer.setDocName(title);
    const int resolution = printer.resolution();
    const auto paint = [this, resolution](QPagedPaintDevice& device) {
        QPainter painter;
        // A device that cannot be opened for painting makes the callback return false, which tells
        // PrintSafely that the job failed.
        if (!painter.begin(&device))
            return false;
        const QRect printable = device.pageLayout().paintRectPixels(resolution);
        const int w = printable.width() * 9 / 10;
        const int h = printable.height() * 9 / 10;
        // A printable width of 1000 gives w = 900 and a frame from 90 to 900, leaving about a
        // tenth free on both sides. The height is treated alike.
        const QRect area(QPoint(w / 10, h / 10), QPoint(w, h));
        const Fonts fonts = MakeFonts(std::max(1, h / 50));
        const Frame frame = Layout(painter, area, fonts);
        DrawFrame(painter, area, frame, fonts, true);
        if (!frame.plot.isEmpty())
            DrawSeries(painter, frame.plot, true);
        return painter.end();
    };
    // A PDF file is written as every file is: whole, or not at all.
    std::string why;
    const bool printed = support::qt::PrintSafely(printer, paint, &why);
    // An empty reason: the user chose not to replace the PDF file.
    if (!printed && !why.empty()) {
        support::qt::ShowControlMessage(
            MB_OK | MB_ICONEXCLAMATION,
            QString::fromStdString(support::WithWriteReason("Cannot Start Print Job.", why)));
    }
    return printed;
}

void CLinePlot::Print() {
    QPrinter printer(QPrinter::HighResolution);
    // With no printer installed the plot goes to a PDF file.
    if (!support::qt::ChoosePrinter(printer, this, support::qt::PrintPdfPath(QString(), title)))
        return;
    PrintTo(printer);
}

// ---- mouse and keys --------------------------------------------------------

unsigned CLinePlot::HoverAt(const QPoint& pos, int* row) const {
    // Returns a set of bits for what lies under the position. *row is the legend row, or -1 when
    // there is none.
    unsigned mask = 0;
    static const unsigned labelBits[4] = {OverXMinLabel, OverXMaxLabel, OverYMinLabel, OverYMaxLabel};
    for (int i = 0; i < 4; ++i)
        if (m_frame.labels[i].contains(pos))
            mask |= labelBits[i];
    *row = -1;
    for (size_t i = 0; i < m_frame.legendRows.size(); ++i) {
        if (m_frame.legendRows[i].contains(pos)) {
            mask |= OverLegend;
            *row = int(i);
            break;
        }
    }
    if (m_frame.plot.contains(pos))
        mask |= OverPlot;
    return mask;
}

void CLinePlot::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_dragging) {
        // Remembers that the drag has touched the plot; the release zooms only if it did. A click
        // without movement therefore does not zoom.
        if (m_frame.plot.contains(pos))
            m_dragEntered = true;
        m_dragCorner = pos;
        update();
        emit cursorMoved();
        return;
    }
    int row = -1;
    const unsigned mask = HoverAt(pos, &row);
    bool repaint = mask != m_hover || row != m_hovered;
    m_hover = mask;
    m_hovered = row;
    if (!(mask & OverPlot)) {
        if (m_cursor != -1) {
            m_cursor = -1;
            repaint = true;
        }
    } else if (HasSelection()) {
        CPlotData& s = m_series[size_t(m_selected)];
        int index = -1;
        // A move can arrive before the repaint that follows a change, so the points are brought up
        // to date first. The search compares pixel columns, and its result is also an index into
        // the data.
        if (EnsureMapped(s, m_frame.plot)) {
            const QPoint* d = s.devicePoints.constData();
            index = support::CursorIndex(size_t(s.devicePoints.size()), pos.x(), s.ascending,
                                         [d](size_t i) { return d[i].x(); });
        }
        if (index != m_cursor) {
            m_cursor = index;
            repaint = true;
        }
        // Sent for moves over the plot with a series selected, even when the nearest point stays
        // the same.
        emit cursorMoved();
    }
    if (repaint)
        update();
}

void CLinePlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    // A left press starts a drag wherever it falls; the release decides whether it was a zoom or a
    // click.
    m_dragging = true;
    m_dragEntered = false;
    m_dragStart = m_dragCorner = pos;
    int row = -1;
    HoverAt(pos, &row);
    if (row >= 0) {
        // Clicking the selected row again clears the selection.
        m_selected = m_selected == row ? -1 : row;
        update();
        emit seriesChanged();
    }
}

void CLinePlot::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click as a double-click event, so its release arrives
    // with no drag running and ends here.
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_dragging = false;
    m_dragCorner = pos;
    if (m_dragEntered) {
        const auto view = support::DragZoom(m_limits, ToPixelRect(m_frame.plot), m_dragStart.x(), m_dragStart.y(),
                                            m_dragCorner.x(), m_dragCorner.y());
        // A drag that yields no view adds nothing to the undo history.
        if (view) {
            m_zoom.Push(m_limits);
            SetView(*view);
            emit rangeChanged();
        }
    }
    m_dragEntered = false;
    int row = -1;
    m_hover = HoverAt(pos, &row);
    m_hovered = row;
    if (m_hover & OverXMinLabel)
        OpenLimitEdit(XMin);
    else if (m_hover & OverXMaxLabel)
        OpenLimitEdit(XMax);
    else if (m_hover & OverYMinLabel)
        OpenLimitEdit(YMin);
    else if (m_hover & OverYMaxLabel)
        OpenLimitEdit(YMax);
    else
        CommitLimitEdit();
    update();
}

void CLinePlot::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        ResetZoom();
        setFocus(Qt::MouseFocusReason);
    } else if (event->button() == Qt::RightButton) {
        ZoomOut(3);
    }
}

void CLinePlot::wheelEvent(QWheelEvent* event) {
    unsigned axes = 3;
    if (event->buttons() == Qt::NoButton) {
        // Compared for equality, so Shift and Control together zoom both axes, as does a turn with
        // a mouse button held.
        if (event->modifiers() == Qt::ShiftModifier)
            axes = 2;
        else if (event->modifiers() == Qt::ControlModifier)
            axes = 1;
    }
    const QPoint delta = event->angleDelta();
    // Some systems report a wheel turned with a modifier held as horizontal movement, so x stands
    // in when y is zero.
    const int turn = delta.y() != 0 ? delta.y() : delta.x();
    if (turn < 0)
        ZoomOut(axes);
    else if (turn > 0)
        ZoomIn(axes);
    event->accept();
}

bool CLinePlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CommitLimitEdit();
            // Returning true keeps the key from the edit and ends its handling here.
            return true;
        }
        if (key == Qt::Key_Escape) {
            CancelLimitEdit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CLinePlot::OpenLimitEdit(Limit which) {
    const float values[4] = {m_limits.xMin, m_limits.xMax, m_limits.yMin, m_limits.yMax};
    m_editing = which;
    // Starts from the rounded label text, not the full value, so committing it unchanged can still
    // round the limit.
    m_edit->setText(LabelText(values[which], which == XMin || which == XMax));
    QRect r = m_frame.labels[which];
    const int minWidth = m_edit->fontMetrics().horizontalAdvance(m_edit->text()) + 16;
    const int height = std::max(r.height(), m_edit->sizeHint().height());
    // Centres the edit on the label and widens it to fit the text. A label centred at x 20 that
    // needs 60 pixels would start at -10, and the intersection below trims it to the widget.
    r = QRect(r.center().x() - std::max(r.width(), minWidth) / 2, r.center().y() - height / 2,
              std::max(r.width(), minWidth), height);
    m_edit->setGeometry(r.intersected(rect()));
    m_edit->show();
    m_edit->raise();
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->selectAll();
}

void CLinePlot::CommitLimitEdit() {
    // Releases away from the labels come here too; without this test they would beep with no edit
    // open.
    if (m_edit->isHidden())
        return;
    m_edit->hide();
    setFocus(Qt::OtherFocusReason);
    const int which = m_editing;
    m_editing = -1;
    const auto value = support::ParseAxisLimit(m_edit->text().toStdString());
    bool accepted = false;
    if (value && which >= 0) {
        // A limit that meets its opposite leaves the axis without span.
        switch (which) {
        // The candidate is tested before it is stored, so a rejected value leaves the limits
        // untouched. Each case puts it in its own place in the minimum, maximum order.
        case XMin:
            accepted = support::HasSpan(*value, m_limits.xMax);
            if (accepted)
                m_limits.xMin = *value;
            break;
        case XMax:
            accepted = support::HasSpan(m_limits.xMin, *value);
            if (accepted)
                m_limits.xMax = *value;
            break;
        case YMin:
            accepted = support::HasSpan(*value, m_limits.yMax);
            if (accepted)
                m_limits.yMin = *value;
            break;
        default:
            accepted = support::HasSpan(m_limits.yMin, *value);
            if (accepted)
                m_limits.yMax = *value;
            break;
        }
    }
    if (accepted)
        emit rangeChanged();
    else
        QApplication::beep();
    RedrawAll();
}

// Drops the typed text without parsing it, so the limits stay and there is no beep.
void CLinePlot::CancelLimitEdit() {
    m_edit->hide();
    m_editing = -1;
    setFocus(Qt::OtherFocusReason);
    RedrawAll();
}
