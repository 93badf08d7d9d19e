/*
 * Exercises the pump, DC motor, steady-state cell, lamp and KVR pages through their widgets, with
 * fake devices standing in for the hardware. A test either publishes a fake through its global
 * pointer before opening the page, or hands it to the page's constructor. It then clicks or edits,
 * and waits with Until for a label to change or for the expected call to turn up in the log the
 * fakes share. Waiting is needed because the effects of a click arrive later, while the event loop
 * and the worker run.
 */
#include "service/qt/PeripheryPageDlgs.h"
#include "ServicePageTestSupport.h"

#include "service/qt/DeviceThread.h"

#include "../../tests/PeripheryFakes.h"
#include "devices/DevicePointers.h"
#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace service::test;

namespace {

class PeripheryPages : public ServicePageTest {
protected:
    // The device pointers are cleared first, so each test starts with no device and sets just the
    // pointers it needs before opening a page.
    void SetUp() override {
        ResetDevicePointers();
        ServicePageTest::SetUp();
    }
    // Order matters: the pages go while the device thread and the fakes still exist, then the
    // thread, and last the global pointers, which would otherwise dangle once the fixture's fakes
    // are destroyed.
    void TearDown() override {
        pages.clear();
        thread.reset();
        ResetDevicePointers();
    }
    // The password box asked for is refused.
    static void RefusePassword() {
        // The zero timer fires when an event loop next runs, which is the password box's own modal
        // loop. It must therefore be armed before the call that raises the box, and it serves for
        // one box.
        QTimer::singleShot(0, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
        });
    }
    // The page is owned by the pages list, so callers must not delete the returned pointer. The
    // predicate that is always false simply lets 200 ms of events run. A page of another type
    // gives null, and an exception from the creation passes through before anything is stored.
    template <class Page> Page* Open(int typeId) {
        CDialogQel* page = CreateServicePage(typeId, QStringLiteral("Page %1").arg(typeId), form);
        pages.emplace_back(page);
        Until(*thread, [] { return false; }, 200);
        return dynamic_cast<Page*>(page);
    }

    // Declared ahead of the fakes, which are constructed with it and so must be destroyed before
    // it.
    CallLog log;
    // The devices outlive the pages, which leave their listeners at the end.
    FakePump pump{log};
    FakeDCMotor motor{log};
    FakeSSC ssc{log};
    FakeStirrer stirrer{log};
    FakeLamp lamp{log};
    FakeLampShutter module{log};
    std::vector<std::unique_ptr<CDialogQel>> pages;
};

} // namespace

TEST_F(PeripheryPages, PumpPageShowsAbsenceAndSwitchesAPump) {
    auto* page = Open<CDevPumpDlg>(31);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->StatusText()->text(), service::kPumpAbsentText);
    EXPECT_FALSE(page->StatusText()->isEnabled());
    EXPECT_FALSE(page->OnButton()->isEnabled());
    EXPECT_TRUE(page->OnIconGrey() && page->OffIconGrey());

    // The page opened without a pump stays in the list; the device is tested on a second page,
    // opened after the pointer is set.
    g_Pump = &pump;
    auto* live = Open<CDevPumpDlg>(31);
    ASSERT_TRUE(Until(*thread, [&] { return live->StatusText()->text() == "Current pump status: Off"; }));
    live->OnButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return live->StatusText()->text() == "Current pump status: On"; }));
    EXPECT_TRUE(live->OnIconGrey());
    EXPECT_FALSE(live->OffIconGrey());
    // The listener's state travels as its second word.
    pump.Fire(0, 0);
    ASSERT_TRUE(Until(*thread, [&] { return live->StatusText()->text() == "Current pump status: Off"; }));
    live->OffButton()->click();
    // Waits for the call itself, since the label already reads Off after the fired report and
    // would prove nothing.
    ASSERT_TRUE(Until(*thread, [&] { return log.Has("SwitchOff"); }));
}

TEST_F(PeripheryPages, DCMotorsPageShowsZerosAndSendsNothingWithoutADevice) {
    auto* page = Open<CDevDCMotorsDlg>(34);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SupplySpin()->value(), 0);
    EXPECT_EQ(page->VoltsText()->text(), "0.00");
    page->StartButton()->click();
    page->SaveButton()->click();
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
    // unwanted message box time to appear.
    Until(*thread, [] { return false; }, 200);
    EXPECT_EQ(boxes.Count(), 0u);

    // Built directly with the fake's address, so this page does not go through Open or its pause.
    // The stall value of 500 shows that the readings have arrived.
    pages.emplace_back(new CDevDCMotorsDlg("DC", form, &motor));
    auto* live = static_cast<CDevDCMotorsDlg*>(pages.back().get());
    ASSERT_TRUE(Until(*thread, [&] { return live->StallSpin(1)->value() == 500; }));
    EXPECT_EQ(live->VoltsText()->text(), "53.41");
    live->DirectionGroup(0)->button(1)->setChecked(true);
    live->StartButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return log.Has("StartStop 1 1 1 0"); }));
}

