/*
 * Runs the page models against scripted devices and checks what they show, which device calls they
 * make and in which order, which message boxes appear and what is posted to the main window. A
 * fixture or the test itself builds a model, attaches the busy counter where marks are checked
 * and, where the page has one, runs the device set-up before the actions under test. Waits are
 * measured on the fixture's clock, so their lower and upper bounds can be tested. A busy count of
 * 0 shows that the marks taken were given back, also after a failure.
 */
#include "PeripheryFakes.h"

#include "service/KVRPage.h"
#include "service/PeripheryPages.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

using namespace service;
using namespace service::test;
using namespace std::chrono_literals;

namespace {

// The tail check in the cell test counts its characters, so changing the length means changing the
// 20 there too.
constexpr char kSupport[] = "help@example.org";

// ---- Lamp and shutter --------------------------------------------------------------------------

struct LampPage : PageTest {
    // Set-up reads the devices, so the fakes have to be scripted before this call. The log is
    // cleared at the end so that tests see just the calls their own actions cause.
    void Make(bool withModule = true) {
        model = std::make_unique<LampPageModel>("Lamp", &lamp, withModule ? &module : nullptr, clock,
                                                kSupport, hooks.Hooks());
        busy.Attach(*model);
        model->InitialiseDevices();
        log.Clear();
    }
    FakeLamp lamp{log};
    FakeLampShutter module{log};
    // Declared after the fakes it points to, so it is destroyed before them.
    std::unique_ptr<LampPageModel> model;
};

} // namespace

TEST(LampSupply, VoltsFallWithTheSettingAndClamp) {
    EXPECT_NEAR(LampSupplyVolts(0), 53.41, 0.005);
    EXPECT_NEAR(LampSupplyVolts(255), 13.29, 0.005);
    // Neighbouring settings on either side of 41 V, the level above which Apply asks first.
    EXPECT_NEAR(LampSupplyVolts(25), 41.22, 0.005);
    EXPECT_NEAR(LampSupplyVolts(26), 40.84, 0.005);
    // Out-of-range settings take the value of the nearest end, 0 or 255.
    EXPECT_DOUBLE_EQ(LampSupplyVolts(-5), LampSupplyVolts(0));
    EXPECT_DOUBLE_EQ(LampSupplyVolts(300), LampSupplyVolts(255));
    LampSettings s;
    s.pwm1 = true;
    s.timed2 = true;
    // A set bit stands for a mode that is off: 0x01 for timed 1 and 0x20 for PWM 2. The apply test
    // has timed 2 off in place of timed 1 and gets 0x22.
    EXPECT_EQ(LampModeFlags(s), 0x21u); // timed 1 off, PWM 2 off
    LampSettings back;
    TakeLampModeFlags(0x21, &back);
    EXPECT_TRUE(back.pwm1 && back.timed2 && !back.timed1 && !back.pwm2);
}

TEST_F(LampPage, ReadsTheModuleAndShowsTheStatus) {
    lamp.state = 1;
    module.shutter = LampShutter::kClosed;
    Make();
    const LampPageState s = model->State();
    EXPECT_EQ(s.moduleId, "3");
    EXPECT_EQ(s.moduleType, "Control Module 2");
    EXPECT_EQ(s.settings.supply, 30);
    EXPECT_TRUE(s.settings.pwm1 && s.settings.timed2 && !s.settings.timed1 && !s.settings.pwm2);
    EXPECT_EQ(s.settings.duty2, 60);
    EXPECT_NEAR(s.volts, LampSupplyVolts(30), 1e-12);
    EXPECT_EQ(s.lampText, "Current lamp status: On");
    EXPECT_EQ(s.shutterText, "Current shutter status: Closed");
    EXPECT_EQ(LampPageModel::LampStateText(7), "Current lamp status: Waiting");
    EXPECT_EQ(LampPageModel::ShutterStateText(4), "Current shutter status: Error");
}

