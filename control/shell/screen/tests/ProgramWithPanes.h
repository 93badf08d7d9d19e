#pragma once
// The control program on KORALSIM as the user meets it: started, with the
// main window's panes in their places and the window fitted to them.

#include "EmulatedProgram.h"
#include "PaneFactory.h"

#include "shell/qt/MainFrame.h"

namespace programtest {

// The main frame once the program has started and its panes are in place;
// nullptr when it did not come up.
inline CMainFrame* StartWithPanes(EmulatedProgram& program) {
    if (!program.Start())
        return nullptr;
    CMainFrame* frame = program.Frame();
    if (!frame)
        return nullptr;
    InstallPanes(*frame->View());
    FitFrameToPanes(*frame);
    return frame;
}

} // namespace programtest
