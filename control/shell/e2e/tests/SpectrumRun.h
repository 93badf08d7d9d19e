#pragma once
// Starts a spectrum run in the whole program as a user does, for the tests
// that end the program while it runs.

#include "EmulatedProgram.h"
#include "UserInput.h"

#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPView.h"

#include "acquisition/ProcessValues.h"

#include <QPushButton>
#include <QRadioButton>

namespace programtest {

// Waits until the main window is ready for a spectrum (Spectrum chosen, the
// start's busy mark gone, Acquire available), presses Acquire after a
// reaction time and waits until the run has `points` points; false when a
// wait ran out.
inline bool StartASpectrumRun(CMainFrame& frame, int points) {
    const bool spectrum = WaitFor(
        [&] {
            for (QRadioButton* b : frame.findChildren<QRadioButton*>())
                if (b->text() == QLatin1String("&Spectrum") && b->isChecked())
                    return true;
            return false;
        },
        10000);
    if (!spectrum ||
        !WaitFor([&] { return !frame.windowTitle().contains(QLatin1Char('^')); }, 30000))
        return false;
    auto* acquire = frame.findChild<QPushButton*>(QStringLiteral("acquire"));
    if (!acquire || !WaitFor([&] { return acquire->isEnabled(); }, 10000))
        return false;
    WaitAReactionTime();
    ClickAsAUser(acquire);
    CZirvanXPView* view = frame.View();
    return WaitFor([&] { return view->IsRunActive() && LivePointCount() >= points; }, 60000);
}

} // namespace programtest
