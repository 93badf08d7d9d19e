#pragma once
// A program ends when its main window closes, whatever other windows it
// has open: the help window, a service window, the windows of its data.
// Those would outlive the main window (a window of its own, or one the main
// window holds, stays up when the main window goes) and keep showing while
// the closing steps run; they go with the main window instead.

class QWidget;

namespace support::qt {

// Hides every window of the program that shows, but mainWindow. Whoever owns
// them deletes them as the program ends.
void HideWindowsBeside(const QWidget* mainWindow);

} // namespace support::qt
