// Motors, the attenuator and the stopped-flow unit against the card emulator
// of this build, through the real binding. Emulated motion runs in real
// time (motors 1..4 on the control modules 1 in slots 1 and 2, 10000 steps
// a second), so these tests are few and short. The emulator's private names
// of the words these devices read are held to the control program's here.
#include "eu/EUAttenuator.h"
#include "eu/EUComms.h"
#include "eu/EUKSHU.h"
#include "eu/EUMotor.h"
#include "eu/EUProtocol.h"
#include "eu/EUSampleHandling.h"

#include "devices/DevicePointers.h"

#include "../../emulator/src/UnitWords.h"
#include "EmulatorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Compares constants only and stands outside the QM_KORALSIM_PATH guard, so it runs even in a
// build that has no emulator library to load.
TEST(EmulatorMotionWords, MotorAndKSHUWordsAreTheControlProgramsWords) {
    using namespace koralsim;
    EXPECT_EQ(MotorWord::LimitCount, EUMotorWordLimitCount);
    EXPECT_EQ(MotorWord::Flags, EUMotorWordFlags);
    EXPECT_EQ(MotorWord::Calibration, EUMotorWordCalValue);
    EXPECT_EQ(MotorWord::ToGo, EUMotorWordMove);
    EXPECT_EQ(MotorWord::Target, EUMotorWordTarget);
    EXPECT_EQ(MotorWord::Position, EUMotorWordCurrentPosition);
    EXPECT_EQ(MotorWord::CurrentOption, EUMotorWordCurrentOption);
    EXPECT_EQ(MotorWord::IdleCurrent, EUMotorWordIdleCurrent);
    EXPECT_EQ(MotorWord::RunningCurrent, EUMotorWordRunningCurrent);
    EXPECT_EQ(MotorWord::BacklashTimeout, EUMotorWordBacklashTimeout);
    EXPECT_EQ(MotorWord::BacklashCount, EUMotorWordBacklashCount);
    EXPECT_EQ(MotorWord::Acceleration, EUMotorWordAcceleration);
    EXPECT_EQ(MotorWord::UnprofiledSpeed, EUMotorWordUnprofiledSpeed);
    EXPECT_EQ(MotorWord::ProfiledSpeed, EUMotorWordProfiledSpeed);
    EXPECT_EQ(MotorWord::Mode, EUMotorWordMode);
    EXPECT_EQ(Cm1Word::Motor1Block, EUCM1Motor1Base);
    EXPECT_EQ(Cm1Word::Motor2Block, EUCM1Motor2Base);

    EXPECT_EQ(KWord::Status, EUKSHUWordStatus);
    EXPECT_EQ(KWord::DelayEnables, EUKSHUWordDelayEnables);
    EXPECT_EQ(KWord::DelaysOffTime, EUKSHUWordDelaysAllOff);
    // Delays count from 1 but the array from 0, hence d - 1. The emulator addresses a time as
    // block start plus offset, while the control program's function gives the finished word
    // number, so the sum is what must match.
    for (int d = 1; d <= 4; ++d) {
        const int blocks[] = {KWord::Delay1, KWord::Delay2, KWord::Delay3, KWord::Delay4};
        EXPECT_EQ(blocks[d - 1] + KWord::OffTime, EUKSHUDelayOffWord(d)) << d;
    }
    EXPECT_EQ(KWord::Timer1 + KWord::OffTime, EUKSHUTimerOffWord(1));
    EXPECT_EQ(KWord::Timer2 + KWord::OffTime, EUKSHUTimerOffWord(2));
    // The on-time is checked as a distance from the off-time. With the off words above already
    // matched, this one distance settles the on words of both timers and all four delays.
    EXPECT_EQ(KWord::OnTime - KWord::OffTime, EUKSHUOnTimeAfterOff);
    EXPECT_EQ(KWord::TimerEnables, EUKSHUWordTimerEnables);
    EXPECT_EQ(KWord::PostTriggerDelay, EUKSHUWordPostTrigger);
    EXPECT_EQ(KWord::TimersOffTime, EUKSHUWordTimersAllOff);
    EXPECT_EQ(KWord::Temperature, EUKSHUWordTemperature);
    EXPECT_EQ(CommsWord::AccessoryFlags, EUCommsWordUnit172);
    // Both sides compute the word from the input index, so each index is compared rather than just
    // the first.
    for (int i = 0; i < EUSSCInputCount; ++i)
        EXPECT_EQ(CommsWord::TemperatureInput(i), EUSSCTemperatureWord(i));

    // Each pair holds the emulator's code first and the control program's second. Delays 2 and 3
    // are not listed here; EmulatorWordsTest.cpp matches them by command text and target.
    const std::pair<uint16_t, uint16_t> codes[] = {
        {Cmd::MotorSetModeAndSpeeds, EUCmdMotorSetModeAndSpeeds},
        {Cmd::MotorSetBacklash, EUCmdMotorSetBacklash},
        {Cmd::MotorSetCurrents, EUCmdMotorSetCurrents},
        {Cmd::MotorMove, EUCmdMotorMove},
        {Cmd::MotorSetCalValue, EUCmdMotorSetCalValue},
        {Cmd::MotorSetCalToCurrent, EUCmdMotorSetCalToCurrent},
        {Cmd::MotorChangeCurrentPosition, EUCmdMotorChangeCurrentPosition},
        {Cmd::MotorSetDIO, EUCmdMotorSetDIO},
        {Cmd::MotorSetLimitCount, EUCmdMotorSetLimitCount},
        {Cmd::SetStirrerSpeed, EUCmdSetStirrerSpeed},
        {Cmd::KSetTimer1, EUCmdKSHUSetTimer1},
        {Cmd::KSetTimer2, EUCmdKSHUSetTimer2},
        {Cmd::KSetTimersOffTime, EUCmdKSHUSetTimersAllOffTime},
        {Cmd::KSetPostTriggerDelay, EUCmdKSHUSetPostTriggerDelay},
        {Cmd::KEnableTimers, EUCmdKSHUEnableTimers},
        {Cmd::KStartTimers, EUCmdKSHUStartTimers},
        {Cmd::KSetDelay1, EUCmdKSHUSetDelay1},
        {Cmd::KSetDelay4, EUCmdKSHUSetDelay4},
        {Cmd::KSetDelaysOffTime, EUCmdKSHUSetDelaysAllOffTime},
        {Cmd::KEnableDelays, EUCmdKSHUEnableDelays},
        {Cmd::KStartDelays, EUCmdKSHUStartDelays},
    };
    for (const auto& [emulator, control] : codes)
        EXPECT_EQ(emulator, control) << std::hex << control;
}

