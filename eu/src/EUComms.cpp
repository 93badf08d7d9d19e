/*
 * Reads the comms module's status block over the link and sends commands that concern the whole
 * unit. All EUComms objects share one CommsState, so a block fetched through one object serves the
 * others until it ages out or is marked stale. ReadStatusBlock refreshes that block, ReadStatus
 * also copies selected words into the object, and Initialise decodes the module types and masks
 * once per process. Shared fields are accessed under the link lock, which the status refresh
 * releases while its request is under way.
 */
#include "eu/EUComms.h"

#include "eu/EUProtocol.h"
#include "eu/OCDevice.h"

#include "support/Clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Status requests cross a slow link; devices that read unit-wide values
// within one user action share one request.
constexpr std::chrono::milliseconds kCommsCacheAge{25};

// In tenths of a microsecond the limits are 65 and 65535, the latter being the largest value a
// 16-bit status word can hold.
constexpr double kMinSamplePeriod = 6.5;    // microseconds
constexpr double kMaxSamplePeriod = 6553.5; // microseconds

// Process-wide comms state, guarded by the link lock. Allocated once and
// never freed, so that it outlives every thread that may still call in.
struct CommsState {
    uint16_t block[EUStatusWords] = {};
    // Starts true so that the first read goes to the link.
    bool stale = true;
    bool timeStarted = false;
    support::Clock::TimePoint lastRead{};
    bool initialised = false;
    uint32_t installed = 0;
    uint32_t booted = 0;
    int moduleTypes[EUSlotCount] = {};
    // Stays -1 until Initialise has succeeded.
    int commsType = -1;
    // Stays -1 unless the comms module is the USB type.
    int extraWord = -1;
    bool periodKnown = false;
    // In microseconds; it matches the unit only while periodKnown is true.
    double period = 0.0;
};

CommsState& State() {
    // C++ initialises a local static once even when threads race here, so callers may fetch the
    // state before taking the lock.
    static CommsState* state = new CommsState;
    return *state;
}

using Hold = std::lock_guard<std::recursive_mutex>;

} // namespace

EUComms::EUComms() {
    Hold hold(LinkLock());
    // This affects every object: the next status read by any of them goes to the link.
    State().stale = true;
}

EUComms::~EUComms() = default;

void EUComms::ResetProcessState() {
    Hold hold(LinkLock());
    // Assigning in place keeps references already obtained from State() valid; the next Initialise
    // reads the unit again.
    State() = CommsState{};
}

// ---------------------------------------------------------------------------
// Link access

ResultCode EUComms::RequestStatusBlock(int mode, int slot, uint16_t* block) {
    int32_t count = EUStatusRequestLength;
    ResultCode result = StatusRequest(EUCmdReadStatus, mode, slot, block, &count);
    if (result == rc::kEUBusy) {
        SleepMs(1);
        // The count is passed by address, so it is set again before the second and last try.
        count = EUStatusRequestLength;
        result = StatusRequest(EUCmdReadStatus, mode, slot, block, &count);
    }
    return result;
}

ResultCode EUComms::ExchangePacket(uint16_t* words, int32_t* count) {
    OCDevice* link = Link();
    return link ? link->Packet(words, EUStatusWords, count) : rc::kKoralInit;
}

uint16_t EUComms::CommsWord(int word) {
    Hold hold(LinkLock());
    // The index is not checked; it must lie within 0 to EUStatusWords - 1.
    return State().block[word];
}

// ---------------------------------------------------------------------------
// Status

ResultCode EUComms::ReadStatusBlock() {
    CommsState& s = State();
    support::Clock& clock = support::SystemClock();
    {
        Hold hold(LinkLock());
        const auto now = clock.Now();
        // Without this the first age would be measured from the clock's zero point.
        if (!s.timeStarted) {
            s.lastRead = now;
            s.timeStarted = true;
        }
        // A block exactly 25 ms old is still served; only an older one is fetched again.
        if (now - s.lastRead > kCommsCacheAge)
            s.stale = true;
        if (!s.stale)
            return rc::kOk;
    }
    // The reply goes into a local buffer because the lock is not held during the request. A failed
    // request thus leaves the last good block untouched and stale, and two threads may both find
    // it stale and both ask.
    uint16_t block[EUStatusWords] = {};
    ResultCode result = RequestStatusBlock(EUStatusModeComms, 0, block);
    if (result == rc::kOk) {
        Hold hold(LinkLock());
        std::copy(std::begin(block), std::end(block), s.block);
        s.stale = false;
        // The time is taken after the reply, so a slow request does not use up the block's 25 ms.
        s.lastRead = clock.Now();
    }
    return result;
}

ResultCode EUComms::ForceStatusUpdate() {
    {
        Hold hold(LinkLock());
        State().stale = true;
    }
    // The qualified call stays with this class's version, whatever a derived class defines.
    return EUComms::ReadStatus();
}

