/*
 * Gives the lamp shutter, DC motor and pump their fixed names, and lets callers add or remove
 * callbacks on the shutter and the pump through shared helpers.
 */
#include "devices/DCMotor.h"
#include "devices/LampShutter.h"
#include "devices/Pump.h"

LampShutter::LampShutter() = default;
LampShutter::~LampShutter() = default;

const char* LampShutter::GetName() {
    return "LampShutter";
}

int LampShutter::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    // The helper gets the array and its length as separate arguments, so kChannelCount must not
    // exceed the size of m_callbacks.
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int LampShutter::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

DCMotor::DCMotor() = default;
DCMotor::~DCMotor() = default;

const char* DCMotor::GetName() {
    return "DCMotor";
}

Pump::Pump() = default;
Pump::~Pump() = default;

const char* Pump::GetName() {
    return "Pump";
}

int Pump::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Pump::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    // Takes the same array and count as RegisterCallback, so a channel number means the same in
    // both.
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
