/*
 * Drives the sample handling page, the titrator page and the syringe settings dialog through their
 * own widgets, then checks the shown texts against what the devices report. Device work runs on
 * the worker of a CDeviceThread, so an action is followed by Settle or WaitForJobs before its
 * result is read. The units come from an emulated instrument reached through global pointers, from
 * a stub that answers as absent, or from a titrator on simulated serial chains. Where a
 * RecordingPresenter is installed it collects message boxes, so a test can count them or queue an
 * answer in advance. Pages are deleted by hand while their thread still exists.
 */
#include "service/qt/SampleHandlingPages.h"
#include "ServicePageTestSupport.h"

#include "service/qt/DeviceThread.h"

#include "ScanHarness.h"
#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace service::test;

namespace {

// The page as the form makes it: built, then its devices initialised on
// the worker; false when that refuses.
bool Open(CDeviceThread& thread, CServicePage* page) {
    // Fetched here, before the job is queued: the worker's lambda then works on the model alone
    // and does not touch the widget.
    service::DialogQelModel* model = &page->Model();
    bool ok = true;
    // The job writes ok through a reference into this frame, so Open must not return before the
    // job has run; the Settle below waits for that.
    page->RunOnWorker([model, &ok] {
        try {
            model->InitialiseDevices();
        } catch (const service::PageError&) {
            // A refusal is turned into a flag here, so the PageError does not leave the job and
            // the caller gets a plain false.
            ok = false;
        }
    });
    Settle(thread);
    return ok;
}

} // namespace

// Rows on the page count from 0 and the device's timers and delays from 1, so row 0 is read back
// as GetTimer(1) and row 3 as GetDelay(4).
TEST(KshuPageOnKoralsim, ReadsWritesAndShowsTheSelfTest) {
    scanharness::EmulatedInstrument instrument;
    ASSERT_TRUE(instrument.Ok()) << instrument.Error();
    ASSERT_NE(g_KSHU, nullptr);
    // The presenter and its installer stand before the thread, so at the end of the test the
    // thread is destroyed first and its last jobs still find the recorder.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    auto* page = new CDevSHUDlg(QStringLiteral("Kinetics Sample Handling Unit (KSHU)"), thread.Form(), g_KSHU);
    ASSERT_TRUE(Open(thread, page));
    EXPECT_EQ(page->StatusText()->text(), "Online");
    EXPECT_EQ(page->OkButton()->text(), "OK");
    EXPECT_EQ(page->ModuleIdText()->text(), "6");
    EXPECT_EQ(page->SupplyText(2)->text(), "-15.000");
    // The comparison is exact and the leading blank belongs to the text: a positive voltage keeps
    // the place of the sign.
    EXPECT_EQ(page->SupplyText(4)->text(), " 3.300");
    EXPECT_EQ(page->TestText(10)->text(), "Passed");
    EXPECT_EQ(page->TestStatusText()->text(), "Passed");
    // The emulated unit's start values.
    EXPECT_EQ(page->TimerRow(1).on->value(), 500);
    EXPECT_EQ(page->TimerRow(1).off->value(), 700);
    // The duration is the off time less the on time: 700 - 500 = 200.
    EXPECT_EQ(page->TimerRow(1).duration->text(), "200");
    EXPECT_TRUE(page->TimerRow(1).enable->isChecked());
    EXPECT_EQ(page->DelayRow(2).duration->text(), "500");
    EXPECT_EQ(page->DelaysAllOff()->value(), 3500);

    // One press of the timers button has to carry the row's two times, its enable and the common
    // all-off time; each of them is read back from the unit below.
    page->TimerRow(0).on->setValue(30);
    page->TimerRow(0).off->setValue(130);
    page->TimerRow(0).enable->setChecked(true);
    page->TimersAllOff()->setValue(1500);
    page->SetTimersButton()->click();
    page->DelayRow(3).on->setValue(2000);
    page->DelayRow(3).off->setValue(2400);
    // The second button is pressed without waiting for the first, and the single Settle afterwards
    // covers both requests.
    page->SetDelaysButton()->click();
    Settle(thread);
    // Google Test evaluates the streamed text when the expectation fails, which means at least one
    // box exists, so front() is not called on an empty list.
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;
    EXPECT_EQ(page->TimerRow(0).duration->text(), "100");

    // From here the values are asked of the unit itself, since the page would show typed numbers
    // even if they had not been sent.
    int32_t on = 0, off = 0, allOff = 0;
    uint32_t enables = 0;
    ASSERT_EQ(g_KSHU->GetTimer(1, &on, &off), 0u);
    EXPECT_EQ(on, 30);
    EXPECT_EQ(off, 130);
    ASSERT_EQ(g_KSHU->GetTimersAllOffTime(&allOff), 0u);
    EXPECT_EQ(allOff, 1500);
    ASSERT_EQ(g_KSHU->GetTimerEnables(&enables), 0u);
    // Bit 0 is timer 1, enabled above, and bit 1 is timer 2, enabled from the start. The mask
    // leaves the other timers out of the check.
    EXPECT_EQ(enables & 3u, 3u);
    ASSERT_EQ(g_KSHU->GetDelay(4, &on, &off), 0u);
    EXPECT_EQ(on, 2000);
    EXPECT_EQ(off, 2400);

    page->show();
    page->grab().toImage().save(QStringLiteral("kshu-page.png"));
    // With the unit online OK hides the page but does not destroy it, which is why the test
    // deletes it itself.
    page->OkButton()->click();
    Settle(thread);
    EXPECT_TRUE(page->isHidden());
    delete page;
}