ResultCode EUComms::ReadStatus() {
    ResultCode result = EUComms::ReadStatusBlock();
    if (result != rc::kOk)
        return result;
    Hold hold(LinkLock());
    const uint16_t* block = State().block;
    // Copied under one lock, so the words all come from the same block; after a failed read the
    // object keeps its earlier copy.
    for (size_t i = 0; i < std::size(EUCommsCopiedWords); ++i)
        m_copy[i] = block[EUCommsCopiedWords[i]];
    return rc::kOk;
}

uint16_t EUComms::GetCopiedStatusWord(int word) const {
    const auto* at = std::find(std::begin(EUCommsCopiedWords), std::end(EUCommsCopiedWords), word);
    // A word outside the copied list reads as 0, which cannot be told from a copied 0.
    if (at == std::end(EUCommsCopiedWords))
        return 0;
    return m_copy[at - std::begin(EUCommsCopiedWords)];
}

const uint16_t* EUComms::GetStatusBlock() {
    // Hold the link lock for as long as the pointer is read, since a refresh on another thread
    // overwrites the same array.
    return State().block;
}

bool EUComms::Initialise() {
    CommsState& s = State();
    {
        Hold hold(LinkLock());
        if (s.initialised)
            return true;
    }
    // Nothing is remembered from a failed read; the next call tries again.
    if (EUComms::ReadStatus() != rc::kOk)
        return false;

    Hold hold(LinkLock());
    // Checked again because another thread may have finished while the lock was released for the
    // read.
    if (s.initialised)
        return true;
    const uint16_t* block = s.block;
    // The type is the high byte: a word of 0x0203 gives type 2.
    s.commsType = block[EUCommsWordModuleType] >> 8;
    s.extraWord = s.commsType == EUModuleUSBComms ? block[EUCommsWordExtra] : -1;
    s.booted = block[EUCommsWordBootedModules];
    s.installed = block[EUCommsWordInstalledModules];
    // Bit n of the mask stands for slot n. With a mask of 0x0005 slots 0 and 2 get the type from
    // their status word, while slot 1 gets 0.
    for (int slot = 0; slot < EUSlotCount; ++slot)
        s.moduleTypes[slot] = (s.installed >> slot) & 1u ? block[EUSlotTypeWord(slot)] >> 8 : 0;
    s.initialised = true;
    return true;
}

bool EUComms::IsPresent() {
    return Initialise();
}

uint32_t EUComms::GetInstalledModules() {
    // A failed read also yields 0, so callers cannot tell it from a unit without modules.
    if (!EUComms::Initialise())
        return 0;
    Hold hold(LinkLock());
    return State().installed;
}

uint32_t EUComms::GetBootedModules() {
    if (!EUComms::Initialise())
        return 0;
    Hold hold(LinkLock());
    return State().booted;
}

bool EUComms::IsModuleInstalled(int slot) {
    if (slot < 0 || slot >= EUSlotCount)
        return false;
    // This does not initialise anything: before the first successful Initialise the mask is 0 and
    // every slot counts as empty.
    Hold hold(LinkLock());
    return (State().installed >> slot) & 1u;
}

int EUComms::GetModuleType(int slot) {
    if (!IsModuleInstalled(slot))
        return 0;
    Hold hold(LinkLock());
    int type = State().moduleTypes[slot];
    // A type outside the known range is reported as 0, the same as an empty slot.
    return type >= EUModuleComms && type <= EUModuleDigitalPMT ? type : 0;
}

const char* EUComms::GetName() {
    return "EUComms";
}

int EUComms::GetCommsModuleType() const {
    Hold hold(LinkLock());
    return State().commsType;
}

int EUComms::GetExtraCommsWord() const {
    Hold hold(LinkLock());
    return State().extraWord;
}

// ---------------------------------------------------------------------------
// Unit-wide commands

ResultCode EUComms::Reset() {
    return SystemReset();
}

ResultCode EUComms::SystemReset() {
    return SendCommand(EUCmdSystemReset);
}

ResultCode EUComms::LinkReserved1() {
    return GetCommsModuleType() == EUModuleComms ? rc::kOk : EUDevice3::LinkReserved1();
}

ResultCode EUComms::SelfTest() {
    return SendCommand(EUCmdSelfTest, EUStatusModeComms);
}

ResultCode EUComms::EchoTest() {
    uint16_t words[EUStatusWords] = {};
    words[EUWordCommand] = EUCmdEchoTest;
    // Word 0 carries the packet length out and is the only word compared in the reply.
    words[0] = EUStatusWords;
    int32_t count = EUStatusWords;
    ResultCode result = ExchangePacket(words, &count);
    if (result != rc::kOk)
        return result;
    return words[0] == EUStatusWords ? rc::kOk : rc::kFailed;
}

