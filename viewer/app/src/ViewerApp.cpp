#include "viewer/app/ViewerApp.h"

#include "viewer/app/ViewerInstance.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"
#include "viewer/live/ClientInfo.h"

#include "livelink/LiveDataWire.h"
#include "livelink/LiveLinkAccess.h"
#include "support/LocalSockets.h"
#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/InterProgramMessages.h"
#include "support/MessageBox.h"
#include "support/PrivateFolder.h"
#include "support/SafeFile.h"
#include "support/UserAccess.h"
#include "support/qt/Help.h"
#include "support/qt/UserFolders.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/ProgramEnd.h"
#include "support/qt/Regulated.h"
#include "support/qt/Settings.h"
#include "support/qt/SignOnLink.h"
#include "support/qt/UserAuthentDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

#include <QSettings>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

std::string Format(const char* format, const std::string& a = {}, const std::string& b = {},
                   const std::string& c = {}, const std::string& d = {}) {
    char text[2048];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text;
}

const char kWorkingDirectoryKey[] = "Preferences/Working Directory";

} // namespace

void CUserPref::SetDefaultWorkingDirectory(const QString& documents) {
    workingDirectory.clear();
    QString base = documents;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = QDir::tempPath();
        workingDirectory = base + QStringLiteral("/My Data");
        AppMessageBox(MB_ICONINFORMATION,
                      "Unable to read the Documents folder from the system.\nSet %s as the "
                      "working directory instead",
                      workingDirectory.toLocal8Bit().constData());
    } else {
        // Reached as the control program reaches it: never through a
        // documents folder that another account may change.
        workingDirectory = support::qt::DefaultDataFolder(base);
    }
    // The whole path: a fresh account may have no documents folder yet.
    if (!QFileInfo(workingDirectory).isDir() && !QDir().mkpath(workingDirectory)) {
        AppMessageBox(MB_ICONINFORMATION, "can't create %s, check the dir property\n",
                      workingDirectory.toLocal8Bit().constData());
    }
}

CQMViewerApp::CQMViewerApp(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

CMainFrame* CQMViewerApp::MainFrame() const { return m_frame.data(); }

CDataSetWindowList* CQMViewerApp::DataSetWindows() const { return m_windows.data(); }

CQMViewerApp::~CQMViewerApp() {
    if (m_frame) {
        delete m_frame.data();
    }
}

void CQMViewerApp::Audit(const std::string& text) {
    if (m_audit) {
        m_audit->ReportInfo(text);
    }
}

LiveClientThread::Options CQMViewerApp::ReadLiveLink() {
    LiveClientThread::Options options;
    const std::unique_ptr<QSettings> machine = support::qt::MachineSettings(QStringLiteral("Quellmark"));
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const QVariant value = machine->value(QLatin1String(key));
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toString().toStdString();
    };
    const std::optional<std::string> address = text("LiveDataAddress");
    const std::optional<std::string> port = text("LiveDataPort");
    // The same rule as the control program's: either value asks for a port.
    options.tcp = livelink::IsExplicitTcpSetting(address, port);
    options.port = livelink::kDefaultLiveDataPort;
    if (port) {
        const std::string digits = QString::fromStdString(*port).trimmed().toStdString();
        int value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= 65535) {
            options.port = value;
        } else if (!digits.empty()) {
            support::DiagnosticLine() << "Qel-Data: the setting LiveDataPort \"" << digits
                                      << "\" is not a port; " << livelink::kDefaultLiveDataPort
                                      << " is used";
        }
    }
    std::string why;
    options.linkFolder = support::LocalLinkFolder(&why);
    if (options.linkFolder.empty()) {
        support::DiagnosticLine() << "Qel-Data: no private folder for the live link: " << why;
    }
    return options;
}

