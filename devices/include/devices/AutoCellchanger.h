#pragma once
// Automatic cell changer family: positions 1..maximum (4 unless set).
// Listener channel: 0 position (int).

#include "devices/Device.h"

class AutoCellchanger : public Device {
public:
    static constexpr int kChannelCount = 1;

    AutoCellchanger();
    ~AutoCellchanger() override;

    virtual ResultCode Home() = 0;
    // Outside 1..maximum answers rc::kCellchangerPosition; else notifies
    // channel 0 with (position, 0); 0.
    virtual ResultCode MoveToPosition(int position);
    virtual ResultCode GetPosition(int* position) = 0;
    virtual bool IsInitialised() = 0;
    virtual int GetMaxPosition();
    // Sets the maximum position and answers it.
    virtual int SetMaxPosition(int maximum);

    // Channel 0 only; other channels are ignored (answer 0).
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    int32_t m_maxPosition = 4;
    CBRegister m_callbacks[kChannelCount];
};
