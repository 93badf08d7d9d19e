// The control program runs a CD scan on KORALSIM while the viewer, started
// as "Qel-Data /OnLine" with another folder as its working folder, follows
// it: the viewer opens its live window, draws the
// points while the run goes on, and at the end takes the file the control
// program stored as its own (title = the file's path, no save dialog, the
// file untouched). The file reads back equal to the control program's run.
//
// Further cases: a run started half a second after a stopped one (a new
// window, no box or file dialog), and a kinetics trace paused and resumed
// (the window ends holding the stored file).
//
// The control program is this test program (its application object, its
// panes, its live-data server on a free port); the viewer is a process of
// its own on the same virtual X server, seen from here through the X
// server's window list and grabs of its windows.

#include "EmulatedProgram.h"
#include "PaneFactory.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPApp.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"
#include "shell/livedata/LiveDataServer.h"

#include "acquisition/LivePointTable.h"
#include "datamodel/DataStore.h"
#include "eu/Instrument.h"
#include "support/AuditTrail.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using programtest::WaitFor;

// A port nobody listens on at the moment.
// Points this process's $XDG_RUNTIME_DIR at folder while it lives: the
// control program of the test and the viewer it starts run for one user,
// and meet in that user's runtime folder.
class SharedRuntimeFolder {
public:
    explicit SharedRuntimeFolder(const QString& folder)
        : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), m_old(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", folder.toLocal8Bit());
    }
    ~SharedRuntimeFolder() {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    SharedRuntimeFolder(const SharedRuntimeFolder&) = delete;
    SharedRuntimeFolder& operator=(const SharedRuntimeFolder&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

using programtest::FreePort;

// A top-level window of the X server.
struct XWindow {
    QString id; // "0x..."
    QString title;
    QString className;
    int width = 0, height = 0;
};

// Runs an X utility on the test's display; its output, "" when it failed.
QString RunXTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The viewer's top-level windows that are shown (class "Qel-Data Viewer").
std::vector<XWindow> ViewerWindows() {
    static const QRegularExpression line(
        QStringLiteral("^\\s+(0x[0-9a-f]+) \"(.*)\": \\(\"[^\"]*\" \"([^\"]*)\"\\)\\s+(\\d+)x(\\d+)"));
    std::vector<XWindow> windows;
    const QString tree = RunXTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (const QString& text : tree.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || m.captured(3) != QLatin1String("Qel-Data Viewer"))
            continue;
        const QString state = RunXTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
        if (!state.contains(QLatin1String("Map State: IsViewable")))
            continue;
        windows.push_back({m.captured(1), m.captured(2), m.captured(3), m.captured(4).toInt(),
                           m.captured(5).toInt()});
    }
    return windows;
}

QString Describe(const std::vector<XWindow>& windows) {
    QStringList names;
    for (const XWindow& w : windows)
        names << QStringLiteral("%1 \"%2\" %3x%4").arg(w.id, w.title).arg(w.width).arg(w.height);
    return names.join(QStringLiteral("; "));
}

// A frame's title for path; a maximised plot window adds its own title to
// it ("path - [name]").
bool IsTitleOf(const QString& title, const QString& path) {
    return title == path || title.startsWith(path + QStringLiteral(" - ["));
}

// Pixels of the first trace colour (red) in a grab of an X window.
int TracePixels(const QString& id, QImage* keep = nullptr) {
    bool ok = false;
    const WId window = id.toULongLong(&ok, 16);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!ok || screen == nullptr)
        return 0;
    const QImage image = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
    if (keep != nullptr)
        *keep = image;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 ? 1 : 0;
        }
    return count;
}

// Every value of every property, in layout order.
std::vector<float> AllValues(DataStore& store) {
    std::vector<float> out;
    for (int k = 0; k < store.dimensions[0].GetCount(); ++k) {
        store.SetDimensionPosition(0, k);
        for (int p = 0; p < store.GetPropertyCount(); ++p) {
            store.SetCurrentProperty(p);
            out.push_back(store.CurrentValue());
        }
    }
    return out;
}

