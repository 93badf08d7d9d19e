/*
 * Paints a picture stretched over the whole widget, with optional wrapped text on top. The picture
 * comes from a numbered resource or a path, and whichever was set last is remembered so that a
 * palette change can load it again.
 */
#include "shell/qt/BitmapPicture.h"

#include <QEvent>
#include <QPainter>

CBitmapPicture::CBitmapPicture(QWidget* parent) : QWidget(parent) {}

QString CBitmapPicture::ResourcePath(int resourceId) {
    return QStringLiteral(":/bitmaps/%1").arg(resourceId);
}

// A failed load returns early, so the former picture stays on show.
bool CBitmapPicture::Load(const QString& path) {
    QPixmap loaded(path);
    if (loaded.isNull())
        return false;
    m_bitmap = loaded;
    update();
    return true;
}

bool CBitmapPicture::SetBitmapId(int resourceId) {
    m_resourceId = resourceId;
    m_resourceName.clear();
    return Load(ResourcePath(resourceId));
}

bool CBitmapPicture::SetBitmapName(const QString& resourceName) {
    // -1 keeps changeEvent from reloading by number; SetBitmapId clears the name likewise, so one
    // source counts at a time.
    m_resourceId = -1;
    m_resourceName = resourceName;
    return Load(resourceName);
}

void CBitmapPicture::SetText(const QString& text) {
    m_text = text;
    update();
}

void CBitmapPicture::SetTextAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void CBitmapPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bitmap.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_bitmap);
    }
    if (m_text.isEmpty())
        return;
    painter.setPen(palette().color(QPalette::ButtonText));
    Qt::Alignment flags = m_alignment & Qt::AlignHorizontal_Mask;
    // Only centred or top survives vertically: AlignRight | AlignBottom draws at the top right.
    flags |= (m_alignment & Qt::AlignVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    painter.drawText(rect(), int(flags) | Qt::TextWordWrap, m_text);
}

void CBitmapPicture::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        if (m_resourceId > 0)
            Load(ResourcePath(m_resourceId));
        else if (!m_resourceName.isEmpty())
            Load(m_resourceName);
    }
    QWidget::changeEvent(event);
}
