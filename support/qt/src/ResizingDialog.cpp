/*
 * A dialog whose controls follow its edges as it is resized and whose size can be kept between
 * showings. The first show takes the current size as the baseline; a later resize moves the
 * anchored controls by the difference from it, then renews it. Hiding may store the size and
 * clears the state, so the next show starts afresh.
 */
#include "support/qt/ResizingDialog.h"

#include "support/qt/Settings.h"

#include <QResizeEvent>
#include <QShowEvent>

CResizingDialog::CResizingDialog(unsigned templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {
    setSizeGripEnabled(true);
}

CResizingDialog::~CResizingDialog() = default;

void CResizingDialog::AddControlAnchor(QWidget* control, unsigned flags) {
    if (control && flags != 0)
        m_anchors.push_back(Anchor{control, flags});
}

// The identifier in hexadecimal names the settings group: 130 gives 82.
QString CResizingDialog::GetProfileSection() const { return QString::number(m_templateId, 16); }

void CResizingDialog::SetDrawGrip(bool draw) { setSizeGripEnabled(draw); }

void CResizingDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_initialised)
        return;
    m_initialised = true;
    if (!m_minimum.isValid()) {
        m_minimum = size();
        setMinimumSize(m_minimum);
    }
    // Set before the stored size is applied, so that resizeEvent sees the restore as a change and
    // moves the controls.
    m_lastSize = size();
    if (m_rememberSize) {
        auto settings = support::qt::UserSettings();
        settings->beginGroup(GetProfileSection());
        const int cx = settings->value(QStringLiteral("CX"), 0).toInt();
        const int cy = settings->value(QStringLiteral("CY"), 0).toInt();
        settings->endGroup();
        if (cx > 0 && cy > 0)
            resize(cx, cy);
    }
}

void CResizingDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Leaving before m_lastSize is updated keeps the last normal size as the base for the next
    // difference.
    if (isMinimized())
        return;
    const QSize now = event->size();
    if (m_initialised && m_lastSize.isValid() && now != m_lastSize) {
        const int dx = now.width() - m_lastSize.width();
        const int dy = now.height() - m_lastSize.height();
        for (const Anchor& a : m_anchors) {
            if (!a.control)
                continue;
            const QRect g = a.control->geometry();
            const support::PixelRect moved =
                support::ApplyAnchor({g.left(), g.top(), g.right(), g.bottom()}, a.flags, dx, dy);
            a.control->setGeometry(QRect(QPoint(moved.left, moved.top), QPoint(moved.right, moved.bottom)));
        }
        m_resized = true;
    }
    if (m_initialised)
        m_lastSize = now;
}

void CResizingDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // m_resized is still false after a showing without a size change, so the stored values then
    // stay as they were.
    if (m_rememberSize && m_resized && !size().isEmpty()) {
        auto settings = support::qt::UserSettings();
        settings->beginGroup(GetProfileSection());
        settings->setValue(QStringLiteral("CX"), width());
        settings->setValue(QStringLiteral("CY"), height());
        settings->endGroup();
    }
    m_initialised = false;
    m_resized = false;
    m_lastSize = QSize();
}
