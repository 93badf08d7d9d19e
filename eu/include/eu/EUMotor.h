#pragma once
// The stepper motors of the electronics unit (monochromator drives, slits,
// attenuator, emission monochromator; motor numbers 1..9). Two classes share
// EUMotorBase:
//   EUMotor   a motor on one of the two channels of a control module 1
//             (type 4); which channel carries it is found from the module
//             status (words 244 and 243 hold the two channels' numbers);
//   USBMotor  the single motor of a USB comms module (type 11); its module
//             is the comms module itself.
//
// Motor commands address a motor by its number (p1). Positions are step
// counts 0..Motor::kMaxRawPosition, sent as two 16-bit halves, low first.
// The step-mode operations of the family convert with powers of two of the
// step mode the motor ran in at initialisation (S): a position p of mode k
// is trunc(p x 2^(S - k) + 0.5) motor steps.
//
// Settings: the commanded setters (SetStepMode .. SetBacklashTimeout) send
// one changed value together with the values the motor holds for the other
// parameters of the same command, so that no other setting is disturbed.
// The local setters only change the values held; ApplySettings sends them
// all. Every wait for the motor is bounded: a motor that stays busy (a lost
// link reads as busy) ends the wait with 0x10000003.

#include "eu/EUModule.h"

#include "devices/Motor.h"

#include <cstdint>
#include <string>

// The unpacked status of one motor channel.
struct EUMotorStatusBlock {
    virtual ~EUMotorStatusBlock() = default;

    uint32_t mode = 0xDB; // EUMotorMode* bits; bits 0-1 the step mode
    uint32_t calValue = 0;
    uint32_t moveWord = 0; // 0 when no move is outstanding
    uint32_t target = 0;
    uint32_t current = 0;
    uint32_t currentOption = 0;
    uint32_t idleCurrent = 0;    // current code (x 4.88)
    uint32_t runningCurrent = 0; // current code (x 4.88)
    uint32_t backlashTimeout = 0;
    uint32_t backlashCount = 0;
    uint32_t acceleration = 0;
    uint32_t profiledSpeed = 0;
    uint32_t unprofiledSpeed = 0;
    uint32_t statusCode = 0; // module-wide motor error count (control-module motors)
    uint32_t limitCount = 0;
    uint32_t flags = 0; // EUMotorFlag* bits
};

class EUMotorBase : public Motor, public virtual EUModule {
public:
    // Bound of WaitWhileBusy and of a status read that waits out a busy unit.
    static constexpr float kBusyWaitSeconds = 30.0f;
    static constexpr float kStatusWaitSeconds = 5.0f;
    // Bound of the poll after a move to the calibration switch.
    static constexpr int kCalSwitchPollMs = 20000;
    // GetStatusCode's answer when the status cannot be read.
    static constexpr uint32_t kStatusCodeUnread = 65536;

    ~EUMotorBase() override;

    // Device and EUComms views.
    // Initialise; a status read that answers 0 with the error flag clear and
    // the motor-enabled bit set.
    bool IsConnected() override;
    // Once: a status read must answer 0; captures the step mode. Later calls
    // answer true.
    bool Initialise() override;
    const char* GetName() override; // "EUMotorBase" + motor number
    bool IsPresent() override;      // IsConnected
    // Moves to the calibration switch (MoveToCalSwitch).
    ResultCode Reset() override;
    // Sets busy-pending; a busy answer is sent once more after 1 ms.
    ResultCode SendCommand(int32_t code, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                           int32_t p4 = 0, int32_t p5 = 0, int32_t p6 = 0) override;

    // Motor
    // False unless a command left the motor busy-pending; then true while
    // the module is busy, while the status cannot be read or while the ready
    // flag is clear.
    bool IsBusy() override;
    int GetMotorNumber() override;
    // The target position in step mode 3..0: {k, trunc(p x 2^(k - S) + 0.5)}.
    // A failed read is answered and out left alone.
    ResultCode ReadPosition3(MotorPosition* out) override;
    ResultCode ReadPosition2(MotorPosition* out) override;
    ResultCode ReadPosition1(MotorPosition* out) override;
    ResultCode ReadPosition0(MotorPosition* out) override;
    ResultCode GetTargetPosition(uint32_t* raw) override;
    ResultCode GetCurrentPosition(uint32_t* raw) override;
    // MoveTo(trunc(p x 2^(S - k) + 0.5)); a negative or too large result
    // answers 1.
    ResultCode MovePosition3(MotorPosition target) override;
    ResultCode MovePosition2(MotorPosition target) override;
    ResultCode MovePosition1(MotorPosition target) override;
    ResultCode MovePosition0(MotorPosition target) override;
    // Above the maximum: 1. A counted motor error is answered (0x10203200)
    // instead of moving; a refused move ("failed") answers 0x10203200. The
    // position listeners hear the requested position whenever a move is sent.
    ResultCode MoveTo(uint32_t raw) override;
    // 0x3020, then waits (at most 20 s) for the motor; clears the counted
    // errors. A refused command answers its code after 1 s.
    ResultCode MoveToCalSwitch() override;
    // 0x3020 without waiting (USBMotor: then 5 s).
    ResultCode Home() override;
    uint32_t GetMaxPosition() override; // Motor::kMaxRawPosition
    bool IsAtTarget() override;
    bool IsAtCalSwitch() override;
    bool IsAtLimit() override;
    // The error flag of the last read (no refresh).
    bool HasError() override;
    bool GetStatusBit16() override;
    ResultCode SetCalToCurrent() override;
    ResultCode MoveAndSetCal(uint32_t raw) override;
    ResultCode SetCalValue(uint32_t value) override;
    ResultCode GetCalValue(uint32_t* value) override;
    ResultCode ChangeCurrentPosition(uint32_t raw) override;

