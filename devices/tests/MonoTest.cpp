/*
 * Checks the rounding to tenths of a nanometre, NULLMono without hardware, EmMono on a scripted
 * motor, and the homing of drives on a fake clock. EmMono finds its motor through the global table
 * g_MotorByNumber, so a test puts the ScriptedMotor there before it expects a move. The motor
 * records each target and plays back the result codes queued for it, while a Listener collects the
 * reported wavelengths, which HeardNm turns into nanometres.
 */
#include "Fakes.h"
#include "MonoFakeMotor.h"
#include "TempConfigDir.h"

#include "devices/Mono.h"

#include "support/Clock.h"

#include <gtest/gtest.h>

namespace {

// Each report carries one double split over the fields a and b; the order of the reports is kept.
std::vector<double> HeardNm(const Listener& listener) {
    std::vector<double> values;
    for (const auto& h : listener.heard)
        values.push_back(devices::UnpackDouble(h.a, h.b));
    return values;
}

TEST(MonoRounding, AddsAHalfAndTruncates) {
    EXPECT_EQ(RoundTenths(5000.4), 5000);
    EXPECT_EQ(RoundTenths(5000.5), 5001);
    EXPECT_EQ(RoundTenths(-2.3), -1); // toward zero after adding the half
    // Converting a double beyond the int32_t range is undefined in C++, so the result is held at
    // the limit.
    EXPECT_EQ(RoundTenths(1e12), INT32_MAX);
}

TEST(NullMono, AnswersWithoutHardware) {
    NULLMono mono;
    Listener listener;
    EXPECT_EQ(mono.RegisterCallback(2, Listener::Callback, listener.Context()), 1);
    ASSERT_NE(mono.RegisterCallback(0, Listener::Callback, listener.Context()), 0);

    EXPECT_STREQ(mono.GetName(), "NULLMono");
    EXPECT_TRUE(mono.IsConnected());
    EXPECT_TRUE(mono.Initialise());
    EXPECT_FALSE(mono.IsBusy());
    EXPECT_TRUE(mono.IsReady());
    EXPECT_FALSE(mono.HasFault());
    EXPECT_EQ(mono.GetMonoType(), 0);

    EXPECT_EQ(mono.SetWavelength(10001), rc::kMonoIllegalWavelength);
    EXPECT_EQ(mono.SetWavelength(-1), rc::kMonoIllegalWavelength);
    EXPECT_EQ(mono.SetWavelength(5000), 0u);
    int32_t w = 0;
    EXPECT_EQ(mono.GetWavelength(&w), 0u);
    EXPECT_EQ(w, 5000);
    EXPECT_EQ(mono.GetWavelength(nullptr), 0u);
    // One entry only: the two refused wavelengths and the reads are not reported.
    EXPECT_EQ(HeardNm(listener), std::vector<double>({500.0}));
    EXPECT_EQ(mono.MoveTo(6543, 99), 0u);
    EXPECT_DOUBLE_EQ(mono.GetWavelengthNm(), 654.3);
    EXPECT_EQ(mono.GetWavelength(&w), 0u);
    EXPECT_EQ(w, 6543);

    EXPECT_EQ(mono.SetBandwidth(10), rc::kNoSlitDrive);
    EXPECT_EQ(mono.GetBandwidth(&w), rc::kNoSlitDrive);
    EXPECT_EQ(mono.GetSlit1(&w), 1u);
    EXPECT_DOUBLE_EQ(mono.GetBandwidthNm(), 0.0);

    // The 2 and 1 are not taken over: the limits read back as 20000 and 0. After that 15000 is
    // accepted, although 10001 was refused above.
    mono.SetMaxWavelength(2);
    mono.SetMinWavelength(1);
    mono.GetMaxWavelength(&w);
    EXPECT_EQ(w, 20000);
    mono.GetMinWavelength(&w);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(mono.SetWavelength(15000), 0u);

    EXPECT_EQ(mono.ReturnToZero(), 0u);
    EXPECT_DOUBLE_EQ(mono.GetWavelengthNm(), 0.0);
    EXPECT_EQ(HeardNm(listener).back(), 0.0);
    float t = 5.0f;
    EXPECT_EQ(mono.GetTemperature(&t), 0u);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(mono.Park());
    EXPECT_EQ(mono.SetUnitNumber(7), 7);
    EXPECT_EQ(mono.GetUnitNumber(), 7);
}

class EmMonoTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDevicePointers(); }
    // The table would otherwise keep a pointer to the motor member, which is destroyed with the
    // fixture after TearDown.
    void TearDown() override { ResetDevicePointers(); }
    TempConfigDir dir;
    ScriptedMotor motor{4};
};

