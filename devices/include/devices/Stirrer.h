#pragma once
// Cell stirrer family. Listener channel: 0 speed (int), guarded: a speed
// set or read on a worker tells them while a window registers or
// unregisters.

#include "devices/Device.h"

class Stirrer : public Device {
public:
    static constexpr int kChannelCount = 1;

    Stirrer();
    ~Stirrer() override;

    bool IsConnected() override;    // false
    const char* GetName() override; // "NoStirrer"

    virtual ResultCode Stop(); // 0
    // Notifies channel 0 with (speed, 0); 0. Speed 0 stops.
    virtual ResultCode SetSpeed(int speed);
    virtual ResultCode GetSpeed(uint32_t* speed) = 0;

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    devices::GuardedChannels<kChannelCount> m_callbacks;
};
