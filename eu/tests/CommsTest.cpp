// The comms module object against the counting fake unit.
#include "eu/EUComms.h"

#include "FakeUnit.h"
#include "LinkLockProbe.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// Fills the unit's comms block with a rack the tests can vary: slots 0 to 3 installed and booted,
// slot 5 installed only, the others absent.
class CommsTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        uint16_t* c = unit().comms;
        c[EUCommsWordLength] = 256;
        c[EUCommsWordModuleType] = 0x0101;
        c[EUCommsWordSamplePeriod] = 250;
        c[EUCommsWordBootedModules] = 0x000F;
        // 0x2F has bits 0 to 3 and 5 set. Slot 4 is left out although it gets a type below, so a
        // test can tell the mask from the type word.
        c[EUCommsWordInstalledModules] = 0x002F;
        const int types[EUSlotCount] = {3, 4, 4, 2, 7, 6, 0, 0, 0, 0};
        // The type sits in the high byte, so type 4 is stored as 0x0401.
        for (int slot = 0; slot < EUSlotCount; ++slot)
            c[EUSlotTypeWord(slot)] = static_cast<uint16_t>(types[slot] << 8 | 1);
    }
};

TEST_F(CommsTest, InitialiseFixesMasksAndTypesOnceForTheProcess) {
    unit().comms[EUSlotTypeWord(2)] = 0x1001; // a code beyond 15 reads as no module
    EUComms comms;
    // Before a successful Initialise the module type is unknown and reads as -1.
    EXPECT_EQ(comms.GetCommsModuleType(), -1);
    ASSERT_TRUE(comms.Initialise());
    EXPECT_EQ(comms.GetCommsModuleType(), 1);
    // Module type 1 has no extra word, which is reported as -1.
    EXPECT_EQ(comms.GetExtraCommsWord(), -1);
    EXPECT_EQ(comms.GetInstalledModules(), 0x2Fu);
    EXPECT_EQ(comms.GetBootedModules(), 0x0Fu);
    // Slot 2 drops out through its code, 0x1001 >> 8 = 16. Slot 5 keeps type 6 though it is not
    // booted, as only the installed mask decides.
    const int expected[EUSlotCount] = {3, 4, 0, 2, 0, 6, 0, 0, 0, 0}; // slot 4 not installed
    for (int slot = 0; slot < EUSlotCount; ++slot)
        EXPECT_EQ(comms.GetModuleType(slot), expected[slot]) << "slot " << slot;
    EXPECT_EQ(comms.GetModuleType(-1), 0);
    EXPECT_EQ(comms.GetModuleType(10), 0);
    EXPECT_FALSE(comms.IsModuleInstalled(10));

    // Later changes in the unit are not seen, and no object asks again.
    const int requests = unit().StatusRequests();
    unit().comms[EUCommsWordInstalledModules] = 0x3FF;
    // 100 ms is longer than a status block is shared, so the old mask seen below cannot come from
    // that sharing.
    clock.Advance(100ms);
    EUComms other;
    EXPECT_TRUE(other.Initialise());
    EXPECT_EQ(other.GetInstalledModules(), 0x2Fu);
    EXPECT_EQ(other.GetCommsModuleType(), 1);
    EXPECT_EQ(unit().StatusRequests(), requests);
}

TEST_F(CommsTest, AFailedFirstReadIsTriedAgainAndTheUSBModuleKeepsItsExtraWord) {
    unit().comms[EUCommsWordModuleType] = 0x0B02;
    unit().comms[EUCommsWordExtra] = 0x1234;
    // The binding tries a link failure once more by itself.
    unit().statusResults = {rc::kLinkFailed, rc::kLinkFailed};
    EUComms comms;
    // Both scripted failures go into this one call, the request and the binding's repeat, so the
    // next call finds the unit answering.
    EXPECT_FALSE(comms.Initialise());
    EXPECT_EQ(comms.GetCommsModuleType(), -1);
    EXPECT_TRUE(comms.Initialise());
    // The high byte of 0x0B02 is 11.
    EXPECT_EQ(comms.GetCommsModuleType(), 11);
    EXPECT_EQ(comms.GetExtraCommsWord(), 0x1234);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CommsTest, StatusReadsShareOneRequestFor25Milliseconds) {
    unit().comms[EUCommsWordRackTemperature] = 2560;
    EUComms comms;
    float degrees = 0.0f;
    ASSERT_EQ(comms.GetRackTemperature(&degrees), 0u);
    // The zero point is 2048 and one degree is 20.48 counts: (2560 - 2048) / 20.48 = 25.
    EXPECT_FLOAT_EQ(degrees, 25.0f);
    clock.Advance(20ms);
    ASSERT_EQ(comms.GetRackTemperature(&degrees), 0u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeComms, 0), 1);
    // 50 ms have now passed since the only request, so the next read has to ask again.
    clock.Advance(30ms);
    // A null output is accepted, and the request is still made.
    ASSERT_EQ(comms.GetRackTemperature(nullptr), 0u);
    EXPECT_EQ(unit().StatusRequests(), 2);

    // A forced update asks at once.
    ASSERT_EQ(comms.ForceStatusUpdate(), 0u);
    // No time has passed since the last read, so only the force explains the third request.
    EXPECT_EQ(unit().StatusRequests(), 3);
}