// A unit that is not there: the page opens "Offline" and OK reads "Close".
class OfflineKshu : public KSHU {
public:
    // Initialise succeeds although IsConnected answers false. That pair lets the page open and
    // show "Offline", unlike a null unit, for which opening is refused.
    bool Initialise() override { return true; }
    bool IsConnected() override { return false; }
    bool IsBusy() override { return false; }
    void Invalidate() override {}
    // A result other than 0 is a failure, so the reading calls return 1 and leave their output
    // arguments untouched.
    ResultCode GetTriggerState(int32_t*) override { return 1; }
    ResultCode GetTimerState(int32_t*) override { return 1; }
    ResultCode SetTimer(int, int32_t, int32_t) override { return 1; }
    ResultCode GetTimer(int, int32_t*, int32_t*) override { return 1; }
    ResultCode SetTimersAllOffTime(int32_t) override { return 1; }
    ResultCode GetTimersAllOffTime(int32_t*) override { return 1; }
    ResultCode SetPostTriggerDelay(int32_t) override { return 1; }
    ResultCode GetPostTriggerDelay(int32_t*) override { return 1; }
    ResultCode EnableTimers(uint32_t) override { return 1; }
    ResultCode GetTimerEnables(uint32_t*) override { return 1; }
    ResultCode SetDelay(int, int32_t, int32_t) override { return 1; }
    ResultCode GetDelay(int, int32_t*, int32_t*) override { return 1; }
    ResultCode SetDelaysAllOffTime(int32_t) override { return 1; }
    ResultCode GetDelaysAllOffTime(int32_t*) override { return 1; }
    ResultCode EnableDelays(uint32_t) override { return 1; }
    ResultCode GetDelayEnables(uint32_t*) override { return 1; }
    ResultCode Reserved31() override { return 0; }
    ResultCode Reserved32() override { return 0; }
    ResultCode GetRamState(int, int32_t*) override { return 1; }
    ResultCode SetRamState(int, int32_t) override { return 1; }
    ResultCode ReadDriveProfile(int, std::vector<double>*, std::vector<double>*, int32_t) override { return 1; }
};

TEST(KshuPage, AbsentUnitShowsOfflineAndClose) {
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    OfflineKshu kshu;
    auto* page = new CDevSHUDlg(QStringLiteral("Kinetics Sample Handling Unit (KSHU)"), thread.Form(), &kshu);
    ASSERT_TRUE(Open(thread, page));
    // The page is shown before OK is pressed; otherwise the later isVisible check could not tell a
    // page that stayed open from one that was not shown at all.
    page->show();
    EXPECT_EQ(page->StatusText()->text(), "Offline");
    EXPECT_EQ(page->OkButton()->text(), "Close");
    page->OkButton()->click();
    Settle(thread);
    EXPECT_TRUE(page->isVisible()); // the page stays open
    delete page;

    // With a null unit the page can still be built, but its model throws PageError on
    // initialising, and Open reports that as false.
    auto* none = new CDevSHUDlg(QStringLiteral("Kinetics Sample Handling Unit (KSHU)"), thread.Form(), nullptr);
    EXPECT_FALSE(Open(thread, none));
    delete none;
}

