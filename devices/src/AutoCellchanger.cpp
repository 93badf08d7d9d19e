/*
 * Cell changer defaults: a requested position is range-checked and announced on the single
 * callback channel, with no motion and no record of the current position.
 */
#include "devices/AutoCellchanger.h"

AutoCellchanger::AutoCellchanger() = default;

AutoCellchanger::~AutoCellchanger() = default;

ResultCode AutoCellchanger::MoveToPosition(int position) {
    // Positions count from 1: with a maximum of 4, 1 and 4 pass, while 0 and 5 are refused without
    // an event.
    if (position < 1 || position > m_maxPosition)
        return rc::kCellchangerPosition;
    devices::Fire(m_callbacks[0], devices::PackInt(position));
    return rc::kOk;
}

int AutoCellchanger::GetMaxPosition() {
    return m_maxPosition;
}

int AutoCellchanger::SetMaxPosition(int maximum) {
    m_maxPosition = maximum;
    return m_maxPosition;
}

int AutoCellchanger::RegisterCallback(int channel, CBRegister::Callback callback,
                                      uintptr_t context) {
    // Other channels answer 0 and register nothing.
    return channel == 0 ? m_callbacks[0].Register(callback, context) : 0;
}

int AutoCellchanger::UnregisterCallback(int channel, CBRegister::Callback callback,
                                        uintptr_t context) {
    return channel == 0 ? m_callbacks[0].Unregister(callback, context) : 0;
}
