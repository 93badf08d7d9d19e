/*
 * Checks the syringe classes without hardware: plunger arithmetic and limits, listeners and
 * callback channels, the multi-step deliver and withdraw moves, and two syringes driven as one. A
 * move is started by DeliverVolume or WithdrawVolume and carried on by repeated Poll calls. The
 * tests of moves compare the states fired on channel 0 and the valve and plunger calls logged by
 * the recording syringe. The starting volume is set before the logs are attached or cleared, so
 * the traces hold the move alone.
 */
#include "SyringeFakes.h"

#include "devices/EmuSyringe.h"
#include "devices/Syringe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Records the states fired on channel 0.
struct StateLog {
    std::vector<int32_t> states;
    static void Record(uintptr_t context, uintptr_t a, uintptr_t) {
        reinterpret_cast<StateLog*>(context)->states.push_back(devices::UnpackInt(a));
    }
    // The log passes its own address as the context, so it must stay alive and in place for as
    // long as the syringe can fire.
    void Attach(Syringe& s) { s.RegisterCallback(0, Record, reinterpret_cast<uintptr_t>(this)); }
};

// Polls until the move reports completion; the number of polls, -1 past the limit.
int PollToEnd(Syringe& s, int limit = 100) {
    // Poll answers 0 while a move is under way and 1 once it is done; anything else ends the loop
    // with -1. Counting from 1 lets callers take a result above 0 as success.
    for (int i = 1; i <= limit; ++i) {
        int answer = s.Poll();
        if (answer != 0)
            return answer == 1 ? i : -1;
    }
    return -1;
}

} // namespace

TEST(EmuSyringe, FreshAndInitialised) {
    EmuSyringe s("aC");
    EXPECT_EQ(s.Poll(), 1);
    EXPECT_FALSE(s.IsBusy());
    EXPECT_EQ(std::string(s.GetName()), "Emu500aC");
    EXPECT_EQ(s.GetAddress(), "aC");
    // Not yet initialised: no volume and no step size.
    float v = -1.0f;
    EXPECT_EQ(s.GetPosition(&v), rc::kSyringeNoVolume);
    EXPECT_EQ(s.Aspirate(0.1f), rc::kSyringeNoVolume);

    EXPECT_TRUE(s.Initialise());
    uint32_t value = 0;
    EXPECT_EQ(s.GetParameterM(&value), 0u);
    EXPECT_EQ(value, 1u);
    s.GetParameterS(&value);
    EXPECT_EQ(value, 4u);
    s.GetParameterN(&value);
    EXPECT_EQ(value, 3u);
    s.GetParameterB(&value);
    EXPECT_EQ(value, 15u);
    s.GetValvePosition(&value);
    EXPECT_EQ(value, 1u);
    EXPECT_FLOAT_EQ(s.GetMaxVolume(), 1.0f);

    // A second initialise keeps what was changed.
    s.SetMaxVolume(2.5f);
    s.SetMaxVolume(0.0f); // not stored
    EXPECT_TRUE(s.Initialise());
    EXPECT_FLOAT_EQ(s.GetMaxVolume(), 2.5f);
}