ResultCode EUComms::SetDIO(int bit, bool state) {
    // bit & 3 is bit modulo 4 for negative bits too.
    return SendCommand(EUCmdCommsSetDIO, 0x8000 + ((state ? 1 : 0) << (bit & 3)));
}

ResultCode EUComms::CalibrateZeroOffsets() {
    return SendCommand(EUCmdCalibrateZeroOffsets);
}

ResultCode EUComms::StopAcquisition() {
    return SendCommand(EUCmdStopAcquisition);
}

ResultCode EUComms::SetHVShutdown(uint8_t on) {
    // Any non-zero value is sent as 1.
    return SendCommand(EUCmdHVShutdown, on ? 1 : 0);
}

ResultCode EUComms::SendCommand30B0() {
    return SendCommandNoRetry(EUCmdUnnamed30B0);
}

bool EUComms::IsBusy() {
    // The query asks nothing of the user, so it may hold the lock and cannot
    // interleave with another thread's status refresh.
    Hold hold(LinkLock());
    // Every answer but kOk counts as busy, including a link failure, so the sample period calls
    // below then refuse with kFailed.
    return SendCommandNoRetry(EUCmdGetBusyStatus) != rc::kOk;
}

// ---------------------------------------------------------------------------
// Sample period

double EUComms::GetCachedSamplePeriod() {
    Hold hold(LinkLock());
    // Answers from memory without asking the unit, whether or not the period is still known.
    return State().period;
}

ResultCode EUComms::SetSamplePeriod(double microseconds) {
    if (EUComms::IsBusy())
        return rc::kFailed;
    {
        Hold hold(LinkLock());
        // Forgotten before the range check and the command, so after a refused or failed change
        // GetSamplePeriod reads the status instead of trusting the old value.
        State().periodKnown = false;
    }
    // Written so that NaN is refused as well.
    if (!(microseconds >= kMinSamplePeriod && microseconds <= kMaxSamplePeriod))
        return rc::kAcqBadSamplePeriod;
    // Adding 0.5 before the cast rounds to the nearest tenth: 12.34 becomes 123.9 and is sent as
    // 123.
    const auto tenths = static_cast<int32_t>(microseconds * 10.0 + 0.5); // 65..65535
    ResultCode result = SendCommand(EUCmdSetSamplePeriod, tenths);
    if (result == rc::kEUBusy) {
        SleepMs(1);
        result = SendCommand(EUCmdSetSamplePeriod, tenths);
    }
    if (result == rc::kOk) {
        Hold hold(LinkLock());
        State().periodKnown = true;
        // The period as requested is kept, not the rounded one, so after 12.34 the getter returns
        // 12.34.
        State().period = microseconds;
    }
    return result;
}

ResultCode EUComms::GetSamplePeriod(double* microseconds) {
    if (EUComms::IsBusy())
        return rc::kFailed;
    {
        Hold hold(LinkLock());
        // The busy check above comes first, so even a known period is withheld while the unit is
        // busy.
        if (State().periodKnown) {
            if (microseconds)
                *microseconds = State().period;
            return rc::kOk;
        }
    }
    ResultCode result = EUComms::ReadStatus();
    if (result == rc::kEUBusy) {
        SleepMs(0);
        result = EUComms::ReadStatus();
    }
    if (result != rc::kOk)
        return result;
    Hold hold(LinkLock());
    CommsState& s = State();
    // The status word counts tenths of a microsecond: 1234 means 123.4.
    s.period = s.block[EUCommsWordSamplePeriod] / 10.0;
    s.periodKnown = true;
    if (microseconds)
        *microseconds = s.period;
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Temperatures and single words

ResultCode EUComms::ReadTemperature(int word, float* degrees) {
    ResultCode result = EUComms::ReadStatus();
    if (result != rc::kOk)
        return result;
    // The output is optional, but the status read and its result code are the same without it.
    if (degrees)
        *degrees = static_cast<float>(EUTemperatureFromWord(CommsWord(word)));
    return rc::kOk;
}

ResultCode EUComms::GetRackTemperature(float* degrees) {
    return ReadTemperature(EUCommsWordRackTemperature, degrees);
}

ResultCode EUComms::GetSystemTemperature1(float* degrees) {
    return ReadTemperature(EUCommsWordSystemTemperature1, degrees);
}

ResultCode EUComms::GetSystemTemperature2(float* degrees) {
    return ReadTemperature(EUCommsWordSystemTemperature2, degrees);
}

ResultCode EUComms::GetStatusWord166(uint32_t* word) {
    ResultCode result = EUComms::ReadStatus();
    // On failure the caller's variable keeps its value.
    if (result == rc::kOk && word)
        *word = CommsWord(EUCommsWordUnit166);
    return result;
}

ResultCode EUComms::GetStatusWord172(uint32_t* word) {
    ResultCode result = EUComms::ReadStatus();
    if (result == rc::kOk && word)
        *word = CommsWord(EUCommsWordUnit172);
    return result;
}
