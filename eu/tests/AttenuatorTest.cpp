// The attenuator on motor 3 (a real EUMotor on the counting fake unit): the
// position table, the nearest-position read-back, the moves with their
// retries, all on the fake clock.
#include "eu/EUAttenuator.h"
#include "eu/EUMotor.h"

#include "devices/DevicePointers.h"

#include "MotorFake.h"

#include <memory>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// The attenuator under test looks its motor up in the global table, so the fixture registers a
// real motor there and each test builds its own EUAttenuator on top.
class AttenuatorTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        motors.AddModule(2, 3, 4);
        motor = std::make_unique<EUMotor>(3, 2);
        // The table holds a plain pointer and the fixture keeps ownership.
        g_MotorByNumber[3] = motor.get();
    }
    void TearDown() override {
        // The table is reset before the motor is destroyed, so that it is not left pointing at a
        // deleted object.
        ResetDevicePointers();
        motor.reset();
        FakeUnitFixture::TearDown();
    }

    // Puts the motor's target (and position) at `steps`.
    void PlaceMotor(uint32_t steps) {
        motors.words(3).target = motors.words(3).current = steps;
        motors.Write();
        clock.Advance(20ms);
    }
    // The step count travels as two 16-bit halves, low half in p[1] and high half in p[2]. A move
    // to 70000 would arrive as 4464 and 1, and be joined as 4464 + 65536.
    uint32_t LastMove() {
        const FakeCall move = unit().Last(EUCmdMotorMove);
        return static_cast<uint32_t>(move.p[1]) | static_cast<uint32_t>(move.p[2]) << 16;
    }

    FakeMotors motors{FakeUnit::Get()};
    std::unique_ptr<EUMotor> motor;
};

// The callback context is the listener's own address as an integer, so a listener has to stay in
// place while calls can still reach it.
struct IndexListener {
    static void Heard(uintptr_t context, uintptr_t a, uintptr_t) {
        reinterpret_cast<IndexListener*>(context)->indices.push_back(static_cast<int>(a));
    }
    std::vector<int> indices;
};

TEST_F(AttenuatorTest, InitialiseReadsTheTableHomesAndCloses) {
    WriteFile("Attenuator.conf", "Position0:10\nPosition5:333\n# Position6:1\n");
    // The motor starts far from any table entry, so ending at index 0 needs real movement.
    PlaceMotor(5000);
    EUAttenuator attenuator;
    ASSERT_TRUE(attenuator.Initialise());
    EXPECT_EQ(attenuator.GetTablePosition(0), 10);
    EXPECT_EQ(attenuator.GetTablePosition(5), 333);
    EXPECT_EQ(attenuator.GetTablePosition(6), 360); // default index x 60
    EXPECT_EQ(unit().Commands(EUCmdMotorMoveToCalSwitch), 1);
    EXPECT_EQ(unit().Commands(EUCmdMotorMove), 2); // the move goes twice
    EXPECT_EQ(LastMove(), 10u);
    EXPECT_EQ(attenuator.GetPositionIndex(), 0);
    EXPECT_EQ(attenuator.GetShutterState(), 0);
    EXPECT_TRUE(attenuator.IsClosed());
    EXPECT_TRUE(attenuator.IsConnected());
}

