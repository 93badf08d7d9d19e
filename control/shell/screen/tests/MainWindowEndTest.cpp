// Closing the main window ends the program, whatever other windows are
// open: with the help window and the device service window up, File > Exit
// answered Yes takes every window down, the program is told to end, and the
// closing steps run.

#include "EmulatedProgram.h"

#include "service/qt/DeviceThread.h"
#include "shell/qt/MainFrame.h"
#include "support/qt/Help.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using programtest::WaitFor;

// Finds a top-level window by its object name, or gives null. A closed window may still exist as a
// hidden object, so visibility is required too; the test uses null as the sign that the window is
// gone.
QWidget* ShownWindow(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return window;
    return nullptr;
}

bool HasAuditRecord(const support::ScopedAuditCapture& audit, const std::string& text) {
    for (const auto& record : audit.Records())
        if (record.text.find(text) != std::string::npos)
            return true;
    return false;
}

// The manual beside the program, as an installation places it.
class InstalledManual {
public:
    // Writes two small pages into a temporary folder and makes it the program folder, so that the
    // help window has a manual to open.
    InstalledManual() {
        QDir(m_folder.path()).mkpath(QStringLiteral("manual"));
        for (const char* page : {"index.html", "control-window.html"}) {
            QFile file(m_folder.filePath(QStringLiteral("manual/") + QLatin1String(page)));
            if (file.open(QIODevice::WriteOnly))
                file.write("<html><body><h1>Quellmark</h1></body></html>");
        }
        support::qt::SetProgramFolder(m_folder.path());
    }
    // This body runs before m_folder is destroyed, so the program folder never points to a deleted
    // directory.
    ~InstalledManual() { support::qt::SetProgramFolder({}); }

private:
    QTemporaryDir m_folder;
};

TEST(MainWindowEnd, ExitWithTheHelpAndDeviceWindowsOpenEndsTheProgram) {
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"));
    InstalledManual manual;
    programtest::EmulatedProgram program;
    int ended = 0;
    // Connected before the start, so that an end announced at any time is counted.
    QObject::connect(&program.App(), &CZirvanXPApp::ended, [&] { ++ended; });
    ASSERT_TRUE(program.Start()) << program.Boxes();
    CMainFrame* frame = program.Frame();
    ASSERT_NE(frame, nullptr);
    frame->SetDeviceWindow(std::make_unique<CDeviceThread>());

    frame->HelpActions().topics->trigger();
    ASSERT_TRUE(WaitFor([] { return ShownWindow("HelpWindow") != nullptr; }, 10000)) << program.Boxes();
    frame->DevicesAction()->trigger();
    ASSERT_TRUE(WaitFor([] { return ShownWindow("CDeviceFrame") != nullptr; }, 10000)) << program.Boxes();
    // With no box shown so far, the count of one after the exit can only be the exit question.
    ASSERT_EQ(program.Presenter().Count(), 0u) << program.Boxes();

    ConfirmExit() = true;
    // Queued before the action is triggered, because the question is asked while the exit is being
    // carried out.
    program.Presenter().QueueAnswer(IDYES);
    auto* exit = frame->findChild<QAction*>(QStringLiteral("ExitAction"));
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    ASSERT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 30000)) << program.Boxes();
    // Only the exit question was asked.
    ASSERT_EQ(program.Presenter().Count(), 1u) << program.Boxes();
    EXPECT_NE(program.Presenter().Boxes()[0].text.find("Are you sure you want to exit"), std::string::npos)
        << program.Boxes();
    EXPECT_EQ(ShownWindow("HelpWindow"), nullptr) << "the help window outlives the main window";
    EXPECT_EQ(ShownWindow("CDeviceFrame"), nullptr) << "the device window outlives the main window";
    // The signal may come after the windows have gone, so it is awaited; the exact count then
    // shows that closing several windows announces the end only once.
    ASSERT_TRUE(WaitFor([&] { return ended > 0; }, 10000)) << "the program is not told to end";
    EXPECT_EQ(ended, 1);

    // The test runs the closing steps itself; the audit record and the removal of the temporary
    // files are checked after them.
    EXPECT_EQ(program.App().Shutdown(), 0);
    EXPECT_TRUE(HasAuditRecord(program.Audit(), "Quellmark shut down."));
    EXPECT_TRUE(QDir(program.TempPath() + "/Quellmark")
                    .entryList({QStringLiteral("templ*.dsa"), QStringLiteral("tmp*.dsx")}, QDir::Files)
                    .isEmpty());
}

} // namespace
