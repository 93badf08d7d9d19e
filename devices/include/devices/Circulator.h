#pragma once
// Temperature controller family (circulating baths, Peltier holders).
//
// Listener channels: 0 set-point (float), 1 temperature (float), 2 probe
// (int). A fourth register is fired by Reset() with (1, 0) but cannot be
// subscribed.

#include "devices/Device.h"

#include <string>

class Config;

class Circulator : public Device {
public:
    static constexpr int kChannelCount = 3; // channels that can be subscribed

    Circulator();
    ~Circulator() override;

    virtual bool IsInitialised(); // false
    virtual ResultCode Close();   // 0
    // The port number the driver opens (-1: the one its configuration file
    // names); SetPort answers the port.
    virtual ResultCode SetPort(int port);
    virtual int GetPort();
    virtual ResultCode GetSetpoint(float* degrees) = 0;
    // Notifies channel 0 with (degrees as float, 0); 0.
    virtual ResultCode SetSetpoint(float degrees);
    virtual float GetHighLimitValue();
    virtual ResultCode GetHighLimit(float* degrees);
    virtual ResultCode SetHighLimit(float degrees);
    virtual float GetLowLimitValue();
    virtual ResultCode GetLowLimit(float* degrees);
    virtual ResultCode SetLowLimit(float degrees);
    // A linear ramp from start to end at rate degrees per minute.
    virtual ResultCode StartRamp(float start, float end, float rate) = 0;
    virtual ResultCode StopRamp() = 0;
    // When degrees is given, notifies channel 1 with (*degrees as float, 0); 0.
    virtual ResultCode GetTemperature(float* degrees);
    virtual ResultCode GetProbe(int* probe) = 0;
    // Notifies channel 2 with (probe, 0); 0.
    virtual ResultCode SetProbe(int probe);
    // Fires the fourth register with (1, 0); 0.
    virtual ResultCode Reset();
    // Listener on channel 0..2; a larger channel answers channel - 2.
    virtual int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    virtual int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    // A driver that starts on the given port number.
    explicit Circulator(int port);

    // The name of the port to open: "\\.\COM<n>" for a port number set,
    // else the "port" of the configuration file (empty without the file or
    // the key: the key's own name is no device).
    std::string PortDeviceName(Config& config) const;

    CBRegister m_callbacks[kChannelCount + 1];
    int m_port = -1;
    float m_lowLimit = 4.0f;
    float m_highLimit = 95.0f;
};