LiveClientThread::Options CQMViewerApp::HandedLiveLink(const CQMCommandLineInfo& info) {
    LiveClientThread::Options options = ReadLiveLink();
    if (info.linkFolder.empty()) {
        return options;
    }
    std::string why;
    if (!support::IsPrivateFolder(info.linkFolder, geteuid(), &why)) {
        support::DiagnosticLine() << "Qel-Data: the link folder handed over is not taken: " << why;
        return options;
    }
    options.linkFolder = info.linkFolder;
    options.tcp = info.linkPort > 0;
    options.host = options.tcp ? info.linkHost : std::string(livelink::kDefaultLiveDataAddress);
    if (options.tcp) {
        options.port = info.linkPort;
    }
    return options;
}

std::string CQMViewerApp::LinkSwitchesText(const CQMCommandLineInfo& info) {
    std::string text;
    if (!info.linkFolder.empty()) {
        text += std::string("/") + kViewerLinkFolderSwitch + info.linkFolder;
    }
    if (info.linkPort > 0) {
        if (!text.empty()) {
            text += '\n';
        }
        text += std::string("/") + kViewerLinkTcpSwitch + livelink::ComposeAddress(info.linkHost, info.linkPort);
    }
    return text;
}

void CQMViewerApp::LoadWorkingDirectory() {
    {
        const std::unique_ptr<QSettings> settings = support::qt::UserSettings();
        m_pref.workingDirectory = settings->value(QLatin1String(kWorkingDirectoryKey)).toString();
        // The working folder and the launch pad's choices are written back
        // later: a file that cannot take them is said now, once.
        if (!settings->isWritable())
            support::qt::ReportUnsavedPreferences(*settings);
    }
    m_profileRead = true;
    if (m_pref.workingDirectory.isEmpty()) {
        m_pref.SetDefaultWorkingDirectory(
            m_options.documentsFolder.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                : m_options.documentsFolder);
        SaveWorkingDirectory();
    }
}

void CQMViewerApp::SaveWorkingDirectory() {
    support::qt::UserSettings()->setValue(QLatin1String(kWorkingDirectoryKey),
                                          m_pref.workingDirectory);
}

