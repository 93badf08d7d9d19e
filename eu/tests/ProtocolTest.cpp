/*
 * Checks the protocol's lookup tables and word decoders by comparing return values with fixed
 * expectations. The command tests cover a code's text, what its first parameter addresses and
 * whether it is a flash key command. The others decode reply words, module types, slot records and
 * temperatures. No fake unit or fixture is involved and the tests share no state, so they can run
 * in any order.
 */
#include "eu/EUProtocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The table and the lookup must agree entry by entry. The lookup also has to compare the whole
// 32-bit code: 0x13000 ends in the same 16 bits as 0x3000, yet must give null and not "System
// reset".
TEST(EUCommandTable, HoldsEveryNamedCommandVerbatim) {
    auto table = EUCommandTable();
    ASSERT_EQ(table.size(), 136u);
    // A set drops duplicates, so its size matches the table's only if no code appears twice.
    std::set<uint16_t> codes;
    for (const auto& e : table) {
        EXPECT_GE(e.code, 0x3000);
        EXPECT_LE(e.code, 0x30FF);
        codes.insert(e.code);
        EXPECT_STREQ(EUCommandText(e.code), e.name);
    }
    EXPECT_EQ(codes.size(), 136u);

    // Texts are compared character by character, so spelling, tabs and full stops are part of the
    // expectation. A text does not identify a command: 0x3006 and 0x3007 share one, as do 0x300A
    // and 0x30A6.
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x3000, "System reset"},
        {0x3006, "Set PMT signal offset"},
        {0x3007, "Set PMT signal offset"},
        {0x300A, "Return AutoPM results"},
        {0x30A6, "Return AutoPM results"},
        {0x300B, "Calibrate acquisition channel zero-offset errors."},
        {0x3014, "Module eco test"},
        {0x301C, "Stepper-motor channel: set mode, speed and accelleration"},
        {0x302A, "Set\tAC PMT channel demodulation frequency"},
        {0x3066, "PDA module:\tstart acquisition"},
        {0x3099, "KVR module: set ADC sample period, samples, and gain setting."},
        {0x30FF, "Download DSP main program"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(EUCommandText(c.code), c.name) << std::hex << c.code;

    // Codes the unit answers but that have no name.
    for (uint32_t code : {0x3017u, 0x30B0u, 0x2FFFu, 0x3100u, 0x13000u})
        EXPECT_EQ(EUCommandText(code), nullptr) << std::hex << code;
}

