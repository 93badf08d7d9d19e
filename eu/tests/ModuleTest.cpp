// Modules, the module factory and the KVR module's settings against the
// counting fake unit.
#include "eu/EUKVRCodec.h"
#include "eu/EUModule.h"
#include "eu/EUModuleClasses.h"

#include "FakeUnit.h"

#include <array>
#include <typeinfo>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

class ModuleTest : public FakeUnitFixture {
protected:
    // A module status block: type and version words, channel numbers.
    void FillModule(int slot, int type) {
        uint16_t* m = unit().modules[slot];
        // Word 0 holds the block's length in words.
        m[0] = 256;
        // Type in the high byte, version byte 1 in the low byte: type 2 gives 0x020C. In the two
        // words below the readers take the low byte too, 0x0B and 0x0A.
        m[EUModuleWordTypeVersion1] = static_cast<uint16_t>(type << 8 | 0x0C);
        m[EUModuleWordVersion2] = 0x020B;
        m[EUModuleWordRevision] = 0x020A;
    }
};

// Type 9 makes the same class as type 5 and then reports 5, so a module's type code can differ
// from the number it was made with. Numbers without a class give null, which callers must check.
TEST_F(ModuleTest, FactoryMakesTheModuleClassOfEachType) {
    struct Case {
        int type;
        // A reference because type_info objects cannot be copied.
        const std::type_info& made;
        int typeCode;
        const char* name;
        const char* typeName;
    } cases[] = {
        {2, typeid(EUPMTModule), 2, "EUPMT_3", "PMT Module"},
        {3, typeid(EUPEMModule), 3, "EUPEMModule_3", "Analogue PEM Module"},
        {4, typeid(EUCM1), 4, "EUCM1_3", "Control Module 1"},
        {5, typeid(EUCM2), 5, "EUCM2_3", "Control Module 2"},
        {9, typeid(EUCM2), 5, "EUCM2_3", "Control Module 2"},
        {6, typeid(EUKSHUModule), 6, "EUKSHUMODULE_3", "KSHU Module"},
        {7, typeid(EUPDAModule), 7, "EUPDAModule", "PDA Module"},
        {8, typeid(EUDSFModule), 8, "EUDSFModule_3", "DSF Module"},
        {10, typeid(EUAnalAPDMod), 10, "EUAnalAPDMod3", "LAAPD Module"},
        {12, typeid(EUKVRModule), 12, "EUKVRMODULE_3", "KVR Module"},
        {13, typeid(EUDigiPemMod), 13, "EUDigiPemMod_3", "Digital PEM Module"},
        {14, typeid(EUDigiAPDMod), 14, "EUDigiApdMod_3", "Digital APD Module"},
        {15, typeid(EUDigiPMTMod), 15, "EUDigiPMTMod_3", "Digial PMT Module"},
    };
    for (const Case& c : cases) {
        auto module = EUModule::CreateModule(c.type, 3);
        ASSERT_NE(module, nullptr) << c.type;
        // Taken through the dereferenced pointer, typeid gives the class really made and not the
        // EUModule base.
        EXPECT_EQ(typeid(*module), c.made) << c.type;
        EXPECT_EQ(module->GetModuleTypeCode(), c.typeCode) << c.type;
        EXPECT_STREQ(module->GetName(), c.name) << c.type;
        EXPECT_STREQ(module->GetModuleTypeName(), c.typeName) << c.type;
        EXPECT_EQ(module->GetSlot(), 3);
    }
    for (int type : {0, 1, 11, 16, -1})
        EXPECT_EQ(EUModule::CreateModule(type, 3), nullptr) << type;
    // The id text is built from a name and the slot, but not in one uniform way: the second class
    // has no underscore before the number.
    EXPECT_EQ(EUModule::CreateModule(4, 2)->GetIdText(), "EUCM1_2");
    EXPECT_EQ(EUModule::CreateModule(10, 4)->GetIdText(), "EUAnalAPDMod4");
    EXPECT_TRUE(unit().calls.empty()); // a module reads nothing until asked
}

