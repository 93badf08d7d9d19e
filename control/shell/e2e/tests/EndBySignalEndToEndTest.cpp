// The system or the user ends the control program - SIGTERM at a shutdown
// or from a service manager, SIGHUP at a logout, SIGINT from Ctrl+C in the
// terminal that started it - and the program ends as its Exit ends it, without a question: a running run is stored marked "Not
// completed.", the devices are shut down and the program's temporary files
// go. The first test drives the application object in this program during
// a run; the second starts the real program as a process of its own, on a
// folder of its own, and sends it the signals. Both start with what a
// program killed while it stored left in the data folder, which the start
// removes. The last test takes the display away from both programs during
// a run, which ends them as well.

#include "EmulatedProgram.h"
#include "SpectrumRun.h"
#include "PaneFactory.h"

#include "shell/qt/ZirvanXPView.h"

#include "datamodel/DataStore.h"
#include "support/qt/EndSignals.h"

#include <testmain/XvfbTestMain.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using programtest::WaitFor;

using programtest::FreePort;

// A pid no process holds: a child's that has ended and been reaped.
pid_t EndedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// What the safe writer of a program killed while it stored leaves: its
// temporary file beside the runs.
std::string PutKilledWritersFile(const QString& folder) {
    QDir().mkpath(folder);
    const std::string path =
        folder.toStdString() + "/.Spec00000.dsx." + std::to_string(EndedPid()) + "-0.tmp";
    std::ofstream(path, std::ios::binary) << "QelBinaryX half a run";
    return path;
}

bool HasRemarkAfterSignal(const DataStore& store, const std::string& text) {
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i)
        if (store.remarks[i] == text)
            return true;
    return false;
}

bool HasAuditRecord(const support::ScopedAuditCapture& audit, const std::string& text) {
    for (const auto& record : audit.Records())
        if (record.text.find(text) != std::string::npos)
            return true;
    return false;
}

class EndBySignalDuringARun : public ::testing::TestWithParam<int> {};

TEST_P(EndBySignalDuringARun, TheRunIsStoredNotCompletedAndTheProgramShutsDown) {
    const int signal = GetParam();
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    programtest::EmulatedInstallation installation;
    const QString dataFolder = installation.Path(QStringLiteral("home/Documents/My Data"));
    const std::string leftover = PutKilledWritersFile(dataFolder);
    const int port = FreePort();
    ASSERT_GT(port, 0);
    installation.Write(QStringLiteral("/usr/bin/true"), {{"LiveDataPort", port}}, {{"DataFolder", dataFolder}});

    programtest::EmulatedProgram program;
    // The bound is the test's own: the watchdog must not end the test program.
    support::qt::EndSignals endSignals(std::chrono::minutes(5));
    ASSERT_TRUE(endSignals.Install());
    CZirvanXPApp& app = program.App();
    QObject::connect(&endSignals, &support::qt::EndSignals::endRequested, &app,
                     [&app](int) { app.EndWithoutAsking(); });
    ASSERT_TRUE(program.Start()) << program.Boxes();
    EXPECT_FALSE(fs::exists(leftover)) << "the start leaves a killed writer's file in the data folder";
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    CZirvanXPView* view = frame->View();
    InstallPanes(*view);
    FitFrameToPanes(*frame);
    ASSERT_TRUE(programtest::StartASpectrumRun(*frame, 5)) << program.Boxes();

    ASSERT_EQ(::kill(::getpid(), signal), 0);
    ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 60000)) << program.Boxes();
    EXPECT_EQ(endSignals.Requested(), signal);
    EXPECT_EQ(program.Presenter().Count(), 0u) << "a question was asked\n" << program.Boxes();
    EXPECT_EQ(app.Shutdown(), 0);

    DataStore run;
    ASSERT_TRUE(run.Load((dataFolder + "/Spec00000.dsx").toStdString())) << "the run was not stored";
    EXPECT_TRUE(HasRemarkAfterSignal(run, "#Warning: Not completed."));
    // The closing steps ran: the devices were switched off and let go.
    EXPECT_TRUE(HasAuditRecord(program.Audit(), "Quellmark shut down."));
    EXPECT_TRUE(QDir(program.TempPath() + "/Quellmark")
                    .entryList({QStringLiteral("templ*.dsa"), QStringLiteral("tmp*.dsx")}, QDir::Files)
                    .isEmpty());
}

