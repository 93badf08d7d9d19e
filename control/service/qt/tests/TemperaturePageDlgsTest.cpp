// The pH meter page on the meter simulator and the CCD page without a
// driver, offscreen, through the service window's worker.

#include "service/qt/TemperaturePageDlgs.h"
#include "ServicePageTestSupport.h"

#include "service/qt/DeviceThread.h"

#include "PtySimulator.h"
#include "SyringeSimulators.h"
#include "TempConfigDir.h"
#include "devices/Circulator.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "support/MessageBox.h"
#include "support/qt/LinePlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace service::test;

namespace {

// Lets the worker and the window take turns until the condition holds or the time is up. The
// condition is tested once more at the end, so one that comes true during the last Settle still
// counts.
template <class Pred> bool WaitFor(CDeviceThread& thread, Pred pred, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        Settle(thread, 1);
    return pred();
}

// Follows one session in the order a user would: no port, port chosen, connected, read, saved,
// disconnected. Each click is followed by Settle, because the work runs on the worker and the
// texts are looked at from the test's thread.
TEST(OrionPageDlg, ChoosesThePortConnectsReadsAndSaves) {
    TempConfigDir config;
    ptysim::OrionSimulator sim;
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM3", sim.Path()}}};
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    Orion meter;
    auto* page = new CDevOrionDlg(QStringLiteral("Thermo Orion A-series pH meter"), thread.Form(), &meter);
    page->RunOnWorker([page] { page->PageModel().InitialiseDevices(); });
    Settle(thread);
    EXPECT_EQ(page->ModelText()->text(), QString::fromLatin1(service::kOrionNotConnectedText));
    EXPECT_TRUE(page->ConnectButton()->isEnabled());
    EXPECT_FALSE(page->DisconnectButton()->isEnabled());

    page->SetPortChooser([](int) { return -1; }); // cancelled: nothing changes
    page->PortButton()->click();
    Settle(thread);
    EXPECT_EQ(page->PortEdit()->text(), "----");
    // The chooser is handed -2 while no port is set, and its answer counts from zero: 2 comes out
    // as COM3, the port mapped to the simulator above.
    page->SetPortChooser([](int current) {
        EXPECT_EQ(current, -2);
        return 2;
    });
    page->PortButton()->click();
    Settle(thread);
    EXPECT_EQ(page->PortEdit()->text(), "COM3");

    page->ConnectButton()->click();
    Settle(thread);
    EXPECT_EQ(page->ModelText()->text(), "Thermo Orion Model: Star A211. Serial number: X12345.");
    EXPECT_FALSE(page->ConnectButton()->isEnabled());
    EXPECT_TRUE(page->SaveButton()->isEnabled());

    // The first value is the pH, which the page must show as given; the second is not looked at.
    sim.SetReadings("6.86", "-3.0");
    page->GetPhButton()->click();
    Settle(thread);
    EXPECT_EQ(page->PhEdit()->text(), "6.86");
    page->SaveButton()->click();
    Settle(thread);
    EXPECT_NE(config.Read("Devices/Orion.conf").find("COM3"), std::string::npos);

    page->DisconnectButton()->click();
    Settle(thread);
    EXPECT_TRUE(page->ConnectButton()->isEnabled());
    EXPECT_EQ(boxes.Count(), 0u);
    // The page holds a pointer to the meter. Locals go in reverse order, the meter before the
    // thread and its form, so the page has to be deleted by hand while the meter still exists.
    delete page;
}

TEST(CcdPageDlg, OfflineAcquireAutorunAndClose) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    OceanOpticsCCD ccd;
    auto* page = new CDevCcdDlg(QStringLiteral("Ocean Optics CCD Mini-spectrometer"), thread.Form(), &ccd,
                                std::chrono::milliseconds(200));
    page->RunOnWorker([page] { page->PageModel().InitialiseDevices(); });
    Settle(thread);
    EXPECT_EQ(page->StatusText()->text(), "Offline");

