// The comms module, the modules and the detector channels against the card
// emulator of this build, through the real binding. The emulated unit has
// a PEM module in slot 0 (detectors 4 and 5), control modules 1 in slots 1
// and 2, a PMT module in slot 3 (detector 3) and a K-SHU module in slot 5.
#include "eu/EUACChannels.h"
#include "eu/EUComms.h"
#include "eu/EUDCChannels.h"
#include "eu/EUDetectorUnits.h"
#include "eu/EUModuleClasses.h"

#include "EmulatorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef QM_KORALSIM_PATH

namespace {

class EmulatedUnit : public eutest::EmulatorFixture {
protected:
    // Starts an AutoPM and polls it for at most two seconds (times the
    // timing slack).
    static ResultCode RunAutoPM(PMU& channel, double* signal, double* hv) {
        ResultCode result = channel.StartAutoPM();
        if (result != rc::kOk)
            return result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2) * eutest::TimingSlack();
        do {
            result = channel.WaitAutoPM(signal, hv);
            if (result != rc::kEUBusy)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return result;
    }
};

TEST_F(EmulatedUnit, CommsModuleReportsTheUnitsModulesAndTemperatures) {
    EUComms comms;
    ASSERT_TRUE(comms.Initialise());
    EXPECT_EQ(comms.GetCommsModuleType(), 1);
    EXPECT_EQ(comms.GetInstalledModules(), 47u);
    EXPECT_EQ(comms.GetBootedModules(), 47u);
    const int types[EUSlotCount] = {3, 4, 4, 2, 0, 6, 0, 0, 0, 0};
    for (int slot = 0; slot < EUSlotCount; ++slot)
        EXPECT_EQ(comms.GetModuleType(slot), types[slot]) << "slot " << slot;

    float rack = 0, system1 = 0, system2 = 0;
    ASSERT_EQ(comms.GetRackTemperature(&rack), 0u);
    ASSERT_EQ(comms.GetSystemTemperature1(&system1), 0u);
    ASSERT_EQ(comms.GetSystemTemperature2(&system2), 0u);
    EXPECT_NEAR(rack, 37.0f, 2.0f);
    EXPECT_NEAR(system1, 27.0f, 1.0f);
    EXPECT_NEAR(system2, 28.0f, 1.0f);

    EXPECT_FALSE(comms.IsBusy());
    EXPECT_EQ(comms.EchoTest(), 0u);
    double period = 0;
    ASSERT_EQ(comms.GetSamplePeriod(&period), 0u);
    EXPECT_DOUBLE_EQ(period, 25.0);
    ASSERT_EQ(comms.SetSamplePeriod(100.0), 0u);
    ASSERT_EQ(comms.ForceStatusUpdate(), 0u);
    EXPECT_EQ(comms.GetStatusBlock()[EUCommsWordSamplePeriod], 1000);

    // One module object per installed slot, each answering its echo.
    for (int slot = 0; slot < EUSlotCount; ++slot) {
        if (!comms.IsModuleInstalled(slot))
            continue;
        auto module = EUModule::CreateModule(comms.GetModuleType(slot), slot);
        ASSERT_NE(module, nullptr) << "slot " << slot;
        EXPECT_TRUE(module->Initialise()) << "slot " << slot;
        EXPECT_EQ(module->EchoTest(), 0u) << "slot " << slot;
        EXPECT_FALSE(module->IsBusy()) << "slot " << slot;
    }
    auto pem = EUModule::CreateModule(EUModuleAnaloguePEM, 0);
    EXPECT_TRUE(pem->IsPresent());
    EXPECT_TRUE(pem->GetStatusFlagBit1());
    EXPECT_EQ(pem->GetChannel1Number(), 4);
    EXPECT_EQ(pem->GetChannel2Number(), 5);
}

TEST_F(EmulatedUnit, AutoPMSettlesAtTheEmulatorsHighVoltage) {
    EUPMU pmu(3, 3);
    ASSERT_TRUE(pmu.IsConnected());
    EXPECT_TRUE(pmu.HasHV()); // the emulated PMT module's firmware holds the offset

    // From 0 V and from 800 V the AutoPM ends at the same HV, the one the
    // emulator aims at, and reports it (within its one count).
    double settled = -1;
    for (double start : {0.0, 800.0}) {
        ASSERT_EQ(pmu.SetHV(start), 0u);
        double signal = 0, hv = 0;
        ASSERT_EQ(RunAutoPM(pmu, &signal, &hv), 0u) << "from " << start << " V";
        double read = 0;
        ASSERT_EQ(pmu.GetHV(&read), 0u);
        EXPECT_GT(read, 50.0);
        EXPECT_LT(read, 1000.0);
        EXPECT_NEAR(hv, read, 1.5 * EUVoltsPerHVCount);
        EXPECT_DOUBLE_EQ(pmu.GetHVValue(), read);
        if (settled >= 0) {
            EXPECT_DOUBLE_EQ(read, settled);
        }
        settled = read;
    }
    ASSERT_EQ(pmu.SwitchOffHV(), 0u);
    double off = -1;
    ASSERT_EQ(pmu.GetHV(&off), 0u);
    EXPECT_EQ(off, 0.0);
    ASSERT_EQ(pmu.RestoreHV(), 0u);
    ASSERT_EQ(pmu.GetHV(&off), 0u);
    EXPECT_NEAR(off, settled, EUVoltsPerHVCount);
}

TEST_F(EmulatedUnit, PEMModuleChannelsShareTheDetectorsHV) {
    EUDCPMU dc(4, 0, 0);
    EUACPMU ac(5, 0, 0);
    ASSERT_TRUE(dc.IsConnected());
    ASSERT_TRUE(ac.IsConnected());
    ASSERT_EQ(dc.SetHV(300.0), 0u);
    double dcHV = 0, acHV = 0;
    ASSERT_EQ(dc.GetHV(&dcHV), 0u);
    // Each channel object keeps its own copy of the module's status for 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_EQ(ac.GetHV(&acHV), 0u);
    EXPECT_NEAR(dcHV, 300.0, EUVoltsPerHVCount);
    EXPECT_DOUBLE_EQ(acHV, dcHV);

    ASSERT_EQ(ac.Set50kHzPhaseAngle(123.4f), 0u);
    float phase = 0;
    ASSERT_EQ(ac.Get50kHzPhaseAngle(&phase), 0u);
    EXPECT_FLOAT_EQ(phase, 123.4f);
    // Both trims travel in one word, gain in the high byte.
    ASSERT_EQ(ac.SendFlashKey(), 0u);
    ASSERT_EQ(ac.SetGainOffsetTrims(0x12, 0x34), 0u);
    uint32_t gain = 0, offset = 0;
    ASSERT_EQ(ac.GetGainOffsetTrims(&gain, &offset), 0u);
    EXPECT_EQ(gain, 0x12u);
    EXPECT_EQ(offset, 0x34u);
    uint32_t attached = 0;
    ASSERT_EQ(ac.GetACStateFlag(&attached), 0u);
    EXPECT_EQ(attached, 1u);
    ASSERT_EQ(dc.SwitchOffHV(), 0u);
}

} // namespace

#endif
