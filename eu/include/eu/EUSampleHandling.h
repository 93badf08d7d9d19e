#pragma once
// The sample-handling units served through the comms module's status block
// rather than a module of their own:
//   EUSSC   the steady-state cell unit ("Devices/ESHU.conf"): six
//           temperature inputs, a lid switch and a trigger input;
//   EUVR5K  the VR5000 rapid-mixing accessory: switch and trigger only.
// Comms word 172 holds the unit-present (bit 0), switch (bit 1) and trigger
// (bit 2, active when clear) flags; the SSC temperature inputs are 12-bit
// raw values in words 194 (input 0) down to 189 (input 5).
//
// Also the settings holder of a control module's lamp-and-shutter PWM
// solenoid driver, EULampShutter.

#include "eu/EUComms.h"

#include "devices/Shu.h"

#include <cstdint>

class EUSSC : public SSC, public virtual EUComms {
public:
    static constexpr int kInputCount = 6;

    EUSSC();
    ~EUSSC() override;

    // Device and EUComms views.
    bool IsConnected() override; // Initialise and the present flag
    // Once: a status read must succeed; opens "Devices/ESHU.conf".
    bool Initialise() override;
    const char* GetName() override; // "EUSSC"
    bool IsPresent() override;      // IsConnected
    // The unit's busy query (0x30FD without retry).
    bool IsBusy() override;
    // Refreshes the comms status (once more after 20 ms when that fails) and
    // copies the inputs and the flags: 0 when the first refresh
    // succeeded, else the second's answer.
    ResultCode ReadStatus() override;

    // SHU / SSC (WriteConfig, ReadConfig, Invalidate, QueryCapability,
    // IsKinetic and Reserved17 are the family's: 0, nothing or false)
    // Degrees C of the selected input (calibration polynomial); the
    // temperature listeners are told.
    ResultCode GetTemperature(float* degrees) override;
    // 1 when the trigger input is active (bit 2 of word 172 clear).
    ResultCode GetTriggerState(int32_t* state) override;
    // The lid switch (1 = sample housing lid open).
    ResultCode ReadSwitch(int32_t* state) override;
    // Inputs 0..5 (the listeners are told); another answers 1.
    ResultCode SetTemperatureInput(int input) override;
    ResultCode GetTemperatureInput(int32_t* input) override;

    // The SSC temperature of a raw input value (clamped to 0..4095).
    static double TemperatureFromRaw(int32_t raw);
    int32_t GetRawInput(int input) const;
    bool GetSwitchState() const { return m_switch; }

private:
    bool m_switch = false;
    int32_t m_inputs[kInputCount] = {};
    int32_t m_input = 0;
    bool m_present = false;
    bool m_initialised = false;
};

class EUVR5K : public SSC, public virtual EUComms {
public:
    EUVR5K();
    ~EUVR5K() override;

    bool IsConnected() override; // Initialise and the present flag
    // Once: a status read must succeed; present.
    bool Initialise() override;
    const char* GetName() override; // "VR5000"
    bool IsPresent() override;      // IsConnected
    bool IsBusy() override;
    // Comms word 172: present when it can be read, switch and trigger.
    ResultCode ReadStatus() override;

    // SHU / SSC (the family's WriteConfig, ReadConfig, Invalidate,
    // QueryCapability, IsKinetic and Reserved17, as EUSSC)
    // -99.9 (no sensor); the temperature listeners are told; 0.
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetTriggerState(int32_t* state) override;
    ResultCode ReadSwitch(int32_t* state) override;
    ResultCode SetTemperatureInput(int input) override;      // 0, nothing done
    ResultCode GetTemperatureInput(int32_t* input) override; // writes 0; 0

private:
    bool m_present = false;
    bool m_initialised = false;
    bool m_switch = false;
    int32_t m_trigger = 0;
};

// The lamp-and-shutter PWM solenoid settings of a control module, edited by
// the service window's lamp page. Nothing sends them to the unit.
class EULampShutter {
public:
    // The common PWM supply voltage.
    void SetSupplyVoltage(int32_t volts) { m_supplyVoltage = volts; }
    int32_t GetSupplyVoltage() const { return m_supplyVoltage; }
    // Bits 0, 1, 4 and 5.
    void SetModeFlags(uint32_t flags) { m_modeFlags = flags & kModeMask; }
    uint32_t GetModeFlags() const { return m_modeFlags; }
    // Solenoid on-times.
    void SetOnTime1(int32_t time) { m_onTime1 = time; }
    int32_t GetOnTime1() const { return m_onTime1; }
    void SetOnTime2(int32_t time) { m_onTime2 = time; }
    int32_t GetOnTime2() const { return m_onTime2; }
    // Duty cycles, kept in tenths.
    void SetDutyCycle1(int32_t duty) { m_dutyTenths1 = duty * 10; }
    int32_t GetDutyCycle1() const { return FromTenths(m_dutyTenths1); }
    void SetDutyCycle2(int32_t duty) { m_dutyTenths2 = duty * 10; }
    int32_t GetDutyCycle2() const { return FromTenths(m_dutyTenths2); }

private:
    static constexpr uint32_t kModeMask = 0x33;
    static int32_t FromTenths(int32_t tenths);

    int32_t m_supplyVoltage = 0;
    uint32_t m_modeFlags = 0;
    int32_t m_onTime1 = 0;
    int32_t m_onTime2 = 0;
    int32_t m_dutyTenths1 = 0;
    int32_t m_dutyTenths2 = 0;
};
