/*
 * Attenuator defaults that move nothing: an accepted position is only fired to listeners, on
 * channel 1 for a move and channel 2 for the open position, and IsBusy answers false at once.
 */
#include "devices/Attenuator.h"

Attenuator::Attenuator() = default;

Attenuator::~Attenuator() = default;

const char* Attenuator::GetName() {
    return "NoAttenuator";
}

ResultCode Attenuator::SetOpenPosition(int position) {
    if (position > kMaxPosition)
        return rc::kFailed;
    devices::Fire(m_callbacks[2], devices::PackInt(position));
    return rc::kOk;
}

bool Attenuator::IsBusy() {
    return false;
}

ResultCode Attenuator::MoveToPosition(int position) {
    // Checked before firing, so listeners do not hear of a refused position; kMaxPosition itself
    // is accepted.
    if (position > kMaxPosition)
        return rc::kFailed;
    devices::Fire(m_callbacks[1], devices::PackInt(position));
    return rc::kOk;
}

int Attenuator::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Attenuator::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
