/*
 * Acquisition defaults that touch no hardware: the two setters store nothing and only fire their
 * value, the sample count on channel 0 and the period on channel 1, to callbacks registered in the
 * same array.
 */
#include "devices/Acquire.h"

Acquire::Acquire() = default;

Acquire::~Acquire() = default;

ResultCode Acquire::SetSamplePeriod(double periodUs) {
    devices::Fire(m_callbacks[1], devices::PackDouble(periodUs));
    return rc::kOk;
}

int Acquire::GetLinkVersion() {
    return 0;
}

// The vector is taken by value, so storage moved into it is freed by this call.
void Acquire::ReleaseBuffers(std::vector<float>) {}

ResultCode Acquire::SetSampleCount(int count) {
    devices::Fire(m_callbacks[0], devices::PackInt(count));
    return rc::kOk;
}

int Acquire::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Acquire::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
