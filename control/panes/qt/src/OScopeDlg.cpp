/*
 * Draws a live signal as a scrolling trace and wraps the chart in a dialog that feeds it readings.
 * The chart keeps two images of the client size, one with grid and labels and one with the trace,
 * and merges them on each paint. New points scroll the trace image left and draw only the newest
 * segments, so no history is kept for redrawing; a change of size, range, text or colour rebuilds
 * both images and starts the trace afresh. Double-clicks on the chart come back to the dialog as
 * messages, which the dialog turns into calls on its scale model.
 */
#include "panes/qt/OScopeDlg.h"

#include "shell/PrivateMessages.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Latin-1 maps each byte to the character of the same code, so bytes above 127 survive, which a
// UTF-8 conversion would not guarantee.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

// Room around the plot inside the client area (labels left, caption below).
constexpr int kTopMargin = 10;
constexpr int kRightMargin = 10;
constexpr int kBottomMargin = 25;
constexpr int kCaptionWidth = 18;

QFont LabelFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    font.setWeight(QFont::Light);
    return font;
}

QFontMetrics LabelFontMetrics() { return QFontMetrics(LabelFont()); }

// Horizontal line with a dot every step pixels.
void DottedLine(QPainter& p, int left, int right, int y, int step) {
    for (int x = left; x < right; x += step) p.drawPoint(x, y);
}

} // namespace

// ---- Chart ----------------------------------------------------------------------

COScopeCtrl::COScopeCtrl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scopeCtrl"));
    // Qt does not clear the widget before painting, so the composed image has to cover all of it;
    // resizeEvent keeps the images at the client size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setMinimumSize(200, 100);
}

void COScopeCtrl::Layout() {
    m_clientRect = rect();
    // The label room counts characters of 6 pixels; here they are as wide
    // as the label font's digits, and the vertical caption comes first.
    const int chars = m_scale.LeftEdge() / 6;
    // With a left edge of 36 there is room for 36 / 6 = 6 digits; at 8 pixels a digit the plot
    // starts at 18 + 48 = 66.
    const int left = m_clientRect.left() + kCaptionWidth + chars * LabelFontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_plotRect = QRect(QPoint(left, m_clientRect.top() + kTopMargin),
                       QPoint(m_clientRect.right() - kRightMargin,
                              m_clientRect.bottom() - kBottomMargin));
    // The same limits are set again because the scale also depends on the plot height, which has
    // just changed. The height passed is at least 1, even when the window is too small for a plot.
    m_scale.SetRange(m_scale.lowerLimit, m_scale.upperLimit, m_scale.yDecimals,
                     std::max(m_plotRect.height(), 1));
}

void COScopeCtrl::SetRange(double lower, double upper, int decimals) {
    m_scale.SetRange(lower, upper, decimals, std::max(m_plotRect.height(), 1));
    InvalidateCtrl();
}

void COScopeCtrl::SetYUnits(const std::string& text) {
    m_yUnits = Text(text);
    InvalidateCtrl();
}

void COScopeCtrl::SetXUnits(const QString& text) {
    m_xUnits = text;
    InvalidateCtrl();
}

void COScopeCtrl::SetGridColour(QColor colour) {
    m_grid = colour;
    InvalidateCtrl();
}

void COScopeCtrl::SetPlotColour(QColor colour) {
    m_plot = colour;
    InvalidateCtrl();
}

void COScopeCtrl::SetBackgroundColour(QColor colour) {
    m_background = colour;
    InvalidateCtrl();
}

