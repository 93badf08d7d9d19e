#include "support/qt/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVariant>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace support::qt {

namespace {

// The decorations last seen round a mapped window (none seen yet: null).
QMargins& SeenFrame() {
    static QMargins seen;
    return seen;
}

// The available area the tests set in place of the screen's (null: none).
QRect& AreaOverride() {
    static QRect area;
    return area;
}

// Set on a placed window as it is fitted before the window system framed
// it: the client rectangle it was given, checked again once its frame is
// known.
constexpr char kPlacedClient[] = "qmPlacedClient";

// The decorations round a top-level window as the window system reports
// them now. QWidget::frameGeometry takes them in only at a move or resize
// after they are known: a window that the window manager maps just where it
// was placed keeps a frame geometry without them.
QMargins MarginsOf(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle())
        return handle->frameMargins();
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// Pushes [start, start + length) into [low, high]; the start wins where it
// does not fit.
int Clamp(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high + 1 - length));
}

// True once the window system has put its frame round the window.
bool FrameKnown(const QWidget* window) {
    return window->isVisible() && !MarginsOf(window).isNull();
}

bool IsFitted(const QWidget* w) {
    if (!w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
        return true;
    default: // menus and other pop-ups, tool tips and the splash place themselves
        return false;
    }
}

} // namespace

QRect FitWithin(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& room) {
    const int roomWidth = room.width() - frame.left() - frame.right();
    const int roomHeight = room.height() - frame.top() - frame.bottom();
    const QSize size(std::min(geometry.width(), std::max(minimum.width(), roomWidth)),
                     std::min(geometry.height(), std::max(minimum.height(), roomHeight)));
    const int outerWidth = size.width() + frame.left() + frame.right();
    const int outerHeight = size.height() + frame.top() + frame.bottom();
    const int left = Clamp(geometry.left() - frame.left(), outerWidth, room.left(), room.right());
    const int top = Clamp(geometry.top() - frame.top(), outerHeight, room.top(), room.bottom());
    return QRect(QPoint(left + frame.left(), top + frame.top()), size);
}

QScreen* ScreenOfWindow(const QWidget* window) {
    QScreen* screen = nullptr;
    if (window && window->parentWidget())
        screen = window->parentWidget()->window()->screen();
    if (!screen && window)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen;
}

QRect AvailableArea(const QWidget* window) {
    if (!AreaOverride().isNull())
        return AreaOverride();
    QScreen* screen = ScreenOfWindow(window);
    return screen ? screen->availableGeometry() : QRect();
}

void SetAvailableAreaOverride(const QRect& area) {
    AreaOverride() = area;
}

QRect WindowFrameRect(const QWidget* window) {
    if (!window)
        return QRect();
    if (FrameKnown(window))
        return window->geometry().marginsAdded(MarginsOf(window));
    return window->geometry().marginsAdded(WindowFrameMargins(window));
}

QRect CascadeWithin(const QPoint& start, const QSize& size, const QRect& last, int step, const QSize& smallest,
                    const QRect& room) {
    // From a corner inside the room, as large as the room allows there;
    // nothing when that is smaller than the smallest size.
    const auto from = [&](QPoint at) -> QRect {
        if (!room.contains(at))
            return QRect();
        const QSize there(std::min(size.width(), room.right() + 1 - at.x()),
                          std::min(size.height(), room.bottom() + 1 - at.y()));
        if (there.width() < std::min(smallest.width(), size.width()) ||
            there.height() < std::min(smallest.height(), size.height()))
            return QRect();
        return QRect(at, there);
    };
    if (last.isValid()) {
        const QRect next = from(last.topLeft() + QPoint(step, step));
        if (next.isValid())
            return next;
    }
    const QRect first = from(start);
    if (first.isValid())
        return first;
    // The start leaves too little room: as much of the window as fits,
    // pushed inside the room.
    const QSize fitting(std::min(size.width(), room.width()), std::min(size.height(), room.height()));
    return QRect(QPoint(Clamp(start.x(), fitting.width(), room.left(), room.right()),
                        Clamp(start.y(), fitting.height(), room.top(), room.bottom())),
                 fitting);
}

void PlaceBeside(QWidget* window, const QWidget* anchor, const QSize& size) {
    static QPointer<QWidget> lastPlaced;
    if (!window || !anchor)
        return;
    const QMargins frame = WindowFrameMargins(window);
    const QRect beside = WindowFrameRect(anchor);
    const QSize wanted = size.grownBy(frame);
    QRect last;
    if (QWidget* before = lastPlaced; before && before != window && before->isVisible())
        last = WindowFrameRect(before);
    const QRect outer = CascadeWithin(QPoint(beside.right() + 1, beside.top()), wanted, last,
                                      std::max(frame.top(), 20), wanted / 2, AvailableArea(anchor));
    window->setGeometry(outer.marginsRemoved(frame));
    lastPlaced = window;
}