// The real program in a process of its own, with its own home, settings,
// temporary, state and runtime folders, on KORALSIM placed beside it as an
// installation places it. The process ends before its folders go.
// A shutdown or a service manager; Ctrl+C in the terminal.
INSTANTIATE_TEST_SUITE_P(SigtermAndSigint, EndBySignalDuringARun, ::testing::Values(SIGTERM, SIGINT));

class ChildProgram {
public:
    // display: the X display it runs on; empty: the offscreen platform.
    explicit ChildProgram(int port, QString display = {}) : m_port(port), m_display(std::move(display)) {
        // The program and the emulator beside it in the build's folder (a
        // hard link is had there); the rest where socket paths stay short.
        m_bin = std::make_unique<QTemporaryDir>(QStringLiteral(QM_SCREEN_OUT_DIR "/endbysignal-XXXXXX"));
        m_root = std::make_unique<QTemporaryDir>();
        const QString root = m_root->path();
        for (const char* sub : {"home/Documents/My Data", "config/Orvane Ltd", "system/Orvane Ltd", "state",
                                "tmp", "run"})
            QDir().mkpath(root + "/" + sub);
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Place(QStringLiteral(QM_CONTROL_PROGRAM), m_bin->path() + "/Quellmark");
        Place(QStringLiteral(QM_KORALSIM_PATH), m_bin->path() + "/libKORALSIM.so");
        fs::copy(QM_EMULATED_CONFIG_DIR, (root + "/quelldir").toStdString(), fs::copy_options::recursive);
        {
            QSettings machine(root + "/system/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
            machine.setValue("ConfigDir", root + "/quelldir/Config");
            machine.setValue("DevicesDir", root + "/quelldir/Config/Devices");
            machine.setValue("QelDataApp", QStringLiteral("/usr/bin/true"));
            machine.setValue("StartInEmulator", 1);
            machine.setValue("LiveDataPort", port);
        }
        {
            QSettings user(root + "/config/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
            user.setValue("Preferences/StartInEmulator", 1);
            user.setValue("DataFolder", DataFolder());
        }
    }

    QString DataFolder() const { return m_root->path() + "/home/Documents/My Data"; }
    QString TempFolder() const { return m_root->path() + "/tmp/Quellmark"; }
    QString StateFolder() const { return m_root->path() + "/state/Quellmark"; }
    QString RuntimeFolder() const { return m_root->path() + "/run"; }

    // The user's environment the program runs in (a viewer of the same
    // user runs in it too).
    QProcessEnvironment Environment() const {
        const QString root = m_root->path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/home/.local/share");
        env.insert("XDG_STATE_HOME", root + "/state");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        env.insert("TMPDIR", root + "/tmp");
        env.insert("QM_MACHINE_SETTINGS", root + "/system");
        if (m_display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", m_display);
        }
        env.remove("QM_TEST_SETTINGS_ROOT");
        // What is asked here is how the program ends, not what it keeps.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        return env;
    }

    bool Start() {
        m_process.setProcessEnvironment(Environment());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_bin->path() + "/Quellmark", {});
        return m_process.waitForStarted(30000);
    }

    // Up: its live-data server listens, the last step of its start-up.
    bool WaitUp(int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms && m_process.state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            if (probe.waitForConnected(500))
                return true;
            m_process.waitForFinished(200);
        }
        return false;
    }

