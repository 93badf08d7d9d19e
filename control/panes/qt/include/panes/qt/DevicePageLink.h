#pragma once
// Opens a page of the device service window by the page's device type id
// (the main frame's device-window seam); nothing when the program has no
// device window.

void OpenDeviceServicePage(int typeId);
