/*
 * Implements the concrete module types that sit on EUModule. A type that needs words of the status
 * block hands InitialiseOnce or CaptureStatus a callback, which copies them from the block into
 * members; later queries answer from those copies. The modules with stored defaults share
 * EUFlashModule, where a key command has to succeed before the restore command goes out.
 * EUKVRModule builds on that with keyed settings and a packet exchange of its own for ADC data.
 */
#include "eu/EUModuleClasses.h"

#include "eu/EUProtocol.h"

#include <iterator>
#include <mutex>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

} // namespace

// ---------------------------------------------------------------------------
// PMT module

EUPMTModule::EUPMTModule(int slot)
    : EUModule(slot, EUModulePMT, "EUPMT_", "Memory allocation failure in EUPMTModule") {}

bool EUPMTModule::Initialise() {
    return InitialiseOnce([this](const uint16_t* block) { CaptureChannelNumbers(block); });
}

// Sends nothing to the unit and reports success; the modulator, digital PMT and photodiode-array
// types do the same.
ResultCode EUPMTModule::Reset() {
    return rc::kOk;
}

const char* EUPMTModule::GetName() {
    return GetIdText().c_str();
}

bool EUPMTModule::IsPresent() {
    return true;
}

// ---------------------------------------------------------------------------
// Modulator and APD modules

EUModulatorModule::EUModulatorModule(int slot, int typeCode, const char* idPrefix,
                                     const char* allocationMessage)
    : EUModule(slot, typeCode, idPrefix, allocationMessage) {}

// The words are copied because the block is only at hand during the callback.
// EUAnalAPDMod::Capture ends by calling this version, so a word added here is kept for that type
// as well.
void EUModulatorModule::Capture(const uint16_t* block) {
    CaptureChannelNumbers(block);
    m_word180 = block[EUModuleWordModulatorStatus];
    m_word181 = block[EUModuleWordModulator181];
    m_word172 = block[EUModuleWordModulator172];
}

bool EUModulatorModule::Initialise() {
    return InitialiseOnce([this](const uint16_t* block) { Capture(block); });
}

ResultCode EUModulatorModule::Reset() {
    return rc::kOk;
}

const char* EUModulatorModule::GetName() {
    return GetIdText().c_str();
}

// Presence depends on whether the status can be read, unlike the PMT and photodiode-array types,
// which answer true without asking.
bool EUModulatorModule::IsPresent() {
    return IsStatusReadable();
}

// Answers from the captured word, so Initialise is called first to have the capture done. Bit 1 is
// the second lowest: a word of 0x0002 gives true, 0x0001 gives false.
bool EUModulatorModule::GetStatusFlagBit1() {
    Initialise();
    // The mutex is recursive, so a caller that already holds the link lock on this thread can
    // still ask.
    Hold hold(LinkLock());
    return (m_word180 >> 1) & 1u;
}

EUPEMModule::EUPEMModule(int slot)
    : EUModulatorModule(slot, EUModuleAnaloguePEM, "EUPEMModule_",
                        "Memory allocation failure in EUPEMModule") {}

EUDigiPemMod::EUDigiPemMod(int slot)
    : EUModulatorModule(slot, EUModuleDigitalPEM, "EUDigiPemMod_",
                        "Memory allocation failure in EUDigiPemMod") {}

EUDigiAPDMod::EUDigiAPDMod(int slot)
    : EUModulatorModule(slot, EUModuleDigitalAPD, "EUDigiApdMod_",
                        "Memory allocation failure in EUDigiApdMod") {}

EUAnalAPDMod::EUAnalAPDMod(int slot)
    : EUModulatorModule(slot, EUModuleLAAPD, "EUAnalAPDMod",
                        "Memory allocation failure in EUAPDModule") {}

// Takes the one extra flag of this type and leaves the rest to the base version. A flags word of
// 0x0006 shifts to 3 and gives 1; 0x0005 shifts to 2 and gives 0.
void EUAnalAPDMod::Capture(const uint16_t* block) {
    m_apdFlag = (block[EUModuleWordAPDFlags] >> 1) & 1u;
    EUModulatorModule::Capture(block);
}

