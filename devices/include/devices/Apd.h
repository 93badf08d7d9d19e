#pragma once
// Avalanche photodiode family: bias voltage, dark current with an automatic
// zero, sensor temperature and status word.
//
// Listener channels: 0 bias (kind, float volts), 1 bias of kind 2 only
// (2, float volts), 2 dark current (float), 3 temperature (float),
// 4 status word (int).

#include "devices/Device.h"

class APD : public Device {
public:
    static constexpr int kChannelCount = 5;

    APD();
    ~APD() override;

    // Firmware version of the module; the family does nothing.
    virtual void GetParameters(int* version);
    // The first detector number the device serves (its signal channel); 0
    // for the family.
    virtual int GetDetectorNumber();
    // Rewrites "Devices/APD.conf" (comment block, no keys). 1 when
    // Initialise() answers false or the file cannot be written, else 0.
    virtual ResultCode WriteConfig();
    virtual bool IsOverloaded(); // false
    virtual bool IsDigital();    // false
    // Latches and reports the unipolar and lock flags.
    virtual ResultCode GetStatus(int* unipolar, int* locked) = 0;
    virtual ResultCode GetBias(int* mode, double* volts) = 0;
    // Notifies channel 0 with (kind, volts as float) and, for kind 2, also
    // channel 1 with (2, volts as float); 0.
    virtual ResultCode SetBias(int kind, double volts);
    // Notifies channel 2 with (value as float, 0); 0.
    virtual ResultCode SetDarkCurrent(double value);
    // Notifies channel 2 with (0, 0); 0. Concrete devices read first.
    virtual ResultCode GetDarkCurrent(double* value);
    virtual ResultCode AutoZeroDarkCurrent() = 0;
    virtual ResultCode SetAutoZeroParameters(double hv, double timeMs) = 0;
    // Notifies channel 3 with (*degrees as float, 0) when given; 0.
    virtual ResultCode GetTemperature(double* degrees);
    // Notifies channel 4 with (*word, 0) when given; 0.
    virtual ResultCode GetStatusWord(int* word);
    virtual ResultCode CheckTemperature(double degrees) = 0;
    virtual ResultCode CalibrateDarkCurrent() = 0;
    virtual double GetDarkCurrentCorrectionFactor() = 0;
    virtual void SetDarkCurrentCorrectionFactor(double factor) = 0;

    // Listener on channel 0..4; a larger channel answers channel - 4.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

    // Once: tests that "Devices/APDControl.conf" exists (no key is read);
    // always true.
    bool ReadControlConfig();

protected:
    int32_t m_reserved = -1;
    CBRegister m_callbacks[kChannelCount];
    int32_t m_unipolar = -1; // latched by the concrete device
    int32_t m_locked = -1;   // latched by the concrete device
    bool m_controlConfigRead = false;
    bool m_controlConfigExists = false;
};
