// The viewer's start-up offscreen: the command line, the working folder in
// the profile, the file of the first start's command line, the hand-over
// from a second viewer process, and the regulated mode: the access check,
// the sign-on vouched for by a control program (a second process) and the
// sign-on dialog checked with PAM.

#include "viewer/app/ViewerApp.h"
#include "viewer/app/ViewerInstance.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"
#include "viewer/launchpad/QMFormView.h"
#include "viewer/live/ClientInfo.h"

#include "datamodel/DataStore.h"
#include "livelink/RunPanesFile.h"

#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/LocalSockets.h"
#include "support/MessageBox.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/Help.h"
#include "support/qt/Regulated.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/Settings.h"
#include "support/qt/UserAuthentDlg.h"
#include "support/qt/UserFolders.h"
#include "support/SignOn.h"
#include "support/UserAccess.h"
#include "testmain/ScopedEnv.h"
#include "testmain/UserScopeIn.h"

#include "../../../support/qt/tests/LinkTestUtil.h"
#include "../../../support/tests/PamTestFolder.h"
#include "../../launchpad/tests/StubLiveServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SpinUntil(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// A CD file of three traces (three temperatures over 41 wavelengths).
QString WriteCdFile(const QString& path) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension wavelength("Wavelength", 41);
    for (int k = 0; k < 41; ++k) {
        wavelength[k] = static_cast<float>(200 + k);
    }
    store.AddDimension(wavelength);
    Dimension temperature("Temperature", 3);
    for (int t = 0; t < 3; ++t) {
        temperature[t] = static_cast<float>(20 + 20 * t);
    }
    store.AddDimension(temperature);
    for (int t = 0; t < 3; ++t) {
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < 41; ++k) {
            store.SetDataValue(0, 0, k, static_cast<float>((3 - t) * (k - 20)));
        }
    }
    store.selection.Reset(store);
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// The views of the open data-set windows, by window path.
std::vector<std::pair<std::string, CDSView*>> OpenViews(CDataSetWindowList& list) {
    std::vector<std::pair<std::string, CDSView*>> views;
    for (int i = 0; i < list.Count(); ++i) {
        CDSFrame* frame = list.GetDataSetWindow(i);
        views.emplace_back(frame->Path(), frame->GetActiveView());
    }
    return views;
}

