// The stepper motors against the counting fake unit: the status word map,
// the step-mode conversions, the single-value settings, the error count and
// the bounded waits, on the fake clock.
#include "eu/EUMotor.h"

#include "devices/Config.h"

#include "MotorFake.h"

#include <chrono>
#include <vector>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

class MotorTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        motors.AddModule(1, 3, 5); // motor 3 on channel 1, motor 5 on channel 2
    }

    // Lets the 10 ms module cache run out, so the next read asks the unit.
    void Expire() { clock.Advance(20ms); }

    FakeMotors motors{FakeUnit::Get()};
};

struct PositionListener {
    static void Heard(uintptr_t context, uintptr_t a, uintptr_t) {
        reinterpret_cast<PositionListener*>(context)->positions.push_back(static_cast<int32_t>(a));
    }
    std::vector<int32_t> positions;
};

TEST_F(MotorTest, StatusWordsOfEitherChannelAreUnpacked) {
    FakeMotorWords& w = motors.words(5);
    w = FakeMotorWords{7,          EUMotorFlagReady | EUMotorFlagAtCalSwitch,
                       0x12345678, 0,
                       0x00020003, 0x00040005,
                       11,         12,
                       13,         0x00060007,
                       0x00080009, 14,
                       15,         16,
                       0xC2};
    motors.Write();
    EUMotor motor(5, 1);
    ASSERT_TRUE(motor.Initialise());
    EXPECT_EQ(motor.GetChannelBase(), EUCM1Motor2Base);
    EXPECT_EQ(motor.FindModuleChannel(), 1);
    EXPECT_EQ(motor.GetInitialStepMode(), 2);
    EXPECT_STREQ(motor.GetName(), "EUMotorBase5");

    const EUMotorStatusBlock& s = motor.GetStatus();
    EXPECT_EQ(s.limitCount, 7u);
    EXPECT_EQ(s.calValue, 0x12345678u);
    EXPECT_EQ(s.target, 0x00020003u);
    EXPECT_EQ(s.current, 0x00040005u);
    EXPECT_EQ(s.currentOption, 11u);
    EXPECT_EQ(s.idleCurrent, 12u);
    EXPECT_EQ(s.runningCurrent, 13u);
    EXPECT_EQ(s.backlashTimeout, 0x00060007u);
    EXPECT_EQ(s.backlashCount, 0x00080009u);
    EXPECT_EQ(s.acceleration, 14u);
    EXPECT_EQ(s.unprofiledSpeed, 15u);
    EXPECT_EQ(s.profiledSpeed, 16u);
    EXPECT_TRUE(motor.IsAtCalSwitch());
    EXPECT_FALSE(motor.IsAtLimit());

    int on = -1;
    EXPECT_EQ(motor.GetSpeedProfiling(&on), 0u);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(motor.GetCalibrationEnabled(&on), 0u);
    EXPECT_EQ(on, 1);
    float current = 0;
    EXPECT_EQ(motor.GetRunningCurrent(&current), 0u);
    EXPECT_FLOAT_EQ(current, 13 * 4.88f);

    // The other channel's motor reads the words at its own base.
    EUMotor first(3, 1);
    uint32_t target = 1;
    ASSERT_EQ(first.GetTargetPosition(&target), 0u);
    EXPECT_EQ(first.GetChannelBase(), EUCM1Motor1Base);
    EXPECT_EQ(target, 0u);

    // A motor on neither channel is not initialised.
    EUMotor stray(4, 1);
    EXPECT_EQ(stray.RefreshStatus(), rc::kMotorNotInitialised);
    EXPECT_EQ(stray.FindModuleChannel(), -1);
    EXPECT_FALSE(stray.Initialise());
}

