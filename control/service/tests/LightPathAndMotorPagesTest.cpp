/*
 * Drives the attenuator, filter wheel and motor page models against fakes that log commands and
 * can be given results to return. The attenuator and motor fixtures open their page and then clear
 * the log, so a test sees only the commands it caused itself. Message boxes, the clock and the
 * count of busy marks come from the shared base fixture. A recurring check is that the busy count
 * is back at zero after success, refusal and timeout alike, since a leaked mark would outlive the
 * operation.
 */
#include "PageFakes.h"

#include "service/LightPathPages.h"
#include "service/MotorPage.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace service;
using namespace service::test;
using namespace std::chrono_literals;

namespace {

// The model keeps a plain pointer to the device, so the device is declared first and is destroyed
// after the model. The busy counter is attached before the page opens, so marks taken while
// opening are counted too.
struct AttenuatorPage : PageTest {
    void SetUp() override {
        model = std::make_unique<AttenuatorPageModel>("Attenuator", &device, clock, hooks.Hooks());
        busy.Attach(*model);
        model->InitialiseDevices();
        log.Clear();
    }
    FakeAttenuator device{log};
    std::unique_ptr<AttenuatorPageModel> model;
};

} // namespace

TEST_F(AttenuatorPage, MovesOpensClosesAndRaisesTheOpenPosition) {
    EXPECT_TRUE(model->State().enabled);
    EXPECT_EQ(model->State().openPosition, 5);
    // Position 7 lies above the open position of 5, so the move is followed by raising the open
    // position to 7. Close and Open then come back to 7, not to 5.
    model->PositionReleased(7);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"MoveToPosition 7", "SetOpenPosition 7"}));
    model->Close();
    model->Open();
    EXPECT_EQ(device.position, 7);
    EXPECT_EQ(busy.taken, 2);
    EXPECT_EQ(busy.count, 0);
    model->PositionReleased(11);
    EXPECT_EQ(Texts(), std::vector<std::string>{kAttenuatorPositionInvalidText});
}

TEST_F(AttenuatorPage, LoweringTheLimitMovesItDownAndAFailurePutsTheSliderBack) {
    device.position = 6;
    // The first move is refused as busy and tried again, which is why the same move is logged
    // twice. A move is needed at all because position 6 lies above the new limit of 3.
    device.move = {rc::kEUBusy};
    model->OpenLimitReleased(3);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"SetOpenPosition 3", "MoveToPosition 3", "MoveToPosition 3"}));
    EXPECT_EQ(device.position, 3);

    model->HeardOpenPosition(8); // the slider as the user left it
    // The device refuses the new limit, so the state must return to 3, the last value it accepted,
    // and not keep the 8 the slider shows.
    device.setOpen = {1};
    model->OpenLimitReleased(8);
    EXPECT_EQ(model->State().openPosition, 3);
    EXPECT_EQ(Texts(), std::vector<std::string>{kAttenuatorLimitErrorText});

    // This time the limit is accepted but the move down from 9 to 4 fails, which has its own
    // message.
    device.move = {1};
    device.position = 9;
    model->OpenLimitReleased(4);
    EXPECT_EQ(Texts().back(), kAttenuatorMoveErrorText);
}

