#pragma once
// The attenuator of the electronics unit: a light attenuator and shutter
// with eleven positions (index 0 = closed .. 10 = fully open) driven by
// stepper motor 3 (g_MotorByNumber[3]). A table read from
// "Devices/Attenuator.conf" ("Position0".."Position10", step-mode-3 units,
// default index x 60) maps the indices to motor positions. Moves wait for
// the motor and retry; every wait is bounded.

#include "devices/Attenuator.h"

#include <cstdint>

class Motor;

class EUAttenuator : public Attenuator {
public:
    static constexpr int kPositionCount = kMaxPosition + 1;
    static constexpr int kMotorNumber = 3;
    // Bound of each wait for the motor.
    static constexpr int kBusyWaitMs = 2000;

    EUAttenuator();
    ~EUAttenuator() override;

    // The motor's IsConnected; false without a motor.
    bool IsConnected() override;
    // Once: reads the table, homes the motor and moves to index 0. False
    // without a motor, when the motor does not initialise or when the move
    // fails (tried again by the next call).
    bool Initialise() override;
    const char* GetName() override; // "Attenuator"

    // Homes the motor (Motor::Home); when accepted the position listeners
    // hear index 0. The stored index is not changed. 1 without a motor.
    ResultCode RefreshPosition() override;
    // An index outside 0..10 answers 1 and changes nothing.
    ResultCode SetOpenPosition(int index) override;
    int GetOpenPosition() override;
    ResultCode Close() override; // MoveToPosition(0)
    ResultCode Open() override;  // MoveToPosition(open position)
    // 0 at index 0, 1 at index 10, else 2.
    int GetShutterState() override;
    bool IsOpen() override;
    bool IsClosed() override;
    bool IsBusy() override;
    // An index outside 0..10 answers 1; no motor 0x10203200. A move that
    // keeps failing homes the motor and answers 0x10211400.
    ResultCode MoveToPosition(int index) override;
    // The index of the table entry nearest the motor's position (the lower
    // one half-way between two); -1 outside the table's span. 1 without a
    // motor.
    ResultCode ReadPosition(int* index) override;

    int GetTablePosition(int index) const;
    int GetPositionIndex() const { return m_index; }

private:
    // Polls IsBusy every pauseMs for at most kBusyWaitMs: false when still busy.
    bool WaitWhileBusy(int pauseMs);
    ResultCode MoveMotor(int32_t position);

    int32_t m_table[kPositionCount];
    int32_t m_openPosition = kMaxPosition;
    bool m_initialised = false;
    int32_t m_index = 0;
    Motor* m_motor = nullptr;
};