TEST_F(MotorTest, StepModesScaleByPowersOfTwo) {
    struct Case {
        uint32_t mode;   // the step mode the motor runs in
        int k;           // the step mode of the request
        int32_t request; // position in mode k
        uint32_t steps;  // motor steps moved to
    } cases[] = {
        {3, 0, 100, 800}, {3, 3, 100, 100}, {3, 2, 3, 6},
        {1, 3, 801, 200}, {1, 0, 25, 50},   {0, 3, 5, 1}, // 5 / 8 = 0.625 rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "S=" << c.mode << " k=" << c.k);
        unit().calls.clear();
        motors.words(3).mode = 0xD8 | c.mode;
        motors.Write();
        EUMotor motor(3, 1);
        ASSERT_TRUE(motor.Initialise());
        MotorPosition p{c.k, c.request};
        const ResultCode r = c.k == 0   ? motor.MovePosition0(p)
                             : c.k == 2 ? motor.MovePosition2(p)
                                        : motor.MovePosition3(p);
        EXPECT_EQ(r, 0u);
        const FakeCall move = unit().Last(EUCmdMotorMove);
        EXPECT_EQ(static_cast<uint32_t>(move.p[1] | move.p[2] << 16), c.steps);
    }

    // Reading back: the target position in the requested mode.
    motors.words(3).mode = 0xDB;
    motors.words(3).target = 801;
    motors.Write();
    EUMotor motor(3, 1);
    MotorPosition out{9, 9};
    ASSERT_EQ(motor.ReadPosition0(&out), 0u);
    EXPECT_EQ(out.scale, 0);
    EXPECT_EQ(out.value, 100);
    ASSERT_EQ(motor.ReadPosition3(&out), 0u);
    EXPECT_EQ(out.value, 801);
    ASSERT_EQ(motor.ReadPosition1(&out), 0u);
    EXPECT_EQ(out.value, 200); // 801 / 4 = 200.25
}

TEST_F(MotorTest, MovesAreLimitedSentInHalvesAndHeard) {
    EUMotor motor(3, 1);
    PositionListener heard;
    motor.RegisterCallback(0, PositionListener::Heard, reinterpret_cast<uintptr_t>(&heard));

    EXPECT_EQ(motor.MoveTo(655425536), rc::kFailed);
    EXPECT_EQ(motor.MovePosition0({0, -1}), rc::kFailed);
    EXPECT_EQ(motor.MovePosition0({0, 81928192}), rc::kFailed); // x 8 is past the maximum
    EXPECT_EQ(unit().Commands(EUCmdMotorMove), 0);

    EXPECT_EQ(motor.MoveTo(655425535), 0u);
    FakeCall move = unit().Last(EUCmdMotorMove);
    EXPECT_EQ(move.p[0], 3);
    EXPECT_EQ(move.p[1], 0xFFFF);
    EXPECT_EQ(move.p[2], 0x2710);

    // A move the unit refuses as "failed" is a motor error; the listeners
    // hear every requested position that was sent.
    unit().commandResults[EUCmdMotorMove] = {static_cast<int32_t>(rc::kEUFailed)};
    EXPECT_EQ(motor.MoveTo(500), rc::kMotorError);
    EXPECT_EQ(heard.positions, (std::vector<int32_t>{655425535, 500}));
}