// The target cannot be derived from ranges of codes: 0x3014 takes a module slot, 0x3015 the unit,
// 0x3016 a serial number, and 0x3017, which has no name, is Unknown.
TEST(EUCommandTable, FirstParameterAddressing) {
    struct Case {
        uint32_t code;
        EUCommandTarget target;
    } cases[] = {
        {0x3000, EUCommandTarget::Unit},
        {0x30FD, EUCommandTarget::Unit},
        {0x3015, EUCommandTarget::Unit},
        {0x3002, EUCommandTarget::StatusMode},
        {0x3001, EUCommandTarget::StatusMode},
        {0x3014, EUCommandTarget::ModuleSlot},
        {0x3016, EUCommandTarget::SerialNumber},
        {0x3005, EUCommandTarget::DetectorChannel},
        {0x300A, EUCommandTarget::DetectorChannel},
        {0x300C, EUCommandTarget::DetectorChannel},
        {0x30A7, EUCommandTarget::DetectorChannel},
        {0x3028, EUCommandTarget::ACChannel},
        {0x3031, EUCommandTarget::ACChannel},
        {0x3087, EUCommandTarget::APDChannel},
        {0x301A, EUCommandTarget::Motor},
        {0x3025, EUCommandTarget::Motor},
        {0x3046, EUCommandTarget::CM2Slot},
        {0x304B, EUCommandTarget::KSHUSlot},
        {0x3060, EUCommandTarget::KSHUSlot},
        {0x306C, EUCommandTarget::PDASlot},
        {0x3080, EUCommandTarget::DSFSlot},
        {0x30A1, EUCommandTarget::KVRSlot},
        {0x30FE, EUCommandTarget::ModuleType},
        {0x3017, EUCommandTarget::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EUCommandTargetOf(c.code), c.target) << std::hex << c.code;

    // Each true result adds 1, so this counts the flash key commands in the table. Adding such a
    // command means changing the 8 below.
    int keyed = 0;
    for (const auto& e : EUCommandTable())
        keyed += EUIsFlashKeyCommand(e.code);
    EXPECT_EQ(keyed, 8);
    EXPECT_TRUE(EUIsFlashKeyCommand(0x302B));
    EXPECT_FALSE(EUIsFlashKeyCommand(0x302C));
}

// The result is the nibble in bits 8 to 11. Zero means success and gives plain 0; other values are
// added to 0x10000000, so 0x3D02 has nibble D and gives 0x1000000D.
TEST(EUProtocol, ResultNibbleOfTheReplyWord) {
    EXPECT_EQ(EUResultFromReplyWord(0x3002), 0u);
    EXPECT_EQ(EUResultFromReplyWord(0x3D02), 0x1000000Du);
    // The low byte 0x10 plays no part; only the 2 above it counts.
    EXPECT_EQ(EUResultFromReplyWord(0x3210), 0x10000002u);
    EXPECT_EQ(EUResultFromReplyWord(0x3F02), 0x1000000Fu);
    EXPECT_EQ(EUResultFromReplyWord(0xFFFF), 0x1000000Fu);
}

TEST(EUProtocol, ModuleTypeNames) {
    EXPECT_STREQ(EUModuleTypeName(1), "Comms Module");
    EXPECT_STREQ(EUModuleTypeName(5), "Control Module 2");
    EXPECT_STREQ(EUModuleTypeName(9), "Stirrer Module");
    EXPECT_STREQ(EUModuleTypeName(15), "Digial PMT Module");
    // These values lie just outside the named types 1 and 15, or far from them. They must yield a
    // text and not null.
    for (int bad : {0, 16, -1, 255})
        EXPECT_STREQ(EUModuleTypeName(bad), "Unknown Module") << bad;
}

// Each slot's record takes five words, counted downwards from word 252: slot 3 starts at 252 - 15
// = 237 and slot 9 at 252 - 45 = 207.
TEST(EUProtocol, SlotRecordsOfTheCommsBlock) {
    uint16_t block[EUStatusWords] = {};
    block[237] = 0x0201; // slot 3: PMT module, revision 1
    block[236] = 0x0201;
    // Channel 1 is in the lowest nibble and channel 2 in the next, so 0x0043 reads as 3 and then
    // 4. The kinds in the word below are packed the same way.
    block[235] = 0x0043; // channel 1 = detector 3, channel 2 = detector 4
    block[234] = 0x0021; // channel 1 DC, channel 2 AC
    block[233] = 0xBEEF; // not read
    EUSlotRecord r = EUReadSlotRecord(block, 3);
    EXPECT_EQ(r.type, EUModulePMT);
    EXPECT_EQ(r.channelNumber1, 3);
    EXPECT_EQ(r.channelNumber2, 4);
    EXPECT_EQ(r.channelKind1, EUChannelDC);
    EXPECT_EQ(r.channelKind2, EUChannelAC);
    EXPECT_EQ(EUSlotTypeWord(0), 252);
    EXPECT_EQ(EUSlotTypeWord(9), 207);

    // An empty slot of the emulated unit reads 0xFFFF throughout.
    for (int w = 248; w <= 252; ++w)
        block[w] = 0xFFFF;
    // The type is the high byte of the type word, so 0xFFFF gives 0xFF. An empty slot thus differs
    // from a slot number out of range, which gives type 0.
    EXPECT_EQ(EUReadSlotRecord(block, 0).type, 0xFF);
    EXPECT_EQ(EUReadSlotRecord(block, 10).type, 0);
    EXPECT_EQ(EUReadSlotRecord(block, -1).type, 0);
}

// Exact comparison works for the powers because a double holds each of them without rounding.
TEST(EUProtocol, PowerOfTwoAndTemperatures) {
    EXPECT_EQ(PowerOfTwo(-3), 0.125);
    EXPECT_EQ(PowerOfTwo(0), 1.0);
    EXPECT_EQ(PowerOfTwo(3), 8.0);
    EXPECT_EQ(PowerOfTwo(10), 1024.0);
    EXPECT_EQ(PowerOfTwo(-4), 0.0625);
    // Word 2048 stands for 0.0, and 512 counts above it make 25.0.
    EXPECT_EQ(EUTemperatureFromWord(2560), 25.0);
    EXPECT_EQ(EUTemperatureFromWord(2048), 0.0);
}

} // namespace
