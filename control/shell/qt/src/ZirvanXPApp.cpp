#include "shell/qt/ZirvanXPApp.h"

#include "shell/qt/PreferencesProfile.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "shell/livedata/qt/LiveDataSettings.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

#include "shell/AppFiles.h"
#include "shell/AppShutdown.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/ControlSignOn.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/SingleInstance.h"
#include "shell/qt/SplashDlg.h"

#include "devices/Apd.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Titrator.h"
#include "eu/CardLibrary.h"
#include "eu/EUDevice3.h"
#include "eu/Instrument.h"

#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/ProgramTempFolder.h"
#include "support/SafeFile.h"
#include "support/UserDefaults.h"
#include "support/qt/AdminAuthDlg.h"
#include "support/qt/Regulated.h"
#include "support/qt/UserAuthentDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace {

std::string Format(const char* format, const std::string& a = {}, const std::string& b = {},
                   const std::string& c = {}) {
    char text[2048];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str());
    return text;
}

// The computer's address in dotted-decimal form; 127.0.0.1 when it has none.
std::string LocalIp() {
    char host[128] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return "127.0.0.1";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return "127.0.0.1";
    char text[INET_ADDRSTRLEN] = "127.0.0.1";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(list);
    return text;
}

std::string Native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdString();
}

const char kStayAwakeReason[] = "Data acquisition must not be interrupted by standby";

} // namespace

CZirvanXPApp::CZirvanXPApp(AppServices& services, Options options, QObject* parent)
    : QObject(parent), m_services(services), m_options(std::move(options)) {}

CZirvanXPApp::~CZirvanXPApp() {
    // An owner that leaves without ending the program (an error path, a
    // test stopped at a failed check) leaves the end to this: the run and
    // its threads end before anything they use goes. Only the first
    // instance has anything to end; a second one touches nothing.
    if (m_firstInstance && !m_shutDown && Shutdown() == kWorkerStuckExitCode) {
        // The worker still runs its task: what it uses stays.
        support::DiagnosticLine() << kProgramName
                                  << ": the task worker did not end; the instrument and the "
                                     "document are left to it";
        (void)m_instrument.release();
        (void)m_document.release();
    }
    if (m_builder.joinable())
        m_builder.join();
}

void CZirvanXPApp::Audit(const std::string& text) {
    if (m_audit)
        m_audit->ReportInfo(text);
}

void CZirvanXPApp::Progress(int percent, int index) {
    if (m_splash)
        PostPrivateMessage(m_splash.data(), WM_PROGRESS_STEP, static_cast<uintptr_t>(percent),
                           index);
}

void CZirvanXPApp::ActivateRunning() {
    if (m_frame)
        BringToFront(m_frame);
    else if (m_splash)
        BringToFront(m_splash);
}

