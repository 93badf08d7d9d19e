/*
 * Implements the common monochromator behaviour and two variants, one purely in memory and one
 * driven by a motor. Wavelengths travel as integers in tenths of a nanometre, while m_current and
 * the callbacks use nanometres. A variant's SetWavelength checks the limits, moves or stores, and
 * then calls Mono::SetWavelength, which does nothing but notify channel 0; a rejected request is
 * therefore never announced. EmMono needs a successful Initialise, with motor slot 4 already
 * filled, before it can move.
 */
#include "devices/Mono.h"

#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Motor.h"
#include "support/Clock.h"

#include <cmath>
#include <cstdint>
#include <string>

// Adding 0.5 before truncating rounds values from zero up to the nearest integer, halves upwards:
// 5460.6 becomes 5461.1 and then 5461.
int32_t RoundTenths(double tenths) {
    return devices::SaturatedInt32(std::trunc(tenths + 0.5));
}

// ---------------------------------------------------------------- Mono

Mono::Mono() = default;

Mono::~Mono() = default;

bool Mono::HasFault() {
    return false;
}

// Moves nothing itself: listeners on channel 0 receive the value in nanometres, so 5461 arrives as
// 546.1. Variants call it last, once the new wavelength is accepted.
ResultCode Mono::SetWavelength(int32_t wavelength) {
    devices::Fire(m_callbacks[0], devices::PackDouble(wavelength / 10.0));
    return rc::kOk;
}

ResultCode Mono::SetBandwidth(int32_t bandwidth) {
    devices::Fire(m_callbacks[1], devices::PackDouble(bandwidth / 10.0));
    return rc::kOk;
}

double Mono::GetBandwidthNm() {
    return 0.0;
}

ResultCode Mono::GetSlit1(int32_t*) {
    return rc::kFailed;
}

ResultCode Mono::SetSlit1(int32_t) {
    return rc::kFailed;
}

ResultCode Mono::GetSlit2(int32_t*) {
    return rc::kFailed;
}

ResultCode Mono::SetSlit2(int32_t) {
    return rc::kFailed;
}

void Mono::SetMinWavelength(int) {}

void Mono::SetMaxWavelength(int) {}

int Mono::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Mono::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

// The value stored here is the factor EmMono uses between motor units and tenths of a nanometre;
// at 0 its SetWavelength refuses to move.
int Mono::SetUnitNumber(int value) {
    m_scale = value;
    return m_scale;
}

int Mono::GetUnitNumber() {
    return m_scale;
}

// Homes the motors one after another. The first is required, the other two may be null and are
// skipped. kOk says that each homing was requested and waited for, not that it finished within the
// limit.
ResultCode Mono::ResetDrives(Motor* first, Motor* second, Motor* third) {
    if (!first)
        return rc::kMonoBadMotor;
    for (Motor* motor : {first, second, third}) {
        if (!motor)
            continue;
        motor->Home();
        // The limit starts before the one-second sleep, so that sleep uses up part of it. The
        // sleep gives the motor time to report busy; polling at once could take a move that has
        // not begun for a finished one.
        Timeout limit(5.0f);
        SleepMs(1000);
        while (motor->IsBusy() && limit.IsPending())
            SleepMs(200);
    }
    return rc::kOk;
}

// ---------------------------------------------------------------- NULLMono

const char* NULLMono::GetName() {
    return "NULLMono";
}

bool NULLMono::IsConnected() {
    return true;
}

bool NULLMono::Initialise() {
    m_initialised = true;
    return true;
}

bool NULLMono::HasFault() {
    return false;
}

bool NULLMono::IsBusy() {
    return false;
}

bool NULLMono::IsReady() {
    return true;
}

int NULLMono::GetMonoType() {
    return 0;
}

ResultCode NULLMono::MoveTo(int32_t wavelength, int32_t) {
    return SetWavelength(wavelength);
}

ResultCode NULLMono::GetWavelength(int32_t* wavelength) {
    // Rounding undoes the binary error of storing tenths as nanometres: 546.1 * 10.0 may fall just
    // below 5461, and plain truncation would then return 5460.
    if (wavelength)
        *wavelength = RoundTenths(m_current * 10.0);
    return rc::kOk;
}

ResultCode NULLMono::SetWavelength(int32_t wavelength) {
    if (wavelength < m_lower || wavelength > m_upper)
        return rc::kMonoIllegalWavelength;
    m_current = wavelength / 10.0;
    return Mono::SetWavelength(wavelength);
}

ResultCode NULLMono::GetBandwidth(int32_t*) {
    return rc::kNoSlitDrive;
}

ResultCode NULLMono::SetBandwidth(int32_t) {
    return rc::kNoSlitDrive;
}

double NULLMono::GetWavelengthNm() {
    return m_current;
}

void NULLMono::SetMinWavelength(int value) {
    m_lower = RoundTenths(value * 0.0 * 10.0);
}

void NULLMono::SetMaxWavelength(int value) {
    // A value of 1 gives an upper limit of 10000 tenths, which is 1000 nm.
    m_upper = RoundTenths(value * 1000.0 * 10.0);
}

void NULLMono::GetMinWavelength(int32_t* wavelength) {
    if (wavelength)
        *wavelength = m_lower;
}

void NULLMono::GetMaxWavelength(int32_t* wavelength) {
    if (wavelength)
        *wavelength = m_upper;
}