TEST_F(LampPage, IgnitesOpensAndClosesAndTellsTheMainWindow) {
    Make();
    model->Ignite();
    EXPECT_TRUE(log.Has("TurnOn"));
    EXPECT_EQ(model->State().lampText, "Current lamp status: On");
    model->OpenShutter();
    EXPECT_EQ(model->State().shutterText, "Current shutter status: Open");
    model->CloseShutter();
    EXPECT_EQ(model->State().shutterText, "Current shutter status: Closed");
    // ASSERT stops the test on a wrong count, as the next lines index into the list. Igniting
    // posts nothing.
    ASSERT_EQ(hooks.posts.size(), 2u);
    EXPECT_EQ(hooks.posts[0].first, kMainShutterOpened);
    EXPECT_EQ(hooks.posts[1].first, kMainShutterClosed);
    EXPECT_EQ(busy.taken, 3);
    EXPECT_EQ(busy.count, 0);

    // A refused open shows the module's state and posts nothing.
    module.open = rc::kEUFailed;
    model->OpenShutter();
    // The fake's shutter is still closed from the step before, so this text comes from the
    // module's state and not from the request.
    EXPECT_EQ(model->State().shutterText, "Current shutter status: Closed");
    EXPECT_EQ(hooks.posts.size(), 2u);
}

TEST_F(LampPage, NothingMovesWhileTheLampIsDisconnectedAndAFailedReadIsReported) {
    lamp.connected = false;
    Make();
    model->Ignite();
    // The module itself reports connected, so it is the lamp's connection that holds back the
    // shutter too.
    model->OpenShutter();
    EXPECT_TRUE(log.calls.empty());
    lamp.getState = rc::kEUFailed;
    model->UpdateStatus();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(Texts()[0].find("fibre-optic cables"), std::string::npos);
    EXPECT_NE(Texts()[0].find(kSupport), std::string::npos);
}

TEST_F(LampPage, ApplyAsksAboveFortyOneVoltsWritesAndWaitsForTheModule) {
    Make();
    LampSettings s;
    s.supply = 25; // 41.22 V
    s.pwm1 = s.timed1 = true;
    s.duty1 = 50;
    s.onTime1 = 1000;
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(model->Apply(s));
    EXPECT_EQ(Texts(), std::vector<std::string>{kHighPwmVoltageQuestion});
    EXPECT_FALSE(log.Has("WriteSettings"));

    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    module.busyAnswers = 5;
    const auto start = clock.Now();
    EXPECT_TRUE(model->Apply(s));
    // The log was not cleared after the refused attempt, so finding this entry first also shows
    // that the refusal sent nothing. The supply is set before the mode flags.
    EXPECT_EQ(log.calls[0], "SetSupplyVoltage 25");
    EXPECT_EQ(log.calls[1], "SetModeFlags " + std::to_string(0x22));
    EXPECT_TRUE(log.Has("SetDutyCycle1 50") && log.Has("SetOnTime1 1000") && log.Has("WriteSettings"));
    EXPECT_EQ(log.calls.back(), "ReadStatus");
    EXPECT_EQ(busy.count, 0);
    // At least 2600 ms in all: 2000 ms, then 500 ms matching five busy answers at 100 ms each,
    // then 100 ms more.
    EXPECT_GE(clock.Now() - start, 2000ms + 500ms + 100ms);

    // 26 (40.84 V) goes without a question; a module that stays busy is
    // given up on 6 s after the write.
    boxes.Clear();
    s.supply = 26;
    module.busyAnswers = -1;
    const auto second = clock.Now();
    // Giving up on a busy module still counts as applied; a failed write, further down, does not.
    EXPECT_TRUE(model->Apply(s));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_LE(clock.Now() - second, 6300ms);
    EXPECT_EQ(busy.count, 0);

    // A failed write gives the mark back at once.
    module.write = rc::kEUFailed;
    // Without this the ReadStatus entries of the two earlier runs would still be found.
    log.Clear();
    EXPECT_FALSE(model->Apply(s));
    EXPECT_FALSE(log.Has("ReadStatus"));
    EXPECT_EQ(busy.count, 0);
}

