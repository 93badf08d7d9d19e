#pragma once
// Small helpers of the widget tests: mouse and wheel events sent straight to
// a widget, a key pressed in the next modal dialog, and a recorder for the
// desktop's URL opener.

#include "support/qt/Desktop.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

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

// Once the event loop runs (the command that opens a modal dialog), presses
// key in the dialog that comes up - on its focused control - and closes it;
// pressed tells whether the key reached the dialog.
inline void PressInNextModalDialog(QObject* context, Qt::Key key, bool& pressed) {
    pressed = false;
    QTimer::singleShot(0, context, [key, &pressed] {
        QWidget* modal = nullptr;
        if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000))
            return;
        if (QTest::qWaitForWindowActive(modal)) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr && focus->window() == modal ? focus : modal, key);
            pressed = true;
        }
        static_cast<QDialog*>(modal)->reject();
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

} // namespace widgettest