bool CZirvanXPApp::Start(int* exitCode) {
    *exitCode = kFailedExitCode;
    const std::string name = kProgramName;
    // What the folders of the program say begins with its name, as every
    // line of it does.
    support::SetNoticeProgramName(name);
    // The preferences only where nobody else can put or take them.
    support::qt::KeepPreferencesPrivate();

    // The temporary folder, and the lock of the single instance in it.
    const QByteArray base = m_options.tempBase.isEmpty() ? qgetenv("TMPDIR")
                                                         : QFile::encodeName(m_options.tempBase);
    std::string why;
    m_tempFolder = QString::fromStdString(
        ProgramTempFolder(base.isEmpty() ? nullptr : base.constData(), getuid(), &why));
    if (m_tempFolder.isEmpty()) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL,
                      "Error!\n\nThe program has no temporary folder: %s.\n", why.c_str());
        return false;
    }
    m_instance = std::make_unique<SingleInstance>(
        m_options.instanceFolder.isEmpty() ? m_tempFolder : m_options.instanceFolder, this);
    switch (m_instance->Acquire()) {
    case SingleInstance::Outcome::First:
        m_firstInstance = true;
        break;
    case SingleInstance::Outcome::Activated:
    case SingleInstance::Outcome::Running:
        *exitCode = 0;
        return false;
    case SingleInstance::Outcome::Failed:
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL,
                      "Error!\n\nThe program cannot make its lock file %s.\n",
                      m_instance->LockPath().toStdString().c_str());
        return false;
    }
    m_instance->SetActivateHandler([this] { ActivateRunning(); });

    // The backups of runs outlive a restart in the user's state folder.
    {
        std::string whyNot;
        const QByteArray stateBase = QFile::encodeName(m_options.stateBase);
        m_backupHeld = stateBase.isEmpty() ? support::HoldProgramStateFolder(&whyNot)
                                           : support::HoldProgramStateFolder(
                                                 stateBase.constData(), nullptr, getuid(), &whyNot);
        if (!m_backupHeld.IsOpen()) {
            support::DiagnosticLine() << name << ": the backups of runs are kept in the temporary "
                                      << "folder, which the system empties at a restart: "
                                      << whyNot;
            m_backupHeld = support::HoldPrivateFolder(m_tempFolder.toStdString(), getuid());
            // Started from a desktop, nobody reads that line: a box says it.
            if (!::isatty(STDERR_FILENO))
                m_backupsInTempBox = whyNot;
        }
        m_backupFolder = m_backupHeld.IsOpen() ? QString::fromStdString(m_backupHeld.path)
                                               : m_tempFolder;
    }

    // What programs that ended without tidying left: the templates of those
    // no longer running go; the backups of their runs stay and are reported
    // once the window is up, but for those whose run the data folder holds
    // whole (the program ended after it stored the run).
    {
        const std::string folder = m_tempFolder.toStdString();
        const std::string backups = m_backupFolder.toStdString();
        const std::string data = QFile::encodeName(RunDataFolder()).toStdString();
        // Each mark in the folder as it was checked, held open.
        if (!m_mark.Take(support::HoldPrivateFolder(folder, getuid()), getpid()))
            support::DiagnosticLine() << name << ": no instance mark in " << folder
                                      << "; the templates of this instance may be left behind";
        if (backups != folder && !m_backupMark.Take(m_backupHeld, getpid()))
            support::DiagnosticLine() << name << ": no instance mark in " << backups;
        m_backupsFound = BackupsAtStartUp(folder, backups, getpid(), {data});
        // The half-written files of programs that were killed while they
        // wrote, in every folder this program writes to.
        for (const std::string& place : {folder, backups, data})
            support::RemoveLeftoverTemporaryFiles(place);
    }

    // Both only where the system allows them; a run asks for the computer to
    // stay awake again and says it when it cannot be.
    RaiseProcessPriority();
    m_awake.TryAcquire(QString::fromLatin1(kProgramName), QString::fromLatin1(kStayAwakeReason));

    // The installation's values.
    std::string message;
    if (!ReadInstallationValues(m_installation, message)) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s", message.c_str());
        return false;
    }
    // The configuration folders take calibrations and device files.
    for (const QString& place : {m_installation.configFolder, m_installation.devicesFolder})
        support::RemoveLeftoverTemporaryFiles(QFile::encodeName(place).toStdString());
    support::qt::LoadComplianceFlags();
    // The logged-on user (the access check fills the sign-on's copy later).
    m_userName = support::CurrentAccountName();
    // The folder of the user's own defaults ("Save as default"), made only
    // on a way that nobody else can change.
    if (const std::string whyNot = support::MakeUserDimensionsFolder(
            support::qt::UserDataFolder().toStdString());
        !whyNot.empty())
        support::DiagnosticLine() << name << ": the defaults the user saves cannot be kept, "
                                  << "the installation's are used: " << whyNot;

    m_startTime = QDateTime::currentDateTime()
                      .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                      .toStdString();
    m_audit = std::make_unique<EventLogReporter>(name);
    // In the regulated mode every event belongs in the trail: a start where
    // it cannot be written says so before anything is done.
    if (GetComplianceFlags()->cfrCompliant) {
        const support::qt::BoxHelpPage help(QStringLiteral("regulated.html#audit-trail"));
        support::TellIfAuditTrailUnwritable(name);
    }
    Audit(Format("Qel-Data %s starting up.\nUser with NT logon username: '%s' has started the "
                 "software.\nCurrent date and time: %s.\n",
                 name, m_userName, m_startTime));
    Audit(Format("Qel-Data %s initializing...\n", name));

    m_authenticated = SignOn();
    ComplianceFlags* flags = GetComplianceFlags();
    Audit(Format("Qel-Data %s :\nThe user with Windows username: '%s' is attemping to run the "
                 "software.\nCurrent date and time: %s.\n",
                 name, m_userName, m_startTime));
    Audit(Format("Qel-Data %s \n'21 CFR Part 11' compliance mode: %s.", name,
                 flags->cfrCompliant ? "enabled" : "not enabled"));
    Audit(Format("Qel-Data %s :\nUser '%s' %s have system administrative priviledges.", name,
                 m_userName, flags->administrator ? "does" : "does not"));
    Audit(Format("Qel-Data %s :\nThe user with Windows username: '%s' is %s to run the "
                 "software.\n",
                 name, m_userName, m_authenticated ? "authenticated" : "not authenticated"));
    if (!m_authenticated)
        return false;

    m_splash = new CSplashDlg();
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    m_splash->show();
    Progress(0, 0);
    Progress(10, 1);

    m_services.ReadAndNormalisePreferences();
    QTimer::singleShot(m_options.settleMs, this, [this] { BuildInstrument(); });
    *exitCode = 0;
    return true;
}