TEST_F(AttenuatorPage, WithoutAnAttenuatorEverythingIsDisabled) {
    AttenuatorPageModel missing("Attenuator", nullptr, clock);
    missing.InitialiseDevices();
    missing.Open();
    missing.PositionReleased(3);
    missing.OpenLimitReleased(2);
    EXPECT_FALSE(missing.State().enabled);
    // A device that fails to initialise is treated like a missing one: commands are dropped
    // without a device call or a box.
    device.initialises = false;
    AttenuatorPageModel failing("Attenuator", &device, clock);
    failing.InitialiseDevices();
    failing.Close();
    EXPECT_FALSE(failing.State().enabled);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PageTest, FilterPageSelectsSavesAndGivesUpHomingAfterTenSeconds) {
    FakeFilterWheel wheel(log);
    FilterPageModel model("Filterwheel", &wheel, clock);
    busy.Attach(model);
    model.InitialiseDevices();
    EXPECT_TRUE(model.State().online);
    EXPECT_EQ(model.State().selected, 3);
    EXPECT_EQ(model.State().names[1], "UG1");

    model.SelectFilter(5);
    EXPECT_EQ(wheel.position, 5);
    // The new name reaches the wheel only through Ok, which writes the names and saves them.
    model.SetName(3, "ND1");
    EXPECT_TRUE(model.Ok());
    EXPECT_EQ(wheel.names[3], "ND1");
    EXPECT_TRUE(log.Has("Save"));
    // A non-zero result from the save is reported. The list holds just this text, so the earlier
    // Ok raised no box.
    wheel.save = 5;
    model.Save();
    EXPECT_EQ(Texts(), std::vector<std::string>{kFilterSaveFailedText});

    wheel.alwaysBusy = true;
    log.Clear();
    const auto start = clock.Now();
    // The wheel never reports idle, so the wait after Home ends at its bound. The page still sends
    // the move to position 0, selects it and gives the busy mark back.
    model.Reset();
    EXPECT_GE(clock.Now() - start, kFilterHomeBound);
    EXPECT_LT(clock.Now() - start, kFilterHomeBound + 1s);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"Home", "Move 0"}));
    EXPECT_EQ(model.State().selected, 0);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(PageTest, FilterPageOfflineAndMissing) {
    FakeFilterWheel wheel(log);
    wheel.connected = false;
    FilterPageModel offline("Filterwheel", &wheel, clock);
    offline.InitialiseDevices();
    EXPECT_FALSE(offline.State().online);
    // With the wheel offline there is nothing to write, so Ok closes the page without saving,
    // while an explicit Save tells the user why it cannot.
    EXPECT_TRUE(offline.Ok()); // cancels
    offline.Save();
    EXPECT_EQ(Texts(), std::vector<std::string>{kFilterOfflineSaveText});
    EXPECT_TRUE(log.calls.empty());

    FilterPageModel missing("Filterwheel", nullptr, clock);
    missing.InitialiseDevices();
    // Without a wheel the selection stays at 0 instead of following the request.
    missing.SelectFilter(2);
    missing.Reset();
    EXPECT_EQ(missing.State().selected, 0);
    EXPECT_EQ(Texts().back(), kFilterWheelMissingText);
}

// ---- Motor page ---------------------------------------------------------------------------------

namespace {

// The model owns the motor. The raw pointer is taken before ownership moves and lets tests script
// results; it is valid only as long as the model lives.
struct MotorPage : PageTest {
    void SetUp() override {
        auto fake = std::make_unique<FakeMotor>(log);
        motor = fake.get();
        model = std::make_unique<MotorPageModel>("Motor3 - Attenuator drive", std::move(fake), clock,
                                                 "help@orvane.example", hooks.Hooks());
        busy.Attach(*model);
        model->InitialiseDevices();
        log.Clear();
    }
    FakeMotor* motor = nullptr;
    std::unique_ptr<MotorPageModel> model;
};

} // namespace

TEST(MotorPageRules, TitlesSpeedFiguresAndCalibrationText) {
    EXPECT_EQ(MotorNumberFromTitle("Motor3 - Attenuator drive"), 3);
    EXPECT_EQ(MotorNumberFromTitle("Motor7 - Slits drive"), 7);
    // A title without a motor number gives 0, which no real motor uses.
    EXPECT_EQ(MotorNumberFromTitle("Emission Monochromator"), 0);
    // These figures fit 100000 / (d x (51 - speed)), with d = 8 in step mode 0, 4 in mode 1 and 1
    // in mode 3. Speed 1 in mode 0 gives 100000 / (8 x 50) = 250; speed 48 in mode 3 gives 100000
    // / 3 = 33333.
    EXPECT_EQ(SpeedFigure(1, 0, true), 250);
    EXPECT_EQ(SpeedFigure(50, 3, true), 100000);
    EXPECT_EQ(SpeedFigure(48, 3, false), 33333);
    EXPECT_EQ(SpeedFigure(48, 3, true), 33333);
    EXPECT_EQ(SpeedFigure(49, 3, true), 50000);
    EXPECT_EQ(SpeedFigure(3, 1, true), 521); // 520.83 rounds up
    // The last argument chooses rounding or truncation: 100000 / (4 x 48) = 520.83 becomes 521 or
    // 520.
    EXPECT_EQ(SpeedFigure(3, 1, false), 520);
}

