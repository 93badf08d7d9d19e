#pragma once
// The control program's application object: start-up and shutdown.
//
// Start-up is a state machine on the GUI thread. Start() runs the quick
// steps (one instance, priority, staying awake, the installation values,
// the audit trail, the regulated-mode sign-on, the splash, the
// preferences), then after a 250 ms timer a worker thread builds the
// instrument while the splash hears its progress through queued calls; when
// the worker is done the GUI thread starts the task worker, makes the main
// frame with its view, closes the splash and titles the window. The
// outcome arrives as started() (the program runs) or failed(exitCode).
//
// Shutdown() takes the program down in the order of shell/AppShutdown.h
// and answers the process's exit code.

#include "shell/AppFiles.h"
#include "shell/TaskWorker.h"
#include "shell/qt/InstallationValues.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/SplashDlg.h"

#include "support/AuditTrail.h"
#include "support/PrivateFolder.h"
#include "support/qt/StayAwake.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class AppServices;
class ControlSignOn;
class CZirvanXPDoc;
class Instrument;
class QSettings;
class SettingsProfile;
class SingleInstance;

class CZirvanXPApp : public QObject {
    Q_OBJECT

public:
    static constexpr char kProgramName[] = "Quellmark";
    static constexpr int kFailedExitCode = 1;

    struct Options {
        // The temporary folder's base; empty: $TMPDIR.
        QString tempBase;
        // The base of the state folder, which keeps the backups of runs
        // across a restart; empty: $XDG_STATE_HOME, or ~/.local/state.
        QString stateBase;
        // Folder of the single-instance lock; empty: the temporary folder.
        QString instanceFolder;
        // Full path of the card emulator; empty: beside the program.
        std::string emulatorPath;
        // Wait before the instrument is built.
        int settleMs = 250;
    };

    explicit CZirvanXPApp(AppServices& services, Options options, QObject* parent = nullptr);
    explicit CZirvanXPApp(AppServices& services, QObject* parent = nullptr)
        : CZirvanXPApp(services, Options(), parent) {}
    // Runs Shutdown when the owner has not, once the start has gone past
    // the single-instance check.
    ~CZirvanXPApp() override;

    // Begins the start-up. Answers false when the program must end at once:
    // another instance runs (exitCode 0) or a first step failed (non-zero;
    // Shutdown still to be run).
    bool Start(int* exitCode);
    // The shutdown; answers the exit code (kWorkerStuckExitCode when the
    // worker did not end: the caller ends the process at once).
    int Shutdown();
    // The system asks the program to end (a logout, a shutdown): it ends as
    // File > Exit ends it, without a question; during the start-up the
    // start-up is left. Once asked, the caller runs no event loop.
    void EndWithoutAsking();
    bool EndAsked() const { return m_endAsked; }
    // The display has gone and the program ends without it, from inside
    // its event loop (see support/UnplannedExit.h): the shutdown runs
    // without a window - a running run is stored as a stop stores it, the
    // detector high voltages go off, the live link tells its viewers and
    // closes, and the program's files (lock, marks, socket, templates) go.
    // No box is shown: what the end says goes to the diagnostics. Answers
    // the exit code, as Shutdown does.
    int EndWithoutDisplay();

    bool IsInitialised() const { return m_initialised; }
    bool IsEmulation() const { return m_emulation; }
    CMainFrame* MainFrame() const { return m_frame; }
    CSplashDlg* Splash() const { return m_splash; }
    Instrument* GetInstrument() const { return m_instrument.get(); }
    TaskWorker& Worker() { return m_worker; }
    const InstallationValues& Installation() const { return m_installation; }
    const QString& TempFolder() const { return m_tempFolder; }
    // Where the backups of runs are kept (the temporary folder when the
    // state folder cannot be had).
    const QString& BackupFolder() const { return m_backupFolder; }
    const std::string& UserName() const { return m_userName; }
    // The sign-on handshake with the viewer; null outside the regulated mode.
    ControlSignOn* SignOnHandshake() const { return m_signOn.get(); }
    // The environment report's text (also recorded in the audit trail).
    std::string EnvironmentReport() const;

signals:
    void started();
    void failed(int exitCode);
    // The main window has closed for good (Exit, its close box, the
    // system's end), whatever other windows were open: the caller leaves the
    // event loop and runs Shutdown.
    void ended();

private:
    // Results of the instrument worker, delivered on the GUI thread.
    enum class BuildResult { Built, NoFacade, InitialiseFailed, DevicesFailed };

    void Progress(int percent, int index);
    void BuildInstrument();
    void InstrumentBuilt(BuildResult result, const std::string& text);
    void Fail();
    void Audit(const std::string& text);
    bool SignOn();
    void ActivateRunning();

    AppServices& m_services;
    Options m_options;
    std::unique_ptr<SingleInstance> m_instance;
    support::qt::StayAwake m_awake;
    InstallationValues m_installation;
    std::unique_ptr<EventLogReporter> m_audit;
    std::unique_ptr<ControlSignOn> m_signOn;
    QPointer<CSplashDlg> m_splash;
    QPointer<CMainFrame> m_frame;
    std::unique_ptr<Instrument> m_instrument;
    std::thread m_builder;
    TaskWorker m_worker;
    // The document of the main form view, and the profile its seed names
    // are written to after every run.
    std::unique_ptr<CZirvanXPDoc> m_document;
    std::unique_ptr<QSettings> m_seedSettings;
    std::unique_ptr<SettingsProfile> m_seedProfile;
    QString m_tempFolder;
    QString m_backupFolder;
    // The backup folder held open as it was checked: the backups go there.
    support::HeldFolder m_backupHeld;
    // This instance's marks in the temporary and the backup folder, and the
    // backups of runs found at start-up that are said once the window is up.
    InstanceMark m_mark;
    InstanceMark m_backupMark;
    std::vector<FoundBackups> m_backupsFound;
    // Why the backups of runs go to the temporary folder, to be said in a
    // box once the window is up where nobody reads standard error; "" when
    // they do not, or when it is read (a terminal).
    std::string m_backupsInTempBox;
    std::string m_userName;
    std::string m_startTime;
    bool m_authenticated = false;
    bool m_emulation = false;
    bool m_initialised = false;
    bool m_shutDown = false;
    // This is the program's only instance: it has something to end.
    bool m_firstInstance = false;
    bool m_endAsked = false;
    bool m_displayGone = false;
};