TEST(EmuSyringe, PlungerMovesAndTheirLimits) {
    EmuSyringe s("aB");
    s.Initialise(); // 1.0 full stroke, 2000 half steps
    int told = 0;
    s.AddListener([](void* c) { ++*static_cast<int*>(c); }, &told);

    EXPECT_EQ(s.Aspirate(0.25f), 0u);
    EXPECT_EQ(s.PlungerSteps(), 500);
    // Past the full stroke: the plunger stays, the listeners still hear.
    EXPECT_EQ(s.Aspirate(0.8f), 0u);
    // 0.8 is 1600 half steps, and 500 + 1600 = 2100 passes the 2000 of the stroke. The call still
    // answers 0, so only the position tells a caller that nothing moved.
    EXPECT_EQ(s.PlungerSteps(), 500);
    EXPECT_EQ(told, 2);
    // Below 0 likewise.
    EXPECT_EQ(s.Dispense(0.3f), 0u);
    EXPECT_EQ(s.PlungerSteps(), 500);
    // A tiny volume moves one step, except as an absolute position.
    EXPECT_EQ(s.Dispense(0.0001f), 0u);
    // 0.0001 * 2000 is 0.2 of a step, which without the one-step minimum would be no move at all.
    EXPECT_EQ(s.PlungerSteps(), 499);
    EXPECT_EQ(s.Aspirate(0.0001f), 0u);
    EXPECT_EQ(s.PlungerSteps(), 500);
    EXPECT_EQ(s.MoveToVolume(0.0001f), 0u);
    EXPECT_EQ(s.PlungerSteps(), 0);
    EXPECT_EQ(s.MoveToVolume(1.5f), 0u); // off the stroke
    EXPECT_EQ(s.PlungerSteps(), 0);

    EXPECT_EQ(s.Aspirate(-0.1f), rc::kSyringeNegativeVolume);
    EXPECT_EQ(s.MoveToVolume(-0.1f), rc::kSyringeNegativeVolume);
    EXPECT_EQ(s.SetParameterM(2), rc::kSyringeParameter);
    // The scale changes while the plunger is at 0, where the step count means the same volume
    // under both settings.
    EXPECT_EQ(s.SetParameterM(0), 0u); // full steps: 1000 per stroke
    EXPECT_EQ(s.MoveToVolume(0.5f), 0u);
    EXPECT_EQ(s.PlungerSteps(), 500);
    float v = 0.0f;
    EXPECT_EQ(s.GetPosition(&v), 0u);
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(Syringe, ListenersAndChannels) {
    EmuSyringe s("aB");
    s.Initialise();
    std::vector<int> heard;
    auto one = [](void* c) { static_cast<std::vector<int>*>(c)->push_back(1); };
    auto two = [](void* c) { static_cast<std::vector<int>*>(c)->push_back(2); };
    s.AddListener(one, &heard);
    s.AddListener(two, &heard);
    s.AddListener(one, &heard); // the same pair again is kept
    s.NotifyListeners();
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 1}));

    // A listener is identified by its function and context together; two was added with &heard, so
    // a null context matches nothing.
    s.RemoveListener(two, nullptr); // not registered: nothing changes
    EXPECT_EQ(s.ListenerCount(), 3u);
    s.RemoveListener(one, &heard); // the first of the two goes
    heard.clear();
    s.NotifyListeners();
    EXPECT_EQ(heard, (std::vector<int>{2, 1}));

    // Channel 2 carries every position reported; a channel past 3 registers nothing.
    struct Positions {
        std::vector<float> values;
        static void Record(uintptr_t c, uintptr_t a, uintptr_t) {
            reinterpret_cast<Positions*>(c)->values.push_back(devices::UnpackFloat(a));
        }
    } positions;
    EXPECT_NE(s.RegisterCallback(2, Positions::Record, reinterpret_cast<uintptr_t>(&positions)), 0);
    EXPECT_EQ(s.RegisterCallback(7, Positions::Record, reinterpret_cast<uintptr_t>(&positions)), 4);
    s.Aspirate(0.5f);
    float v = 0.0f;
    s.GetPosition(&v);
    // One value for two calls: the aspirate itself reports no position, the read after it does.
    EXPECT_EQ(positions.values, std::vector<float>{0.5f});
    s.GetPosition(nullptr); // nothing to report
    EXPECT_EQ(positions.values.size(), 1u);
}

TEST(SyringeMoves, DeliverFromWhatTheSyringeHolds) {
    RecordingSyringe s;
    s.Aspirate(0.6f);
    StateLog log;
    log.Attach(s);
    s.ClearLog();
    // A start that works answers the state it enters. With 0.6 held, 0.25 needs no refill, so the
    // move begins at the second valve turn.
    EXPECT_EQ(s.DeliverVolume(0.25f), static_cast<ResultCode>(Syringe::kSecondValve));
    EXPECT_EQ(s.Poll(), 0);
    EXPECT_EQ(s.Poll(), 0);
    EXPECT_EQ(s.Poll(), 1); // the first poll after the return to idle
    EXPECT_FALSE(s.IsBusy());
    // The traces in these tests show 2 and 3 as the valve turn and stroke that fill the syringe, 4
    // and 5 as those that empty it, and 1 as idle.
    EXPECT_EQ(log.states, (std::vector<int32_t>{4, 5, 1}));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"ValveIn", "Dispense 0.25"}));
    EXPECT_FLOAT_EQ(s.Held(), 0.35f);
    EXPECT_FLOAT_EQ(s.deliveredToCell, 0.25f);
}

TEST(SyringeMoves, DeliverMoreThanHeldFillsFirst) {
    RecordingSyringe s;
    s.Aspirate(0.2f);
    StateLog log;
    log.Attach(s);
    s.ClearLog();
    EXPECT_EQ(s.DeliverVolume(0.5f), static_cast<ResultCode>(Syringe::kFirstValve));
    EXPECT_GT(PollToEnd(s), 0);
    EXPECT_EQ(log.states, (std::vector<int32_t>{2, 3, 4, 5, 1}));
    // The fill goes to the full 1.0 and not just by the missing 0.3, which leaves 1.0 - 0.5
    // behind. It runs on the ValveOut side, the delivery on the ValveIn side.
    EXPECT_EQ(s.calls,
              (std::vector<std::string>{"ValveOut", "MoveToVolume 1", "ValveIn", "Dispense 0.5"}));
    EXPECT_FLOAT_EQ(s.deliveredToCell, 0.5f);
    EXPECT_FLOAT_EQ(s.Held(), 0.5f);
}

