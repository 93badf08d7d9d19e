#pragma once
// Small helpers of the widget tests: mouse and wheel events sent straight to
// a widget, a key pressed in the next modal dialog, a recorder for the
// desktop's URL opener, and the controls that take a menu title's key.

#include "support/qt/Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <vector>

namespace widgettest {

inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    if (type == QEvent::MouseMove && button == Qt::NoButton)
        buttons = Qt::NoButton;
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  buttons, mods);
    QApplication::sendEvent(w, &e);
}

inline void Move(QWidget* w, QPoint pos) { Mouse(w, QEvent::MouseMove, pos, Qt::NoButton); }

inline void Click(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseButtonPress, pos);
    Mouse(w, QEvent::MouseButtonRelease, pos);
}

inline void Wheel(QWidget* w, QPoint pos, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(QPointF(pos), w->mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Once the event loop runs (the command that opens a modal dialog, at once
// or by a queued call), does act with the dialog that comes up and closes
// it. It looks for the dialog from a timer (context's, every 10 ms, for 5 s)
// and never waits inside the call that looks, so a dialog opened from a
// later event is found too.
inline void OnNextModalDialog(QObject* context, std::function<void(QWidget* modal)> act) {
    auto* look = new QTimer(context);
    look->setInterval(10);
    const QDeadlineTimer deadline(5000);
    QObject::connect(look, &QTimer::timeout, look, [look, deadline, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            if (deadline.hasExpired())
                look->deleteLater();
            return;
        }
        look->stop();
        look->deleteLater();
        act(modal);
        static_cast<QDialog*>(modal)->reject();
    });
    look->start();
}

// Presses key in the next modal dialog - on its focused control - and
// closes it; pressed tells whether the key reached the dialog.
inline void PressInNextModalDialog(QObject* context, Qt::Key key, bool& pressed) {
    pressed = false;
    OnNextModalDialog(context, [key, &pressed](QWidget* modal) {
        if (QTest::qWaitForWindowActive(modal)) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr && focus->window() == modal ? focus : modal, key);
            pressed = true;
        }
    });
}

// As PressInNextModalDialog, but the key comes the moment the dialog is up,
// before the window system hands it the keyboard: it goes to the window of
// blocked, which the dialog blocks and which still has the keyboard.
inline void PressBeforeNextModalDialogHasTheKeyboard(QWidget* blocked, Qt::Key key, bool& pressed) {
    pressed = false;
    OnNextModalDialog(blocked, [blocked, key, &pressed](QWidget* modal) {
        if (QTest::qWaitForWindowExposed(modal)) {
            blocked->window()->activateWindow();
            if (QTest::qWaitFor([blocked] { return QGuiApplication::focusWindow() == blocked->window()->windowHandle(); })) {
                QTest::keyClick(blocked->window()->windowHandle(), key);
                pressed = true;
            }
        }
    });
}

// Records every address handed to the desktop and answers as told.
class RecordingOpener {
public:
    explicit RecordingOpener(bool answer = true) : m_answer(answer) {
        support::qt::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return m_answer;
        });
    }
    ~RecordingOpener() { support::qt::SetUrlOpener({}); }
    std::vector<QUrl> opened;

private:
    bool m_answer;
};

// Alt and a menu title's key opens that menu, wherever the focus is: the
// controls of window (hidden ones too: any of them may be shown) whose own
// key is one of those, each as "&File: QCheckBox &Fluorescence".
inline QStringList ControlsTakingMenuKeys(const QWidget& window, const QMenuBar& bar) {
    QHash<int, QString> titles;
    for (const QAction* action : bar.actions()) {
        const QKeySequence key = QKeySequence::mnemonic(action->text());
        if (!key.isEmpty())
            titles.insert(key[0].toCombined(), action->text());
    }
    QStringList clashes;
    const auto check = [&](const QWidget* control, const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty() || !titles.contains(key[0].toCombined()))
            return;
        clashes << titles.value(key[0].toCombined()) + QStringLiteral(": ") +
                       QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ') + text;
    };
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w == &bar || bar.isAncestorOf(w))
            continue;
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            check(w, button->text());
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->buddy() != nullptr)
                check(w, label->text());
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            check(w, group->title());
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                check(w, tabs->tabText(i));
        }
    }
    return clashes;
}

} // namespace widgettest
