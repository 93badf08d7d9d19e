#pragma once
// A scriptable stand-in for an electronics-unit motor: it records every move,
// answers position reads from its last accepted target, and can be told to
// stay busy, fail moves or be absent.

#include "devices/DevicePointers.h"
#include "devices/Motor.h"

#include "FakeComms.h"
#include "QuietMotor.h"

#include <deque>
#include <vector>

class ScriptedMotor : public QuietMotor {
public:
    explicit ScriptedMotor(int number = 1) : number(number) {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return initialises; }
    bool IsBusy() override {
        ++busyPolls;
        if (busyFor > 0) {
            --busyFor;
            return true;
        }
        return stuckBusy;
    }
    int GetMotorNumber() override { return number; }
    ResultCode ReadPosition3(MotorPosition* out) override {
        if (ResultCode r = NextResult(readResults))
            return r;
        if (out)
            *out = {3, position};
        return 0;
    }
    ResultCode ReadPosition0(MotorPosition* out) override {
        if (out)
            *out = {0, position};
        return readResult0;
    }
    ResultCode MovePosition3(MotorPosition target) override { return Move(target.value); }
    ResultCode MovePosition0(MotorPosition target) override { return Move(target.value); }
    ResultCode MoveTo(uint32_t raw) override { return Move(static_cast<int32_t>(raw)); }
    ResultCode MoveToCalSwitch() override {
        ++calSwitchMoves;
        return 0;
    }
    ResultCode Home() override {
        ++homes;
        return 0;
    }
    ResultCode GetTargetPosition(uint32_t* raw) override {
        if (raw)
            *raw = static_cast<uint32_t>(position);
        return 0;
    }
    bool IsAtTarget() override { return atTarget; }
    bool HasError() override { return error; }

    // Every move asked for, accepted or not.
    std::vector<int32_t> moves;
    // Answers of the next moves (0 once the list is used up).
    std::deque<ResultCode> moveResults;
    std::deque<ResultCode> readResults;
    ResultCode readResult0 = 0;
    int32_t position = 0;
    int number;
    bool connected = true;
    bool initialises = true;
    bool atTarget = true;
    bool error = false;
    bool stuckBusy = false;
    int busyFor = 0;
    int busyPolls = 0;
    int calSwitchMoves = 0;
    int homes = 0;

private:
    ResultCode Move(int32_t value) {
        moves.push_back(value);
        const ResultCode r = NextResult(moveResults);
        if (r == 0)
            position = value;
        return r;
    }
};
