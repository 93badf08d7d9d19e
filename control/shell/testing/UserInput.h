#pragma once
// Input to the control program as a user gives it, for the tests that drive
// its real window (they link the test library).

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

namespace programtest {

// Clicks a button with the mouse as a user does: its events say when they
// were made on one steady clock, as the window system's events do. (The
// test library's own mouse times move on by a double-click interval at each
// click, however long the test waits between clicks, and the run button
// judges a press by the time its event says it was made.)
inline void ClickAsAUser(QWidget* button) {
    static QElapsedTimer sinceFirstClick;
    if (!sinceFirstClick.isValid())
        sinceFirstClick.start();
    QTest::lastMouseTimestamp = static_cast<int>(sinceFirstClick.elapsed());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace programtest
