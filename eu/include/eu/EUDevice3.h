#pragma once
// The link base of every object that talks to the electronics unit. All
// EUDevice3 objects share one link (an OCDevice), one link lock, one packet
// buffer and one instance count, all process-wide: the first object creates
// the link, which loads the card library; the last one stops an acquisition
// this process left running and deletes the link, which unloads the library.
//
// Lock order when nested: the engines' lock, then LinkLock(), then the
// OCDevice lock, then the binding lock.

#include "devices/ResultCodes.h"

#include <cstdint>
#include <mutex>

class OCDevice;

class EUDevice3 {
public:
    // Throws std::runtime_error "Error creating communications device.\n"
    // when the link cannot be made; a later construction tries again.
    EUDevice3();
    virtual ~EUDevice3();
    EUDevice3(const EUDevice3&) = delete;
    EUDevice3& operator=(const EUDevice3&) = delete;

    virtual bool Initialise();  // true
    virtual ResultCode Reset(); // 0
    virtual ResultCode LinkReserved1();
    virtual ResultCode LinkReserved3();
    // Exchanges the shared packet buffer under the link lock.
    virtual ResultCode Packet(int32_t* count);
    virtual ResultCode SendCommandNoRetry(int32_t code, int32_t p1 = 0, int32_t p2 = 0,
                                          int32_t p3 = 0, int32_t p4 = 0, int32_t p5 = 0,
                                          int32_t p6 = 0);
    virtual ResultCode SendCommand(int32_t code, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                                   int32_t p4 = 0, int32_t p5 = 0, int32_t p6 = 0);
    // block: 256 words; count in/out (may be null).
    virtual ResultCode StatusRequest(int32_t code, int32_t mode, int32_t slot, uint16_t* block,
                                     int32_t* count);
    // Uses no object state.
    virtual ResultCode DriveProfiles(int32_t drive, int32_t* count, int32_t capacity,
                                     int32_t* points);

    // Whether the first object loads the emulator; set before any EU object.
    static void SetEmulationMode(bool emulate);
    static bool GetEmulationMode();
    // The library loaded is the emulator.
    static bool IsEmulator();

    // Guards the link's creation, the packet buffer and the status caches.
    static std::recursive_mutex& LinkLock();
    // The shared 256-word packet buffer; use it under LinkLock().
    static uint16_t* PacketBuffer();
    // The link, null while no EU object exists.
    static OCDevice* Link();
    static int InstanceCount();
};