TEST_F(MotorTest, SingleSettingsKeepTheOtherValuesOfTheirCommand) {
    EUMotor motor(3, 1);
    ASSERT_TRUE(motor.Initialise());

    // Changing a speed must not zero the mode word, the other speed or the
    // acceleration in the unit.
    EXPECT_EQ(motor.SetProfiledSpeed(25), 0u);
    FakeCall c = unit().Last(EUCmdMotorSetModeAndSpeeds);
    EXPECT_EQ(std::vector<int32_t>(c.p, c.p + 6), (std::vector<int32_t>{3, 0xDB, 25, 10, 3, 1}));

    EXPECT_EQ(motor.SetStepMode(1), 0u);
    c = unit().Last(EUCmdMotorSetModeAndSpeeds);
    EXPECT_EQ(std::vector<int32_t>(c.p, c.p + 6), (std::vector<int32_t>{3, 0xD9, 25, 10, 3, 1}));
    EXPECT_EQ(motor.SetStepMode(-1), rc::kFailed);

    EXPECT_EQ(motor.SetBacklashDirection(2), 0u); // only 1 means "when decreasing"
    EXPECT_EQ(unit().Last(EUCmdMotorSetModeAndSpeeds).p[1], 0xD9);
    EXPECT_EQ(motor.SetBacklashDirection(1), 0u);
    EXPECT_EQ(unit().Last(EUCmdMotorSetModeAndSpeeds).p[1], 0xF9);

    float running = 100.0f;
    EXPECT_EQ(motor.SetRunningCurrent(running), 0u);
    EXPECT_FLOAT_EQ(running, 97.6f);
    c = unit().Last(EUCmdMotorSetCurrents);
    EXPECT_EQ(std::vector<int32_t>(c.p, c.p + 6), (std::vector<int32_t>{3, 20, 31, 100, 0, 1}));

    EXPECT_EQ(motor.SetBacklashTimeout(0x12345), 0u);
    c = unit().Last(EUCmdMotorSetBacklash);
    EXPECT_EQ(std::vector<int32_t>(c.p, c.p + 6), (std::vector<int32_t>{3, 300, 0, 0x2345, 1, 1}));

    // Single-value updates need no flash key and do not wait.
    EXPECT_EQ(unit().Commands(EUCmdMotorFlashKey), 0);

    // Currents are codes of 4.88 from 0 to 255.
    float big = 2000.0f, negative = -10.0f;
    motor.SetIdleCurrentLocal(big);
    EXPECT_FLOAT_EQ(big, 255 * 4.88f);
    EXPECT_EQ(motor.SetIdleCurrent(negative), 0u);
    EXPECT_EQ(unit().Last(EUCmdMotorSetCurrents).p[2], 0);
}

TEST_F(MotorTest, ApplySettingsSendsEveryHeldValueBehindTheFlashKey) {
    motors.words(3).mode = 0xDF; // bit 2 set in the unit
    motors.Write();
    EUMotor motor(3, 1);
    ASSERT_TRUE(motor.Initialise());
    // Held values that differ from the unit's: the status reads between the
    // commands must not put the unit's values back before they are sent.
    motor.SetProfiledSpeedLocal(30);
    motor.SetBacklashCountLocal(0x10002);
    motor.SetLimitCountLocal(2500);
    unit().calls.clear();

    ASSERT_EQ(motor.ApplySettings(), 0u);
    std::vector<std::vector<int32_t>> sent;
    for (const FakeCall& c : unit().CommandsSent())
        if (c.code != EUCmdGetBusyStatus && c.code != EUCmdReadStatus)
            sent.push_back(
                {static_cast<int32_t>(c.code), c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]});
    const std::vector<int32_t> key = {EUCmdMotorFlashKey, 3, EUFlashKey, 0, 0, 0, 0};
    EXPECT_EQ(sent, (std::vector<std::vector<int32_t>>{
                        key,
                        {EUCmdMotorSetModeAndSpeeds, 3, 0xDB, 30, 10, 3, 0},
                        key,
                        {EUCmdMotorSetBacklash, 3, 2, 1, 0x86A0, 1, 0},
                        key,
                        {EUCmdMotorSetCurrents, 3, 41, 31, 100, 0, 0},
                        key,
                        {EUCmdMotorSetLimitCount, 3, 2500, 0, 0, 0, 0},
                    }));

    // A refused key stops at once with the key's answer.
    unit().calls.clear();
    unit().commandResults[EUCmdMotorFlashKey] = {static_cast<int32_t>(rc::kEUBadParameters)};
    EXPECT_EQ(motor.ApplySettings(), rc::kEUBadParameters);
    EXPECT_EQ(unit().Commands(EUCmdMotorSetModeAndSpeeds), 0);
}