TEST_F(CommsTest, TemperaturesAndWordsComeFromTheirStatusWords) {
    uint16_t* c = unit().comms;
    c[EUCommsWordSystemTemperature1] = 2048 + 512; // 25 degrees
    c[EUCommsWordSystemTemperature2] = 2048 - 205; // about -10 degrees
    c[EUCommsWordUnit166] = 0xBEEF;
    c[EUCommsWordUnit172] = 1;
    EUComms comms;
    float t1 = 0, t2 = 0;
    uint32_t w166 = 0, w172 = 0;
    ASSERT_EQ(comms.GetSystemTemperature1(&t1), 0u);
    ASSERT_EQ(comms.GetSystemTemperature2(&t2), 0u);
    ASSERT_EQ(comms.GetStatusWord166(&w166), 0u);
    ASSERT_EQ(comms.GetStatusWord172(&w172), 0u);
    EXPECT_FLOAT_EQ(t1, 25.0f);
    // -205 / 20.48 is about -10.0098, just inside the tolerance.
    EXPECT_NEAR(t2, -10.0f, 0.01f);
    EXPECT_EQ(w166, 0xBEEFu);
    EXPECT_EQ(w172, 1u);
    EXPECT_EQ(comms.GetCopiedStatusWord(EUCommsWordUnit166), 0xBEEF);
    EXPECT_EQ(comms.GetCopiedStatusWord(EUCommsWordModuleType), 0x0101);
    EXPECT_EQ(comms.GetCopiedStatusWord(100), 0); // not among the copied words
}

TEST_F(CommsTest, AFailedReadLeavesTheOutputAndIsAskedAgainNextTime) {
    unit().comms[EUCommsWordRackTemperature] = 2560;
    unit().statusResults = {rc::kEUFailed};
    EUComms comms;
    // The odd start value shows whether a failed read touched the output.
    float degrees = -1.0f;
    EXPECT_EQ(comms.GetRackTemperature(&degrees), rc::kEUFailed);
    EXPECT_EQ(degrees, -1.0f);
    // A failed request does not count as a fresh status block, so the 25 ms sharing does not hold
    // this one back.
    EXPECT_EQ(comms.GetRackTemperature(&degrees), 0u); // no time has passed
    EXPECT_FLOAT_EQ(degrees, 25.0f);
    EXPECT_EQ(unit().StatusRequests(), 2);
}

TEST_F(CommsTest, SamplePeriodIsSentInTenthsWithinItsRange) {
    EUComms comms;
    // The limits 6.5 and 6553.5 are both allowed; the upper one gives 65535, the largest 16-bit
    // value. The tenths are rounded: 100.04 becomes 1000 and 100.06 becomes 1001. NaN fails every
    // ordered comparison, so a range check has to be written so that it is refused too.
    struct Case {
        double period;
        ResultCode result;
        int32_t sent; // -1: nothing sent
    } cases[] = {
        {6.5, 0, 65},
        {6553.5, 0, 65535},
        {100.04, 0, 1000},
        {100.06, 0, 1001},
        {6.4999, rc::kAcqBadSamplePeriod, -1},
        {6553.51, rc::kAcqBadSamplePeriod, -1},
        {std::numeric_limits<double>::quiet_NaN(), rc::kAcqBadSamplePeriod, -1},
        {-std::numeric_limits<double>::infinity(), rc::kAcqBadSamplePeriod, -1},
    };
    for (const Case& c : cases) {
        unit().calls.clear();
        EXPECT_EQ(comms.SetSamplePeriod(c.period), c.result) << c.period;
        if (c.sent < 0) {
            EXPECT_EQ(unit().Commands(EUCmdSetSamplePeriod), 0) << c.period;
        } else {
            EXPECT_EQ(unit().Last(EUCmdSetSamplePeriod).p[0], c.sent) << c.period;
        }
    }

    // While the unit is busy nothing is sent.
    unit().calls.clear();
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kEUBusy};
    // The answer is a plain 1 and not the unit's own busy code.
    EXPECT_EQ(comms.SetSamplePeriod(100.0), 1u);
    EXPECT_EQ(comms.GetSamplePeriod(nullptr), 1u);
    EXPECT_EQ(unit().Commands(EUCmdSetSamplePeriod), 0);
}

