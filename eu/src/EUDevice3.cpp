/*
 * Lets many EUDevice3 objects share one OCDevice link. The first constructor opens the link, later
 * ones only raise the instance count, and the destructor that brings the count to zero deletes it.
 * The command methods forward to the link and return kKoralInit when there is none, while the
 * reset calls then report success. The emulation mode is read only when a link is opened, so it
 * has to be set before the first object is made.
 */
#include "eu/EUDevice3.h"

#include "eu/EUProtocol.h"
#include "eu/OCDevice.h"

#include "support/Clock.h"

#include <atomic>
#include <stdexcept>

namespace {

struct LinkState {
    std::atomic<int> instances{0};
    std::atomic<OCDevice*> link{nullptr}; // written under the link lock
    std::atomic<bool> emulate{false};
    std::atomic<bool> emulatorLoaded{false};
    // One buffer for all instances, refilled by each Packet() call. Hold LinkLock() from that call
    // until the words are read, or another thread may overwrite them.
    uint16_t packet[EUStatusWords] = {};
};

LinkState& State() {
    // Allocated once and not deleted, so objects destroyed late in program exit can still use it.
    static LinkState* state = new LinkState;
    return *state;
}

} // namespace

EUDevice3::EUDevice3() {
    LinkState& s = State();
    // First-instance handling and counting under one lock, so two threads
    // constructing the first objects at once share one link.
    std::lock_guard<std::recursive_mutex> hold(LinkLock());
    if (!s.link.load()) {
        OCDevice* link = nullptr;
        try {
            link = new OCDevice(EUUnit, s.emulate.load());
        } catch (...) {
            // Thrown before the instance is counted. The destructor does not run for a failed
            // constructor, so the count stays right and the next object tries again.
            throw std::runtime_error("Error creating communications device.\n");
        }
        s.link.store(link);
    }
    s.emulatorLoaded.store(s.link.load()->IsEmulator());
    s.instances.fetch_add(1);
}

EUDevice3::~EUDevice3() {
    LinkState& s = State();
    std::lock_guard<std::recursive_mutex> hold(LinkLock());
    // fetch_sub returns the count before the subtraction, so 1 means this was the last instance.
    if (s.instances.fetch_sub(1) != 1)
        return;
    // The pointer is cleared before the delete, so Link() returns null from here on.
    OCDevice* link = s.link.exchange(nullptr);
    if (!link)
        return;
    // A running acquisition is stopped and given 100 ms before its link object goes away.
    if (link->IsAcquiring()) {
        link->StopIfRunning();
        SleepMs(100);
    }
    delete link;
}

bool EUDevice3::Initialise() {
    return true;
}

ResultCode EUDevice3::Reset() {
    if (OCDevice* link = Link()) {
        // The results of both calls are dropped; Reset() reports success in either case.
        link->Reserved1();
        link->Reserved2();
    }
    return rc::kOk;
}

ResultCode EUDevice3::LinkReserved1() {
    OCDevice* link = Link();
    return link ? link->Reserved1() : rc::kOk;
}

ResultCode EUDevice3::LinkReserved3() {
    OCDevice* link = Link();
    return link ? link->Reserved3() : rc::kOk;
}

ResultCode EUDevice3::Packet(int32_t* count) {
    // Held while the shared buffer is filled. The mutex is recursive, so a caller that already
    // holds it can call this.
    std::lock_guard<std::recursive_mutex> hold(LinkLock());
    OCDevice* link = Link();
    return link ? link->Packet(PacketBuffer(), EUStatusWords, count) : rc::kKoralInit;
}

ResultCode EUDevice3::SendCommandNoRetry(int32_t code, int32_t p1, int32_t p2, int32_t p3,
                                         int32_t p4, int32_t p5, int32_t p6) {
    OCDevice* link = Link();
    return link ? link->SendCommandNoRetry(static_cast<uint32_t>(code), p1, p2, p3, p4, p5, p6)
                : rc::kKoralInit;
}

ResultCode EUDevice3::SendCommand(int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                  int32_t p5, int32_t p6) {
    OCDevice* link = Link();
    return link ? link->SendCommand(static_cast<uint32_t>(code), p1, p2, p3, p4, p5, p6)
                : rc::kKoralInit;
}

ResultCode EUDevice3::StatusRequest(int32_t code, int32_t mode, int32_t slot, uint16_t* block,
                                    int32_t* count) {
    OCDevice* link = Link();
    return link ? link->StatusRequest(static_cast<uint32_t>(code), mode, slot, block, count)
                : rc::kKoralInit;
}

ResultCode EUDevice3::DriveProfiles(int32_t drive, int32_t* count, int32_t capacity,
                                    int32_t* points) {
    OCDevice* link = Link();
    return link ? link->DriveProfiles(drive, count, capacity, points) : rc::kKoralInit;
}

void EUDevice3::SetEmulationMode(bool emulate) {
    // Changes nothing on an open link; the value counts when the next one is created.
    State().emulate.store(emulate);
}
bool EUDevice3::GetEmulationMode() {
    return State().emulate.load();
}
bool EUDevice3::IsEmulator() {
    // What the link itself reported when the latest object was constructed, which can differ from
    // the requested mode.
    return State().emulatorLoaded.load();
}

std::recursive_mutex& EUDevice3::LinkLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

uint16_t* EUDevice3::PacketBuffer() {
    return State().packet;
}
OCDevice* EUDevice3::Link() {
    return State().link.load();
}
int EUDevice3::InstanceCount() {
    return State().instances.load();
}
