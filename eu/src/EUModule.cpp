/*
 * Gives the module classes their shared base: a cached status block, command sending, self and
 * echo tests, and a factory that maps type codes to classes. Status reads go through
 * ReadStatusBlock, which asks the unit only when the copy in m_status is stale or too old, and
 * CaptureStatus then lets a derived class decode that copy. The link lock guards the copy and the
 * flags around it but is released during the status request itself. A command that succeeds marks
 * the copy stale, so the next query sees its effect.
 */
#include "eu/EUModule.h"

#include "eu/EUModuleClasses.h"
#include "eu/EUProtocol.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// Several getters called within this time share one status request.
constexpr std::chrono::milliseconds kModuleCacheAge{10};

using Hold = std::lock_guard<std::recursive_mutex>;

// The echo pattern: 0x0102, 0x1112, 0x2122, ... repeating every 16 words.
uint16_t EchoWord(int i) {
    // Word 17 has n = 1 and gives 0x0102 + 0x10 + 0x1000 = 0x1112. The largest, at n = 15, is
    // 0xF1F2, so the sum fits in 16 bits.
    const int n = i % 16;
    return static_cast<uint16_t>(0x0102 + 0x10 * n + 0x1000 * n);
}

// Slot -1 stands for the comms unit, which has its own status mode and is sent with slot number 0.
int StatusMode(int slot) {
    return slot == -1 ? EUStatusModeComms : EUStatusModeModule;
}
int StatusSlot(int slot) {
    return slot == -1 ? 0 : slot;
}

template <class Module> std::unique_ptr<EUModule> Make(int slot) {
    // A failed allocation gives none; an exception from the constructor
    // passes on, the memory released.
    return std::unique_ptr<EUModule>(new (std::nothrow) Module(slot));
}

} // namespace

EUModule::EUModule(int slot) : m_slot(slot) {}

EUModule::EUModule(int slot, int typeCode, const char* idPrefix, const char* allocationMessage)
    : m_typeCode(typeCode), m_slot(slot) {
    // Running out of memory while building the id text is reported as a runtime_error with the
    // caller's message; other exceptions pass through.
    try {
        m_idText = std::string(idPrefix) + std::to_string(slot);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(allocationMessage);
    }
}

EUModule::~EUModule() = default;

// ---------------------------------------------------------------------------
// Status

ResultCode EUModule::ReadStatusBlock() {
    support::Clock& clock = support::SystemClock();
    {
        Hold hold(LinkLock());
        const auto now = clock.Now();
        // The first call starts the age at zero, so at that point m_stale alone decides whether
        // the unit is asked.
        if (!m_timeStarted) {
            m_lastRead = now;
            m_timeStarted = true;
        }
        if (now - m_lastRead > kModuleCacheAge)
            m_stale = true;
        if (!m_stale)
            return rc::kOk;
    }
    // The answer goes into a local block because the lock is not held during the request. m_status
    // is replaced under the lock and only on success, so a failed read leaves the old words and
    // the stale mark, and the next call asks again.
    uint16_t block[EUStatusWords] = {};
    ResultCode result = RequestStatusBlock(StatusMode(m_slot), StatusSlot(m_slot), block);
    if (result == rc::kOk) {
        Hold hold(LinkLock());
        std::copy(std::begin(block), std::end(block), m_status);
        m_stale = false;
        m_lastRead = clock.Now();
    }
    return result;
}

// A null word is allowed and simply tests whether the status can be read, as IsStatusReadable
// does. An index out of range fails before the unit is asked.
ResultCode EUModule::GetStatusWord(int index, uint32_t* word) {
    if (index < 0 || index >= EUStatusWords)
        return rc::kFailed;
    ResultCode result = EUModule::ReadStatusBlock();
    if (result == rc::kOk && word) {
        Hold hold(LinkLock());
        *word = m_status[index];
    }
    return result;
}

// One word carries two things: 0x0503 in the type word means version byte 3 here and type 5 in
// Initialise, which takes the high byte.
void EUModule::SetVersionBytes(const uint16_t* block) {
    m_version[0] = block[EUModuleWordRevision] & 0xFF;
    m_version[1] = block[EUModuleWordTypeVersion1] & 0xFF;
    m_version[2] = block[EUModuleWordVersion2] & 0xFF;
}

// False means either a failed read or a type code of 0. The version bytes are stored in the second
// case too.
bool EUModule::Initialise() {
    if (EUModule::ReadStatusBlock() != rc::kOk)
        return false;
    Hold hold(LinkLock());
    SetVersionBytes(m_status);
    m_typeCode = m_status[EUModuleWordTypeVersion1] >> 8;
    return m_typeCode != 0;
}

void EUModule::RenewVersionBytes() {
    // Initialise overwrites m_typeCode with what the unit reports, so the code this object already
    // has is kept aside and put back.
    const int type = m_typeCode;
    EUModule::Initialise();
    m_typeCode = type;
}

bool EUModule::InitialiseOnce(const std::function<void(const uint16_t* block)>& capture) {
    {
        Hold hold(LinkLock());
        if (m_initialised)
            return true;
    }
    if (EUModule::ReadStatusBlock() != rc::kOk)
        return false;
    Hold hold(LinkLock());
    // The lock was released for the status read, so another thread may have finished in between.
    // This second test makes sure that capture runs only once. An empty capture is allowed here.
    if (m_initialised)
        return true;
    SetVersionBytes(m_status);
    if (capture)
        capture(m_status);
    m_initialised = true;
    return true;
}

