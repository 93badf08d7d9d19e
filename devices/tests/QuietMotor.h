#pragma once
// A motor that is always there and idle: every query answers "fine" and
// every command succeeds without doing anything. The test motors derive
// from it and replace what they need to watch or script.

#include "devices/Motor.h"

class QuietMotor : public Motor {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    bool IsBusy() override { return false; }
    int GetMotorNumber() override { return 1; }
    ResultCode ReadPosition1(MotorPosition*) override { return 0; }
    ResultCode ReadPosition0(MotorPosition*) override { return 0; }
    ResultCode GetTargetPosition(uint32_t*) override { return 0; }
    ResultCode GetCurrentPosition(uint32_t*) override { return 0; }
    ResultCode MovePosition1(MotorPosition) override { return 0; }
    ResultCode MovePosition0(MotorPosition) override { return 0; }
    ResultCode MoveTo(uint32_t) override { return 0; }
    ResultCode MoveToCalSwitch() override { return 0; }
    ResultCode Home() override { return 0; }
    uint32_t GetMaxPosition() override { return kMaxRawPosition; }
    bool IsAtTarget() override { return true; }
    bool IsAtCalSwitch() override { return false; }
    bool IsAtLimit() override { return false; }
    bool HasError() override { return false; }
    bool GetStatusBit16() override { return false; }
    ResultCode SetCalToCurrent() override { return 0; }
    ResultCode MoveAndSetCal(uint32_t) override { return 0; }
    ResultCode SetCalValue(uint32_t) override { return 0; }
    ResultCode GetCalValue(uint32_t*) override { return 0; }
    ResultCode ChangeCurrentPosition(uint32_t) override { return 0; }
};