bool CZirvanXPApp::SignOn() {
    ComplianceFlags* flags = GetComplianceFlags();
    if (!flags->cfrCompliant && !flags->gxpCompliant)
        return true;
    const unsigned style = MB_ICONHAND;
    // The pipes and the messages of the handshake with the viewer.
    m_signOn = std::make_unique<ControlSignOn>([this](const std::string& text) { Audit(text); });
    m_signOn->Open(m_installation.viewerPath);
    if (!support::qt::CheckInstallationUserAccess()) {
        AppMessageBox(style,
                      "Sorry!\n\nThe current logged-on user does not belong to the group of users "
                      "that can operate this software.\nOnly member of the \"Qel-Data Users\" "
                      "security group can operate this software.\n\nPlease see your System or "
                      "Network Administrator.");
        return false;
    }
    CUserAuthentDlg signOn;
    signOn.SetUserName(QString::fromStdString(m_userName), true);
    if (signOn.exec() != QDialog::Accepted || !signOn.IsAuthenticated()) {
        AppMessageBox(style,
                      "Sorry!\n\nYou have failed to provide appropriate credentials to run the "
                      "Qel-Data software.\nYou must log in to the Qel-Data software with your "
                      "Windows logon credentials.\nAlso, only member of the \"Qel-Data Users\" "
                      "security group can operate this software.\n\nPlease see your System or "
                      "Network Administrator.");
        return false;
    }
    m_signOn->AskViewer(CurrentUserName());
    if (flags->administrator && !CAdminAuthDlg::Ask()) {
        AppMessageBox(style,
                      "Sorry!\n\nYou are currently logged in as a user with Administrative "
                      "privileges, but have failed\nto provide the service password which is "
                      "required to run the Qel-Data software.\n\nPlease see your System or "
                      "Network Administrator.");
        return false;
    }
    // Only now may the program vouch for its user to the viewer.
    m_signOn->SetSignedOn(true);
    return true;
}

