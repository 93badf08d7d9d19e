#include "panes/qt/DevicePageLink.h"

#include "shell/qt/MainFrame.h"

#include <QApplication>

void OpenDeviceServicePage(int typeId) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = dynamic_cast<CMainFrame*>(w)) {
            if (DeviceWindowHost* window = frame->DeviceWindow()) window->OpenDevicePage({}, typeId);
            return;
        }
    }
}