TEST_F(CommsTest, AKnownSamplePeriodIsAnsweredWithoutAStatusRequest) {
    EUComms comms;
    double period = 0.0;
    ASSERT_EQ(comms.GetSamplePeriod(&period), 0u); // unknown: status word 171 / 10
    // The fixture's word holds 250 tenths.
    EXPECT_DOUBLE_EQ(period, 25.0);
    EXPECT_EQ(unit().StatusRequests(), 1);

    ASSERT_EQ(comms.SetSamplePeriod(100.0), 0u);
    // A second is far beyond the sharing time, so an unchanged request count proves that the
    // period was remembered and not read from a shared block.
    clock.Advance(1s);
    ASSERT_EQ(comms.GetSamplePeriod(&period), 0u);
    EXPECT_DOUBLE_EQ(period, 100.0);
    EXPECT_DOUBLE_EQ(comms.GetCachedSamplePeriod(), 100.0);
    EXPECT_EQ(unit().StatusRequests(), 1);

    // A refused period forgets the known one.
    EXPECT_EQ(comms.SetSamplePeriod(1.0), rc::kAcqBadSamplePeriod);
    ASSERT_EQ(comms.GetSamplePeriod(&period), 0u);
    // The refused period was never sent, but the remembered 100.0 is dropped as well, so the unit
    // is asked.
    EXPECT_EQ(unit().StatusRequests(), 2);
}

TEST_F(CommsTest, UnitCommandsCarryTheirParameters) {
    EUComms comms;
    // For SetDIO only the low two bits of the number choose the line: 5 & 3 = 1 gives 0x8002 like
    // bit 1, and -1 & 3 = 3 gives 0x8008. Switching off sends 0x8000 whichever bit is named. The
    // HV shutdown turns any non-zero value, here 7, into 1.
    struct Case {
        const char* what;
        std::function<ResultCode()> call;
        uint32_t code;
        int32_t p1;
    } cases[] = {
        {"reset", [&] { return comms.Reset(); }, EUCmdSystemReset, 0},
        {"self test", [&] { return comms.SelfTest(); }, EUCmdSelfTest, 1},
        {"DIO bit 1 on", [&] { return comms.SetDIO(1, true); }, EUCmdCommsSetDIO, 0x8002},
        {"DIO bit 5 on", [&] { return comms.SetDIO(5, true); }, EUCmdCommsSetDIO, 0x8002},
        {"DIO bit -1 on", [&] { return comms.SetDIO(-1, true); }, EUCmdCommsSetDIO, 0x8008},
        {"DIO off", [&] { return comms.SetDIO(3, false); }, EUCmdCommsSetDIO, 0x8000},
        {"zero offsets", [&] { return comms.CalibrateZeroOffsets(); }, EUCmdCalibrateZeroOffsets,
         0},
        {"stop", [&] { return comms.StopAcquisition(); }, EUCmdStopAcquisition, 0},
        {"HV shutdown on", [&] { return comms.SetHVShutdown(7); }, EUCmdHVShutdown, 1},
        {"HV shutdown off", [&] { return comms.SetHVShutdown(0); }, EUCmdHVShutdown, 0},
        {"0x30B0", [&] { return comms.SendCommand30B0(); }, EUCmdUnnamed30B0, 0},
    };
    for (const Case& c : cases) {
        unit().calls.clear();
        EXPECT_EQ(c.call(), 0u) << c.what;
        // Exactly one call means that these commands go out without a busy query before them.
        ASSERT_EQ(unit().calls.size(), 1u) << c.what;
        EXPECT_EQ(unit().calls[0].code, c.code) << c.what;
        EXPECT_EQ(unit().calls[0].p[0], c.p1) << c.what;
    }
}

TEST_F(CommsTest, BusyQueryAndEchoTest) {
    EUComms comms;
    EXPECT_FALSE(comms.IsBusy());
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kLinkFailed};
    EXPECT_TRUE(comms.IsBusy()); // a unit that cannot be reached reads as busy
    EXPECT_EQ(boxes.Count(), 0u);

    EXPECT_EQ(comms.EchoTest(), 0u);
    const FakeCall echo = unit().calls.back();
    EXPECT_EQ(echo.kind, FakeCall::Packet);
    EXPECT_EQ(echo.code, EUCmdEchoTest);
    EXPECT_EQ(echo.count, 256);
    // The first word carries 256 and is the one the next reply changes.
    EXPECT_EQ(echo.words[0], 256);

    unit().packetReply = [](uint16_t* words, int32_t) {
        words[0] = 255;
        return 0;
    };
    // The packet went through but came back different, which answers 1. A failed transfer below
    // returns its own code instead.
    EXPECT_EQ(comms.EchoTest(), 1u);
    unit().packetReply = [](uint16_t*, int32_t) { return int32_t(rc::kEUTimedOut); };
    EXPECT_EQ(comms.EchoTest(), rc::kEUTimedOut);
}

// While the binding asks the user about a failing status request, another
// thread (the GUI) can take the link lock.
TEST_F(CommsTest, TheLinkLockIsFreeWhileTheBindingAsksTheUser) {
    // Cancel ends the request after the box, so it returns the busy code.
    LinkLockProbe probe(IDCANCEL);
    support::ScopedMessagePresenter usingProbe(&probe);

    EUComms comms;
    // Busy for the binding's whole wait: it asks whether to retry.
    unit().statusResults = std::deque<int32_t>(2000, int32_t(rc::kEUBusy));
    float degrees = 0.0f;
    EXPECT_EQ(comms.GetRackTemperature(&degrees), rc::kEUBusy);
    // Without a box the probe would never have tried the lock, and the next check would say
    // nothing.
    EXPECT_GE(probe.shown, 1);
    EXPECT_TRUE(probe.lockFree);
}

} // namespace