void CZirvanXPApp::BuildInstrument() {
    // The emulator where the installation has no instrument of its own, or
    // where the user asks for it.
    const PreferenceRecord& prefs = m_services.Preferences();
    EUDevice3::SetEmulationMode(m_installation.startInEmulator || prefs.startInEmulator != 0);
    if (!m_options.emulatorPath.empty())
        SetCardLibraryPaths("", m_options.emulatorPath);

    // The instrument is built off the GUI thread; its progress and its end
    // come back as queued calls. The thread is joined when it has reported.
    m_builder = std::thread([this] {
        auto post = [this](std::function<void()> call) {
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
        };
        auto finish = [&](BuildResult result, std::string text) {
            post([this, result, text] { InstrumentBuilt(result, text); });
        };
        std::unique_ptr<Instrument> instrument;
        try {
            instrument = std::make_unique<Instrument>();
        } catch (const std::exception&) {
        }
        if (!instrument || !instrument->GetImplementation()) {
            m_instrument = std::move(instrument);
            finish(BuildResult::NoFacade, {});
            return;
        }
        post([this] {
            Progress(15, 2);
            Progress(20, 3);
        });
        const bool initialised = instrument->Initialise();
        m_instrument = std::move(instrument);
        if (!initialised) {
            finish(BuildResult::InitialiseFailed, {});
            return;
        }
        post([this] { Progress(25, 4); });
        try {
            m_instrument->InitialiseDevices();
        } catch (const std::exception& e) {
            finish(BuildResult::DevicesFailed, e.what());
            return;
        }
        // A clean start: the emission monochromator asked once, the APD
        // bias off unless it is locked, every detector high voltage off.
        if (g_EmMono && g_EmMono->Initialise()) {
            int32_t wavelength = 0;
            g_EmMono->GetWavelength(&wavelength);
        }
        if (g_APD) {
            int unipolar = -1, locked = -1;
            g_APD->GetStatus(&unipolar, &locked);
            if (locked != 1)
                g_APD->SetBias(0, 0.0);
        }
        m_instrument->SwitchOffDetectorHV();
        post([this] { Progress(35, 4); });
        if (g_Titrator)
            g_Titrator->IsConnected();
        post([this] { Progress(40, 5); });
        finish(BuildResult::Built, {});
    });
}

void CZirvanXPApp::Fail() {
    if (m_splash)
        m_splash->close();
    emit failed(kFailedExitCode);
}

