#pragma once
// The electronics unit's vocabulary: command codes and their display names,
// how the first parameters of a command address a module, channel or motor,
// the unit result nibble, the flash key, the status requests, and the words of
// the comms and module status blocks that the control program reads.

#include "koral/CardInterface.h"

#include <cstdint>
#include <span>

// ---------------------------------------------------------------------------
// Commands

// One entry of the command table.
struct EUCommandName {
    uint16_t code;
    const char* name;
};

// The 136 named commands in code order. Two names occur twice (0x3006/0x3007
// and 0x300A/0x30A6); they are distinct commands.
std::span<const EUCommandName> EUCommandTable();

// The display name of a command code, or null for a code without a name.
const char* EUCommandText(uint32_t code);

// Codes the rest of the program sends by name.
enum : uint16_t {
    EUCmdSystemReset = 0x3000,
    EUCmdSelfTest = 0x3001,
    EUCmdReadStatus = 0x3002,
    EUCmdEchoTest = 0x3003,
    EUCmdCommsSetDIO = 0x3004,
    EUCmdSetSamplePeriod = 0x300F,
    EUCmdStartPMTAcquisition = 0x3010,
    EUCmdStopAcquisition = 0x3011,
    EUCmdModuleEchoTest = 0x3014,
    EUCmdHVShutdown = 0x3015,
    EUCmdPDAStartAcquisition = 0x3066,
    EUCmdGetBusyStatus = 0x30FD,

    // Detector channels: p1 = the detector number.
    EUCmdSetPMTHV = 0x3005,
    EUCmdSetPMTOffset = 0x3006,
    EUCmdSetPMTFilter = 0x3007, // shares its table name with 0x3006
    EUCmdStartAutoPM2 = 0x3009,
    EUCmdAutoPMResults = 0x300A,
    EUCmdCalibrateZeroOffsets = 0x300B,
    EUCmdSetAgcEnables = 0x300C,
    EUCmdSetACSubchannelEnables = 0x300E,
    EUCmdSetGainOffsetTrims = 0x3013,
    EUCmdSetACSignalGain = 0x3028,
    EUCmdSetDemodulationFrequency = 0x302A,
    EUCmdChannelFlashKey = 0x302B, // p2 = channel kind, p3 = flash key
    EUCmdSetDemodulatorOffsetTrims = 0x302C,
    EUCmdSet50kHzPhaseAngle = 0x302D,
    EUCmdSet100kHzPhaseAngle = 0x302E,
    EUCmdEnableDemodulatorTestMode = 0x302F,
    EUCmdSetACLowPassFilter = 0x3030,
    EUCmdSetACTestDAC = 0x3031,
    EUCmdDigitalAutoPMResults = 0x30A6,

    // Module flash keys, restores and resets.
    EUCmdMotorFlashKey = 0x301A,
    EUCmdMotorRestoreDefaults = 0x301B,
    EUCmdMotorMoveToCalSwitch = 0x3020,
    EUCmdCM2FlashKey = 0x3037,
    EUCmdCM2RestoreDefaults = 0x3038,
    EUCmdKSHUFlashKey = 0x304B,
    EUCmdKSHURestoreDefaults = 0x304C,
    EUCmdDSFFlashKey = 0x3070,
    EUCmdDSFRestoreDefaults = 0x3071,

    // Laser kinetics (KVR) module: p1 = the module slot.
    EUCmdKVRFlashKey = 0x308E,
    EUCmdKVRRestoreDefaults = 0x308F,
    EUCmdKVRSetPMTHV = 0x3090,
    EUCmdKVRSetTriggerSyncLevels = 0x3091,
    EUCmdKVRSetLaserTriggerTiming = 0x3092,
    EUCmdKVRSetLampTriggerTiming = 0x3093,
    EUCmdKVRSetLaser2TriggerTiming = 0x3094,
    EUCmdKVRSetFlowFlashDelay = 0x3095,
    EUCmdKVRSetOperationMode = 0x3096,
    EUCmdKVRSetShutters = 0x3097,
    EUCmdKVREnableADC = 0x3098,
    EUCmdKVRSetADCSampling = 0x3099,
    EUCmdKVRReadADCData = 0x309A,
    EUCmdKVRStartPulseSequence = 0x309B,
    EUCmdKVRRemoteControl = 0x309C,
    EUCmdKVRSetTriggerSyncCalibration = 0x309D,
    EUCmdKVRSetSlowFlashSource = 0x309E,
    EUCmdKVRSetLaserSyncExtendedDelay = 0x309F,
    EUCmdKVRSetTriggerSyncInverted = 0x30A0,
    EUCmdKVRSetPulseGenerator = 0x30A1,