TEST_F(AttenuatorTest, OpenAndCloseFollowTheOpenPosition) {
    EUAttenuator attenuator;
    ASSERT_TRUE(attenuator.Initialise());
    IndexListener positions, openPositions;
    attenuator.RegisterCallback(1, IndexListener::Heard, reinterpret_cast<uintptr_t>(&positions));
    attenuator.RegisterCallback(2, IndexListener::Heard,
                                reinterpret_cast<uintptr_t>(&openPositions));

    ASSERT_EQ(attenuator.Open(), 0u);
    // With no file written the table is index x 60 and the open position is 10, which gives 600
    // steps.
    EXPECT_EQ(LastMove(), 600u);
    EXPECT_EQ(attenuator.GetShutterState(), 1);
    EXPECT_TRUE(attenuator.IsOpen());

    EXPECT_EQ(attenuator.SetOpenPosition(11), rc::kFailed);
    EXPECT_EQ(attenuator.SetOpenPosition(-1), rc::kFailed);
    EXPECT_EQ(attenuator.GetOpenPosition(), 10);
    ASSERT_EQ(attenuator.SetOpenPosition(4), 0u);
    ASSERT_EQ(attenuator.Open(), 0u);
    EXPECT_EQ(LastMove(), 240u);
    // State 1 was the answer at position 10; open at another position answers 2, yet IsOpen holds
    // for both.
    EXPECT_EQ(attenuator.GetShutterState(), 2);
    EXPECT_TRUE(attenuator.IsOpen());
    ASSERT_EQ(attenuator.Close(), 0u);
    EXPECT_TRUE(attenuator.IsClosed());
    // The first callback hears the positions reached, the second the accepted change of the open
    // position. The refused 11 and -1 reached neither.
    EXPECT_EQ(positions.indices, (std::vector<int>{10, 4, 0}));
    EXPECT_EQ(openPositions.indices, (std::vector<int>{4}));

    const int moves = unit().Commands(EUCmdMotorMove);
    EXPECT_EQ(attenuator.MoveToPosition(11), rc::kFailed);
    EXPECT_EQ(attenuator.MoveToPosition(-1), rc::kFailed);
    // An index outside the table is refused before any motor command goes out.
    EXPECT_EQ(unit().Commands(EUCmdMotorMove), moves);
}

TEST_F(AttenuatorTest, ReadPositionFindsTheNearestTableEntry) {
    EUAttenuator attenuator;
    ASSERT_TRUE(attenuator.Initialise());
    const struct {
        uint32_t steps;
        int index;
    } cases[] = {{240, 4}, {250, 4}, {270, 4}, {275, 5}, {600, 10}, {601, -1}, {0, 0}, {29, 0}};
    for (const auto& c : cases) {
        PlaceMotor(c.steps);
        // 99 is no possible answer, so a read that left the output alone would show.
        int index = 99;
        ASSERT_EQ(attenuator.ReadPosition(&index), 0u) << c.steps;
        EXPECT_EQ(index, c.index) << c.steps;
        EXPECT_EQ(attenuator.GetPositionIndex(), c.index);
    }
}

TEST_F(AttenuatorTest, AMoveThatKeepsFailingHomesTheMotor) {
    EUAttenuator attenuator;
    ASSERT_TRUE(attenuator.Initialise());
    ASSERT_EQ(attenuator.MoveToPosition(2), 0u);
    // The counts below must not include the homing and moves made so far.
    unit().calls.clear();

    unit().commandResults[EUCmdMotorMove] = {static_cast<int32_t>(rc::kEUFailed)};
    EXPECT_EQ(attenuator.MoveToPosition(7), rc::kAttenuatorMotor);
    // A failed move keeps the last position reached, not the one asked for.
    EXPECT_EQ(attenuator.GetPositionIndex(), 2);
    EXPECT_EQ(unit().Commands(EUCmdMotorMove), 3); // the move twice, one retry
    EXPECT_EQ(unit().Commands(EUCmdMotorMoveToCalSwitch), 2);

    // A recovery that meets another failure answers it unchanged.
    unit().calls.clear();
    unit().commandResults[EUCmdMotorMove] = {static_cast<int32_t>(rc::kEUFailed),
                                             static_cast<int32_t>(rc::kEUFailed),
                                             static_cast<int32_t>(rc::kEUTimedOut)};
    // Here the third move, the retry, meets the timeout, and that code comes back in place of
    // kAttenuatorMotor.
    EXPECT_EQ(attenuator.MoveToPosition(7), rc::kEUTimedOut);
    EXPECT_EQ(attenuator.GetPositionIndex(), 2);
}

TEST_F(AttenuatorTest, WithoutItsMotorNothingMoves) {
    g_MotorByNumber[3] = nullptr;
    EUAttenuator attenuator;
    EXPECT_FALSE(attenuator.Initialise());
    EXPECT_FALSE(attenuator.IsConnected());
    EXPECT_FALSE(attenuator.IsBusy());
    EXPECT_EQ(attenuator.MoveToPosition(3), rc::kMotorError);
    EXPECT_EQ(attenuator.RefreshPosition(), rc::kFailed);
    int index = 5;
    EXPECT_EQ(attenuator.ReadPosition(&index), rc::kFailed);
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(index, 5);
    EXPECT_TRUE(unit().calls.empty());
}

} // namespace