using programtest::AllBoxes;

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The viewer as a process of this test, ended by its own id at the end.
class ViewerProcess {
public:
    ~ViewerProcess() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    void Start(const QString& workingFolder, const QProcessEnvironment& environment) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workingFolder);
        m_process.start(QStringLiteral(QM_VIEWER_PROGRAM), {QStringLiteral("/OnLine")});
    }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }
    // What the viewer wrote so far (its diagnostics), for failure messages.
    std::string Output() {
        m_output += m_process.readAll();
        return m_output.toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST(LiveViewerEndToEnd, TheViewerFollowsACdScanAndEndsWithTheStoredFile) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";

    // An installation on a copy of the emulated instrument's configuration,
    // its live-data server on the user's own socket (the default), one data
    // folder for both programs.
    programtest::EmulatedInstallation installation;
    const QString dataFolder = installation.Path(QStringLiteral("My Data"));
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString settingsRoot = qEnvironmentVariable("QM_TEST_SETTINGS_ROOT");
    // The viewer is started here, not by the run.
    installation.Write(QStringLiteral("/usr/bin/true"), {}, {{"DataFolder", dataFolder}});
    // The viewer's own settings and link folders, apart from any other viewer.
    const QString viewerConfig = installation.Path(QStringLiteral("viewer-config"));
    const QString viewerLinks = installation.Path(QStringLiteral("viewer-links"));
    ASSERT_TRUE(QDir().mkpath(viewerLinks));
    QFile::setPermissions(viewerLinks, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The viewer last browsed another folder; the data folder is the
    // control program's setting, which the viewer reads as its user.
    const QString browsed = installation.Path(QStringLiteral("Browsed"));
    ASSERT_TRUE(QDir().mkpath(browsed));
    {
        QSettings viewer(viewerConfig + "/Orvane Ltd/Qel-Data Viewer.conf", QSettings::IniFormat);
        viewer.setValue("Preferences/Working Directory", browsed);
        QSettings control(viewerConfig + "/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
        control.setValue("DataFolder", dataFolder);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_MACHINE_SETTINGS"), settingsRoot + "/system");
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), viewerConfig);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), viewerLinks);
    environment.insert(QStringLiteral("QM_VIEWER_INSTANCE_DIR"), viewerLinks);
    const SharedRuntimeFolder oneUser(viewerLinks);

    // The control program up on the emulator with its panes.
    programtest::EmulatedProgram program;
    const support::RecordingPresenter& presenter = program.Presenter();
    ASSERT_TRUE(program.Start()) << program.Boxes();
    CZirvanXPApp& app = program.App();
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    CZirvanXPView* view = frame->View();
    InstallPanes(*view);
    LiveDataServer* server = view->LiveServer();
    ASSERT_NE(server, nullptr);
    // Found by the viewer in the user's runtime folder.
    ASSERT_EQ(QString::fromStdString(server->SocketPath()), viewerLinks + "/quellmark/live-data.sock");
    ASSERT_EQ(server->Port(), 0);

    std::unique_ptr<DataStore> stored;
    {
        // The viewer, on-line, with only its launch pad at first.
        ViewerProcess viewer;
        viewer.Start(dataFolder, environment);
        XWindow launchPad;
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const XWindow& w : ViewerWindows())
                    if (w.title == QLatin1String("Qel-Data Viewer") && w.height > 100)
                        launchPad = w;
                return !launchPad.id.isEmpty() || !viewer.Running();
            },
            60000))
            << viewer.Output();
        ASSERT_TRUE(viewer.Running()) << viewer.Output();

        // The CD scan, as the sequencer's Start asks for it.
        PostPrivateMessage(view, WM_ACQUIRE_REQUEST, 0, 1);
        ASSERT_TRUE(WaitFor([&] { return view->IsRunActive(); }, 10000));
        ASSERT_TRUE(WaitFor([&] { return server->SessionCount() > 0 || !view->IsRunActive(); }, 30000));
        ASSERT_GT(server->SessionCount(), 0u) << "the run ended before the viewer opened its session\n"
                                              << viewer.Output();

        // The live window opens beside the launch pad and draws the points
        // while the run goes on.
        XWindow live;
        int drawnDuringRun = 0;
        WaitFor(
            [&] {
                if (live.id.isEmpty()) {
                    for (const XWindow& w : ViewerWindows())
                        if (w.id != launchPad.id && w.width >= 600 && w.height >= 300)
                            live = w;
                }
                if (!live.id.isEmpty() && view->IsRunActive())
                    drawnDuringRun = std::max(drawnDuringRun, TracePixels(live.id));
                return drawnDuringRun > 20 || !view->IsRunActive();
            },
            90000);
        ASSERT_FALSE(live.id.isEmpty()) << Describe(ViewerWindows()).toStdString() << '\n' << viewer.Output();
        EXPECT_GT(drawnDuringRun, 20) << "no points were drawn while the run went on";

        // The run ends and is stored under its name in the data folder.
        ASSERT_TRUE(WaitFor([&] { return view->RunsEnded() >= 1 && !view->IsRunActive(); }, 120000));
        // The control program's copy of the run, taken when it stored it.
        ASSERT_EQ(view->RunsEnded(), 1);
        ASSERT_NE(frame->Document()->Data().LastRun(), nullptr);
        stored = std::make_unique<DataStore>(*frame->Document()->Data().LastRun());
        const QString path = dataFolder + "/Spec00000.dsx";
        ASSERT_EQ(view->LastStoredRun(), path.toStdString()) << AllBoxes(presenter);
        const QByteArray written = FileBytes(path);
        ASSERT_FALSE(written.isEmpty());

        // The viewer goes off-line with that file as its own: the live
        // window's title becomes its path, with no save dialog or box (a
        // third window ends the wait).
        std::vector<XWindow> shown;
        bool titled = false;
        WaitFor(
            [&] {
                shown = ViewerWindows();
                for (const XWindow& w : shown)
                    titled = titled || (w.id == live.id && IsTitleOf(w.title, path));
                return titled || shown.size() > 2;
            },
            30000);
        ASSERT_TRUE(titled) << Describe(shown).toStdString() << '\n' << viewer.Output();
        EXPECT_EQ(shown.size(), 2u) << Describe(shown).toStdString();
        QImage end;
        EXPECT_GT(TracePixels(live.id, &end), 20) << "the final plot shows no trace";
        EXPECT_TRUE(end.save(QStringLiteral(QM_SCREEN_OUT_DIR) + "/LiveViewerEnd.png"));
        EXPECT_EQ(FileBytes(path), written) << "the viewer wrote over the stored run";
        EXPECT_TRUE(QDir(browsed).entryList(QDir::Files).isEmpty()) << "the viewer wrote a copy of its own";
        EXPECT_TRUE(viewer.Running()) << viewer.Output();
    }

    // The stored file reads back equal to the control program's run.
    DataStore* run = stored.get();
    DataStore back;
    ASSERT_TRUE(back.Load(view->LastStoredRun()));
    ASSERT_EQ(back.GetDimensionCount(), run->GetDimensionCount());
    ASSERT_EQ(back.GetPropertyCount(), run->GetPropertyCount());
    for (int d = 0; d < run->GetDimensionCount(); ++d) {
        ASSERT_EQ(back.dimensions[d].GetCount(), run->dimensions[d].GetCount());
        for (int k = 0; k < run->dimensions[d].GetCount(); ++k)
            EXPECT_EQ(back.dimensions[d][k], run->dimensions[d][k]);
    }
    for (int p = 0; p < run->GetPropertyCount(); ++p)
        EXPECT_EQ(back.properties[p], run->properties[p]);
    EXPECT_EQ(AllValues(back), AllValues(*run));
    // A file whose parent is the run is the viewer's live copy saved over it.
    EXPECT_EQ(back.attributes.GetFileID(), run->attributes.GetFileID())
        << "the file's parent ID: " << back.parentAttributes.GetFileID();
    EXPECT_EQ(back.attributes.GetTimeStamp(), run->attributes.GetTimeStamp());
    EXPECT_EQ(back.attributes.IsNotModified(), run->attributes.IsNotModified());
    EXPECT_EQ(back.attributes.IsCFRCompliant(), run->attributes.IsCFRCompliant());
    // The run started and was stored without an error box. (The set-up
    // panes' notices about configuration files the emulated instrument does
    // not ship are not this test's subject.)
    const std::string boxes = AllBoxes(presenter);
    EXPECT_EQ(boxes.find("Can't start acquisition"), std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("could not be stored"), std::string::npos) << boxes;

    ConfirmExit() = false;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(app.Shutdown(), 0);
    ConfirmExit() = true;
}