    // Answered by the unit but not in the command table; the service pages
    // send it.
    EUCmdUnnamed30B0 = 0x30B0,
};

// What the first parameter (p1) of a command selects.
enum class EUCommandTarget {
    Unknown,         // no such command
    Unit,            // unit-wide command; p1 is its own parameter (0 without one)
    StatusMode,      // 0x3001/0x3002: p1 = mode (0 all, 1 comms module, 2 one module), p2 = slot
    ModuleSlot,      // 0x3014 module echo: p1 = slot 0..9
    SerialNumber,    // 0x3016: p1 = 0 or 1, p2 = slot 0..9
    DetectorChannel, // DC or high-voltage side of detector channel p1 (0..9)
    ACChannel,       // AC (demodulating) side of detector channel p1 (0..9)
    APDChannel,      // avalanche-photodiode channel p1 (1..9)
    Motor,           // motor number p1
    CM2Slot,         // slot of the control module 2 or stirrer module
    KSHUSlot,        // slot of the K-SHU module
    PDASlot,         // slot of the photodiode-array module
    DSFSlot,         // slot of the DSF module
    KVRSlot,         // slot of the KVR module
    ModuleType,      // 0x30FE/0x30FF: p1 = type code of the module to program, p2 = block
};

EUCommandTarget EUCommandTargetOf(uint32_t code);

// The commands that unlock a module's flash memory for writing carry this key
// as the parameter after the slot, channel or motor number (for 0x302B after
// the channel kind). The unit refuses such a command with any other value.
bool EUIsFlashKeyCommand(uint32_t code);
inline constexpr uint16_t EUFlashKey = ZIRVAN_FLASH_KEY;

// ---------------------------------------------------------------------------
// Results

// The card result of a reply's command word (word 255): 0 for a result
// nibble 0, else 0x10000000 + nibble.
uint32_t EUResultFromReplyWord(uint16_t commandWord);

// ---------------------------------------------------------------------------
// Status requests and blocks

inline constexpr int EUUnit = 3;          // the unit number of every request
inline constexpr int EUStatusWords = 256; // words of a status block or packet
inline constexpr int EUStatusRequestLength = 3;
inline constexpr int EUSlotCount = 10;

enum : int {
    EUStatusModeAll = 0,
    EUStatusModeComms = 1,
    EUStatusModeModule = 2,
};

// Module type codes (high byte of a slot record's type word).
enum EUModuleType : int {
    EUModuleComms = 1,
    EUModulePMT = 2,
    EUModuleAnaloguePEM = 3,
    EUModuleCM1 = 4,
    EUModuleCM2 = 5,
    EUModuleKSHU = 6,
    EUModulePDA = 7,
    EUModuleDSF = 8,
    EUModuleStirrer = 9,
    EUModuleLAAPD = 10,
    EUModuleUSBComms = 11,
    EUModuleKVR = 12,
    EUModuleDigitalPEM = 13,
    EUModuleDigitalAPD = 14,
    EUModuleDigitalPMT = 15,
};

// The display name of a module type; "Unknown Module" for any other code.
const char* EUModuleTypeName(int type);

// Kinds of a module's channels (slot record word 249 - 5i).
enum : int {
    EUChannelNone = 0,
    EUChannelDC = 1,
    EUChannelAC = 2,
    EUChannelKSHUTransducer = 3,
    EUChannelDigitalAC = 4,
    EUChannelDigitalPMT = 6,
};

