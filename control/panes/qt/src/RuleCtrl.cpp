/*
 * Paints a ruler with ticks, markers and a value line, and turns mouse input into clicks or band
 * selections. The RulerModel it refers to holds the geometry, range and markers, so it must
 * outlive the widget and be told of each new size; painting only reads it. A press stores the
 * position, moves may open a rubber band, and the release reports to the model and repaints. The
 * edit that can be linked to a ruler filters typed characters by its own model's character
 * classes.
 */
#include "panes/qt/RuleCtrl.h"

#include "shell/qt/SmartEdit.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRubberBand>

namespace {

// PixelRect's right and bottom lie one past the last pixel, while QRect's corners are inclusive:
// 10, 5, 20, 15 becomes the corners (10, 5) and (19, 14), still 10 by 10.
QRect ToQt(const PixelRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

} // namespace

CRuleCtrl::CRuleCtrl(RulerModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("RuleCtrl"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
}

// Takes the place of a placeholder widget, which is hidden but not deleted. Fails, changing
// nothing, if there is no placeholder or it has no parent.
bool CRuleCtrl::Create(QWidget* placeholder) {
    if (!placeholder || !placeholder->parentWidget()) return false;
    QWidget* parent = placeholder->parentWidget();
    setParent(parent);
    if (QLayout* layout = parent->layout()) {
        // replaceWidget hands the old layout item to the caller, who must delete it. It returns
        // null when the layout does not hold the placeholder, and then the geometry is copied as
        // if there were no layout.
        if (QLayoutItem* old = layout->replaceWidget(placeholder, this))
            delete old;
        else
            setGeometry(placeholder->geometry());
    } else {
        setGeometry(placeholder->geometry());
    }
    placeholder->hide();
    m_model.SetGeometry(width(), height());
    show();
    update();
    return true;
}

void CRuleCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_model.SetGeometry(width(), height());
}

void CRuleCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    p.fillRect(rect(), face);
    // Sunken edge.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(1, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 1, width() - 1, height() - 1);

    const QRect inner = ToQt(m_model.InnerRect());
    // The scale's light ground combined with the face, as the two layers meet.
    const QColor ground(250 & face.red(), 250 & face.green(), 255 & face.blue());
    p.fillRect(inner, ground);
    // Without a range there is no scale to place ticks or markers on, so only the edge and the
    // empty ground appear.
    if (!m_model.RangeSet()) return;
    p.setClipRect(inner);

    const int b = inner.bottom() + 1;
    // Major ticks start three quarters down and minor ones halfway from there to the bottom. For
    // inner rows 2 to 29, b is 30, y is 32 * 3 / 4 = 24, and minor ticks start at 27.
    const int y = (inner.top() + inner.bottom() + 1) * 3 / 4;
    const QColor ink = isEnabled() ? palette().color(QPalette::ButtonText)
                                   : palette().color(QPalette::Disabled, QPalette::ButtonText);
    p.setPen(QPen(palette().color(QPalette::Shadow), 1));
    for (const RulerTick& t : m_model.MinorTicks()) p.drawLine(t.x, (b + y) / 2, t.x, b);
    for (const RulerTick& t : m_model.MajorTicks()) {
        p.setPen(QPen(palette().color(QPalette::Shadow), 1));
        p.drawLine(t.x, y, t.x, b);
        p.setPen(ink);
        const QString label = QString::fromStdString(RulerModel::TickLabel(t.value));
        const int w = p.fontMetrics().horizontalAdvance(label);
        // A label the ruler's edge would cut is left out; its tick stays.
        if (t.x - w / 2 < inner.left() || t.x + w - w / 2 > inner.right() + 1)
            continue;
        p.drawText(t.x - w / 2, y - p.fontMetrics().descent(), label);
    }
    for (const RulerMarker& m : m_model.Markers()) {
        const PixelRect& r = m.rect;
        const int mid = (r.top + r.bottom) / 2, centre = (r.left + r.right) / 2;
        // A block whose lower half narrows to a point at the bottom centre, where the marker meets
        // the scale.
        QPolygon shape;
        shape << QPoint(r.left, r.top) << QPoint(r.right, r.top) << QPoint(r.right, mid)
              << QPoint(centre, r.bottom) << QPoint(r.left, mid);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(m.selected ? QColor(0, 0, 255) : QColor(0, 0, 0));
        p.drawPolygon(shape);
    }
    // Painted last so that ticks and markers cannot cover it.
    p.fillRect(ToQt(m_model.ValueLine()), QColor(255, 0, 0));
}

void CRuleCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Moves use the same one-pixel offset, so the distance and the band are measured between like
    // points.
    m_pressAt = event->position().toPoint() + QPoint(-1, -1);
    m_pressed = true;
}

void CRuleCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) return QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint() + QPoint(-1, -1);
    // Until a band exists, small jitter stays a click: 1 across and 1 down is 2 and ignored, 2
    // across and 1 down is 3 and opens the band. The band is a child widget and is kept for later
    // drags.
    if (!m_band && (at - m_pressAt).manhattanLength() < 3) return;
    if (!m_band) m_band = new QRubberBand(QRubberBand::Rectangle, this);
    m_band->setGeometry(QRect(m_pressAt, at).normalized());
    m_band->show();
}

void CRuleCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (m_band && m_band->isVisible()) {
        const QRect r = m_band->geometry();
        m_band->hide();
        // Adding 1 turns QRect's inclusive corners back into PixelRect's exclusive ones, the
        // reverse of ToQt. The model also gets the press position, not the release position, with
        // or without a band.
        const PixelRect band{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        m_model.Click(m_pressAt.x(), m_pressAt.y(), shift, &band);
    } else {
        m_model.Click(m_pressAt.x(), m_pressAt.y(), shift);
    }
    update();
}

CEditForRuler::CEditForRuler(RulerEditModel& model, QWidget* parent)
    : QLineEdit(parent), m_model(model) {}

// Links both sides, so the ruler knows this edit as well. Null clears only the edit's own pointer.
void CEditForRuler::SetRuler(CLinkRuler* ruler) {
    m_ruler = ruler;
    if (ruler) ruler->SetEdit(this);
}

void CEditForRuler::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only single printable characters typed without Ctrl or Alt are checked. Control characters
    // below 32, such as Backspace (8), go on to QLineEdit, or editing would stop working. A
    // refused character is not passed on, so the text stays as it was.
    if (text.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const char32_t ch = text.at(0).unicode();
        if (ch >= 32 && !AcceptsChar(m_model.charClasses, ch)) {
            CSmartEdit::Refuse();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
