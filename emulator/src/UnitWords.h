// The emulated electronics unit's vocabulary: the command codes it answers,
// the words of its register file, and the words of the comms and module
// status images in the layout the control program reads. Words marked
// "32-bit" hold a value low word first in that word and the next.
#pragma once

#include <cstdint>

namespace koralsim {

// Words of a request, a reply and a status image.
constexpr int kWords = 256;
// Module slots of the unit.
constexpr int kSlots = 10;
// A word that reads as -1 (an empty slot record, an output that is off).
constexpr uint16_t kNone = 0xFFFF;

// The command word keeps the unit number in bits 12..15; the unit ignores
// bits 8..11, where a reply carries its result.
constexpr uint16_t kCommandMask = 0xF0FF;
constexpr int kResultShift = 8;

// ---- Command codes ---------------------------------------------------------
// eu/tests/EmulatorWordsTest.cpp holds every code named here (and the status
// words below) to the control program's protocol table; a new name goes there
// too.

struct Cmd {
    // Codes 0x3000..0x30FF (unit 3).
    static constexpr uint16_t First = 0x3000;
    static constexpr uint16_t Last = 0x30FF;

    // Unit-wide commands.
    static constexpr uint16_t SystemReset = 0x3000;
    static constexpr uint16_t SelfTest = 0x3001;   // p1 = status mode, p2 = slot
    static constexpr uint16_t ReadStatus = 0x3002; // p1 = status mode, p2 = slot
    static constexpr uint16_t EchoTest = 0x3003;
    static constexpr uint16_t CommsSetDIO = 0x3004;
    static constexpr uint16_t CalibrateZeroOffsets = 0x300B;
    static constexpr uint16_t SetTriggerMode = 0x300D;
    static constexpr uint16_t SetACEnables = 0x300E;
    static constexpr uint16_t SetSamplePeriod = 0x300F;
    static constexpr uint16_t StartPMTAcquisition = 0x3010;
    static constexpr uint16_t StopAcquisition = 0x3011;
    static constexpr uint16_t ModuleEchoTest = 0x3014;
    static constexpr uint16_t HVShutdown = 0x3015;
    static constexpr uint16_t StoreSerialNumber = 0x3016;
    // Answered with result 1; no name in the command table.
    static constexpr uint16_t Unnamed3017 = 0x3017;

    // DC side of detector channel p1.
    static constexpr uint16_t SetPMTHV = 0x3005;
    static constexpr uint16_t SetPMTOffset = 0x3006;
    static constexpr uint16_t SetPMTFilter = 0x3007;
    static constexpr uint16_t StartAutoPM1 = 0x3008;
    static constexpr uint16_t StartAutoPM2 = 0x3009;
    static constexpr uint16_t AutoPMResults = 0x300A;
    static constexpr uint16_t SetAGC = 0x300C;
    static constexpr uint16_t SetPMTModuleDIO = 0x3012;
    static constexpr uint16_t SetTrims = 0x3013; // p2: 1 DC trim, 2 AC gain trim
    static constexpr uint16_t AutoPMResults3 = 0x30A6;
    static constexpr uint16_t PhotodiodeControl = 0x30A7;

    // Stepper motor p1.
    static constexpr uint16_t MotorFlashKey = 0x301A;
    static constexpr uint16_t MotorRestoreDefaults = 0x301B;
    static constexpr uint16_t MotorSetModeAndSpeeds = 0x301C;
    static constexpr uint16_t MotorSetBacklash = 0x301D;
    static constexpr uint16_t MotorSetCurrents = 0x301E;
    static constexpr uint16_t MotorMove = 0x301F;
    static constexpr uint16_t MotorMoveToCalSwitch = 0x3020;
    static constexpr uint16_t MotorSetCalValue = 0x3021;
    static constexpr uint16_t MotorSetCalToCurrent = 0x3022;
    static constexpr uint16_t MotorChangeCurrentPosition = 0x3023;
    static constexpr uint16_t MotorSetDIO = 0x3024;
    static constexpr uint16_t MotorSetLimitCount = 0x3025;

    // AC side of detector channel p1.
    static constexpr uint16_t SetACGain = 0x3028;
    static constexpr uint16_t SetPEMAmplitude = 0x3029;
    static constexpr uint16_t SetDemodulatorFrequency = 0x302A;
    static constexpr uint16_t ChannelFlashKey = 0x302B; // p2 = channel kind, p3 = key
    static constexpr uint16_t SetDemodulatorOffsetTrims = 0x302C;
    static constexpr uint16_t Set50kHzPhase = 0x302D;
    static constexpr uint16_t Set100kHzPhase = 0x302E;
    static constexpr uint16_t SetDemodulatorTestMode = 0x302F;
    static constexpr uint16_t SetACLPFilter = 0x3030;
    static constexpr uint16_t SetACTestDAC = 0x3031;