    // Settings
    // Rewrites "Devices/<name>.conf" with the unit's settings: 1 when the
    // motor does not initialise or the file cannot be written.
    virtual ResultCode SaveConfig();
    // Refreshes and unpacks the status. wait: a busy unit is asked again
    // (bounded). 0; 0x10000003 busy; 0x10203000 (control module motor on
    // neither channel); 0x10203200 when the module's error count rose; or
    // the card result.
    virtual ResultCode ReadMotorStatus(bool wait);
    // Sends every held setting (each after the flash key, waiting after
    // each), then reads the status back: the first failure, else the read's.
    virtual ResultCode ApplySettings();
    // The motor's channel on its module: 0 or 1; -1 when none.
    virtual int FindModuleChannel() = 0;
    virtual ResultCode RestoreDefaults();

    // Commanded settings. Getters refresh the status; the mode-bit and
    // current getters fill their output from the last known status even when
    // the read fails, the others leave it alone.
    virtual ResultCode SetStepMode(int mode); // -1: 1
    virtual ResultCode GetStepMode(int* mode);
    virtual ResultCode SetSpeedProfiling(int on);
    virtual ResultCode GetSpeedProfiling(int* on);
    virtual ResultCode SetBacklashCompensation(int on);
    virtual ResultCode GetBacklashCompensation(int* on);
    // 1: compensate when decreasing; other values: when increasing.
    virtual ResultCode SetBacklashDirection(int direction);
    virtual ResultCode GetBacklashDirection(int* direction);
    virtual ResultCode SetCalibrationEnabled(int on);
    virtual ResultCode GetCalibrationEnabled(int* on);
    virtual ResultCode SetMotorEnabled(int on);
    virtual ResultCode GetMotorEnabled(int* on);
    virtual ResultCode SetProfiledSpeed(int speed);
    virtual ResultCode GetProfiledSpeed(int* speed);
    virtual ResultCode SetUnprofiledSpeed(int speed);
    virtual ResultCode GetUnprofiledSpeed(int* speed);
    virtual ResultCode SetAcceleration(int acceleration);
    virtual ResultCode RefreshStatus();
    // current: rounded to a code of 4.88 (0..255) and rewritten with it.
    virtual ResultCode SetRunningCurrent(float& current);
    virtual ResultCode GetRunningCurrent(float* current);
    virtual ResultCode SetIdleCurrent(float& current);
    virtual ResultCode GetIdleCurrent(float* current);
    virtual ResultCode SetCurrentOption(int option);
    virtual ResultCode GetCurrentOption(int* option);
    virtual ResultCode SetBacklashCount(uint32_t count);
    virtual ResultCode GetBacklashCount(uint32_t* count);
    virtual ResultCode SetBacklashTimeout(uint32_t timeout);
    virtual ResultCode GetBacklashTimeout(uint32_t* timeout);
    virtual ResultCode SetLimitCount(uint32_t count);
    virtual ResultCode GetLimitCount(uint32_t* count);
    // Digital output: set = 1 sends value with bit 15 set, else 0.
    virtual ResultCode SetDIO(int set, int value);

    // Local settings: the held values only, nothing sent.
    virtual int GetStepModeLocal();
    virtual void SetStepModeLocal(int mode); // -1 ignored
    virtual int GetSpeedProfilingLocal();
    virtual void SetSpeedProfilingLocal(int on);
    virtual int GetBacklashCompensationLocal();
    virtual void SetBacklashCompensationLocal(int on);
    virtual int GetBacklashDirectionLocal();
    virtual void SetBacklashDirectionLocal(int direction);
    virtual int GetCalibrationEnabledLocal();
    virtual void SetCalibrationEnabledLocal(int on);
    virtual int GetMotorEnabledLocal();
    virtual void SetMotorEnabledLocal(int on);
    virtual int GetProfiledSpeedLocal();
    virtual void SetProfiledSpeedLocal(int speed);
    virtual int GetUnprofiledSpeedLocal();
    virtual void SetUnprofiledSpeedLocal(int speed);
    virtual int GetAccelerationLocal();
    virtual void SetAccelerationLocal(int acceleration);
    virtual float GetRunningCurrentLocal();
    virtual void SetRunningCurrentLocal(float& current);
    virtual float GetIdleCurrentLocal();
    virtual void SetIdleCurrentLocal(float& current);
    virtual int GetCurrentOptionLocal();
    virtual void SetCurrentOptionLocal(int option);
    virtual uint32_t GetBacklashCountLocal();
    virtual void SetBacklashCountLocal(uint32_t count);
    virtual uint32_t GetBacklashTimeoutLocal();
    virtual void SetBacklashTimeoutLocal(uint32_t timeout);