ResultCode NULLMono::MeasureTemperature() {
    return rc::kOk;
}

ResultCode NULLMono::GetTemperature(float* degrees) {
    if (degrees)
        *degrees = 0.0f;
    return rc::kOk;
}

ResultCode NULLMono::ReturnToZero() {
    m_current = 0.0;
    // Calling the base version skips the limit check, so zero is accepted whatever m_lower holds,
    // and listeners receive 0.0.
    return Mono::SetWavelength(0);
}

bool NULLMono::Park() {
    return false;
}

ResultCode NULLMono::SetTemperature(float) {
    return rc::kOk;
}

// ---------------------------------------------------------------- EmMono

namespace {

// A motor's "electronics failed" answer is the monochromator's bad motor.
ResultCode MapEmMotorFailure(ResultCode code) {
    return code == rc::kEUFailed ? rc::kMonoBadMotor : code;
}

} // namespace

EmMono::EmMono() {
    m_scale = 1;
}

const char* EmMono::GetName() {
    return "EmMono";
}

// Not a pure query: it tries to initialise first, so asking for the connection can start up the
// motor.
bool EmMono::IsConnected() {
    Initialise();
    return m_motor && m_motor->IsConnected();
}

bool EmMono::Initialise() {
    if (m_initialised)
        return true;
    // The file is opened as the other monochromators do; no key is read.
    Config config(std::string("Devices/") + GetName() + ".conf");
    // The pointer is read again on each attempt until one succeeds and is then kept, so later
    // changes to slot 4 are not picked up. It also stays set when the motor fails to initialise.
    m_motor = g_MotorByNumber[4];
    if (m_motor && m_motor->Initialise()) {
        m_initialised = true;
        return true;
    }
    return false;
}

bool EmMono::IsBusy() {
    return m_motor && m_motor->IsBusy();
}

// Without a motor both IsBusy and IsReady answer false, so "not busy" must not be read as "ready".
bool EmMono::IsReady() {
    return m_motor && m_motor->IsAtTarget();
}

int EmMono::GetMonoType() {
    return 4;
}

ResultCode EmMono::MoveTo(int32_t wavelength, int32_t) {
    ResultCode result = SetWavelength(wavelength);
    if (result == rc::kOk)
        m_current = wavelength / 10.0;
    return result;
}

ResultCode EmMono::GetWavelength(int32_t* wavelength) {
    if (!m_motor)
        return rc::kFailed;
    MotorPosition position;
    ResultCode result = m_motor->ReadPosition0(&position);
    if (result != rc::kOk)
        return result;
    // m_scale is the number of tenths per motor unit: with scale 2, position 2730 gives 546.0 nm
    // and the caller receives 5460. m_current is refreshed even when the caller passes null.
    double nm = static_cast<double>(m_scale) * position.value / 10.0;
    m_current = nm;
    if (wavelength)
        *wavelength = RoundTenths(nm * 10.0);
    return rc::kOk;
}

ResultCode EmMono::SetWavelength(int32_t wavelength) {
    if (wavelength < m_lower || wavelength > m_upper)
        return rc::kMonoIllegalWavelength;
    // Without a motor, or with no motor units per tenth, nothing can move.
    if (!m_motor || m_scale == 0)
        return rc::kFailed;
    MotorPosition target;
    target.scale = 0;
    // The inverse of GetWavelength, rounded to a whole motor unit. With scale 2, a request for
    // 5461 gives 2730.5 and moves to 2731, which reads back as 5462.
    target.value = RoundTenths(static_cast<double>(wavelength) / m_scale);
    ResultCode result = m_motor->MovePosition0(target);
    if (result != rc::kOk)
        return MapEmMotorFailure(result);
    // Holds the requested wavelength, not the rounded motor position; the next GetWavelength
    // replaces it with the position read from the motor.
    m_current = wavelength / 10.0;
    return Mono::SetWavelength(wavelength);
}

ResultCode EmMono::GetBandwidth(int32_t*) {
    return rc::kNoSlitDrive;
}

ResultCode EmMono::SetBandwidth(int32_t) {
    return rc::kNoSlitDrive;
}

double EmMono::GetWavelengthNm() {
    return m_current;
}

void EmMono::SetMinWavelength(int value) {
    m_lower = RoundTenths(value * 0.0 * 10.0);
}

void EmMono::SetMaxWavelength(int value) {
    m_upper = RoundTenths(value * 1000.0 * 10.0);
}

void EmMono::GetMinWavelength(int32_t* wavelength) {
    if (wavelength)
        *wavelength = m_lower;
}

void EmMono::GetMaxWavelength(int32_t* wavelength) {
    if (wavelength)
        *wavelength = m_upper;
}

ResultCode EmMono::MeasureTemperature() {
    return rc::kOk;
}

ResultCode EmMono::GetTemperature(float*) {
    return rc::kOk;
}

ResultCode EmMono::ReturnToZero() {
    if (!m_motor)
        return rc::kFailed;
    ResultCode result = m_motor->MoveTo(0);
    // The motor's answer is returned only after the stored wavelength and the listeners have gone
    // to 0, so both change whatever that answer is.
    m_current = 0.0;
    Mono::SetWavelength(0);
    return MapEmMotorFailure(result);
}

bool EmMono::Park() {
    return false;
}

ResultCode EmMono::SetTemperature(float) {
    return rc::kOk;
}