// Words of the comms status block (reply to 0x3002, mode 1).
enum : int {
    EUCommsWordLength = 0,
    EUCommsWordModuleType = 4, // high byte: comms module type, low byte: revision
    EUCommsWordExtra = 147,    // read when the comms module type is 11
    EUCommsWordUnitFirst = 166,
    EUCommsWordSamplePeriod = 171, // tenths of a microsecond
    EUCommsWordRackTemperature = 183,
    EUCommsWordSystemTemperature2 = 189,
    EUCommsWordSystemTemperature1 = 190,
    EUCommsWordUnitLast = 202,
    EUCommsWordBootedModules = 201,
    EUCommsWordInstalledModules = 202,
    EUCommsWordACEnables = 121, // AC sub-channel enables
    EUCommsWordUnit166 = 166,   // read by the device objects
    EUCommsWordUnit172 = 172,   // bit 0: a stirrer is fitted
    EUWordCommand = 255,        // the request's command word with the result nibble
};

// The 48 comms status words each comms object copies on every status read
// (EUComms::ReadStatus), in the order of the copy.
inline constexpr int EUCommsCopiedWords[48] = {
    202, 201, 200, 199, 198, 194, 193, 192, 191, 190, 189, 188, 187, 186, 185, 184,
    183, 182, 181, 180, 179, 178, 177, 176, 175, 174, 173, 172, 171, 170, 169, 168,
    167, 166, 153, 152, 147, 146, 145, 143, 142, 5,   4,   3,   2,   1,   121, 0,
};

// Words of a module status block (reply to 0x3002, mode 2).
enum : int {
    EUModuleWordTypeVersion1 = 2, // high byte: type code, low byte: version byte 1
    EUModuleWordVersion2 = 3,     // low byte
    EUModuleWordRevision = 4,     // low byte: version byte 0
    EUModuleWordChannel2 = 243,
    EUModuleWordChannel1 = 244,
    EUModuleWordDigitalPMT1 = 163,     // kept by the digital PMT module object
    EUModuleWordDigitalPMT2 = 164,     // kept by the digital PMT module object
    EUModuleWordAPDFlags = 171,        // bit 1 kept by the analogue APD module object
    EUModuleWordModulator172 = 172,    // kept by the APD and PEM module objects
    EUModuleWordModulatorStatus = 180, // bit 1: the modulator is fitted
    EUModuleWordModulator181 = 181,    // kept by the APD and PEM module objects
};

// The 26 module status words a control module 1 object keeps, in its order.
inline constexpr int EUCM1CopiedWords[26] = {
    248, 247, 246, 245, 244, 243, 240, 239, 232, 231, 230, 229, 228,
    227, 226, 220, 219, 218, 199, 189, 170, 168, 4,   3,   2,   1,
};

// ---------------------------------------------------------------------------
// Detector channel words of a module status block
//
// Module channel 0 and module channel 1 of a module each have a block of
// words; a DC channel class reads one of the maps below, chosen by the
// module channel that carries its detector. A word of -1 does not exist for
// that class.

inline constexpr int EUNoWord = -1;

struct EUDCChannelWords {
    int detectorNumber;   // the detector number carried (0 = none)
    int typeWord;         // the channel's kind (EUChannel*)
    int electronicFilter; // the electronic filter setting
    int presence;         // 0xFFFF: absent (or self test passed)
    int autoPMSignal;     // signed 16-bit; digital PMT: the high part (x 4)
    int autoPMSignalLow;  // digital PMT: the low part of the 18-bit signal
    int autoPMComplete;   // non-zero: the AutoPM ended
    int hv;               // HV, 1000/65536 V per count
    int offset;           // offset, 10/65536 V per count
    int filter;           // filter read back
    int agc;              // AGC word read back
    int trims;            // gain high byte, offset low byte; 12-bit offset on digital modules
    int gainTrim;         // 12-bit gain trim on digital modules
};

// The DC channel of a PMT module (type 2), module channel 0 and 1.
inline constexpr EUDCChannelWords EUPMTChannelWords[2] = {
    {244, 240, 236, 229, 184, EUNoWord, 182, 174, 172, 170, 168, 166, EUNoWord},
    {243, 239, 235, 228, 177, EUNoWord, 175, 173, 171, 169, 167, 165, EUNoWord},
};
// The DC channel of a PEM module (types 3 and 13): module channel 0 only.
// The digital module's gain trim word is not mapped; it reads 0.
inline constexpr EUDCChannelWords EUPEMDCChannelWords = {244, 240, 236, 229, 191, EUNoWord, 189,
                                                         188, 187, 186, 184, 183, EUNoWord};