// Lays out anew, repaints the grid and empties the trace. The first-point flag is raised so that
// the next value is not joined to one drawn at the old scale. The images are at least 1 by 1
// pixel, because an empty QImage is null and cannot be painted on.
void COScopeCtrl::InvalidateCtrl() {
    Layout();
    const QSize size = m_clientRect.size().expandedTo(QSize(1, 1));
    if (m_gridImage.size() != size) m_gridImage = QImage(size, QImage::Format_RGB32);
    m_gridImage.fill(m_background);
    {
        QPainter p(&m_gridImage);
        p.setPen(m_grid);
        p.drawRect(m_plotRect);
        const int h = m_plotRect.height();
        // Quarter lines: a plot from 10 with height 160 gets rows at 50, 90 and 130. Only the
        // outer two are labelled; for a range of 0 to 100 they read 75 and 25.
        const int rows[3] = {m_plotRect.top() + h / 4, m_plotRect.top() + h / 2,
                             m_plotRect.top() + 3 * h / 4};
        for (int y : rows) DottedLine(p, m_plotRect.left() + 1, m_plotRect.right(), y, 4);
        const bool zero = m_scale.HasZeroLine();
        const int zeroY = m_scale.YOf(0.0, m_plotRect.bottom());
        if (zero) {
            p.setPen(m_zeroLine);
            DottedLine(p, m_plotRect.left() + 1, m_plotRect.right(), zeroY, 2);
        }

        p.setFont(LabelFont());
        p.setPen(m_grid);
        const int labelRight = m_plotRect.left() - 4;
        auto label = [&](double v, int y) {
            p.drawText(QRect(kCaptionWidth, y - 8, labelRight - kCaptionWidth, 16), Qt::AlignRight | Qt::AlignVCenter,
                       Text(m_scale.Label(v)));
        };
        const double upper = m_scale.upperLimit, range = m_scale.range;
        label(upper, m_plotRect.top());
        label(m_scale.lowerLimit, m_plotRect.bottom());
        label(upper - range / 4.0, rows[0]);
        label(upper - 3.0 * range / 4.0, rows[2]);
        if (zero) label(0.0, zeroY);
        p.drawText(QRect(m_plotRect.left(), m_plotRect.bottom() + 2, m_plotRect.width(),
                         kBottomMargin - 2),
                   Qt::AlignHCenter | Qt::AlignTop, m_xUnits);
        // The painter moves to the middle of the plot's height and turns by -90 degrees, so the
        // text runs upwards and the rectangle's width lies along that height. The restore undoes
        // both.
        p.save();
        p.translate(2, m_plotRect.center().y());
        p.rotate(-90);
        p.drawText(QRect(-m_plotRect.height() / 2, 0, m_plotRect.height(), 16),
                   Qt::AlignHCenter | Qt::AlignTop, m_yUnits);
        p.restore();
    }
    if (m_plotImage.size() != size) m_plotImage = QImage(size, QImage::Format_RGB32);
    m_plotImage.fill(m_background);
    m_firstPoint = true;
    update();
}

// Returns the value that was current before this one.
double COScopeCtrl::AppendPoint(double value) {
    const double previous = m_currentValue;
    m_currentValue = value;
    DrawPoints(&value, 1);
    update();
    return previous;
}

void COScopeCtrl::AppendPoints(const std::deque<double>& values) {
    if (values.empty()) return;
    // A deque is not contiguous, and DrawPoints needs a plain array.
    const std::vector<double> v(values.begin(), values.end());
    m_currentValue = v.back();
    DrawPoints(v.data(), v.size());
    update();
}

void COScopeCtrl::ScrollPlot(int pixels) {
    const QRect& r = m_plotRect;
    const int left = r.left() + 1, width = r.width() - 2; // inside the frame
    if (width <= 0) return;
    const QRgb bg = m_background.rgb();
    // Columns that survive the scroll. With a width of 200 and 10 pixels, 190 columns move left
    // and the last 10 are blanked; a scroll of the full width or more blanks everything. The
    // ranges overlap, hence memmove.
    const int keep = std::max(width - pixels, 0);
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_plotImage.scanLine(y)) + left;
        if (keep > 0) std::memmove(row, row + (width - keep), size_t(keep) * sizeof(QRgb));
        std::fill(row + keep, row + width, bg);
    }
}

void COScopeCtrl::DrawPoints(const double* values, size_t n) {
    const QRect& r = m_plotRect;
    // ScrollPlot writes to the scan lines without checking rows itself, so a plot reaching below
    // the image must be turned away here, as must a missing image or a plot too narrow for one
    // step.
    if (m_plotImage.isNull() || n == 0 || r.width() <= OScopeScale::kShiftPixels ||
        r.bottom() >= m_plotImage.height())
        return;
    const int shift = OScopeScale::kShiftPixels;
    // More steps than fit across the plot need not be scrolled; the 2 extra place the oldest
    // points beyond the left edge.
    const int total = static_cast<int>(std::min<size_t>(n, size_t(r.width()) / shift + 2));
    // Done before the painter is opened, because it writes directly to the same image's pixels.
    ScrollPlot(total * shift);
    QPainter p(&m_plotImage);
    p.setClipRect(QRect(r.left() + 1, 0, r.width() - 2, m_plotImage.height()));
    p.setPen(m_plot);
    bool above = false, below = false;
    for (size_t i = 0; i < n; ++i) {
        m_currentValue = values[i];
        // Steps back from the right edge: of three values the first is 2 back, the second 1 and
        // the newest 0. Values too old to fit are held at total, which lands left of the frame, so
        // they are not drawn but still update the previous value.
        const int back = static_cast<int>(std::min<size_t>(n - 1 - i, size_t(total)));
        const int x1 = r.right() - OScopeScale::kHalfShift - back * shift;
        const int x0 = r.right() - OScopeScale::kShiftPlusHalf - back * shift;
        const int y0 = m_scale.YOf(m_previousValue, r.bottom());
        const int y1 = m_scale.YOf(m_currentValue, r.bottom());
        if (!m_firstPoint && x1 > r.left()) {
            p.drawLine(x0, y0, x1, y1);
            // The clip limits only the columns, so a segment may run over the frame's top or
            // bottom. These flags record that, and the strips there are wiped once all the
            // segments are drawn.
            above = above || y0 <= r.top() || y1 <= r.top();
            below = below || y0 >= r.bottom() || y1 >= r.bottom();
        }
        m_previousValue = m_currentValue;
        m_firstPoint = false;
    }
    // Segments stay inside the frame.
    if (above) p.fillRect(QRect(0, 0, m_plotImage.width(), r.top() + 1), m_background);
    if (below)
        p.fillRect(QRect(0, r.bottom(), m_plotImage.width(), m_plotImage.height() - r.bottom()),
                   m_background);
}

