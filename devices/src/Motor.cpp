/*
 * Answers for a motor without a usable scale: reads and moves in either scale return
 * kMotorScaleUnsupported and leave the caller's position untouched. Position listeners are kept on
 * a single channel, which NotifyPosition fires.
 */
#include "devices/Motor.h"

Motor::Motor() = default;

Motor::~Motor() = default;

const char* Motor::GetName() {
    return "NoMotor";
}

ResultCode Motor::ReadPosition3(MotorPosition*) {
    return rc::kMotorScaleUnsupported;
}

ResultCode Motor::ReadPosition2(MotorPosition*) {
    return rc::kMotorScaleUnsupported;
}

ResultCode Motor::MovePosition3(MotorPosition) {
    return rc::kMotorScaleUnsupported;
}

ResultCode Motor::MovePosition2(MotorPosition) {
    return rc::kMotorScaleUnsupported;
}

int Motor::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    // Channel 0 is the only one accepted; another number returns 0 without touching m_callbacks.
    return channel == 0 ? m_callbacks[0].Register(callback, context) : 0;
}

int Motor::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return channel == 0 ? m_callbacks[0].Unregister(callback, context) : 0;
}

void Motor::NotifyPosition(int32_t position) {
    devices::Fire(m_callbacks[0], devices::PackInt(position));
}
