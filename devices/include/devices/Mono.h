#pragma once
// Monochromator family: the wavelength selectors. Wavelengths and bandwidths
// cross the interface as integers in tenths of a nanometre (6500 = 650.0 nm);
// listeners receive nanometres as doubles.
//
// Listener channels: 0 wavelength (double nm), 1 bandwidth (double nm).
//
// Also here: NULLMono, the placeholder that answers when no electronics-unit
// monochromator exists, and EmMono, the emission monochromator on motor 4.

#include "devices/Device.h"

class Motor;

class Mono : public Device {
public:
    static constexpr int kChannelCount = 2;

    Mono();
    ~Mono() override;

    virtual bool HasFault(); // false
    virtual bool IsBusy() = 0;
    // The drives stand at their targets.
    virtual bool IsReady() = 0;
    // 4 emission, 5 electronics unit, 0 placeholder.
    virtual int GetMonoType() = 0;
    virtual ResultCode MoveTo(int32_t wavelength, int32_t bandwidth) = 0;
    virtual ResultCode GetWavelength(int32_t* wavelength) = 0;
    // Notifies channel 0 with wavelength / 10.0 (nm); 0.
    virtual ResultCode SetWavelength(int32_t wavelength);
    virtual ResultCode GetBandwidth(int32_t* bandwidth) = 0;
    // Notifies channel 1 with bandwidth / 10.0 (nm); 0.
    virtual ResultCode SetBandwidth(int32_t bandwidth);
    virtual double GetWavelengthNm() = 0;
    virtual double GetBandwidthNm(); // 0.0
    // Slits: the family has none and answers 1.
    virtual ResultCode GetSlit1(int32_t* bandwidth);
    virtual ResultCode SetSlit1(int32_t bandwidth);
    virtual ResultCode GetSlit2(int32_t* bandwidth);
    virtual ResultCode SetSlit2(int32_t bandwidth);
    virtual void SetMinWavelength(int value); // nothing
    virtual void SetMaxWavelength(int value); // nothing
    virtual void GetMinWavelength(int32_t* wavelength) = 0;
    virtual void GetMaxWavelength(int32_t* wavelength) = 0;
    virtual ResultCode MeasureTemperature() = 0;
    virtual ResultCode GetTemperature(float* degrees) = 0;
    virtual ResultCode ReturnToZero() = 0;
    virtual bool Park() = 0;
    // Channels 0..1; a larger channel answers channel - 1 and does nothing.
    virtual int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    virtual int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    // Stores the scale and answers it.
    virtual int SetUnitNumber(int value);
    virtual int GetUnitNumber();
    virtual ResultCode SetTemperature(float degrees) = 0;

    // Homes up to three drive motors in order: first missing gives
    // rc::kMonoBadMotor; each present motor is sent home, then after 1 s its
    // busy state is polled every 200 ms for at most 5 s from the command. 0.
    ResultCode ResetDrives(Motor* first, Motor* second, Motor* third);

protected:
    int32_t m_scale = 0;
    CBRegister m_callbacks[kChannelCount];
};

// Tenths of a nanometre from a value already scaled to tenths: adds 0.5 and
// truncates toward zero (values beyond the 32-bit range are clamped).
int32_t RoundTenths(double tenths);

// The placeholder monochromator: limits 0..10000 tenths, no slits, no motor.
class NULLMono : public Mono {
public:
    const char* GetName() override; // "NULLMono"
    bool IsConnected() override;    // true
    bool Initialise() override;     // true

    bool HasFault() override;   // false
    bool IsBusy() override;     // false
    bool IsReady() override;    // true
    int GetMonoType() override; // 0
    // The bandwidth is ignored.
    ResultCode MoveTo(int32_t wavelength, int32_t bandwidth) override;
    ResultCode GetWavelength(int32_t* wavelength) override;
    // Outside the limits rc::kMonoIllegalWavelength; else stores and notifies.
    ResultCode SetWavelength(int32_t wavelength) override;
    ResultCode GetBandwidth(int32_t* bandwidth) override; // rc::kNoSlitDrive
    ResultCode SetBandwidth(int32_t bandwidth) override;  // rc::kNoSlitDrive
    double GetWavelengthNm() override;
    // The lower limit is always 0; the upper is `value` micrometres.
    void SetMinWavelength(int value) override;
    void SetMaxWavelength(int value) override;
    void GetMinWavelength(int32_t* wavelength) override;
    void GetMaxWavelength(int32_t* wavelength) override;
    ResultCode MeasureTemperature() override;           // 0
    ResultCode GetTemperature(float* degrees) override; // writes 0.0; 0
    ResultCode ReturnToZero() override;
    bool Park() override;                              // answers 0 (false)
    ResultCode SetTemperature(float degrees) override; // 0

private:
    double m_current = 0.0; // nm
    int32_t m_lower = 0;
    int32_t m_upper = 10000;
    bool m_initialised = false;
};

// The emission monochromator: motor 4 of g_MotorByNumber, moved in step-mode-0
// units (MovePosition0, ReadPosition0) of `scale` tenths of a nanometre (1
// unless set).
class EmMono : public Mono {
public:
    EmMono();

    const char* GetName() override; // "EmMono"
    // Initialise, then the motor's own answer.
    bool IsConnected() override;
    // Once: takes motor 4; true when it exists and initialises (a failure
    // is tried again on the next call).
    bool Initialise() override;

    bool IsBusy() override;
    bool IsReady() override;
    int GetMonoType() override; // 4
    ResultCode MoveTo(int32_t wavelength, int32_t bandwidth) override;
    ResultCode GetWavelength(int32_t* wavelength) override;
    ResultCode SetWavelength(int32_t wavelength) override;
    ResultCode GetBandwidth(int32_t* bandwidth) override; // rc::kNoSlitDrive
    ResultCode SetBandwidth(int32_t bandwidth) override;  // rc::kNoSlitDrive
    double GetWavelengthNm() override;
    void SetMinWavelength(int value) override;
    void SetMaxWavelength(int value) override;
    void GetMinWavelength(int32_t* wavelength) override;
    void GetMaxWavelength(int32_t* wavelength) override;
    ResultCode MeasureTemperature() override;           // 0
    ResultCode GetTemperature(float* degrees) override; // 0, nothing written
    ResultCode ReturnToZero() override;
    bool Park() override;                              // answers 0 (false)
    ResultCode SetTemperature(float degrees) override; // 0

    Motor* GetMotor() const { return m_motor; }

private:
    double m_current = 0.0; // nm
    bool m_initialised = false;
    int32_t m_lower = 0;
    int32_t m_upper = 10000;
    Motor* m_motor = nullptr;
};