void CZirvanXPApp::InstrumentBuilt(BuildResult result, const std::string& text) {
    if (m_builder.joinable())
        m_builder.join();
    const std::string name = kProgramName;
    switch (result) {
    case BuildResult::NoFacade:
        Fail();
        return;
    case BuildResult::InitialiseFailed:
        if (m_splash)
            m_splash->close();
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL,
                      "Error!\n\nThe software failed to communicate with the electronics.\n");
        Fail();
        return;
    case BuildResult::DevicesFailed:
        if (m_splash)
            m_splash->close();
        AppMessageBox(MB_ICONHAND, "%s", text.c_str());
        Fail();
        return;
    case BuildResult::Built:
        break;
    }
    m_emulation = EUDevice3::IsEmulator();
    if (m_emulation)
        Audit(Format("%s: Warning! Emulation mode is enabled.", name));

    m_services.ClearNotifyLists();
    if (!m_worker.Start()) {
        if (m_splash)
            m_splash->close();
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL,
                      "The software is not happy and will now quit.\n");
        Fail();
        return;
    }

    m_frame = new CMainFrame();
    m_frame->setAttribute(Qt::WA_DeleteOnClose, false);
    // Its close ends the program, whatever other windows are open.
    m_frame->SetEndHandler([this] { emit ended(); });
    Progress(50, 6);
    m_frame->SetInstrumentText(m_emulation ? QStringLiteral("Instrument: KORALSIM emulator")
                                           : QStringLiteral("Instrument: electronics unit"));
    m_frame->adjustSize();
    m_services.SetMainWindow(m_frame);
    m_services.SetEmulation(m_emulation);
    m_services.SetTitle();
    m_frame->show();
    m_frame->ApplyPreferences(m_services.Preferences());
    {
        m_document = std::make_unique<CZirvanXPDoc>();
        m_seedSettings = support::qt::UserSettings();
        m_seedProfile = std::make_unique<SettingsProfile>(*m_seedSettings);
        RunContext context;
        context.worker = &m_worker;
        context.document = m_document.get();
        context.profile = m_seedProfile.get();
        context.dataFolder = RunDataFolder().toStdString();
        context.tempFolder = m_tempFolder.toStdString();
        context.backupFolder = m_backupFolder.toStdString();
        context.backupHeld = m_backupHeld;
        context.userName = m_userName;
        context.viewerPath = m_installation.viewerPath;
        context.keepAwake = [this] {
            m_awake.Acquire(QString::fromLatin1(kProgramName),
                            QString::fromLatin1(kStayAwakeReason));
        };
        m_frame->View()->SetRunContext(context);
        // The viewer follows runs through the live-data server; it listens
        // once the window is complete (below).
        m_frame->View()->StartServer(ReadLiveServerSettings());
        m_frame->SetDocument(m_document.get());
    }

    if (m_splash) {
        Progress(55, -1);
        Progress(90, 8);
        Progress(100, -1);
        PostPrivateMessage(m_splash.data(), WM_PROGRESS_DONE, 0, 0);
    }
    m_services.SetTitle();
    if (m_signOn)
        m_signOn->ConnectWhenVouched();
    m_initialised = true;
    Audit(Format("%s: Initialization complete", name));
    Audit(EnvironmentReport());
    emit started();
    // From here on the window thread never waits for a busy unit: a request
    // the unit answers "busy" comes back busy at once, without the binding's
    // box, and its caller says so or tries again at its next tick. Device
    // work that may wait runs on the workers.
    SetCardShortBusyWaitOnThisThread(true);
    if (!m_backupsFound.empty()) {
        // Said over the complete window, once start-up has ended. The
        // backups count as reported only once the box was shown: a program
        // that ends before names them again at its next start.
        // The user may have them stored in the data folder at once, under
        // free run names of their runs' modes; those not stored are offered
        // again at the next start.
        QTimer::singleShot(0, this, [found = std::move(m_backupsFound),
                                     data = QFile::encodeName(RunDataFolder()).toStdString(),
                                     seeds = m_services.Preferences().seeds] {
            const support::qt::BoxHelpPage help(QStringLiteral("control-window.html#run-copies"));
            const std::string text = BackupsFoundText(found, data);
            if (AppMessageBox(MB_ICONEXCLAMATION | MB_YESNO, "%s", text.c_str()) != IDYES)
                return;
            const std::vector<StoredBackup> stored = StoreBackupsInDataFolder(found, data, seeds, getpid());
            const std::string done = StoredBackupsText(stored, data);
            const bool allStored = BackupsNotStored(found, stored).empty();
            AppMessageBox((allStored ? MB_ICONINFORMATION : MB_ICONEXCLAMATION) | MB_OK, "%s", done.c_str());
        });
        m_backupsFound.clear();
    }
    if (!m_backupsInTempBox.empty()) {
        // Said once, over the complete window.
        QTimer::singleShot(0, this, [folder = m_tempFolder.toStdString(), why = m_backupsInTempBox] {
            AppMessageBox(MB_ICONEXCLAMATION,
                          "Warning!\n\nThe copies that runs keep while they go are kept in the "
                          "temporary folder %s, which the system empties at a restart: a run cut "
                          "short by a restart of the computer cannot be recovered.\n\nThe folder "
                          "they belong in cannot be used: %s.\n",
                          folder.c_str(), why.c_str());
        });
        m_backupsInTempBox.clear();
    }
    // A server that cannot listen is reported over the complete window and
    // the program goes on without the live link.
    if (m_frame && m_frame->View())
        m_frame->View()->AcceptConnections();
}