// ---- Titrator page ---------------------------------------------------------------------------

#include "SyringeSimulators.h"
#include "TempConfigDir.h"
#include "devices/EmuSyringe.h"
#include "devices/HamChain.h"
#include "devices/Serial.h"
#include "devices/Titrators.h"
#include "service/qt/ComPortDlg.h"
#include "shell/qt/SmartEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace {

// Waits (bounded) until the page's jobs are over and their messages handled.
bool WaitForJobs(CDeviceThread& thread, CDevTitratorDlg* page) {
    // 3000 rounds with a 5 ms sleep give the job at least 15 seconds, plus the time spent in
    // Settle, before the wait gives up.
    for (int i = 0; i < 3000; ++i) {
        Settle(thread, 1);
        // Both have to be clear: the model's count of jobs, and the running flag in the state from
        // which the page draws its controls.
        if (page->Model().JobCount() == 0 && !page->PageModel().State().jobRunning)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The final Settle delivers what the finished job posted, so the caller can read the fields at
// once. A failed ASSERT in here returns from this helper and not from the test, which then runs
// on, already marked as failed.
void RunCommand(CDeviceThread& thread, CDevTitratorDlg* page, service::TitratorCommand command, double volume) {
    page->VolumeEdit()->SetDoubleValue(volume);
    page->Button(command)->click();
    Settle(thread, 1);
    ASSERT_TRUE(WaitForJobs(thread, page));
    Settle(thread);
}

double Shown(QLineEdit* edit) {
    return edit->text().toDouble();
}

} // namespace

TEST(TitratorPageOnEmulator, RunsTheCommandsAsJobsAndLightsTheLeds) {
    scanharness::EmulatedInstrument instrument;
    ASSERT_TRUE(instrument.Ok()) << instrument.Error();
    ASSERT_NE(g_Titrator, nullptr);
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    auto* page = static_cast<CDevTitratorDlg*>(
        CreateServicePage(15, QStringLiteral("Titration - Syringe Configuration"), thread.Form()));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Open(thread, page));
    // The titrator may be ready once the page is open or may need its Initialise button. Either
    // way the test goes on from the ready state.
    if (!page->PageModel().State().ready) {
        page->InitialiseButton()->click();
        Settle(thread);
    }
    ASSERT_TRUE(page->PageModel().State().ready);
    // The caption handed to the page began with "Titration"; the title expected here is the page's
    // own.
    EXPECT_EQ(page->windowTitle(), "Titrator - Syringe Configuration");
    EXPECT_EQ(page->NumberList()->count(), 2);
    EXPECT_EQ(page->SyringeName()->text(), "Emu500aB");
    // Qt reports a child of a hidden window as not visible, so the button's visibility is demanded
    // only when the page itself is showing.
    EXPECT_TRUE(page->SetPortButton()->isVisible() || !page->isVisible());
    EXPECT_TRUE(page->SetPortButton()->isEnabled());
    EXPECT_EQ(page->ConnectionText()->text(), "COM1");

    // A job disables the command group and is counted by the close question.
    page->VolumeEdit()->SetDoubleValue(0.3);
    page->Button(service::TitratorCommand::Pickup)->click();
    Settle(thread, 1);
    ASSERT_TRUE(WaitForJobs(thread, page));
    Settle(thread);
    EXPECT_EQ(page->CurrentVolume()->text(), "0.300");
    EXPECT_EQ(page->ValveNumber()->text(), "1");
    EXPECT_EQ(page->InputLed()->Mode(), 0); // valve in: Input lit
    EXPECT_EQ(page->OutputLed()->Mode(), 1);
    EXPECT_TRUE(page->Button(service::TitratorCommand::Pickup)->isEnabled());
    // The volume is followed from one command to the next: 0.3 - 0.1 = 0.2, then + 0.5 = 0.7, then
    // - 0.4 = 0.3. The last check has a wider tolerance, so small roundings may add up over the
    // moves.
    RunCommand(thread, page, service::TitratorCommand::Dispense, 0.1);
    EXPECT_NEAR(Shown(page->CurrentVolume()), 0.2, 1e-3);
    RunCommand(thread, page, service::TitratorCommand::Add, 0.5);
    EXPECT_NEAR(Shown(page->CurrentVolume()), 0.7, 1e-3);
    RunCommand(thread, page, service::TitratorCommand::Remove, 0.4);
    EXPECT_NEAR(Shown(page->CurrentVolume()), 0.3, 2e-3);
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;

    // Valve out: position 4 lights Output.
    page->ValveList()->setCurrentIndex(2);
    // setCurrentIndex from code does not raise activated, which Qt keeps for a choice by the user,
    // so the test emits the signal itself. Index 2 of the list is valve position 4.
    emit page->ValveList()->activated(2);
    Settle(thread);
    EXPECT_EQ(page->ValveNumber()->text(), "4");
    EXPECT_EQ(page->OutputLed()->Mode(), 0);
    EXPECT_TRUE(page->ValveLed()->IsPinging());

    // A syringe volume off the list is shown with six decimals.
    page->VolumeList()->setEditText(QStringLiteral("0.3"));
    // The index sent is 0, but the typed text is what has to be taken: after saving the list shows
    // 0.3 and not its first entry.
    emit page->VolumeList()->activated(0);
    Settle(thread);
    page->SaveButton()->click();
    Settle(thread);
    EXPECT_EQ(page->VolumeList()->currentText(), "0.300000");
    EXPECT_EQ(boxes.Count(), 0u);

    // The second syringe initialises and shows its own name.
    page->NumberList()->setCurrentIndex(1);
    emit page->NumberList()->activated(1);
    Settle(thread);
    EXPECT_EQ(page->SyringeName()->text(), "Emu500aC");
    // Position 4 was chosen for the first syringe; the list has to go back to "Auto" for the
    // second and not carry that choice over.
    EXPECT_EQ(page->ValveList()->currentText(), "Auto");

    page->ResetButton()->click();
    Settle(thread);
    EXPECT_EQ(page->CurrentVolume()->text(), "0.000");

    page->show();
    page->grab().toImage().save(QStringLiteral("titrator-page.png"));
    // Closing the page takes its listeners off the syringes.
    auto* titrator = static_cast<SyringeTitrator*>(g_Titrator);
    // The count is taken while the page is alive and compared relatively, because others may
    // listen to the same syringe. The titrator outlives the page, so a listener left behind would
    // point to a deleted object.
    const size_t before = titrator->SyringeAt(0)->ListenerCount();
    delete page;
    EXPECT_EQ(titrator->SyringeAt(0)->ListenerCount(), before - 1);
}