bool CQMViewerApp::Start(const std::vector<std::string>& arguments, int* exitCode) {
    *exitCode = 1;
    // Every box of the viewer carries the viewer's name, and every line it
    // says of its folders begins with it.
    support::SetMessageBoxTitle(kBoxTitle);
    support::SetNoticeProgramName(kBoxTitle);
    // The preferences only where nobody else can put or take them.
    support::qt::KeepPreferencesPrivate();
    m_commandLine = ParseViewerCommandLine(arguments);
    // Every file of the command line opens, each in its window.
    std::vector<std::string> paths;
    for (const std::string& fileName : m_commandLine.fileNames) {
        const std::string path = QFileInfo(QString::fromLocal8Bit(fileName.c_str()))
                                     .absoluteFilePath()
                                     .toLocal8Bit()
                                     .toStdString();
        if (path.size() > support::kMaxMessageText) {
            AppMessageBox(MB_ICONEXCLAMATION, "Error!\n\nThe path of the file is too long:\n%s\n",
                          path.substr(0, 200).c_str());
            return false;
        }
        paths.push_back(path);
    }

    // One viewer per user; "/mi" still brings the running one forward.
    // A start that is to follow a control program's runs hands the running
    // viewer the link that program named.
    m_instance = std::make_unique<ViewerInstance>(m_options.instanceFolder);
    std::optional<std::string> link;
    if (m_commandLine.offline == 0 && !m_commandLine.severalInstances) {
        link = LinkSwitchesText(m_commandLine);
    }
    const ViewerInstance::Outcome outcome =
        m_instance->Acquire(m_commandLine.severalInstances ? std::vector<std::string>() : paths, link);
    if (outcome == ViewerInstance::Outcome::Failed) {
        if (m_instance->Folder().isEmpty()) {
            AppMessageBox(MB_ICONEXCLAMATION,
                          "Error!\n\nThe viewer has no private folder for its lock file:\n%s.\n",
                          m_instance->FolderProblem().c_str());
        } else {
            AppMessageBox(MB_ICONEXCLAMATION, "Error!\n\nThe viewer cannot make its lock file %s.\n",
                          QFile::encodeName(m_instance->LockPath()).constData());
        }
        return false;
    }
    if (outcome != ViewerInstance::Outcome::First && !m_commandLine.severalInstances) {
        *exitCode = 0;
        return false;
    }
    if (outcome == ViewerInstance::Outcome::First) {
        m_instance->SetHandler([this](const QString& handed) { OnInstanceMessage(handed); });
        m_instance->SetLinkHandler([this](const std::string& switches) { OnLinkMessage(switches); });
    }

    // The computer stays awake while the viewer runs: a sleep would cut the
    // live data it follows. Started to follow a run ("/OnLine") it says when
    // the computer cannot be kept awake; otherwise it only tries.
    if (m_commandLine.offline == 0) {
        m_awake.Acquire(QStringLiteral("Qel-Data"),
                        QStringLiteral("Following the live data of a measurement"));
    } else {
        m_awake.TryAcquire(QStringLiteral("Qel-Data"),
                           QStringLiteral("Following the live data of a measurement"));
    }

    QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));

    support::qt::LoadComplianceFlags();
    m_audit = std::make_unique<EventLogReporter>(kAppName);
    Audit(Format("%s initializing.\n", kAppName));

    ComplianceFlags* flags = GetComplianceFlags();
    if (flags->cfrCompliant) {
        // Every event belongs in the trail: a start where it cannot be
        // written says so before anything is done.
        {
            const support::qt::BoxHelpPage help(QStringLiteral("regulated.html#audit-trail"));
            support::TellIfAuditTrailUnwritable("Qel-Data");
        }
        m_signingOn = true;
        m_authenticated = SignOn();
        m_signingOn = false;
        if (!m_authenticated) {
            return false;
        }
    }

    LoadWorkingDirectory();
    // What a program killed while it wrote left in the folders the viewer writes to.
    for (const QString& folder : {support::qt::SharedDataFolder(m_options.documentsFolder), m_pref.workingDirectory})
        support::RemoveLeftoverTemporaryFiles(QFile::encodeName(folder).toStdString());

    const LiveClientThread::Options live = HandedLiveLink(m_commandLine);
    m_frame = new CMainFrame(m_pref.workingDirectory, live.port);
    // The control program that started the viewer, on the link it named;
    // else the user's own, found through the user's link folder.
    m_frame->SetLiveOptions(live);
    m_frame->SetRegulated(flags->cfrCompliant != 0);
    // Live windows are named in the data folder the control program stores in.
    m_frame->SetDataFolder([documents = m_options.documentsFolder] { return support::qt::SharedDataFolder(documents); });
    m_frame->SetTickHandler([this] { OnViewerTick(); });
    // The data-set windows: the list belongs to the launch pad and destroys
    // the windows still open when the launch pad goes.
    m_windows = new CDataSetWindowList(*m_frame);
    // The launch pad's close ends the viewer: the windows that would
    // outlive it (help) go with it.
    connect(m_frame, &CMainFrame::closed, this, [this](const QString& directory) {
        m_frameClosed = true;
        m_pref.workingDirectory = directory;
        support::qt::HideWindowsBeside(m_frame);
        emit ended();
    });
    connect(m_frame, &CMainFrame::aboutRequested, this, [this] {
        CAboutDlg::Product viewer;
        viewer.title = QStringLiteral("About %1").arg(QString::fromLatin1(kAppName));
        viewer.versionText = QStringLiteral("%1 Version %2").arg(QString::fromLatin1(kAppName),
                                                                 QString::fromLatin1(kVersion));
        viewer.description = QStringLiteral(
            "Views, processes and exports the data of the Quellmark circular-dichroism, absorbance, "
            "fluorescence and stopped-flow instruments.");
        viewer.legalText = QStringLiteral("Copyright (C) Orvane Ltd. All rights reserved.");
        CAboutDlg about(viewer, m_frame);
        about.exec();
    });
    if (m_signOn) {
        connect(m_signOn.get(), &support::qt::SignOnLink::connectRequested, m_frame,
                [frame = m_frame] {
                    if (frame) {
                        frame->GoOnline();
                    }
                });
    }
    // Started by the control program as its run begins: the user works
    // there (its run button answers Space), so the launch pad comes up
    // without taking the keyboard focus.
    m_frame->setAttribute(Qt::WA_ShowWithoutActivating, !m_commandLine.linkFolder.empty());
    // Nor does it cover the control program's run panes (its run button and
    // the progress of the run) where the screen has room beside them.
    m_frame->PlaceClearOf(m_frame->RunPanesArea());
    if (m_options.show) {
        m_frame->show();
    }
    // The files of the command line, now that the launch pad exists.
    for (const std::string& path : paths) {
        m_frame->OnOpenWindow(QString::fromLocal8Bit(path.c_str()));
    }
    // Then those handed over while the user signed on, in their order.
    std::deque<QString> waiting;
    waiting.swap(m_handedOver);
    for (const QString& path : waiting) {
        if (!path.isEmpty() && m_frame) {
            m_frame->OnOpenWindow(path);
        }
    }

    m_offline = m_commandLine.offline;
    if (m_offline == 0) {
        QMetaObject::invokeMethod(
            m_frame,
            [frame = m_frame] {
                if (frame) {
                    frame->GoOnline();
                }
            },
            Qt::QueuedConnection);
    }
    m_frame->setWindowTitle(QString::fromLatin1(kAppName));
    if (flags->authenticatedThroughPipe) {
        m_frame->GoOnline();
    }
    *exitCode = 0;
    return true;
}