TEST(SyringeMoves, WithdrawWithoutRoomEmptiesFirst) {
    RecordingSyringe s;
    s.Aspirate(0.8f);
    StateLog log;
    log.Attach(s);
    s.ClearLog();
    // 0.8 + 0.5 passes the 1.0 stroke, so the emptying half comes first. It uses ValveOut here,
    // which keeps the 0.8 held from being pushed into the cell.
    EXPECT_EQ(s.WithdrawVolume(0.5f), static_cast<ResultCode>(Syringe::kSecondValve));
    EXPECT_GT(PollToEnd(s), 0);
    EXPECT_EQ(log.states, (std::vector<int32_t>{4, 5, 2, 3, 1}));
    EXPECT_EQ(s.calls,
              (std::vector<std::string>{"ValveOut", "MoveToVolume 0", "ValveIn", "Aspirate 0.5"}));
    EXPECT_FLOAT_EQ(s.withdrawnFromCell, 0.5f);
    EXPECT_FLOAT_EQ(s.Held(), 0.5f);
}

TEST(SyringeMoves, VolumesBeyondOneStrokeTakeSeveral) {
    struct Case {
        bool deliver;
        float volume;
        float start;
    };
    // 2.5 needs at least three strokes of 1.0 (1 + 1 + 0.5), the other volumes at least two; the
    // nonzero starts cover a syringe that is partly full when the move begins.
    for (const Case& c : {Case{true, 2.5f, 0.0f}, Case{true, 1.75f, 0.4f}, Case{false, 2.5f, 0.0f},
                          Case{false, 1.3f, 0.6f}}) {
        SCOPED_TRACE(testing::Message() << (c.deliver ? "deliver " : "withdraw ") << c.volume);
        RecordingSyringe s;
        s.MoveToVolume(c.start);
        s.ClearLog();
        StateLog log;
        log.Attach(s);
        ResultCode started = c.deliver ? s.DeliverVolume(c.volume) : s.WithdrawVolume(c.volume);
        EXPECT_TRUE(syringe::MoveStarted(started));
        EXPECT_GT(PollToEnd(s), 0);
        EXPECT_NEAR(c.deliver ? s.deliveredToCell : s.withdrawnFromCell, c.volume, 1e-5);
        EXPECT_FLOAT_EQ(c.deliver ? s.withdrawnFromCell : s.deliveredToCell, 0.0f);
        // The cycle 2..5 ran more than once.
        EXPECT_GT(std::count(log.states.begin(), log.states.end(), 5), 1);
        EXPECT_EQ(log.states.back(), 1);
    }
}

TEST(SyringeMoves, AFailedCallRepeatsTheStepWithTheSameNumbers) {
    // A position read that fails after a stroke is repeated on the next poll
    // without counting the stroke twice.
    for (bool deliver : {true, false}) {
        SCOPED_TRACE(deliver ? "deliver" : "withdraw");
        RecordingSyringe s;
        s.MoveToVolume(deliver ? 0.2f : 0.6f);
        s.ClearLog();
        if (deliver)
            s.DeliverVolume(0.7f); // fills, then delivers in two strokes
        else
            s.WithdrawVolume(0.9f);
        // Three polls take the move past its start, so the failures armed below meet calls made
        // from Poll and not from the start.
        for (int i = 0; i < 3; ++i)
            s.Poll();
        s.failNext["GetPosition"] = 2;
        s.failNext["GetStatus"] = 1;
        s.failNext["ValveOut"] = 1;
        s.failNext["MoveToVolume"] = 1;
        // PollToEnd gives up on any answer but 0 and 1, so a result above 0 shows that a failed
        // step is answered as still under way and not as a failed move.
        EXPECT_GT(PollToEnd(s), 0);
        EXPECT_NEAR(deliver ? s.deliveredToCell : s.withdrawnFromCell, deliver ? 0.7f : 0.9f, 1e-5);
    }
}

TEST(SyringeMoves, AStartThatFailsLeavesTheState) {
    RecordingSyringe s;
    s.failNext["GetPosition"] = 1;
    EXPECT_EQ(s.DeliverVolume(0.1f), 1u);
    EXPECT_EQ(s.GetMoveState(), Syringe::kIdle);
    // 0.1 fits into the empty syringe, so this withdrawal begins with ValveIn, and its failure
    // must come back before any state is entered.
    s.failNext["ValveIn"] = 1;
    EXPECT_EQ(s.WithdrawVolume(0.1f), 1u);
    EXPECT_EQ(s.GetMoveState(), Syringe::kIdle);
    EXPECT_FALSE(s.IsBusy());
}