TEST_F(PeripheryPages, SteadyStateCellPageSelectsSensorsAndSetsTheSpeed) {
    g_SSC = &ssc;
    g_Stirrer = &stirrer;
    auto* page = Open<CDevSSCDlg>(14);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Until(*thread, [&] { return page->SensorList()->currentIndex() == 2; }));
    EXPECT_EQ(page->SpeedSpin()->value(), 120);
    EXPECT_TRUE(page->SpeedSpin()->isEnabled());
    page->SensorList()->setCurrentIndex(4);
    ASSERT_TRUE(Until(*thread, [&] { return log.Has("SetTemperatureInput 4"); }));
    // Makes the fake refuse the speed, so that OnOk takes its error path.
    stirrer.setSpeed = rc::kEUFailed;
    page->SpeedSpin()->setValue(90);
    // A page that was never shown is not visible anyway, so without this the check that it stays
    // open could not pass.
    page->show();
    page->OnOk();
    ASSERT_TRUE(Until(*thread, [&] { return boxes.Count() == 1; }));
    EXPECT_EQ(boxes.Boxes()[0].text, service::kStirrerSpeedErrorText);
    EXPECT_TRUE(page->isVisible()); // stays open
    // The cell's listener moves the list.
    ssc.SetTemperatureInput(1);
    ASSERT_TRUE(Until(*thread, [&] { return page->SensorList()->currentIndex() == 1; }));
}

TEST_F(PeripheryPages, LampPageNeedsThePasswordAndDrivesTheShutter) {
    RefusePassword();
    EXPECT_THROW(Open<CDevLampDlg>(0), service::PageError);
    Authorise();
    g_Lamp = &lamp;
    g_LampModule = &module;
    auto* page = Open<CDevLampDlg>(0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Until(*thread, [&] { return page->ModuleIdText()->text() == "3"; }));
    EXPECT_EQ(page->SupplySpin()->value(), 30);
    EXPECT_EQ(page->FlagsText()->text(), "0x21");
    page->OpenButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->ShutterText()->text() == "Current shutter status: Open"; }));
    module.shutter = LampShutter::kClosed;
    module.FireShutter(0); // the module's own report
    ASSERT_TRUE(Until(*thread, [&] { return page->ShutterText()->text() == "Current shutter status: Closed"; }));
    page->SupplySpin()->setValue(25);
    // Checked without waiting: the volts text must follow the spin box within setValue itself.
    EXPECT_EQ(page->VoltsText()->text(), "41.22");
    // Queued before the click, so the No is ready when the confirmation comes up; the settings
    // must then not be written.
    boxes.QueueAnswer(IDNO);
    page->ApplyButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return boxes.Count() == 1; }));
    EXPECT_FALSE(log.Has("WriteSettings"));
}

TEST_F(PeripheryPages, LampPageTellsTheMainWindowTheShutterInWords) {
    AppServices app;
    RecordingMainWindow main;
    app.SetMainWindow(&main);
    Authorise();
    g_Lamp = &lamp;
    g_LampModule = &module;
    auto* page = Open<CDevLampDlg>(0);
    ASSERT_NE(page, nullptr);
    page->OpenButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return main.Last(WM_SHUTTER_OPENED) != nullptr; }));
    EXPECT_FALSE(main.Last(WM_SHUTTER_OPENED)->HasValue());
    // A click on a disabled button does nothing, so the test waits until Close can be pressed.
    ASSERT_TRUE(Until(*thread, [&] { return page->CloseButton()->isEnabled(); }));
    page->CloseButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return main.Last(WM_SHUTTER_CLOSED) != nullptr; }));
    EXPECT_FALSE(main.Last(WM_SHUTTER_CLOSED)->HasValue());
    pages.clear(); // the page goes before the main window and the services
    thread.reset();
}

TEST_F(PeripheryPages, KVRPageNeedsThePasswordAndTheModuleAndTakesTheLists) {
    RefusePassword();
    EXPECT_THROW(Open<CDevKVRDlg>(17), service::PageError);
    Authorise();
    // Caught by hand because the message text is checked too; ADD_FAILURE covers the case where
    // nothing is thrown.
    try {
        Open<CDevKVRDlg>(17);
        ADD_FAILURE() << "opened without a module";
    } catch (const service::PageError& e) {
        EXPECT_EQ(std::string(e.what()), "Error! Can't create dialog Page 17.\nThe KVR Module is not installed.\n");
    }
    // Unlike the motor fake, this one is handed over to the page, which owns it from here on.
    auto fake = std::make_unique<FakeKVR>(log);
    pages.emplace_back(new CDevKVRDlg("KVR", form, std::move(fake)));
    auto* page = static_cast<CDevKVRDlg*>(pages.back().get());
    page->GainList()->setCurrentIndex(2);
    page->IntEdit("samples")->setValue(10);
    page->Edit("adcSamplePeriod")->setValue(5.0);
    page->GroupButton(service::KVRGroup::ADCSampling)->click();
    page->Edit("hv")->setValue(1300.0);
    page->GroupButton(service::KVRGroup::DetectorHV)->click();
    // The three edits appear in the one call: period 5.0, 10 samples and gain index 2.
    ASSERT_TRUE(Until(*thread, [&] { return log.Has("SetADCSampling 5 10 2"); }));
    EXPECT_FALSE(log.Has("SetPMTHV 1300"));
}
