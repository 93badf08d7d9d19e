#pragma once
// The wrapper of the loaded card library. The first instance loads and
// initialises the library, the last one unloads it; EUDevice3 keeps exactly
// one for as long as any electronics-unit object lives.

#include "devices/ResultCodes.h"
#include "koral/CardInterface.h"

#include <cstdint>

class OCDevice {
public:
    // Throws std::runtime_error when the library cannot be loaded or
    // initialised (nothing stays loaded then).
    OCDevice(int unit, bool emulate);
    virtual ~OCDevice();
    OCDevice(const OCDevice&) = delete;
    OCDevice& operator=(const OCDevice&) = delete;

    virtual ResultCode Reserved1(); // 0
    virtual ResultCode Reserved2(); // 0
    virtual ResultCode Reserved3(); // 0
    virtual ResultCode GetDataBuffers(int32_t** buffer1, int32_t** buffer2);
    virtual ResultCode ConfigAcquisition(const AcquisitionConfig& config);
    virtual ResultCode PrepAcquisition(const AcquisitionProgram& program);
    virtual ResultCode CancelPrep();
    // On success marks the acquisition as started by this process; on failure
    // drops the preparation and answers the start's result.
    virtual ResultCode StartAcquisition();
    virtual ResultCode WaitForAcquisition();
    // Stops only an acquisition this process started: 0, or 0x10280900.
    virtual ResultCode StopIfRunning();
    // Stops unconditionally: 0, or 0x10280900.
    virtual ResultCode StopAcquisition();
    virtual ResultCode ClearAcquisition();
    // The library's counters; -1 when the call fails.
    virtual int32_t GetCurrentCount();
    virtual int32_t GetCurrentFrame();
    virtual int32_t GetCopiedFrame();
    virtual int32_t GetDriverVersion(); // -1, the library is not asked
    virtual ResultCode Reserved4();     // 0
    virtual bool IsAcquiring();
    virtual ResultCode DriveProfiles(int32_t drive, int32_t* count, int32_t capacity,
                                     int32_t* points);

    // Exchanges a 256-word packet under the OCDevice lock (size is not used).
    // A link failure is shown with the lock released; then the words first
    // sent are exchanged once more and that answer is returned.
    ResultCode Packet(uint16_t* buffer, int size, int32_t* count);
    // Command with busy retry and the binding's messages.
    ResultCode SendCommand(uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                           int32_t p5, int32_t p6);
    // One command, no retry, no message.
    ResultCode SendCommandNoRetry(uint32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                  int32_t p5, int32_t p6);
    // Status request with the binding's retries and messages.
    ResultCode StatusRequest(uint32_t code, int32_t mode, int32_t slot, uint16_t* block,
                             int32_t* count);

    int GetUnit() const { return m_unit; }
    // The loaded library is the emulator.
    bool IsEmulator() const { return m_emulator; }

    static int InstanceCount();
    // This process started an acquisition that has not been stopped.
    static bool AcquisitionStarted();

private:
    int m_unit;
    bool m_emulator = false;
};
