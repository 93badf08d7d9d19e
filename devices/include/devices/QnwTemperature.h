#pragma once
// Circulator drivers of the Peltier temperature controller of a QNW cell
// holder, on the shared QNW line: QNW6Cell sends a ramp rate; QNW4Cell and
// QNWPeltier send a ramp step and a step interval. Commands carry
// temperatures with two decimals ("[F1 TT S 25.00]"); no command reply is
// read, only the queries ("[F1 CT ?]", "[F1 TT ?]") are.

#include "devices/Circulator.h"
#include "devices/QnwDevice.h"

#include "support/Clock.h"

class QnwTemperatureController : public Circulator, public QNWDevice {
public:
    ~QnwTemperatureController() override;

    bool IsConnected() override;
    bool Initialise() override;

    bool IsInitialised() override;
    ResultCode Close() override;
    ResultCode GetSetpoint(float* degrees) override;
    // Stops a running ramp first.
    ResultCode SetSetpoint(float degrees) override;
    // Answers from the last reading while it is younger than 1000 ms.
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override; // 0, out left unchanged
    ResultCode SetProbe(int probe) override;  // ignored, 0

    bool IsRamping() const { return m_ramping; }

protected:
    QnwTemperatureController();
    // Ramping off, "[F1 TC -]".
    ResultCode TemperatureControlOff();
    void NoteRampStarted(float end, float rate);

    bool m_initialised = false;
    bool m_present = false;
    float m_target = 0.0f;
    float m_lastTemperature = 0.0f;
    bool m_haveReading = false;
    support::Clock::TimePoint m_time{};
    float m_rampRate = 0.0f;
    bool m_ramping = false;
};

// Six-cell holder: the ramp is a rate in degrees per minute.
class QNW6Cell : public QnwTemperatureController {
public:
    const char* GetName() override; // "QNW6Cell"
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override;
};

// Holders that ramp in steps of hundredths of a degree every few seconds.
class QnwSteppedRampController : public QnwTemperatureController {
public:
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override;
};

class QNW4Cell : public QnwSteppedRampController {
public:
    const char* GetName() override; // "QNW4Cell"
};

class QNWPeltier : public QnwSteppedRampController {
public:
    const char* GetName() override; // "QNWPeltier"
};
