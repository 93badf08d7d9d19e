// The laser kinetics device and the stirrer against the counting fake unit.
#include "eu/EUKVR.h"

#include "../../devices/tests/Fakes.h"
#include "FakeUnit.h"

#include <array>
#include <chrono>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

constexpr int kKVRSlot = 4;
constexpr int kStirrerSlot = 6;

class KVRTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        uint16_t* w = unit().modules[kKVRSlot];
        w[0] = EUStatusWords;
        // The type goes in the high byte of the word; the low byte, left 0, is a version number.
        w[EUModuleWordTypeVersion1] = EUModuleKVR << 8;
    }
};

// Checks the converted parameters as they reach the unit, which settings are preceded by a flash
// key, and that a refused key or command is answered to the caller.
TEST_F(KVRTest, SettingsUseTheModulesConversionsAndAnswerARefusedKey) {
    EUKVR kvr(kKVRSlot);
    ASSERT_TRUE(kvr.Initialise());
    EXPECT_STREQ(kvr.GetName(), "KVR");

    EXPECT_EQ(kvr.SetTriggerSyncLevels(0.5, 16), 0u);
    FakeCall c = unit().Last(EUCmdKVRSetTriggerSyncLevels);
    EXPECT_EQ(c.p[0], kKVRSlot);
    EXPECT_EQ(c.p[1], 0); // below 1.77 V: code 0, not a negative word
    EXPECT_EQ(c.p[2], 255);
    EXPECT_EQ(unit().Commands(EUCmdKVRFlashKey), 1);
    EXPECT_EQ(kvr.SetPMTHV(1500), 0u);
    // The conversion has an offset and is not a plain factor: 1500 becomes 36490 here, while the
    // module test has 100 become 3041.
    EXPECT_EQ(unit().Last(EUCmdKVRSetPMTHV).p[1], 36490);
    EXPECT_EQ(unit().Commands(EUCmdKVRFlashKey), 1); // the HV needs no key

    // A refused key is answered, and the keyed setting is not made; the
    // settings without a key still go out.
    unit().commandResults[EUCmdKVRFlashKey] = {static_cast<int32_t>(rc::kEUBadParameters)};
    // EUKVRModule sends its laser timing even after a refused key, as the module test shows; this
    // class stops and answers the refusal.
    EXPECT_EQ(kvr.SetLaserTriggerTiming(10, 10, 1, 1), rc::kEUBadParameters);
    EXPECT_EQ(kvr.SetPulseGenerator(1000.0, 2.4, 1, 1), rc::kEUBadParameters);
    EXPECT_EQ(kvr.RestoreDefaults(), rc::kEUBadParameters);
    EXPECT_EQ(unit().Commands(EUCmdKVRSetLaserTriggerTiming), 0);
    EXPECT_EQ(unit().Commands(EUCmdKVRSetPulseGenerator), 0);
    EXPECT_EQ(unit().Commands(EUCmdKVRRestoreDefaults), 0);
    EXPECT_EQ(kvr.SetADCSampling(3.0, 0, 7), 0u);
    c = unit().Last(EUCmdKVRSetADCSampling);
    // Parameter 0 is the slot, so the setting's own three start at 1. The count 0 is raised to 1
    // and the last argument 7 goes out as 3.
    EXPECT_EQ((std::array<int32_t, 3>{c.p[1], c.p[2], c.p[3]}), (std::array<int32_t, 3>{40, 1, 3}));

    // The command's own refusal is answered too.
    unit().commandResults[EUCmdKVRSetShutters] = {static_cast<int32_t>(rc::kEUFailed)};
    EXPECT_EQ(kvr.SetShutters(1, 0), rc::kEUFailed);
}