// The two programs linked as in the test above: the control program on
// KORALSIM with its panes, the viewer following it with its launch pad up.
// The viewer's windows are watched: every window it shows besides the launch
// pad is noted, in the order seen, so a box or a file dialog, however
// briefly shown, is one window too many.
class LinkedPrograms {
private:
    // First, so that they go last: the viewer and the control program have
    // ended before the folders they write in are removed.
    programtest::EmulatedInstallation m_installation;
    std::unique_ptr<SharedRuntimeFolder> m_runtime;

public:
    // userValues: further per-user settings of the control program.
    // viewerValues: the viewer's own settings.
    bool Start(const programtest::EmulatedInstallation::Values& userValues = {},
               const programtest::EmulatedInstallation::Values& viewerValues = {}) {
        dataFolder = m_installation.Path(QStringLiteral("My Data"));
        const int port = FreePort();
        if (!QDir().mkpath(dataFolder) || port <= 0)
            return Fail("no data folder or port");
        programtest::EmulatedInstallation::Values user{{"DataFolder", dataFolder}};
        user.insert(user.end(), userValues.begin(), userValues.end());
        m_installation.Write(QStringLiteral("/usr/bin/true"), {{"LiveDataPort", port}}, user);
        const QString viewerConfig = m_installation.Path(QStringLiteral("viewer-config"));
        const QString viewerLinks = m_installation.Path(QStringLiteral("viewer-links"));
        if (!QDir().mkpath(viewerLinks))
            return Fail("no link folder");
        QFile::setPermissions(viewerLinks, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            QSettings control(viewerConfig + "/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
            control.setValue("DataFolder", dataFolder);
            QSettings own(viewerConfig + "/Orvane Ltd/Qel-Data Viewer.conf", QSettings::IniFormat);
            for (const auto& [key, value] : viewerValues)
                own.setValue(key, value);
        }
        // A home of its own: a viewer without a working folder of its
        // settings makes one in its documents folder.
        const QString viewerHome = m_installation.Path(QStringLiteral("viewer-home"));
        if (!QDir().mkpath(viewerHome))
            return Fail("no home folder");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), viewerHome);
        environment.insert(QStringLiteral("QM_MACHINE_SETTINGS"),
                           qEnvironmentVariable("QM_TEST_SETTINGS_ROOT") + "/system");
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), viewerConfig);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), viewerLinks);
        environment.insert(QStringLiteral("QM_VIEWER_INSTANCE_DIR"), viewerLinks);
        // On the port of the explicit setting; the credential in the user's
        // runtime folder, where the viewer reads it.
        m_runtime = std::make_unique<SharedRuntimeFolder>(viewerLinks);

        if (!program.Start())
            return Fail("the control program did not start\n" + program.Boxes());
        view = program.App().MainFrame() != nullptr ? program.App().MainFrame()->View() : nullptr;
        if (view == nullptr)
            return Fail("no main view");
        InstallPanes(*view);
        if (view->LiveServer() == nullptr || view->LiveServer()->Port() != port)
            return Fail("the live-data server is not on its port");

        viewer.Start(dataFolder, environment);
        WaitFor(
            [&] {
                for (const XWindow& w : ViewerWindows())
                    if (w.title == QLatin1String("Qel-Data Viewer") && w.height > 100)
                        m_launchPad = w.id;
                return !m_launchPad.isEmpty() || !viewer.Running();
            },
            60000);
        if (m_launchPad.isEmpty())
            return Fail("the viewer's launch pad did not come up\n" + viewer.Output());
        return true;
    }

    // Acquire as the sequencer's Start asks for it; true once the run goes
    // on and the viewer has opened its session for it.
    bool Acquire() {
        // Counted as opened: the viewer may still hold the last run's
        // session as this one starts, and close it as it opens the next.
        const uint64_t sessions = view->LiveServer()->SessionsOpened();
        PostPrivateMessage(view, WM_ACQUIRE_REQUEST, 0, 1);
        if (!WaitFor([&] { return view->IsRunActive(); }, 20000))
            return Fail("the run did not start\n" + program.Boxes());
        return WaitFor([&] { return view->LiveServer()->SessionsOpened() > sessions || !view->IsRunActive(); },
                       30000) &&
                       view->IsRunActive()
                   ? true
                   : Fail("the run ended before the viewer opened its session\n" + viewer.Output());
    }

    // Waits until a window not seen before has drawn more than a few trace
    // points while the run goes on; that window's id, "" when none did.
    QString NewWindowDrawing() {
        const size_t known = m_seen.size();
        QString drawn;
        WaitFor(
            [&] {
                Look();
                for (size_t i = known; i < m_seen.size() && view->IsRunActive(); ++i)
                    if (TracePixels(m_seen[i]) > 20)
                        drawn = m_seen[i];
                return !drawn.isEmpty() || !view->IsRunActive();
            },
            90000);
        return drawn;
    }

    // Waits for the run to end (RunsEnded reaching runs); its stored file.
    std::string WaitForEnd(int runs) {
        WaitFor(
            [&] {
                Look();
                return view->RunsEnded() >= runs && !view->IsRunActive();
            },
            120000);
        return view->RunsEnded() >= runs && !view->IsRunActive() ? view->LastStoredRun() : std::string();
    }

    // Waits until each window carries its file's path as its title; true
    // when all do.
    bool WaitForTitles(const std::vector<std::pair<QString, std::string>>& windowFiles) {
        return WaitFor(
            [&] {
                Look();
                for (const auto& [id, path] : windowFiles) {
                    bool titled = false;
                    for (const XWindow& w : m_shown)
                        titled = titled || (w.id == id && IsTitleOf(w.title, QString::fromStdString(path)));
                    if (!titled)
                        return false;
                }
                return true;
            },
            30000);
    }

    // Notes the viewer's windows shown now.
    void Look() {
        m_shown = ViewerWindows();
        for (const XWindow& w : m_shown)
            if (w.id != m_launchPad && std::find(m_seen.begin(), m_seen.end(), w.id) == m_seen.end()) {
                m_seen.push_back(w.id);
                m_seenAs.push_back(Describe({w}));
            }
    }
    // Whether the window is shown, as last looked.
    bool Shown(const QString& id) const {
        return std::any_of(m_shown.begin(), m_shown.end(), [&](const XWindow& w) { return w.id == id; });
    }
    // Every window besides the launch pad the viewer has shown, in order.
    const std::vector<QString>& Seen() const { return m_seen; }
    std::string SeenText() const {
        return ("seen: " + m_seenAs.join(QStringLiteral("; ")) + "\nshown now: " + Describe(m_shown)).toStdString();
    }

    // The folder of the installation, the viewer's settings and links.
    QString InstallationRoot() const { return m_installation.Root(); }

    // Ends the control program as the tests above do.
    void Close() {
        ConfirmExit() = false;
        EXPECT_TRUE(program.App().MainFrame()->close());
        EXPECT_EQ(program.App().Shutdown(), 0);
        ConfirmExit() = true;
    }

    std::string why;
    QString dataFolder;
    programtest::EmulatedProgram program;
    CZirvanXPView* view = nullptr;
    ViewerProcess viewer;