    // The module's motor error count after a status read; kStatusCodeUnread
    // when the read fails.
    virtual uint32_t GetStatusCode();
    virtual uint32_t GetLimitCountLocal();
    virtual void SetLimitCountLocal(uint32_t count);
    virtual bool IsCalibrationEnabledNow();
    virtual bool IsMotorEnabledNow();
    virtual ResultCode SendFlashKey();
    // Waits while the motor is busy, at most kBusyWaitSeconds: 0, or
    // 0x10000003 when the motor is still busy then.
    virtual ResultCode WaitWhileBusy() = 0;

    // The step mode captured by Initialise (3 until then).
    int GetInitialStepMode() const { return m_initialStepMode; }
    const EUMotorStatusBlock& GetStatus() const { return m_status; }
    bool IsBusyPending() const { return m_busyPending; }

protected:
    // Throws std::runtime_error("Memory allocation failure in EUMotorBase.\n")
    // when the name cannot be made.
    EUMotorBase(int motorNumber, int slot);

    // The class's part of a status read. RefreshMotorBlock refreshes the
    // block that holds the motor's words, asking a busy unit again (bounded)
    // when wait is set: 0 or the failure. MotorWords, called under the link
    // lock after a refresh, gives the block, the motor's base word and the
    // module's motor error count: 0, or 0x10203000 when the motor is on
    // neither channel.
    virtual ResultCode RefreshMotorBlock(bool wait) = 0;
    virtual ResultCode MotorWords(const uint16_t** block, int* base, uint32_t* statusCode) = 0;
    // Polls IsBusy with `pauseMs` between polls for at most `seconds`.
    ResultCode WaitWhileBusyFor(int firstPauseMs, int pauseMs, float seconds);

private:
    void Unpack(const uint16_t* block, int base, uint32_t statusCode);
    // A position of step mode k as motor steps; false when it is out of range.
    bool StepsFromMode(int k, int32_t position, uint32_t* steps) const;
    ResultCode ReadInMode(int k, MotorPosition* out);
    ResultCode MoveInMode(int k, MotorPosition target);
    // Single-value updates: the command with every value the motor holds.
    ResultCode SendModeAndSpeeds();
    ResultCode SendBacklash();
    ResultCode SendCurrents();
    // The flash key, then the command, then a wait; the first failure.
    ResultCode KeyedSetting(int32_t code, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0,
                            int32_t p5 = 0, int32_t p6 = 0);
    ResultCode SetModeBit(uint32_t bit, bool on);
    ResultCode GetModeBit(uint32_t bit, bool wait, int* on);
    // A status read (ReadMotorStatus(wait)); when it succeeds and value is
    // given, the field is written to it. The read's result.
    template <class T>
    ResultCode ReadField(uint32_t EUMotorStatusBlock::*field, bool wait, T* value);

    bool m_busyPending = true;
    bool m_errorPending = false;
    uint32_t m_errorsSeen = 0;
    EUMotorStatusBlock m_status;
    bool m_initialised = false;
    int m_motorNumber;
    std::string m_name;
    int m_initialStepMode = 3;
};

// A motor on a control module 1.
class EUMotor final : public EUMotorBase {
public:
    EUMotor(int motorNumber, int slot);

    // 0 when the motor number is module word 244, 1 when it is word 243; -1
    // otherwise or when the status cannot be read.
    int FindModuleChannel() override;
    // SleepMs(20), then 2 ms polls.
    ResultCode WaitWhileBusy() override;
    // The motor's channel base word once found (198 or 169), 0 before.
    int GetChannelBase() const { return m_base; }

protected:
    ResultCode RefreshMotorBlock(bool wait) override;
    ResultCode MotorWords(const uint16_t** block, int* base, uint32_t* statusCode) override;

private:
    int m_base = 0;
};

// The motor of a USB comms module.
class USBMotor final : public EUMotorBase {
public:
    explicit USBMotor(int motorNumber);

    int FindModuleChannel() override; // 0
    ResultCode Home() override;       // then SleepMs(5000)
    // SleepMs(1000), then 100 ms polls.
    ResultCode WaitWhileBusy() override;

protected:
    ResultCode RefreshMotorBlock(bool wait) override;
    ResultCode MotorWords(const uint16_t** block, int* base, uint32_t* statusCode) override;
};