TEST_F(LampPage, WithoutAModuleOnlyTheLampShowsAndApplyDoesNothing) {
    module.shutter = LampShutter::kOpen;
    Make(false);
    EXPECT_FALSE(model->State().modulePresent);
    EXPECT_EQ(model->State().shutterText, "Current shutter status: Unknown");
    LampSettings s;
    EXPECT_FALSE(model->Apply(s));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(log.calls.empty());
    LampPageModel none("Lamp", nullptr, nullptr, clock, kSupport);
    none.InitialiseDevices();
    EXPECT_EQ(none.State().lampText, "Current lamp status: not present or disconnected.");
}

// ---- DC motors -------------------------------------------------------------------------------------

TEST_F(PageTest, DCMotorsShowZerosWithoutADeviceAndSendNothing) {
    DCMotorsPageModel model("DC", nullptr, clock);
    busy.Attach(model);
    DCMotorFields typed;
    typed.supply = 40;
    typed.stall1 = 300;
    // The typed numbers are not zero, so the zeros below show that a read without a device clears
    // them.
    model.SetFields(typed);
    model.ReadBack();
    EXPECT_EQ(model.Fields().supply, 0);
    EXPECT_EQ(model.Fields().stall1, 0);
    model.Start();
    model.Stop();
    EXPECT_EQ(model.SaveToFlash(), rc::kFailed);
    EXPECT_EQ(busy.taken, 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PageTest, DCMotorsReadBackStartStopAndSaveToFlash) {
    FakeDCMotor motor(log);
    DCMotorsPageModel model("DC", &motor, clock);
    busy.Attach(model);
    model.ReadBack();
    DCMotorFields f = model.Fields();
    EXPECT_EQ(f.supply, 0);
    EXPECT_NEAR(f.volts, 53.41, 0.005);
    EXPECT_EQ(f.stall1, 250);
    EXPECT_EQ(f.stall2, 500);
    EXPECT_EQ(f.onTime1, 1500);
    EXPECT_EQ(f.onTime2, 300);
    EXPECT_EQ(f.mode1, 1);

    f.direction1 = 1;
    model.SetFields(f);
    model.Start();
    model.Stop();
    // The first two numbers are the run flags and the last two the directions. Stopping clears the
    // flags but keeps direction 1 as set.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"StartStop 1 1 1 0", "StartStop 0 0 1 0"}));
    motor.startStop = rc::kEUFailed;
    model.Start();
    EXPECT_EQ(Texts(), std::vector<std::string>{kDCMotorStartStopErrorText});

    log.Clear();
    boxes.Clear();
    motor.writeModes = rc::kEUFailed; // reported, and the sequence goes on
    motor.busyAnswers = 4;
    const auto start = clock.Now();
    EXPECT_EQ(model.SaveToFlash(), rc::kOk);
    // The modes go first, then the supply. The page's rounded values are written, 1500 and not the
    // 1499.5 that was read.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"WriteModes 1 0 1500 300", "WriteSupply 0 250 500"}));
    EXPECT_EQ(Texts(), std::vector<std::string>{kDCMotorCommandErrorText});
    // At least 5600 ms: two writes, each followed by 2500 ms and 100 ms, plus 400 ms matching four
    // busy answers at 100 ms. The fake's count runs out once, so the busy answers are not repeated
    // for the second write.
    EXPECT_GE(clock.Now() - start, 2 * (2500ms + 100ms) + 400ms);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(PageTest, DCMotorsFlashSaveGivesUpOnAModuleThatStaysBusy) {
    FakeDCMotor motor(log);
    DCMotorsPageModel model("DC", &motor, clock);
    busy.Attach(model);
    // Fills the fields so that a second write would be logged exactly as the text looked for
    // below; with other values its zero count would prove nothing.
    model.ReadBack();
    motor.busyAnswers = -1;
    const auto start = clock.Now();
    EXPECT_EQ(model.SaveToFlash(), rc::kEUTimedOut);
    EXPECT_LE(clock.Now() - start, 2500ms + kDCMotorFlashBound + 200ms);
    EXPECT_EQ(log.Count("WriteSupply 0 250 500"), 0);
    // One mark is taken for the save as a whole, and it is given back after the timeout as well.
    EXPECT_EQ(busy.taken, 1);
    EXPECT_EQ(busy.count, 0);
}

// ---- Steady-state cell -------------------------------------------------------------------------

namespace {

struct SSCPage : PageTest {
    // May be called again within a test: the new model reads the fakes as they stand then, and the
    // log starts empty. Message boxes are not cleared here.
    void Make(bool withStirrer = true) {
        model = std::make_unique<SSCPageModel>("SSC", &ssc, withStirrer ? &stirrer : nullptr, clock, kSupport,
                                               hooks.Hooks());
        busy.Attach(*model);
        model->InitialiseDevices();
        log.Clear();
    }
    FakeSSC ssc{log};
    FakeStirrer stirrer{log};
    std::unique_ptr<SSCPageModel> model;
};

} // namespace

TEST_F(SSCPage, StartsFromTheDevicesAndAnInputOutOfRangeShowsT1) {
    Make();
    EXPECT_TRUE(model->State().sscConnected);
    EXPECT_TRUE(model->State().stirrerConnected);
    EXPECT_EQ(model->State().sensor, 2);
    EXPECT_EQ(model->State().speed, 120);
    // Sensors run from 0 to 5, as the selection test shows, so 7 falls back to 0. A speed of 300
    // is also out of range and shows as 0.
    ssc.input = 7;
    stirrer.speed = 300;
    Make();
    EXPECT_EQ(model->State().sensor, 0);
    EXPECT_EQ(model->State().speed, 0);
    ssc.getInput = rc::kEUFailed;
    Make();
    EXPECT_EQ(Texts(), std::vector<std::string>{CommsErrorText(kSupport)});
    // The text ends with the support contact; 20 is its 16 characters plus the space, the two
    // brackets and the full stop.
    EXPECT_EQ(CommsErrorText(kSupport).substr(CommsErrorText(kSupport).size() - 20), " <help@example.org>.");
}

TEST_F(SSCPage, SelectsSensorsAndSetsTheSpeed) {
    Make();
    model->SelectSensor(9);
    // A selection beyond the end is cut to the last sensor, unlike a heard value, which is
    // dropped.
    EXPECT_EQ(model->State().sensor, 5);
    model->SpeedChosen(200);
    model->Apply(1, 80);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"SetTemperatureInput 5", "SetSpeed 200",
                                                   "SetTemperatureInput 1", "SetSpeed 80"}));
    EXPECT_EQ(model->State().speed, 80);
    // Apply counts once although it sends two commands.
    EXPECT_EQ(busy.taken, 3);
    EXPECT_EQ(busy.count, 0);
    // The listeners' values: an unknown sensor is ignored.
    model->HeardSensor(6);
    EXPECT_EQ(model->State().sensor, 1);
    model->HeardSensor(4);
    model->HeardSpeed(17);
    EXPECT_EQ(model->State().sensor, 4);
    EXPECT_EQ(model->State().speed, 17);
}

