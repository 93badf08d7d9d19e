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
    EUWordCommand = 255, // the request's command word with the result nibble
};

// Words of a module status block (reply to 0x3002, mode 2).
enum : int {
    EUModuleWordTypeVersion1 = 2, // high byte: type code, low byte: version byte 1
    EUModuleWordVersion2 = 3,     // low byte
    EUModuleWordRevision = 4,     // low byte: version byte 0
    EUModuleWordChannel2 = 243,
    EUModuleWordChannel1 = 244,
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