TEST_F(MotorPage, OpensWithTheMotorsStatusAndSettings) {
    const MotorPageState s = model->State();
    EXPECT_DOUBLE_EQ(s.position, 1000.0);
    EXPECT_EQ(s.targetText, "1000");
    EXPECT_EQ(s.calibrationValue, 500);
    EXPECT_EQ(s.motorEnabledText, "Yes");
    EXPECT_EQ(s.errorText, "No");
    EXPECT_EQ(s.targetReachedText, "Yes");
    EXPECT_EQ(s.acceleration, 4);
    EXPECT_EQ(s.limitCount, 7);
    EXPECT_EQ(s.profiledFigure, 2439); // 100000 / (1 x 41), truncated
    EXPECT_TRUE(s.locked);
    EXPECT_FALSE(s.advancedEnabled);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(MotorPage, MovesNudgesAndNeverWrapsBelowZero) {
    model->SetPosition(2500.4);
    model->Move();
    EXPECT_EQ(log.calls, std::vector<std::string>{"MoveTo 2500"});
    EXPECT_FALSE(model->State().positionEnabled);
    // Motor3 joins the refresh list as 2, so the index here is one below the number in the title.
    EXPECT_EQ(hooks.joined, std::vector<int>{2});
    // The monochromator's wavelength is not known once its drive moved alone.
    EXPECT_EQ(hooks.posts.back().first, kMainMonoWavelength);
    // NaN compares unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(hooks.posts.back().second));
    // The mark taken by the move stays until a refresh finds the motor at rest, so OnRefresh has
    // to keep being called after Move.
    EXPECT_EQ(busy.count, 1);
    model->OnRefresh(); // arrived
    EXPECT_TRUE(model->State().positionEnabled);
    model->OnRefresh(); // not moving: leaves the list and gives the mark back
    EXPECT_EQ(busy.count, 0);
    EXPECT_GE(hooks.left, 1);

    // A positive delta subtracts the step and a negative one adds it. Targets are clamped: 50 -
    // 100 becomes 0, and 119990 + 100 = 120090 becomes 120000.
    struct Case {
        double from;
        int step;
        int delta;
        std::string move;
    } cases[] = {{500, 100, 1, "MoveTo 400"}, {500, 100, -1, "MoveTo 600"}, {50, 100, 1, "MoveTo 0"},
                 {119990, 100, -1, "MoveTo 120000"}};
    for (const Case& c : cases) {
        log.Clear();
        model->SetPosition(c.from);
        model->SetNudgeStep(c.step);
        model->Nudge(c.delta);
        EXPECT_EQ(log.calls, std::vector<std::string>{c.move});
    }
}

TEST_F(MotorPage, AMoveRefusedAsBusyTwiceShows40004AndKeepsTheControls) {
    // Two busy answers use up the first attempt and its single retry, at least 50 ms later. Only
    // then is the box shown, and the controls stay enabled because nothing moved.
    motor->moveTo = {rc::kEUBusy, rc::kEUBusy};
    model->SetPosition(10.0);
    model->Move();
    EXPECT_EQ(log.Count("MoveTo 10"), 2);
    EXPECT_GE(log.times[1] - log.times[0], 50ms);
    EXPECT_EQ(Texts(), std::vector<std::string>{kMotorBusyText});
    EXPECT_TRUE(model->State().positionEnabled);
    EXPECT_EQ(busy.count, 0);
    // Another error code is not reported as busy but with the general command message.
    motor->moveTo = {0x10203200};
    model->Move();
    EXPECT_EQ(Texts().back(), kMotorCommandText);
}

TEST_F(MotorPage, ResetToZeroWaitsBoundedWithThePleaseWaitBox) {
    std::vector<bool> pleaseWait;
    model->SetPleaseWait([&](bool show) { pleaseWait.push_back(show); });
    // The first Home is refused as busy and repeated; the motor then reports busy four times
    // before it settles. The wait box must be shown once and hidden once.
    motor->home = {rc::kEUBusy};
    motor->busyAnswers = 4;
    model->ResetToZero();
    EXPECT_EQ(log.Count("Home"), 2);
    EXPECT_EQ(pleaseWait, (std::vector<bool>{true, false}));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(busy.count, 0);

    // A motor that never settles ends the wait at kMotorIdleBound with the command message,
    // whereas a Home that fails outright, as below, gets the message about zeroing.
    motor->busyAnswers = -1;
    const auto start = clock.Now();
    model->ResetToZero();
    EXPECT_GE(clock.Now() - start, kMotorIdleBound);
    EXPECT_LT(clock.Now() - start, kMotorIdleBound + 2s);
    EXPECT_EQ(Texts().back(), kMotorCommandText);
    EXPECT_EQ(busy.count, 0);

    motor->busyAnswers = 0;
    motor->home = {1};
    model->ResetToZero();
    EXPECT_EQ(Texts().back(), kZeroFailedText);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(MotorPage, ChangingTheCalibrationAsksAndMoves) {
    // n - p + k = 100 - 1000 + 500 < 0: the stronger question; Yes goes on.
    model->SetCalibrationText("1x0-0");
    // Characters other than digits are dropped, so "1x0-0" becomes 100. Further down, input is cut
    // to six digits.
    EXPECT_EQ(model->State().calibrationText, "100");
    // The answer has to be queued first, because the question is asked inside the call.
    boxes.QueueAnswer(IDYES);
    model->SetCalibration();
    EXPECT_EQ(Texts(), std::vector<std::string>{kInvalidCalibrationQuestion});
    EXPECT_EQ(log.calls, (std::vector<std::string>{"MoveAndSetCal 100", "MoveTo 100"}));
    EXPECT_EQ(hooks.joined.back(), 2);
    EXPECT_EQ(busy.count, 0);

    log.Clear();
    model->SetCalibrationText("1234567");
    EXPECT_EQ(model->State().calibrationText, "123456");
    // 123456 is large enough to keep the sum positive, so the ordinary question appears. No sends
    // nothing to the motor and still returns the busy mark.
    boxes.QueueAnswer(IDNO);
    model->SetCalibration();
    EXPECT_EQ(Texts().back(), kCalibrationQuestion);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(busy.count, 0);

    // Setting the value changes only the page; the command writes it to the motor and then homes.
    model->SetCalibrationValue(1600);
    model->SetCalibrationValueCommand();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"SetCalValue 1600", "Home"}));
    EXPECT_EQ(busy.count, 0);

    log.Clear();
    model->ResetMotor();
    EXPECT_EQ(log.calls, std::vector<std::string>{"Home"});
    EXPECT_EQ(Texts().back(), kResetMotorText);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(MotorPage, AdvancedSettingsFollowTheLockAndTheQuestions) {
    model->SetLocked(false);
    EXPECT_TRUE(model->State().advancedEnabled);
    // Unlocking takes a busy mark that is held until the page is locked again, so the count is 1
    // throughout the steps between.
    EXPECT_EQ(busy.count, 1);

    EXPECT_FALSE(model->SelectStepMode(1)); // declined
    // A declined question must leave both the motor and the displayed mode as they were.
    EXPECT_EQ(model->State().stepMode, 3);
    EXPECT_FALSE(log.Has("SetStepMode 1"));
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(model->SelectStepMode(1));
    EXPECT_TRUE(log.Has("SetStepMode 1"));
    EXPECT_EQ(model->State().unprofiledFigure, 500); // 100000 / (4 x 50)

    model->SetSpeed(true, 50);
    EXPECT_TRUE(log.Has("SetProfiledSpeed 50"));
    model->SetAcceleration(7);
    EXPECT_TRUE(log.Has("SetAcceleration 8"));
    model->SetCurrent(true, 100.0f);
    // A request for 100 ends as about 97.6 in the state, so callers must not expect the requested
    // figure back.
    EXPECT_NEAR(model->State().runningCurrent, 97.6f, 0.01);
    motor->backlashDirection = {1};
    model->SetBacklashDirection(0);
    EXPECT_EQ(Texts().back(), kMotorParameterText);

    // Save to flash keeps the mark while unlocked.
    model->SaveToFlash();
    EXPECT_EQ(Texts().back(), kFlashWaitText);
    EXPECT_EQ(busy.count, 1);
    // A failed apply replaces the wait text with an error that includes the contact given to the
    // constructor.
    motor->apply = {1};
    model->SaveToFlash();
    EXPECT_EQ(Texts().back(), FlashSaveErrorText("help@orvane.example"));

    model->SetLocked(true);
    EXPECT_FALSE(model->State().advancedEnabled);
    EXPECT_EQ(busy.count, 0);

    boxes.QueueAnswer(IDYES);
    // Restoring defaults takes at least ten seconds on the page's clock, even when the motor
    // accepts the command.
    const auto start = clock.Now();
    model->RestoreDefaults();
    EXPECT_TRUE(log.Has("RestoreDefaults"));
    EXPECT_GE(clock.Now() - start, 10s);
}

TEST_F(PageTest, AMotorPageWithoutItsMotor) {
    MotorPageModel model("Motor5", nullptr, clock, "x");
    busy.Attach(model);
    model.InitialiseDevices();
    EXPECT_EQ(model.State().errorText, "N/C");
    EXPECT_TRUE(model.State().errorFlag);
    EXPECT_FALSE(model.State().advancedEnabled);
    model.Move();
    model.ResetToZero();
    // The lock still works without a motor and takes its mark as usual. Move, ResetToZero and
    // RestoreDefaults together raise exactly one offline message.
    model.SetLocked(false);
    EXPECT_TRUE(model.State().advancedEnabled);
    model.RestoreDefaults();
    EXPECT_EQ(Texts(), std::vector<std::string>{kMotorOfflineText});
    model.SetLocked(true);
    EXPECT_EQ(busy.count, 0);
}
