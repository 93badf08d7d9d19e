// The controller reading of a point on its reader thread: a reading belongs
// to the point it was begun for, a late one is dropped rather than given to
// a later point, one reading at most is out at a time, a failed or throwing
// reading is missing, and the end lets a reading in progress finish within
// its bound and leaves a later one behind.

#include "../src/ControllerReading.h"
#include "acquisition/LateControllerReadings.h"

#include "ReadingGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Waits for the point's reading as an engine does, then takes it.
float Collect(ControllerReading& reading) {
    if (reading.AskWait()) {
        reading.WaitIfAsked(SlackBound(5s));
    }
    return reading.Take();
}

} // namespace

TEST(ControllerReading, APointsReadingIsItsOwnAndALateOneGoesToNoLaterPoint) {
    ReadingGate gate;
    ControllerReading reading([&] { return gate.Pass(); });

    // Point 1: read while measured.
    reading.Begin();
    reading.Begin(); // the point has its reading: no second one
    ASSERT_TRUE(gate.WaitEntered(1));
    gate.Answer(20.0f);
    EXPECT_FLOAT_EQ(Collect(reading), 20.0f);
    EXPECT_TRUE(std::isnan(reading.Take())) << "the next point starts without one";

    // Point 2: not back when the point is written; the wait is asked once.
    reading.Begin();
    ASSERT_TRUE(gate.WaitEntered(2));
    EXPECT_TRUE(reading.Pending());
    EXPECT_TRUE(reading.AskWait());
    EXPECT_FALSE(reading.AskWait());
    EXPECT_TRUE(std::isnan(reading.Take()));

    // Point 3 begins while point 2's reading is still out: it gets none, and
    // point 2's late answer is not its value.
    reading.Begin();
    EXPECT_FALSE(reading.Pending());
    gate.Answer(30.0f);
    ASSERT_TRUE(WaitUntil([&] { return !reading.Busy(); }, 5s));
    EXPECT_EQ(reading.Made(), 2);
    EXPECT_TRUE(std::isnan(reading.Take()));

    // Point 4 reads again.
    reading.Begin();
    ASSERT_TRUE(gate.WaitEntered(3));
    gate.Answer(40.0f);
    EXPECT_FLOAT_EQ(Collect(reading), 40.0f);
    EXPECT_EQ(reading.Made(), 3);
}

TEST(ControllerReading, AFailedOrThrowingReadingIsMissingAndTheNextOneIsMade) {
    int calls = 0;
    ControllerReading reading([&]() -> float {
        switch (++calls) {
        case 1:
            return ReadingGate::kFails;
        case 2:
            throw std::runtime_error("the port went away");
        default:
            return 22.5f;
        }
    });
    for (const float expected : {ReadingGate::kFails, ReadingGate::kFails, 22.5f}) {
        reading.Begin();
        ASSERT_TRUE(WaitUntil([&] { return !reading.Busy(); }, 5s));
        const float got = Collect(reading);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_FLOAT_EQ(got, expected);
        }
    }
}

TEST(ControllerReading, TheEndLetsAReadingInProgressFinishAndMakesNoOther) {
    ReadingGate gate;
    // An end that waits as long as the answer takes on a busy machine.
    ControllerReading reading([&] { return gate.Pass(); }, SlackBound(5s));
    EXPECT_TRUE(std::isnan(reading.Take())) << "never begun";
    reading.Begin();
    ASSERT_TRUE(gate.WaitEntered(1));
    auto finished = std::async(std::launch::async, [&] { reading.Finish(); });
    gate.Answer(25.0f);
    ASSERT_EQ(finished.wait_for(SlackBound(5s)), std::future_status::ready);
    EXPECT_FLOAT_EQ(reading.Take(), 25.0f);
    reading.Begin();
    EXPECT_FALSE(reading.Pending());
    EXPECT_EQ(reading.Made(), 1);
}

// A reading that does not come back: the end waits for it no longer than
// the reading's own bound and leaves it behind, and its late answer is used
// nowhere.
TEST(ControllerReading, TheEndWaitsForAReadingAtMostItsBoundAndLeavesALateOneUnused) {
    ReadingGate gate;
    ControllerReading reading([&] { return gate.Pass(); });
    reading.Begin();
    ASSERT_TRUE(gate.WaitEntered(1));
    auto finished = std::async(std::launch::async, [&] { reading.Finish(); });
    const bool endedWithoutIt = finished.wait_for(SlackBound(5s)) == std::future_status::ready;
    gate.Answer(30.0f); // the late answer
    finished.wait();
    EXPECT_TRUE(endedWithoutIt) << "the end waited for the reading";
    ASSERT_TRUE(gate.WaitLeft(1));
    EXPECT_TRUE(std::isnan(reading.Take())) << "the late answer was used";
    reading.Begin();
    EXPECT_FALSE(reading.Pending()) << "a reading after the end";
    // The reader left behind has ended with its answer.
    EXPECT_TRUE(EndLateControllerReadings(SlackBound(5s)));
    EXPECT_EQ(LateControllerReadings(), 0);
}
