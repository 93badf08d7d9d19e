// The viewer's start-up offscreen: the command line, the working folder in
// the profile, the file of the first start's command line, the hand-over
// from a second viewer process, and the regulated mode's access check.

#include "viewer/app/ViewerApp.h"
#include "viewer/app/ViewerInstance.h"
#include "viewer/launchpad/MainFrame.h"

#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/MessageBox.h"
#include "support/qt/Regulated.h"
#include "support/qt/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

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

TEST(ViewerCommandLine, SwitchesMatchExactly) {
    const struct {
        std::vector<std::string> args;
        int offline;
        bool suppress;
        bool several;
        std::string file;
    } cases[] = {
        {{}, 1, false, false, ""},
        {{"/OnLine"}, 0, false, false, ""},
        {{"-OnLine", "/SuppressBlank"}, 0, true, false, ""},
        {{"/online"}, 1, false, false, "/online"}, // another case: not the switch
        {{"-ONLINE"}, 1, false, false, ""},
        {{"/mi", "/data/run 1.dsx"}, 1, false, true, "/data/run 1.dsx"},
        {{"a.dsx", "b.dsx"}, 1, false, false, "a.dsx"},
    };
    for (const auto& c : cases) {
        const CQMCommandLineInfo info = ParseViewerCommandLine(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(info.offline, c.offline) << what;
        EXPECT_EQ(info.suppressBlank, c.suppress) << what;
        EXPECT_EQ(info.severalInstances, c.several) << what;
        EXPECT_EQ(info.fileName, c.file) << what;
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
        ResetComplianceFlags();
    }
    std::unique_ptr<CQMViewerApp> StartViewer(const std::vector<std::string>& args, bool* started,
                                              int* code) {
        auto viewer = std::make_unique<CQMViewerApp>(options);
        *started = viewer->Start(args, code);
        if (viewer->MainFrame()) {
            viewer->MainFrame()->SetDataSetWindows(
                {[this](const QString& path, bool live) { opened.push_back({path, live}); }, {},
                 [] { return 0; }, {}});
        }
        return viewer;
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed;
    support::ScopedAuditCapture audit;
    QTemporaryDir folder;
    CQMViewerApp::Options options;
    std::vector<std::pair<QString, bool>> opened;
};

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

TEST_F(ViewerAppTest, TheFirstStartOpensTheFileOfItsCommandLine) {
    int code = -1;
    auto viewer = std::make_unique<CQMViewerApp>(options);
    // No data-set windows yet: the launch pad notes the file in its pane.
    ASSERT_TRUE(viewer->Start({"/OnLine", "/data/run 1.dsx"}, &code));
    EXPECT_EQ(viewer->Offline(), 0);
    EXPECT_NE(viewer->MainFrame()->GetEditView()->toPlainText().indexOf("/data/run 1.dsx"), -1);
    viewer->Shutdown();
}

TEST_F(ViewerAppTest, ASecondStartHandsItsFileToTheRunningViewer) {
    bool started = false;
    int code = -1;
    auto viewer = StartViewer({}, &started, &code);
    ASSERT_TRUE(started);

    auto runSecond = [&](const QStringList& args) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_VIEWER_INSTANCE_DIR"), options.instanceFolder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QM_VIEWER_PROGRAM), args);
        EXPECT_TRUE(second.waitForStarted(10000));
        // The running viewer answers on this thread's event loop.
        EXPECT_TRUE(SpinUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
        return second.exitCode();
    };

    const QString file = folder.filePath(QStringLiteral("Spec 00001.dsx"));
    EXPECT_EQ(runSecond({file}), 0);
    ASSERT_TRUE(SpinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], std::make_pair(file, false));

    // Without a file: only brought forward.
    EXPECT_EQ(runSecond({}), 0);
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

} // namespace
