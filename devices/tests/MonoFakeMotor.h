#pragma once
// A scriptable stand-in for an electronics-unit motor: it records every move,
// answers position reads from its last accepted target, and can be told to
// stay busy, fail moves or be absent.

#include "devices/DevicePointers.h"
#include "devices/Motor.h"

#include <deque>
#include <vector>

class ScriptedMotor : public Motor {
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
        if (!readResults.empty()) {
            ResultCode r = readResults.front();
            readResults.pop_front();
            if (r != 0)
                return r;
        }
        if (out)
            *out = {3, position};
        return 0;
    }
    ResultCode ReadPosition1(MotorPosition*) override { return 0; }
    ResultCode ReadPosition0(MotorPosition* out) override {
        if (out)
            *out = {0, position};
        return readResult0;
    }
    ResultCode GetTargetPosition(uint32_t*) override { return 0; }
    ResultCode GetCurrentPosition(uint32_t*) override { return 0; }
    ResultCode MovePosition3(MotorPosition target) override { return Move(target.value); }
    ResultCode MovePosition1(MotorPosition) override { return 0; }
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
    uint32_t GetMaxPosition() override { return kMaxRawPosition; }
    bool IsAtTarget() override { return atTarget; }
    bool IsAtCalSwitch() override { return false; }
    bool IsAtLimit() override { return false; }
    bool HasError() override { return error; }
    bool GetStatusBit16() override { return false; }
    ResultCode SetCalToCurrent() override { return 0; }
    ResultCode MoveAndSetCal(uint32_t) override { return 0; }
    ResultCode SetCalValue(uint32_t) override { return 0; }
    ResultCode GetCalValue(uint32_t*) override { return 0; }
    ResultCode ChangeCurrentPosition(uint32_t) override { return 0; }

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
        ResultCode r = 0;
        if (!moveResults.empty()) {
            r = moveResults.front();
            moveResults.pop_front();
        }
        if (r == 0)
            position = value;
        return r;
    }
};

// The comms module as device-model code sees it.
class FakeCommsServices : public EUCommsServices {
public:
    ResultCode SetHVShutdown(uint8_t on) override {
        hvShutdown.push_back(on);
        return 0;
    }
    ResultCode GetSystemTemperature1(float* degrees) override {
        ++temperatureReads;
        if (!temperatureResults.empty()) {
            ResultCode r = temperatureResults.front();
            temperatureResults.pop_front();
            if (r != 0)
                return r;
        }
        if (degrees)
            *degrees = temperature;
        return 0;
    }
    std::vector<uint8_t> hvShutdown;
    std::deque<ResultCode> temperatureResults;
    float temperature = 25.0f;
    int temperatureReads = 0;
};

// Installs the comms services for a test and restores the pointers after.
class ScopedCommsServices {
public:
    explicit ScopedCommsServices(EUCommsServices* comms) : m_previous(g_EUCommsServices) {
        g_EUCommsServices = comms;
    }
    ~ScopedCommsServices() { g_EUCommsServices = m_previous; }
    ScopedCommsServices(const ScopedCommsServices&) = delete;
    ScopedCommsServices& operator=(const ScopedCommsServices&) = delete;

private:
    EUCommsServices* m_previous;
};
