/*
 * Checks that vSHU passes each operation to the selected unit and gives a defined answer when that
 * unit does not offer it. The fixture puts its own fakes behind the global device pointers, the
 * tests pick one with SelectDevice, and the results are read from the return values, the fake
 * units and the list of high-voltage shutdown requests kept by the comms fake. The last test
 * leaves the selector out and calls the SSC and SHU base code directly.
 */
#include "Fakes.h"
#include "MonoFakeMotor.h"
#include "ShuFakes.h"

#include <gtest/gtest.h>

namespace {

class SelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDevicePointers();
        g_EUCommsServices = &comms;
        g_KSHU = &kshu;
        g_SSC = &ssc;
        g_VR5K = &vr5k;
    }
    // Runs while the fixture's members still exist, so the globals are reset before the fakes they
    // point to are destroyed.
    void TearDown() override { ResetDevicePointers(); }

    FakeCommsServices comms;
    ScriptedKshu kshu;
    ScriptedSsc ssc{"SSC"};
    ScriptedSsc vr5k{"VR5000"};
    vSHU selector;
};

// What every forwarder answers when no unit with that operation is selected.
void ExpectNothingForwarded(vSHU& selector) {
    // The nonzero start value shows that ReadSwitch really writes 0, rather than leaving the
    // caller's variable alone.
    int32_t state = 9;
    uint32_t enables = 9;
    EXPECT_EQ(selector.SetTemperatureInput(3), 0u);
    EXPECT_EQ(selector.ReadSwitch(&state), 0u);
    EXPECT_EQ(state, 0);
    KshuTransducerRecord record;
    EXPECT_EQ(selector.ReadStopTransducer(&record), 0u);
    EXPECT_EQ(selector.StartTimers(), 0u);
    EXPECT_EQ(selector.StartDelays(), 0u);
    EXPECT_EQ(selector.GetShotCount(), 0);
    // From here on a refusal is expected: these calls report rc::kShuStatus, whereas the ones
    // above quietly return 0.
    EXPECT_EQ(selector.EnableTimers(1), rc::kShuStatus);
    EXPECT_EQ(selector.GetTimerEnables(&enables), rc::kShuStatus);
    EXPECT_EQ(selector.GetDelaysAllOffTime(&state), rc::kShuStatus);
    EXPECT_EQ(selector.SetPostTriggerDelay(5), rc::kShuStatus);
    std::vector<double> t, p;
    EXPECT_EQ(selector.ReadDriveProfile(2, &t, &p, 0), rc::kShuStatus);
}

TEST_F(SelectorTest, BeforeAnySelection) {
    EXPECT_STREQ(selector.GetName(), "NoSHU");
    EXPECT_FALSE(selector.IsConnected());
    EXPECT_FALSE(selector.IsKinetic());
    EXPECT_FALSE(selector.IsBusy());
    EXPECT_EQ(selector.QueryCapability(0), 0);
    EXPECT_EQ(selector.GetSelection(), vSHU::kNone);
    ExpectNothingForwarded(selector);
    EXPECT_TRUE(comms.hvShutdown.empty());
}

TEST_F(SelectorTest, TheSteadyStateUnitGetsItsOperations) {
    ASSERT_TRUE(selector.SelectDevice(vSHU::kSSC));
    EXPECT_EQ(ssc.initialisations, 1);
    // The list holds one entry per request, so this checks both the value and that a selection
    // makes exactly one request.
    EXPECT_EQ(comms.hvShutdown, std::vector<uint8_t>({1}));
    EXPECT_STREQ(selector.GetName(), "SSC");
    EXPECT_TRUE(selector.IsConnected());
    EXPECT_FALSE(selector.IsKinetic());
    EXPECT_EQ(selector.QueryCapability(0), 5);
    int32_t state = 0;
    EXPECT_EQ(selector.ReadSwitch(&state), 0u);
    EXPECT_EQ(state, 7);
    Listener listener;
    // The callback is registered on the unit itself, so hearing the value 4 proves that the
    // selector's call reached the SSC code.
    ssc.RegisterCallback(0, Listener::Callback, listener.Context());
    EXPECT_EQ(selector.SetTemperatureInput(4), 0u);
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].a, 4u);
    // K-SHU settings are refused, K-SHU actions do nothing.
    EXPECT_EQ(selector.EnableTimers(3), rc::kShuStatus);
    EXPECT_EQ(selector.GetShotCount(), 0);
}

