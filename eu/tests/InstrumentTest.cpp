// The instrument builder and its facade against the counting fake unit: the
// start-up waits on the fake clock, the device table built from the module
// slots, devices superseded by later modules, the accessories named in the
// configuration files, and shutdown.
#include "eu/Instrument.h"
#include "eu/EUACChannels.h"
#include "eu/EUAPD.h"
#include "eu/EUAcquire.h"
#include "eu/EUAttenuator.h"
#include "eu/EUDCChannels.h"
#include "eu/EUDevice3.h"
#include "eu/EUInstrument.h"
#include "eu/EUKSHU.h"
#include "eu/EUKVR.h"
#include "eu/EUModule.h"
#include "eu/EUMotor.h"
#include "eu/EUPEM.h"
#include "eu/EUPda.h"
#include "eu/EUSampleHandling.h"

#include "devices/DevicePointers.h"
#include "devices/EUMono.h"
#include "devices/Mono.h"
#include "devices/NullDevices.h"
#include "devices/Orion.h"
#include "devices/QnwAccessories.h"
#include "devices/Titrators.h"
#include "devices/vCirculator.h"

#include "FakeUnit.h"
#include "MotorFake.h"

#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// One plug-in module for Install to describe to the fake unit. The slot is both a bit number in
// the masks and an index into the fake's module blocks, so it must stay below EUSlotCount.
// Channels left at 0 are for modules that have none.
struct FakeModule {
    int slot;
    int type;
    int channel1 = 0;
    int channel2 = 0;
    bool modulator = false; // status word 180 bit 1
};

// Fixture that lets a test describe a unit by its modules and then run the real builder against
// it. Tests call Install and WriteConfig before Initialise, because the builder reads the slots
// and files while it builds, and call Shutdown before they end, because TearDown expects the comms
// object to be gone.
class InstrumentTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first: it clears the fake unit, so status words written
        // earlier would be lost, and it creates the folder WriteConfig writes to.
        FakeUnitFixture::SetUp();
        // Only the first facade of a process gets a builder, so this state is reset around each
        // test to keep one test from using up the next one's turn.
        Instrument::ResetProcessState();
        ResetDevicePointers();
        unit().comms[0] = EUStatusWords;
        // The module type sits in the high byte of its status word, hence the shift by 8. Tests
        // that need another kind of comms module overwrite this word afterwards.
        unit().comms[EUCommsWordModuleType] = EUModuleComms << 8;
    }
    void TearDown() override {
        EXPECT_EQ(g_EUComms, nullptr);
        Instrument::ResetProcessState();
        FakeUnitFixture::TearDown();
    }

    // Fills the status blocks the fake answers with, so that the builder finds these modules. It
    // works by slot, so the order of the list has no effect. Blocks from an earlier call are not
    // cleared, but the new masks no longer name their slots.
    void Install(const std::vector<FakeModule>& modules) {
        uint16_t mask = 0;
        for (const FakeModule& m : modules) {
            // The shift binds tighter than the or, so each module adds the bit of its slot: slots
            // 1 and 4 give 0x02 | 0x10 = 0x12.
            mask = static_cast<uint16_t>(mask | 1u << m.slot);
            unit().comms[EUSlotTypeWord(m.slot)] = static_cast<uint16_t>(m.type << 8);
            uint16_t* block = unit().modules[m.slot];
            block[0] = EUStatusWords;
            // Type in the high byte and version 1 in the low byte. The comms block above carries
            // the same type for this slot with a zero low byte, so the two agree on the type.
            block[EUModuleWordTypeVersion1] = static_cast<uint16_t>(m.type << 8 | 1);
            block[EUModuleWordRevision] = 0x0201;
            block[EUModuleWordChannel1] = static_cast<uint16_t>(m.channel1);
            block[EUModuleWordChannel2] = static_cast<uint16_t>(m.channel2);
            // The kinds of the two channels: DC, and AC on a modulator.
            block[EUPMTChannelWords[0].typeWord] = EUChannelDC;
            // Only a modulator makes the second channel AC. In the device table test this is why
            // the module in slot 0 yields an EUDCAPD for detector 4 and an EUACAPD for detector 5.
            block[EUPMTChannelWords[1].typeWord] = m.modulator ? EUChannelAC : EUChannelDC;
            if (m.modulator)
                block[EUModuleWordModulatorStatus] = EUPEMStatusFitted;
        }
        // Both masks get the same value, so every listed module counts as installed and as booted.
        unit().comms[EUCommsWordInstalledModules] = mask;
        unit().comms[EUCommsWordBootedModules] = mask;
    }

    // Writes a configuration file with CR LF line ends; binary mode keeps them exactly as given.
    // An existing file is replaced whole, which lets the looping tests write a new version for
    // each case.
    void WriteConfig(const std::string& name, const std::vector<std::string>& lines) {
        std::ofstream out(DevicesFolder() + "/" + name, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\r\n";
    }

    // Every electronics-unit object alive is in the table, or is the comms
    // module object: nothing superseded or left over from the build.
    static void ExpectOnlyTableObjectsAlive(EUInstrument& builder) {
        // Compares the count of living objects with the table. Empty entries and devices not
        // derived from EUDevice3 fail the cast and are not counted, since InstanceCount does not
        // include them either. A failed assertion here leaves only this helper, and the calling
        // test runs on.
        Device** table = builder.GetDeviceTable();
        ASSERT_NE(table, nullptr);
        int inTable = 0;
        for (int i = 0; i < builder.GetDeviceCount(); ++i)
            if (table[i] && dynamic_cast<EUDevice3*>(table[i]))
                ++inTable;
        // The extra one is the comms module object, which lives outside the table. A superseded
        // device that was not deleted would make the left side larger.
        EXPECT_EQ(EUDevice3::InstanceCount(), inTable + 1);
    }

    // Slot of the module a device belongs to. A null device or one that is no EUModule gives -100,
    // which matches no real slot, so a comparison fails cleanly instead of crashing.
    static int SlotOf(Device* device) {
        auto* module = dynamic_cast<EUModule*>(device);
        return module ? module->GetSlot() : -100;
    }
};

