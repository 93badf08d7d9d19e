// The comms-module sample handlers (steady-state cell and VR5000) against the
// counting fake unit.
#include "eu/EUSampleHandling.h"

#include "../../devices/tests/Fakes.h"
#include "FakeUnit.h"

#include <chrono>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// Runs the EUSSC and EUVR5K handlers against a fake unit whose comms status block holds known
// words, and compares what the handlers answer with the words put in. Both handlers read the same
// block, and time comes from the fake clock, so a test that changes the block after a read must
// call Expire before it looks again.
class SampleHandlingTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        unit().comms[0] = EUStatusWords;
        unit().comms[EUCommsWordUnit172] = 0b011; // present, lid open, trigger active
        // Input i holds 2048 + 100 * i, so a reading tells which input was selected: input 3 gives
        // raw 2348.
        for (int i = 0; i < EUSSCInputCount; ++i)
            unit().comms[EUSSCTemperatureWord(i)] = static_cast<uint16_t>(2048 + 100 * i);
    }
    // After 30 ms a block already read is too old to be used, so the next read asks the unit
    // again.
    void Expire() { clock.Advance(30ms); }
};

TEST_F(SampleHandlingTest, SSCTemperatureFollowsTheSelectedInput) {
    // The calibration polynomial at its corners.
    EXPECT_DOUBLE_EQ(EUSSC::TemperatureFromRaw(2048), -0.816850646);
    // Raw values outside 0..4095 are held at the nearer end.
    EXPECT_DOUBLE_EQ(EUSSC::TemperatureFromRaw(4096), EUSSC::TemperatureFromRaw(4095));
    EXPECT_DOUBLE_EQ(EUSSC::TemperatureFromRaw(-5), EUSSC::TemperatureFromRaw(0));
    // Raw 2048 stands for t = 0, which leaves just the constant term; raw 0 stands for t = -100
    // and gives about -115.94.
    const double t = -100.0; // raw 0
    EXPECT_DOUBLE_EQ(EUSSC::TemperatureFromRaw(0),
                     1.048933824 * t - 0.816850646 - 0.000717053 * t * t + 3.0574e-06 * t * t * t);

    EUSSC ssc;
    ASSERT_TRUE(ssc.Initialise());
    EXPECT_TRUE(ssc.IsConnected());
    EXPECT_STREQ(ssc.GetName(), "EUSSC");
    Listener temperatures, inputs;
    ssc.RegisterCallback(1, Listener::Callback, temperatures.Context());
    ssc.RegisterCallback(0, Listener::Callback, inputs.Context());

    float degrees = 0;
    ASSERT_EQ(ssc.GetTemperature(&degrees), 0u);
    EXPECT_FLOAT_EQ(degrees, static_cast<float>(EUSSC::TemperatureFromRaw(2048)));
    ASSERT_EQ(ssc.SetTemperatureInput(3), 0u);
    ASSERT_EQ(ssc.GetTemperature(&degrees), 0u);
    EXPECT_FLOAT_EQ(degrees, static_cast<float>(EUSSC::TemperatureFromRaw(2348)));
    // A refused selection must leave input 3 in force and raise no event.
    EXPECT_EQ(ssc.SetTemperatureInput(6), rc::kFailed);
    EXPECT_EQ(ssc.SetTemperatureInput(-1), rc::kFailed);
    int32_t input = -1;
    EXPECT_EQ(ssc.GetTemperatureInput(&input), 0u);
    EXPECT_EQ(input, 3);
    EXPECT_EQ(temperatures.heard.size(), 2u);
    ASSERT_EQ(inputs.heard.size(), 1u);
    EXPECT_EQ(inputs.heard[0].a, 3u);
}

TEST_F(SampleHandlingTest, Word172GivesPresenceSwitchAndTrigger) {
    EUSSC ssc;
    EUVR5K vr5k;
    int32_t state = -1;
    EXPECT_EQ(ssc.ReadSwitch(&state), 0u);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(ssc.GetTriggerState(&state), 0u);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(vr5k.ReadSwitch(&state), 0u);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(vr5k.GetTriggerState(&state), 0u);
    EXPECT_EQ(state, 1);

    unit().comms[EUCommsWordUnit172] = 0b100; // absent, lid closed, trigger idle
    Expire();
    EXPECT_FALSE(ssc.IsConnected());
    EXPECT_EQ(ssc.GetTriggerState(&state), 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(vr5k.ReadSwitch(&state), 0u);
    EXPECT_EQ(state, 0);
    // The VR5000 is there whenever the comms status can be read.
    EXPECT_TRUE(vr5k.IsConnected());
    EXPECT_STREQ(vr5k.GetName(), "VR5000");

    float degrees = 0;
    EXPECT_EQ(vr5k.GetTemperature(&degrees), 0u);
    EXPECT_FLOAT_EQ(degrees, -99.9f);
    // The selection is accepted but not kept: 4 goes in and 0 comes back.
    EXPECT_EQ(vr5k.SetTemperatureInput(4), 0u);
    EXPECT_EQ(vr5k.GetTemperatureInput(&state), 0u);
    EXPECT_EQ(state, 0);
}

TEST_F(SampleHandlingTest, SSCStatusReadTriesOnceMoreAfterAFailure) {
    EUSSC ssc;
    const auto fail = static_cast<int32_t>(rc::kEUFailed);
    // One failure is scripted, so the second request succeeds; it comes 20 ms of fake time after
    // the first.
    unit().statusResults = {fail};
    const auto start = clock.Now();
    EXPECT_EQ(ssc.ReadStatus(), 0u);
    EXPECT_EQ(clock.Now() - start, 20ms);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeComms, 0), 2);

    Expire();
    unit().statusResults = {fail, fail};
    EXPECT_EQ(ssc.ReadStatus(), rc::kEUFailed);
    // The read above used up both failures, so they are scripted again. A failed GetTemperature
    // must leave the caller's variable as it was, here 1.
    unit().statusResults = {fail, fail};
    float degrees = 1;
    EXPECT_EQ(ssc.GetTemperature(&degrees), rc::kEUFailed);
    EXPECT_EQ(degrees, 1.0f);
}

} // namespace