TEST_F(SelectorTest, TheKineticsUnitGetsItsOperations) {
    ASSERT_TRUE(selector.SelectDevice(vSHU::kKSHU));
    EXPECT_EQ(comms.hvShutdown, std::vector<uint8_t>({0}));
    EXPECT_STREQ(selector.GetName(), "ScriptedKshu");
    EXPECT_TRUE(selector.IsKinetic());
    EXPECT_EQ(selector.QueryCapability(0), 0); // only the SSC answers it
    EXPECT_EQ(selector.EnableTimers(3), 0u);
    uint32_t enables = 0;
    EXPECT_EQ(selector.GetTimerEnables(&enables), 0u);
    EXPECT_EQ(enables, 3u);
    int32_t time = 0;
    EXPECT_EQ(selector.GetDelaysAllOffTime(&time), 0u);
    EXPECT_EQ(time, 77);
    EXPECT_EQ(selector.SetPostTriggerDelay(12), 0u);
    EXPECT_EQ(kshu.postTriggerDelay, 12);
    kshu.SetShotCount(9);
    EXPECT_EQ(selector.GetShotCount(), 9);
    // Only drive 2 gets data, so the positions 0 and 5 can only come from a read that passed the
    // drive number on correctly.
    kshu.drive2 = {{0.0, 1.0}, {0.0, 5.0}};
    std::vector<double> t, p;
    EXPECT_EQ(selector.ReadDriveProfile(2, &t, &p, 0), 0u);
    EXPECT_EQ(p, std::vector<double>({0.0, 5.0}));
    // The kinetics unit has no switch to read: the call still returns 0 and the preset 5 is
    // overwritten with 0.
    int32_t state = 5;
    EXPECT_EQ(selector.ReadSwitch(&state), 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(selector.SetTemperatureInput(2), 0u);
}

// Selects a unit, makes later selections fail in different ways, and checks that the first unit
// stays in use until kNone is selected.
TEST_F(SelectorTest, AFailedSelectionKeepsTheUnitAndItsHVShutdown) {
    ASSERT_TRUE(selector.SelectDevice(vSHU::kVR5000));
    kshu.connected = false;
    EXPECT_FALSE(selector.SelectDevice(vSHU::kKSHU));
    EXPECT_EQ(selector.GetSelection(), vSHU::kVR5000);
    EXPECT_STREQ(selector.GetName(), "VR5000");
    // The VR5000 unit is still the active one: the shutdown stays on.
    EXPECT_EQ(comms.hvShutdown, std::vector<uint8_t>({1, 1}));
    // The VR5000 unit answers the forwarders as "otherwise".
    ExpectNothingForwarded(selector);

    EXPECT_FALSE(selector.SelectDevice(vSHU::kSSHU)); // never created
    EXPECT_FALSE(selector.SelectDevice(7));
    EXPECT_EQ(selector.GetSelection(), vSHU::kVR5000);

    // Selecting kNone also returns false, but unlike the failures above it does drop the current
    // unit. The return value alone therefore does not tell whether the old selection was kept.
    EXPECT_FALSE(selector.SelectDevice(vSHU::kNone));
    EXPECT_STREQ(selector.GetName(), "NoSHU");
    EXPECT_FALSE(selector.IsConnected());
    EXPECT_EQ(comms.hvShutdown.back(), 0);
    ExpectNothingForwarded(selector);

    // From nothing, a failed selection leaves the shutdown off.
    comms.hvShutdown.clear();
    EXPECT_FALSE(selector.SelectDevice(vSHU::kKSHU));
    EXPECT_EQ(comms.hvShutdown, std::vector<uint8_t>({0}));
}

// SetUp has already installed the fakes, so the pointers are nulled again here. Initialise still
// succeeds, selections fail and the forwarders give their usual answers for no unit.
TEST_F(SelectorTest, WorksWithoutCommsModuleOrUnits) {
    g_EUCommsServices = nullptr;
    g_KSHU = nullptr;
    g_SSC = nullptr;
    g_VR5K = nullptr;
    vSHU empty;
    EXPECT_TRUE(empty.Initialise());
    EXPECT_FALSE(empty.SelectDevice(vSHU::kSSC));
    EXPECT_FALSE(empty.SelectDevice(vSHU::kKSHU));
    ExpectNothingForwarded(empty);
}

TEST(SampleHandlingFamilies, DefaultsAndNotifications) {
    ScriptedSsc ssc;
    SSC& family = ssc;
    // The qualified calls bypass virtual dispatch, so the base class defaults run even though the
    // object is a ScriptedSsc that overrides them.
    EXPECT_STREQ(family.SSC::GetName(), "NoSSC");
    EXPECT_FALSE(family.SSC::IsConnected());
    EXPECT_EQ(family.SSC::QueryCapability(0), 0);
    EXPECT_STREQ(family.SHU::GetName(), "Device");
    EXPECT_EQ(family.SHU::QueryCapability(0), 1);
    Listener listener;
    EXPECT_EQ(ssc.RegisterCallback(2, Listener::Callback, listener.Context()), 1);
    ssc.RegisterCallback(1, Listener::Callback, listener.Context());
    float degrees = 21.5f;
    EXPECT_EQ(family.SSC::GetTemperature(&degrees), 0u);
    // A null target is accepted and returns 0. The two reads together produce one notification,
    // which carries 21.5 packed into an integer.
    EXPECT_EQ(family.SSC::GetTemperature(nullptr), 0u);
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(devices::UnpackFloat(listener.heard[0].a), 21.5f);
    int32_t state = 3;
    EXPECT_EQ(family.SSC::GetTriggerState(&state), 0u);
    EXPECT_EQ(state, 0);
}

} // namespace
