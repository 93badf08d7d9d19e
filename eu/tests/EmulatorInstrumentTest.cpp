// The whole instrument built on the card emulator of this build from a copy
// of the shipped configuration folder of the emulated instrument, then shut
// down: the device table and pointers of the emulated unit, the accessories
// named in the configuration files, the detector HV switched off and the
// card library unloaded at the end.
#include "eu/CardLibrary.h"
#include "eu/EUACChannels.h"
#include "eu/EUAcquire.h"
#include "eu/EUAttenuator.h"
#include "eu/EUComms.h"
#include "eu/EUDCChannels.h"
#include "eu/EUDevice3.h"
#include "eu/EUInstrument.h"
#include "eu/EUKSHU.h"
#include "eu/EUModule.h"
#include "eu/EUMotor.h"
#include "eu/EUPEM.h"
#include "eu/EUPda.h"
#include "eu/EUSampleHandling.h"
#include "eu/Instrument.h"

#include "devices/DevicePointers.h"
#include "devices/EUMono.h"
#include "devices/Mono.h"
#include "devices/NullDevices.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "devices/Titrators.h"
#include "devices/vCirculator.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <typeinfo>

#if defined(QM_KORALSIM_PATH) && defined(QM_EMULATED_CONFIG_DIR)

namespace fs = std::filesystem;

namespace {

class EmulatedInstrument : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCardBindingState();
        EUComms::ResetProcessState();
        Instrument::ResetProcessState();
        ResetDevicePointers();
        SetCardLibraryPaths("/nonexistent/folder/KORALUSB.so", QM_KORALSIM_PATH);
        EUDevice3::SetEmulationMode(true);

