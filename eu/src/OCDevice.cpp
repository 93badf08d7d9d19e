/*
 * Passes acquisition, packet and command calls for one unit number on to the card library and
 * looks after the library's lifetime. The first instance loads it and the last one unloads it,
 * both under one lock that Packet also takes for its exchanges. The instance count and the started
 * flag belong to the process, not to an object, so an acquisition started through one OCDevice can
 * be stopped through another.
 */
#include "eu/OCDevice.h"

#include "eu/CardLibrary.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// Allocated once and never deleted, so the lock still exists for a device that is destroyed while
// the program's static objects are being torn down.
std::recursive_mutex& OCDeviceLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

std::atomic<int>& Instances() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<bool>& Started() {
    static std::atomic<bool> started{false};
    return started;
}

// Folds the result code into the value: -1 means that the query failed.
int32_t CounterOrMinusOne(ResultCode (*query)(int32_t*)) {
    int32_t value = 0;
    return query(&value) == rc::kOk ? value : -1;
}

} // namespace

// Throws if the library cannot be made ready. The instance is counted only at the very end,
// because a constructor that throws gets no destructor call to take the count back.
OCDevice::OCDevice(int unit, bool emulate) : m_unit(unit) {
    // The first and last instance handling happens under one lock.
    std::lock_guard<std::recursive_mutex> hold(OCDeviceLock());
    if (Instances().load() == 0) {
        if (InitCardLibraryLock() != rc::kOk)
            throw std::runtime_error("OCDevice::KORALLIB failed to initialise.");
        if (LoadCardLibrary(emulate) != rc::kOk) {
            UnloadCardLibrary();
            throw std::runtime_error("OCDevice::OCDevice failed to connect to KORAL device.");
        }
    }
    m_emulator = CardEmulator();
    Instances().fetch_add(1);
}

OCDevice::~OCDevice() {
    std::lock_guard<std::recursive_mutex> hold(OCDeviceLock());
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // instance.
    if (Instances().fetch_sub(1) == 1)
        UnloadCardLibrary();
}

ResultCode OCDevice::Reserved1() {
    return rc::kOk;
}
ResultCode OCDevice::Reserved2() {
    return rc::kOk;
}
ResultCode OCDevice::Reserved3() {
    return rc::kOk;
}
ResultCode OCDevice::Reserved4() {
    return rc::kOk;
}

ResultCode OCDevice::GetDataBuffers(int32_t** buffer1, int32_t** buffer2) {
    return CardGetDataBuffers(buffer1, buffer2);
}

ResultCode OCDevice::ConfigAcquisition(const AcquisitionConfig& config) {
    return CardConfigAcquisition(&config);
}

ResultCode OCDevice::PrepAcquisition(const AcquisitionProgram& program) {
    return CardPrepAcquisition(&program);
}

ResultCode OCDevice::CancelPrep() {
    return CardCancelPrep();
}

// A failed start takes back the preparation, and the caller still gets the code of the start, not
// that of the cancel.
ResultCode OCDevice::StartAcquisition() {
    ResultCode result = CardStartAcquisition();
    if (result == rc::kOk)
        Started().store(true);
    else
        CardCancelPrep();
    return result;
}

ResultCode OCDevice::WaitForAcquisition() {
    return CardWaitForAcquisition();
}

// Leaves the card alone when no start is on record. If the stop fails the flag stays set, so a
// later call tries again; the card's own code is replaced by kAcqAbort.
ResultCode OCDevice::StopIfRunning() {
    if (!Started().load())
        return rc::kOk;
    if (CardStopAcquisition() != rc::kOk)
        return rc::kAcqAbort;
    Started().store(false);
    return rc::kOk;
}

// Unlike StopIfRunning this asks the card to stop whatever the flag says.
ResultCode OCDevice::StopAcquisition() {
    if (CardStopAcquisition() != rc::kOk)
        return rc::kAcqAbort;
    Started().store(false);
    return rc::kOk;
}

ResultCode OCDevice::ClearAcquisition() {
    return CardClearAcquisition();
}

int32_t OCDevice::GetCurrentCount() {
    return CounterOrMinusOne(CardCurrentCount);
}
int32_t OCDevice::GetCurrentFrame() {
    return CounterOrMinusOne(CardCurrentFrame);
}
int32_t OCDevice::GetCopiedFrame() {
    return CounterOrMinusOne(CardCurrentCopiedFrame);
}
int32_t OCDevice::GetDriverVersion() {
    return -1;
}

// Zero and negative answers both count as not acquiring.
bool OCDevice::IsAcquiring() {
    return CardAcqInProgress() > 0;
}

ResultCode OCDevice::DriveProfiles(int32_t drive, int32_t* count, int32_t capacity,
                                   int32_t* points) {
    return CardDriveProfiles(drive, count, capacity, points);
}

// Exchanges one block and, only for kLinkFailed, reports the failure and repeats the exchange
// once. The buffer must hold ZIRVAN_BLOCK_WORDS words whatever the count says, since that many are
// copied out and, before a repeat, copied back. A null count is allowed here.
ResultCode OCDevice::Packet(uint16_t* buffer, int /*size*/, int32_t* count) {
    // The exchange itself is serialised by the lock; the link-failure box is
    // shown with the lock released, so that a thread that must wait for the
    // user (the GUI thread among them) can still exchange packets meanwhile.
    // The words sent are kept for the one repeat after the box.
    uint16_t sent[ZIRVAN_BLOCK_WORDS];
    std::copy(buffer, buffer + ZIRVAN_BLOCK_WORDS, sent);
    const int32_t sentCount = count ? *count : ZIRVAN_BLOCK_WORDS;
    const auto unit = static_cast<uint32_t>(m_unit);
    ResultCode result;
    {
        std::lock_guard<std::recursive_mutex> hold(OCDeviceLock());
        result = CardPacketNoMessage(unit, buffer, count);
    }
    if (result != rc::kLinkFailed)
        return result;
    CardReportPacketFailure();
    // The buffer and the count serve for sending and receiving alike, so the first attempt may
    // have changed both. Without this the repeat could send something other than the original
    // words.
    std::copy(std::begin(sent), std::end(sent), buffer);
    if (count)
        *count = sentCount;
    // The repeat's result is answered as it comes.
    std::lock_guard<std::recursive_mutex> hold(OCDeviceLock());
    return CardPacketNoMessage(unit, buffer, count);
}

ResultCode OCDevice::SendCommand(uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                 int32_t p5, int32_t p6) {
    return CardCommand(static_cast<uint32_t>(m_unit), code, p1, p2, p3, p4, p5, p6);
}

ResultCode OCDevice::SendCommandNoRetry(uint32_t code, int32_t p1, int32_t p2, int32_t p3,
                                        int32_t p4, int32_t p5, int32_t p6) {
    return CardCommandNoRetry(static_cast<uint32_t>(m_unit), code, p1, p2, p3, p4, p5, p6);
}

ResultCode OCDevice::StatusRequest(uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                                   int32_t* count) {
    return CardStatus(static_cast<uint32_t>(m_unit), code, mode, slot, block, count);
}

int OCDevice::InstanceCount() {
    return Instances().load();
}

bool OCDevice::AcquisitionStarted() {
    return Started().load();
}
