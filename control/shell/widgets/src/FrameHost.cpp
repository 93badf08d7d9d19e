/*
 * Finds the main frame among the top-level widgets and a view behind a QObject by dynamic_cast,
 * with null for no match.
 */
#include "shell/qt/FrameHost.h"

#include <QApplication>
#include <QWidget>

FrameHost* FrameHost::Find() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = dynamic_cast<FrameHost*>(w)) return frame;
    }
    return nullptr;
}

ViewHost* FrameHost::AsView(QObject* view) { return dynamic_cast<ViewHost*>(view); }