// The status copy is not one straight run of the block. Words 168 to 203 fill elements 0 to 35,
// word 205 follows at 36, and word 252 lands at 69 and not at 83, so an element's word cannot be
// found with a fixed offset.
TEST_F(KVRTest, StatusCopyAndADCData) {
    uint16_t* w = unit().modules[kKVRSlot];
    w[168] = 1;
    w[182] = 21;
    w[203] = 2;
    w[204] = 99; // not copied
    w[205] = 3;
    w[252] = 4;
    EUKVR kvr(kKVRSlot);
    ASSERT_EQ(kvr.ReadStatus(), 0u);
    const auto copy = kvr.GetStatusCopy();
    EXPECT_EQ(copy[0], 1u);
    EXPECT_EQ(copy[182 - 168], 42u); // kept doubled
    EXPECT_EQ(copy[35], 2u);
    EXPECT_EQ(copy[36], 3u);
    EXPECT_EQ(copy[69], 4u);

    // MarkChanged makes the next read ask the unit within the cache time.
    const int reads = unit().StatusRequests(EUStatusModeModule, kKVRSlot);
    ASSERT_EQ(kvr.ReadStatus(), 0u);
    // The clock has not moved since the first read, so the cached block answers and the request
    // count stays the same.
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, kKVRSlot), reads);
    kvr.MarkChanged();
    ASSERT_EQ(kvr.ReadStatus(), 0u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, kKVRSlot), reads + 1);

    // Each data word holds its own index plus 1000, which tells where an element came from. The
    // words from 250 up stay as sent, among them the slot and argument checked below.
    unit().packetReply = [](uint16_t* words, int32_t) {
        for (int i = 0; i < 256; ++i)
            if (i < 250)
                words[i] = static_cast<uint16_t>(1000 + i);
        return 0;
    };
    std::array<uint32_t, EUKVRADCWords> data{};
    ASSERT_EQ(kvr.ReadADCData(7, data), 0u);
    // Data starts at word 1 of the reply, so element 0 holds 1001 and element 248 holds word 249.
    EXPECT_EQ(data[0], 1001u);
    EXPECT_EQ(data[248], 1249u);
    const FakeCall packet = unit().calls.back();
    EXPECT_EQ(packet.kind, FakeCall::Packet);
    EXPECT_EQ(packet.code, EUCmdKVRReadADCData);
    // Packet parameters are laid down backwards from the end of the block: the slot in word 254
    // and the first argument, here 7, in word 253.
    EXPECT_EQ(packet.count, 6);
    EXPECT_EQ(packet.words[254], kKVRSlot);
    EXPECT_EQ(packet.words[253], 7);
}

// The stirrer needs both the accessory flag in the communications block and a module status block.
// Speeds sit in the high byte, so 0x8000 is 128 and 0x7F00 is 127, one step apart.
class StirrerTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        unit().comms[EUCommsWordUnit172] = EUAccessoryPresent;
        uint16_t* w = unit().modules[kStirrerSlot];
        w[0] = EUStatusWords;
        w[EUStirrerWordSpeed] = 0x8000;
        w[EUStirrerWordActual] = 0x7F00;
    }
};

TEST_F(StirrerTest, SpeedIsSentInTheHighByteAndReadBack) {
    EUStirrer stirrer(kStirrerSlot);
    ASSERT_TRUE(stirrer.IsConnected());
    EXPECT_TRUE(stirrer.IsBusy()); // set and actual speed differ
    uint32_t speed = 0;
    ASSERT_EQ(stirrer.GetSpeed(&speed), 0u);
    EXPECT_EQ(speed, 128u);

    Listener heard;
    stirrer.RegisterCallback(0, Listener::Callback, heard.Context());
    // Out-of-range speeds are clamped and not refused: 300 becomes 255 and is sent as 0xFF00, and
    // -3 becomes 0.
    EXPECT_EQ(stirrer.SetSpeed(300), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetStirrerSpeed).p[1], 0xFF00);
    EXPECT_EQ(stirrer.SetSpeed(-3), 0u);
    EXPECT_EQ(unit().Last(EUCmdSetStirrerSpeed).p[1], 0);
    ASSERT_EQ(heard.heard.size(), 2u);
    // Listeners hear the clamped speed, not the 300 that was asked for.
    EXPECT_EQ(heard.heard[0].a, 255u);

    unit().commandResults[EUCmdSetStirrerSpeed] = {static_cast<int32_t>(rc::kEUFailed)};
    EXPECT_EQ(stirrer.SetSpeed(10), rc::kEUFailed);
    // Still two events: a speed the unit refused is not announced. Stop reports the same refusal
    // as the general failure code, where SetSpeed passes on the unit's own.
    EXPECT_EQ(heard.heard.size(), 2u);
    EXPECT_EQ(stirrer.Stop(), rc::kFailed);
}

// Initialise succeeds even with no stirrer fitted, so callers must ask IsConnected. The missing
// flag settles the matter without a read of the slot's status.
TEST_F(StirrerTest, AbsentWithoutTheAccessoryFlag) {
    unit().comms[EUCommsWordUnit172] = 0;
    EUStirrer stirrer(kStirrerSlot);
    EXPECT_TRUE(stirrer.Initialise());
    EXPECT_FALSE(stirrer.IsConnected());
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, kStirrerSlot), 0);
}

} // namespace
