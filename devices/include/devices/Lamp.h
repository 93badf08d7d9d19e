/*
 * Abstract base for lamps: it declares the on/off switching and the listener channel that reports
 * it, and leaves reading the state to the concrete lamp.
 */
#pragma once
// Lamp family. Listener channel: 0 state (1 on, 0 off).

#include "devices/Device.h"

class Lamp : public Device {
public:
    static constexpr int kChannelCount = 1;

    Lamp();
    ~Lamp() override;

    const char* GetName() override; // "NoLamp"

    virtual ResultCode TurnOn();  // notifies (1, 0); 0
    virtual ResultCode TurnOff(); // notifies (0, 0); 0
    // Pure virtual because this class stores no on/off flag to answer from.
    virtual ResultCode GetLampState(int* state) = 0;

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    // One register per channel, so 0 is the only valid index.
    CBRegister m_callbacks[kChannelCount];
};
