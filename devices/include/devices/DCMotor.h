#pragma once
// DC-motor family: a pair of DC motors on a solenoid/motor driver with a
// common supply setting and, per motor, a stall current, a mode (0 timed,
// 1 continuous), an on-time and a direction (0 positive, 1 negative). No
// builder creates one.

#include "devices/Device.h"

class DCMotor : public Device {
public:
    DCMotor();
    ~DCMotor() override;

    const char* GetName() override; // "DCMotor"

    // Supply setting 0..255 and the stall currents in mA.
    virtual ResultCode ReadSupplyAndStallCurrents(int* supply, float* stall1, float* stall2) = 0;
    virtual ResultCode WriteSupplyAndStallCurrents(int supply, float stall1, float stall2) = 0;
    // Modes and on-times in ms.
    virtual ResultCode ReadModesAndOnTimes(int* mode1, int* mode2, float* onTime1, float* onTime2) = 0;
    virtual ResultCode WriteModesAndOnTimes(int mode1, int mode2, float onTime1, float onTime2) = 0;
    // Run flags 1 start, 0 stop, with the directions.
    virtual ResultCode StartStop(int run1, int run2, int direction1, int direction2) = 0;
    // The driver's electronics module is busy (after a write it stores the
    // settings in its flash memory).
    virtual bool IsBusy() = 0;
};
