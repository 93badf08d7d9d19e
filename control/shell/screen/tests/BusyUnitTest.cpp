// The control program on KORALSIM while the unit is busy with a long
// acquisition (as a test acquisition of ten million samples keeps it): the
// main window's polls and the device window's pages meet "busy" at once and
// say so, or try again later; the GUI thread never waits out the unit, and
// once the unit is free again the windows use it as before.

#include "EmulatedProgram.h"
#include "GuiWatch.h"
#include "PaneFactory.h"

#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "panes/SignalModeModel.h"
#include "panes/qt/SignalWin.h"
#include "eu/CardLibrary.h"
#include "service/ServiceAcquire.h"
#include "service/qt/DeviceThread.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/ServicePassword.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace {

using programtest::GuiWatch;
using programtest::HeldBoundMs;
using programtest::Spin;
using programtest::WaitFor;

// The unit's acquisition of ten million samples, started and stopped off
// the GUI thread, as the device window's worker does it.
class LongAcquisition {
public:
    LongAcquisition() : m_acquire(service::WrapAcquire(g_Acquire)) {}
    bool Start() {
        if (!m_acquire)
            return false;
        std::thread([this] {
            m_acquire->SetTriggerMode(0);
            m_acquire->SetSampleCount(10000000);
            m_acquire->ReadFrames();
        }).join();
        return WaitFor([] { return CardAcqInProgress() == 1; }, 10000);
    }
    bool Stop() {
        std::thread([this] { m_acquire->StopAcquisition(); }).join();
        return WaitFor([] { return CardAcqInProgress() == 0; }, 10000);
    }

private:
    std::unique_ptr<service::ServiceAcquire> m_acquire;
};

bool ShowsBox(const support::RecordingPresenter& presenter, const std::string& part) {
    for (const auto& box : presenter.Boxes())
        if (box.text.find(part) != std::string::npos)
            return true;
    return false;
}

constexpr const char* kBindingBusyBox = "The electronics are busy performing a previous command";

TEST(BusyUnit, TheWindowsGoOnAnsweringWhileTheUnitIsBusy) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"),
                       {{QStringLiteral("Service/Password"),
                         QString::fromStdString(support::HashServicePassword("Secret1"))}});
    programtest::EmulatedProgram program;
    ASSERT_TRUE(program.Start()) << program.Boxes();
    // Started: the window thread no longer waits for the unit.
    EXPECT_TRUE(CardShortBusyWaitOnThisThread());
    CMainFrame* frame = program.Frame();
    ASSERT_NE(frame, nullptr);
    frame->SetDeviceWindow(std::make_unique<CDeviceThread>());
    InstallPanes(*frame->View());
    FitFrameToPanes(*frame);
    CZirvanXPView* view = frame->View();
    ASSERT_NE(g_Mono, nullptr);
    // The start's first moves of the monochromator end.
    ASSERT_TRUE(WaitFor([] { return !g_Mono->IsBusy(); }, 30000));
    // The window has been drawn with its panes.
    Spin(1000);
    auto* deviceWindow = dynamic_cast<CDeviceThread*>(frame->DeviceWindow());
    ASSERT_NE(deviceWindow, nullptr);

    auto* signal = frame->findChild<CSignalWin*>();
    ASSERT_NE(signal, nullptr);
    QComboBox* modes = signal->ModeCombo();
    ASSERT_GT(modes->count(), 1);
    const int first = modes->currentIndex();

    LongAcquisition acquisition;
    ASSERT_TRUE(acquisition.Start());
    GuiWatch watch;
    // The main window's polls and the requests the panes pass on.
    for (int id : {AppServices::kSlowTimerId, AppServices::kMediumTimerId, AppServices::kFastTimerId}) {
        watch.Doing("the main frame's timer " + std::to_string(id));
        SendPrivateMessage(view, WM_IDLE_TIMER, static_cast<uintptr_t>(id), 0);
        Spin(50);
    }
    watch.Doing("a refresh of every pane");
    SendPrivateMessage(view, WM_RELAY_TO_PANES, WM_REFRESH, 0);
    Spin(50);
    watch.Doing("a move of the monochromator asked for by a pane");
    SendPrivateMessage(view, WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4C9, 0);
    Spin(300);
    // The user chooses another signal mode and back: the detectors are
    // switched off and the mode's page is shown.
    for (int step = 0; step < 2; ++step) {
        const int index = step == 0 ? (first + 1) % modes->count() : first;
        watch.Doing("the signal mode " + modes->itemText(index).toStdString() + " chosen");
        modes->setCurrentIndex(index);
        emit modes->activated(index);
        Spin(300);
    }
    // The device window and the pages of the electronics and of the
    // acquisition: their work is the service worker's.
    watch.Doing("the device window opening", true);
    deviceWindow->Open();
    ASSERT_NE(deviceWindow->Form(), nullptr);
    Spin(300);
    std::string typed = "Secret1";
    ASSERT_TRUE(deviceWindow->Form()->PasswordRules().Enter(typed));
    for (int typeId : {33, 36}) {
        watch.Doing("the device page " + std::to_string(typeId) + " opening", true);
        ASSERT_NE(deviceWindow->Form()->OpenPageById(typeId), nullptr);
        Spin(300);
    }
    watch.Doing("the device window's polls");
    Spin(500);
    watch.Doing("nothing");
    EXPECT_LE(watch.WorstMs(), HeldBoundMs()) << "the GUI thread was held during " << watch.WorstDuring();
    // A window made waits for no unit (a wait is 5 s).
    EXPECT_LT(watch.WorstApartMs(), 2000) << "the GUI thread was held during "
                                           << watch.WorstApartDuring();
    EXPECT_FALSE(ShowsBox(program.Presenter(), kBindingBusyBox)) << program.Boxes();
    // The user hears that the detectors have kept their voltages.
    EXPECT_TRUE(ShowsBox(program.Presenter(), SignalModeModel::kDetectorsBusyText)) << program.Boxes();

    ASSERT_TRUE(acquisition.Stop());
    // The unit is free: the monochromator moves again when a pane asks.
    SendPrivateMessage(view, WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4C9, 0);
    EXPECT_TRUE(WaitFor([] { return !g_Mono->IsBusy(); }, 30000));
    deviceWindow->RequestClose();
    EXPECT_TRUE(WaitFor([&] { return !deviceWindow->IsRunning(); }, 30000));
    EXPECT_EQ(program.App().Shutdown(), 0);
    // The closing steps wait for the unit as the start-up did.
    EXPECT_FALSE(CardShortBusyWaitOnThisThread());
}

} // namespace
