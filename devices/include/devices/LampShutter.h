#pragma once
// Lamp-and-shutter module family: the PWM solenoid driver that opens and
// closes the light-source shutter. Listener channel 0: the shutter state
// (ShutterState, as the first word). No builder creates one.

#include "devices/Device.h"

#include <cstdint>

class LampShutter : public Device {
public:
    static constexpr int kChannelCount = 1;
    enum ShutterState : int { kClosed = 0, kOpen = 1, kUnknown = 2, kError = 3 };

    LampShutter();
    ~LampShutter() override;

    const char* GetName() override; // "LampShutter"

    virtual ResultCode OpenShutter() = 0;
    virtual ResultCode CloseShutter() = 0;
    // ShutterState; 3 and above are errors.
    virtual int GetShutterState() = 0;
    virtual bool IsBusy() = 0;
    // Reads the module's status (shutter state and settings) afresh.
    virtual ResultCode ReadStatus() = 0;
    virtual int GetModuleId() = 0;
    // The display name of the module's type.
    virtual const char* GetModuleTypeName() = 0;

    // The settings held for the module until WriteSettings sends them.
    // Supply setting 0..255 (a higher setting is a lower voltage).
    virtual int32_t GetSupplyVoltage() = 0;
    virtual void SetSupplyVoltage(int32_t setting) = 0;
    // Bit 0 / 1 clear: solenoid 1 / 2 timed action; bit 4 / 5 clear:
    // solenoid 1 / 2 PWM enabled.
    virtual uint32_t GetModeFlags() = 0;
    virtual void SetModeFlags(uint32_t flags) = 0;
    // Duty cycles in percent, on-times in milliseconds.
    virtual int32_t GetDutyCycle1() = 0;
    virtual void SetDutyCycle1(int32_t percent) = 0;
    virtual int32_t GetOnTime1() = 0;
    virtual void SetOnTime1(int32_t ms) = 0;
    virtual int32_t GetDutyCycle2() = 0;
    virtual void SetDutyCycle2(int32_t percent) = 0;
    virtual int32_t GetOnTime2() = 0;
    virtual void SetOnTime2(int32_t ms) = 0;
    // Sends every setting to the module; the module is busy for a few
    // seconds afterwards.
    virtual ResultCode WriteSettings() = 0;

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    CBRegister m_callbacks[kChannelCount];
};
