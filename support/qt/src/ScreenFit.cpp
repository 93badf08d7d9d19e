#include "support/qt/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace support::qt {

namespace {

// The decorations last seen round a mapped window (none seen yet: null).
QMargins& SeenFrame() {
    static QMargins seen;
    return seen;
}

QMargins MarginsOf(const QWidget* window) {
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

QMargins WindowFrameMargins(const QWidget* window) {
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
    QScreen* screen = ScreenOfWindow(window);
    if (!screen)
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
    const QRect room = screen->availableGeometry();
    const QMargins frame = WindowFrameMargins(window);
    const QSize roomForClient = room.size().shrunkBy(frame);
    const QSize smallest = window->minimumSize();
    if (smallest.width() > roomForClient.width() || smallest.height() > roomForClient.height())
        MakeScrollable(window);
    // A window's position is that of its outer rectangle (decorations
    // included), before and after it is mapped.
    const bool placed = window->testAttribute(Qt::WA_Moved) || window->isVisible();
    const QPoint outer = placed ? window->pos() : room.topLeft();
    const QRect client(outer + QPoint(frame.left(), frame.top()), window->size());
    const QRect fitted = FitWithin(client, frame, window->minimumSize(), room);
    bool changed = false;
    if (fitted.size() != window->size()) {
        window->resize(fitted.size());
        changed = true;
    }
    const QPoint fittedOuter = fitted.topLeft() - QPoint(frame.left(), frame.top());
    if (placed && fittedOuter != outer) {
        window->move(fittedOuter);
        changed = true;
    }
    return changed;
}

bool ScreenFitter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (IsFitted(w))
            FitIntoScreen(w);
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