private:
    bool Fail(const std::string& text) {
        why = text;
        return false;
    }

    QString m_launchPad;
    std::vector<XWindow> m_shown;
    std::vector<QString> m_seen;
    QStringList m_seenAs;
};

// Stop, then Acquire half a second later: the new run reaches a window of
// its own and the viewer shows no box or file dialog on the way. With
// Single Window on (the viewer's default) the stopped run's window closes
// when the new run's window opens; with it off it stays, holding the
// stopped run's file.
class RunAfterStop : public ::testing::TestWithParam<bool> {};

TEST_P(RunAfterStop, GetsANewWindowAndNoDialog) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    const bool singleWindow = GetParam();
    LinkedPrograms linked;
    ASSERT_TRUE(linked.Start({}, {{"Preferences/SingleWindow", singleWindow ? 1 : 0}})) << linked.why;
    CZirvanXPView* view = linked.view;

    ASSERT_TRUE(linked.Acquire()) << linked.why;
    const QString first = linked.NewWindowDrawing();
    ASSERT_FALSE(first.isEmpty()) << linked.SeenText() << '\n' << linked.viewer.Output();
    QElapsedTimer sinceStop;
    sinceStop.start();
    PostPrivateMessage(view, WM_STOP_REQUEST, 0, 0);
    const std::string stopped = linked.WaitForEnd(1);
    ASSERT_FALSE(stopped.empty()) << linked.program.Boxes();
    const QByteArray stoppedBytes = FileBytes(QString::fromStdString(stopped));

    // The user's half second between the two clicks.
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 500 - sinceStop.elapsed())));
    ASSERT_TRUE(linked.Acquire()) << linked.why;
    const QString second = linked.NewWindowDrawing();
    ASSERT_FALSE(second.isEmpty()) << "the new run reached no new window: " << linked.SeenText() << '\n'
                                   << linked.viewer.Output();
    PostPrivateMessage(view, WM_STOP_REQUEST, 0, 0);
    const std::string next = linked.WaitForEnd(2);
    ASSERT_FALSE(next.empty()) << linked.program.Boxes();
    ASSERT_NE(next, stopped);

    if (singleWindow) {
        EXPECT_TRUE(linked.WaitForTitles({{second, next}})) << linked.SeenText() << '\n' << linked.viewer.Output();
        EXPECT_TRUE(WaitFor(
            [&] {
                linked.Look();
                return !linked.Shown(first);
            },
            30000))
            << "the stopped run's window stayed open: " << linked.SeenText();
    } else {
        EXPECT_TRUE(linked.WaitForTitles({{first, stopped}, {second, next}}))
            << linked.SeenText() << '\n' << linked.viewer.Output();
    }
    // Only the two runs' windows were ever shown besides the launch pad.
    EXPECT_TRUE(linked.Seen() == (std::vector<QString>{first, second})) << linked.SeenText();
    EXPECT_EQ(FileBytes(QString::fromStdString(stopped)), stoppedBytes) << "the viewer wrote over the stopped run";
    EXPECT_TRUE(linked.viewer.Running()) << linked.viewer.Output();
    const std::string boxes = linked.program.Boxes();
    EXPECT_EQ(boxes.find("Can't start acquisition"), std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("could not be stored"), std::string::npos) << boxes;
    linked.Close();
}

