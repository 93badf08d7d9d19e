// The application object can go without its owner having shut the program
// down - a test that leaves at a failed check, a caller's error path. It
// then ends the program itself before anything it owns goes: a running run
// is stored as a stop stores it, the task worker ends, the main window and
// the devices go, and no thread of the run is left to touch what has gone.

#include "EmulatedProgram.h"
#include "SpectrumRun.h"
#include "PaneFactory.h"

#include "shell/qt/ZirvanXPView.h"

#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"

#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>

namespace {

using programtest::WaitFor;

bool RunHasRemark(const DataStore& store, const std::string& text) {
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i)
        if (store.remarks[i] == text)
            return true;
    return false;
}

bool AuditHasRecord(const support::ScopedAuditCapture& audit, const std::string& text) {
    for (const auto& record : audit.Records())
        if (record.text.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(EndWithoutShutdown, TheApplicationObjectGoingDuringARunEndsTheRunFirst) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    programtest::EmulatedInstallation installation;
    const QString dataFolder = installation.Path(QStringLiteral("home/Documents/My Data"));
    const int port = programtest::FreePort();
    ASSERT_GT(port, 0);
    installation.Write(QStringLiteral("/usr/bin/true"), {{"LiveDataPort", port}},
                       {{"DataFolder", dataFolder}});
    programtest::EmulatedProgram program;
    ASSERT_TRUE(program.Start()) << program.Boxes();
    QPointer<CMainFrame> frame = program.Frame();
    ASSERT_NE(frame, nullptr);
    CZirvanXPView* view = frame->View();
    InstallPanes(*view);
    FitFrameToPanes(*frame);
    ASSERT_TRUE(programtest::StartASpectrumRun(*frame, 5)) << program.Boxes();

    // The owner leaves without Shutdown.
    program.DestroyApp();

    EXPECT_TRUE(frame.isNull()) << "the main window outlives the application object";
    EXPECT_EQ(g_Mono, nullptr) << "the devices outlive the application object";
    DataStore run;
    ASSERT_TRUE(run.Load((dataFolder + "/Spec00000.dsx").toStdString()))
        << "the run was not stored\n"
        << program.Boxes();
    EXPECT_TRUE(RunHasRemark(run, "#Warning: Not completed."));
    EXPECT_TRUE(AuditHasRecord(program.Audit(), "Quellmark shut down."));
    EXPECT_TRUE(QDir(program.TempPath() + "/Quellmark")
                    .entryList({QStringLiteral("templ*.dsa"), QStringLiteral("tmp*.dsx")}, QDir::Files)
                    .isEmpty());
}

} // namespace
