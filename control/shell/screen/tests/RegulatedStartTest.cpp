// The control program's start-up in the regulated mode on KORALSIM: the
// sign-on (PAM through pam_matrix, the service password) and the handshake
// with the sign-on peer, which plays the viewer as a process of its own.
// Outside the regulated mode no pipe is opened.

#include "EmulatedProgram.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/ControlSignOn.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPApp.h"

#include "eu/Instrument.h"
#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "support/SignOn.h"
#include "support/UserAccess.h"
#include "support/qt/AdminAuthDlg.h"
#include "support/qt/Regulated.h"
#include "support/qt/UserAuthentDlg.h"

#include "../../../../support/tests/PamTestFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using programtest::WaitFor;

// The text may be any part of a record, and case counts; where the record stands in the capture
// does not matter.
bool Audited(const support::ScopedAuditCapture& audit, const std::string& text) {
    for (const auto& record : audit.Records())
        if (record.text.find(text) != std::string::npos)
            return true;
    return false;
}

// The sign-on peer as the viewer, with the lines it printed.
class ViewerPeer {
public:
    // The peer's standard output is kept for the test to read, while its errors go straight to the
    // test's own standard error. The slot is connected before the process starts. Only whole lines
    // are taken: half a line stays in the process's buffer until its newline has come.
    ViewerPeer(const QString& user) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
        });
        m_process.start(QStringLiteral(QM_SIGNON_PEER_PATH),
                        {QCoreApplication::applicationFilePath(), user});
    }
    // A peer still running is asked to quit and has 2 s to do so before it is killed. The second
    // wait collects a killed process, so that QProcess is not destroyed with its child running;
    // after an orderly end it returns at once.
    ~ViewerPeer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(2000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // Matches a whole trimmed line. Lines are never dropped from the list, so one printed before
    // the call counts too, and a second copy of the same line cannot be told from the first. The
    // leading :: reaches the polling helper, which this member's name would otherwise hide.
    bool WaitFor(const QString& line, int ms = 5000) {
        return ::WaitFor([&] { return m_lines.contains(line); }, ms);
    }
    // The caller supplies the newline that ends a command. QProcess buffers the bytes, so the call
    // does not wait for the peer to act on them; follow it with WaitFor.
    void Send(const char* command) { m_process.write(command); }

private:
    QProcess m_process;
    QStringList m_lines;
};

// An installation on a copy of the emulated instrument's configuration,
// its sockets in a runtime folder of its own.
class RegulatedStart : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(QM_EMULATED_CONFIG_DIR, m_root.path().toStdString(),
                              std::filesystem::copy_options::recursive);
        const QString settingsRoot = qEnvironmentVariable("QM_TEST_SETTINGS_ROOT");
        m_machineFile = settingsRoot + "/system/Orvane Ltd/Quellmark.conf";
        m_userFile = settingsRoot + "/user/Orvane Ltd/Quellmark.conf";
        // Both QSettings objects are local, so their values are on disk at the latest when SetUp
        // returns, before a test body builds the program.
        QSettings machine(m_machineFile, QSettings::IniFormat);
        machine.setValue("ConfigDir", m_root.path() + "/Config");
        machine.setValue("DevicesDir", m_root.path() + "/Config/Devices");
        machine.setValue("QelDataApp", QStringLiteral(QM_SIGNON_PEER_PATH));
        QSettings user(m_userFile, QSettings::IniFormat);
        user.setValue("Preferences/StartInEmulator", 1);
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Set before any program is built: LinkSockets looks below this folder, and so sees no
        // socket of a program outside the test.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        // These are states of the whole process, which an earlier test may have left set.
        ResetComplianceFlags();
        SetCurrentUserName({});
        Instrument::ResetProcessState();
        m_options.tempBase = m_temp.path();
        m_options.stateBase = m_temp.path() + QStringLiteral("/state");
        m_options.emulatorPath = QM_KORALSIM_PATH;
        m_options.settleMs = 50;
    }
    void TearDown() override {
        // The regulated switch and the access list lie outside the fixture's temporary folders, so
        // they do not vanish with them and would reach the next test.
        auto maker = support::qt::MakerSettings();
        maker->remove(QStringLiteral("CFRCompliant"));
        maker->sync();
        QFile::remove(support::qt::AccessListPath());
        QFile::remove(m_machineFile);
        QFile::remove(m_userFile);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        ResetComplianceFlags();
    }
    void SetRegulated(bool on) {
        auto maker = support::qt::MakerSettings();
        maker->setValue(QStringLiteral("CFRCompliant"), on ? 1 : 0);
        // Writes the switch out at once; call this before Start.
        maker->sync();
    }
    // The sockets in the private link folder.
    QStringList LinkSockets() const {
        // Qt lists sockets as system entries, so without QDir::System they would be left out. A
        // folder that was never made gives an empty list as well.
        return QDir(m_runtime.path() + "/quellmark")
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_root, m_runtime, m_temp;
    QString m_machineFile, m_userFile;
    QByteArray m_oldRuntime;
    CZirvanXPApp::Options m_options;
    // Declared before m_installed, which holds its address, and therefore destroyed after it.
    support::RecordingPresenter m_presenter;
    support::ScopedMessagePresenter m_installed{&m_presenter};
    support::ScopedAuditCapture m_audit;
};