TEST_F(MotorTest, ARisingErrorCountIsReportedOnceAndStopsTheNextMove) {
    motors.SetErrorCount(1, 2);
    EUMotor motor(3, 1);
    EXPECT_EQ(motor.RefreshStatus(), rc::kMotorError); // 0 -> 2
    EXPECT_EQ(motor.RefreshStatus(), 0u);
    EXPECT_EQ(motor.GetStatusCode(), 2u);

    motors.SetErrorCount(1, 3);
    Expire();
    EXPECT_EQ(motor.RefreshStatus(), rc::kMotorError);
    Expire();
    EXPECT_EQ(motor.RefreshStatus(), 0u);

    EXPECT_EQ(motor.MoveTo(100), rc::kMotorError);
    EXPECT_EQ(unit().Commands(EUCmdMotorMove), 0);
    EXPECT_EQ(motor.MoveTo(100), 0u);
    EXPECT_EQ(unit().Commands(EUCmdMotorMove), 1);
}

TEST_F(MotorTest, BusyFollowsTheReadyFlagAfterACommand) {
    motors.movePolls = 3;
    EUMotor motor(3, 1);
    ASSERT_TRUE(motor.Initialise());
    EXPECT_FALSE(motor.IsBusy()); // nothing commanded: no query at all
    EXPECT_EQ(unit().Commands(EUCmdGetBusyStatus), 0);

    ASSERT_EQ(motor.MoveTo(400), 0u);
    int polls = 0;
    while (motor.IsBusy() && polls < 100) {
        ++polls;
        Expire();
    }
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(motor.IsAtTarget());
    uint32_t current = 0;
    EXPECT_EQ(motor.GetCurrentPosition(&current), 0u);
    EXPECT_EQ(current, 400u);

    // The unit answering busy counts as busy.
    ASSERT_EQ(motor.MoveTo(500), 0u);
    unit().commandResults[EUCmdGetBusyStatus] = {static_cast<int32_t>(rc::kEUBusy)};
    EXPECT_TRUE(motor.IsBusy());
}

TEST_F(MotorTest, WaitsForAStuckMotorAreBounded) {
    motors.stuck = true;
    EUMotor motor(3, 1);
    ASSERT_TRUE(motor.Initialise());
    motors.words(3).flags = 0; // never ready
    motors.Write();

    const auto start = clock.Now();
    EXPECT_EQ(motor.SetCalValue(1234), rc::kEUBusy);
    const auto waited = clock.Now() - start;
    EXPECT_GE(waited, 30s);
    EXPECT_LT(waited, 31s);
    EXPECT_EQ(unit().Last(EUCmdMotorSetCalValue).p[1], 1234);

    // The calibration-switch move gives up after its 20 s and answers 0.
    unit().calls.clear();
    const auto homeStart = clock.Now();
    EXPECT_EQ(motor.MoveToCalSwitch(), 0u);
    const auto homing = clock.Now() - homeStart;
    EXPECT_GE(homing, 22s);
    EXPECT_LT(homing, 23s);
}

TEST_F(MotorTest, CalibrationSwitchMoveWaitsForTheMotor) {
    motors.movePolls = 5;
    motors.words(3).current = motors.words(3).target = 9000;
    motors.Write();
    EUMotor motor(3, 1);
    ASSERT_TRUE(motor.Initialise());
    const auto start = clock.Now();
    EXPECT_EQ(motor.MoveToCalSwitch(), 0u);
    EXPECT_LT(clock.Now() - start, 3s);
    Expire();
    uint32_t position = 1;
    EXPECT_EQ(motor.GetCurrentPosition(&position), 0u);
    EXPECT_EQ(position, 0u);

    // Refused: answered after a second.
    unit().commandResults[EUCmdMotorMoveToCalSwitch] = {static_cast<int32_t>(rc::kEUFailed)};
    const auto refused = clock.Now();
    EXPECT_EQ(motor.MoveToCalSwitch(), rc::kEUFailed);
    EXPECT_EQ(clock.Now() - refused, 1000ms);
}