bool CQMViewerApp::SignOn() {
    const std::string user = support::CurrentAccountName();
    m_signOn = std::make_unique<support::qt::SignOnLink>(support::qt::SignOnLink::Role::Viewer);
    m_signOn->SetPartnerProgram(
        m_options.partnerProgram.isEmpty()
            ? support::qt::SignOnLink::DefaultPartnerProgram(support::qt::SignOnLink::Role::Viewer)
            : m_options.partnerProgram);
    m_signOn->Start();

    bool authenticated = false;
    if (!support::qt::CheckInstallationUserAccess()) {
        AppMessageBox(MB_OK,
                      "Warning!\n\t\t\t\t\t\t\t   The current logged-on user does not belong to "
                      "the group of users that can operate this software.\n\t\t\t\t\t\t\t   Only "
                      "member of the \"Qel-Data Users\" security group can operate this "
                      "software.\n\n\t\t\t\t\t\t\t   Please see your system Administrator.");
    } else {
        // A signed-on control program may vouch for the user.
        QEventLoop wait;
        bool vouched = false;
        bool answered = false;
        m_signOn->RequestVouch([&](bool yes) {
            vouched = yes;
            answered = true;
            wait.quit();
        });
        if (!answered) {
            wait.exec();
        }
        if (vouched) {
            authenticated = true;
        } else if (m_options.signOnDialog) {
            authenticated = m_options.signOnDialog(QString::fromStdString(user));
        } else {
            CUserAuthentDlg dialog;
            dialog.SetUserName(QString::fromStdString(user), true);
            if (m_options.credentialCheck) {
                dialog.SetCredentialCheck(m_options.credentialCheck);
            }
            dialog.exec();
            authenticated = dialog.IsAuthenticated();
        }
    }
    m_signOn->SetSignedOn(authenticated);
    const char* outcome = authenticated ? "authenticated" : "not authenticated";
    Audit(Format("%s '21 CFR Part 11' mode: %s\n\t\t\t\t\t\t\t  The user with logon username: "
                 "'%s' is %s to run the software.\n\n",
                 kAppName, "enabled", user, outcome));
    if (!authenticated) {
        Audit(Format("\t\t\t\t\t\t\t\t  Warning! %s '21 CFR Part 11' mode: is enabled; however, "
                     "the user with\n\t\t\t\t\t\t\t\t  logon username: '%s' is %s to run the "
                     "software.\n\t\t\t\t\t\t\t\t  The software will now close. Contact your "
                     "system administrator.\n",
                     kAppName, user, outcome));
    }
    return authenticated;
}

