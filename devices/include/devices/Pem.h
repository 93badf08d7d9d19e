#pragma once
// Photoelastic modulator family: the drive amplitude and the modulator
// calibration constants kept in "Devices/PEMControl.conf".
//
// Listener channel: 0 amplitude (float volts).

#include "devices/Device.h"

#include <mutex>
#include <string>

class PEM : public Device {
public:
    static constexpr int kChannelCount = 1;

    PEM();
    ~PEM() override;

    virtual void GetParameters(int* version); // nothing
    virtual bool HasError();                  // false
    virtual int GetMode();                    // 0
    virtual int GetModuleSlot() = 0;
    virtual int GetModuleWord() = 0;
    virtual std::string GetModeName() = 0;
    // Notifies channel 0 with (volts as float, 0); 0. Concrete PEMs accept
    // 0 to 4.999 V (rc::kPemAmplitudeRange otherwise).
    virtual ResultCode SetAmplitude(float volts);
    virtual ResultCode GetAmplitude(float* volts) = 0;

    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

    // Once: when "Devices/PEMControl.conf" exists, reads the seven
    // coefficients (a missing key reads as 0.0); else keeps the defaults.
    // Always true.
    bool ReadControlConfig();
    // Rewrites "Devices/PEMControl.conf": 1 when Initialise() answers false
    // or the file cannot be written, else 0.
    ResultCode WriteControlConfig();

    // The seven coefficients as one record. Writers (the service window)
    // and readers (the measurement clients) take them through these two,
    // under the device's lock, so a reader never sees half an update.
    struct ControlParameters {
        double PEMslope = 0.00273;
        double PEMintcpt = -0.163;
        double PEMcurve = 0.0;
        double CDretard = 1.841;
        double FPretard = 2.405;
        double LDretard = 2.405;
        double ORDretard = 2.405;
    };
    ControlParameters GetControlParameters() const;
    void SetControlParameters(const ControlParameters& values);

    // Calibration coefficients. Read them through GetControlParameters
    // while another thread may change them.
    double PEMslope = 0.00273;
    double PEMintcpt = -0.163;
    double PEMcurve = 0.0;
    double CDretard = 1.841;
    double FPretard = 2.405;
    double LDretard = 2.405;
    double ORDretard = 2.405;

protected:
    CBRegister m_callbacks[kChannelCount];
    bool m_controlConfigRead = false;
    mutable std::mutex m_controlLock; // guards the seven coefficients
};
