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
