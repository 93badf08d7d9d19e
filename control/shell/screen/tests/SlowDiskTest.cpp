// The control program on KORALSIM while the disk is slow to sync (busy
// writing for other programs): Acquire starts the run without the window
// waiting for the disk, and the run's end still stores it for good. (The
// watch of the window leaves out the syncs of the run's store and of the
// settings, which wait for the disk by design.)

#include "DiskSyncs.h"
#include "EmulatedProgram.h"
#include "GuiWatch.h"
#include "ProgramWithPanes.h"

#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPView.h"

#include <gtest/gtest.h>

#include <chrono>

namespace slowdisk {

using programtest::GuiWatch;
using programtest::HeldBoundMs;
using programtest::MainThreadSyncs;
using programtest::Spin;
using programtest::WaitFor;

TEST(SlowDisk, AcquireHoldsNoWindowAndTheRunIsStillStoredForGood) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"));
    programtest::EmulatedProgram program;
    CMainFrame* frame = programtest::StartWithPanes(program);
    ASSERT_NE(frame, nullptr) << program.Boxes();
    CZirvanXPView* view = frame->View();
    ASSERT_NE(g_Mono, nullptr);
    ASSERT_TRUE(WaitFor([] { return !g_Mono->IsBusy(); }, 30000));
    Spin(500);

    // Each sync takes twice as long as the window may be held.
    programtest::SlowDisk disk(std::chrono::milliseconds(2 * HeldBoundMs()));
    GuiWatch watch;
    const int runs = view->RunsEnded();
    watch.Doing("Acquire");
    const int syncsBefore = MainThreadSyncs();
    PostPrivateMessage(view, WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(WaitFor([&] { return view->IsRunActive(); }, 30000)) << program.Boxes();
    watch.Doing("the run going on");
    Spin(1500);
    EXPECT_EQ(MainThreadSyncs(), syncsBefore)
        << "the window waited for the disk as the run started";
    const int syncsRunning = MainThreadSyncs();
    // Storing the run waits for its file to be on the disk.
    watch.Doing("Stop", true);
    PostPrivateMessage(view, WM_STOP_REQUEST, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !view->IsRunActive() && view->RunsEnded() > runs; }, 60000))
        << program.Boxes();
    watch.Doing("after the run");
    Spin(500);
    watch.Doing("nothing");
    EXPECT_LE(watch.WorstMs(), HeldBoundMs())
        << "the GUI thread was held during " << watch.WorstDuring();
    // The run's file, and its backup's, each synced with its folder.
    EXPECT_GE(MainThreadSyncs() - syncsRunning, 4)
        << "the run was stored without waiting for the disk";
    EXPECT_EQ(program.Boxes(), "");
    EXPECT_EQ(program.App().Shutdown(), 0);
}

} // namespace slowdisk
