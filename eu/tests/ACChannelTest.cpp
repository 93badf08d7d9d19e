// The AC detector channels against the counting fake unit.
#include "eu/EUACChannels.h"

#include "FakeUnit.h"

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// Each test starts from the fake unit with detector 5 on an AC channel in slot 0, and changes the
// module words directly to play the hardware.
class ACChannelTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        // A PEM module in slot 0: detector 5 on its AC channel.
        uint16_t* m = unit().modules[0];
        m[0] = 256;
        // The type goes into the high byte and the version, 10, into the low byte. The
        // configuration file test at the end expects that 10 in its text.
        m[EUModuleWordTypeVersion1] = EUModuleAnaloguePEM << 8 | 10;
        m[EUACWordDetectorNumber] = 5;
        m[EUACWordType] = EUChannelAC;
    }
    // Lets 20 ms pass on the fake clock, without any real waiting. The tests call it after
    // changing module words or arranging a failure, before the getter that should notice.
    void Later() { clock.Advance(20ms); }
};

// Angles travel as whole tenths of a degree: 12.34 is sent as 123. The limits are 0 and 359.8, so
// -5 becomes 0 and 400 becomes 3598. Each setting has to be preceded by its own flash key command
// carrying the detector number and channel kind.
TEST_F(ACChannelTest, PhaseAnglesAreClampedAndSentAfterTheFlashKey) {
    EUACPMU ac(5, 0, 0);
    struct Case {
        float degrees;
        int32_t sent;
    } cases[] = {{-5.0f, 0}, {400.0f, 3598}, {12.34f, 123}, {359.8f, 3598}};
    for (const Case& c : cases) {
        // Cleared for each case so that the count of two below covers this one setter call.
        unit().calls.clear();
        EXPECT_EQ(ac.Set50kHzPhaseAngle(c.degrees), 0u);
        auto sent = unit().CommandsSent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].code, EUCmdChannelFlashKey);
        EXPECT_EQ(sent[0].p[0], 5);
        EXPECT_EQ(sent[0].p[1], EUChannelAC);
        EXPECT_EQ(sent[0].p[2], EUFlashKey);
        EXPECT_EQ(sent[1].code, EUCmdSet50kHzPhaseAngle);
        EXPECT_EQ(sent[1].p[1], c.sent) << c.degrees;
    }
    EXPECT_EQ(ac.Set100kHzPhaseAngle(90.0f), 0u);
    EXPECT_EQ(unit().Last(EUCmdSet100kHzPhaseAngle).p[1], 900);

    // A refused key sends nothing more.
    unit().calls.clear();
    unit().commandResults[EUCmdChannelFlashKey] = {rc::kEUBadParameters};
    EXPECT_EQ(ac.Set50kHzPhaseAngle(10.0f), rc::kEUBadParameters);
    EXPECT_EQ(unit().Commands(EUCmdSet50kHzPhaseAngle), 0);

    // Reading back uses the same tenths: 1234 in the module word must come out as 123.4.
    unit().modules[0][EUACWord50kHzPhase] = 1234;
    ASSERT_TRUE(ac.Initialise());
    float degrees = 0;
    EXPECT_EQ(ac.Get50kHzPhaseAngle(&degrees), 0u);
    EXPECT_FLOAT_EQ(degrees, 123.4f);
}

// Frequency and selector are merged into one parameter. With frequency 1 the selector raises the
// value from 1 to 3, while frequency 2 with the selector set is sent as plain 2.
TEST_F(ACChannelTest, DemodulationFrequencyAndEnables) {
    EUACPMU ac(5, 0, 0);
    struct Case {
        uint32_t frequency, selector;
        int32_t sent;
    } cases[] = {{1, 1, 3}, {1, 0, 1}, {2, 1, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ac.Reserved36(c.frequency, c.selector), 0u);
        EXPECT_EQ(unit().Last(EUCmdSetDemodulationFrequency).p[1], c.sent);
    }
    // 0xFFFE has 2 in its two lowest bits, so the expected 2 shows that the bits above them are
    // ignored.
    unit().modules[0][EUACWordDemodulationFrequency] = 0xFFFE;
    ASSERT_TRUE(ac.Initialise());
    uint32_t frequency = 0;
    EXPECT_EQ(ac.Reserved37(&frequency), 0u);
    EXPECT_EQ(frequency, 2u);

    EXPECT_EQ(ac.Reserved38(1, 0, 1), 0u);
    FakeCall enables = unit().Last(EUCmdSetACSubchannelEnables);
    EXPECT_EQ(enables.p[0], 5);
    EXPECT_EQ(enables.p[1], 1);
    EXPECT_EQ(enables.p[3], 1);

    unit().comms[EUCommsWordACEnables] = 5;
    // Starts at a value different from the expected 5, so the check proves that the getter wrote
    // it.
    uint32_t read = 9;
    EXPECT_EQ(ac.Reserved41(&read), 0u);
    EXPECT_EQ(read, 5u);

    // The first value past each range is refused: 4 for Reserved39, 8 for the others. SetFilter
    // has an error code of its own where the rest answer 1, and its accepted value goes out as the
    // signal gain command.
    EXPECT_EQ(ac.Reserved39(4), 1u);
    EXPECT_EQ(ac.Reserved40(8), 1u);
    EXPECT_EQ(ac.EnableDemodulatorTestMode(8), 1u);
    EXPECT_EQ(ac.Reserved40(7), 0u);
    EXPECT_EQ(ac.SetFilter(8), rc::kPmuFilterRange);
    EXPECT_EQ(ac.SetFilter(7), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetACSignalGain).p[1], 7);
}

