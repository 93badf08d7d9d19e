#pragma once
// The viewer's application object: start-up and shutdown of Qel-Data.
//
// Start-up, in this order: the command line; one viewer per user (a second
// start brings the running viewer forward, hands it the file it was given
// and ends; with "/mi" it only brings it forward and goes on); keeping the
// computer awake (held until the application object goes, so live data are
// followed without a pause); the regulated-mode flags; the audit trail; in
// the regulated mode the access check and the sign-on, vouched for by a signed-on control program or
// given in the sign-on dialog; the profile and the working folder; the
// launch pad with its list of data-set windows; the file of the command
// line, opened (or, already open, raised) in a data-set window once the
// launch pad exists; going on-line for "/OnLine" or after a vouched sign-on.

#include "viewer/app/ViewerCommandLine.h"
#include "viewer/live/LiveClient.h"

#include "support/AuditTrail.h"
#include "support/qt/StayAwake.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CDataSetWindowList;
class CMainFrame;
class ViewerInstance;
namespace support::qt {
class SignOnLink;
}

// The working folder kept in the profile.
class CUserPref {
public:
    virtual ~CUserPref() = default;
    // documents + "/My Data" (created with its parents when missing); without a
    // documents folder the temporary folder's "My Data". Boxes tell what
    // went wrong; the path is kept all the same.
    void SetDefaultWorkingDirectory(const QString& documents);

    QString workingDirectory;
};

class CQMViewerApp : public QObject {
    Q_OBJECT

public:
    static constexpr char kAppName[] = "Qel-Data Viewer";
    static constexpr char kVersion[] = "4.4.2.0";
    // The title of the viewer's message boxes.
    static constexpr char kBoxTitle[] = "Qel-Data";

    struct Options {
        // Folder of the single-instance lock; empty: the user's link folder.
        QString instanceFolder;
        // The documents folder; empty: the system's.
        QString documentsFolder;
        // Shows the launch pad (tests may leave it hidden).
        bool show = true;
        // Replaces the sign-on dialog (tests): answers whether the user
        // signed on.
        std::function<bool(const QString& user)> signOnDialog;
        // Replaces the sign-on dialog's PAM check (tests).
        std::function<bool(const std::string& user, std::string& password)> credentialCheck;
        // The control program that may vouch for the user; empty: the one
        // beside the viewer.
        QString partnerProgram;
    };

    explicit CQMViewerApp(Options options, QObject* parent = nullptr);
    explicit CQMViewerApp(QObject* parent = nullptr) : CQMViewerApp(Options(), parent) {}
    ~CQMViewerApp() override;

    // Runs the start-up with the arguments after the program's name. False
    // when the program is to end: exitCode 0 after a hand-over, else 1.
    bool Start(const std::vector<std::string>& arguments, int* exitCode);
    // Writes the profile, records the end; answers 0.
    int Shutdown();
    // The display has gone and the viewer ends without it, from inside its
    // event loop (see support/UnplannedExit.h): it stops following the
    // control program and shuts down without touching a window; no box is
    // shown. Answers 0.
    int EndWithoutDisplay();

    CMainFrame* MainFrame() const;
    // The launch pad's data-set windows (null before the launch pad exists).
    CDataSetWindowList* DataSetWindows() const;
    const CQMCommandLineInfo& CommandLine() const { return m_commandLine; }
    const CUserPref& UserPref() const { return m_pref; }
    int Offline() const { return m_offline; }
    bool IsAuthenticated() const { return m_authenticated; }

    // The working folder in the profile: read (made and stored when empty)
    // and written back.
    void LoadWorkingDirectory();
    void SaveWorkingDirectory();

    // How the viewer reaches its user's own control program: the user's
    // link folder (the program's socket and credential), and the port of
    // the explicit TCP setting when the machine-wide "LiveDataAddress" or
    // "LiveDataPort" has a value (as the control program decides).
    static LiveClientThread::Options ReadLiveLink();
    // The link to follow for a command line: the one the control program
    // handed over ("/LinkFolder=", "/LinkTcp="), else ReadLiveLink's. A
    // handed folder that is not this user's own private folder is not
    // taken (a diagnostic line says why).
    static LiveClientThread::Options HandedLiveLink(const CQMCommandLineInfo& info);
    // The link switches of a command line, one a line, as a second start
    // hands them to the running viewer.
    static std::string LinkSwitchesText(const CQMCommandLineInfo& info);

    // Windows told about new live data on each tick (list 0, 1 or 2). Each
    // is called "OnLiveNewData" (queued) while the live data-ready flag is
    // set; windows that have gone are skipped.
    void AddNotifyWindow(QObject* window, int list);
    void RemoveNotifyWindow(QObject* window);
    void OnViewerTick();

    // A message of a second viewer: bring the launch pad forward and open
    // the file it names, if any.
    void OnInstanceMessage(const QString& path);
    // A second start that was to follow a control program's runs: the
    // launch pad follows the link it names (its link switches, one a line).
    void OnLinkMessage(const std::string& switches);

signals:
    // The launch pad has closed, whatever other windows were open: the
    // caller leaves the event loop and runs Shutdown.
    void ended();

private:
    bool SignOn();
    void Audit(const std::string& text);

    Options m_options;
    CQMCommandLineInfo m_commandLine;
    int m_offline = 1;
    CUserPref m_pref;
    bool m_profileRead = false;
    // The launch pad reported its close (and the working directory with it).
    bool m_frameClosed = false;
    bool m_authenticated = true;
    std::unique_ptr<ViewerInstance> m_instance;
    support::qt::StayAwake m_awake;
    std::unique_ptr<EventLogReporter> m_audit;
    std::unique_ptr<support::qt::SignOnLink> m_signOn;
    QPointer<CMainFrame> m_frame;
    // Files handed over by other starts, waiting for the one being opened.
    std::deque<QString> m_handedOver;
    bool m_openingHandedOver = false;
    // The user signs on: files handed over meanwhile wait in m_handedOver
    // for the launch pad made after it.
    bool m_signingOn = false;
    QPointer<CDataSetWindowList> m_windows;
    std::list<QPointer<QObject>> m_notify[3];
};
