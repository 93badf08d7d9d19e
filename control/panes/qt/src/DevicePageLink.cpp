/*
 * Opens a device type's page, doing nothing without a frame or device window.
 */
#include "panes/qt/DevicePageLink.h"

#include "shell/qt/FrameHost.h"

void OpenDeviceServicePage(int typeId) {
    if (FrameHost* frame = FrameHost::Find()) {
        if (DeviceWindowHost* window = frame->DeviceWindow()) window->OpenDevicePage({}, typeId);
    }
}