TEST_F(ModuleTest, InitialiseReadsVersionBytesAndCapturesChannelNumbers) {
    FillModule(3, 2);
    // As a signed 16-bit number 0x8001 is below zero, and the module then keeps channel 0 instead
    // of the raw word.
    unit().modules[3][EUModuleWordChannel1] = 0x8001; // negative: no channel
    unit().modules[3][EUModuleWordChannel2] = 3;
    auto module = EUModule::CreateModule(2, 3);
    // Before Initialise the version bytes are unknown and read as -1.
    EXPECT_EQ(module->GetVersionByte(0), -1);
    ASSERT_TRUE(module->Initialise());
    EXPECT_EQ(module->GetChannel1Number(), 0);
    EXPECT_EQ(module->GetChannel2Number(), 3);
    // The three bytes come from three words: byte 0 from the revision word, byte 1 from the type
    // word and byte 2 from the second version word.
    EXPECT_EQ(module->GetVersionByte(0), 0x0A);
    EXPECT_EQ(module->GetVersionByte(1), 0x0C);
    EXPECT_EQ(module->GetVersionByte(2), 0x0B);
    EXPECT_EQ(module->GetRevision(), 0x0A);

    // Once initialised, the module classes do not read again.
    clock.Advance(1s);
    // The second that has just passed makes the cached block stale, so an unchanged request count
    // shows that Initialise itself skips the read.
    const int requests = unit().StatusRequests();
    EXPECT_TRUE(module->Initialise());
    EXPECT_EQ(unit().StatusRequests(), requests);
}

// Each module keeps its own block and age. Module a is read at 0 ms and answers from the cache at
// 5 ms; at 21 ms it must read again, although b has been polled every 4 ms in between.
TEST_F(ModuleTest, ModuleStatusIsCachedFor10MillisecondsPerModule) {
    FillModule(0, 3);
    FillModule(3, 2);
    unit().modules[3][7] = 0x77;
    EUPMTModule a(3);
    EUPEMModule b(0);
    uint32_t word = 0;
    ASSERT_EQ(a.GetStatusWord(7, &word), 0u);
    EXPECT_EQ(word, 0x77u);
    // A null destination is allowed; the call then just brings the status up to date.
    ASSERT_EQ(b.GetStatusWord(7, nullptr), 0u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 3), 1);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 0), 1);

    clock.Advance(5ms);
    ASSERT_EQ(a.GetStatusWord(7, &word), 0u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 3), 1);

    // Polling module b keeps b fresh but never a: a's own block gets old.
    for (int i = 0; i < 4; ++i) {
        clock.Advance(4ms);
        b.GetStatusWord(7, nullptr);
    }
    unit().modules[3][7] = 0x78;
    ASSERT_EQ(a.GetStatusWord(7, &word), 0u);
    EXPECT_EQ(word, 0x78u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 3), 2);

    // A successful command through the module marks its status stale.
    EXPECT_EQ(a.SendCommand(EUCmdSetPMTHV, 3, 100), 0u);
    // No time has passed since the last read, so the third request can only come from the command
    // having marked the block stale.
    ASSERT_EQ(a.GetStatusWord(7, nullptr), 0u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 3), 3);

    // An index outside the block asks nothing.
    EXPECT_EQ(a.GetStatusWord(256, &word), 1u);
    EXPECT_EQ(a.GetStatusWord(-1, &word), 1u);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeModule, 3), 3);
}

// The result is either a count of differing words or, when the packet itself fails, the error code
// in its place, so a caller must tell the two apart.
TEST_F(ModuleTest, EchoCountsTheWordsThatCameBackDifferent) {
    EUPMTModule module(4);
    EXPECT_EQ(module.EchoTest(), 0u); // returned unchanged but for word 0 = 256
    const FakeCall sent = unit().calls.back();
    EXPECT_EQ(sent.code, EUCmdModuleEchoTest);
    EXPECT_EQ(sent.words[EUWordCommand - 1], 4);
    // The three words checked fit one pattern: the high byte of word i is 16 * i + 1 and the low
    // byte one more, both cut to 8 bits. Word 1 is 0x1112, and at word 16 the bytes have wrapped
    // round to 0x0102.
    EXPECT_EQ(sent.words[1], 0x1112);
    EXPECT_EQ(sent.words[2], 0x2122);
    EXPECT_EQ(sent.words[16], 0x0102);

    unit().packetReply = [](uint16_t* words, int32_t) {
        // Word 0 is compared with 256 and not with what was sent, so a 1 there counts. With one
        // flipped bit in word 5 and a cleared word 200 that makes 3.
        words[0] = 1;
        words[5] ^= 1;
        words[200] = 0;
        return 0;
    };
    EXPECT_EQ(module.EchoTest(), 3u);
    unit().packetReply = [](uint16_t*, int32_t) { return int32_t(rc::kEUFailed); };
    EXPECT_EQ(module.EchoTest(), rc::kEUFailed);
}