TEST(ViewerCommandLine, SwitchesMatchExactly) {
    const struct {
        std::vector<std::string> args;
        int offline;
        bool suppress;
        bool several;
        std::vector<std::string> files;
    } cases[] = {
        {{}, 1, false, false, {}},
        {{"/OnLine"}, 0, false, false, {}},
        {{"-OnLine", "/SuppressBlank"}, 0, true, false, {}},
        // Another case: no switch that is known, but a switch, not a file.
        {{"/online"}, 1, false, false, {}},
        {{"/online", "/data/run 1.dsx"}, 1, false, false, {"/data/run 1.dsx"}},
        {{"/tmp"}, 1, false, false, {"/tmp"}}, // a word naming what is on disk
        {{"-ONLINE"}, 1, false, false, {}},
        {{"/mi", "/data/run 1.dsx"}, 1, false, true, {"/data/run 1.dsx"}},
        {{"a.dsx", "/online", "b.dsx"}, 1, false, false, {"a.dsx", "b.dsx"}},
    };
    for (const auto& c : cases) {
        const CQMCommandLineInfo info = ParseViewerCommandLine(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(info.offline, c.offline) << what;
        EXPECT_EQ(info.suppressBlank, c.suppress) << what;
        EXPECT_EQ(info.severalInstances, c.several) << what;
        EXPECT_EQ(info.fileNames, c.files) << what;
    }
}

// The control program that starts the viewer names its link; a second
// start hands the same switches to the running viewer.
TEST(ViewerCommandLine, TheLinkSwitchesNameTheControlProgramsLink) {
    const struct {
        std::vector<std::string> args;
        std::string folder;
        std::string host;
        int port;
        std::vector<std::string> files;
    } cases[] = {
        {{"/OnLine", "/LinkFolder=/tmp/quellmark-1000.x1"}, "/tmp/quellmark-1000.x1", "", 0, {}},
        {{"/LinkFolder=/run/user/7/quellmark", "/LinkTcp=127.0.0.1:50200", "/data/a.dsx", "b.dsx"},
         "/run/user/7/quellmark", "127.0.0.1", 50200, {"/data/a.dsx", "b.dsx"}},
        {{"-LinkTcp=[::1]:50151"}, "", "::1", 50151, {}},
        // Not the forms asked for: passed over, never taken for a file.
        {{"/LinkFolder=relative"}, "", "", 0, {}},
        {{"/LinkFolder="}, "", "", 0, {}},
        {{"/LinkTcp=host"}, "", "", 0, {}},
        {{"/LinkTcp=host:0"}, "", "", 0, {}},
        {{"/LinkTcp=host:70000"}, "", "", 0, {}},
        {{"/LinkTcp=:50151"}, "", "", 0, {}},
        {{"/LinkTcp=host:5x"}, "", "", 0, {}},
    };
    for (const auto& c : cases) {
        const CQMCommandLineInfo info = ParseViewerCommandLine(c.args);
        const std::string what = c.args[0];
        EXPECT_EQ(info.linkFolder, c.folder) << what;
        EXPECT_EQ(info.linkHost, c.host) << what;
        EXPECT_EQ(info.linkPort, c.port) << what;
        EXPECT_EQ(info.fileNames, c.files) << what;
        // What a second start hands over reads back the same.
        std::vector<std::string> handed;
        const std::string text = CQMViewerApp::LinkSwitchesText(info);
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            handed.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        const CQMCommandLineInfo again = ParseViewerCommandLine(handed);
        EXPECT_EQ(again.linkFolder, c.folder) << what;
        EXPECT_EQ(again.linkHost, c.host) << what;
        EXPECT_EQ(again.linkPort, c.port) << what;
    }
}

class ViewerAppTest : public ::testing::Test {
protected:
    ViewerAppTest() : installed(&boxes) {}
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        support::qt::UserSettings()->clear();
        support::qt::MakerSettings()->clear();
        ResetComplianceFlags();
        options.instanceFolder = folder.filePath(QStringLiteral("run"));
        QDir().mkpath(options.instanceFolder);
        options.documentsFolder = folder.filePath(QStringLiteral("Documents"));
        QDir().mkpath(options.documentsFolder);
        options.show = false;
    }
    void TearDown() override {
        support::qt::MakerSettings()->clear();
        QFile::remove(support::qt::AccessListPath());
        ResetComplianceFlags();
    }
    // The regulated mode, with this account on the installation's access list.
    void RegulatedForMe() {
        auto maker = support::qt::MakerSettings();
        maker->setValue("CFRCompliant", 1);
        maker->sync();
        QDir().mkpath(support::qt::MachineSettingsFolder());
        QFile list(support::qt::AccessListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QByteArray::fromStdString(Me() + "\r\n"));
    }
    static std::string Me() { return support::LowerCaseAscii(support::CurrentAccountName()); }
    bool AuditSays(const char* text) const {
        for (const auto& record : audit.Records()) {
            if (record.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::unique_ptr<CQMViewerApp> StartViewer(const std::vector<std::string>& args, bool* started,
                                              int* code) {
        auto viewer = std::make_unique<CQMViewerApp>(options);
        *started = viewer->Start(args, code);
        if (viewer->MainFrame()) {
            viewer->MainFrame()->SetDataSetWindows(
                {[this](const QString& path, bool live) { opened.push_back({path, live}); }, {},
                 [] { return 0; }, {}, {}});
        }
        return viewer;
    }

    // Starts the viewer on the folders the environment names now (no
    // instance folder of the test's own), as a user's start does; a box it
    // shows fails the test.
    std::unique_ptr<CQMViewerApp> StartOnTheEnvironmentsFolders() {
        options.instanceFolder.clear();
        bool started = false;
        int code = -1;
        auto viewer = StartViewer({}, &started, &code);
        EXPECT_TRUE(started);
        for (const auto& box : boxes.Boxes()) {
            ADD_FAILURE() << box.title << ": " << box.text;
        }
        return viewer;
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed;
    support::ScopedAuditCapture audit;
    QTemporaryDir folder;
    CQMViewerApp::Options options;
    std::vector<std::pair<QString, bool>> opened;

    // Starts the viewer again, as a second instance given args, and waits
    // for it to hand them to the running one and end: its exit code, or -1
    // when it did not start or did not end.
    int RunSecondViewer(const QStringList& args) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_VIEWER_INSTANCE_DIR"), options.instanceFolder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QM_VIEWER_PROGRAM), args);
        if (!second.waitForStarted(10000))
            return -1;
        // The running viewer answers on this thread's event loop.
        if (!SpinUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
            return -1;
        return second.exitCode();
    }
};

// The viewer finds its own user's control program without asking: the
// user's link folder, and the port only where the installation's settings
// ask for one (as the control program reads them).
TEST_F(ViewerAppTest, TheLiveLinkIsTheUsersOwnUnlessAPortIsSet) {
    linktest::RuntimeFolder runtime;
    const struct {
        const char* address;
        const char* port;
        bool tcp;
        int wantPort;
    } cases[] = {
        {nullptr, nullptr, false, 50151},
        {nullptr, " ", false, 50151},
        {nullptr, "50200", true, 50200},
        {"0.0.0.0", nullptr, true, 50151},
    };
    for (const auto& c : cases) {
        {
            auto machine = support::qt::MachineSettings(QStringLiteral("Quellmark"));
            machine->remove(QStringLiteral("LiveDataAddress"));
            machine->remove(QStringLiteral("LiveDataPort"));
            if (c.address) {
                machine->setValue(QStringLiteral("LiveDataAddress"), QString::fromLatin1(c.address));
            }
            if (c.port) {
                machine->setValue(QStringLiteral("LiveDataPort"), QString::fromLatin1(c.port));
            }
            machine->sync();
        }
        const LiveClientThread::Options live = CQMViewerApp::ReadLiveLink();
        const std::string what = std::string(c.address ? c.address : "-") + " " + (c.port ? c.port : "-");
        EXPECT_EQ(live.tcp, c.tcp) << what;
        EXPECT_EQ(live.port, c.wantPort) << what;
        EXPECT_EQ(live.linkFolder, runtime.LinkFolder().toStdString()) << what;
    }
    auto machine = support::qt::MachineSettings(QStringLiteral("Quellmark"));
    machine->remove(QStringLiteral("LiveDataAddress"));
    machine->remove(QStringLiteral("LiveDataPort"));
}

// The viewer follows the link its control program names, not one it finds
// on its own (which may be another folder than the one the program took);
// a folder that is not the user's own private one is not taken.
TEST_F(ViewerAppTest, TheViewerFollowsTheLinkItsControlProgramNames) {
    linktest::RuntimeFolder runtime;
    QTemporaryDir handed; // 0700, this user's
    ASSERT_TRUE(handed.isValid());
    const QString open = folder.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    const struct {
        QString given;
        QString taken;
    } cases[] = {
        {handed.path(), handed.path()},
        {open, runtime.LinkFolder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        bool started = false;
        int code = -1;
        auto viewer = StartViewer({"/LinkFolder=" + c.given.toStdString()}, &started, &code);
        ASSERT_TRUE(started);
        EXPECT_EQ(viewer->MainFrame()->LiveLink().linkFolder, c.taken.toStdString());
        EXPECT_FALSE(viewer->MainFrame()->LiveLink().tcp);
        // Started for a run while the user works in the control program:
        // the launch pad does not take the keyboard focus from there.
        EXPECT_TRUE(viewer->MainFrame()->testAttribute(Qt::WA_ShowWithoutActivating));
        viewer->Shutdown();
    }
    {
        // Started by the user, it comes to the front as any program does.
        bool started = false;
        int code = -1;
        auto viewer = StartViewer({"/OnLine"}, &started, &code);
        ASSERT_TRUE(started);
        EXPECT_FALSE(viewer->MainFrame()->testAttribute(Qt::WA_ShowWithoutActivating));
        viewer->Shutdown();
    }
    // A TCP listener: its host and port, and the folder of its credential.
    const LiveClientThread::Options tcp = CQMViewerApp::HandedLiveLink(ParseViewerCommandLine(
        {"/LinkFolder=" + handed.path().toStdString(), "/LinkTcp=192.0.2.7:50300"}));
    EXPECT_TRUE(tcp.tcp);
    EXPECT_EQ(tcp.host, "192.0.2.7");
    EXPECT_EQ(tcp.port, 50300);
    EXPECT_EQ(tcp.linkFolder, handed.path().toStdString());
}

// Started by the control program as its first run begins, the launch pad
// opens clear of that program's run panes (its run button and the run's
// progress, where it wrote them into the link folder) wherever the screen
// has room beside them, on the screens of lab laptops as on a large one:
// a row of panes at the bottom left, a column of them at the left, and
// panes at the right that it does not meet anyway.
TEST_F(ViewerAppTest, TheLaunchPadOpensClearOfTheControlProgramsRunPanes) {
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    QTemporaryDir link; // 0700, this user's
    ASSERT_TRUE(link.isValid());
    options.show = true;
    for (const QRect area : {QRect(0, 0, 1024, 768), QRect(0, 0, 1366, 768), QRect(0, 0, 1600, 1000)}) {
        const QRect panesAt[] = {
            QRect(area.left() + 20, area.bottom() - 180, 700, 160), // a row at the bottom left
            QRect(area.left(), area.top(), 420, area.height()),      // a column at the left
            QRect(area.right() - 720, area.bottom() - 180, 700, 160), // a row at the bottom right
        };
        for (const QRect& panes : panesAt) {
            SCOPED_TRACE(QStringLiteral("%1 x %2, panes at %3,%4 %5 x %6")
                             .arg(area.width()).arg(area.height())
                             .arg(panes.x()).arg(panes.y()).arg(panes.width()).arg(panes.height())
                             .toStdString());
            support::qt::SetAvailableAreaOverride(area);
            ASSERT_TRUE(livelink::WriteRunPanes(livelink::RunPanesPath(link.path().toStdString()),
                                                {panes.x(), panes.y(), panes.width(), panes.height()}));
            int code = -1;
            auto viewer = std::make_unique<CQMViewerApp>(options);
            ASSERT_TRUE(viewer->Start({"/OnLine", "/LinkFolder=" + link.path().toStdString()}, &code));
            CMainFrame* pad = viewer->MainFrame();
            ASSERT_NE(pad, nullptr);
            QApplication::processEvents();
            const QRect frame = support::qt::WindowFrameRect(pad);
            EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
            EXPECT_FALSE(frame.intersects(panes)) << frame.x() << "," << frame.y() << " " << frame.width()
                                                  << " x " << frame.height();
            // Where it meets no panes on a screen tall enough, at its own corner.
            if (panes.left() > 400 && area.height() >= 900) {
                EXPECT_EQ(pad->geometry().topLeft(), QPoint(100, 100));
            }
            EXPECT_GE(pad->height(), 400);
            viewer->Shutdown();
        }
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
}

// A viewer left open follows a control program started again: that
// program's start of the viewer hands the running one its link, and the
// status line says "Off-line" once that program has closed.
TEST_F(ViewerAppTest, ARunningViewerFollowsTheLinkOfAControlProgramStartedAgain) {
    linktest::RuntimeFolder runtime;
    bool started = false;
    int code = -1;
    auto viewer = StartViewer({}, &started, &code);
    ASSERT_TRUE(started);
    CMainFrame* frame = viewer->MainFrame();
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (Off-line)"));

    // The user works in the control program with the launch pad minimized:
    // the hand-over of the link does not bring the launch pad back (it would
    // take the keyboard from the control program, whose run button answers
    // Space).
    frame->showMinimized();
    QTemporaryDir link;
    livetest::StubLiveServer server(link.path().toStdString());
    ASSERT_TRUE(server.Listening());
    ASSERT_EQ(RunSecondViewer({QStringLiteral("/OnLine"), QStringLiteral("/LinkFolder=") + link.path()}), 0);
    ASSERT_TRUE(SpinUntil([&] { return frame->LiveLink().linkFolder == link.path().toStdString(); }));
    EXPECT_TRUE(frame->IsOnline());
    EXPECT_EQ(frame->StatusText(), QStringLiteral("Ready (On-line)"));
    EXPECT_EQ(viewer->Offline(), 0);
    ASSERT_TRUE(SpinUntil([&] { return server.waits.load() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isMinimized());

    // The program closes as a run starts.
    server.Set(livelink::RemoteEventStarted, true);
    server.Set(livelink::RemoteEventClosing, true);
    EXPECT_TRUE(SpinUntil([&] { return frame->StatusText() == QStringLiteral("Ready (Off-line)"); }))
        << frame->StatusText().toStdString();
    EXPECT_FALSE(frame->IsOnline());
    EXPECT_EQ(boxes.Count(), 0u);
    viewer->Shutdown();
}

TEST_F(ViewerAppTest, TheWorkingFolderDefaultsToMyDataAndSurvivesARestart) {
    bool started = false;
    int code = -1;
    {
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        EXPECT_EQ(code, 0);
        const QString expected = options.documentsFolder + QStringLiteral("/My Data");
        EXPECT_EQ(viewer->UserPref().workingDirectory, expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        EXPECT_EQ(support::qt::UserSettings()->value("Preferences/Working Directory").toString(),
                  expected);
        EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Qel-Data Viewer"));
        EXPECT_EQ(viewer->MainFrame()->windowTitle(), QStringLiteral("Qel-Data Viewer"));
        EXPECT_EQ(viewer->Offline(), 1);
        // The launch pad's folder at its close is what the profile keeps.
        boxes.QueueAnswer(IDOK);
        viewer->MainFrame()->ShowWorkingDirectory(QStringLiteral("/elsewhere"));
        emit viewer->MainFrame()->closed(QStringLiteral("/data/runs"));
        EXPECT_EQ(viewer->Shutdown(), 0);
    }
    {
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        EXPECT_EQ(viewer->UserPref().workingDirectory, QStringLiteral("/data/runs"));
        viewer->Shutdown();
    }
    const auto records = audit.Records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_NE(records[0].text.find("Qel-Data Viewer initializing."), std::string::npos);
    EXPECT_NE(records[1].text.find("Qel-Data Viewer shutting down."), std::string::npos);
}

// A viewer ended without the launch pad's close (a logout, SIGTERM, the
// display gone: the program leaves its loop and shuts down) keeps the
// working directory the user browsed to, as a close keeps it.
TEST_F(ViewerAppTest, TheBrowsedWorkingFolderSurvivesAnEndWithoutTheLaunchPadsClose) {
    const QString browsed = folder.filePath(QStringLiteral("browsed runs"));
    ASSERT_TRUE(QDir().mkpath(browsed));
    bool started = false;
    int code = -1;
    {
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        auto* form = viewer->MainFrame()->findChild<CQMFormView*>();
        ASSERT_NE(form, nullptr);
        CQMFormView::Desktop desktop;
        desktop.chooseFolder = [&](const QString&) { return browsed; };
        form->SetDesktop(std::move(desktop));
        form->BrowseForFolders();
        ASSERT_EQ(viewer->MainFrame()->WorkingDirectory(), browsed);
        EXPECT_EQ(viewer->Shutdown(), 0);
    }
    {
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        EXPECT_EQ(viewer->UserPref().workingDirectory.toStdString(), browsed.toStdString());
        EXPECT_EQ(viewer->MainFrame()->WorkingDirectory().toStdString(), browsed.toStdString());
        viewer->Shutdown();
    }
}

// Help > About names the viewer and its version, not the control program.
TEST_F(ViewerAppTest, HelpAboutNamesTheViewerAndItsVersion) {
    bool started = false;
    int code = -1;
    auto viewer = StartViewer({}, &started, &code);
    ASSERT_TRUE(started);
    QAction* about = nullptr;
    for (QAction* action : viewer->MainFrame()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("&About Qel-Data Viewer...")) {
            about = action;
        }
    }
    ASSERT_NE(about, nullptr);
    QString title, version, description;
    bool showsDefaults = true;
    QTimer reader;
    reader.setInterval(20);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        title = dialog->windowTitle();
        version = dialog->VersionText();
        description = dialog->DescriptionText();
        showsDefaults = dialog->findChild<QLabel*>(QStringLiteral("DefaultsFolder")) != nullptr;
        dialog->grab().save(QDir::current().filePath(QStringLiteral("viewer-about.png")));
        dialog->accept();
    });
    reader.start();
    about->trigger();
    reader.stop();
    EXPECT_EQ(title, QStringLiteral("About Qel-Data Viewer"));
    EXPECT_EQ(version, QStringLiteral("Qel-Data Viewer Version 4.4.2.0"));
    EXPECT_FALSE(description.isEmpty());
    EXPECT_FALSE(showsDefaults); // the control program's saved defaults are not the viewer's
    viewer->Shutdown();
}

// A fresh account without a documents folder: the whole path of the data
// folder is made, no box is shown, and the file of the command line opens.
TEST_F(ViewerAppTest, AFreshAccountGetsItsDataFolderAndTheFileWithoutABox) {
    options.documentsFolder = folder.filePath(QStringLiteral("fresh/Documents"));
    ASSERT_FALSE(QFileInfo::exists(options.documentsFolder));
    const QString file = WriteCdFile(folder.filePath(QStringLiteral("run 1.dsx")));
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    ASSERT_TRUE(viewer->Start({file.toStdString()}, &code));
    const QString expected = options.documentsFolder + QStringLiteral("/My Data");
    EXPECT_EQ(viewer->UserPref().workingDirectory, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(OpenViews(*viewer->DataSetWindows()).size(), 1u);
    for (const auto& box : boxes.Boxes()) {
        ADD_FAILURE() << box.text;
    }
    viewer->Shutdown();
}

// Live windows are named in the control program's data folder (its own
// per-user setting), whatever folder the viewer last browsed.
TEST_F(ViewerAppTest, LiveWindowsAreNamedInTheControlProgramsDataFolder) {
    QSettings control(QSettings::UserScope, QStringLiteral("Orvane Ltd"), QStringLiteral("Quellmark"));
    support::qt::UserSettings()->setValue("Preferences/Working Directory", folder.filePath("browsed"));
    const struct {
        QString setting; // empty: none
        QString folder;
    } cases[] = {
        {{}, options.documentsFolder + QStringLiteral("/My Data")},
        {folder.filePath("runs"), folder.filePath("runs")},
    };
    for (const auto& c : cases) {
        control.clear();
        if (!c.setting.isEmpty())
            control.setValue("DataFolder", c.setting);
        control.sync();
        bool started = false;
        int code = -1;
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        LiveClientInfo().SetFileName("Spec00004.dsx");
        viewer->MainFrame()->OnLiveNotify(LiveFileName, 0);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], std::make_pair(c.folder + QStringLiteral("/Spec00004.dsx"), true));
        opened.clear();
        LiveClientInfo().Reset();
        viewer->Shutdown();
    }
    control.clear();
}

// What cannot be opened as a data file says what it is: "/online" in other
// letters is a switch (no file of that name is looked for), a folder is
// named a folder.
TEST_F(ViewerAppTest, ASwitchInOtherLettersAndAFolderGetTheirOwnMessages) {
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    ASSERT_TRUE(viewer->Start({"/online"}, &code));
    EXPECT_EQ(viewer->Offline(), 1);
    EXPECT_EQ(viewer->DataSetWindows()->Count(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());

    viewer->OnInstanceMessage(options.documentsFolder);
    EXPECT_EQ(viewer->DataSetWindows()->Count(), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Sorry!\n\n" + options.documentsFolder.toStdString() +
                  "\n\nis a folder, not a data file.  Please choose a file in it.");
    viewer->Shutdown();
}

TEST_F(ViewerAppTest, TheFirstStartOpensTheFileOfItsCommandLineInAWindowThatPlotsIt) {
    const QString file = WriteCdFile(folder.filePath(QStringLiteral("run 1.dsx")));
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    ASSERT_TRUE(viewer->Start({"/OnLine", file.toStdString()}, &code));
    EXPECT_EQ(viewer->Offline(), 0);
    CDataSetWindowList* list = viewer->DataSetWindows();
    ASSERT_NE(list, nullptr);
    auto views = OpenViews(*list);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].first, file.toStdString());
    ASSERT_NE(views[0].second, nullptr);
    const CDataSet* shown = views[0].second->Model().DataSet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetZValues().size(), 3u);
    EXPECT_FALSE(views[0].second->Picture().isNull());
    EXPECT_TRUE(views[0].second->Model().MainGraph().IsDataValid());

    // The same file again (a hand-over) raises that window; File > New opens
    // an empty one each time; a file that cannot be read opens none.
    viewer->OnInstanceMessage(file);
    EXPECT_EQ(list->Count(), 1);
    QAction* fileNew = viewer->MainFrame()->findChild<QAction*>(QStringLiteral("newDataSetWindow"));
    ASSERT_NE(fileNew, nullptr);
    EXPECT_EQ(fileNew->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    fileNew->trigger();
    fileNew->trigger();
    views = OpenViews(*list);
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[1].first, CDSFrame::kEmptyPath);
    EXPECT_EQ(views[2].first, CDSFrame::kEmptyPath);
    viewer->OnInstanceMessage(folder.filePath(QStringLiteral("none.dsx")));
    EXPECT_EQ(list->Count(), 3);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Can't open the file"), std::string::npos);

    // A window the user closed and that was not yet deleted, and the open
    // ones, go with the launch pad.
    QPointer<CDSFrame> closed = list->GetDataSetWindow(1);
    QPointer<CDSFrame> open = list->GetDataSetWindow(0);
    closed->close();
    viewer->Shutdown();
    viewer.reset();
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(open.isNull());
}

// The manual beside the program, as an installation places it.
class InstalledManual {
public:
    InstalledManual() {
        QDir(m_folder.path()).mkpath(QStringLiteral("manual"));
        for (const char* page : {"index.html", "launch-pad.html"}) {
            QFile file(m_folder.filePath(QStringLiteral("manual/") + QLatin1String(page)));
            if (file.open(QIODevice::WriteOnly)) {
                file.write("<html><body><h1>Qel-Data</h1></body></html>");
            }
        }
        support::qt::SetProgramFolder(m_folder.path());
    }
    ~InstalledManual() { support::qt::SetProgramFolder({}); }

private:
    QTemporaryDir m_folder;
};

QWidget* ShownWindow(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Closing the launch pad ends the viewer, whatever other windows are open:
// the help window and the data-set windows go with it, and the program is
// told to end.
TEST_F(ViewerAppTest, ClosingTheLaunchPadWithTheHelpWindowOpenEndsTheViewer) {
    InstalledManual manual;
    const QString file = WriteCdFile(folder.filePath(QStringLiteral("run 1.dsx")));
    options.show = true;
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    int ended = 0;
    QObject::connect(viewer.get(), &CQMViewerApp::ended, [&] { ++ended; });
    ASSERT_TRUE(viewer->Start({file.toStdString()}, &code));
    CMainFrame* launchPad = viewer->MainFrame();
    ASSERT_NE(launchPad, nullptr);
    ASSERT_EQ(viewer->DataSetWindows()->Count(), 1);
    QPointer<CDSFrame> dataSet = viewer->DataSetWindows()->GetDataSetWindow(0);
    launchPad->HelpActions().topics->trigger();
    ASSERT_NE(ShownWindow("HelpWindow"), nullptr) << (boxes.Count() ? boxes.Boxes()[0].text : "");

    boxes.QueueAnswer(IDOK);
    EXPECT_TRUE(launchPad->close());
    EXPECT_FALSE(launchPad->isVisible());
    EXPECT_EQ(ShownWindow("HelpWindow"), nullptr) << "the help window outlives the launch pad";
    EXPECT_TRUE(dataSet.isNull() || !dataSet->isVisible()) << "a data-set window outlives the launch pad";
    EXPECT_EQ(ended, 1) << "the viewer is not told to end";
    EXPECT_EQ(viewer->Shutdown(), 0);
}

using qmtest::ScopedEnv;

// Without a runtime folder the viewer's link folder lies in the shared
// temporary folder, where another account (or a link) may hold its name
// first: the viewer starts all the same, in a private folder of its own.
TEST_F(ViewerAppTest, ALinkFolderHeldByAnotherAccountDoesNotStopTheViewer) {
    const QString tmp = folder.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QString usual = tmp + QStringLiteral("/quellmark-") + QString::number(geteuid());
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    struct Case {
        const char* what;
        bool link; // else a folder of another account (root only)
    } cases[] = {{"a link", true}, {"another account's folder", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link) {
            ASSERT_TRUE(QFile::link(elsewhere, usual));
        } else {
            if (geteuid() != 0) {
                continue; // only root can give a folder away
            }
            ASSERT_TRUE(QDir().mkdir(usual));
            ASSERT_EQ(chown(QFile::encodeName(usual).constData(), 65534, 65534), 0);
        }
        ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        ScopedEnv forced("QM_VIEWER_INSTANCE_DIR", QByteArray());
        ScopedEnv base("TMPDIR", QFile::encodeName(tmp));
        auto viewer = StartOnTheEnvironmentsFolders();
        const QStringList own = QDir(tmp).entryList(
            {QStringLiteral("quellmark-") + QString::number(geteuid()) + QStringLiteral(".*")},
            QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(own.size(), 1) << own.join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(tmp + u'/' + own[0] + QStringLiteral("/Qel-Data.lock")));
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        viewer->Shutdown();
        viewer.reset();
        QDir(tmp + u'/' + own[0]).removeRecursively();
        QFile::remove(usual);
        QDir().rmdir(usual);
        boxes.Clear();
    }
}

// A runtime folder that is not the user's own (another account's, as a
// plain su leaves XDG_RUNTIME_DIR; or one others may write in), or none (not
// set, or not an absolute path): the viewer starts all the same, its lock in
// the user's private folder under the temporary folder, where the control
// program of that user puts its link; one line says where, and no other
// names a runtime folder.
TEST_F(ViewerAppTest, ARuntimeFolderNotTheUsersOwnDoesNotStopTheViewer) {
    enum class Runtime { Others, OpenToAll, NotSet, Relative };
    const struct {
        const char* what;
        Runtime runtime;
    } cases[] = {{"another account's runtime folder", Runtime::Others},
                 {"one open to all", Runtime::OpenToAll},
                 {"none set", Runtime::NotSet},
                 {"a relative one", Runtime::Relative}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.runtime == Runtime::Others && geteuid() != 0) {
            continue; // only root can give a folder away
        }
        const QString suffix = QString::number(static_cast<int>(c.runtime));
        QString runtime = folder.filePath(QStringLiteral("run-user-") + suffix);
        const QString tmp = folder.filePath(QStringLiteral("tmp-") + suffix);
        ASSERT_TRUE(QDir().mkdir(runtime));
        ASSERT_TRUE(QDir().mkdir(tmp));
        if (c.runtime == Runtime::Others) {
            ASSERT_EQ(chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        } else if (c.runtime == Runtime::OpenToAll) {
            ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), 0777), 0);
        }
        const QByteArray runtimeValue = c.runtime == Runtime::NotSet     ? QByteArray()
                                        : c.runtime == Runtime::Relative ? QByteArray("run/user")
                                                                         : QFile::encodeName(runtime);
        ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtimeValue);
        ScopedEnv forced("QM_VIEWER_INSTANCE_DIR", QByteArray());
        ScopedEnv base("TMPDIR", QFile::encodeName(tmp));
        support::ScopedDiagnosticCapture said;
        auto viewer = StartOnTheEnvironmentsFolders();
        const QString own = tmp + QStringLiteral("/quellmark-") + QString::number(geteuid());
        EXPECT_TRUE(QFileInfo::exists(own + QStringLiteral("/Qel-Data.lock")));
        EXPECT_EQ(support::LocalLinkFolder(), QFile::encodeName(own).toStdString());
        EXPECT_TRUE(QDir(runtime).isEmpty());
        std::vector<std::string> where;
        for (const std::string& line : said.Lines()) {
            if (line.find("runtime") != std::string::npos || line.find("RUNTIME") != std::string::npos)
                where.push_back(line);
        }
        ASSERT_EQ(where.size(), 1u) << said.Text();
        EXPECT_NE(where[0].find(QFile::encodeName(own).toStdString()), std::string::npos) << where[0];
        EXPECT_EQ(where[0].rfind("Qel-Data: ", 0), 0u) << "no program name: " << where[0];
        viewer->Shutdown();
        viewer.reset();
        boxes.Clear();
    }
}

