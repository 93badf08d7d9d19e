#pragma once
// Laser-kinetics module family. Listener channel 0: MarkStale (0, 0).

#include "devices/Device.h"

class KVR : public Device {
public:
    static constexpr int kChannelCount = 1;

    KVR();
    ~KVR() override;

    virtual void Reserved6(); // nothing
    // Rewrites "Devices/KVR.conf" (comment block, no keys): 1 when
    // Initialise() answers false or the file cannot be written, else 0.
    virtual ResultCode WriteConfig();
    virtual bool IsAcquiring(); // false
    // Notifies channel 0 with (0, 0); 0.
    virtual ResultCode MarkStale();

    // Sets the initialised flag; true.
    bool SetInitialised();
    bool IsInitialisedFlag() const { return m_initialised; }

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    bool m_initialised = false;
    CBRegister m_callbacks[kChannelCount];
};