// The DC channel of an APD module (types 10 and 14): module channel 0 only.
inline constexpr EUDCChannelWords EUAPDDCChannelWords = {244, 240, 236, 229, 191, EUNoWord, 189,
                                                         188, 187, 186, 184, 183, 160};
// A channel of a digital PMT module (type 15), module channel 0 and 1.
inline constexpr EUDCChannelWords EUDigitalPMTChannelWords[2] = {
    {244, 240, 236, 229, 186, 185, 183, 174, 172, EUNoWord, EUNoWord, 170, 168},
    {243, 239, 235, 228, 178, 177, 175, 173, 171, EUNoWord, EUNoWord, 169, 167},
};

// The reply to the AutoPM results packet (0x300A, or 0x30A6 on a digital PMT
// module).
enum : int {
    EUAutoPMReplySignal = 253,     // signed 16-bit signal
    EUAutoPMReplyHV = 252,         // HV word
    EUAutoPMReplySignalHigh = 253, // digital PMT: signal = high x 4 + low, 18 bits
    EUAutoPMReplySignalLow = 252,
    EUAutoPMReplyDigitalHV = 251,
    EUAutoPMPacketWords = 6, // words 250..255 go out
};

// The AC channel of a PEM or APD module: always module channel 1.
enum : int {
    EUACWordDetectorNumber = 243,
    EUACWordType = 239,
    EUACWordElectronicFilter = 235,
    EUACWordStateValue = 228, // presence, and the modulator self-test word
    EUACWordFeedingHV = 188,  // HV of the detector that feeds the channel
    EUACWordSignalGain = 185,
    EUACWordTrims = 182, // analogue: gain high byte, offset low byte; digital: 12-bit offset
    EUACWordMode = 180,  // modulator status: 2 attached
    EUACWordDemodulationFrequency = 178, // bits 0 and 1
    EUACWord50kHzPhase = 177,            // tenths of a degree
    EUACWord100kHzPhase = 176,           // tenths of a degree
    EUACWordDemodulatorOffsetTrims = 174,
    EUACWordDemodulatorTestMode = 173,
    EUACWordDigitalStatus1 = 163,
    EUACWordGainTrimDigital = 159, // 12-bit gain trim
    EUACWordDigitalStatus2 = 156,
};

// The record of module slot 0..9 in the comms status block.
inline constexpr int EUSlotTypeWord(int slot) {
    return 252 - 5 * slot;
}
inline constexpr int EUSlotTypeWord2(int slot) {
    return 251 - 5 * slot;
}
inline constexpr int EUSlotChannelNumberWord(int slot) {
    return 250 - 5 * slot;
}
inline constexpr int EUSlotChannelKindWord(int slot) {
    return 249 - 5 * slot;
}

// Nibble of channel 1 or 2 in a channel-number or channel-kind word.
inline constexpr int EUChannelNibble(uint16_t word, int channel) {
    return channel == 2 ? (word >> 4) & 0xF : word & 0xF;
}

// A slot record decoded from a comms status block of EUStatusWords words.
struct EUSlotRecord {
    int type;           // high byte of the type word
    int channelNumber1; // detector or motor number, 0 = none
    int channelNumber2;
    int channelKind1; // EUChannel* kinds
    int channelKind2;
};
// slot must be 0..9; a slot outside reads as all zero.
EUSlotRecord EUReadSlotRecord(const uint16_t* commsBlock, int slot);

// Temperature status words: degrees = word x 0.048828125 - 100.
inline constexpr double EUTemperatureFromWord(uint16_t word) {
    return word * 0.048828125 - 100.0;
}

// 2 to the power n, exact wherever a double can hold the result.
double PowerOfTwo(int32_t n);

// ---------------------------------------------------------------------------
// APD, photoelastic modulator, photodiode array and acquisition devices

