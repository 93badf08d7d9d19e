/*
 * Draws a push button by hand on top of QPushButton, with an optional image, its own colours, and
 * a flat look whose border shows only while hovered or pressed. The setters store state and ask
 * for a repaint, the event handlers keep the hover flag, and paintEvent turns both into
 * background, border, image, text and focus frame, in that order. The image step narrows the
 * caption rectangle that the text step then fills. Icon and bitmap exclude each other: setting one
 * drops the other. A click toggles the check, opens the menu or opens the URL, whichever of these
 * comes first in that order.
 */
#include "support/qt/ButtonST.h"

#include "support/qt/Desktop.h"
#include "support/qt/Sounds.h"

#include "support/PixelMath.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace {

// SetURL cuts longer text to this many characters without telling the caller.
constexpr int kMaxUrlLength = 260;

// Applies one of the core's pixel operations to a 32-bit ARGB copy.
QImage TransformedCopy(const QImage& source, void (*op)(uint32_t*, size_t)) {
    // ARGB32 holds one pixel in each 32-bit word, so op can treat a scan line as an array. If
    // source has this format already, copy shares its data until the non-const scanLine() detaches
    // it, so source stays unchanged.
    QImage copy = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < copy.height(); ++y)
        op(reinterpret_cast<uint32_t*>(copy.scanLine(y)), size_t(copy.width()));
    return copy;
}

// Pixels that match the transparent colour exactly are masked out. An invalid QColor means no
// mask, and the pixmap keeps the image's own alpha.
QPixmap MaskedPixmap(const QImage& image, const QColor& transparent) {
    QPixmap pixmap = QPixmap::fromImage(image);
    if (transparent.isValid())
        pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent.rgb(), Qt::MaskInColor)));
    return pixmap;
}

} // namespace

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) { Init(); }

CButtonST::CButtonST(const QString& text, QWidget* parent) : QPushButton(text, parent) { Init(); }

CButtonST::~CButtonST() = default;

void CButtonST::Init() {
    SetDefaultColors(false);
    // Connected during construction, so OnClicked runs before slots the owner connects later: on a
    // check box those already see the new check state.
    connect(this, &QPushButton::clicked, this, &CButtonST::OnClicked);
}

// Lets a caller change several settings with repaint false and pay for one update at the end.
void CButtonST::Repaint(bool repaint) {
    if (repaint)
        update();
}

// ---- images ----------------------------------------------------------------

int CButtonST::SetIcon(const QImage& iconIn, const QImage& iconOut) {
    // A null image clears the icon and still answers InvalidResource, so a caller that clears on
    // purpose gets that code too. A bitmap set before stays in place.
    if (iconIn.isNull()) {
        m_imageIn = m_imageOut = QImage();
        m_hasIcon = false;
        update();
        return InvalidResource;
    }
    m_imageIn = iconIn.convertToFormat(QImage::Format_ARGB32);
    // A null m_imageOut is a valid state: PaintIcon then shows m_imageIn whether or not the button
    // is lit.
    m_imageOut = iconOut.isNull() ? QImage() : iconOut.convertToFormat(QImage::Format_ARGB32);
    m_hasIcon = true;
    m_hasBitmap = false;
    m_bitmapIn = m_bitmapOut = QPixmap();
    update();
    return Ok;
}

int CButtonST::SetIcon(const QImage& iconIn, AutoIcon makeOut) {
    if (iconIn.isNull())
        return SetIcon(QImage(), QImage());
    // A refused makeOut leaves the present icon as it was, unlike a null image, which clears it.
    if (makeOut != AutoGrey && makeOut != AutoDarker)
        return BadParam;
    return SetIcon(iconIn, TransformedCopy(iconIn, makeOut == AutoGrey ? support::MakeGreyscale : support::MakeDarker));
}

int CButtonST::SetIcon(const QString& pathIn, const QString& pathOut) {
    const QImage in(pathIn);
    QImage out;
    // An empty pathOut just means there is no second image. One that is given but does not load
    // clears the icon, as an unreadable pathIn does.
    if (!pathOut.isEmpty()) {
        out = QImage(pathOut);
        if (out.isNull())
            return SetIcon(QImage(), QImage());
    }
    return SetIcon(in, out);
}

int CButtonST::SetIcon(const QString& pathIn, AutoIcon makeOut) { return SetIcon(QImage(pathIn), makeOut); }