// A viewer that cannot start says so under its own name, with the path
// that failed. (A temporary folder that cannot be used does not stop it:
// its link folder is then the private one below /tmp.)
TEST_F(ViewerAppTest, ABoxOfAFailedStartCarriesTheViewersNameAndTheRealPath) {
    const QString missing = folder.filePath(QStringLiteral("missing/run"));
    const QString noBase = folder.filePath(QStringLiteral("no-such-tmp/below"));
    struct Case {
        const char* what;
        QString instanceFolder;
        QString expected; // in the text
    } cases[] = {
        {"a lock folder that does not exist", missing, missing + QStringLiteral("/Qel-Data.lock")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        ScopedEnv forced("QM_VIEWER_INSTANCE_DIR", QByteArray());
        ScopedEnv base("TMPDIR", QFile::encodeName(noBase));
        options.instanceFolder = c.instanceFolder;
        bool started = true;
        int code = -1;
        auto viewer = StartViewer({}, &started, &code);
        EXPECT_FALSE(started);
        EXPECT_EQ(code, 1);
        ASSERT_EQ(boxes.Count(), 1u);
        const auto box = boxes.Boxes()[0];
        EXPECT_EQ(box.title, "Qel-Data");
        EXPECT_NE(box.text.find(c.expected.toStdString()), std::string::npos) << box.text;
        EXPECT_EQ(box.text.find(" /Qel-Data.lock"), std::string::npos) << box.text;
        boxes.Clear();
    }
}

TEST_F(ViewerAppTest, ASecondStartHandsItsFileToTheRunningViewer) {
    bool started = false;
    int code = -1;
    auto viewer = StartViewer({}, &started, &code);
    ASSERT_TRUE(started);

    const QString file = folder.filePath(QStringLiteral("Spec 00001.dsx"));
    EXPECT_EQ(RunSecondViewer({file}), 0);
    ASSERT_TRUE(SpinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], std::make_pair(file, false));

    // Without a file: only brought forward.
    EXPECT_EQ(RunSecondViewer({}), 0);
    QTest::qWait(50);
    EXPECT_EQ(opened.size(), 1u);

    // A path at the limit is handed over; one beyond it is refused.
    std::string longest(PATH_MAX - 1, 'x');
    longest[0] = '/';
    EXPECT_TRUE(ViewerInstance::Send(options.instanceFolder + "/Qel-Data.instance", longest));
    ASSERT_TRUE(SpinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].first.size(), PATH_MAX - 1);
    EXPECT_FALSE(ViewerInstance::Send(options.instanceFolder + "/Qel-Data.instance",
                                      std::string(PATH_MAX, 'x')));
    viewer->Shutdown();
}