    // Control module 2 / stirrer module in slot p1 (0x3037..0x3046).
    static constexpr uint16_t CM2FlashKey = 0x3037;
    static constexpr uint16_t CM2RestoreDefaults = 0x3038;
    static constexpr uint16_t SetDCMotorSupply = 0x3039;
    static constexpr uint16_t SetDCMotorModes = 0x303A;
    static constexpr uint16_t SetDCMotorDirection = 0x303B;
    static constexpr uint16_t SetPWMSolenoidSupply = 0x303C;
    static constexpr uint16_t SetStirrerSpeed = 0x3046;

    // K-SHU module in slot p1 (0x304B..0x3060).
    static constexpr uint16_t KFlashKey = 0x304B;
    static constexpr uint16_t KRestoreDefaults = 0x304C;
    static constexpr uint16_t KSetPWMSupply = 0x304D;
    static constexpr uint16_t KSetPWMModes = 0x304E;
    static constexpr uint16_t KSetPWMEnables = 0x304F;
    static constexpr uint16_t KSetDIO = 0x3050;
    static constexpr uint16_t KSwitchLamp = 0x3051;
    static constexpr uint16_t KTransducerTestMode = 0x3052;
    static constexpr uint16_t KSetTimer1 = 0x3053;
    static constexpr uint16_t KSetTimer2 = 0x3054;
    static constexpr uint16_t KSetTimersOffTime = 0x3056;
    static constexpr uint16_t KSetPostTriggerDelay = 0x3057;
    static constexpr uint16_t KEnableTimers = 0x3058;
    static constexpr uint16_t KStartTimers = 0x3059;
    static constexpr uint16_t KSetDelay1 = 0x305A;
    static constexpr uint16_t KSetDelay2 = 0x305B;
    static constexpr uint16_t KSetDelay3 = 0x305C;
    static constexpr uint16_t KSetDelay4 = 0x305D;
    static constexpr uint16_t KSetDelaysOffTime = 0x305E;
    static constexpr uint16_t KEnableDelays = 0x305F;
    static constexpr uint16_t KStartDelays = 0x3060;

    // PDA module in slot p1 (0x3064..0x306C).
    static constexpr uint16_t PDAFlashKey = 0x3064;
    static constexpr uint16_t PDARestoreDefaults = 0x3065;
    static constexpr uint16_t PDAStartAcquisition = 0x3066;
    static constexpr uint16_t SetPDAModuleDIO = 0x306C;

    // Avalanche-photodiode channel p1.
    static constexpr uint16_t SetAPDBiasMode = 0x3087;
    static constexpr uint16_t SetAPDDarkCurrent = 0x3088;
    static constexpr uint16_t AutoZeroDarkCurrent = 0x3089;

    // KVR module in slot p1 (0x308E..0x30A1).
    static constexpr uint16_t KVRFlashKey = 0x308E;
    static constexpr uint16_t KVRSetPulseGenerator = 0x30A1;

    // Answered with result 4; no name in the command table.
    static constexpr uint16_t Unnamed30B0 = 0x30B0;
    static constexpr uint16_t GetBusyStatus = 0x30FD;
    // p1 = type code of the module to program, p2 = block number.
    static constexpr uint16_t DownloadMainProgram = 0x30FF;
};

// Status modes of SelfTest and ReadStatus (p1).
struct StatusMode {
    static constexpr uint32_t All = 0;
    static constexpr uint32_t Comms = 1;
    static constexpr uint32_t Module = 2;
};

// Module type codes (high byte of a module's type word).
struct ModuleType {
    static constexpr int PMT = 2;
    static constexpr int AnaloguePEM = 3;
    static constexpr int CM1 = 4;
    static constexpr int KSHU = 6;
    static constexpr int LAAPD = 10;
    static constexpr int DigitalPEM = 13;
    static constexpr int DigitalAPD = 14;
    static constexpr int DigitalPMT = 15;
};

// Kinds of a module's channels (nibbles of a slot record's kind word, and a
// module's own channel kind words).
struct ChannelKind {
    static constexpr int DC = 1;
    static constexpr int AC = 2;
    static constexpr int KSHUTransducer = 3;
    static constexpr int DigitalAC = 4;
    static constexpr int DigitalPMT = 6;
};

// ---- Register file ---------------------------------------------------------

// A request is right-aligned in the 256-word register file; the reply is the
// whole file.
struct RegWord {
    static constexpr int Length = 0;    // reply: 256
    static constexpr int Command = 255; // command word; a reply's result in bits 8..11
    // Parameter i (1..6): p1 at word 254 down to p6 at word 249.
    static constexpr int Param(int i) { return Command - i; }