// Mode 2 is what counts as attached. Until a read has seen it, the getter succeeds but leaves the
// caller's value alone, which is why the 77 must survive; afterwards the value is reported in
// other modes too.
TEST_F(ACChannelTest, StateValueIsReportedOnlyOnceTheModulatorWasSeenAttached) {
    EUACPMU ac(5, 0, 0);
    uint32_t value = 77, flag = 77;
    EXPECT_EQ(ac.GetACStateValue(&value), 0u); // not initialised: nothing
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(unit().calls.empty());

    ASSERT_TRUE(ac.Initialise());
    uint16_t* m = unit().modules[0];
    m[EUACWordStateValue] = 0xFFFF;
    // Mode 1 does not set the latch, so the value stays at 77 and the flag reads 0 even though the
    // module word holds 0xFFFF.
    m[EUACWordMode] = 1;
    EXPECT_EQ(ac.GetACStateValue(&value), 0u);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(ac.GetACStateFlag(&flag), 0u);
    EXPECT_EQ(flag, 0u);

    m[EUACWordMode] = 2;
    Later();
    EXPECT_EQ(ac.GetACStateValue(&value), 0u);
    EXPECT_EQ(value, 0xFFFFu);
    // The latch stays set when the mode changes again.
    m[EUACWordMode] = 3;
    m[EUACWordStateValue] = 12;
    Later();
    EXPECT_EQ(ac.GetACStateValue(&value), 0u);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(ac.GetACStateFlag(&flag), 0u);
    EXPECT_EQ(flag, 1u);
    uint32_t mode = 0;
    EXPECT_EQ(ac.GetACMode(&mode), 0u);
    EXPECT_EQ(mode, 3u);
}

// An analogue module packs both trims into one word, gain in the high byte and offset in the low
// byte, so 0x1234 means 0x12 and 0x34. A digital module has a separate word for each, with 12 bits
// in use.
TEST_F(ACChannelTest, TrimsOnAnalogueAndDigitalModules) {
    unit().modules[0][EUACWordTrims] = 0x1234;
    EUACPMU analogue(5, 0, 0);
    uint32_t gain = 0, offset = 0;
    ASSERT_TRUE(analogue.Initialise());
    ASSERT_EQ(analogue.GetGainOffsetTrims(&gain, &offset), 0u);
    EXPECT_EQ(gain, 0x12u);
    EXPECT_EQ(offset, 0x34u);
    EXPECT_EQ(analogue.SetGainOffsetTrims(0x12, 0x34), 0u);
    FakeCall sent = unit().Last(EUCmdSetGainOffsetTrims);
    EXPECT_EQ(sent.p[1], EUChannelAC);
    EXPECT_EQ(sent.p[2], 0x1234);

    uint16_t* m = unit().modules[4];
    m[EUModuleWordTypeVersion1] = EUModuleDigitalAPD << 8 | 3;
    // The leading F in this word and the next must be dropped on reading, leaving 0x182 for the
    // offset and 0x159 for the gain.
    m[EUACWordTrims] = 0xF182;
    m[EUACWordGainTrimDigital] = 0xF159;
    m[EUACWordDigitalStatus1] = 2;
    m[EUACWordDigitalStatus2] = 6;
    EUACAPD digital(5, 4, 1);
    EXPECT_EQ(digital.GetChannelSelector(), 4u);
    EXPECT_EQ(digital.GetModuleWord2(), 2);
    ASSERT_TRUE(digital.Initialise());
    ASSERT_EQ(digital.GetGainOffsetTrims(&gain, &offset), 0u);
    EXPECT_EQ(gain, 0x159u);
    EXPECT_EQ(offset, 0x182u);
    uint32_t word = 0;
    EXPECT_EQ(digital.GetACStatusWord1(&word), 0u);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(digital.GetACStatusWord2(&word), 0u);
    EXPECT_EQ(word, 6u);

    // The unit's refusal must reach the caller as the channel's own error code. The command was
    // sent all the same, so its parameters can still be checked: offset first, then gain, each on
    // its own.
    unit().commandResults[EUCmdSetGainOffsetTrims] = {rc::kEUFailed};
    EXPECT_EQ(digital.SetGainOffsetTrims(0xABC, 0xDEF), rc::kPmuSetTrims);
    sent = unit().Last(EUCmdSetGainOffsetTrims);
    EXPECT_EQ(sent.p[1], EUChannelDigitalAC);
    EXPECT_EQ(sent.p[2], 0xDEF);
    EXPECT_EQ(sent.p[3], 0xABC);

    // Time has to pass first so that the getter goes back to the unit and meets the failure
    // arranged below.
    Later();
    unit().statusResults = {rc::kEUFailed};
    EXPECT_EQ(digital.GetGainOffsetTrims(&gain, &offset), rc::kPmuGetTrims);
}