enum : uint16_t {
    // Unit-wide: p1 = 1 for trigger modes 0, 2 and 3, 0 for trigger mode 1.
    EUCmdSetTriggerMode = 0x300D,
    // p1 = the AC detector number of the PEM's module, p2 = amplitude word.
    EUCmdSetPEMAmplitude = 0x3029,
    // PDA module: p1 = slot, p2 = value, p3 = settings bank (EUPDABank*).
    EUCmdPDAFlashKey = 0x3064, // p2 = the flash key
    EUCmdSetPDAScanPeriod = 0x3068,
    EUCmdSetPDAIntegrationPeriod = 0x3069,
    EUCmdSetPDAGain = 0x306A,
    EUCmdSetPDAOffset = 0x306B,
    // APD sensor: p1 = the module's first detector number.
    EUCmdSetAPDBiasMode = 0x3087,    // p2 = mode, p3 = bias word
    EUCmdSetAPDDarkCurrent = 0x3088, // p2 = dark-current word
    EUCmdAPDAutoZero = 0x3089,       // p2 = HV word, p3 = time word (20 ms units)
};

// Comms status words the acquisition device reads.
enum : int {
    // Non-zero: the DC channel of a digital APD module cannot be a frame
    // column (the acquisition counts it as one channel too many).
    EUCommsWordDigitalAPDDC = 120,
    EUCommsWordTriggerMode = 170, // 1: trigger mode 0, else trigger mode 1
};
// Bits 0..2 of comms word EUCommsWordACEnables: the AC sub-channels enabled.
inline constexpr uint16_t EUACEnableMask = 0x7;

// The APD sensor's words in a module status block, by module type.
struct EUAPDWords {
    int temperature;     // analogue: (word - 2048) x 0.048828125 degrees C
    int temperatureHigh; // digital: high 16 bits of the 24-bit code
    int temperatureLow;  // digital: low byte of the 24-bit code
    int darkCurrent;
    int bias;
    int biasMode;
    int flags; // EUAPDFlag* bits
};
inline constexpr EUAPDWords EUAnalogueAPDWords = {252, EUNoWord, EUNoWord, 168, 169, 170, 171};
inline constexpr EUAPDWords EUDigitalAPDWords = {252, 141, 140, 152, 153, 154, 155};
enum : uint32_t {
    EUAPDFlagOverload = 0x1,
    EUAPDFlagUnipolar = 0x2, // unipolar dark-current mode
    EUAPDFlagLocked = 0x4,   // bias changes refused, bipolar dark-current scale
};
// The APD bias modes of EUCmdSetAPDBiasMode.
enum : int {
    EUAPDBiasOff = 0,
    EUAPDBiasPresent = 1, // the bias word the module holds
    EUAPDBiasSet = 2,     // the bias word sent
};

// The modulator's words in a PEM or APD module status block.
enum : int {
    EUPEMWordAmplitude = 179, // 10/131072 V per count
    EUPEMWordStatus = 180,    // EUPEMStatusRunning, bit 0 error, bit 1 fitted
    EUPEMWordMode = 227,
    EUPEMWord251 = 251,
    EUPEMWord252 = 252, // kept by the APD module's PEM
};
inline constexpr uint32_t EUPEMStatusRunning = 2;
inline constexpr uint32_t EUPEMStatusError = 0x1;
inline constexpr uint32_t EUPEMStatusFitted = 0x2;

// Words of a PDA module status block.
enum : int {
    EUPDAWordAcquiring = 215,         // 1 while the module acquires
    EUPDAWordArraySizeCode = 216,     // 1, 2, 3: 256, 512, 1024 points
    EUPDAWordOffset = 217,            // signed, 5/65536 V per count
    EUPDAWordGain = 218,              // gain in the high byte
    EUPDAWordIntegrationPeriod = 219, // 20 us units
    EUPDAWordScanPeriod = 220,        // 43.8784 us units
};
// The settings bank a PDA setting command addresses (its p3).
enum : int {
    EUPDABankNormal = 0,
    EUPDABankFast = 1,
};

// ---------------------------------------------------------------------------
// Stepper motors, attenuator, sample handling units, laser kinetics module
// and stirrer
//
// Motor commands address a motor by its number (p1), not by its module slot.
// The K-SHU, stirrer and KVR commands take the module slot as p1.