INSTANTIATE_TEST_SUITE_P(LiveViewerEndToEnd, RunAfterStop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SingleWindow" : "WindowPerRun");
                         });

// The moments of a run at which the program is closed in the test below.
enum class ExitMoment {
    FirstPoints, // as soon as the viewer draws the run
    Seconds,     // several seconds into the run, longer than any wait of the viewer
    Paused,      // the run paused
    LastPoint,   // the run's last point measured, the run not yet ended
};

class ExitDuringARun : public ::testing::TestWithParam<ExitMoment> {};

// The program is closed during a run and the user says Yes: the run is
// stored once, and the viewer's live window ends holding the stored file.
// The viewer hears the program's end as an end: it goes off-line quietly,
// with no "lost its link" box, whatever moment of the run the end came at.
TEST_P(ExitDuringARun, EndsTheLiveWindowOnTheStoredFileWithNoBox) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    LinkedPrograms linked;
    ASSERT_TRUE(linked.Start()) << linked.why;
    CZirvanXPView* view = linked.view;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(linked.Acquire()) << linked.why;
    const QString window = linked.NewWindowDrawing();
    ASSERT_FALSE(window.isEmpty()) << linked.SeenText() << '\n' << linked.viewer.Output();
    const LivePointTable& table = LivePointList();
    // Seconds into the run (longer than any wait a viewer holds), but not
    // past half of it on a fast machine.
    const auto SecondsIn = [&](int seconds) {
        return std::chrono::steady_clock::now() - started > std::chrono::seconds(seconds);
    };
    const auto HalfMeasured = [&] { return 2 * table.Points() >= table.Capacity(); };
    switch (GetParam()) {
    case ExitMoment::FirstPoints:
        break;
    case ExitMoment::Seconds:
        WaitFor([&] { return SecondsIn(6) || HalfMeasured(); }, 20000);
        break;
    case ExitMoment::Paused:
        WaitFor([&] { return SecondsIn(6) || HalfMeasured(); }, 20000);
        PostPrivateMessage(view, WM_PAUSE_REQUEST, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return view->Run().IsPaused() || !view->IsRunActive(); }, 30000));
        ASSERT_TRUE(view->Run().IsPaused()) << "the run ended before the pause\n" << linked.program.Boxes();
        break;
    case ExitMoment::LastPoint:
        ASSERT_TRUE(WaitFor([&] { return table.Points() + 1 >= table.Capacity() || !view->IsRunActive(); },
                            120000));
        break;
    }
    ASSERT_TRUE(view->IsRunActive()) << "the run ended before the exit";

    ConfirmExit() = false; // the question answered Yes
    CMainFrame* frame = linked.program.App().MainFrame();
    frame->close();
    ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 60000)) << linked.program.Boxes();
    ASSERT_EQ(view->RunsEnded(), 1);
    const std::string stored = view->LastStoredRun();
    ASSERT_FALSE(stored.empty()) << linked.program.Boxes();
    const QByteArray written = FileBytes(QString::fromStdString(stored));
    EXPECT_EQ(linked.program.App().Shutdown(), 0);
    ConfirmExit() = true;

    EXPECT_TRUE(linked.WaitForTitles({{window, stored}})) << linked.SeenText() << '\n' << linked.viewer.Output();
    EXPECT_EQ(FileBytes(QString::fromStdString(stored)), written) << "the viewer wrote over the run";
    EXPECT_EQ(QDir(linked.dataFolder).entryList(QDir::Files).size(), 1) << "the run was stored once";
    // The viewer tells how its link ended; by then any box it shows for it
    // is up.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string said = linked.viewer.Output();
            return said.find("has closed; off-line") != std::string::npos ||
                   said.find("failed") != std::string::npos;
        },
        30000))
        << linked.viewer.Output();
    WaitFor([&] {
        linked.Look();
        return linked.Seen().size() > 1;
    }, 1000);
    EXPECT_TRUE(linked.Seen() == std::vector<QString>{window}) << "a box in the viewer: " << linked.SeenText();
    EXPECT_EQ(linked.viewer.Output().find("failed"), std::string::npos) << linked.viewer.Output();
    EXPECT_TRUE(linked.viewer.Running()) << linked.viewer.Output();
}

