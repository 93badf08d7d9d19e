#pragma once
// The program's main frame as the panes and the device service pages see
// it: the main form view they post to and the device service window. The
// shell's frame is one; panes find it among the top-level windows.

#include "shell/ProgramHost.h"

class QObject;
class QWidget;

class FrameHost {
public:
    virtual ~FrameHost() = default;
    // The main form view (null while there is none). Where it is a
    // ViewHost, the panes ask it for its run and control state.
    virtual QWidget* MainView() const = 0;
    // The device service window the frame keeps (null: none).
    virtual DeviceWindowHost* DeviceWindow() const = 0;

    // The first top-level window that is a FrameHost, or null.
    static FrameHost* Find();
    // view as a ViewHost (null when it is none).
    static ViewHost* AsView(QObject* view);
};
