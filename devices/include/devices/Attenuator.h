#pragma once
// Attenuator/shutter family. Positions are 0 (closed) to 10 (open).
//
// Listener channels: 0 (fired by the concrete attenuator), 1 position,
// 2 open position (both int).

#include "devices/Device.h"

class Attenuator : public Device {
public:
    static constexpr int kChannelCount = 3;
    static constexpr int kMaxPosition = 10;

    Attenuator();
    ~Attenuator() override;

    const char* GetName() override; // "NoAttenuator"

    virtual ResultCode RefreshPosition() = 0;
    // Above 10 answers 1; else notifies channel 2 with (position, 0); 0.
    virtual ResultCode SetOpenPosition(int position);
    virtual int GetOpenPosition() = 0;
    virtual ResultCode Close() = 0;
    virtual ResultCode Open() = 0;
    // 0 closed, 1 open, 2 in between.
    virtual int GetShutterState() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsClosed() = 0;
    virtual bool IsBusy(); // false
    // Above 10 answers 1; else notifies channel 1 with (position, 0); 0.
    virtual ResultCode MoveToPosition(int position);
    virtual ResultCode ReadPosition(int* position) = 0;

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    CBRegister m_callbacks[kChannelCount];
};
