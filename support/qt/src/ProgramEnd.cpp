#include "support/qt/ProgramEnd.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace support::qt {

void HideWindowsBeside(const QWidget* mainWindow) {
    // Hiding one window may take others with it (the windows it holds).
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != mainWindow && window->isVisible())
            windows.emplace_back(window);
    for (const QPointer<QWidget>& window : windows)
        if (window)
            window->hide();
}

} // namespace support::qt