int CButtonST::SetBitmaps(const QImage& bitmapIn, const QColor& transparentIn, const QImage& bitmapOut,
                          const QColor& transparentOut) {
    // Same contract as SetIcon: null clears the bitmaps, reports InvalidResource and leaves an
    // icon alone.
    if (bitmapIn.isNull()) {
        m_bitmapIn = m_bitmapOut = QPixmap();
        m_hasBitmap = false;
        update();
        return InvalidResource;
    }
    m_bitmapIn = MaskedPixmap(bitmapIn, transparentIn);
    m_bitmapOut = bitmapOut.isNull() ? QPixmap() : MaskedPixmap(bitmapOut, transparentOut);
    m_hasBitmap = true;
    m_hasIcon = false;
    m_imageIn = m_imageOut = QImage();
    update();
    return Ok;
}

// ---- colours and options ---------------------------------------------------

int CButtonST::SetColor(int index, const QColor& colour, bool repaint) {
    if (index < 0 || index >= ColourCount)
        return InvalidIndex;
    m_colours[index] = colour;
    Repaint(repaint);
    return Ok;
}

QColor CButtonST::GetColor(int index) const {
    if (index < 0 || index >= ColourCount)
        return QColor();
    return m_colours[index];
}

// Overwrites the in, out and focus colours with the palette's. It runs in the constructors and
// again on every palette change, so colours set through SetColor or ShiftColor last only until
// then.
void CButtonST::SetDefaultColors(bool repaint) {
    const QColor face = palette().color(QPalette::Button);
    const QColor text = palette().color(QPalette::ButtonText);
    m_colours[ColourBkIn] = m_colours[ColourBkOut] = m_colours[ColourBkFocus] = face;
    m_colours[ColourFgIn] = m_colours[ColourFgOut] = m_colours[ColourFgFocus] = text;
    Repaint(repaint);
}

int CButtonST::ShiftColor(int index, int offset, bool repaint) {
    if (index < 0 || index >= ColourCount)
        return InvalidIndex;
    // 255 either way is enough to take a channel from one end of its range to the other.
    if (offset < -255 || offset > 255)
        return BadParam;
    const QColor& c = m_colours[index];
    const support::Rgb shifted = support::ShiftColour(support::Rgb{c.red(), c.green(), c.blue()}, offset);
    // Built from three channels, so the stored colour becomes opaque even if the old one had
    // alpha.
    m_colours[index] = QColor(shifted.r, shifted.g, shifted.b);
    Repaint(repaint);
    return Ok;
}

void CButtonST::SetFlat(bool flat, bool repaint) {
    m_flat = flat;
    // Hover is tracked for flat buttons only, and CancelHover does nothing once m_flat is false. A
    // flag left set here would keep the button lit.
    if (!flat)
        m_hover = false;
    Repaint(repaint);
}

void CButtonST::SetAlign(int align, bool repaint) {
    // A value out of range is ignored silently; the old alignment stays.
    if (align < ImageLeft || align > ImageRight)
        return;
    m_align = align;
    Repaint(repaint);
}

void CButtonST::DrawBorder(bool enable, bool repaint) {
    m_drawBorder = enable;
    Repaint(repaint);
}

void CButtonST::DrawFlatFocus(bool enable, bool repaint) {
    m_drawFlatFocus = enable;
    Repaint(repaint);
}

void CButtonST::SetTransparent(bool transparent) {
    m_transparent = transparent;
    update();
}

// Picks how far image and caption move while pressed: style 0 shifts them one pixel right and
// down, style 1 two pixels down. Any other style changes nothing.
int CButtonST::SetPressedStyle(int style, bool repaint) {
    if (style == 0)
        m_pressedOffset = QPoint(1, 1);
    else if (style == 1)
        m_pressedOffset = QPoint(0, 2);
    else
        return InvalidPressedStyle;
    Repaint(repaint);
    return Ok;
}

void CButtonST::SetCheck(bool checked, bool repaint) {
    if (!m_checkBox)
        return;
    m_checked = checked;
    Repaint(repaint);
}

// The base class is not told of the menu, so it does not open it by itself; OnClicked does.
void CButtonST::SetMenu(QMenu* menu) { m_menu = menu; }

void CButtonST::SetURL(const QString& url) { m_url = url.left(kMaxUrlLength); }