QMargins WindowFrameMargins(const QWidget* window) {
    if (window && window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return QMargins();
    if (window && window->isVisible()) {
        const QMargins own = MarginsOf(window);
        if (!own.isNull()) {
            SeenFrame() = own;
            return own;
        }
    }
    if (!SeenFrame().isNull())
        return SeenFrame();
    // Not mapped yet: a title bar and a thin border.
    const QStyle* style = window ? window->style() : QApplication::style();
    const int title = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
    return QMargins(4, std::max(title, 20) + 6, 4, 4);
}

WholeContentScrollArea::WholeContentScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

QSize WholeContentScrollArea::sizeHint() const {
    const int f = 2 * frameWidth();
    return widget() ? widget()->sizeHint() + QSize(f, f) : QScrollArea::sizeHint();
}

bool WholeContentScrollArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

bool MakeScrollable(QWidget* window) {
    QLayout* content = window ? window->layout() : nullptr;
    if (!content || qobject_cast<QMainWindow*>(window))
        return false;
    if (content->count() == 1 && dynamic_cast<WholeContentScrollArea*>(content->itemAt(0)->widget()))
        return false;
    auto* scroller = new WholeContentScrollArea(window);
    scroller->setObjectName(QStringLiteral("WindowScroller"));
    auto* inner = new QWidget(scroller);
    inner->setObjectName(QStringLiteral("WindowContent"));
    // The layout leaves the window for the inner widget, and takes the
    // widgets it arranges with it.
    inner->setLayout(content);
    scroller->setWidget(inner);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroller);
    // The window's smallest size was its content's; now the scroll bars'.
    window->setMinimumSize(0, 0);
    outer->activate();
    return true;
}

bool FitIntoScreen(QWidget* window) {
    if (!window || !window->isWindow())
        return false;
    const QRect room = AvailableArea(window);
    if (room.isEmpty())
        return false;
    // A window not yet shown nor sized takes the size its show would give it
    // (and its layout is set up), and still takes it again when shown.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) {
        window->adjustSize();
        window->setAttribute(Qt::WA_Resized, false);
    }
    // Its smallest size as its layout will set it.
    if (QLayout* layout = window->layout())
        layout->activate();
    const bool frameKnown = FrameKnown(window);
    const QMargins frame = WindowFrameMargins(window);
    const QSize roomForClient = room.size().shrunkBy(frame);
    const QSize smallest = window->minimumSize();
    if (smallest.width() > roomForClient.width() || smallest.height() > roomForClient.height())
        MakeScrollable(window);
    const QRect before = window->geometry();
    const QRect fitted = FitWithin(before, frame, window->minimumSize(), room);
    if (frameKnown) {
        // Mapped: the frame is where the window system put it, and a move
        // places the frame's corner.
        if (fitted.size() != before.size())
            window->resize(fitted.size());
        if (fitted.topLeft() != before.topLeft())
            window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
        return fitted != before;
    }
    if (!window->testAttribute(Qt::WA_Moved)) {
        // Placed by nobody: the window system places it, within the screen;
        // its size is the program's part. Once mapped it is checked again.
        if (fitted.size() != before.size()) {
            window->resize(fitted.size());
            return true;
        }
        return false;
    }
    // Placed but not mapped. Qt reads the position given as the frame's
    // corner or as the client area's, depending on how and when it was
    // set, and the frame is not known yet: the position is taken as the
    // client area's and given again as such, which the window system
    // honours, with the frame's decorations taken as estimated.
    window->setGeometry(fitted);
    window->setProperty(kPlacedClient, fitted);
    return fitted != before;
}

bool ScreenFitter::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show:
        if (!event->spontaneous() && IsFitted(w))
            FitIntoScreen(w);
        break;
    case QEvent::WindowActivate:
    case QEvent::Move:
    case QEvent::Resize: {
        // Once framed where it was placed, a window placed with its frame
        // estimated is placed again by its real frame where that does not
        // fit. The window manager may first report a window at a corner of
        // its own, with a frame that is not yet round the window's place.
        const QVariant placed = w->property(kPlacedClient);
        if (!placed.isValid() || !w->isWindow() || !FrameKnown(w))
            break;
        // Not yet where it was placed: the frame reported is not the one
        // round that place yet.
        const QRect given = placed.toRect();
        if (w->geometry() != given)
            break;
        w->setProperty(kPlacedClient, QVariant());
        const QMargins frame = MarginsOf(w);
        SeenFrame() = frame;
        const QRect room = AvailableArea(w);
        if (room.isEmpty())
            break;
        const QRect fitted = FitWithin(given, frame, w->minimumSize(), room);
        if (fitted != given)
            w->setGeometry(fitted);
        break;
    }
    default:
        break;
    }
    return false;
}

void KeepWindowsOnScreen() {
    static QPointer<ScreenFitter> installed;
    if (installed || !qApp)
        return;
    installed = new ScreenFitter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace support::qt