// Several files on the command line open one window each, in their order,
// at the first start as at a second one that hands them to the running
// viewer.
TEST_F(ViewerAppTest, EveryFileOfTheCommandLineOpensAtTheFirstStart) {
    std::vector<std::string> files;
    for (const char* name : {"a.dsx", "b 2.dsx", "c.dsx"})
        files.push_back(WriteCdFile(folder.filePath(QString::fromLatin1(name))).toStdString());
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    ASSERT_TRUE(viewer->Start(files, &code));
    CDataSetWindowList* list = viewer->DataSetWindows();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> shown;
    for (const auto& view : OpenViews(*list))
        shown.push_back(view.first);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, files);
    EXPECT_EQ(boxes.Count(), 0u);
    viewer->Shutdown();
}

TEST_F(ViewerAppTest, EveryFileOfASecondStartIsHandedToTheRunningViewer) {
    bool started = false;
    int code = -1;
    auto viewer = StartViewer({}, &started, &code);
    ASSERT_TRUE(started);
    const QStringList files = {folder.filePath(QStringLiteral("a.dsx")), folder.filePath(QStringLiteral("b 2.dsx")),
                               folder.filePath(QStringLiteral("c.dsx"))};
    EXPECT_EQ(RunSecondViewer(files), 0);
    ASSERT_TRUE(SpinUntil([&] { return opened.size() == 3; })) << opened.size();
    std::sort(opened.begin(), opened.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(opened[size_t(i)], std::make_pair(files[i], false));
    viewer->Shutdown();
}

// Files handed over while the box of an earlier one is up (its event loop
// takes the next messages) are opened after it, in the order given: their
// boxes come one after another, never stacked over each other.
TEST_F(ViewerAppTest, FilesHandedOverTogetherAreOpenedInTurnTheirBoxesOneAfterAnother) {
    struct NestedBoxes : support::RecordingPresenter {
        std::function<void()> whileFirstOpen;
        int depth = 0;
        int deepest = 0;
        int Show(unsigned style, const std::string& title, const std::string& text) override {
            deepest = std::max(deepest, ++depth);
            const int answer = RecordingPresenter::Show(style, title, text);
            if (whileFirstOpen)
                std::exchange(whileFirstOpen, nullptr)();
            --depth;
            return answer;
        }
    } nested;
    support::ScopedMessagePresenter shown(&nested);
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    ASSERT_TRUE(viewer->Start({}, &code));
    const QStringList missing = {folder.filePath(QStringLiteral("first.dsx")), folder.filePath(QStringLiteral("second.dsx")),
                                 folder.filePath(QStringLiteral("third.dsx"))};
    nested.whileFirstOpen = [&] {
        viewer->OnInstanceMessage(missing[1]);
        viewer->OnInstanceMessage(missing[2]);
    };
    viewer->OnInstanceMessage(missing[0]);
    EXPECT_EQ(nested.deepest, 1);
    ASSERT_EQ(nested.Count(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(nested.Boxes()[size_t(i)].text.find(QFileInfo(missing[i]).fileName().toStdString()), std::string::npos)
            << i << ": " << nested.Boxes()[size_t(i)].text;
    viewer->Shutdown();
}

TEST_F(ViewerAppTest, AHandedOverFileOpensInAWindowAndRaisesItAfterwards) {
    const QString file = WriteCdFile(folder.filePath(QStringLiteral("Spec 00002.dsx")));
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    ASSERT_TRUE(viewer->Start({}, &code));
    CDataSetWindowList* list = viewer->DataSetWindows();
    ASSERT_NE(list, nullptr);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(RunSecondViewer({file}), 0);
        ASSERT_TRUE(SpinUntil([&] { return list->Count() == 1; }));
        QTest::qWait(20);
        const auto views = OpenViews(*list);
        ASSERT_EQ(views.size(), 1u) << "run " << run;
        EXPECT_EQ(views[0].first, file.toStdString());
        ASSERT_NE(views[0].second, nullptr);
        EXPECT_TRUE(views[0].second->Model().MainGraph().IsDataValid());
    }
    EXPECT_EQ(boxes.Count(), 0u);
    viewer->Shutdown();
}

// A file handed to the viewer while the user signs on (a second start, an
// open from the file manager) waits for the sign-on: it opens once the user
// has signed on, and with the sign-on refused nothing is opened.
TEST_F(ViewerAppTest, AFileHandedOverDuringTheSignOnOpensOnceSignedOn) {
    linktest::RuntimeFolder runtime;
    const QString file = WriteCdFile(folder.filePath(QStringLiteral("handed.dsx")));
    for (const bool signsOn : {true, false}) {
        SCOPED_TRACE(signsOn ? "signed on" : "refused");
        ResetComplianceFlags();
        RegulatedForMe();
        boxes.Clear();
        CQMViewerApp* starting = nullptr;
        options.signOnDialog = [&](const QString&) {
            starting->OnInstanceMessage(file);
            return signsOn;
        };
        auto viewer = std::make_unique<CQMViewerApp>(options);
        starting = viewer.get();
        int code = -1;
        EXPECT_EQ(viewer->Start({}, &code), signsOn);
        if (signsOn) {
            ASSERT_NE(viewer->DataSetWindows(), nullptr);
            const auto views = OpenViews(*viewer->DataSetWindows());
            ASSERT_EQ(views.size(), 1u);
            EXPECT_EQ(views[0].first, file.toStdString());
        } else {
            EXPECT_FALSE(viewer->MainFrame());
        }
        EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes()[0].text;
        viewer->Shutdown();
    }
}

TEST_F(ViewerAppTest, RegulatedModeEndsForAUserOutsideTheGroup) {
    auto maker = support::qt::MakerSettings();
    maker->setValue("CFRCompliant", 1);
    maker->setValue("UserGroup", "no-such-group-anywhere");
    maker->sync();
    bool started = true;
    int code = -1;
    bool dialogShown = false;
    options.signOnDialog = [&](const QString&) {
        dialogShown = true;
        return true;
    };
    auto viewer = StartViewer({}, &started, &code);
    EXPECT_FALSE(started);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(dialogShown);
    EXPECT_FALSE(viewer->MainFrame());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("does not belong to the group"), std::string::npos);
    bool warned = false;
    for (const auto& record : audit.Records()) {
        warned |= record.text.find("is not authenticated to run the software") != std::string::npos;
    }
    EXPECT_TRUE(warned);
    viewer->Shutdown();
    // Ended before the profile was read: nothing written to it.
    EXPECT_FALSE(support::qt::UserSettings()->contains("Preferences/Working Directory"));
}

#ifdef QM_SIGNON_PEER
// A stand-in control program: the sign-on peer in the control program's role,
// signed on as user, with the viewer's test program as its partner; program
// is the peer's file, or a copy of it elsewhere.
class ControlPeer {
public:
    ControlPeer(const QString& runtime, const std::string& user,
                const QString& program = QStringLiteral(QM_SIGNON_PEER)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                m_lines << QString::fromLocal8Bit(m_process.readLine()).trimmed();
            }
        });
        m_process.start(program, {linktest::SelfProgram(), QString::fromStdString(user),
                         QStringLiteral("control")});
    }
    ~ControlPeer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(2000)) {
                m_process.kill();
            }
            m_process.waitForFinished(2000);
        }
    }
    bool WaitFor(const QString& line) {
        return SpinUntil([&] { return m_lines.contains(line); }, 5000);
    }
    void Send(const char* command) { m_process.write(command); }