#ifdef QM_KORALSIM_PATH

// Adds a clean table of device pointers around each test, since the attenuator test registers a
// motor that lives on its own stack.
class EmulatedMotion : public eutest::EmulatorFixture {
protected:
    // The base fixture is set up first and torn down last, so the pointer resets run inside its
    // lifetime.
    void SetUp() override {
        EmulatorFixture::SetUp();
        ResetDevicePointers();
    }
    void TearDown() override {
        // A motor declared in the test body is already destroyed here, so an entry such as
        // g_MotorByNumber[3] must not survive into the next test.
        ResetDevicePointers();
        EmulatorFixture::TearDown();
    }

    // Polls until the motor reports its target reached, at most two seconds
    // (times the timing slack).
    static bool ReachesTarget(EUMotorBase& motor) {
        // A steady clock keeps the limit unaffected by changes to the system time. On timeout the
        // result is false, so a motor that never arrives fails the caller's ASSERT_TRUE instead of
        // hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2) * eutest::TimingSlack();
        while (std::chrono::steady_clock::now() < deadline) {
            // Both conditions are needed: the motor has to be idle as well as on target. The
            // target is asked for only once the motor is no longer busy.
            if (!motor.IsBusy() && motor.IsAtTarget())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(EmulatedMotion, AStepperMoveReachesItsTargetAndHomes) {
    EUComms comms;
    EUMotor motor(3, 2); // first channel of the control module in slot 2
    ASSERT_TRUE(motor.Initialise());
    EXPECT_TRUE(motor.IsConnected());
    EXPECT_EQ(motor.FindModuleChannel(), 0);
    EXPECT_EQ(motor.GetInitialStepMode(), 3);

    // At the emulator's 10000 steps a second, 1500 steps take about 0.15 s, well inside the two
    // seconds ReachesTarget allows.
    ASSERT_EQ(motor.MoveTo(1500), 0u);
    ASSERT_TRUE(ReachesTarget(motor));
    uint32_t position = 0;
    ASSERT_EQ(motor.GetCurrentPosition(&position), 0u);
    EXPECT_EQ(position, 1500u);
    MotorPosition inMode0;
    ASSERT_EQ(motor.ReadPosition0(&inMode0), 0u);
    // The half step is rounded up: cutting 187.5 off would give 187.
    EXPECT_EQ(inMode0.value, 188); // 1500 / 8 = 187.5

    // A single setting leaves the rest of the mode word and speeds alone.
    ASSERT_EQ(motor.SetProfiledSpeed(45), 0u);
    // Neither start value is one of the expected readings, so a getter that returned 0 without
    // writing its output would still be caught.
    int mode = -1, speed = -1;
    ASSERT_EQ(motor.GetStepMode(&mode), 0u);
    EXPECT_EQ(mode, 3);
    ASSERT_EQ(motor.GetProfiledSpeed(&speed), 0u);
    EXPECT_EQ(speed, 45);
    EXPECT_TRUE(motor.IsMotorEnabledNow());

    ASSERT_EQ(motor.Home(), 0u);
    ASSERT_TRUE(ReachesTarget(motor));
    // The variable still holds 1500 from the first move, so reading 0 shows that the position was
    // really fetched again after homing.
    ASSERT_EQ(motor.GetCurrentPosition(&position), 0u);
    EXPECT_EQ(position, 0u);
}

TEST_F(EmulatedMotion, TheAttenuatorSetsAPosition) {
    EUComms comms;
    EUMotor motor(3, 2);
    // The attenuator is given no motor directly; motor 3 goes into the shared table before the
    // attenuator is constructed and initialised. The table holds a plain pointer to this local
    // object.
    g_MotorByNumber[3] = &motor;
    EUAttenuator attenuator;
    ASSERT_TRUE(attenuator.Initialise());
    EXPECT_TRUE(attenuator.IsClosed());

    ASSERT_EQ(attenuator.MoveToPosition(5), 0u);
    // The wait is on the motor itself, because the attenuator's move is carried out by it and runs
    // on after MoveToPosition has returned.
    ASSERT_TRUE(ReachesTarget(motor));
    uint32_t position = 0;
    ASSERT_EQ(motor.GetCurrentPosition(&position), 0u);
    // The same move is checked from both ends: 300 in the motor's steps, and index 5 when the
    // attenuator turns the position back into one of its own.
    EXPECT_EQ(position, 300u);
    int index = -1;
    ASSERT_EQ(attenuator.ReadPosition(&index), 0u);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(attenuator.GetShutterState(), 2);
}

TEST_F(EmulatedMotion, KSHUTimersAndDelaysRoundTrip) {
    EUComms comms;
    EUKSHU kshu(5);
    ASSERT_TRUE(kshu.Initialise());
    EXPECT_TRUE(kshu.IsConnected());
    EXPECT_TRUE(kshu.HasTransducer());

    int32_t on = 0, off = 0;
    // Timer 2 is read before this test has set anything, so 500 and 700 are values the emulated
    // unit starts with.
    ASSERT_EQ(kshu.GetTimer(2, &on, &off), 0u);
    EXPECT_EQ(on, 500);
    EXPECT_EQ(off, 700);
    // 70000 does not fit in one 16-bit word: it is 1 * 65536 + 4464, so losing the upper part
    // would read back as 4464. The 1000000 below is 15 * 65536 + 16960. All three settings are
    // made before the first is read back, so one that overwrote another would show.
    ASSERT_EQ(kshu.SetTimer(1, 70000, 2000), 0u);
    ASSERT_EQ(kshu.SetDelay(4, 30, 40), 0u);
    ASSERT_EQ(kshu.SetTimersAllOffTime(1000000), 0u);
    ASSERT_EQ(kshu.GetTimer(1, &on, &off), 0u);
    EXPECT_EQ(on, 70000);
    EXPECT_EQ(off, 2000);
    ASSERT_EQ(kshu.GetDelay(4, &on, &off), 0u);
    EXPECT_EQ(on, 30);
    EXPECT_EQ(off, 40);
    int32_t allOff = 0;
    ASSERT_EQ(kshu.GetTimersAllOffTime(&allOff), 0u);
    EXPECT_EQ(allOff, 1000000);
    float degrees = 0;
    ASSERT_EQ(kshu.GetTemperature(&degrees), 0u);
    EXPECT_NEAR(degrees, 18.0f, 0.5f);

    // The emulated unit's steady-state cell flag is set, its lid closed.
    EUSSC ssc;
    EXPECT_TRUE(ssc.IsConnected());
    // A closed lid reads as 0, so the start value must be something else for the check to prove
    // that the switch was read.
    int32_t lid = -1;
    ASSERT_EQ(ssc.ReadSwitch(&lid), 0u);
    EXPECT_EQ(lid, 0);
    ASSERT_EQ(ssc.GetTemperature(&degrees), 0u);
    EXPECT_NEAR(degrees, 25.0f, 5.0f);
}

#endif

} // namespace