    // AutoPM results reply.
    static constexpr int AutoPMSignal = 253;
    static constexpr int AutoPMHV = 252;

    // Busy status reply: a count, then that many state words.
    static constexpr int BusyCount = 1;
    static constexpr int BusyStateFirst = 2;
    static constexpr int BusyStateLast = 4;

    // Program download block (fills the whole file).
    static constexpr int BlockCheck = 0; // XOR of words 1..254
    static constexpr int BlockCheckedFirst = 1;
    static constexpr int BlockCheckedLast = 254;
    static constexpr int BlockLength = 1;      // data words, 1..251
    static constexpr int BlockNumber = 253;    // p2
    static constexpr int BlockDataFirst = 252; // data from here down to
    static constexpr int BlockDataLast = 2;
};

// ---- Status images ---------------------------------------------------------

// Words common to the comms image and every module image.
struct ImageWord {
    static constexpr int Length = 0; // 256 in every reply
    // Identity words 1..5: word 2 high byte the type code, low byte version
    // byte 1; word 3 low byte version byte 2; word 4 low byte the revision.
    static constexpr int IdentityFirst = 1;
    static constexpr int IdentityLast = 5;
    static constexpr int TypeVersion1 = 2;
    static constexpr int Version2 = 3;
    static constexpr int Revision = 4;
};

// The comms image (ReadStatus, mode Comms).
struct CommsWord : ImageWord {
    static constexpr int ModuleType = 4; // high byte: comms module type
    static constexpr int ACEnables = 121;
    static constexpr int TriggerMode = 170;
    static constexpr int SamplePeriod = 171; // tenths of a microsecond
    // Flags the accessory devices read (bit 0: the accessory is fitted).
    static constexpr int AccessoryFlags = 172;
    static constexpr int SelfTestFirst = 173;
    static constexpr int SelfTestLast = 178;
    static constexpr int RackTemperature = 183;
    // Temperature inputs 0..5 in words 194 down to 189.
    static constexpr int TemperatureInput(int i) { return 194 - i; }
    static constexpr int SystemTemperature1 = 190; // input 4
    static constexpr int SystemTemperature2 = 189; // input 5
    static constexpr int BootedModules = 201;      // bit i = slot i
    static constexpr int InstalledModules = 202;
    // Unit-wide words the control program copies without reading them; the
    // emulated unit reports the start values of a real one.
    static constexpr int Unread167 = 167;
    static constexpr int UnreadFirst179 = 179;
    static constexpr int UnreadLast182 = 182;
    static constexpr int Unread187 = 187;
    static constexpr int Unread188 = 188;