INSTANTIATE_TEST_SUITE_P(LiveViewerEndToEnd, ExitDuringARun,
                         ::testing::Values(ExitMoment::FirstPoints, ExitMoment::Seconds, ExitMoment::Paused,
                                           ExitMoment::LastPoint),
                         [](const ::testing::TestParamInfo<ExitMoment>& info) {
                             switch (info.param) {
                             case ExitMoment::FirstPoints:
                                 return std::string("AtItsFirstPoints");
                             case ExitMoment::Seconds:
                                 return std::string("SecondsIn");
                             case ExitMoment::Paused:
                                 return std::string("Paused");
                             case ExitMoment::LastPoint:
                                 return std::string("AtItsLastPoint");
                             }
                             return std::string();
                         });

// Expects, as it goes, that the folder named has gone with the objects
// declared after it.
struct ExpectGoneAtEnd {
    QString path;
    ~ExpectGoneAtEnd() {
        if (!path.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString() << " is left behind";
        }
    }
};

// A kinetics trace paused in its middle and resumed is measured again; the
// viewer, which drew the first attempt live, ends holding the stored file.
// Once both programs have ended, nothing is left of the folders they used.
TEST(LiveViewerEndToEnd, AKineticsTracePausedAndResumedEndsAsTheStoredFile) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    ExpectGoneAtEnd installation;
    LinkedPrograms linked;
    installation.path = linked.InstallationRoot();
    // A short trace: 40 points in 8 s, on a linear time base.
    ASSERT_TRUE(linked.Start({{"Preferences/StartupMode", 1},
                              {"Preferences/Timebase/Points", 40},
                              {"Preferences/Timebase/Time", 8000},
                              {"Preferences/Timebase/Log", 0},
                              {"Preferences/Timebase/SplitTimebase", 0},
                              {"Preferences/Timebase/DefaultsRead", 1}}))
        << linked.why;
    CZirvanXPView* view = linked.view;
    ASSERT_EQ(view->SequencingMode(), 1);

    ASSERT_TRUE(linked.Acquire()) << linked.why;
    const QString window = linked.NewWindowDrawing();
    ASSERT_FALSE(window.isEmpty()) << linked.SeenText() << '\n' << linked.viewer.Output();
    PostPrivateMessage(view, WM_PAUSE_REQUEST, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return view->Run().IsPaused() || !view->IsRunActive(); }, 30000));
    ASSERT_TRUE(view->Run().IsPaused()) << "the trace ended before the pause\n" << linked.program.Boxes();
    PostPrivateMessage(view, WM_RESUME_REQUEST, 0, 0);
    const std::string stored = linked.WaitForEnd(1);
    ASSERT_FALSE(stored.empty()) << linked.program.Boxes();
    const QByteArray written = FileBytes(QString::fromStdString(stored));

    // The window's title becomes the file's path only once it has taken
    // the file's values in place of what it was sent live.
    EXPECT_TRUE(linked.WaitForTitles({{window, stored}})) << linked.SeenText() << '\n' << linked.viewer.Output();
    EXPECT_TRUE(linked.Seen() == std::vector<QString>{window}) << linked.SeenText();
    EXPECT_GT(TracePixels(window), 20) << "the final plot shows no trace";
    EXPECT_EQ(FileBytes(QString::fromStdString(stored)), written) << "the viewer wrote over the stored run";
    DataStore back;
    ASSERT_TRUE(back.Load(stored));
    ASSERT_GE(back.GetDimensionCount(), 1);
    EXPECT_EQ(back.dimensions[0].GetCount(), 40);
    linked.Close();
}

} // namespace
