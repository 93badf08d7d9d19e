#pragma once
// Circulator-pump family. Listener channel 0: (0, state) for a new state
// (1 on, 0 off, other unknown); a non-zero first word asks for a fresh
// read. No builder creates one.

#include "devices/Device.h"

class Pump : public Device {
public:
    static constexpr int kChannelCount = 1;

    Pump();
    ~Pump() override;

    const char* GetName() override; // "Pump"

    virtual ResultCode SwitchOn() = 0;
    virtual ResultCode SwitchOff() = 0;
    // 1 on, 0 off, another value unknown.
    virtual ResultCode GetState(int* state) = 0;

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    CBRegister m_callbacks[kChannelCount];
};
