// The viewer, Qel-Data: the application object brings the program up, the
// event loop runs it, and the shutdown takes it down. Exit code 0, also for
// a start that handed its file to the running viewer and for an end after
// the display was lost; 1 for a failed start.

#include "viewer/app/ViewerApp.h"

#include "datamodel/History.h"
#include "livelink/LiveDataClient.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/UnplannedExit.h"
#include "support/qt/EndSignals.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/Regulated.h"
#include "support/qt/RuntimeFolderNotice.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/Settings.h"
#include "viewer/dataset/DSViewSave.h"

#include <QApplication>
#include <QWidget>
#include <QSettings>

#include <chrono>
#include <clocale>

int main(int argc, char** argv) {
    // The live client keeps a call open while it follows the control
    // program: gRPC need not poll its channel on a timer besides.
    livelink::TurnOffBackupPolls();
    // The settings folder of the installation may be named for a test run
    // (not where the installation runs in the regulated mode).
    support::qt::UseMachineSettingsFolder(qEnvironmentVariable("QM_MACHINE_SETTINGS"));
    // Where the link lives is the viewer's to say (support::LocalLinkFolder).
    support::qt::KeepQtRuntimeFolderNoticesOff();
    QApplication app(argc, argv);
    // Numbers are read and written in the C locale throughout the viewer.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    QApplication::setOrganizationName(QString::fromLatin1(support::qt::kOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(CQMViewerApp::kAppName));
    QApplication::setApplicationVersion(QString::fromLatin1(CQMViewerApp::kVersion));
    // Every step the viewer records in a history names the viewer, also the
    // steps the data model records for it (arithmetic, averages, new stores).
    SetHistoryProgram(dssave::kProgramName, dssave::kProgramVersion);

    // Every window opens within the screen, a laptop's too.
    support::qt::KeepWindowsOnScreen();
    // The viewer ends when its launch pad closes (ended, below), whatever
    // other windows are open then; no other window's close ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    support::qt::GuiMessagePresenter presenter;
    // Every box carries the name of the program that shows it.
    support::SetMessageBoxTitle(CQMViewerApp::kBoxTitle);
    support::ScopedMessagePresenter installed(&presenter);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);

    // A logout, a shutdown or Ctrl+C in the terminal (SIGHUP, SIGTERM,
    // SIGINT) ends the viewer as its end does, without asking: open boxes
    // go, the event loop is left and the shutdown runs; it has a bounded
    // time.
    constexpr std::chrono::milliseconds kEndBound{9000};
    support::qt::EndSignals endSignals(kEndBound);
    if (!endSignals.Install())
        support::DiagnosticLine() << "Qel-Data: a logout or shutdown will end the viewer at once";
    QObject::connect(&endSignals, &support::qt::EndSignals::endRequested, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        QCoreApplication::exit(0);
    });

    CQMViewerApp viewer;
    QObject::connect(
        &viewer, &CQMViewerApp::ended, &app, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    int code = 0;
    if (viewer.Start(arguments, &code) && endSignals.Requested() == 0) {
        // Qt leaves the process with exit() from inside the loop when the
        // display goes: the viewer then ends its own way, without it.
        support::UnplannedExit displayLost([&viewer] { return viewer.EndWithoutDisplay(); }, kEndBound);
        displayLost.Arm();
        code = QApplication::exec();
        displayLost.Disarm();
    }
    const int shutdown = viewer.Shutdown();
    return code != 0 ? code : shutdown;
}