TEST(DoubleSyringe, SplitsEveryMoveInHalves) {
    RecordingSyringe a("aB");
    RecordingSyringe b("aC");
    DoubleSyringe pair(&a, &b);
    EXPECT_EQ(std::string(pair.GetName()), "Double Syringe");
    EXPECT_EQ(pair.GetAddress(), "aBC");
    EXPECT_TRUE(pair.IsConnected());
    EXPECT_FLOAT_EQ(pair.GetMaxVolume(), 2.0f);

    EXPECT_EQ(pair.Aspirate(0.5f), 0u);
    EXPECT_FLOAT_EQ(a.Held(), 0.25f);
    EXPECT_FLOAT_EQ(b.Held(), 0.25f);
    float v = 0.0f;
    EXPECT_EQ(pair.GetPosition(&v), 0u);
    EXPECT_FLOAT_EQ(v, 0.5f);

    a.ClearLog();
    b.ClearLog();
    EXPECT_TRUE(syringe::MoveStarted(pair.DeliverVolume(1.2f)));
    EXPECT_GT(PollToEnd(pair), 0);
    // Within a step (1/2000 of a stroke): a remainder the float arithmetic
    // leaves above 0 moves one more step.
    EXPECT_NEAR(a.deliveredToCell, 0.6f, 0.0005f);
    EXPECT_NEAR(b.deliveredToCell, 0.6f, 0.0005f);
    EXPECT_FALSE(pair.IsBusy());

    // A failure of the first keeps the second from being asked.
    a.failNext["ValveIn"] = 1;
    b.calls.clear();
    EXPECT_EQ(pair.ValveIn(), 1u);
    EXPECT_TRUE(b.calls.empty());
    a.failNext["GetPosition"] = 1;
    EXPECT_EQ(pair.DeliverVolume(0.2f), 1u);
    // Position reads are not logged, so the empty list shows that no valve or plunger call reached
    // the second syringe.
    EXPECT_TRUE(b.calls.empty());
}

TEST(DoubleSyringe, PollCombinesBothHalves) {
    struct Case {
        int first, second, answer;
    };
    // The pair is done only when both halves are: 0 beside 1 gives 0 in either order, and -1
    // beside 1 gives -1.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{1, 1, 1}, Case{-1, 1, -1},
                          Case{1, -1, -1}, Case{0, 0, 0}}) {
        RecordingSyringe a("aB");
        RecordingSyringe b("aC");
        a.pollAnswers = {c.first};
        b.pollAnswers = {c.second};
        DoubleSyringe pair(&a, &b);
        EXPECT_EQ(pair.Poll(), c.answer) << c.first << " " << c.second;
        // The second half is polled even when the first answer already settles the result, since
        // polling is what carries each syringe's own move forward.
        EXPECT_TRUE(a.pollAnswers.empty() && b.pollAnswers.empty()); // both polled
    }
    DoubleSyringe empty(nullptr, nullptr);
    EXPECT_FALSE(empty.IsConnected());
    EXPECT_FALSE(empty.Initialise());
    EXPECT_EQ(empty.Aspirate(1.0f), rc::kSyringeNotInitialised);
}

TEST(SyringeSteps, Conversion) {
    int32_t steps = -1;
    // 0.25 / 1.0 * 1000 * 2 = 500: the fourth argument multiplies the full steps, 2 for half steps
    // and 1 for full ones.
    EXPECT_TRUE(syringe::StepsForVolume(0.25f, 1.0f, 1000, 2, steps));
    EXPECT_EQ(steps, 500);
    EXPECT_TRUE(syringe::StepsForVolume(0.5f, 1.0f, 48000, 1, steps));
    EXPECT_EQ(steps, 24000);
    EXPECT_TRUE(syringe::StepsForVolume(1e30f, 1.0f, 1000, 2, steps));
    // 1e30 asks for far more steps than an int32_t can hold, and converting such a float is
    // undefined, so the result stops at the largest value.
    EXPECT_EQ(steps, INT32_MAX);
    // No full-stroke volume: no scale to convert with.
    EXPECT_FALSE(syringe::StepsForVolume(0.5f, 0.0f, 1000, 2, steps));
    EXPECT_EQ(steps, 0);
    EXPECT_FALSE(syringe::StepsForVolume(0.5f, -1.0f, 1000, 2, steps));
    EXPECT_FLOAT_EQ(syringe::VolumeForSteps(500, 1.0f, 1000, 2), 0.25f);
    // A multiplier of 0 leaves no steps to divide by; the answer is 0 instead.
    EXPECT_FLOAT_EQ(syringe::VolumeForSteps(500, 1.0f, 1000, 0), 0.0f);
}