// Two questions are put, one to the unit and one to the module's status, and a busy answer to
// either is enough. Other errors do not count as busy and put up no message box.
TEST_F(ModuleTest, BusyOnlyWhenTheUnitOrTheModuleAnswersBusy) {
    EUPMTModule module(3);
    EXPECT_FALSE(module.IsBusy());
    EXPECT_EQ(unit().Last(EUCmdReadStatus).p[0], EUStatusModeModule);
    EXPECT_EQ(unit().Last(EUCmdReadStatus).p[1], 3);

    // Busy once and then free, so the second check below finds the unit free and depends on the
    // module's status alone.
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kEUBusy, 0};
    EXPECT_TRUE(module.IsBusy());
    unit().commandResults[EUCmdReadStatus] = {rc::kEUBusy, 0};
    EXPECT_TRUE(module.IsBusy());
    unit().commandResults[EUCmdGetBusyStatus] = {rc::kLinkFailed};
    unit().commandResults[EUCmdReadStatus] = {rc::kEUFailed};
    EXPECT_FALSE(module.IsBusy());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(ModuleTest, ResetsSelfTestsAndFlashKeys) {
    // Hands over the commands recorded since its last use and then clears the record, so each
    // comparison below sees just the calls made directly before it.
    auto sent = [&] {
        std::vector<std::array<int32_t, 4>> out;
        for (const FakeCall& c : unit().CommandsSent())
            out.push_back({int32_t(c.code), c.p[0], c.p[1], c.p[2]});
        unit().calls.clear();
        return out;
    };
    using Sent = std::vector<std::array<int32_t, 4>>;

    EUPMTModule pmt(3);
    EXPECT_EQ(pmt.Reset(), 0u);
    EXPECT_EQ(pmt.SelfTest(), 0u);
    // The one command listed belongs to SelfTest; resetting this module sends nothing.
    EXPECT_EQ(sent(), (Sent{{EUCmdSelfTest, 2, 3, 0}}));

    EUCM1 cm1(1);
    EXPECT_EQ(cm1.Reset(), 0u);
    EXPECT_EQ(cm1.SendFlashKey(), 0u);
    // The list covers both calls above together, and its order matters: the flash key must come
    // directly before the command it unlocks.
    EXPECT_EQ(sent(), (Sent{{EUCmdMotorMoveToCalSwitch, 1, 0, 0},
                            {EUCmdMotorFlashKey, 1, EUFlashKey, 0},
                            {EUCmdMotorRestoreDefaults, 1, 0, 0}}));

    EUKSHUModule kshu(5);
    EXPECT_EQ(kshu.Reset(), 0u);
    EXPECT_EQ(sent(),
              (Sent{{EUCmdKSHUFlashKey, 5, EUFlashKey, 0}, {EUCmdKSHURestoreDefaults, 5, 0, 0}}));

    // A refused key stops the restore.
    unit().commandResults[EUCmdCM2FlashKey] = {rc::kEUBadParameters};
    EUCM2 cm2(6);
    EXPECT_EQ(cm2.RestoreDefaults(), rc::kEUBadParameters);
    // Just the key is in the list: the restore was not sent, and the key's refusal became the
    // answer.
    EXPECT_EQ(sent(), (Sent{{EUCmdCM2FlashKey, 6, EUFlashKey, 0}}));

    EUDSFModule dsf(7);
    EXPECT_EQ(dsf.SendFlashKey(), 0u);
    // For this module the key goes out by itself, with no restore after it.
    EXPECT_EQ(sent(), (Sent{{EUCmdDSFFlashKey, 7, EUFlashKey, 0}}));
}