    void Signal(int signal) { ::kill(static_cast<pid_t>(m_process.processId()), signal); }
    qint64 Pid() const { return m_process.processId(); }

    // Waits for the end (bounded); kills a program that does not end.
    bool WaitEnded(int ms) {
        if (m_process.waitForFinished(ms))
            return true;
        m_process.kill();
        m_process.waitForFinished(10000);
        return false;
    }
    bool EndedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int ExitCode() const { return m_process.exitCode(); }
    std::string Output() { return QString::fromLocal8Bit(m_process.readAll()).toStdString(); }

private:
    // A hard link where the folders allow it, else a copy.
    static void Place(const QString& from, const QString& to) {
        std::error_code ec;
        fs::create_hard_link(from.toStdString(), to.toStdString(), ec);
        if (ec)
            fs::copy_file(from.toStdString(), to.toStdString(), ec);
    }

    int m_port;
    QString m_display;
    std::unique_ptr<QTemporaryDir> m_bin;
    std::unique_ptr<QTemporaryDir> m_root;
    QProcess m_process;
};

class EndBySignalOfTheSystem : public ::testing::TestWithParam<int> {};

TEST_P(EndBySignalOfTheSystem, TheProgramEndsItsOwnWay) {
    {
        const int signal = GetParam();
        const int port = FreePort();
        ASSERT_GT(port, 0);
        ChildProgram program(port);
        const std::string leftover = PutKilledWritersFile(program.DataFolder());
        ASSERT_TRUE(program.Start()) << signal;
        ASSERT_TRUE(program.WaitUp(90000)) << signal << "\n" << program.Output();
        EXPECT_FALSE(fs::exists(leftover)) << "the start leaves a killed writer's file in the data folder";
        const std::string mark =
            program.TempFolder().toStdString() + "/instance-" + std::to_string(program.Pid()) + ".lock";
        EXPECT_TRUE(fs::exists(mark)) << mark;

        program.Signal(signal);
        ASSERT_TRUE(program.WaitEnded(20000)) << signal << ": the program did not end\n" << program.Output();
        // Not ended by the signal itself, nor by the bound of its closing steps.
        EXPECT_TRUE(program.EndedNormally()) << signal << ": ended by the signal\n" << program.Output();
        EXPECT_EQ(program.ExitCode(), 0) << signal << "\n" << program.Output();
        EXPECT_FALSE(fs::exists(mark)) << "the instance mark stays";
        EXPECT_TRUE(QDir(program.TempFolder())
                        .entryList({QStringLiteral("templ*.dsa"), QStringLiteral("tmp*.dsx")}, QDir::Files)
                        .isEmpty());
    }
}

// A shutdown or a service manager; a logout; Ctrl+C in the terminal.
INSTANTIATE_TEST_SUITE_P(SigtermSighupAndSigint, EndBySignalOfTheSystem,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT));

// ---- The display goes ---------------------------------------------------------