// The callback runs with the link lock held and sees the shared block directly, so it must copy
// what it needs and not keep the pointer. It also runs when the cached block was new enough, and
// it must not be empty.
ResultCode EUModule::CaptureStatus(const std::function<void(const uint16_t* block)>& capture) {
    ResultCode result = EUModule::ReadStatusBlock();
    if (result == rc::kOk) {
        Hold hold(LinkLock());
        capture(m_status);
    }
    return result;
}

void EUModule::CaptureChannelNumbers(const uint16_t* block) {
    auto number = [](uint16_t word) {
        // Read as signed, 0xFFFF is -1, and any negative number is stored as channel 0.
        const auto value = static_cast<int16_t>(word);
        return value < 0 ? 0 : static_cast<int>(value);
    };
    m_channel1 = number(block[EUModuleWordChannel1]);
    m_channel2 = number(block[EUModuleWordChannel2]);
}

void EUModule::MarkStatusStale() {
    Hold hold(LinkLock());
    m_stale = true;
}

// A failed read also gives 0, so 0 does not prove that the unit reported that revision.
int EUModule::GetRevision() {
    uint32_t word = 0;
    if (GetStatusWord(EUModuleWordRevision, &word) != rc::kOk)
        return 0;
    return static_cast<int>(word & 0xFF);
}

bool EUModule::IsStatusReadable() {
    return GetStatusWord(EUModuleWordRevision, nullptr) == rc::kOk;
}

// Returns the bytes stored at the last initialisation without reading the unit; -1 marks an index
// outside 0 to 2.
int EUModule::GetVersionByte(int which) const {
    if (which < 0 || which > 2)
        return -1;
    Hold hold(LinkLock());
    return m_version[which];
}

const char* EUModule::GetModuleTypeName() const {
    return EUModuleTypeName(m_typeCode);
}

int EUModule::GetChannel1Number() {
    return m_channel1;
}

int EUModule::GetChannel2Number() {
    return m_channel2;
}

bool EUModule::GetStatusFlagBit1() {
    return false;
}

// ---------------------------------------------------------------------------
// Commands

ResultCode EUModule::SendCommand(int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                 int32_t p5, int32_t p6) {
    ResultCode result = EUDevice3::SendCommand(code, p1, p2, p3, p4, p5, p6);
    // Without this, a query within the cache age would still return the state from before the
    // command. A failed command leaves the copy as it was.
    if (result == rc::kOk)
        MarkStatusStale();
    return result;
}

ResultCode EUModule::Reset() {
    return EUComms::SystemReset();
}

ResultCode EUModule::SelfTest() {
    // Sent without the link lock: the binding may ask the user meanwhile.
    return EUModule::SendCommand(EUCmdSelfTest, StatusMode(m_slot), StatusSlot(m_slot));
}

// Returns an error code if the exchange fails, and otherwise the number of words that came back
// wrong, so 0 means a perfect echo.
ResultCode EUModule::EchoTest() {
    uint16_t words[EUStatusWords];
    uint16_t sent[EUStatusWords];
    for (int i = 0; i < EUStatusWords; ++i)
        words[i] = EchoWord(i);
    words[EUWordCommand] = m_slot == -1 ? EUCmdEchoTest : EUCmdModuleEchoTest;
    words[EUWordCommand - 1] = static_cast<uint16_t>(StatusSlot(m_slot));
    // The exchange overwrites words, so the comparison needs its own copy, taken after the command
    // and slot have been filled in.
    std::copy(std::begin(words), std::end(words), sent);

    int32_t count = EUStatusWords;
    ResultCode result = ExchangePacket(words, &count);
    if (result != rc::kOk)
        return result;
    // Word 0 of the answer must hold the packet length instead of the value sent, so it is checked
    // apart from the rest.
    ResultCode differing = words[0] == EUStatusWords ? 0 : 1;
    for (int i = 1; i < EUStatusWords; ++i)
        if (words[i] != sent[i])
            ++differing;
    return differing;
}

bool EUModule::IsBusy() {
    // Neither query asks the user anything, so the lock may be held.
    Hold hold(LinkLock());
    // Only kEUBusy counts as busy; any other error reads as idle. The comms unit has no module
    // status to ask for, so slot -1 stops after this first query.
    if (SendCommandNoRetry(EUCmdGetBusyStatus) == rc::kEUBusy)
        return true;
    return m_slot != -1 &&
           SendCommandNoRetry(EUCmdReadStatus, EUStatusModeModule, m_slot) == rc::kEUBusy;
}

// ---------------------------------------------------------------------------
// Factory

std::unique_ptr<EUModule> EUModule::CreateModule(int type, int slot) {
    // The caller owns the module. Null comes back for a type without a class here and also when
    // memory runs out.
    switch (type) {
    case EUModulePMT:
        return Make<EUPMTModule>(slot);
    case EUModuleAnaloguePEM:
        return Make<EUPEMModule>(slot);
    case EUModuleCM1:
        return Make<EUCM1>(slot);
    // Both type codes are served by the same class, so the type code alone does not tell which
    // class a module has.
    case EUModuleCM2:
    case EUModuleStirrer:
        return Make<EUCM2>(slot);
    case EUModuleKSHU:
        return Make<EUKSHUModule>(slot);
    case EUModulePDA:
        return Make<EUPDAModule>(slot);
    case EUModuleDSF:
        return Make<EUDSFModule>(slot);
    case EUModuleLAAPD:
        return Make<EUAnalAPDMod>(slot);
    case EUModuleKVR:
        return Make<EUKVRModule>(slot);
    case EUModuleDigitalPEM:
        return Make<EUDigiPemMod>(slot);
    case EUModuleDigitalAPD:
        return Make<EUDigiAPDMod>(slot);
    case EUModuleDigitalPMT:
        return Make<EUDigiPMTMod>(slot);
    default:
        return nullptr; // comms modules and unknown codes
    }
}
