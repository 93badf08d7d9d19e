/*
 * Gives the fallback answers of a device that has nothing to report, plus range-checked helpers
 * for arrays of callback registers.
 */
#include "devices/Device.h"

Device::~Device() = default;

uint32_t Device::QueryReserved() {
    return 0;
}

ResultCode Device::GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) {
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    if (c)
        *c = 0;
    return rc::kOk;
}

const char* Device::GetName() {
    return "Device";
}

bool InstrumentBase::IsConnected() {
    return false;
}

bool InstrumentBase::Initialise() {
    return true;
}

namespace devices {

int RegisterOn(CBRegister* registers, int count, int channel, CBRegister::Callback callback,
               uintptr_t context) {
    // A channel outside 0..count-1 never reaches the array. The answer is then nonzero and its
    // sign tells which end was missed: with count 3, channel 3 gives 1 and channel -1 gives -3.
    if (channel < 0 || channel >= count)
        return channel - (count - 1);
    return registers[channel].Register(callback, context);
}

int UnregisterOn(CBRegister* registers, int count, int channel, CBRegister::Callback callback,
                 uintptr_t context) {
    if (channel < 0 || channel >= count)
        return channel - (count - 1);
    return registers[channel].Unregister(callback, context);
}

} // namespace devices