// ---------------------------------------------------------------------------
// Digital PMT module

EUDigiPMTMod::EUDigiPMTMod(int slot)
    : EUModule(slot, EUModuleDigitalPMT, "EUDigiPMTMod_",
               "Memory allocation failure in EUDigiPMTMod") {}

// The channel numbers and both module words come from the same block, so they belong to one
// reading.
bool EUDigiPMTMod::Initialise() {
    return InitialiseOnce([this](const uint16_t* block) {
        CaptureChannelNumbers(block);
        m_word164 = block[EUModuleWordDigitalPMT2];
        m_word163 = block[EUModuleWordDigitalPMT1];
    });
}

ResultCode EUDigiPMTMod::Reset() {
    return rc::kOk;
}

const char* EUDigiPMTMod::GetName() {
    return GetIdText().c_str();
}

bool EUDigiPMTMod::IsPresent() {
    return IsStatusReadable();
}

// ---------------------------------------------------------------------------
// Photodiode-array module

EUPDAModule::EUPDAModule(int slot) : EUModule(slot) {
    // The base constructor used here takes only the slot, so the type code has to be set
    // separately.
    m_typeCode = EUModulePDA;
}

// The null callback means that this type keeps no words from the block.
bool EUPDAModule::Initialise() {
    return InitialiseOnce(nullptr);
}

ResultCode EUPDAModule::Reset() {
    return rc::kOk;
}

// A literal, because this constructor passes no identifier prefix to the base. The pointer stays
// valid for the whole run.
const char* EUPDAModule::GetName() {
    return "EUPDAModule";
}

bool EUPDAModule::IsPresent() {
    return true;
}

// ---------------------------------------------------------------------------
// Control module 1

EUCM1::EUCM1(int slot)
    : EUModule(slot, EUModuleCM1, "EUCM1_", "Memory allocation error in EUCM1") {}

// Packs scattered block words side by side: m_kept[i] holds the block word whose index is
// EUCM1CopiedWords[i]. Reordering that table therefore changes what each entry of m_kept means,
// and m_kept needs at least as many entries as the table.
void EUCM1::Keep(const uint16_t* block) {
    for (size_t i = 0; i < std::size(EUCM1CopiedWords); ++i)
        m_kept[i] = block[EUCM1CopiedWords[i]];
}

bool EUCM1::Initialise() {
    return InitialiseOnce([this](const uint16_t* block) {
        Keep(block);
        CaptureChannelNumbers(block);
    });
}

// Refreshes the kept words through the same Keep as Initialise, so both fill m_kept in one order.
// The channel numbers are not taken again here.
ResultCode EUCM1::ReadStatus() {
    return CaptureStatus([this](const uint16_t* block) { Keep(block); });
}

// Resetting this module moves motor 1 to its calibration switch. Unlike
// EUMotorBase::MoveToCalSwitch, no wait follows the command.
ResultCode EUCM1::Reset() {
    return SendCommand(EUCmdMotorMoveToCalSwitch, 1);
}

const char* EUCM1::GetName() {
    return GetIdText().c_str();
}

bool EUCM1::IsPresent() {
    return false;
}

// Sends more than the key: once the key is accepted, the restore command for motor 1 follows.
// EUFlashModule::SendFlashKey sends the key alone.
ResultCode EUCM1::SendFlashKey() {
    ResultCode result = SendCommand(EUCmdMotorFlashKey, 1, EUFlashKey);
    if (result != rc::kOk)
        return result;
    return SendCommand(EUCmdMotorRestoreDefaults, 1);
}

// ---------------------------------------------------------------------------
// Modules with flash-kept defaults