TEST_F(RegulatedStart, SignsOnAndShakesHandsWithTheViewerBothWays) {
    if (testsupport::PamMatrixModule().empty())
        GTEST_SKIP() << "pam_matrix (package libpam-wrapper) is not installed";
    // The same lower-case name goes into the PAM account line, the access list and the audit texts
    // expected below.
    const std::string me = support::LowerCaseAscii(support::CurrentAccountName());
    testsupport::PamTestFolder accounts(me + ":Secret-1:quellmark\n");
    SetRegulated(true);
    {
        // The block closes the file, and so flushes the name into it, before the program starts.
        QDir().mkpath(QFileInfo(support::qt::AccessListPath()).absolutePath());
        QFile acl(support::qt::AccessListPath());
        ASSERT_TRUE(acl.open(QIODevice::WriteOnly));
        acl.write(QByteArray::fromStdString(me + "\n"));
    }

    // The viewer runs first, so that the control program's request reaches it.
    ViewerPeer viewer(QString::fromStdString(me));
    ASSERT_TRUE(viewer.WaitFor(QStringLiteral("ready")));

    // The user answers the sign-on dialog (and, as an administrator, the
    // service-password dialog) when it comes up.
    int signOns = 0, servicePasswords = 0;
    // Start does not return while a modal dialog waits for its answer, so the answers come from a
    // timer that fires inside the dialog's own event loop.
    QTimer user;
    user.setInterval(50);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer ticks every 50 ms, also while a password is being checked; without the
        // IsChecking test a later tick would log on a second time.
        if (auto* dialog = qobject_cast<CUserAuthentDlg*>(modal);
            dialog && !dialog->IsChecking() && dialog->AgreeBox()->isEnabled()) {
            ++signOns;
            // The check still goes through the real VerifyLogon, but against the test's PAM
            // folder. The service name must equal the third field of the account line,
            // "quellmark".
            dialog->SetCredentialCheck([&accounts](const std::string& name, std::string& pw) {
                return support::VerifyLogon(name, pw, {"quellmark", accounts.ServiceFolder()}) ==
                       support::SignOnResult::Accepted;
            });
            dialog->AgreeBox()->setChecked(true);
            dialog->OnAgree();
            dialog->PasswordEdit()->setText(QStringLiteral("Secret-1"));
            dialog->OnLogOn();
        } else if (auto* service = qobject_cast<CAdminAuthDlg*>(modal);
                   service && !service->IsChecking()) {
            ++servicePasswords;
            service->SetPasswordCheck([](const std::string& typed) { return typed == "svc"; });
            service->PasswordEdit()->setText(QStringLiteral("svc"));
            service->accept();
        }
    });
    user.start();

    AppServices services;
    CZirvanXPApp app(services, m_options);
    bool started = false, failed = false;
    QObject::connect(&app, &CZirvanXPApp::started, [&] { started = true; });
    QObject::connect(&app, &CZirvanXPApp::failed, [&] { failed = true; });
    int code = -1;
    ASSERT_TRUE(app.Start(&code)) << (m_presenter.Count() ? m_presenter.Boxes()[0].text : "");
    user.stop();
    EXPECT_GE(signOns, 1);
    // Whether the account is an administrator depends on the machine, so the test demands the
    // service-password dialog exactly when the flag is set.
    EXPECT_EQ(servicePasswords > 0, GetComplianceFlags()->administrator != 0);
    ControlSignOn* handshake = app.SignOnHandshake();
    ASSERT_NE(handshake, nullptr);
    EXPECT_TRUE(LinkSockets().contains(QStringLiteral("ControlPanelPipe_OUT")))
        << LinkSockets().join(' ').toStdString();

    // The control program asked, the viewer vouched for the same user.
    EXPECT_TRUE(viewer.WaitFor(QStringLiteral("answered 1")));
    // The audit record and the flag are read only after the handshake has stopped waiting.
    ASSERT_TRUE(WaitFor([&] { return !handshake->IsWaiting(); }, 3000));
    EXPECT_EQ(GetComplianceFlags()->authenticatedThroughPipe, 1);
    EXPECT_TRUE(Audited(m_audit, "Quellmark: Qel-Data vouched for user '" + me + "'."));

    // The end of the start-up asks the vouching viewer to connect.
    ASSERT_TRUE(WaitFor([&] { return started || failed; }, 90000));
    ASSERT_TRUE(started) << (m_presenter.Count() ? m_presenter.Boxes()[0].text : "");
    EXPECT_TRUE(viewer.WaitFor(QStringLiteral("connect")));
    EXPECT_TRUE(handshake->ConnectRequested());
    // One viewer peer runs, hence a count of 1.
    EXPECT_TRUE(Audited(m_audit, "Quellmark: Qel-Data was asked to connect (1 program(s) reached)."));

    // The viewer asks in turn: the control program vouches for its user.
    viewer.Send("ask\n");
    EXPECT_TRUE(viewer.WaitFor(QStringLiteral("vouched 1")));
    EXPECT_TRUE(Audited(m_audit, "Quellmark: The sign-on request of Qel-Data was answered for user '" +
                                     me + "'."));

    // Turns off the question that closing would ask; it is set back below because later tests
    // share the flag.
    ConfirmExit() = false;
    EXPECT_TRUE(app.MainFrame()->close());
    EXPECT_EQ(app.Shutdown(), 0);
    ConfirmExit() = true;
    // Asked of the program afresh; the handshake pointer taken earlier is not used after Shutdown.
    EXPECT_EQ(app.SignOnHandshake(), nullptr);
    // The pipes are gone with the program: the viewer's request is answered by nobody.
    viewer.Send("ask\n");
    // The earlier "vouched 1" is still in the list, so only the differing 0 shows that this is the
    // answer to the second request.
    EXPECT_TRUE(viewer.WaitFor(QStringLiteral("vouched 0")));
}

TEST_F(RegulatedStart, ANonRegulatedStartOpensNoPipe) {
    SetRegulated(false);
    // Ten minutes instead of the 50 ms from SetUp, so Shutdown comes long before this time is
    // over.
    m_options.settleMs = 600000; // the instrument is not needed
    AppServices services;
    CZirvanXPApp app(services, m_options);
    int code = -1;
    ASSERT_TRUE(app.Start(&code)) << (m_presenter.Count() ? m_presenter.Boxes()[0].text : "");
    EXPECT_EQ(app.SignOnHandshake(), nullptr);
    // Looked at right after Start, the point at which the regulated test already finds its pipe.
    EXPECT_TRUE(LinkSockets().isEmpty()) << LinkSockets().join(' ').toStdString();
    EXPECT_EQ(app.Shutdown(), 0);
}

} // namespace
