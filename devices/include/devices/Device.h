#pragma once
// Root of every device, the abstract instrument, and the packing of values
// into the two words that device listeners receive.
//
// Every kind of device is an abstract family class derived from Device; the
// concrete devices derive from a family. A family owns one CBRegister per
// notification channel and fires it from its own set (or read-back)
// operations, which concrete devices call after doing their work.

#include "devices/ResultCodes.h"

#include "support/CBRegister.h"

#include <bit>
#include <cstdint>
#include <mutex>

class Device {
public:
    Device() = default;
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The device answered and can be used.
    virtual bool IsConnected() = 0;
    // Always 0.
    virtual uint32_t QueryReserved();
    // Three optional out-flags (null allowed). The root writes 0 to each
    // given flag and answers 0.
    virtual ResultCode GetFlags(uint32_t* a, uint32_t* b, uint32_t* c);
    // First contact; families that read a configuration file do it here.
    virtual bool Initialise() = 0;
    // A static text naming the device; the root answers "Device".
    virtual const char* GetName();
};

// The abstract instrument: the builder that owns the device table.
class InstrumentBase : public Device {
public:
    bool IsConnected() override; // false
    bool Initialise() override;  // true
    const char* GetName() override = 0;

    virtual bool InitialiseDevices() = 0;
    virtual Device** GetDeviceTable() = 0;
    virtual int GetDeviceCount() = 0;
    virtual void ShutdownDevices() = 0;
    virtual void SwitchOffDetectorHV() = 0;
};

// Listener words: callbacks receive (context, a, b); each word carries 32 bits.
namespace devices {

struct Words {
    uintptr_t a;
    uintptr_t b;
};

// An integer travels as a with b = 0.
inline Words PackInt(int32_t value) {
    return {static_cast<uintptr_t>(static_cast<uint32_t>(value)), 0};
}
// A float travels as its 32-bit pattern in a.
inline Words PackFloat(float value, uint32_t b = 0) {
    return {static_cast<uintptr_t>(std::bit_cast<uint32_t>(value)), b};
}
// A double travels as its low 32 bits in a and its high 32 bits in b.
inline Words PackDouble(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return {static_cast<uintptr_t>(static_cast<uint32_t>(bits)),
            static_cast<uintptr_t>(static_cast<uint32_t>(bits >> 32))};
}

inline int32_t UnpackInt(uintptr_t a) {
    return static_cast<int32_t>(static_cast<uint32_t>(a));
}
inline float UnpackFloat(uintptr_t a) {
    return std::bit_cast<float>(static_cast<uint32_t>(a));
}
inline double UnpackDouble(uintptr_t a, uintptr_t b) {
    uint64_t bits =
        (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32) | static_cast<uint32_t>(a);
    return std::bit_cast<double>(bits);
}

inline void Fire(CBRegister& reg, Words w) {
    reg.Fire(w.a, w.b);
}

// Register or unregister on channel `channel` of `count` registers. For a
// channel past the last one (or below 0) nothing is done and the answer is
// channel - (count - 1), which is non-zero.
int RegisterOn(CBRegister* registers, int count, int channel, CBRegister::Callback callback,
               uintptr_t context);
int UnregisterOn(CBRegister* registers, int count, int channel, CBRegister::Callback callback,
                 uintptr_t context);

// The listener channels of a device whose set or read-back runs on a worker
// or a display's reader while a window registers and unregisters: every
// call holds one small lock, so the channels never change while they are
// told, and once an unregistering has returned its callback is not called
// again (its window may go). A callback may register or unregister.
template <int Count> class GuardedChannels {
public:
    void Fire(int channel, Words w) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        devices::Fire(m_channels[channel], w);
    }
    int Register(int channel, CBRegister::Callback callback, uintptr_t context) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return RegisterOn(m_channels, Count, channel, callback, context);
    }
    int Unregister(int channel, CBRegister::Callback callback, uintptr_t context) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        return UnregisterOn(m_channels, Count, channel, callback, context);
    }

private:
    std::recursive_mutex m_lock;
    CBRegister m_channels[Count];
};

} // namespace devices