TEST_F(ACChannelTest, TheFeedingDetectorsHVAndWhatTheChannelDoesNotHave) {
    // Half of the 16-bit range must read as 500 volts.
    unit().modules[0][EUACWordFeedingHV] = 32768;
    EUACPMU ac(5, 0, 0);
    EXPECT_TRUE(ac.IsConnected());
    double volts = 0;
    EXPECT_EQ(ac.GetHV(&volts), 0u);
    EXPECT_DOUBLE_EQ(volts, 500.0);
    EXPECT_DOUBLE_EQ(ac.GetHVValue(), 500.0);
    EXPECT_FALSE(ac.HasHV());

    // Cleared here so that the empty list at the end of this group proves that none of these calls
    // reached the unit.
    unit().calls.clear();
    double offset = 9;
    EXPECT_EQ(ac.GetOffset(&offset), 0u);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(ac.SetHV(100), rc::kPmuNoHV);
    EXPECT_EQ(ac.SwitchOffHV(), rc::kPmuNoHV);
    EXPECT_EQ(ac.RestoreHV(), rc::kPmuNoHV);
    EXPECT_EQ(ac.SetOffset(1), rc::kPmuNoOffset);
    EXPECT_EQ(ac.StartAutoPM(), rc::kPmuNoAutoPM);
    EXPECT_EQ(ac.WaitAutoPM(nullptr, nullptr), rc::kPmuNoAutoPM);
    EXPECT_EQ(ac.GetAutoPMResults(nullptr, nullptr, nullptr), rc::kPmuNoAutoPM);
    EXPECT_EQ(ac.SetAgcEnables(1), rc::kPmuNoAgcCdAc);
    EXPECT_EQ(ac.Reserved35(nullptr), rc::kPmuNoAgcCdAc);
    // The target is accepted without an error but not kept, so reading it back gives 0.
    EXPECT_EQ(ac.SetTarget(5.0f), 0u);
    EXPECT_EQ(ac.GetTarget(), 0.0f);
    EXPECT_EQ(ac.SetTimeout(5.0f), 0u);
    EXPECT_EQ(ac.SetElectronicFilter(1), rc::kPmuNoElectronicFilter);
    EXPECT_EQ(ac.FindModuleChannel(), 1);
    EXPECT_TRUE(unit().calls.empty());

    // The electronic filter is reported even when the refresh fails.
    unit().modules[0][EUACWordElectronicFilter] = 3;
    Later();
    uint32_t filter = 0;
    EXPECT_EQ(ac.GetElectronicFilter(&filter), 0u);
    Later();
    unit().statusResults = {rc::kEUFailed};
    // The 9 must be overwritten with the 3 read earlier, although the call itself returns the
    // error.
    filter = 9;
    EXPECT_EQ(ac.GetElectronicFilter(&filter), rc::kEUFailed);
    EXPECT_EQ(filter, 3u);
    EXPECT_FALSE(ac.GetOperatingState());
}

// The number in the file name and in the channel line is the detector number, 5. The filter line
// comes from the electronic filter word set below, and the module line says APD because the
// channel is an EUACAPD.
TEST_F(ACChannelTest, WriteConfigNamesTheModuleKind) {
    unit().modules[0][EUACWordElectronicFilter] = 4;
    {
        // The inner block ends the channel's life before the file is read back.
        EUACAPD apd(5, 0, 0);
        ASSERT_EQ(apd.WriteConfig(), 0u);
    }
    EXPECT_EQ(ReadFile("EUACPMU_5.conf"), "#\r\n"
                                          "# AC PMU Config file.\r\n"
                                          "# APD Module version number: 10\r\n"
                                          "#\r\n"
                                          "channel_number:5\r\n"
                                          "filter:4\r\n");
}

} // namespace