    // The record of module slot s: five words from SlotRecord(s) up to the
    // type word; the first is not read.
    static constexpr int SlotRecord(int slot) { return 248 - 5 * slot; }
    static constexpr int SlotChannelKinds(int slot) { return 249 - 5 * slot; }
    static constexpr int SlotChannelNumbers(int slot) { return 250 - 5 * slot; }
    static constexpr int SlotType2(int slot) { return 251 - 5 * slot; }
    static constexpr int SlotType(int slot) { return 252 - 5 * slot; }
};

// Words common to the module images (ReadStatus, mode Module).
struct ModuleWord : ImageWord {
    // Words a detector channel's attachment clears, by module channel.
    static constexpr int Channel1ClearedFirst = 196;
    static constexpr int Channel1ClearedLast = 202;
    static constexpr int Channel1MoreClearedFirst = 211;
    static constexpr int Channel1MoreClearedLast = 218;
    static constexpr int Channel2ClearedFirst = 203;
    static constexpr int Channel2ClearedLast = 210;
    // Presence words (the control program reads 0xFFFF as absent).
    static constexpr int Channel2Presence = 228;
    static constexpr int Channel1Presence = 229;
    static constexpr int OutputsLast = 232; // outputs end here in every module
    static constexpr int Channel2Filter = 235;
    static constexpr int Channel1Filter = 236;
    static constexpr int Channel2Kind = 239;
    static constexpr int Channel1Kind = 240;
    static constexpr int Channel2Number = 243; // detector or motor number
    static constexpr int Channel1Number = 244;
    static constexpr int TrimsFirst = 245;
};

// Status words of one DC detector channel in its module's image.
struct DCChannelWords {
    int trim, agc, filter, offset, hv, hvEcho, resultsRead;
    int autoPM; // AutoPM p5, p4 and p3 in three words from here
    int dio;
    int autoPMComplete;
};

// The PMT module image.
struct PmuWord : ModuleWord {
    static constexpr DCChannelWords Channel1{166, 168, 170, 172, 174, 183, 184, 185, 220, 182};
    static constexpr DCChannelWords Channel2{165, 167, 169, 171, 173, 176, 177, 178, 219, 175};
    // Further words cleared with channel 2.
    static constexpr int Channel2MoreClearedFirst = 189;
    static constexpr int Channel2MoreClearedLast = 195;
    static constexpr int OutputsFirst = 226;
    static constexpr int TrimsLast = 248;
};

// The analogue PEM module image: channel 1 the DC side, channel 2 the AC
// side of its detector.
struct PemWord : ModuleWord {
    static constexpr DCChannelWords DCChannel{183, 184, 186, 187, 188, 190, 191, 192, 220, 189};
    static constexpr int APDMode = 170;
    static constexpr int TestMode = 173;
    static constexpr int OffsetTrims = 174;
    static constexpr int Phase100kHz = 176;
    static constexpr int Phase50kHz = 177;
    static constexpr int Frequency = 178; // bit 0 and bit 1
    static constexpr int Amplitude = 179;
    static constexpr int ModulatorStatus = 180; // 2 when a PEM is fitted
    static constexpr int GainTrim = 182;
    static constexpr int GainCode = 185;
    static constexpr int OutputsFirst = 225;
    static constexpr int TrimsLast = 250;
};

// Offsets of a motor's 21 status words from its block.
struct MotorWord {
    static constexpr int LimitCount = 0;
    static constexpr int Flags = 1;       // bit 0: at target
    static constexpr int Calibration = 2; // 32-bit
    static constexpr int ToGo = 4;        // 32-bit, target minus position
    static constexpr int Target = 6;      // 32-bit
    static constexpr int Position = 8;    // 32-bit
    static constexpr int CurrentOption = 10;
    static constexpr int IdleCurrent = 11;
    static constexpr int RunningCurrent = 12;
    static constexpr int BacklashTimeout = 13; // 32-bit
    static constexpr int BacklashCount = 15;   // 32-bit
    static constexpr int Acceleration = 17;
    static constexpr int UnprofiledSpeed = 18;
    static constexpr int ProfiledSpeed = 19;
    static constexpr int Mode = 20;
};

// The control module 1 image: two motor blocks.
struct Cm1Word : ModuleWord {
    static constexpr int Motor1Block = 198;
    static constexpr int Motor2Block = 169;
    static constexpr int Motor2DIO = 219;
    static constexpr int Motor1DIO = 220;
    static constexpr int Outputs[] = {226, 227, 230, 231, 232};
    static constexpr int TrimsLast = 248;
};

// The K-SHU module image. Times are 32-bit; a timer or delay block holds the
// off time in its first two words and the on time in the next two.
struct KWord : ModuleWord {
    static constexpr int OffTime = 0; // within a timer or delay block
    static constexpr int OnTime = 2;
    // The self-test record: module id, six raw supply counts, eleven test
    // words (0xFFFF passed).
    static constexpr int SelfTestModuleId = 140;
    static constexpr int SelfTestSupplies = 141;
    static constexpr int SelfTestResults = 147;
    static constexpr int SelfTestResultCount = 11;
    static constexpr int Status = 166; // bit 2: connected, bit 3: transducer
    static constexpr int Lamp = 167;   // 17 on, 2 off
    static constexpr int DIOMasked = 168;
    static constexpr int DIO = 169;
    static constexpr int DelayEnables = 171;
    static constexpr int DelaysOffTime = 174;
    static constexpr int Delay4 = 176;
    static constexpr int Delay3 = 180;
    static constexpr int Delay2 = 184;
    static constexpr int Delay1 = 188;
    static constexpr int TimerEnables = 194;
    static constexpr int PostTriggerDelay = 197;
    static constexpr int TimersOffTime = 201;
    static constexpr int Timer2 = 203;
    static constexpr int Timer1 = 207;
    static constexpr int PWMDutyCycle2 = 211;
    static constexpr int PWMTime2 = 213;
    static constexpr int PWMDutyCycle1 = 214;
    static constexpr int PWMTime1 = 216;
    static constexpr int PWMModes = 219;
    static constexpr int PWMSupplyVoltage = 220;
    static constexpr int OutputsFirst = 222;
    static constexpr int TrimsLast = 250;
    // Copied by the control program with the channel numbers as the
    // module's identity; reads 4 once a status has been read.
    static constexpr int Identity = 251;
    static constexpr int Temperature = 252; // temperature code
};

} // namespace koralsim