TEST(SyringeAdvancedDialog, ReadsAppliesAndSaves) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    EmuSyringe syringe("aB");
    syringe.Initialise(); // S 4, N 3, B 15, half steps
    CDevSyringeAdvDlg dlg;
    dlg.SetSyringe(&syringe);
    Settle(thread);
    EXPECT_EQ(dlg.windowTitle(), "Syringe - Advanced Settings");
    int value = 0;
    ASSERT_TRUE(dlg.SpeedEdit()->GetIntValue(value));
    // The dialog shows speed on a scale that runs against the S parameter. Both pairs in this test
    // fit 11 - S: S 4 is shown as 7, and a speed of 1 is stored as S 10.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(dlg.StrokeText()->text(), "4 seconds per full stroke.");
    EXPECT_TRUE(dlg.HalfStep()->isChecked());
    // 0 lies below the field's range. After Apply the field reads 1, and the syringe has the S
    // that belongs to 1.
    dlg.SpeedEdit()->SetIntValue(0);
    dlg.BackoffEdit()->SetIntValue(40);
    dlg.FullStep()->setChecked(true);
    dlg.ApplyButton()->click();
    Settle(thread);
    ASSERT_TRUE(dlg.SpeedEdit()->GetIntValue(value));
    EXPECT_EQ(value, 1);
    uint32_t s = 0, b = 0, m = 0;
    syringe.GetParameterS(&s);
    syringe.GetParameterB(&b);
    syringe.GetParameterM(&m);
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(b, 40u);
    EXPECT_EQ(m, 0u);
    dlg.grab().toImage().save(QStringLiteral("syringe-advanced.png"));
    dlg.SaveButton()->click();
    dlg.accept();
    Settle(thread);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Count(), 0u);
}

