#include "devices/Kvr.h"

#include "devices/Config.h"

KVR::KVR() = default;

KVR::~KVR() = default;

void KVR::Reserved6() {}

ResultCode KVR::WriteConfig() {
    if (!Initialise())
        return rc::kFailed;
    Config config("Devices/KVR.conf");
    static const std::vector<std::string> kLines = {
        "###################################################",
        "# KVR Control Parameters",
        "#",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#      *** Do NOT EDIT ***",
        "#",
        "#",
    };
    return devices::WriteConfigFile(config.Path(), kLines) ? rc::kOk : rc::kFailed;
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
