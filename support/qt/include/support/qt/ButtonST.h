#pragma once
// A push button drawn by the program: an icon (with a grey or darkened copy
// made for the state without the mouse) or a bitmap with a transparent
// colour, and a caption, in colours chosen per state. It can be flat (no
// border until the mouse is over it), act as a check box, open a menu or a
// web address, show a tool tip, and play a sound when the mouse comes over
// it and when it is clicked.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>

class CButtonST : public QPushButton {
    Q_OBJECT

public:
    // Results of the setters.
    enum Result { Ok = 0, InvalidResource = 1, InvalidIndex = 3, BadParam = 5, InvalidPressedStyle = 6 };
    // Colour slots.
    enum ColourIndex {
        ColourBkIn = 0,   // background when pressed or hovered
        ColourFgIn = 1,   // text when pressed or hovered
        ColourBkOut = 2,  // background otherwise
        ColourFgOut = 3,  // text otherwise
        ColourBkFocus = 4, // background with the focus
        ColourFgFocus = 5, // text with the focus
        ColourCount = 6,
    };
    // Where the image stands next to the caption.
    enum Align { ImageLeft = 0, ImageAbove = 1, ImageRight = 2 };
    // The second icon of SetIcon made from the first.
    enum AutoIcon { AutoGrey = -2, AutoDarker = -3 };

    explicit CButtonST(QWidget* parent = nullptr);
    explicit CButtonST(const QString& text, QWidget* parent = nullptr);
    ~CButtonST() override;

    // Icons for the hovered or pressed state and for the normal state (a
    // null normal icon: the first is used for both). Answers InvalidResource,
    // keeping no images, when an icon cannot be read.
    int SetIcon(const QImage& iconIn, const QImage& iconOut = QImage());
    int SetIcon(const QImage& iconIn, AutoIcon makeOut);
    int SetIcon(const QString& pathIn, const QString& pathOut = QString());
    int SetIcon(const QString& pathIn, AutoIcon makeOut);
    // Bitmaps whose pixels of the given colour are transparent.
    int SetBitmaps(const QImage& bitmapIn, const QColor& transparentIn, const QImage& bitmapOut = QImage(),
                   const QColor& transparentOut = QColor());
    const QImage& IconIn() const { return m_imageIn; }
    const QImage& IconOut() const { return m_imageOut; }

    int SetColor(int index, const QColor& colour, bool repaint = true);
    QColor GetColor(int index) const;
    // Backgrounds from the palette's button colour, texts from its button
    // text colour.
    void SetDefaultColors(bool repaint = true);
    // Adds the offset to red, green and blue of one colour, cut so that no
    // channel leaves 0..255.
    int ShiftColor(int index, int offset, bool repaint = true);

    void SetFlat(bool flat, bool repaint = true);
    bool IsFlat() const { return m_flat; }
    void SetAlign(int align, bool repaint = true);
    void DrawBorder(bool enable, bool repaint = true);
    void DrawFlatFocus(bool enable, bool repaint = true);
    // Hover also while another window is active (the default), or only while
    // the button's own window is.
    void SetAlwaysTrack(bool always) { m_alwaysTrack = always; }
    void SetTransparent(bool transparent);
    // 0: pressed content moves by (1, 1); 1: by (0, 2).
    int SetPressedStyle(int style, bool repaint = true);

    // Check-box mode: each click toggles the checked state.
    void SetCheckBox(bool enable) { m_checkBox = enable; }
    bool IsCheckBox() const { return m_checkBox; }
    void SetCheck(bool checked, bool repaint = true);
    bool GetCheck() const { return m_checked; }

    // A menu opened by a click under the button; its actions report the
    // choice. The signal menuAboutToOpen goes out before it opens.
    void SetMenu(QMenu* menu);
    QMenu* Menu() const { return m_menu; }
    bool IsMenuOpen() const { return m_menuOpen; }

    // A web address opened by a click (at most 260 characters; empty clears).
    void SetURL(const QString& url);
    QString GetURL() const { return m_url; }

    void SetTooltipText(const QString& text, bool activate = true);
    void ActivateTooltip(bool activate);
    void SetBtnCursor(const QCursor& cursor);

    // The sound played when the mouse comes over a flat button, or (with
    // playOnClick) when the button is clicked; an empty name clears it. The
    // names are the programs' sound names (see support/qt/Sounds.h); one the
    // desktop's sound theme has no event for plays nothing.
    int SetSound(const QString& sound, bool playOnClick = false);
    QString GetSound(bool onClick = false) const { return onClick ? m_clickSound : m_hoverSound; }

    bool IsHovered() const { return m_hover; }
    bool IsPressedState() const;
    // Clears the hover state of a flat button.
    void CancelHover();

signals:
    void menuAboutToOpen(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    virtual void PaintBackground(QPainter& painter, QRect& rect);
    virtual void PaintBorder(QPainter& painter, const QRect& rect);
    virtual void PaintIcon(QPainter& painter, const QRect& rect, QRect& captionRect);
    virtual void PaintBitmap(QPainter& painter, const QRect& rect, QRect& captionRect);
    virtual void PaintText(QPainter& painter, const QRect& captionRect);

private:
    void Init();
    void OnClicked();
    QRect ImageRect(const QRect& client, const QSize& imageSize, QRect& captionRect) const;
    void DrawImage(QPainter& painter, const QRect& client, const QPixmap& pixmap, QRect& captionRect);
    void Repaint(bool repaint);

    QColor m_colours[ColourCount];
    bool m_flat = true;
    bool m_hover = false;
    bool m_alwaysTrack = true;
    bool m_drawBorder = true;
    bool m_drawFlatFocus = false;
    bool m_transparent = false;
    int m_align = ImageLeft;
    int m_margin = 3;
    QPoint m_pressedOffset{1, 1};
    bool m_checkBox = false;
    bool m_checked = false;
    QImage m_imageIn, m_imageOut;     // icons
    QPixmap m_bitmapIn, m_bitmapOut; // bitmaps with their masks
    bool m_hasIcon = false;
    bool m_hasBitmap = false;
    QString m_url;
    QString m_tooltip;
    QPointer<QMenu> m_menu;
    bool m_menuOpen = false;
    QString m_hoverSound;
    QString m_clickSound;
};
