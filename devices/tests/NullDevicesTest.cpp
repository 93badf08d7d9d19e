#include "Fakes.h"

#include "devices/NullDevices.h"

#include <gtest/gtest.h>

namespace {

TEST(Placeholders, NamesAndConnections) {
    NullPEM pem;
    NullStirrer stirrer;
    NullSSC ssc;
    NullSHU shu;
    NullCellchanger cellchanger;
    NullPDA pda;
    EmuLamp lamp;
    // Being connected and being able to initialise are independent: only the lamp reads as
    // connected, and only the cell changer fails to initialise.
    struct Case {
        Device* device;
        const char* name;
        bool connected;
        bool initialises;
    };
    const Case cases[] = {
        {&pem, "NullPEM", false, true},
        {&stirrer, "NullStirrer", false, true},
        {&ssc, "NullSSC", false, true},
        {&shu, "NullSHU", false, true},
        {&cellchanger, "NullCellchanger", false, false},
        {&pda, "NullPDA", false, true},
        {&lamp, "EmuLamp", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.device->GetName(), c.name);
        // The connection is checked before Initialise is called, so the lamp's true does not
        // depend on initialisation.
        EXPECT_EQ(c.device->IsConnected(), c.connected);
        EXPECT_EQ(c.device->Initialise(), c.initialises);
        EXPECT_EQ(c.device->QueryReserved(), 0u);
        // Starting from 5 exposes an output that GetFlags does not clear.
        uint32_t a = 5, b = 5, cc = 5;
        EXPECT_EQ(c.device->GetFlags(&a, &b, &cc), 0u);
        EXPECT_EQ(a + b + cc, 0u);
    }
}

TEST(Placeholders, PemAndStirrerFailOrStayQuiet) {
    NullPEM pem;
    Listener listener;
    pem.RegisterCallback(0, Listener::Callback, listener.Context());
    float volts = 3.0f;
    EXPECT_EQ(pem.GetAmplitude(&volts), rc::kPemGetAmplitude);
    // The call fails but still stores 0 over the preset 3.0, so callers that ignore the status see
    // zero volts. A null pointer gives the same status.
    EXPECT_EQ(volts, 0.0f);
    EXPECT_EQ(pem.GetAmplitude(nullptr), rc::kPemGetAmplitude);
    EXPECT_EQ(pem.SetAmplitude(1.0f), rc::kPemSetAmplitude);
    EXPECT_TRUE(pem.HasError());
    EXPECT_EQ(pem.GetModuleSlot(), -1);
    EXPECT_EQ(pem.GetModuleWord(), 0);
    EXPECT_EQ(pem.GetModeName(), "None");
    EXPECT_EQ(pem.PEMslope, 0.00273); // the family's defaults

    NullStirrer stirrer;
    stirrer.RegisterCallback(0, Listener::Callback, listener.Context());
    EXPECT_EQ(stirrer.SetSpeed(5), 0u);
    // SetSpeed(5) reported success, yet the speed reads 0: the setting is accepted and not kept.
    uint32_t speed = 9;
    EXPECT_EQ(stirrer.GetSpeed(&speed), 0u);
    EXPECT_EQ(speed, 0u);
    // The listener is shared by both devices, so this one check covers the PEM calls as well.
    EXPECT_TRUE(listener.heard.empty());
}

TEST(Placeholders, SampleHandlingUnitsAnswerHarmlessValues) {
    NullSSC ssc;
    Listener listener;
    ssc.RegisterCallback(0, Listener::Callback, listener.Context());
    ssc.RegisterCallback(1, Listener::Callback, listener.Context());
    int32_t value = 9;
    EXPECT_EQ(ssc.ReadSwitch(&value), 0u);
    EXPECT_EQ(value, 0);
    value = 9;
    EXPECT_EQ(ssc.GetTriggerState(&value), 0u);
    EXPECT_EQ(value, 0);
    value = 9;
    // Unlike the two reads above, the temperature calls report success without touching the
    // output: 9 and 4.0 survive. Callers must not rely on a value being stored.
    EXPECT_EQ(ssc.GetTemperatureInput(&value), 0u);
    EXPECT_EQ(value, 9);
    float degrees = 4.0f;
    EXPECT_EQ(ssc.GetTemperature(&degrees), 0u);
    EXPECT_EQ(degrees, 4.0f);
    EXPECT_EQ(ssc.SetTemperatureInput(2), 0u);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(ssc.QueryCapability(0), 0);
    EXPECT_FALSE(ssc.IsKinetic());

    NullSHU shu;
    shu.RegisterCallback(0, Listener::Callback, listener.Context());
    EXPECT_TRUE(shu.Initialise());
    EXPECT_EQ(shu.StartTimers(), 0u);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_TRUE(shu.IsKinetic());
    EXPECT_EQ(shu.QueryCapability(0), 1);
    // The variable still holds 4.0 from the SSC part, so reading 0 shows that this unit, unlike
    // the SSC, does store a temperature.
    EXPECT_EQ(shu.GetTemperature(&degrees), 0u);
    EXPECT_EQ(degrees, 0.0f);
    int32_t a = 9, b = 9;
    EXPECT_EQ(shu.GetTimer(1, &a, &b), 0u);
    EXPECT_EQ(a + b, 0);
    a = b = 9;
    // The second output may be null; the first is still cleared.
    EXPECT_EQ(shu.GetDelay(1, &a, nullptr), 0u);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(shu.GetRamState(1, &b), 0u);
    EXPECT_EQ(b, 0);
    uint32_t enables = 9;
    EXPECT_EQ(shu.GetDelayEnables(&enables), 0u);
    EXPECT_EQ(enables, 0u);
    EXPECT_EQ(shu.SetTimer(1, 100, 200), 0u);
    EXPECT_EQ(shu.GetShotCount(), 25);
    // The vectors come back with success and the time vector at its old size, so a caller cannot
    // take success to mean that a profile was read.
    std::vector<double> t{1.0}, p{2.0};
    EXPECT_EQ(shu.ReadDriveProfile(1, &t, &p, 0), 0u);
    EXPECT_EQ(t.size(), 1u);
}

TEST(Placeholders, CellchangerRefusesEveryPosition) {
    NullCellchanger cellchanger;
    int position = 3;
    EXPECT_EQ(cellchanger.GetPosition(&position), rc::kCellchangerPosition);
    // A failed read stores -1, which is no valid position, so the earlier 3 cannot be mistaken for
    // a result.
    EXPECT_EQ(position, -1);
    EXPECT_EQ(cellchanger.GetPosition(nullptr), rc::kCellchangerPosition);
    // Position 1 is refused even though the reported maximum is 4, whereas Home succeeds.
    EXPECT_EQ(cellchanger.MoveToPosition(1), rc::kCellchangerPosition);
    EXPECT_EQ(cellchanger.Home(), 0u);
    EXPECT_FALSE(cellchanger.IsInitialised());
    EXPECT_EQ(cellchanger.GetMaxPosition(), 4);
    // The return value here is the new maximum, not a status code, so 6 does not mean failure.
    EXPECT_EQ(cellchanger.SetMaxPosition(6), 6);
}

TEST(Placeholders, PhotodiodeArrayTableAndSettings) {
    NullPDA pda;
    EXPECT_TRUE(pda.PixelTable().empty());
    // The table is empty until Initialise fills it. The two assertions stop the test before it
    // indexes a table that is too short.
    ASSERT_TRUE(pda.Initialise());
    ASSERT_EQ(pda.PixelTable().size(), 256u);
    EXPECT_NEAR(pda.PixelTable()[0], 188.41673f, 1e-4);
    EXPECT_NEAR(pda.PixelTable()[255], 731.82959f, 1e-3);
    EXPECT_EQ(pda.GetWavelengths(), pda.PixelTable());
    EXPECT_EQ(pda.GetArraySize(), 256);

    Listener listener;
    pda.RegisterCallback(3, Listener::Callback, listener.Context());
    EXPECT_EQ(pda.SetGain(40), 0u);
    int gain = 0;
    EXPECT_EQ(pda.GetGain(&gain), 0u);
    EXPECT_EQ(gain, 40);
    // Only channel 3 is registered, and setting the gain fires it once with the new gain as its
    // first argument.
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].a, 40u);
    EXPECT_EQ(pda.SetOffset(0.25), 0u);
    double offset = 0;
    EXPECT_EQ(pda.GetOffset(&offset), 0u);
    EXPECT_EQ(offset, 0.25);
    EXPECT_EQ(pda.SetIntegrationPeriod(1000), 0u);
    int period = 0;
    EXPECT_EQ(pda.GetIntegrationPeriod(&period), 0u);
    EXPECT_EQ(period, 1000);
    // This call reports that it is not implemented even after Initialise; the wavelengths are
    // obtained through PixelTable or GetWavelengths.
    EXPECT_EQ(pda.GetWavelengthTable(0, 0), rc::kPdaNotImplemented);
    EXPECT_EQ(pda.GetFastSetting(), rc::kPdaNoFastSetting);
    // Selecting a preset succeeds but selects nothing: the current preset stays -1.
    EXPECT_EQ(pda.SelectPreset(1, true), 0u);
    EXPECT_EQ(pda.GetCurrentPreset(), -1);
}

TEST(Placeholders, TheLampCanOnlyBeSwitchedOn) {
    EmuLamp lamp;
    Listener listener;
    lamp.RegisterCallback(0, Listener::Callback, listener.Context());
    int state = 9;
    EXPECT_EQ(lamp.GetLampState(&state), 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(lamp.TurnOn(), 0u);
    // Switching off returns 1 and changes nothing, so the state stays 1 and the single event heard
    // is the one from TurnOn.
    EXPECT_EQ(lamp.TurnOff(), 1u);
    EXPECT_EQ(lamp.GetLampState(&state), 0u);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0].a, 1u);
}

} // namespace
