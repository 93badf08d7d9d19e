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
    std::lock_guard<std::recursive_mutex> hold(m_listenLock);
    devices::Fire(m_callbacks[0], devices::PackInt(speed));
    return rc::kOk;
}

int Stirrer::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(m_listenLock);
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Stirrer::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(m_listenLock);
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
