/*
 * Keeps the KVR's initialised flag, passes channel registrations to the shared range-checked
 * helpers and signals listeners on channel 0 when its data is marked stale.
 */
#include "devices/Kvr.h"

#include "devices/Config.h"

KVR::KVR() = default;

KVR::~KVR() = default;

void KVR::Reserved6() {}

ResultCode KVR::WriteConfig() {
    // Nothing is written unless Initialise succeeds, so kFailed can mean a failed start as well as
    // a failed write.
    if (!Initialise())
        return rc::kFailed;
    return devices::WriteBannerOnlyConfig("KVR") ? rc::kOk : rc::kFailed;
}

bool KVR::IsAcquiring() {
    return false;
}

ResultCode KVR::MarkStale() {
    m_callbacks[0].Fire(0, 0);
    return rc::kOk;
}

bool KVR::SetInitialised() {
    m_initialised = true;
    return true;
}

int KVR::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int KVR::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