TEST_F(SSCPage, OkStaysOpenOnEachFailureAndWithoutAStirrerSendsNoSpeed) {
    Make();
    stirrer.setSpeed = rc::kEUFailed;
    EXPECT_FALSE(model->Ok(3, 90));
    EXPECT_EQ(Texts(), std::vector<std::string>{kStirrerSpeedErrorText});
    // Both devices now refuse, but one text appears: the sensor is sent first and its failure ends
    // the call before the speed.
    ssc.setInput = rc::kEUFailed;
    boxes.Clear();
    EXPECT_FALSE(model->Ok(3, 90));
    EXPECT_EQ(Texts(), std::vector<std::string>{kTemperatureChannelErrorText});
    EXPECT_EQ(busy.count, 0);
    ssc.setInput = 0;
    stirrer.setSpeed = 0;
    EXPECT_TRUE(model->Ok(3, 90));

    Make(false);
    EXPECT_FALSE(model->State().stirrerConnected);
    model->SpeedChosen(40);
    EXPECT_TRUE(model->Ok(2, 40));
    EXPECT_EQ(log.calls, std::vector<std::string>{"SetTemperatureInput 2"});

    ssc.connected = false;
    Make();
    EXPECT_FALSE(model->State().sscConnected);
    EXPECT_TRUE(model->State().stirrerConnected); // the cell exists, the stirrer answers
    // With the cell disconnected the sensor step is skipped without counting as a failure.
    EXPECT_TRUE(model->Ok(2, 40));
    EXPECT_EQ(log.calls, std::vector<std::string>{"SetSpeed 40"});
}