EUFlashModule::EUFlashModule(int slot, int typeCode, const char* idPrefix,
                             const char* allocationMessage, uint16_t flashKeyCommand,
                             uint16_t restoreCommand)
    : EUModule(slot, typeCode, idPrefix, allocationMessage), m_flashKeyCommand(flashKeyCommand),
      m_restoreCommand(restoreCommand) {}

bool EUFlashModule::Initialise() {
    return InitialiseOnce(nullptr);
}

// Not a no-op as in the PMT and modulator types: it sends the key and then the restore command.
ResultCode EUFlashModule::Reset() {
    return RestoreDefaults();
}

const char* EUFlashModule::GetName() {
    return GetIdText().c_str();
}

bool EUFlashModule::IsPresent() {
    return false;
}

// The command code is a member set by the constructor, so one body serves the CM2, KSHU, DSF and
// KVR types; the key value is the same for them.
ResultCode EUFlashModule::SendFlashKey() {
    return SendCommand(m_flashKeyCommand, GetSlot(), EUFlashKey);
}

// The key must go first. If it fails, its code is returned and the restore command is not sent.
ResultCode EUFlashModule::RestoreDefaults() {
    ResultCode result = SendFlashKey();
    if (result != rc::kOk)
        return result;
    return SendCommand(m_restoreCommand, GetSlot());
}

EUCM2::EUCM2(int slot)
    : EUFlashModule(slot, EUModuleCM2, "EUCM2_", "Memory allocation error in EUCM2",
                    EUCmdCM2FlashKey, EUCmdCM2RestoreDefaults) {}

EUKSHUModule::EUKSHUModule(int slot)
    : EUFlashModule(slot, EUModuleKSHU, "EUKSHUMODULE_",
                    "Memory allocation failure in EUKSHUModule", EUCmdKSHUFlashKey,
                    EUCmdKSHURestoreDefaults) {}

EUDSFModule::EUDSFModule(int slot)
    : EUFlashModule(slot, EUModuleDSF, "EUDSFModule_", "Memory allocation failure in EUDSFModule",
                    EUCmdDSFFlashKey, EUCmdDSFRestoreDefaults) {}

// ---------------------------------------------------------------------------
// Laser kinetics module

EUKVRModule::EUKVRModule(int slot)
    : EUFlashModule(slot, EUModuleKVR, "EUKVRMODULE_", "Memory allocation failure in EUKVRModule",
                    EUCmdKVRFlashKey, EUCmdKVRRestoreDefaults) {}

// Sends the optional key and then the request's code with its five values. The result is that of
// the second command whenever it goes out; a key failure is returned only when it stops the
// request.
ResultCode EUKVRModule::Send(const EUKVRRequest& request) {
    if (request.flashKeyFirst) {
        ResultCode key = SendFlashKey();
        // The trigger levels and the laser timing go out whatever the key's
        // answer; the other settings need it.
        const bool keyOptional = request.code == EUCmdKVRSetTriggerSyncLevels ||
                                 request.code == EUCmdKVRSetLaserTriggerTiming;
        if (key != rc::kOk && !keyOptional)
            return key;
    }
    const int32_t* p = request.p;
    return SendCommand(request.code, GetSlot(), p[0], p[1], p[2], p[3], p[4]);
}

ResultCode EUKVRModule::ReadADCData(int block, std::span<uint32_t, 251> data) {
    uint16_t words[EUStatusWords] = {};
    // The request is laid out downwards from the command word: the slot one word below it, the
    // block number two below.
    words[EUWordCommand] = EUCmdKVRReadADCData;
    words[EUWordCommand - 1] = static_cast<uint16_t>(GetSlot());
    words[EUWordCommand - 2] = static_cast<uint16_t>(block);
    int32_t count = 6;
    // The same array carries the request out and the answer back.
    ResultCode result = ExchangePacket(words, &count);
    // The copy starts at index 1, so data[0] keeps what the caller put there and data[1] gets
    // words[1]. On failure data is left untouched.
    if (result == rc::kOk)
        for (size_t i = 1; i < data.size(); ++i)
            data[i] = words[i];
    return result;
}
