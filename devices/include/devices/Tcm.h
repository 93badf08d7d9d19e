#pragma once
// TCM: the circulator driver of a TCM-series Peltier temperature controller
// on a serial port ("TCM-Series"). Every operation updates the protocol's
// parameter mirror and sends the block concerned, or requests a block and
// reads the answer from the mirror. Settings come from "Devices/TCM.conf".

#include "devices/Circulator.h"
#include "devices/TcmComms.h"

#include "support/Clock.h"

class TCM : public Circulator, public TCMComms {
public:
    TCM();
    ~TCM() override;

    bool IsConnected() override;
    uint32_t QueryReserved() override;
    bool Initialise() override;
    const char* GetName() override; // "TCM-Series"

    bool IsInitialised() override;
    ResultCode Close() override;
    ResultCode GetSetpoint(float* degrees) override;
    ResultCode SetSetpoint(float degrees) override;
    ResultCode GetHighLimit(float* degrees) override;
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    // Profile kind 3 from start to end at rate degrees per minute.
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override;
    // Answers from the last reading while it is younger than 1000 ms.
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override;
    // Probe 0 only; another answers 0x102C0100.
    ResultCode SetProbe(int probe) override;
    // Selects Celsius.
    ResultCode Reset() override;

private:
    // The port to open (PortDeviceName) and the controller's parameters
    // from "Devices/TCM.conf": false without the file.
    bool ReadConfiguration(std::string& portName);
    // One limit of the controller's alarm block, asked for anew; and a new
    // value of it sent with the block. Both with the lock held.
    ResultCode ReadAlarmLimit(float tcm::AlarmBlock::*limit, float* degrees);
    ResultCode SendAlarmLimit(float tcm::AlarmBlock::*limit, float degrees);

    bool m_initialised = false;
    bool m_connected = false;
    float m_lastTemperature = -273.15f;
    bool m_haveReading = false;
    support::Clock::TimePoint m_lastRead{};
};