private:
    QProcess m_process;
    QStringList m_lines;
};

TEST_F(ViewerAppTest, RegulatedModeTakesTheWordOfTheSignedOnControlProgram) {
    linktest::RuntimeFolder runtime;
    RegulatedForMe();
    options.partnerProgram = QStringLiteral(QM_SIGNON_PEER);
    int dialogs = 0;
    options.signOnDialog = [&](const QString&) {
        ++dialogs;
        return false;
    };
    bool started = false;
    int code = -1;
    {
        ControlPeer control(runtime.Path(), Me());
        ASSERT_TRUE(control.WaitFor(QStringLiteral("ready")));
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        EXPECT_EQ(dialogs, 0); // vouched for: no dialog
        EXPECT_TRUE(viewer->IsAuthenticated());
        EXPECT_TRUE(control.WaitFor(QStringLiteral("answered 1")));
        // On-line at once: the link runs, or (no live data here) has run and
        // told of its loss.
        EXPECT_TRUE(SpinUntil([&] {
            bool ran = viewer->MainFrame()->IsOnline();
            for (const auto& box : boxes.Boxes()) {
                ran |= box.text.find("lost its link") != std::string::npos;
            }
            return ran;
        }));
        EXPECT_TRUE(AuditSays("is authenticated to run the software"));

        // The signed-on viewer vouches for the control program in turn.
        control.Send("ask\n");
        EXPECT_TRUE(control.WaitFor(QStringLiteral("vouched 1")));
        viewer->Shutdown();
    }

    // A control program signed on as someone else vouches for nobody here:
    // the dialog decides, and its refusal ends the viewer.
    ResetComplianceFlags();
    RegulatedForMe();
    ControlPeer stranger(runtime.Path(), "someone-else");
    ASSERT_TRUE(stranger.WaitFor(QStringLiteral("ready")));
    auto viewer = StartViewer({}, &started, &code);
    EXPECT_FALSE(started);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(viewer->MainFrame());
    EXPECT_TRUE(AuditSays("is not authenticated to run the software"));
    viewer->Shutdown();
}