// ---- Pump ---------------------------------------------------------------------------------------------

TEST_F(PageTest, PumpWithoutADeviceShowsNotPresent) {
    PumpPageModel model("Pump", nullptr, clock, kSupport);
    model.InitialiseDevices();
    const PumpPageState s = model.State();
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.statusText, kPumpAbsentText);
    EXPECT_TRUE(s.onGrey && s.offGrey);
    model.SwitchOn();
    // A state of -1 stands for nothing known, and switching without a pump leaves it there.
    EXPECT_EQ(model.State().state, -1);
}

TEST_F(PageTest, PumpSwitchesOnAndOffAndFollowsItsListener) {
    FakePump pump(log);
    PumpPageModel model("Pump", &pump, clock, kSupport);
    model.InitialiseDevices();
    EXPECT_TRUE(model.State().connected);
    EXPECT_EQ(model.State().statusText, "Current pump status: Off");
    EXPECT_FALSE(model.State().onGrey);
    model.SwitchOn();
    EXPECT_EQ(model.State().statusText, "Current pump status: On");
    EXPECT_TRUE(model.State().onGrey);
    EXPECT_FALSE(model.State().offGrey);
    EXPECT_EQ(model.State().state, 1);
    model.SwitchOff();
    EXPECT_EQ(model.State().statusText, "Current pump status: Off");
    EXPECT_EQ(log.calls, (std::vector<std::string>{"Pump Initialise", "SwitchOn", "SwitchOff"}));
    model.HeardState(1);
    EXPECT_EQ(model.State().statusText, "Current pump status: On");
    model.HeardState(5);
    EXPECT_EQ(model.State().statusText, "Current pump status: Unknown");
    pump.getState = rc::kEUFailed;
    model.Refresh();
    EXPECT_EQ(Texts(), std::vector<std::string>{CommsErrorText(kSupport)});

    FakePump offline(log);
    offline.connected = false;
    offline.getState = rc::kEUFailed;
    PumpPageModel page("Pump", &offline, clock, kSupport);
    boxes.Clear();
    page.InitialiseDevices();
    EXPECT_EQ(page.State().statusText, kPumpOfflineText);
    log.Clear();
    page.SwitchOn();
    EXPECT_TRUE(log.calls.empty());
}

// ---- KVR module ---------------------------------------------------------------------------------

namespace {

struct KVRPage : PageTest {
    KVRPage() {
        auto fake = std::make_unique<FakeKVR>(log);
        // The raw pointer is kept before ownership moves to the model. It is valid as long as the
        // model lives and must not be deleted here.
        device = fake.get();
        model = std::make_unique<KVRPageModel>("KVR", std::move(fake), hooks.Hooks());
    }
    // Replaces all the model's fields before sending, so a test can carry one KVRFields along and
    // change it step by step. The group number is printed when a check fails.
    void Send(KVRGroup group, const KVRFields& f, bool sent) {
        model->SetFields(f);
        EXPECT_EQ(model->Send(group), sent) << static_cast<int>(group);
    }
    FakeKVR* device;
    std::unique_ptr<KVRPageModel> model;
};

} // namespace