// xdotool on display; its output, "" when it failed.
QString XDoTool(const QString& display, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Every entry of a folder but its subfolders (sockets too).
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// Starts a spectrum from the keyboard, as a user does: the sequencer's
// Kinetics (Alt+K), back up to Spectrum, on to the run button, Space.
void PressAcquire(const QString& display, const QString& window) {
    XDoTool(display, {QStringLiteral("windowfocus"), window});
    for (const char* key : {"alt+k", "Up", "Tab", "space"}) {
        programtest::WaitAReactionTime();
        XDoTool(display, {QStringLiteral("key"), QString::fromLatin1(key)});
    }
}

// The display goes during a run (the X server ends before the programs at a
// logout, a remote desktop's connection drops), while the viewer follows
// the run: both programs end their own way without it. The run is stored
// once, marked "Not completed.", the closing steps run (the detector high
// voltages off), no file of either program is left, and neither crashes.
// Both programs run as processes of their own on an X server of their own.
TEST(EndByLostDisplay, BothProgramsEndTheirOwnWayDuringARun) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    pid_t server = -1;
    const QString display = QString::fromStdString(qmtest::StartXvfb(server));
    ASSERT_FALSE(display.isEmpty());
    const auto endServer = [&server] {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
            server = -1;
        }
    };
    struct EndAtLast {
        std::function<void()> end;
        ~EndAtLast() { end(); }
    } serverGoes{endServer};

    const int port = FreePort();
    ASSERT_GT(port, 0);
    ChildProgram program(port, display);
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitUp(90000)) << program.Output();
    QProcess viewer;
    viewer.setProcessEnvironment(program.Environment());
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.setWorkingDirectory(program.DataFolder());
    viewer.start(QStringLiteral(QM_VIEWER_PROGRAM), {QStringLiteral("/OnLine")});
    ASSERT_TRUE(viewer.waitForStarted(30000));
    struct ViewerGoes {
        QProcess& process;
        ~ViewerGoes() {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    } viewerGoes{viewer};

    // The main window, its start-up over (no busy mark in its title).
    QString window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = XDoTool(display, {QStringLiteral("search"), QStringLiteral("--name"),
                                       QStringLiteral("^Qel-Data Quellmark")})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty() &&
                   !XDoTool(display, {QStringLiteral("getwindowname"), window}).contains(QLatin1Char('^'));
        },
        60000))
        << program.Output();
    // The run goes once its backup is there; the viewer follows it in a
    // window of the run's name.
    const QString backup = QStringLiteral("tmp*-p%1.dsx").arg(program.Pid());
    bool going = false;
    for (int press = 0; press < 3 && !going; ++press) {
        PressAcquire(display, window);
        going = WaitFor([&] { return !QDir(program.StateFolder()).entryList({backup}, QDir::Files).isEmpty(); },
                        20000);
    }
    ASSERT_TRUE(going) << "no run started\n" << program.Output();
    ASSERT_TRUE(WaitFor(
        [&] {
            return !XDoTool(display, {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Spec00000")})
                        .isEmpty();
        },
        60000))
        << "the viewer does not follow the run\n"
        << viewer.readAll().toStdString();

    endServer();
    ASSERT_TRUE(program.WaitEnded(60000)) << "the program did not end\n" << program.Output();
    const std::string output = program.Output();
    EXPECT_TRUE(program.EndedNormally()) << output;
    EXPECT_EQ(program.ExitCode(), 0) << output;
    EXPECT_NE(output.find("the closing steps have run"), std::string::npos) << output;
    ASSERT_TRUE(viewer.waitForFinished(60000)) << "the viewer did not end";
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << viewer.readAll().toStdString();
    EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAll().toStdString();

    // Stored once, as a stop stores it.
    const QStringList runs = QDir(program.DataFolder()).entryList({QStringLiteral("*.dsx")}, QDir::Files);
    EXPECT_EQ(runs, QStringList{QStringLiteral("Spec00000.dsx")});
    DataStore run;
    ASSERT_TRUE(run.Load((program.DataFolder() + "/Spec00000.dsx").toStdString())) << "the run was not stored";
    EXPECT_TRUE(HasRemarkAfterSignal(run, "#Warning: Not completed."));
    // Nothing of either program is left: no lock, instance mark, socket,
    // link credential, run panes, template or backup of the run.
    for (const QString& name : FilesIn(program.TempFolder()))
        EXPECT_TRUE(name.startsWith(QLatin1String("CalTempr"))) << "left in the temporary folder: "
                                                                 << name.toStdString();
    EXPECT_TRUE(QDir(program.StateFolder()).entryList({backup, QStringLiteral("instance-*")}, QDir::Files).isEmpty())
        << FilesIn(program.StateFolder()).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(FilesIn(program.RuntimeFolder() + "/quellmark").isEmpty())
        << FilesIn(program.RuntimeFolder() + "/quellmark").join(QLatin1Char(' ')).toStdString();
}

} // namespace