TEST_F(ModuleTest, ModulatorModulesTellWhetherTheModulatorIsFitted) {
    FillModule(0, 3);
    // The value 2 sets bit 1, which marks the modulator as fitted; the value 1 on the second
    // module below leaves that bit clear.
    unit().modules[0][EUModuleWordModulatorStatus] = 2;
    unit().modules[0][EUModuleWordChannel1] = 4;
    unit().modules[0][EUModuleWordChannel2] = 5;
    auto pem = EUModule::CreateModule(3, 0);
    EXPECT_TRUE(pem->IsPresent());
    EXPECT_TRUE(pem->GetStatusFlagBit1());
    // The channel numbers are there without a call to Initialise, because asking for the module's
    // presence has already read the block.
    EXPECT_EQ(pem->GetChannel1Number(), 4);
    EXPECT_EQ(pem->GetChannel2Number(), 5);

    FillModule(2, 10);
    unit().modules[2][EUModuleWordModulatorStatus] = 1;
    unit().modules[2][EUModuleWordAPDFlags] = 2;
    EUAnalAPDMod apd(2);
    EXPECT_FALSE(apd.GetStatusFlagBit1());
    EXPECT_TRUE(apd.GetAPDFlag());

    // A module whose status cannot be read is not present.
    unit().statusResults = {rc::kEUFailed};
    EUDigiAPDMod missing(8);
    EXPECT_FALSE(missing.IsPresent());
    EXPECT_FALSE(EUModule::CreateModule(4, 1)->IsPresent());
    EXPECT_FALSE(EUModule::CreateModule(2, 1)->GetStatusFlagBit1());
}

TEST_F(ModuleTest, ControlModuleOneKeepsItsWords) {
    FillModule(1, 4);
    // Each word holds its own index plus 1000, so a kept value names its source: 1248 is word 248
    // and 1001 is word 1. The kept order is that of the list, not of the block.
    for (int word : EUCM1CopiedWords)
        unit().modules[1][word] = static_cast<uint16_t>(word + 1000);
    EUCM1 cm1(1);
    ASSERT_EQ(cm1.ReadStatus(), 0u);
    auto kept = cm1.GetKeptWords();
    EXPECT_EQ(kept[0], 1248);
    EXPECT_EQ(kept[25], 1001);
    EXPECT_EQ(unit().StatusRequests(EUStatusModeComms, 0), 0); // the module's block, not the comms
}