    // No driver supplies data here, so the spectrum is put into the device before the first
    // acquire.
    ccd.SetSpectrum({300.0, 400.0, 500.0}, {100.0, 900.0, 400.0});
    page->AcquireButton()->click();
    // There is no Settle between the click and these two checks: the button must be off and the
    // model busy by the time click returns, or a second click could start another job.
    EXPECT_FALSE(page->AcquireButton()->isEnabled());
    EXPECT_TRUE(page->PageModel().IsBusy());
    ASSERT_TRUE(WaitFor(thread, [&] { return !page->PageModel().State().jobRunning; }));
    EXPECT_EQ(page->Plot()->SeriesCount(), 1);
    EXPECT_TRUE(page->AcquireButton()->isEnabled());
    EXPECT_FALSE(page->PageModel().IsBusy());

    // Autorun until Stop.
    page->AutorunBox()->click();
    // A single acquire cannot bring the count to three, so reaching it shows that the job repeats
    // by itself.
    ASSERT_TRUE(WaitFor(thread, [&] { return page->PageModel().State().spectra >= 3; }));
    page->StopButton()->click();
    ASSERT_TRUE(WaitFor(thread, [&] { return !page->PageModel().State().jobRunning; }));
    EXPECT_FALSE(page->PageModel().IsBusy());

    // Closing while autorun waits ends the job at once.
    page->AutorunBox()->click();
    QElapsedTimer timer;
    timer.start();
    // Only the delete is timed. The page's destructor has to end the waiting job itself, as Stop
    // is not pressed here.
    delete page;
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(boxes.Count(), 0u);
}

// A Peltier holder whose listeners the test drives through the family's
// own notifications.
class ReportingPeltier : public Circulator {
public:
    bool IsConnected() override { return false; }
    bool Initialise() override { return true; }
    const char* GetName() override { return "QNWPeltier"; }
    // Gives a nonzero code and writes nothing, so the setpoint the test expects cannot have come
    // from a read.
    ResultCode GetSetpoint(float*) override { return 1; }
    ResultCode StartRamp(float, float, float) override { return 0; }
    ResultCode StopRamp() override { return 0; }
    // The comma makes this two steps: the probe number is set to 0, then 0 is returned as the
    // result code.
    ResultCode GetProbe(int* probe) override { return *probe = 0, 0; }
};

TEST(QnwPageDlg, ShowsTheTemperatureAndSetpointItsHolderReports) {
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    ReportingPeltier peltier;
    // Held by a unique_ptr although the form is its parent, so that the test decides when the page
    // goes: before the holder it listens to.
    auto page = std::make_unique<CDevQNWDlg>(QStringLiteral("QNW"), thread.Form(), &peltier, nullptr, nullptr);
    service::DialogQelModel* model = &page->Model();
    page->RunOnWorker([model] { model->InitialiseDevices(); });
    Settle(thread);
    // The qualified names call the base class's own versions, which send the notifications. 21.5
    // and 37.25 are exact as floats, so the texts with two decimals can be compared literally.
    peltier.Circulator::SetSetpoint(21.5f);
    float degrees = 37.25f;
    peltier.Circulator::GetTemperature(&degrees);
    // The news reaches the page by way of the thread, so both texts are polled for; on a timeout
    // the message prints what they held.
    ASSERT_TRUE(WaitFor(thread, [&] {
        return page->TemperatureText()->text() == "37.25" && page->SetpointEdit()->text() == "21.50";
    })) << page->TemperatureText()->text().toStdString() << " " << page->SetpointEdit()->text().toStdString();
    page.reset(); // takes its listeners off the holder before it goes
}

TEST(TemperaturePages, TheFactoryBuildsThem) {
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    OceanOpticsCCD ccd;
    // Builds each page with no devices supplied and deletes it at once, so construction and
    // destruction must both work in that state.
    for (int id : {32, 37})
        delete CreateServicePage(id, QStringLiteral("t"), thread.Form());
    EXPECT_EQ(CreateTemperaturePage(30, QStringLiteral("t"), thread.Form()), nullptr);
}

} // namespace