TEST_F(InstrumentTest, WaitsForTheUnitOnTheProcessClockBeforeReadingIt) {
    Install({});
    std::vector<support::Clock::TimePoint> busyQueries;
    // The fake runs this hook only for commands that answer 0. No results are scripted here, so
    // each busy query is seen, stamped with the fake clock's time.
    unit().onCommand = [&](const FakeCall& call) {
        if (call.code == EUCmdGetBusyStatus)
            busyQueries.push_back(clock.Now());
    };
    const auto start = clock.Now();
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    // 600 ms, the comms object, 500 ms, then one busy query (not busy).
    ASSERT_FALSE(busyQueries.empty());
    EXPECT_EQ(busyQueries.front() - start, 1100ms);
    // The very first traffic of any kind must be the busy query: a status request sent before the
    // wait would stand at the front of the list instead.
    EXPECT_EQ(unit().calls.front().kind, FakeCall::Command);
    EXPECT_EQ(unit().calls.front().code, EUCmdGetBusyStatus);
    builder.Shutdown();
}

TEST_F(InstrumentTest, AUnitThatStaysBusyIsAskedFor60SecondsThenTheBuildGoesOn) {
    Install({{1, EUModuleCM1, 1, 2}});
    // The fake removes a scripted result only while more than one is queued, so this single entry
    // is repeated for every busy query and the unit never becomes ready.
    unit().commandResults[EUCmdGetBusyStatus] = {static_cast<int32_t>(rc::kEUBusy)};
    const auto start = clock.Now();
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());

    // Counts the busy queries up to the first status request, which marks the point where the
    // builder stops waiting and starts to read the unit.
    int beforeFirstStatus = 0;
    for (const FakeCall& call : unit().calls) {
        if (call.kind == FakeCall::Status)
            break;
        if (call.kind == FakeCall::Command && call.code == EUCmdGetBusyStatus)
            ++beforeFirstStatus;
    }
    // 120 queries over 60 seconds means one every 500 ms. Added to the 1100 ms of start-up waits
    // this gives the 61100 ms below, which is a lower bound because the rest of the build may wait
    // as well.
    EXPECT_EQ(beforeFirstStatus, 120);
    EXPECT_GE(clock.Now() - start, 61100ms);
    EXPECT_NE(g_MotorByNumber[1], nullptr);
    builder.Shutdown();
}