// First checks the conversions as plain values without a unit, then how the module sends them.
// Inputs lie on or beyond the limits where it matters: a delay of 12.4 gives 12 and 12.5 gives 13,
// while a laser delay of 0 gives 1 and 30000 gives 24999.
TEST_F(ModuleTest, KVRSettingsAreConvertedAndKeyedAsTheModuleWants) {
    struct Case {
        EUKVRRequest request;
        uint16_t code;
        // The slot is not among these, so element 0 goes out as parameter 1 of the command.
        // Elements a case leaves out are 0 and are checked as 0.
        std::array<int32_t, 5> params;
        // Says whether the flash key must be sent directly before the setting.
        bool key;
    } cases[] = {
        {EUKVRSetPMTHV(1500), EUCmdKVRSetPMTHV, {36490}, false},
        {EUKVRSetPMTHV(-5), EUCmdKVRSetPMTHV, {0}, false},
        {EUKVRSetTriggerSyncLevels(1.77, 16), EUCmdKVRSetTriggerSyncLevels, {0, 255}, true},
        {EUKVRSetTriggerSyncLevels(0, 0), EUCmdKVRSetTriggerSyncLevels, {0, 0}, true},
        {EUKVRSetTriggerSyncLevels(1.0, 1.8), EUCmdKVRSetTriggerSyncLevels, {0, 1}, true},
        {EUKVRSetADCSampling(3.0, 0, 7), EUCmdKVRSetADCSampling, {40, 1, 3}, false},
        {EUKVRSetADCSampling(500.0, 9999, 2), EUCmdKVRSetADCSampling, {2000, 5000, 2}, false},
        {EUKVRSetPulseGenerator(1000.0, 2.4, 1, 1),
         EUCmdKVRSetPulseGenerator,
         {0, 35000, 2, 3},
         true},
        {EUKVRSetLaserTriggerTiming(0, 30000, 0.1, 7000),
         EUCmdKVRSetLaserTriggerTiming,
         {1, 24999, 5, 65535},
         true},
        {EUKVRSetLampTriggerTiming(12.4, 12.5, 0.2, 10),
         EUCmdKVRSetLampTriggerTiming,
         {12, 13, 5, 100},
         true},
        {EUKVRSetFlowFlashDelay(101, 60), EUCmdKVRSetFlowFlashDelay, {51, 50}, true},
        {EUKVRRemoteControl(0xFFFF, 0x1F), EUCmdKVRRemoteControl, {0x7FFF, 0xF}, false},
        {EUKVREnableADC(3, 2, 1, 0), EUCmdKVREnableADC, {1, 0, 1, 0}, false},
        {EUKVRSetLaserSyncExtendedDelay(-3), EUCmdKVRSetLaserSyncExtendedDelay, {1}, true},
        {EUKVRSetTriggerSyncCalibration(1.234, -0.5),
         EUCmdKVRSetTriggerSyncCalibration,
         {123, 0xFFCF},
         true},
        {EUKVRSetShutters(1, 0), EUCmdKVRSetShutters, {1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.code, c.code) << std::hex << c.code;
        // The failure text numbers parameters from 1 with the slot as p1, so request element 0 is
        // reported as p2.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(c.request.p[i], c.params[i]) << std::hex << c.code << " p" << i + 2;
        EXPECT_EQ(c.request.flashKeyFirst, c.key) << std::hex << c.code;
    }

    // A refused key drops the keyed settings, except the trigger levels and
    // the laser timing, which go out anyway.
    EUKVRModule kvr(6);
    unit().commandResults[EUCmdKVRFlashKey] = {rc::kEUFailed};
    // Answers success because the levels themselves were accepted; the refused key is not
    // reported. SetOperationMode below is dropped instead and answers the key's error.
    EXPECT_EQ(kvr.SetTriggerSyncLevels(5, 5), 0u);
    EXPECT_EQ(kvr.SetLaserTriggerTiming(10, 10, 1, 1), 0u);
    EXPECT_EQ(kvr.SetOperationMode(1, 2), rc::kEUFailed);
    EXPECT_EQ(kvr.SetPMTHV(100), 0u);
    // The trigger levels, the laser timing and the operation mode each tried the key; the high
    // voltage did not.
    EXPECT_EQ(unit().Commands(EUCmdKVRFlashKey), 3);
    EXPECT_EQ(unit().Commands(EUCmdKVRSetOperationMode), 0);
    EXPECT_EQ(unit().Last(EUCmdKVRSetPMTHV).p[0], 6);
    EXPECT_EQ(unit().Last(EUCmdKVRSetPMTHV).p[1], 3041);
}

// Reply word i goes to element i for 1 to 250 and element 0 is left alone. EUKVR differs here: it
// puts word 1 into element 0.
TEST_F(ModuleTest, KVRDataBlocksLandFromElementOne) {
    EUKVRModule kvr(6);
    unit().packetReply = [](uint16_t* words, int32_t count) {
        EXPECT_EQ(count, 6);
        // Fills the whole block, including the words that carried the request, so a copy running
        // one word too far or starting one off would show in the values.
        for (int i = 0; i < EUStatusWords; ++i)
            words[i] = static_cast<uint16_t>(i);
        return 0;
    };
    std::array<uint32_t, 251> data{};
    // A marker to show that the read does not touch element 0.
    data[0] = 0xDEAD;
    ASSERT_EQ(kvr.ReadADCData(9, data), 0u);
    const FakeCall sent = unit().calls.back();
    EXPECT_EQ(sent.code, EUCmdKVRReadADCData);
    EXPECT_EQ(sent.words[254], 6);
    EXPECT_EQ(sent.words[253], 9);
    EXPECT_EQ(data[0], 0xDEADu);
    EXPECT_EQ(data[1], 1u);
    EXPECT_EQ(data[250], 250u);
}

} // namespace