// As installed (and as script/run lays out its run folder), the control
// program and the viewer lie in different folders: the viewer finds the
// control program where the installation's settings name it, so that the
// user signs on once for both.
TEST_F(ViewerAppTest, OneSignOnServesBothProgramsInTheirOwnFolders) {
    linktest::RuntimeFolder runtime;
    RegulatedForMe();
    const QString controlFolder = folder.filePath(QStringLiteral("build/control/shell"));
    ASSERT_TRUE(QDir().mkpath(controlFolder));
    const QString control = controlFolder + QStringLiteral("/Quellmark");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM_SIGNON_PEER), control));
    ASSERT_NE(QFileInfo(control).absolutePath(), QCoreApplication::applicationDirPath());
    {
        auto machine = support::qt::MachineSettings(QStringLiteral("Quellmark"));
        machine->setValue(QStringLiteral("QuellmarkApp"), control);
        machine->sync();
    }
    options.partnerProgram.clear(); // found as a user's start finds it
    int dialogs = 0;
    options.signOnDialog = [&](const QString&) {
        ++dialogs;
        return false;
    };
    bool started = false;
    int code = -1;
    {
        ControlPeer signedOn(runtime.Path(), Me(), control);
        ASSERT_TRUE(signedOn.WaitFor(QStringLiteral("ready")));
        auto viewer = StartViewer({}, &started, &code);
        EXPECT_TRUE(started);
        EXPECT_EQ(dialogs, 0);
        EXPECT_TRUE(signedOn.WaitFor(QStringLiteral("answered 1")));
        viewer->Shutdown();
    }
    // Started alone, the viewer still asks.
    ResetComplianceFlags();
    RegulatedForMe();
    auto alone = StartViewer({}, &started, &code);
    EXPECT_FALSE(started);
    EXPECT_EQ(dialogs, 1);
    alone->Shutdown();
    support::qt::MachineSettings(QStringLiteral("Quellmark"))->remove(QStringLiteral("QuellmarkApp"));
}
#endif