TEST_F(EmMonoTest, WithoutMotorFourItStaysUninitialised) {
    EmMono mono;
    EXPECT_STREQ(mono.GetName(), "EmMono");
    EXPECT_EQ(mono.GetMonoType(), 4);
    EXPECT_FALSE(mono.Initialise());
    EXPECT_FALSE(mono.IsConnected());
    EXPECT_EQ(mono.SetWavelength(5000), rc::kFailed);
    EXPECT_EQ(mono.GetWavelength(nullptr), rc::kFailed);

    // It tries again once the motor is there.
    g_MotorByNumber[4] = &motor;
    // IsConnected alone picks up the motor; the test does not call Initialise again.
    EXPECT_TRUE(mono.IsConnected());
}

TEST_F(EmMonoTest, MovesMotorFourInUnitsOfItsScale) {
    g_MotorByNumber[4] = &motor;
    EmMono mono;
    ASSERT_TRUE(mono.Initialise());
    EXPECT_EQ(mono.GetUnitNumber(), 1);
    Listener listener;
    mono.RegisterCallback(0, Listener::Callback, listener.Context());

    EXPECT_EQ(mono.SetWavelength(6500), 0u);
    EXPECT_EQ(motor.moves, std::vector<int32_t>({6500}));
    EXPECT_EQ(HeardNm(listener), std::vector<double>({650.0}));

    // The unit number is the scale in tenths per motor unit: at 2, 6501 becomes 3250.5 and rounds
    // to 3251, and position 2000 reads back as 4000.
    mono.SetUnitNumber(2);
    EXPECT_EQ(mono.SetWavelength(6501), 0u);
    EXPECT_EQ(motor.moves.back(), 3251); // 3250.5 rounded
    int32_t w = 0;
    motor.position = 2000;
    EXPECT_EQ(mono.GetWavelength(&w), 0u);
    EXPECT_EQ(w, 4000);
    EXPECT_DOUBLE_EQ(mono.GetWavelengthNm(), 400.0);

    struct Case {
        ResultCode motorAnswer;
        ResultCode expected;
    };
    // A failed motor is translated to kMonoBadMotor, while busy passes through unchanged. The
    // queue is filled again before ReturnToZero because each move uses up one answer.
    for (Case c : {Case{rc::kEUFailed, rc::kMonoBadMotor}, Case{rc::kEUBusy, rc::kEUBusy}}) {
        motor.moveResults = {c.motorAnswer};
        EXPECT_EQ(mono.SetWavelength(5000), c.expected);
        motor.moveResults = {c.motorAnswer};
        EXPECT_EQ(mono.ReturnToZero(), c.expected);
    }
    motor.readResult0 = rc::kEUBusy;
    EXPECT_EQ(mono.GetWavelength(&w), rc::kEUBusy);
    EXPECT_EQ(mono.SetWavelength(10001), rc::kMonoIllegalWavelength);
    EXPECT_EQ(mono.SetBandwidth(10), rc::kNoSlitDrive);

    // No motor units per tenth: nothing can be moved.
    mono.SetUnitNumber(0);
    EXPECT_EQ(mono.SetWavelength(5000), rc::kFailed);
}

} // namespace

namespace {

TEST(MonoResetDrives, HomesEachPresentMotorWithABoundedWait) {
    support::FakeClock clock;
    // Declared after the clock, so it is destroyed first and never outlives it.
    support::ScopedClock scoped(&clock);
    NULLMono mono;
    EXPECT_EQ(mono.ResetDrives(nullptr, nullptr, nullptr), rc::kMonoBadMotor);

    ScriptedMotor first{1}, third{3};
    third.stuckBusy = true;
    auto start = clock.Now();
    // The absent second motor is skipped, and the result is 0 even though the third never stops
    // being busy.
    EXPECT_EQ(mono.ResetDrives(&first, nullptr, &third), 0u);
    EXPECT_EQ(first.homes, 1);
    EXPECT_EQ(third.homes, 1);
    // 1 s for the first; the stuck one is left after 5 s from its command.
    EXPECT_GE(clock.Now() - start, std::chrono::seconds(6));
    EXPECT_LT(clock.Now() - start, std::chrono::milliseconds(6300));
}

} // namespace
