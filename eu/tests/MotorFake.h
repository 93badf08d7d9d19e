#pragma once
// Stepper motors inside the counting fake unit: a control module 1 whose two
// channels carry motor numbers, each channel's 21 status words, and a motor
// model that answers the move commands (at once, or after a number of busy
// queries so that a test can watch a move run).

#include "eu/EUProtocol.h"

#include "FakeUnit.h"

#include <map>

namespace eutest {

struct FakeMotorWords {
    uint32_t limitCount = 3000;
    uint32_t flags = EUMotorFlagReady;
    uint32_t calValue = 1000;
    uint32_t moveWord = 0;
    uint32_t target = 0;
    uint32_t current = 0;
    uint32_t currentOption = 100;
    uint32_t idleCurrent = 31;
    uint32_t runningCurrent = 41;
    uint32_t backlashTimeout = 100000;
    uint32_t backlashCount = 300;
    uint32_t acceleration = 3;
    uint32_t unprofiledSpeed = 10;
    uint32_t profiledSpeed = 40;
    uint32_t mode = 0xDB;
};

inline void Put32(uint16_t* block, int word, uint32_t value) {
    block[word] = static_cast<uint16_t>(value & 0xFFFF);
    block[word + 1] = static_cast<uint16_t>(value >> 16);
}

inline void PutMotorWords(uint16_t* block, int base, const FakeMotorWords& m) {
    uint16_t* w = block + base;
    w[EUMotorWordLimitCount] = static_cast<uint16_t>(m.limitCount);
    w[EUMotorWordFlags] = static_cast<uint16_t>(m.flags);
    Put32(w, EUMotorWordCalValue, m.calValue);
    Put32(w, EUMotorWordMove, m.moveWord);
    Put32(w, EUMotorWordTarget, m.target);
    Put32(w, EUMotorWordCurrentPosition, m.current);
    w[EUMotorWordCurrentOption] = static_cast<uint16_t>(m.currentOption);
    w[EUMotorWordIdleCurrent] = static_cast<uint16_t>(m.idleCurrent);
    w[EUMotorWordRunningCurrent] = static_cast<uint16_t>(m.runningCurrent);
    Put32(w, EUMotorWordBacklashTimeout, m.backlashTimeout);
    Put32(w, EUMotorWordBacklashCount, m.backlashCount);
    w[EUMotorWordAcceleration] = static_cast<uint16_t>(m.acceleration);
    w[EUMotorWordUnprofiledSpeed] = static_cast<uint16_t>(m.unprofiledSpeed);
    w[EUMotorWordProfiledSpeed] = static_cast<uint16_t>(m.profiledSpeed);
    w[EUMotorWordMode] = static_cast<uint16_t>(m.mode);
}

// Motors on control modules 1 of the fake unit. A move (0x301F) or a move to
// the calibration switch (0x3020, to position 0) sets the target; the motor
// arrives `movePolls` busy queries (0x30FD) later, or at once when that is 0.
// stuck: the motor never arrives.
class FakeMotors {
public:
    struct Motor {
        int slot;
        int base;
        FakeMotorWords words;
        int pollsLeft = 0;
    };

    explicit FakeMotors(FakeUnit& unit) : m_unit(unit) {}

    // A control module 1 in `slot` with motor numbers on its two channels
    // (0: none). Also puts the motor model into the unit (after the fixture
    // has cleared it).
    void AddModule(int slot, int motor1, int motor2) {
        m_unit.onCommand = [this](const FakeCall& call) { OnCommand(call); };
        uint16_t* block = m_unit.modules[slot];
        block[0] = EUStatusWords;
        block[EUModuleWordTypeVersion1] = EUModuleCM1 << 8;
        block[EUModuleWordChannel1] = static_cast<uint16_t>(motor1);
        block[EUModuleWordChannel2] = static_cast<uint16_t>(motor2);
        if (motor1)
            m_motors[motor1] = Motor{slot, EUCM1Motor1Base, {}};
        if (motor2)
            m_motors[motor2] = Motor{slot, EUCM1Motor2Base, {}};
        Write();
    }

    FakeMotorWords& words(int motor) { return m_motors.at(motor).words; }
    // Puts every motor's words into the fake's blocks (after a test changed
    // them).
    void Write() {
        for (auto& [number, m] : m_motors)
            PutMotorWords(m_unit.modules[m.slot], m.base, m.words);
    }
    void SetErrorCount(int slot, uint16_t count) {
        m_unit.modules[slot][EUCM1WordMotorErrors] = count;
    }

    int movePolls = 0;
    bool stuck = false;
    int moves = 0;

private:
    void OnCommand(const FakeCall& call) {
        if (call.code == EUCmdMotorMove || call.code == EUCmdMotorMoveToCalSwitch) {
            auto it = m_motors.find(call.p[0]);
            if (it == m_motors.end())
                return;
            Motor& m = it->second;
            ++moves;
            m.words.target =
                call.code == EUCmdMotorMove
                    ? static_cast<uint32_t>(call.p[1]) | static_cast<uint32_t>(call.p[2]) << 16
                    : 0;
            m.pollsLeft = movePolls;
            if (movePolls == 0 && !stuck)
                Arrive(m);
            else
                m.words.flags &= ~EUMotorFlagReady;
            Write();
        } else if (call.code == EUCmdGetBusyStatus) {
            for (auto& [number, m] : m_motors) {
                if (!stuck && m.pollsLeft > 0 && --m.pollsLeft == 0) {
                    Arrive(m);
                    Write();
                }
            }
        }
    }
    static void Arrive(Motor& m) {
        m.words.current = m.words.target;
        m.words.flags |= EUMotorFlagReady;
    }

    FakeUnit& m_unit;
    std::map<int, Motor> m_motors;
};

} // namespace eutest