enum : uint16_t {
    EUCmdMotorSetModeAndSpeeds = 0x301C, // mode byte, profiled, unprofiled, acceleration, single
    EUCmdMotorSetBacklash = 0x301D,      // count low, high, time-out low, high, single
    EUCmdMotorSetCurrents = 0x301E,      // running, idle, option, 0, single
    EUCmdMotorMove = 0x301F,             // position low, high
    EUCmdMotorSetCalValue = 0x3021,      // value low, high
    EUCmdMotorSetCalToCurrent = 0x3022,
    EUCmdMotorChangeCurrentPosition = 0x3023, // position low, high
    EUCmdMotorSetDIO = 0x3024,                // value, bit 15 set to apply
    EUCmdMotorSetLimitCount = 0x3025,

    EUCmdSetStirrerSpeed = 0x3046, // speed << 8

    // K-SHU timers and delays: 32-bit times go high half first.
    EUCmdKSHUSetTimerBase = 0x3052, // + timer 1 or 2
    EUCmdKSHUSetTimer1 = 0x3053,    // on high, on low, off high, off low
    EUCmdKSHUSetTimer2 = 0x3054,
    EUCmdKSHUSetTimersAllOffTime = 0x3056, // high, low
    EUCmdKSHUSetPostTriggerDelay = 0x3057, // high, low
    EUCmdKSHUEnableTimers = 0x3058,
    EUCmdKSHUStartTimers = 0x3059,
    EUCmdKSHUSetDelayBase = 0x3059, // + delay 1..4
    EUCmdKSHUSetDelay1 = 0x305A,    // on high, on low, off high, off low
    EUCmdKSHUSetDelay2 = 0x305B,
    EUCmdKSHUSetDelay3 = 0x305C,
    EUCmdKSHUSetDelay4 = 0x305D,
    EUCmdKSHUSetDelaysAllOffTime = 0x305E, // high, low
    EUCmdKSHUEnableDelays = 0x305F,
    EUCmdKSHUStartDelays = 0x3060,
};

// The 21 status words of one motor channel, as offsets from the channel's
// base word. 32-bit values hold the low half first.
enum : int {
    EUMotorWordLimitCount = 0,
    EUMotorWordFlags = 1,
    EUMotorWordCalValue = 2,        // 32-bit
    EUMotorWordMove = 4,            // 32-bit: 0 when no move is outstanding
    EUMotorWordTarget = 6,          // 32-bit
    EUMotorWordCurrentPosition = 8, // 32-bit
    EUMotorWordCurrentOption = 10,
    EUMotorWordIdleCurrent = 11,
    EUMotorWordRunningCurrent = 12,
    EUMotorWordBacklashTimeout = 13, // 32-bit
    EUMotorWordBacklashCount = 15,   // 32-bit
    EUMotorWordAcceleration = 17,
    EUMotorWordUnprofiledSpeed = 18,
    EUMotorWordProfiledSpeed = 19,
    EUMotorWordMode = 20,
    EUMotorWordCount = 21,
};

// Base words of the motor channels: the first and second channel of a
// control module 1 (whose words 244 and 243 hold their motor numbers), and
// the single motor of a USB comms module (in the comms status block).
enum : int {
    EUCM1Motor1Base = 198,
    EUCM1Motor2Base = 169,
    EUCM1WordMotorErrors = 168, // module-wide motor error count
    EUUSBMotorBase = 122,
};

// Motor mode word bits.
enum : uint32_t {
    EUMotorModeStepMask = 0x03, // 2^mode microsteps per full step
    EUMotorModeBit2 = 0x04,     // sent as 0 when all settings are applied
    EUMotorModeProfiling = 0x08,
    EUMotorModeBacklash = 0x10,
    EUMotorModeBacklashDecreasing = 0x20, // set: compensate when decreasing
    EUMotorModeCalibration = 0x40,
    EUMotorModeEnabled = 0x80,
};

// Motor status flag bits.
enum : uint32_t {
    EUMotorFlagReady = 0x01, // motion complete
    EUMotorFlagAtCalSwitch = 0x02,
    EUMotorFlagAtLimit = 0x04,
    EUMotorFlagError = 0x08,
    EUMotorFlagBit16 = 0x10,
};

