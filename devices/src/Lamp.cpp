/*
 * Models a lamp by notification alone: switching stores no state and just tells listeners on
 * channel 0, with 1 for on and 0 for off.
 */
#include "devices/Lamp.h"

Lamp::Lamp() = default;

Lamp::~Lamp() = default;

const char* Lamp::GetName() {
    return "NoLamp";
}

ResultCode Lamp::TurnOn() {
    m_callbacks[0].Fire(1, 0);
    return rc::kOk;
}

ResultCode Lamp::TurnOff() {
    m_callbacks[0].Fire(0, 0);
    return rc::kOk;
}

int Lamp::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Lamp::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