int CQMViewerApp::EndWithoutDisplay() {
    support::SetMessagePresenter(nullptr);
    support::DiagnosticLine() << kAppName << ": the display has gone; the viewer ends without it";
    if (m_frame) {
        m_frame->StopLiveClient();
    }
    return Shutdown();
}

int CQMViewerApp::Shutdown() {
    if (m_profileRead) {
        // An end that never closed the launch pad (a logout, SIGTERM, the
        // display gone) keeps the folder it shows as a close does.
        if (m_frame && !m_frameClosed)
            m_pref.workingDirectory = m_frame->WorkingDirectory();
        SaveWorkingDirectory();
    }
    if (m_audit) {
        Audit(Format("%s shutting down.", kAppName));
        m_audit->Deregister();
        m_audit.reset();
    }
    m_instance.reset();
    return 0;
}

void CQMViewerApp::AddNotifyWindow(QObject* window, int list) {
    if (list < 0 || list > 2 || !window) {
        return;
    }
    for (const QPointer<QObject>& known : m_notify[list]) {
        if (known == window) {
            return;
        }
    }
    m_notify[list].emplace_back(window);
}

void CQMViewerApp::RemoveNotifyWindow(QObject* window) {
    for (auto& list : m_notify) {
        list.remove_if([window](const QPointer<QObject>& known) { return !known || known == window; });
    }
}

void CQMViewerApp::OnViewerTick() {
    if (!LiveClientInfo().IsDataReady()) {
        return;
    }
    for (const QPointer<QObject>& window : m_notify[2]) {
        if (window) {
            QMetaObject::invokeMethod(window, "OnLiveNewData", Qt::QueuedConnection);
        }
    }
}

void CQMViewerApp::OnLinkMessage(const std::string& switches) {
    if (!m_frame) {
        return;
    }
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start <= switches.size()) {
        const size_t end = std::min(switches.find('\n', start), switches.size());
        if (end > start) {
            arguments.push_back(switches.substr(start, end - start));
        }
        start = end + 1;
    }
    CQMCommandLineInfo handed = ParseViewerCommandLine(arguments);
    // Only the link is taken from a hand-over.
    handed.fileNames.clear();
    m_offline = 0;
    m_frame->FollowLink(HandedLiveLink(handed));
}

void CQMViewerApp::OnInstanceMessage(const QString& path) {
    if (!m_frame) {
        // Before the launch pad exists (the sign-on dialog is up) the file
        // waits for it.
        if (m_signingOn) {
            m_handedOver.push_back(path);
        }
        return;
    }
    // A file whose box is up runs an event loop that takes the next
    // messages: they wait for it, and each is opened in its turn, in the
    // order they came.
    m_handedOver.push_back(path);
    if (m_openingHandedOver) {
        return;
    }
    m_openingHandedOver = true;
    while (!m_handedOver.empty() && m_frame) {
        const QString next = m_handedOver.front();
        m_handedOver.pop_front();
        if (m_frame->isMinimized()) {
            m_frame->showNormal();
        }
        m_frame->show();
        m_frame->raise();
        m_frame->activateWindow();
        if (!next.isEmpty()) {
            m_frame->OnOpenWindow(next);
        }
    }
    m_handedOver.clear();
    m_openingHandedOver = false;
}