        // A copy: the devices write their files while they start.
        char pattern[] = "/tmp/qm-eu-instrument-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::copy(QM_EMULATED_CONFIG_DIR, m_root, fs::copy_options::recursive);
        setenv("QuellDir", m_root.c_str(), 1);
        const char* tmp = std::getenv("TMPDIR");
        m_hadTmp = tmp != nullptr;
        if (tmp)
            m_oldTmp = tmp;
        setenv("TMPDIR", m_root.c_str(), 1);
    }
    void TearDown() override {
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_FALSE(IsCardLibraryBound());
        EXPECT_EQ(EUDevice3::InstanceCount(), 0);
        EUDevice3::SetEmulationMode(false);
        SetCardLibraryPaths("", "");
        EUComms::ResetProcessState();
        Instrument::ResetProcessState();
        unsetenv("QuellDir");
        if (m_hadTmp)
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    static int SlotOf(Device* device) {
        auto* module = dynamic_cast<EUModule*>(device);
        return module ? module->GetSlot() : -100;
    }

    // The HV of a channel once it has settled (at most a second, times the
    // timing slack).
    static double SettledHV(PMU& channel, double expected) {
        double hv = -1.0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1) * eutest::TimingSlack();
        do {
            if (channel.GetHV(&hv) == rc::kOk && std::fabs(hv - expected) < 1.0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return hv;
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    std::string m_root;
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

TEST_F(EmulatedInstrument, BuildsTheEmulatedUnitAndItsAccessoriesThenShutsDownCleanly) {
    {
        Instrument instrument;
        ASSERT_TRUE(instrument.Initialise());
        ASSERT_TRUE(instrument.InitialiseDevices());
        EXPECT_TRUE(EUDevice3::IsEmulator());
        Device** table = instrument.GetDeviceTable();
        ASSERT_NE(table, nullptr);

        // The modules of the emulated unit: a PEM module in slot 0, control
        // modules 1 in slots 1 and 2, a PMT module in slot 3, a K-SHU in 5.
        struct Entry {
            int index;
            const std::type_info& type;
            int slot; // -100: not a module device
            Device* pointer;
        } entries[] = {
            {1, typeid(EUAcquire), -100, g_Acquire},
            {2, typeid(EUPdaAcquire), -100, g_PdaAcquire},
            {4, typeid(EUMotor), 1, g_Motor1},
            {5, typeid(EUMotor), 1, g_Motor2},
            {6, typeid(EUMotor), 2, g_Motor3},
            {7, typeid(EUMotor), 2, g_Motor4},
            {16, typeid(EUPMU), 3, g_Channel3},
            {17, typeid(EUDCPMU), 0, g_Channel4},
            {18, typeid(EUACPMU), 0, g_Channel5},
            {19, typeid(NullPDA), -100, g_PDA},
            {20, typeid(EUPEM), 0, g_PEM},
            {21, typeid(EmuLamp), -100, g_Lamp},
            {31, typeid(EUAttenuator), -100, g_Attenuator},
            {34, typeid(EUMono2), -100, g_Mono},
            {35, typeid(EmMono), -100, g_EmMono},
            {38, typeid(EUVR5K), -100, g_VR5K},
            {39, typeid(EUKSHU), 5, g_KSHU},
            {40, typeid(vSHU), -100, g_vSHU},
            {42, typeid(NullStirrer), -100, g_Stirrer},
            {43, typeid(vCirculator), -100, g_Circulator},
            {45, typeid(EmuTitrator), -100, g_Titrator},
            {47, typeid(Orion), -100, g_Orion},
        };
        for (const Entry& e : entries) {
            ASSERT_NE(table[e.index], nullptr) << "entry " << e.index;
            EXPECT_EQ(typeid(*table[e.index]), e.type) << "entry " << e.index;
            EXPECT_EQ(SlotOf(table[e.index]), e.slot) << "entry " << e.index;
            EXPECT_EQ(table[e.index], e.pointer) << "entry " << e.index;
        }
        EXPECT_EQ(g_Channel1, nullptr);
        EXPECT_EQ(g_Channel2, nullptr);
        EXPECT_EQ(g_APD, nullptr);
        EXPECT_EQ(g_KVR, nullptr);
        EXPECT_EQ(g_EUMono, g_Mono);
        EXPECT_EQ(g_NullMono, nullptr);
        EXPECT_EQ(g_CellChanger, nullptr);
        // The steady-state cell: in the table when the unit reports it,
        // else its placeholder outside.
        ASSERT_NE(g_SSC, nullptr);
        EXPECT_EQ(table[37] != nullptr, typeid(*g_SSC) == typeid(EUSSC));
        EXPECT_EQ(g_ActiveSHU, g_KSHU);

        // The shipped files: the monochromator's calibration matches the
        // emulated drive (motor 1 starts at 80000 steps, 436.9 nm).
        EXPECT_TRUE(g_Mono->Initialise());
        int32_t wavelength = 0;
        ASSERT_EQ(g_Mono->GetWavelength(&wavelength), rc::kOk);
        EXPECT_NEAR(wavelength, 4369, 1);
        EXPECT_TRUE(g_Attenuator->Initialise());
        EXPECT_TRUE(g_EmMono->Initialise());

        // The accessories named in the configuration files.
        EXPECT_EQ(instrument.GetImplementation()->GetCirculatorName(), "Test");
        EXPECT_STREQ(g_Circulator->GetName(), "EmuCirculator");
        EXPECT_TRUE(g_Circulator->IsConnected());
        EXPECT_FLOAT_EQ(g_Circulator->GetLowLimitValue(), 4.0f);
        EXPECT_FLOAT_EQ(g_Circulator->GetHighLimitValue(), 95.0f);
        EXPECT_EQ(g_Titrator->GetPort(), 1);
        ASSERT_NE(g_CCD, nullptr);
        // Read when built: the device window's page shows the file's values.
        EXPECT_EQ(g_CCD->GetIntegrationTime(), 2);
        EXPECT_EQ(g_CCD->GetScansToAverage(), 3);
        EXPECT_EQ(g_CCD->GetBoxcarWidth(), 4);
        EXPECT_EQ(g_CCD->ReadConfig(), rc::kOk); // as its signal page reads it
        EXPECT_EQ(g_CCD->GetIntegrationTime(), 2);
        EXPECT_EQ(g_CCD->GetScansToAverage(), 3);
        EXPECT_EQ(g_CCD->GetBoxcarWidth(), 4);
        EXPECT_FALSE(g_Orion->IsConnected()); // no meter on the emulated unit

        // At exit: the detector HV goes off first.
        ASSERT_EQ(g_Channel3->SetHV(500.0), rc::kOk);
        ASSERT_EQ(g_Channel4->SetHV(600.0), rc::kOk);
        EXPECT_NEAR(SettledHV(*g_Channel3, 500.0), 500.0, 1.0);
        instrument.SwitchOffDetectorHV();
        EXPECT_NEAR(SettledHV(*g_Channel3, 0.0), 0.0, 1.0);
        EXPECT_NEAR(SettledHV(*g_Channel4, 0.0), 0.0, 1.0);

        instrument.Shutdown();
        EXPECT_EQ(instrument.GetDeviceTable(), nullptr);
        EXPECT_EQ(g_EUComms, nullptr);
        EXPECT_EQ(g_Mono, nullptr);
        EXPECT_EQ(g_CCD, nullptr);
        EXPECT_FALSE(IsCardLibraryBound());
    }
}

} // namespace

#endif
