#pragma once
// Circulators without hardware. EmuCirculator ("Test", "EmuCirculator") and
// EmuPeltier ("EmuPeltier") simulate a bath on the process clock
// (support/Clock.h): after a set point the temperature approaches it
// exponentially (the gap shrinks by e^-0.5 per second); a ramp climbs
// linearly at its rate and stops at its end. NullCirculator stands in when
// no temperature accessory is configured or the configured one failed.

#include "devices/Circulator.h"

#include "support/Clock.h"

class EmulatedCirculator : public Circulator {
public:
    ~EmulatedCirculator() override;

    // Starts the current approach afresh from the target; true.
    bool Initialise() override;

    ResultCode GetSetpoint(float* degrees) override; // the target
    // The approach starts from the previous target (not from the simulated
    // temperature); a running ramp stops.
    ResultCode SetSetpoint(float degrees) override;
    // From the previous target (start is not used) to end at rate degrees
    // per minute.
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override;
    // The simulated temperature now; 1 without an out argument.
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override;
    ResultCode SetProbe(int probe) override; // 0 or 1, else rc::kCirculatorProbe

    bool IsRamping() const { return m_ramping; }

protected:
    // On port 1.
    explicit EmulatedCirculator(float initialTemperature);

private:
    float m_startTemperature;
    float m_target;
    support::Clock::TimePoint m_startTime;
    float m_rate = 0.5f; // per second approaching, degrees per minute ramping
    int m_probe = 0;
    bool m_ramping = false;
};

class EmuCirculator : public EmulatedCirculator {
public:
    EmuCirculator();                // at 20.0 degrees
    bool IsConnected() override;    // while the port number is 1
    const char* GetName() override; // "EmuCirculator"
    bool IsInitialised() override;  // while the port number is 1
};

class EmuPeltier : public EmulatedCirculator {
public:
    EmuPeltier();                   // at 0.0 degrees
    bool IsConnected() override;    // true
    const char* GetName() override; // "EmuPeltier"
    bool IsInitialised() override;  // true
};

class NullCirculator : public Circulator {
public:
    NullCirculator();               // on port 1
    bool IsConnected() override;    // true
    bool Initialise() override;     // true
    const char* GetName() override; // "NullCirculator"
    bool IsInitialised() override;  // true

    ResultCode GetSetpoint(float* degrees) override;                   // 0.0
    ResultCode SetSetpoint(float degrees) override;                    // 0, nobody is told
    ResultCode StartRamp(float start, float end, float rate) override; // 0
    ResultCode StopRamp() override;                                    // 0
    ResultCode GetTemperature(float* degrees) override;                // 0.0, nobody is told
    ResultCode GetProbe(int* probe) override;                          // 0
    ResultCode SetProbe(int probe) override;                           // 0, nobody is told
    ResultCode Reset() override;                                       // 0, nobody is told
};