TEST_F(InstrumentTest, BuildsTheDeviceTableFromTheModuleSlots) {
    Install({
        {0, EUModuleDigitalAPD, 4, 5, true},
        {1, EUModuleCM1, 1, 2},
        {2, EUModuleDigitalPMT, 1, 2},
        {3, EUModulePMT, 3, 0},
        {4, EUModuleStirrer},
        {5, EUModuleKSHU},
        {6, EUModulePDA},
        {7, EUModuleKVR},
    });
    FakeMotors motors(unit()); // motors 1 and 2 answer
    motors.AddModule(1, 1, 2);
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    Device** table = builder.GetDeviceTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(builder.GetDeviceCount(), 48);

    // The pointer column copies the process-wide pointers when the array is set up, so the array
    // has to stay after Initialise; built earlier, it would hold the old values. Motor n stands at
    // entry 3 + n and detector n at 13 + n, so detector 4 is entry 17.
    struct Entry {
        int index;
        const std::type_info& type;
        Device* pointer; // the process-wide pointer that must hold it
    } entries[] = {
        {1, typeid(EUAcquire), g_Acquire},
        {2, typeid(EUPdaAcquire), g_PdaAcquire},
        {4, typeid(EUMotor), g_Motor1},
        {5, typeid(EUMotor), g_Motor2},
        {13, typeid(EUAPD), g_APD},
        {14, typeid(EUDigiDCPMU), g_Channel1},
        {15, typeid(EUDigiDCPMU), g_Channel2},
        {16, typeid(EUPMU), g_Channel3},
        {17, typeid(EUDCAPD), g_Channel4},
        {18, typeid(EUACAPD), g_Channel5},
        {19, typeid(EUPDA), g_PDA},
        {20, typeid(EUAPDPEM), g_PEM},
        {21, typeid(EmuLamp), g_Lamp},
        {31, typeid(EUAttenuator), g_Attenuator},
        {34, typeid(EUMono2), g_Mono},
        {38, typeid(EUVR5K), g_VR5K},
        {39, typeid(EUKSHU), g_KSHU},
        {40, typeid(vSHU), g_vSHU},
        {41, typeid(EUKVR), g_KVR},
        {42, typeid(EUStirrer), g_Stirrer},
        {43, typeid(vCirculator), g_Circulator},
        {47, typeid(Orion), g_Orion},
    };
    // Marks the entries listed above, so that the second loop can require all others of the 48 to
    // be null. A new device in the table therefore needs a line in the list.
    std::vector<bool> expected(48, false);
    for (const Entry& e : entries) {
        expected[e.index] = true;
        // Must stop the test on null, because typeid of a dereferenced null pointer throws. The
        // next check compares the exact dynamic type, so a derived class does not pass for its
        // base.
        ASSERT_NE(table[e.index], nullptr) << "entry " << e.index;
        EXPECT_EQ(typeid(*table[e.index]), e.type) << "entry " << e.index;
        EXPECT_EQ(table[e.index], e.pointer) << "entry " << e.index;
    }
    for (int i = 0; i < 48; ++i) {
        if (!expected[i]) {
            EXPECT_EQ(table[i], nullptr) << "entry " << i;
        }
    }

    EXPECT_EQ(g_EUMono, g_Mono);
    EXPECT_EQ(g_NullMono, nullptr);
    EXPECT_EQ(g_EmMono, nullptr); // no motor 4
    EXPECT_EQ(g_MotorByNumber[1], g_Motor1);
    EXPECT_EQ(g_DetectorChannel[4], g_Channel4);
    // Detector 1 comes from the digital PMT module in slot 2 and detector 4 from the APD module in
    // slot 0: the entry follows the channel number, not the slot order.
    EXPECT_EQ(SlotOf(table[14]), 2);
    EXPECT_EQ(SlotOf(table[17]), 0);
    ASSERT_NE(g_EUComms, nullptr);
    // No SSC answers here: its placeholder, and a placeholder active SHU
    // when the K-SHU does not answer either.
    ASSERT_NE(g_SSC, nullptr);
    EXPECT_EQ(typeid(*g_SSC), typeid(NullSSC));
    ASSERT_NE(g_ActiveSHU, nullptr);
    EXPECT_TRUE(g_ActiveSHU == g_KSHU || typeid(*g_ActiveSHU) == typeid(NullSHU));
    ExpectOnlyTableObjectsAlive(builder);

    builder.Shutdown();
    // The local table pointer must not be used after Shutdown, so the checks from here on go
    // through the builder and the process-wide pointers.
    EXPECT_EQ(builder.GetDeviceTable(), nullptr);
    EXPECT_EQ(EUDevice3::InstanceCount(), 0);
    EXPECT_EQ(g_Acquire, nullptr);
    EXPECT_EQ(g_Mono, nullptr);
    EXPECT_EQ(g_SSC, nullptr);
    EXPECT_EQ(g_ActiveSHU, nullptr);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(InstrumentTest, AnEmptyUnitGetsThePlaceholders) {
    Install({});
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    Device** table = builder.GetDeviceTable();
    EXPECT_EQ(table[1], nullptr); // no channel, no point acquisition
    EXPECT_EQ(g_Acquire, nullptr);
    EXPECT_EQ(typeid(*table[19]), typeid(NullPDA));
    EXPECT_EQ(typeid(*table[20]), typeid(NullPEM));
    EXPECT_EQ(typeid(*table[42]), typeid(NullStirrer));
    EXPECT_EQ(typeid(*table[34]), typeid(NULLMono));
    // The placeholder also serves as the current monochromator, while g_EUMono stays null. With a
    // motor module fitted, as in the test above, it is the other way round.
    EXPECT_EQ(g_NullMono, g_Mono);
    EXPECT_EQ(g_EUMono, nullptr);
    ASSERT_NE(g_ActiveSHU, nullptr);
    EXPECT_EQ(typeid(*g_ActiveSHU), typeid(NullSHU));
    // The placeholder belongs to the builder and not to a table entry, so the builder has to track
    // its ownership separately.
    EXPECT_TRUE(builder.OwnsActiveSHU());
    EXPECT_EQ(typeid(*g_SSC), typeid(NullSSC));
    EXPECT_EQ(g_Titrator, nullptr);
    EXPECT_EQ(g_CellChanger, nullptr);
    EXPECT_NE(g_CCD, nullptr);
    EXPECT_EQ(builder.GetCirculatorName(), "None");
    builder.Shutdown();
}

TEST_F(InstrumentTest, ALaterModuleReplacesTheDeviceOfAnEarlierOneWhichIsDeleted) {
    // Both control modules claim motor 3; both PEM modules carry a
    // modulator and detectors 4 and 5.
    Install({
        {0, EUModuleAnaloguePEM, 4, 5, true},
        {1, EUModuleCM1, 1, 3},
        {2, EUModuleCM1, 3, 4},
        {3, EUModuleAnaloguePEM, 4, 5, true},
    });
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    Device** table = builder.GetDeviceTable();
    // Motor 3 is entry 6. Slots 1 and 2 both claim it and the higher slot wins; in the same way
    // slot 3 takes detectors 4 and 5 and the modulator, entries 17, 18 and 20, from slot 0.
    EXPECT_EQ(SlotOf(table[6]), 2);
    EXPECT_EQ(table[6], g_Motor3);
    EXPECT_EQ(SlotOf(table[17]), 3);
    EXPECT_EQ(SlotOf(table[18]), 3);
    EXPECT_EQ(SlotOf(table[20]), 3);
    EXPECT_EQ(typeid(*table[20]), typeid(EUPEM));
    EXPECT_NE(g_EmMono, nullptr); // motor 4 exists
    ExpectOnlyTableObjectsAlive(builder);
    builder.Shutdown();
    EXPECT_EQ(EUDevice3::InstanceCount(), 0);
}

TEST_F(InstrumentTest, TheUSBCommsModulesOwnMotorTakesItsNumber) {
    Install({{1, EUModuleCM1, 1, 2}});
    unit().comms[EUCommsWordModuleType] = EUModuleUSBComms << 8;
    // Gives the comms module a motor of its own with number 2, which the control module in slot 1
    // claims too. The clash is decided at entry 5: the USBMotor stays there, and motor 1 remains
    // an ordinary EUMotor.
    unit().comms[EUCommsWordExtra] = 2;
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    Device** table = builder.GetDeviceTable();
    EXPECT_EQ(typeid(*table[4]), typeid(EUMotor));
    ASSERT_NE(table[5], nullptr);
    EXPECT_EQ(typeid(*table[5]), typeid(USBMotor));
    EXPECT_EQ(g_Motor2, table[5]);
    ExpectOnlyTableObjectsAlive(builder);
    builder.Shutdown();
}

TEST_F(InstrumentTest, AQNWCellHolderBringsItsOwnStirrerAndCellChanger) {
    Install({{4, EUModuleCM2}});
    // The QNW line names a port that does not exist: nothing answers.
    WriteConfig("qnw.conf", {"port:/dev/qm-no-such-port"});
    // The three QNW names replace the module's stirrer, but only the 6 and 4 cell holders bring a
    // real cell changer; the Peltier one gets a placeholder. "Test" is the control case: it keeps
    // the EUStirrer and has no cell changer at all.
    struct Case {
        const char* name;
        const std::type_info* cellChanger; // null: none
        bool qnwStirrer;
    } cases[] = {
        {"QNW6Cell", &typeid(QnwCellchanger), true},
        {"QNW4Cell", &typeid(QnwCellchanger), true},
        {"QNWPeltier", &typeid(NullCellchanger), true},
        {"Test", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig("Circulator.conf", {"Device:" + std::string(c.name), "port:-1",
                                        "LowTemperature:10", "HighTemperature:80"});
        EUInstrument builder;
        ASSERT_TRUE(builder.Initialise());
        Device** table = builder.GetDeviceTable();
        EXPECT_EQ(builder.GetCirculatorName(), c.name);
        ASSERT_NE(table[42], nullptr);
        EXPECT_EQ(table[42], g_Stirrer);
        const std::type_info& stirrer = c.qnwStirrer ? typeid(QNWStirrer) : typeid(EUStirrer);
        EXPECT_EQ(typeid(*table[42]), stirrer);
        if (c.cellChanger) {
            ASSERT_NE(table[44], nullptr);
            EXPECT_EQ(typeid(*table[44]), *c.cellChanger);
        } else {
            EXPECT_EQ(table[44], nullptr);
        }
        EXPECT_EQ(table[44], g_CellChanger);
        ASSERT_NE(g_Circulator, nullptr);
        EXPECT_FLOAT_EQ(g_Circulator->GetLowLimitValue(), 10.0f);
        EXPECT_FLOAT_EQ(g_Circulator->GetHighLimitValue(), 80.0f);
        // The stirrer module's device was deleted, not left behind.
        ExpectOnlyTableObjectsAlive(builder);
        builder.Shutdown();
        EXPECT_EQ(EUDevice3::InstanceCount(), 0);
        // Each pass builds a whole instrument within one test, so the comms state is reset here as
        // SetUp would do it. The installed modules stay in the fake unit for the next pass.
        EUComms::ResetProcessState();
    }
}

TEST_F(InstrumentTest, TheTitratorComesFromItsConfigurationFileAndIsDeletedOnce) {
    Install({});
    // The name is matched with regard to case: two spellings of the emulated titrator are
    // accepted, but the all-lower-case one makes no device.
    struct Case {
        const char* name;
        const std::type_info* made;
    } cases[] = {
        {"EmuTitrator", &typeid(EmuTitrator)},
        {"EMUTitrator", &typeid(EmuTitrator)},
        {"Test", &typeid(EmuTitrator)},
        {"ML500Titrator", &typeid(ML500Titrator)},
        {"ML600Titrator", &typeid(ML600Titrator)},
        {"emutitrator", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig("Titrator.conf", {"# Titrator Configuration File.",
                                      "Titrator:" + std::string(c.name), "port:3"});
        EUInstrument builder;
        ASSERT_TRUE(builder.Initialise());
        Device** table = builder.GetDeviceTable();
        // The name is reported as written in the file even when no titrator was made for it.
        EXPECT_EQ(builder.GetTitratorName(), c.name);
        EXPECT_EQ(table[45], g_Titrator);
        if (c.made) {
            ASSERT_NE(g_Titrator, nullptr);
            EXPECT_EQ(typeid(*g_Titrator), *c.made);
            EXPECT_EQ(g_Titrator->GetPort(), 3);
        } else {
            EXPECT_EQ(g_Titrator, nullptr);
        }
        // Stopped and deleted exactly once (a second delete would be caught
        // by the address sanitizer).
        builder.Shutdown();
        EXPECT_EQ(g_Titrator, nullptr);
        EUComms::ResetProcessState();
    }
}

TEST_F(InstrumentTest, WithoutAPortTheTitratorKeepsItsOwn) {
    Install({});
    WriteConfig("Titrator.conf", {"Titrator:Test"});
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    ASSERT_NE(g_Titrator, nullptr);
    // The counterpart of the test above, where "port:3" sets the port to 3: with no port line the
    // titrator's initial -1 is left alone.
    EXPECT_EQ(g_Titrator->GetPort(), -1);
    builder.Shutdown();
}

TEST_F(InstrumentTest, AUnitWhoseStatusCannotBeReadGivesNoInstrumentAndNoMessage) {
    Install({{1, EUModuleCM1, 1, 2}});
    // Each status request uses up one of these failures, so there must be more of them than the
    // builder makes attempts; otherwise a later request would succeed. The rest are cleared before
    // the second try.
    unit().statusResults.assign(50, 1);
    EUInstrument builder;
    EXPECT_FALSE(builder.Initialise());
    EXPECT_EQ(builder.GetDeviceTable(), nullptr);
    EXPECT_FALSE(builder.IsBuilt());
    // Shutdown has to be harmless after a failed build, and must leave neither objects nor the
    // comms pointer behind, so that the same builder can be initialised again below.
    builder.Shutdown();
    EXPECT_EQ(EUDevice3::InstanceCount(), 0);
    EXPECT_EQ(g_EUComms, nullptr);

    // Tried again once the unit answers.
    unit().statusResults.clear();
    EXPECT_TRUE(builder.Initialise());
    EXPECT_NE(g_Motor1, nullptr);
    builder.Shutdown();
}

TEST_F(InstrumentTest, InitialisesEveryDeviceAndSwitchesTheDetectorHVOff) {
    Install({{3, EUModulePMT, 3, 0}, {0, EUModuleAnaloguePEM, 4, 5, true}});
    EUInstrument builder;
    ASSERT_TRUE(builder.Initialise());
    EXPECT_TRUE(builder.InitialiseDevices());
    // Drops the traffic of the build and the device initialisation, so that only commands sent by
    // the switch-off itself are examined.
    unit().calls.clear();
    builder.SwitchOffDetectorHV();
    std::vector<int> switchedOff;
    for (const FakeCall& call : unit().CommandsSent())
        if (call.code == EUCmdSetPMTHV && call.p[1] == 0)
            switchedOff.push_back(call.p[0]);
    EXPECT_EQ(switchedOff, (std::vector<int>{3, 4})); // the AC channel has no HV
    builder.Shutdown();
}

TEST_F(InstrumentTest, OnlyTheFirstFacadeOfTheProcessGetsABuilder) {
    Install({{1, EUModuleCM1, 1, 2}});
    Instrument first;
    ASSERT_NE(first.GetImplementation(), nullptr);
    EXPECT_TRUE(Instrument::IsBuilt());
    // The facade has its builder from construction on, and the count of 48 is already known, but
    // the table exists only after Initialise.
    EXPECT_EQ(first.GetDeviceTable(), nullptr);
    EXPECT_EQ(first.GetDeviceCount(), 48);
    ASSERT_TRUE(first.Initialise());
    EXPECT_TRUE(first.InitialiseDevices());
    EXPECT_NE(first.GetDeviceTable(), nullptr);

    // Created while the first facade is still alive. Without a builder, its calls must answer
    // false, null or 0 and do nothing, and its Shutdown must not take down the first one's
    // devices.
    Instrument second;
    EXPECT_EQ(second.GetImplementation(), nullptr);
    EXPECT_FALSE(second.Initialise());
    EXPECT_FALSE(second.InitialiseDevices());
    EXPECT_EQ(second.GetDeviceTable(), nullptr);
    EXPECT_EQ(second.GetDeviceCount(), 0);
    second.SwitchOffDetectorHV();
    second.Shutdown();
    EXPECT_NE(g_Motor1, nullptr); // the first one's devices are untouched

    first.SwitchOffDetectorHV();
    first.Shutdown();
    // Shutdown also gives up the builder itself, so the count falls from 48 to 0, the same answer
    // a facade without a builder gives.
    EXPECT_EQ(first.GetImplementation(), nullptr);
    EXPECT_EQ(first.GetDeviceCount(), 0);
    EXPECT_EQ(EUDevice3::InstanceCount(), 0);
    EXPECT_EQ(g_Motor1, nullptr);
}

} // namespace
