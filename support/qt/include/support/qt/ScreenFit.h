#pragma once
// Keeps top-level windows within the part of their screen that windows may
// use (the screen less its panels): a window larger than that is made as
// small as the room allows (never below its own minimum size), and a window
// placed partly off it is moved back onto it, title bar included. Lab
// computers include laptops with 1024 x 768 and 1366 x 768 screens.

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QScrollArea>
#include <QSize>

class QScreen;
class QWidget;

namespace support::qt {

// The client rectangle a window with client rectangle `geometry`, window
// manager's decorations `frame` and smallest size `minimum` takes so that
// its outer rectangle lies within `room`: its size bounded by the room less
// the decorations (not below the minimum), its outer rectangle pushed inside
// the room, the top-left corner (the title bar) first where the window is
// larger than the room even so.
QRect FitWithin(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& room);

// The screen a top-level window opens on: the screen of the window it
// belongs to (its parent's), else its own, else the primary screen.
QScreen* ScreenOfWindow(const QWidget* window);

// The area windows may use on the window's screen (ScreenOfWindow): its
// available geometry, or the area a test set.
QRect AvailableArea(const QWidget* window);
// Tests: every window's available area is `area` (a null rectangle: the
// screen's again).
void SetAvailableAreaOverride(const QRect& area);

// The outer rectangle of a top-level window, decorations included: its
// frame geometry once the window system has framed it, else its client
// rectangle grown by WindowFrameMargins.
QRect WindowFrameRect(const QWidget* window);

// The outer rectangle for a new window of outer size `size`: set off by
// `step` right and down from `last` (the outer rectangle of the window
// opened before it; an invalid one for none), else at `start`; made smaller
// so that it fits within `room` from that corner, where it keeps at least
// `smallest` (its size where that is smaller). Where neither corner leaves
// that much, as much of it as fits, pushed inside the room from `start`.
QRect CascadeWithin(const QPoint& start, const QSize& size, const QRect& last, int step, const QSize& smallest,
                    const QRect& room);

// Places a window not yet shown right of `anchor`'s frame, the tops of their
// frames level, with client size `size`; a window after another placed so
// and still shown is set off from it (CascadeWithin, by a title bar's
// height), and is made smaller where the anchor's available area ends.
void PlaceBeside(QWidget* window, const QWidget* anchor, const QSize& size);

// The decorations the window manager puts round a top-level window: none
// for a frameless one; the window's own once it is mapped, else those last
// seen on any window, else an estimate of a title bar and a thin border.
QMargins WindowFrameMargins(const QWidget* window);

// A scroll area that asks for the whole of its content (a plain one asks for
// at most 36 x 24 lines of text), so that a window with room shows all of
// it without scroll bars, and can be made as small as its bars allow.
class WholeContentScrollArea : public QScrollArea {
public:
    explicit WholeContentScrollArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    // A content that asks for another size changes what this asks for.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Moves the content of a window laid out by a layout into a
// WholeContentScrollArea that fills the window, so that the window can be
// made smaller than its content. False (nothing done) for a window without
// a layout, a main window, or one that scrolls so already.
bool MakeScrollable(QWidget* window);

// Fits a top-level window within its available area as FitWithin says; a
// window whose smallest size is larger than that room is made scrollable
// first (MakeScrollable). A window the program has not placed keeps its
// position unset (the window manager places it) until it is mapped. A
// placed window not yet mapped has its position taken as its client
// area's and set again so (Qt may hold it as either), with its frame
// estimated; a mapped one is moved by its frame. Answers whether anything
// changed.
bool FitIntoScreen(QWidget* window);

// Installed on the application: every top-level window or dialog is fitted
// into its screen as it is shown by the program (not when the window system
// re-shows it). A placed window fitted before it was framed is placed again
// once the window system has framed it (its first activation, move or
// resize with its frame known) where its real frame round the place it was
// given does not fit; that frame is the estimate for the windows after it.
class ScreenFitter : public QObject {
public:
    explicit ScreenFitter(QObject* parent = nullptr) : QObject(parent) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one ScreenFitter on the running application (once).
void KeepWindowsOnScreen();

} // namespace support::qt