// The sign-on dialog of a start without a control program, its password
// checked by PAM (pam_matrix): each run types the passwords in turn; an
// empty list cancels.
TEST_F(ViewerAppTest, RegulatedModeSignsOnInTheDialogWithoutAControlProgram) {
    const std::string account = support::CurrentAccountName();
    testsupport::PamTestFolder pam{account + ":Secret-1:quellmark\n"};
    if (!pam.Usable()) {
        GTEST_SKIP() << "pam_matrix (package libpam-wrapper) is not installed";
    }
    linktest::RuntimeFolder runtime;
    options.credentialCheck = [&](const std::string& user, std::string& password) {
        return support::VerifyLogon(user, password, {"quellmark", pam.ServiceFolder()}) ==
               support::SignOnResult::Accepted;
    };
    const struct {
        std::vector<const char*> passwords;
        bool started;
    } runs[] = {
        {{"wrong", "Secret-1"}, true},
        {{}, false},
    };
    for (const auto& run : runs) {
        ResetComplianceFlags();
        RegulatedForMe();
        boxes.Clear();
        size_t typed = 0;
        QString shownUser;
        QTimer typist;
        typist.setInterval(20);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CUserAuthentDlg*>(QApplication::activeModalWidget());
            if (!dialog || dialog->IsChecking()) {
                return;
            }
            shownUser = dialog->UserNameEdit()->text();
            if (typed == run.passwords.size()) {
                QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
                return;
            }
            if (!dialog->AgreeBox()->isChecked()) {
                QTest::mouseClick(dialog->AgreeBox(), Qt::LeftButton);
            }
            dialog->PasswordEdit()->setText(QString::fromLatin1(run.passwords[typed++]));
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        });
        typist.start();
        bool started = !run.started;
        int code = -1;
        auto viewer = StartViewer({}, &started, &code);
        typist.stop();
        EXPECT_EQ(started, run.started);
        EXPECT_EQ(code, run.started ? 0 : 1);
        EXPECT_EQ(shownUser, QString::fromStdString(account)); // filled in for the user
        EXPECT_EQ(typed, run.passwords.size());
        EXPECT_EQ(viewer->IsAuthenticated(), run.started);
        EXPECT_EQ(boxes.Count(), run.passwords.empty() ? 0u : 1u); // one wrong attempt, one retry box
        if (run.started) {
            EXPECT_FALSE(viewer->MainFrame()->IsOnline()); // nobody vouched: stays off-line
        }
        EXPECT_TRUE(AuditSays(run.started ? "is authenticated to run the software"
                                          : "is not authenticated to run the software"));
        viewer->Shutdown();
    }
}

} // namespace