TEST_F(KVRPage, EachGroupIsSentOnlyInRange) {
    KVRFields f;
    f.hv = 1200.0;
    Send(KVRGroup::DetectorHV, f, true);
    f.hv = 1200.01;
    Send(KVRGroup::DetectorHV, f, false);
    f.triggerLevel = 3.0;
    f.syncLevel = 16.5;
    Send(KVRGroup::Levels, f, false);
    f.laserTriggerDelay = f.laserSyncDelay = 10;
    f.laserTriggerWidth = 0.4;
    f.laserSyncWidth = 2;
    Send(KVRGroup::LaserTiming, f, false);
    f.laserTriggerWidth = 6553.5;
    Send(KVRGroup::LaserTiming, f, true);
    f.lampTriggerDelay = 25000;
    Send(KVRGroup::LampTiming, f, false);
    f.laser2TriggerDelay = f.laser2SyncDelay = 1;
    f.laser2TriggerWidth = f.laser2SyncWidth = 0.5;
    Send(KVRGroup::Laser2Timing, f, true);
    f.kshuDriveDelay = 100;
    f.flowFlashDelay = 51;
    Send(KVRGroup::FlowFlash, f, false);
    f.flowFlashDelay = 50;
    Send(KVRGroup::FlowFlash, f, true);
    f.kshuDriveDelay = 1;
    Send(KVRGroup::FlowFlash, f, false);
    // Refused groups leave no entry at all. The flow flash delay is followed by MarkStale; the
    // other groups sent here are not.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"SetPMTHV 1200", "SetLaserTriggerTiming 10 10 6553.5 2",
                                                   "SetLaser2TriggerTiming 1 1 0.5 0.5",
                                                   "SetFlowFlashDelay 100 50", "MarkStale"}));
}

TEST_F(KVRPage, LowLevelsWarnAndAreSentAndTheWordsAreBuilt) {
    KVRFields f;
    // Low but within range, so the group is sent after a warning, unlike the levels refused in the
    // range test.
    f.triggerLevel = 2.0;
    f.syncLevel = 5.0;
    f.lampShutter = 1;
    f.remoteStart = 1;
    f.remoteLaserTrigger = 1;
    f.remoteLampShutter = 2;
    f.remoteLaserShutter = 1;
    f.remoteLampExternal = 1;
    f.remoteTiming = 2;
    // Extended is bit 0 and decrement bit 3, which makes the 9 sent as the second remote word.
    f.alignExtended = f.alignDecrement = 1;
    // The two sync inversions are bits 1 and 3, so 2 + 8 gives the 10 in the log.
    f.laserSyncInverted = f.laser2SyncInverted = 1;
    f.gainIndex = 3;
    f.samples = 100;
    f.adcSamplePeriod = 12.5;
    f.pulseDelay = 10;
    f.pulseWidth = 4;
    f.pulseOutputInverted = 1;
    f.dataBlock = 7;
    model->SetFields(f);
    for (KVRGroup g : {KVRGroup::Levels, KVRGroup::Shutters, KVRGroup::RemoteControl, KVRGroup::Inverted,
                       KVRGroup::ADCSampling, KVRGroup::PulseGenerator, KVRGroup::ModeAndTimebase,
                       KVRGroup::ReadADCData})
        EXPECT_TRUE(model->Send(g));
    EXPECT_EQ(Texts(), std::vector<std::string>{kKVRLevelWarningText});
    // Shifts bind tighter than the bitwise or, so this is 1 + 8 + 64 + 256 + 2048 + 16384 = 18761.
    // A field can span more than one bit: lamp shutter 2 becomes 2 << 5, which is 64.
    const int word1 = 1 | 1 << 3 | 2 << 5 | 1 << 8 | 1 << 11 | 2 << 13;
    EXPECT_EQ(log.calls, (std::vector<std::string>{
                             "SetTriggerSyncLevels 2 5", "SetShutters 1 0",
                             "EmulateRemoteControl " + std::to_string(word1) + " 9",
                             "SetTriggerSyncInverted 10", "SetADCSampling 12.5 100 3",
                             "SetPulseGenerator 10 4 0 1", "SetOperationMode 0 0", "MarkStale",
                             "ReadADCData 7"}));
    // The whole reply fits the buffer handed over.
    EXPECT_EQ(device->adcBuffer, static_cast<size_t>(kKVRADCWords));
    EXPECT_EQ(model->LastADCData()[kKVRADCWords - 1], static_cast<uint32_t>(kKVRADCWords));
}