// Motor currents travel as codes of 4.88 (current units) each, 0..255.
// (Positions are step counts 0..Motor::kMaxRawPosition.)
inline constexpr double EUMotorCurrentStep = 4.88;
inline constexpr int EUMotorMaxCurrentCode = 255;
inline constexpr int EUMotorDIOApply = 0x8000;

// Words of a K-SHU module status block. 32-bit times hold the low half in
// the lower-numbered word.
enum : int {
    EUKSHUWordSelfTestModuleId = 140, // the self-test record: module id,
    EUKSHUWordSelfTestSupplies = 141, // six raw supply counts,
    EUKSHUWordSelfTestResults = 147,  // eleven test words (0xFFFF passed)
    EUKSHUWordStatus = 166,       // bit 2: unit present; bit 3: transducer / timer state
    EUKSHUWordDelayEnables = 171, // bits 0..2
    EUKSHUWordDelaysAllOff = 174, // 32-bit
    EUKSHUWordDelay4Off = 176,    // 32-bit; on time at 178
    EUKSHUWordDelay3Off = 180,    // 32-bit; on time at 182
    EUKSHUWordDelay2Off = 184,    // 32-bit; on time at 186
    EUKSHUWordDelay1Off = 188,    // 32-bit; on time at 190
    EUKSHUWordTrigger = 192,      // bit 0: trigger state
    EUKSHUWordTimerEnables = 194, // bits 0, 1, 4
    EUKSHUWordPostTrigger = 197,  // 32-bit
    EUKSHUWordTimersAllOff = 201, // 32-bit
    EUKSHUWordTimer2Off = 203,    // 32-bit; on time at 205
    EUKSHUWordTimer1Off = 207,    // 32-bit; on time at 209
    EUKSHUWordTemperature = 252,  // (word - 2048) x 0.048828125 degrees C
    EUKSHUOnTimeAfterOff = 2,     // a timer's or delay's on time follows its off time
};
enum : uint32_t {
    EUKSHUStatusPresent = 0x04,
    EUKSHUStatusTransducer = 0x08,
    EUKSHUTimerEnableMask = 0x13,
    EUKSHUDelayEnableMask = 0x07,
};
// The off-time word of K-SHU timer 1..2 and delay 1..4.
inline constexpr int EUKSHUTimerOffWord(int timer) {
    return timer == 1 ? EUKSHUWordTimer1Off : EUKSHUWordTimer2Off;
}
inline constexpr int EUKSHUDelayOffWord(int delay) {
    return EUKSHUWordDelay1Off - 4 * (delay - 1);
}
// Temperature words of the K-SHU module and of the SSC inputs: degrees C =
// (word - 2048) x 0.048828125.
inline constexpr double EUCentredTemperatureFromWord(double word) {
    return (word - 2048.0) * 0.048828125;
}

// Comms status word 172: the steady-state cell (SSC), VR5000 and stirrer
// accessory flags.
enum : uint32_t {
    EUAccessoryPresent = 0x01, // SSC unit (also read by the stirrer)
    EUAccessorySwitch = 0x02,  // the lid switch
    EUAccessoryTrigger = 0x04, // trigger input, active when clear
};
// The six 12-bit SSC temperature inputs: input i in comms word 194 - i.
inline constexpr int EUSSCTemperatureWord(int input) {
    return 194 - input;
}
inline constexpr int EUSSCInputCount = 6;

// Words of a control module 2 or stirrer module block.
enum : int {
    EUStirrerWordSpeed = 170,  // the set speed (speed << EUStirrerSpeedShift)
    EUStirrerWordActual = 171, // the actual speed
};
inline constexpr int EUStirrerSpeedShift = 8; // speeds travel in the high byte

// The KVR module status words a laser kinetics device copies, in order
// (word 182 is kept doubled).
struct EUWordRange {
    int first, last;
};
inline constexpr EUWordRange EUKVRCopiedRanges[4] = {
    {168, 203}, {205, 220}, {223, 232}, {245, 252}};
inline constexpr int EUKVRCopiedCount = 70;
inline constexpr int EUKVRWordDoubled = 182;
inline constexpr int EUKVRADCPacketWords = 6; // words 250..255 go out
inline constexpr int EUKVRADCWords = 250;     // reply words 1..250
