/*
 * Shows a clickable text label that opens its target through the desktop and recolours itself for
 * link, visited and hover states. Both constructors end in Init, which prepares the hover timer
 * and then fills in whichever of text and target is empty. Mouse events turn the hover state on,
 * the timer turns it off, and a left release over the label follows the link. Changes to that
 * state go through ApplyLook, which rebuilds colour and underline from the current flags.
 */
#include "support/qt/HyperLink.h"

#include "support/qt/Desktop.h"

#include "support/LinkErrors.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) { Init(); }

CHyperLink::CHyperLink(const QString& text, const QString& target, QWidget* parent) : QLabel(text, parent) {
    // Must precede Init, since an empty target is replaced there by the label text.
    m_target = target;
    Init();
}

CHyperLink::~CHyperLink() = default;

void CHyperLink::Init() {
    // Plain text keeps markup in a caption from being interpreted, so what is drawn matches what
    // FitToText measures.
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    m_hoverTimer.setInterval(kHoverTimerMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CHyperLink::OnHoverTimer);
    Attach();
}

void CHyperLink::Attach() {
    if (m_target.isEmpty())
        m_target = text();
    if (text().isEmpty())
        setText(m_target);
    setToolTip(m_target);
    ApplyLook();
    FitToText();
}

void CHyperLink::SetUrl(const QString& target) {
    // An existing caption stays; an empty one takes the target.
    m_target = target;
    if (text().isEmpty())
        setText(m_target);
    setToolTip(m_target);
    FitToText();
}

void CHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
    m_linkColour = link;
    m_visitedColour = visited;
    // An invalid hover colour leaves the current one in place.
    if (hover.isValid())
        m_hoverColour = hover;
    ApplyLook();
}

QColor CHyperLink::CurrentColour() const {
    if (m_over)
        return m_hoverColour;
    return m_visited ? m_visitedColour : m_linkColour;
}

void CHyperLink::SetVisited(bool visited) {
    m_visited = visited;
    ApplyLook();
}

void CHyperLink::SetUnderline(int mode) {
    if (mode < UnderlineHover || mode > UnderlineAlways)
        return;
    m_underline = mode;
    ApplyLook();
}

void CHyperLink::SetAutoSize(bool fit) {
    m_fitToText = fit;
    FitToText();
}

void CHyperLink::ApplyLook() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentColour());
    setPalette(pal);
    QFont f = font();
    f.setUnderline(m_underline == UnderlineAlways || (m_underline == UnderlineHover && m_over));
    setFont(f);
    update();
}

// Resizes around the edge that the alignment names. A right-aligned label at x 100, 200 wide, with
// 80 pixels of text and no margin, becomes 82 wide and moves to x 218, so its right edge stays at
// 299.
void CHyperLink::FitToText() {
    if (!m_fitToText)
        return;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Measure with the underlined font, so the size does not change on hover.
    QFont underlined = font();
    underlined.setUnderline(true);
    const QSize wanted = QFontMetrics(underlined).size(Qt::TextSingleLine, text()) +
                         QSize(2 * margin() + 2, 2 * margin());
    QRect r = geometry();
    const Qt::Alignment align = alignment();
    QRect fitted(r.topLeft(), wanted);
    if (align & Qt::AlignHCenter)
        fitted.moveCenter(QPoint(r.center().x(), fitted.center().y()));
    else if (align & Qt::AlignRight)
        fitted.moveRight(r.right());
    if (align & Qt::AlignVCenter)
        fitted.moveTop(r.top() + (r.height() - wanted.height()) / 2);
    setGeometry(fitted);
    updateGeometry();
}

void CHyperLink::Enter() {
    if (m_over)
        return;
    m_over = true;
    ApplyLook();
    m_hoverTimer.start();
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    Enter();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    Enter();
}

// Polls the real cursor position and keeps running while the cursor is inside; hover ends at the
// first tick that finds it outside.
void CHyperLink::OnHoverTimer() {
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    m_over = false;
    m_hoverTimer.stop();
    ApplyLook();
}

bool CHyperLink::OpenUrl(const QString& target) {
    return support::qt::OpenUrlWithDesktop(support::qt::UrlFromTarget(target));
}

void CHyperLink::Follow() {
    m_over = false;
    m_hoverTimer.stop();
    const bool opened = OpenUrl(m_target);
    // A failed attempt also clears an earlier visited mark.
    m_visited = opened;
    ApplyLook();
    if (!opened) {
        QApplication::beep();
        support::qt::ShowControlMessage(MB_OK | MB_ICONEXCLAMATION,
            QString::fromStdString(support::HyperlinkFailureMessage(support::kNoAssociation)));
    }
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Dragging off the label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Follow();
}
