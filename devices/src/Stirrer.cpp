/*
 * Reports a stirrer that is not connected, yet passes each requested speed to the callbacks on
 * channel 0, so listeners have to register there; Stop fires nothing, not even a speed of zero.
 */
#include "devices/Stirrer.h"

Stirrer::Stirrer() = default;

Stirrer::~Stirrer() = default;

bool Stirrer::IsConnected() {
    return false;
}

const char* Stirrer::GetName() {
    return "NoStirrer";
}

ResultCode Stirrer::Stop() {
    return rc::kOk;
}

ResultCode Stirrer::SetSpeed(int speed) {
    m_callbacks.Fire(0, devices::PackInt(speed));
    return rc::kOk;
}

int Stirrer::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return m_callbacks.Register(channel, callback, context);
}

int Stirrer::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return m_callbacks.Unregister(channel, callback, context);
}