// The text is kept even when activate is false, so ActivateTooltip(true) can show it later.
void CButtonST::SetTooltipText(const QString& text, bool activate) {
    m_tooltip = text;
    ActivateTooltip(activate);
}

void CButtonST::ActivateTooltip(bool activate) { setToolTip(activate ? m_tooltip : QString()); }

void CButtonST::SetBtnCursor(const QCursor& cursor) { setCursor(cursor); }

int CButtonST::SetSound(const QString& sound, bool playOnClick) {
    (playOnClick ? m_clickSound : m_hoverSound) = sound;
    return Ok;
}

// A check box looks pressed while it is checked, not while the mouse holds it down. An open menu
// keeps the button pressed although the mouse was released.
bool CButtonST::IsPressedState() const { return (m_checkBox ? m_checked : isDown()) || m_menuOpen; }

// ---- hover and clicks ------------------------------------------------------

void CButtonST::CancelHover() {
    // Repaints only if the flag really changes, because several events may report the end of one
    // hover.
    if (m_flat && m_hover) {
        m_hover = false;
        update();
    }
}

void CButtonST::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    if (!m_flat)
        return;
    // In an inactive window the button lights up only if m_alwaysTrack is set.
    if (!m_alwaysTrack && !isActiveWindow()) {
        CancelHover();
        return;
    }
    // A repeated enter without a leave neither repaints nor plays the sound again.
    if (!m_hover) {
        m_hover = true;
        update();
        support::qt::PlayNamedSound(m_hoverSound);
    }
}

void CButtonST::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    CancelHover();
}

void CButtonST::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    CancelHover();
}

void CButtonST::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            CancelHover();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled())
            CancelHover();
        break;
    // Refreshes the stored colours, which are copies and would otherwise keep the old palette's
    // look.
    case QEvent::PaletteChange:
        SetDefaultColors(true);
        break;
    default:
        break;
    }
}

// Treats the second press of a double click as an ordinary one, so two quick clicks toggle a check
// box twice.
void CButtonST::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CButtonST::OnClicked() {
    setFocus(Qt::MouseFocusReason);
    support::qt::PlayNamedSound(m_clickSound);
    if (m_checkBox) {
        m_checked = !m_checked;
        update();
    } else if (m_menu) {
        m_menuOpen = true;
        // repaint() draws at once, where update() would only queue it: the pressed look has to be
        // there before the menu's own event loop starts.
        repaint();
        // A slot or a menu action may delete this button before exec returns. After that no member
        // may be touched, hence the check of self below.
        QPointer<CButtonST> self(this);
        emit menuAboutToOpen(m_menu);
        // Tested again because a slot of menuAboutToOpen may have changed or removed the menu.
        if (m_menu)
            m_menu->exec(mapToGlobal(rect().bottomLeft()));
        if (!self)
            return;
        m_menuOpen = false;
        update();
    } else if (!m_url.isEmpty()) {
        support::qt::OpenUrlWithDesktop(support::qt::UrlFromTarget(m_url));
    }
}