namespace {

// The ML500 titrator on simulated chains: COM12 now, COM5 free.
class ChainTitrator : public ::testing::Test {
protected:
    // The syringe settings are written before a test body creates the titrator, so they are in
    // place when it initialises.
    void SetUp() override {
        for (const char* address : {"aB", "aC"})
            config.Write(std::string("Devices/ML500") + address + ".conf",
                         "maxVolume:1.0\r\ndriveSpeed:5\r\nreturnSteps:0\r\nbackoffSteps:0\r\nhalfStep:1\r\n");
        // Each port answers to its plain name and to the "\\.\" form that Windows needs from COM10
        // upwards. Any other name gives an empty path, so no further port can be opened.
        serial::SetPortResolver([this](const std::string& name) -> std::string {
            if (name == "COM12" || name == "\\\\.\\COM12")
                return sim.Path();
            if (name == "COM5" || name == "\\\\.\\COM5")
                return other.Path();
            return {};
        });
        sim.SetBusyPolls(2);
    }
    // The resolver captured this fixture, so it is replaced with an empty one before the
    // simulators it points to are destroyed.
    void TearDown() override { serial::SetPortResolver({}); }

    // The clock stands before the ScopedClock that keeps its address, so it is built first and
    // destroyed last.
    ptysim::JumpClock clock{5};
    support::ScopedClock useClock{&clock};
    TempConfigDir config;
    ptysim::HamChainSimulator sim{1};
    ptysim::HamChainSimulator other{1};
};

} // namespace

TEST_F(ChainTitrator, PicksUpOnTheChainAndChangesThePort) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    ML500Titrator titrator;
    // The port has to be set before Initialise, which opens the chain there; the syringes are
    // initialised separately once the clock has been moved on.
    titrator.SetPort(12);
    ASSERT_TRUE(titrator.Initialise());
    clock.Jump(std::chrono::seconds(6)); // the units have settled after their reset
    ASSERT_TRUE(titrator.InitialiseSyringes());
    // The thread gets the same jumping clock as the titrator, not the system clock used in the
    // other tests, so both measure one time.
    CDeviceThread thread(clock, std::make_shared<NoServiceDevices>());
    thread.Open();
    auto* page = new CDevTitratorDlg(QStringLiteral("Titration - Syringe Configuration"), thread.Form(), &titrator);
    ASSERT_TRUE(Open(thread, page));
    ASSERT_TRUE(page->PageModel().State().ready);
    EXPECT_EQ(page->ConnectionText()->text(), "COM12");
    EXPECT_EQ(page->PageModel().State().model, "ML500Titrator");

    RunCommand(thread, page, service::TitratorCommand::Pickup, 0.25);
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;
    // The simulated unit has counted steps, so the command went over the chain and the volume
    // shown is not just the page's own arithmetic.
    EXPECT_GT(sim.At("aB").steps, 0);
    EXPECT_NEAR(Shown(page->CurrentVolume()), 0.25, 1e-3);

    // A chain that falls silent: the job ends with the message.
    sim.Stop();
    RunCommand(thread, page, service::TitratorCommand::Dispense, 0.1);
    // An ASSERT, because the next line reads element 0 of the list.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please check titrator RS232 connection.");

    // "Set Port...": COM5 is offered (COM12 is the titrator's own), the
    // unit comes up there and the device window closes.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<DevTitratorComPortDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(dlg->PortButton(4)->isEnabled());
        EXPECT_FALSE(dlg->PortButton(11)->isEnabled());
        dlg->PortButton(4)->setChecked(true);
        dlg->OkButton()->click();
    });
    // The answer has to be waiting before the press, because the question is put while the click
    // is still being handled.
    boxes.QueueAnswer(IDYES);
    // Changing the port may close the window and take the page with it. The QPointer turns null
    // then, and the delete at the end does nothing.
    QPointer<CDevTitratorDlg> guard(page);
    page->SetPortButton()->click();
    Settle(thread);
    EXPECT_EQ(boxes.Boxes().back().text, service::kChangePortQuestion);
    EXPECT_EQ(titrator.GetPort(), 5);
    EXPECT_TRUE(titrator.IsConnected());
    EXPECT_EQ(titrator.GetChain()->GetPortNumber(), 5);
    EXPECT_FALSE(thread.IsRunning());
    delete guard.data();
}
