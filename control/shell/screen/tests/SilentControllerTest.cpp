// The control program on KORALSIM with a temperature controller that stops
// answering (a bath switched off: its driver waits for every reply until
// its time-out, and the reply never comes): whether it goes silent while
// the program is idle, as a run starts, while it runs or as it ends, the
// window goes on answering (its temperature pane's Settings too), Acquire
// starts the run at once, and the run ends when it is stopped.

#include "EmulatedProgram.h"
#include "GuiWatch.h"
#include "ProgramWithPanes.h"

#include "devices/DevicePointers.h"
#include "devices/EmuCirculators.h"
#include "devices/Mono.h"
#include "devices/ResultCodes.h"
#include "devices/vCirculator.h"
#include "panes/qt/TcuWin.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPView.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// A named namespace: the test programs are built as one unit.
namespace silentcontroller {

using programtest::GuiWatch;
using programtest::HeldBoundMs;
using programtest::Slack;
using programtest::Spin;
using programtest::WaitFor;

// How long Acquire may take to start the run: 1 s, times QM_TIMING_SLACK
// where the tests share a busy machine.
int StartBoundMs() {
    return 1000 * Slack();
}

// The emulated bath, which stops answering when told: then each exchange
// waits the driver's time-out for a reply and fails.
class SilencedBath : public EmuCirculator {
public:
    static constexpr std::chrono::milliseconds kDriverWait{3000};

    void Silence(bool silent) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_silent = silent;
        }
        m_changed.notify_all();
    }
    int Exchanges() const { return m_exchanges; }

    ResultCode GetSetpoint(float* d) override { return Answers() ? EmuCirculator::GetSetpoint(d) : rc::kBathGetSetpoint; }
    ResultCode SetSetpoint(float d) override { return Answers() ? EmuCirculator::SetSetpoint(d) : rc::kBathSetSetpoint; }
    ResultCode GetHighLimit(float* d) override { return Answers() ? EmuCirculator::GetHighLimit(d) : rc::kBathGetHighLimit; }
    ResultCode GetLowLimit(float* d) override { return Answers() ? EmuCirculator::GetLowLimit(d) : rc::kBathGetLowLimit; }
    ResultCode GetTemperature(float* d) override {
        return Answers() ? EmuCirculator::GetTemperature(d) : rc::kBathGetTemperature;
    }
    ResultCode StartRamp(float a, float b, float r) override {
        return Answers() ? EmuCirculator::StartRamp(a, b, r) : rc::kBathSend;
    }
    ResultCode StopRamp() override { return Answers() ? EmuCirculator::StopRamp() : rc::kBathSend; }

private:
    bool Answers() {
        ++m_exchanges;
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kDriverWait, [this] { return !m_silent; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_silent = false;
    std::atomic<int> m_exchanges{0};
};

TEST(SilentController, TheWindowAnswersAndRunsStartAndEndWhenTheControllerStopsAnswering) {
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

    // The configured bath, exchanged for one that can be silenced.
    auto* proxy = dynamic_cast<vCirculator*>(g_Circulator);
    ASSERT_NE(proxy, nullptr);
    auto owned = std::make_unique<SilencedBath>();
    SilencedBath& bath = *owned;
    bath.Initialise();
    proxy->SetDevice(std::move(owned));
    auto* pane = dynamic_cast<CTCUWin*>(frame->findChild<QWidget*>(QStringLiteral("TCUWin")));
    ASSERT_NE(pane, nullptr);
    PostPrivateMessage(pane, WM_CIRCULATOR_CHANGED);
    // Every point records the controller's temperature (the engine reads it).
    pane->Model().recordTcuTemp = 1;
    ASSERT_TRUE(WaitFor([&] { return pane->TemperatureEdit()->text().contains(QLatin1Char('.')); }, 10000))
        << pane->TemperatureEdit()->text().toStdString();
    Spin(500);

    enum class Moment { Idle, RunStart, MidRun, RunEnd };
    const struct {
        const char* name;
        Moment moment;
    } cases[] = {
        {"silenced while idle", Moment::Idle},
        {"silenced as the run starts", Moment::RunStart},
        {"silenced mid-run", Moment::MidRun},
        {"silenced as the run ends", Moment::RunEnd},
    };
    int runs = view->RunsEnded();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuiWatch watch;
        if (c.moment == Moment::Idle) {
            bath.Silence(true);
            watch.Doing("idle, the controller silent");
            // Long enough for the displays' polls to meet the silence.
            Spin(4000);
            EXPECT_EQ(pane->TemperatureEdit()->text(), QStringLiteral("no answer"));
            // The user opens the temperature pane's Settings, and the device
            // window's page takes the controller again.
            pane->SetDialogRunner([](CShuTempDlg&) { return false; });
            watch.Doing("the temperature pane's Settings");
            pane->SettingsButton()->click();
            watch.Doing("the controller taken again");
            PostPrivateMessage(pane, WM_CIRCULATOR_CHANGED);
            Spin(500);
        }
        watch.Doing("Acquire");
        if (c.moment == Moment::RunStart)
            bath.Silence(true);
        QElapsedTimer sinceAcquire;
        sinceAcquire.start();
        PostPrivateMessage(view, WM_ACQUIRE_REQUEST, 0, 1);
        ASSERT_TRUE(WaitFor([&] { return view->IsRunActive(); }, 30000)) << program.Boxes();
        EXPECT_LE(sinceAcquire.elapsed(), StartBoundMs());
        watch.Doing("the run going on");
        Spin(1000);
        if (c.moment == Moment::MidRun)
            bath.Silence(true);
        Spin(2000);
        EXPECT_TRUE(view->IsRunActive()) << "the run ended by itself";
        if (c.moment == Moment::RunEnd)
            bath.Silence(true);
        watch.Doing("Stop", true);
        PostPrivateMessage(view, WM_STOP_REQUEST, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return !view->IsRunActive() && view->RunsEnded() > runs; }, 30000))
            << program.Boxes();
        runs = view->RunsEnded();
        watch.Doing("after the run");
        Spin(1000);
        watch.Doing("nothing");
        EXPECT_LE(watch.WorstMs(), HeldBoundMs()) << "the GUI thread was held during " << watch.WorstDuring();
        EXPECT_LT(watch.WorstApartMs(), SilencedBath::kDriverWait.count()) << "the run's end waited for the controller";
        EXPECT_GT(bath.Exchanges(), 0);

        // It answers again: the display shows its temperature.
        bath.Silence(false);
        EXPECT_TRUE(WaitFor([&] { return pane->TemperatureEdit()->text().contains(QLatin1Char('.')); }, 15000))
            << pane->TemperatureEdit()->text().toStdString();
    }
    EXPECT_EQ(program.App().Shutdown(), 0);
}

} // namespace silentcontroller
