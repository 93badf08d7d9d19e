// The control program: the application object brings the program up on
// the GUI thread, the event loop runs it, and the shutdown takes it down.
// Exit codes: 0, also for a start that handed over to the running program
// and for an end after the display was lost;
// 1 for a failed start; the card binding's code when the user ended the
// program after a link failure; kWorkerStuckExitCode when the task worker
// did not end.

#include "PaneFactory.h"
#include "shell/AppShutdown.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/InstallationValues.h"
#include "shell/qt/ZirvanXPApp.h"
#include "shell/qt/ZirvanXPView.h"

#include "eu/CardLibrary.h"
#include "service/qt/DeviceThread.h"
#include "support/MessageBox.h"
#include "support/Diagnostics.h"
#include "support/qt/EndSignals.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/RuntimeFolderNotice.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/Settings.h"
#include "support/UnplannedExit.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// How long the closing steps may take once the system has asked the
// program to end; then the process ends as it is.
constexpr std::chrono::milliseconds kEndBound{9000};

// The card binding asks for the end from a device call's thread: the GUI
// thread leaves its event loop and the shutdown runs in order.
void EndOnCardAbort(uintptr_t, int exitCode) {
    QMetaObject::invokeMethod(qApp, [exitCode] { QCoreApplication::exit(exitCode); },
                              Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv) {
    ApplyMachineSettingsOverride();
    // Where the link lives is the program's to say (support::LocalLinkFolder).
    support::qt::KeepQtRuntimeFolderNoticesOff();
    // On X the windows' pictures go to the server in its requests, not
    // through a shared memory segment: with a segment every repaint (a shown
    // temperature, once a second at rest) ends in a round trip to the server,
    // which wakes two threads of an idle program each time. This program's
    // windows are small. A choice the user made stands; programs started from
    // here (the viewer) make their own.
    const bool shmChosenHere = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (shmChosenHere)
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    if (shmChosenHere)
        qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setOrganizationName(QString::fromLatin1(support::qt::kOrganisation));
    QApplication::setApplicationName(QStringLiteral("Quellmark"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // The program ends when its main window closes (ended, below), whatever
    // other windows are open then (help, the device window); no other
    // window's close ends it, a box of the start-up's neither.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window opens within the screen, a laptop's too.
    support::qt::KeepWindowsOnScreen();

    // Every box carries the name of the program that shows it: the common
    // title, kMessageBoxTitle, is this program's.
    support::qt::GuiMessagePresenter presenter;
    support::ScopedMessagePresenter installed(&presenter);
    AppServices services;
    SetCardAbortHandler(&EndOnCardAbort, 0);

    // A logout, a shutdown or Ctrl+C in the terminal (SIGHUP, SIGTERM,
    // SIGINT) ends the program as Exit does, without asking; the closing
    // steps have a bounded time.
    support::qt::EndSignals endSignals(kEndBound);
    if (!endSignals.Install())
        support::DiagnosticLine() << "Quellmark: a logout or shutdown will end the program without its "
                                     "closing steps (the signals cannot be handled)";
    CZirvanXPApp quellmark(services);
    QObject::connect(&endSignals, &support::qt::EndSignals::endRequested, &quellmark,
                     [&quellmark](int) { quellmark.EndWithoutAsking(); });
    QObject::connect(&quellmark, &CZirvanXPApp::started, [&quellmark] {
        if (CMainFrame* frame = quellmark.MainFrame()) {
            frame->SetDeviceWindow(std::make_unique<CDeviceThread>());
            InstallPanes(*frame->View());
            FitFrameToPanes(*frame);
        }
    });
    QObject::connect(&quellmark, &CZirvanXPApp::failed,
                     [](int code) { QCoreApplication::exit(code); });
    QObject::connect(
        &quellmark, &CZirvanXPApp::ended, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);

    int code = 0;
    if (!quellmark.Start(&code)) {
        if (code == 0) {
            // The running program has been brought forward.
            std::puts("Quellmark is already running: its window has been brought to the front.");
            return 0;
        }
    } else if (!quellmark.EndAsked()) {
        // Qt leaves the process with exit() from inside the loop when the
        // display goes (the X server ends first at a logout, a remote
        // desktop's connection drops): the program then ends its own way,
        // without the display, within the same bound as at a signal.
        support::UnplannedExit displayLost([&quellmark] { return quellmark.EndWithoutDisplay(); },
                                           kEndBound);
        displayLost.Arm();
        code = QApplication::exec();
        displayLost.Disarm();
    }
    if (CardAbortRequested())
        code = CardAbortExitCode();
    const int shutdown = quellmark.Shutdown();
    if (shutdown == kWorkerStuckExitCode)
        std::_Exit(shutdown); // a thread still runs: no static destructors under it
    return code != 0 ? code : shutdown;
}