TEST_F(MotorTest, FailedReadsLeaveValuesAloneAndGiveTheStatusCodeSentinel) {
    EUMotor motor(3, 1);
    ASSERT_TRUE(motor.Initialise());
    Expire();
    const auto linkDown = static_cast<int32_t>(rc::kLinkFailed);
    unit().statusResults = {linkDown, linkDown};
    EXPECT_EQ(motor.GetStatusCode(), 65536u);

    // (A good read in between ends the binding's run of link failures,
    // which would otherwise ask the user.)
    Expire();
    ASSERT_EQ(motor.RefreshStatus(), 0u);
    Expire();
    unit().statusResults = {linkDown, linkDown};
    int speed = -1;
    EXPECT_EQ(motor.GetProfiledSpeed(&speed), rc::kLinkFailed);
    EXPECT_EQ(speed, -1);
    Expire();
    ASSERT_EQ(motor.RefreshStatus(), 0u);
    Expire();
    unit().statusResults = {linkDown, linkDown};
    int enabled = -1;
    EXPECT_EQ(motor.GetMotorEnabled(&enabled), rc::kLinkFailed);
    EXPECT_EQ(enabled, 1); // from the last known status
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(MotorTest, DigitalOutputAndLimitCount) {
    EUMotor motor(3, 1);
    EXPECT_EQ(motor.SetDIO(1, 3), 0u);
    EXPECT_EQ(unit().Last(EUCmdMotorSetDIO).p[1], 0x8003);
    EXPECT_EQ(motor.SetDIO(0, 3), 0u);
    EXPECT_EQ(unit().Last(EUCmdMotorSetDIO).p[1], 0);

    EXPECT_EQ(motor.SetLimitCount(1500), 0u);
    EXPECT_EQ(unit().Last(EUCmdMotorSetLimitCount).p[1], 1500);
    unit().calls.clear();
    unit().commandResults[EUCmdMotorFlashKey] = {static_cast<int32_t>(rc::kEUFailed)};
    EXPECT_EQ(motor.SetLimitCount(1), rc::kEUFailed);
    EXPECT_EQ(motor.ChangeCurrentPosition(10), rc::kEUFailed);
    EXPECT_EQ(unit().Commands(EUCmdMotorSetLimitCount), 0);
    EXPECT_EQ(unit().Commands(EUCmdMotorChangeCurrentPosition), 0);
    EXPECT_EQ(motor.MoveAndSetCal(655425536), rc::kFailed);
}

TEST_F(MotorTest, SaveConfigWritesTheUnitsSettings) {
    motors.words(3).mode = 0xFB; // backlash when decreasing
    motors.Write();
    EUMotor motor(3, 1);
    ASSERT_EQ(motor.SaveConfig(), 0u);
    EXPECT_EQ(ReadFile("EUMotorBase3.conf"), "stepMode:3\r\n"
                                             "speedProfiling:yes\r\n"
                                             "backlashCompensation:yes\r\n"
                                             "backlashCompensationDirection:1# when decreasing\r\n"
                                             "profiledSpeed:40\r\n"
                                             "unprofiledSpeed:10\r\n"
                                             "runningCurrent:41\r\n"
                                             "idleCurrent:31\r\n"
                                             "backlashCount:300\r\n"
                                             "calibrationEnabled:1\r\n"
                                             "motorEnabled:1\r\n");
}

TEST_F(MotorTest, TheUSBMotorReadsTheCommsBlock) {
    FakeMotorWords w;
    w.target = w.current = 4321;
    w.mode = 0x9A; // step mode 2
    PutMotorWords(unit().comms, EUUSBMotorBase, w);
    unit().comms[EUCM1WordMotorErrors] = 9; // not a motor error count here
    USBMotor motor(6);
    ASSERT_TRUE(motor.Initialise());
    EXPECT_TRUE(motor.IsConnected());
    EXPECT_EQ(motor.GetInitialStepMode(), 2);
    EXPECT_EQ(motor.GetStatusCode(), 0u);
    MotorPosition p;
    ASSERT_EQ(motor.ReadPosition3(&p), 0u);
    EXPECT_EQ(p.value, 8642);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 0), 0);
    EXPECT_GT(unit().StatusRequests(EUStatusModeComms, 0), 0);
}

} // namespace