QImage COScopeCtrl::Composed() const {
    QImage out = m_gridImage;
    if (out.isNull()) return out;
    // The trace's pixels OR-ed over the grid.
    const QRgb bg = m_background.rgb();
    for (int y = 0; y < out.height() && y < m_plotImage.height(); ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* src = reinterpret_cast<const QRgb*>(m_plotImage.constScanLine(y));
        for (int x = 0; x < out.width() && x < m_plotImage.width(); ++x) {
            // Background pixels are skipped so that they do not tint the grid. In the dialog's
            // colours a green trace pixel 00FF00 over the ground 000040 becomes 00FF40, and over a
            // grid line C0C0FF it becomes C0FFFF.
            if (src[x] != bg) dst[x] |= src[x];
        }
    }
    return out;
}

void COScopeCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Composed());
}

void COScopeCtrl::resizeEvent(QResizeEvent*) { InvalidateCtrl(); }

// The chart does not rescale itself: left asks the notify target to auto-scale, right to zoom out.
// The messages are posted, so they are handled after this event.
void COScopeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_notify) return;
    if (event->button() == Qt::LeftButton) PostPrivateMessage(m_notify.data(), WM_SCOPE_AUTOSCALE);
    if (event->button() == Qt::RightButton) PostPrivateMessage(m_notify.data(), WM_SCOPE_ZOOM_OUT);
}

// ---- Dialog -----------------------------------------------------------------------

COScopeDlg::COScopeDlg(QObject* pane)
    : m_pane(pane), m_ctrl(new COScopeCtrl(this)), m_model(*m_ctrl) {
    setObjectName(QStringLiteral("OScopeDlg"));
    setWindowTitle(QStringLiteral("Live Signal"));
    // Deletion is left to reject(), which depends on m_hold.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_ctrl);
    m_ctrl->SetNotifyTarget(this);
    m_ctrl->resize(m_ctrl->sizeHint());
    m_ctrl->SetXUnits(QString());
    m_ctrl->SetBackgroundColour(QColor(0x00, 0x00, 0x40));
    m_ctrl->SetGridColour(QColor(0xC0, 0xC0, 0xFF));
    m_ctrl->SetPlotColour(QColor(0x00, 0xFF, 0x00));
    m_model.Init();
    resize(sizeHint());
}

COScopeDlg::~COScopeDlg() = default;

// While held, the dialog is only hidden and can be shown again. Otherwise the pane is told and the
// dialog deletes itself, through deleteLater because the call may come from one of its own event
// handlers. Whoever keeps a pointer must drop it then.
void COScopeDlg::reject() {
    if (m_hold) {
        QDialog::reject();
        return;
    }
    hide();
    if (m_pane) PostPrivateMessage(m_pane.data(), WM_LIVE_DISPLAY_CLOSED);
    deleteLater();
}

intptr_t COScopeDlg::OnMessageValue(const PrivateMessage& message) {
    if (const msg::Reading* r = message.Value<WM_LIVE_SIGNAL_VALUE>()) AddValue(r->value);
    return 0;
}

intptr_t COScopeDlg::OnPrivateMessage(unsigned message, uintptr_t, intptr_t lParam) {
    switch (message) {
    case WM_SIGNAL_UNITS:
        m_model.OnSignalUnits(static_cast<int>(lParam));
        return 1;
    case WM_SCOPE_AUTOSCALE:
        // The window stays open here, although the pane is sent WM_SCOPE_CLOSED; a real close is
        // reported by reject() with WM_LIVE_DISPLAY_CLOSED.
        m_model.AutoScale();
        if (m_pane) PostPrivateMessage(m_pane.data(), WM_SCOPE_CLOSED);
        return 0;
    case WM_SCOPE_ZOOM_OUT:
        m_model.ZoomOut();
        return 0;
    default:
        return 0;
    }
}