namespace {

// What a folder tree holds, for a look before and after: every entry with
// its kind, owner, mode, size and content.
std::string TreeOf(const QString& top) {
    std::string listing;
    std::error_code ec;
    std::vector<std::string> lines;
    for (auto it = std::filesystem::recursive_directory_iterator(top.toStdString(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string line = it->path().string() + " " + std::to_string(st.st_mode) + " " +
                           std::to_string(st.st_uid) + " " + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode)) {
            QFile file(QString::fromStdString(it->path().string()));
            if (file.open(QIODevice::ReadOnly))
                line += " " + file.readAll().toStdString();
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        listing += line + "\n";
    return listing;
}

} // namespace

// Another account's link at ~/.config, at ~/.config/Orvane Ltd or at
// ~/Documents, or its folder open to all at ~/.config/Orvane Ltd, gets
// nothing of the viewer's, and what it holds (a data folder set there)
// sends the viewer nowhere: the preferences are kept in the state folder
// and the data folder is the user's own, both said once.
TEST_F(ViewerAppTest, AnotherAccountsLinkOrFolderOnTheWayGetsNothingAndRedirectsNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link or a folder to another account";
    }
    enum class At { Config, Organisation, OrganisationFolder, Documents };
    const struct {
        const char* what;
        At at;
    } cases[] = {{"a link at ~/.config", At::Config},
                 {"a link at ~/.config/Orvane Ltd", At::Organisation},
                 {"a folder open to all at ~/.config/Orvane Ltd", At::OrganisationFolder},
                 {"a link at ~/Documents", At::Documents}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString home = top.filePath(QStringLiteral("home"));
        const QString others = top.filePath(QStringLiteral("others"));
        const QString theirData = others + QStringLiteral("/data");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
        ASSERT_TRUE(QDir().mkpath(others + QStringLiteral("/Orvane Ltd")));
        ASSERT_TRUE(QDir().mkpath(theirData));
        for (const char* name : {"Quellmark.conf", "Qel-Data Viewer.conf"}) {
            QFile planted(others + QStringLiteral("/Orvane Ltd/") + QLatin1String(name));
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write(("[General]\nDataFolder=" + theirData.toStdString() +
                           "\n[Preferences]\nWorking%20Directory=" + theirData.toStdString() + "\n")
                              .c_str());
        }
        const auto giveAway = [](const QString& path, mode_t mode) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        };
        giveAway(others, 0755);
        giveAway(others + QStringLiteral("/Orvane Ltd"), c.at == At::OrganisationFolder ? 0777 : 0755);
        giveAway(theirData, 0777);
        QString config = home + QStringLiteral("/.config");
        QString placed; // where the other account's link or folder is
        switch (c.at) {
        case At::Config:
            config = home + QStringLiteral("/config-link");
            placed = config;
            ASSERT_TRUE(QFile::link(others, placed));
            break;
        case At::Organisation:
            placed = config + QStringLiteral("/Orvane Ltd");
            ASSERT_TRUE(QFile::link(others + QStringLiteral("/Orvane Ltd"), placed));
            break;
        case At::OrganisationFolder:
            placed = config + QStringLiteral("/Orvane Ltd");
            ASSERT_TRUE(QDir().rename(others + QStringLiteral("/Orvane Ltd"), placed));
            break;
        case At::Documents:
            placed = home + QStringLiteral("/Documents");
            ASSERT_TRUE(QFile::link(others, placed));
            break;
        }
        if (c.at != At::OrganisationFolder) {
            ASSERT_EQ(::lchown(QFile::encodeName(placed).constData(), 65534, 65534), 0);
        }
        const QString watched = c.at == At::OrganisationFolder ? placed : others;
        const std::string before = TreeOf(watched);
        qmtest::UserScopeIn scope(config.toStdString());
        ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(top.filePath(QStringLiteral("state"))));
        ScopedEnv homeFolder("HOME", QFile::encodeName(home));
        options.documentsFolder = home + QStringLiteral("/Documents");
        support::ScopedDiagnosticCapture said;
        bool started = false;
        int code = -1;
        auto viewer = StartViewer({}, &started, &code);
        ASSERT_TRUE(started);
        support::qt::UserSettings()->setValue(QStringLiteral("Preferences/SingleWindow"), 0);
        const QString data = support::qt::SharedDataFolder(options.documentsFolder);
        EXPECT_FALSE(data.startsWith(others) || data.startsWith(placed)) << data.toStdString();
        EXPECT_FALSE(viewer->UserPref().workingDirectory.startsWith(others) ||
                     viewer->UserPref().workingDirectory.startsWith(placed))
            << viewer->UserPref().workingDirectory.toStdString();
        emit viewer->MainFrame()->closed(viewer->UserPref().workingDirectory);
        viewer->Shutdown();
        viewer.reset();
        EXPECT_EQ(TreeOf(watched), before) << "the other account's folder was changed";
        // Said once, naming where the viewer keeps them instead.
        int notices = 0;
        for (const std::string& line : said.Lines()) {
            if (line.find(QFile::encodeName(placed).toStdString()) != std::string::npos) {
                ++notices;
                EXPECT_EQ(line.rfind("Qel-Data: ", 0), 0u) << line;
            }
        }
        EXPECT_EQ(notices, 1) << said.Text();
        boxes.Clear();
    }
}