// ---- drawing ---------------------------------------------------------------

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // PaintBackground may shrink this by a pixel on each side, and the later steps then draw
    // inside the frame it left.
    QRect client = rect();
    PaintBackground(painter, client);
    PaintBorder(painter, client);
    QRect caption = client;
    if (m_hasIcon)
        PaintIcon(painter, client, caption);
    else if (m_hasBitmap)
        PaintBitmap(painter, client, caption);
    if (!text().isEmpty())
        PaintText(painter, caption);
    if (hasFocus() && (!m_flat || m_drawFlatFocus)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CButtonST::PaintBackground(QPainter& painter, QRect& rect) {
    // The frame marks a default or focused button. drawRect with a one-pixel pen reaches one pixel
    // past the given size, hence the -1: an 80x24 button passes 79x23 and leaves 78x22 inside.
    if (!m_flat && (isDefault() || hasFocus())) {
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        rect.adjust(1, 1, -1, -1);
    }
    // Only the fill is skipped; the frame above is drawn on a transparent button too.
    if (m_transparent)
        return;
    int index = ColourBkOut;
    // Hover and pressed win over focus, and PaintText ranks its colours the same way, so text and
    // background change together.
    if (m_hover || IsPressedState())
        index = ColourBkIn;
    else if (hasFocus())
        index = ColourBkFocus;
    painter.fillRect(rect, m_colours[index]);
}

void CButtonST::PaintBorder(QPainter& painter, const QRect& rect) {
    const QPalette& pal = palette();
    if (IsPressedState()) {
        if (m_flat) {
            painter.setPen(QPen(pal.color(QPalette::Dark), 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        } else {
            qDrawWinPanel(&painter, rect, pal, true);
        }
        return;
    }
    // A non-flat button always has its raised edge; a flat one needs both the pointer and
    // m_drawBorder.
    if (!m_flat || (m_hover && m_drawBorder))
        qDrawShadeRect(&painter, rect, pal, false, 1, 0);
}

// Returns where the image goes and sets caption to the space left for text. Without text the image
// is centred both ways, whatever the alignment.
QRect CButtonST::ImageRect(const QRect& client, const QSize& size, QRect& caption) const {
    const bool hasText = !text().isEmpty();
    QRect image(QPoint(0, 0), size);
    caption = client;
    switch (m_align) {
    case ImageAbove:
        image.moveLeft(client.left() + (client.width() - size.width()) / 2);
        if (hasText) {
            image.moveTop(client.top() + m_margin);
            caption.setTop(image.bottom() + 1 + m_margin);
        } else {
            image.moveTop(client.top() + (client.height() - size.height()) / 2);
        }
        break;
    case ImageRight:
        image.moveTop(client.top() + (client.height() - size.height()) / 2);
        if (hasText) {
            image.moveRight(client.right() - m_margin);
            // right() is the last pixel inside, so 1 is taken off besides the margin. With a
            // client 100 wide, an image 16 wide and a margin of 4, the image covers 80 to 95 and
            // the caption ends at 75.
            caption.setRight(image.left() - 1 - m_margin);
        } else {
            image.moveLeft(client.left() + (client.width() - size.width()) / 2);
        }
        break;
    default:
        image.moveTop(client.top() + (client.height() - size.height()) / 2);
        if (hasText) {
            image.moveLeft(client.left() + m_margin);
            // With the same sizes the image covers 4 to 19 and the caption starts at 24.
            caption.setLeft(image.right() + 1 + m_margin);
        } else {
            image.moveLeft(client.left() + (client.width() - size.width()) / 2);
        }
        break;
    }
    // Image and caption move together. A check box stays still, since for it pressed means checked
    // and the shift would be permanent.
    if (IsPressedState() && !m_checkBox) {
        image.translate(m_pressedOffset);
        caption.translate(m_pressedOffset);
    }
    return image;
}

void CButtonST::DrawImage(QPainter& painter, const QRect& client, const QPixmap& pixmap, QRect& caption) {
    const QRect target = ImageRect(client, pixmap.size(), caption);
    if (isEnabled()) {
        painter.drawPixmap(target.topLeft(), pixmap);
    } else {
        QStyleOption option;
        option.initFrom(this);
        painter.drawPixmap(target.topLeft(), style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option));
    }
}

void CButtonST::PaintIcon(QPainter& painter, const QRect& rect, QRect& caption) {
    const bool lit = m_hover || IsPressedState() || m_checked;
    // The || binds tighter than the ?:, so a missing out image selects m_imageIn just as a lit
    // button does.
    const QImage& image = lit || m_imageOut.isNull() ? m_imageIn : m_imageOut;
    DrawImage(painter, rect, QPixmap::fromImage(image), caption);
}

void CButtonST::PaintBitmap(QPainter& painter, const QRect& rect, QRect& caption) {
    const bool lit = m_hover || IsPressedState() || m_checked;
    DrawImage(painter, rect, lit || m_bitmapOut.isNull() ? m_bitmapIn : m_bitmapOut, caption);
}

void CButtonST::PaintText(QPainter& painter, const QRect& caption) {
    QRect r = caption;
    // With an image, ImageRect has shifted the caption already; a second shift here would move the
    // text twice as far.
    if (!m_hasIcon && !m_hasBitmap && IsPressedState() && !m_checkBox)
        r.translate(m_pressedOffset);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    if (!isEnabled()) {
        // Gives disabled text an etched look: a light copy one pixel down and right first, then
        // the darker text over it.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(r.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText).darker(130));
        painter.drawText(r, flags, text());
        return;
    }
    int index = ColourFgOut;
    if (m_hover || IsPressedState())
        index = ColourFgIn;
    else if (hasFocus())
        index = ColourFgFocus;
    painter.setPen(m_colours[index]);
    painter.drawText(r, flags, text());
}
