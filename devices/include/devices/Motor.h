#pragma once
// Stepper motor family. Positions are read and moved in the four step modes
// k = 3, 2, 1, 0 (2^k microsteps per full step): a position in mode k is
// trunc(raw x 2^(k - S) + 0.5) motor steps, and a move to position p of
// mode k goes to trunc(p x 2^(S - k) + 0.5) steps, S being the step mode the
// motor runs in. The family answers rc::kMotorScaleUnsupported for the modes
// 3 and 2; concrete motors supply the rest.
//
// Listener channel: 0 position (fired by the concrete motors).

#include "devices/Device.h"

// A position in one of the step modes: (step mode 0..3, position in steps of
// that mode).
struct MotorPosition {
    int32_t scale = 0;
    int32_t value = 0;
};

class Motor : public Device {
public:
    static constexpr int kChannelCount = 1;
    // Highest raw position the electronics-unit motors accept.
    static constexpr uint32_t kMaxRawPosition = 0x2710FFFF;

    Motor();
    ~Motor() override;

    const char* GetName() override; // "NoMotor"

    virtual bool IsBusy() = 0;
    virtual int GetMotorNumber() = 0;
    virtual ResultCode ReadPosition3(MotorPosition* out);
    virtual ResultCode ReadPosition2(MotorPosition* out);
    virtual ResultCode ReadPosition1(MotorPosition* out) = 0;
    virtual ResultCode ReadPosition0(MotorPosition* out) = 0;
    virtual ResultCode GetTargetPosition(uint32_t* raw) = 0;
    virtual ResultCode GetCurrentPosition(uint32_t* raw) = 0;
    // Move to the position given in step mode 3..0 (the record's mode field
    // is not used).
    virtual ResultCode MovePosition3(MotorPosition target);
    virtual ResultCode MovePosition2(MotorPosition target);
    virtual ResultCode MovePosition1(MotorPosition target) = 0;
    virtual ResultCode MovePosition0(MotorPosition target) = 0;
    virtual ResultCode MoveTo(uint32_t raw) = 0;
    virtual ResultCode MoveToCalSwitch() = 0;
    virtual ResultCode Home() = 0;
    virtual uint32_t GetMaxPosition() = 0;
    virtual bool IsAtTarget() = 0;
    virtual bool IsAtCalSwitch() = 0;
    virtual bool IsAtLimit() = 0;
    virtual bool HasError() = 0;
    virtual bool GetStatusBit16() = 0;
    virtual ResultCode SetCalToCurrent() = 0;
    virtual ResultCode MoveAndSetCal(uint32_t raw) = 0;
    virtual ResultCode SetCalValue(uint32_t value) = 0;
    virtual ResultCode GetCalValue(uint32_t* value) = 0;
    virtual ResultCode ChangeCurrentPosition(uint32_t raw) = 0;

    // Listener on channel 0 only; other channels are ignored (answer 0).
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    // Tells the position listeners of a requested position.
    void NotifyPosition(int32_t position);

    CBRegister m_callbacks[kChannelCount];
};