std::string CZirvanXPApp::EnvironmentReport() const {
    const std::string name = kProgramName;
    ComplianceFlags* flags = GetComplianceFlags();
    std::string r;
    r += Format("%s application environment:\n", name);
    r += Format("Comuter IP: %s\n", LocalIp());
    r += Format("Application: %s\n", name);
    r += Format("Application path:\n %s\n", QCoreApplication::applicationFilePath().toStdString());
    r += Format("Application version: %s\n", QCoreApplication::applicationVersion().toStdString() +
                                                 " " + __DATE__ + " " + __TIME__);
    r += Format("Application configuration folder:\n%s\n", Native(m_installation.configFolder));
    r += Format("Application devices configuration folder:\n%s\n",
                Native(m_installation.devicesFolder));
    r += Format("%s\n", flags->administrator ? "User has Administrator rights."
                                             : "User does not have Administrator rights.");
    r += Format("%s\n", flags->cfrCompliant ? "21 CFR Part 11 mode is enabled."
                                            : "21 CFR Part 11 mode is NOT enabled.");
    r += Format("%s\n", m_emulation ? "Emulation mode is enabled." : "Emulation mode is NOT enabled.");
    r += Format("Application Data directory:\n%s\n",
                Native(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    r += Format("Users defaults folder:\n%s\n", Native(support::qt::UserDimensionsFolder()));
    r += Format("Users home folder:\n%s\n", Native(QDir::homePath()));
    r += Format("Qel-Data Viewer Application:\n%s\n", Native(m_installation.viewerPath));
    r += Format("Application temporary file location:\n%s\n", Native(m_tempFolder));
    r += Format("Users user-name: %s\n", m_userName);
    r += Format("Users working directory:\n%s\n", Native(QDir::currentPath()));
    return r;
}

void CZirvanXPApp::EndWithoutAsking() {
    if (m_endAsked)
        return;
    m_endAsked = true;
    Audit(std::string(kProgramName) + ": the system asked the program to end.");
    if (m_frame && m_initialised) {
        m_frame->EndWithoutAsking();
        return;
    }
    // Still starting: a box of the start-up goes, and so does the loop.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    QCoreApplication::exit(0);
}

int CZirvanXPApp::Shutdown() {
    // The closing steps (the detectors' high voltages off, the devices
    // deleted) wait for a busy unit as the start-up did.
    SetCardShortBusyWaitOnThisThread(false);
    if (m_shutDown)
        return 0;
    m_shutDown = true;
    if (m_builder.joinable())
        m_builder.join();
    if (m_splash && !m_displayGone)
        m_splash->close();
    m_services.ClearNotifyLists();
    // The run's client goes before the worker and the instrument do.
    if (m_frame && m_frame->View()) {
        // No viewer reads the document or the run once it is let go.
        m_frame->View()->ShutdownConnections();
        m_frame->View()->ReleaseForShutdown();
    }

    ShutdownParts parts;
    parts.programName = kProgramName;
    parts.tempFolder = m_tempFolder.toStdString();
    parts.worker = &m_worker;
    if (m_instrument) {
        parts.switchOffHV = [this] {
            m_instrument->SwitchOffDetectorHV();
            if (g_APD)
                g_APD->SetBias(0, 0.0);
            if (g_Attenuator)
                g_Attenuator->RefreshPosition();
        };
        // Without the display the windows stay, and so does the
        // instrument that a command of the device window may still use: the
        // process ends right after.
        if (!m_displayGone)
            parts.deleteInstrument = [this] { m_instrument.reset(); };
    }
    // The window and its panes go once no task can use them, while the
    // devices they touch still exist: each pane writes its settings as it
    // goes. The services stop naming the window first.
    if (!m_displayGone)
        parts.closeWindows = [this] {
            if (!m_frame)
                return;
            m_services.SetMainWindow(nullptr);
            delete m_frame.data();
        };
    if (m_audit)
        parts.audit = [this](const std::string& text) { Audit(text); };
    parts.message = [](const std::string& text) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", text.c_str());
    };
    const int code = RunShutdownSteps(parts);
    m_signOn.reset();
    if (m_audit) {
        m_audit->Deregister();
        m_audit.reset();
    }
    return code;
}

int CZirvanXPApp::EndWithoutDisplay() {
    const std::string name = kProgramName;
    m_displayGone = true;
    // No box can be shown any more: what the end has to say goes to the
    // diagnostics, each box answered as nobody pressing a button answers it.
    support::SetMessagePresenter(nullptr);
    support::DiagnosticLine() << name << ": the display has gone; the program ends without it";
    Audit(name + ": the display has gone; the program ends.");
    const int code = Shutdown();
    // What the objects' ends would do: the run numbers reach the profile,
    // the lock, the activation socket and the instance marks go.
    if (m_seedSettings)
        m_seedSettings->sync();
    m_instance.reset();
    m_mark.Release();
    m_backupMark.Release();
    if (code == 0)
        support::DiagnosticLine() << name << ": ended without the display; the closing steps have run "
                                             "(a running run stored, the detector high voltages off)";
    return code;
}