TEST_F(KVRPage, GetStatusConvertsEveryWord) {
    using namespace kvrword;
    auto& w = device->status;
    w[HV] = 36490;
    // A zero reading means 1.77, not 0; the top reading 255 means 16.0.
    w[TriggerLevel] = 0;
    w[SyncLevel] = 255;
    w[LaserTriggerDelay] = 11;
    // Laser and lamp widths arrive in tenths, so 65535 is 6553.5 and the 25 below is 2.5. The
    // delays arrive unscaled.
    w[LaserSyncWidth] = 65535;
    w[LampTriggerWidth] = 25;
    w[ADCSamplePeriod] = 125;
    w[KSHUDriveDelay] = 4000;
    w[FlowFlashDelay] = 12;
    w[TriggerCalibration] = 150;
    // High and low halves join as 1 * 65536 + 35 = 65571, which divided by 35 gives about 1873.46.
    w[PulseGeneratorDelayHigh] = 1;
    w[PulseGeneratorDelayLow] = 35;
    w[PulseGeneratorWidth] = 9;
    w[Mode] = 2;
    w[Timebase] = 3;
    w[GainIndex] = 2;
    w[Samples] = 500;
    w[RemoteWordA] = 1;
    w[RemoteWordB] = 2 << 5 | 1 << 13;
    // Chooses word B. Word A has its start bit set, so a zero start below shows that it was passed
    // over.
    w[RemoteSelect] = 0x10;
    w[AlignmentWord] = 0xC;
    w[Inversions] = 0x5;
    w[PulseGeneratorFlags] = 2;
    ASSERT_TRUE(model->GetStatus());
    const KVRFields f = model->Fields();
    EXPECT_DOUBLE_EQ(f.hv, 1200.0);
    EXPECT_DOUBLE_EQ(f.triggerLevel, 1.77);
    EXPECT_NEAR(f.syncLevel, 16.0, 1e-9);
    EXPECT_DOUBLE_EQ(f.laserTriggerDelay, 11);
    EXPECT_DOUBLE_EQ(f.laserSyncWidth, 6553.5);
    EXPECT_DOUBLE_EQ(f.lampTriggerWidth, 2.5);
    EXPECT_DOUBLE_EQ(f.adcSamplePeriod, 12.5);
    EXPECT_DOUBLE_EQ(f.kshuDriveDelay, 4000);
    EXPECT_DOUBLE_EQ(f.flowFlashDelay, 12);
    EXPECT_DOUBLE_EQ(f.triggerCalibration, 1.5);
    EXPECT_DOUBLE_EQ(f.pulseDelay, (65536.0 + 35.0) / 35.0);
    EXPECT_DOUBLE_EQ(f.pulseWidth, 9);
    EXPECT_EQ(f.mode, 2);
    EXPECT_EQ(f.timebase, 3);
    EXPECT_EQ(f.gainIndex, 2);
    EXPECT_EQ(f.samples, 500);
    EXPECT_EQ(f.remoteStart, 0); // word B was chosen
    EXPECT_EQ(f.remoteLampShutter, 2);
    EXPECT_EQ(f.remoteTiming, 1);
    EXPECT_TRUE(!f.alignExtended && f.alignIncrement && f.alignDecrement);
    EXPECT_TRUE(f.laserTriggerInverted && !f.laserSyncInverted && f.laser2TriggerInverted);
    EXPECT_TRUE(!f.pulseInputInverted && f.pulseOutputInverted);

    device->readStatus = rc::kEUFailed;
    // The device still holds mode 2, so a mode of 0 after the failed read shows that the fields
    // were left alone.
    model->SetFields({});
    EXPECT_FALSE(model->GetStatus());
    EXPECT_EQ(model->Fields().mode, 0);
    EXPECT_EQ(MakeServiceKVR(nullptr), nullptr);
}
