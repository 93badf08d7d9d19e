/*
 * Emulates temperature circulators without hardware. The emulated ones keep a start temperature, a
 * target, a rate and a start time, and compute a reading from the clock when it is asked for, so a
 * change of target must restart the clock too. NullCirculator keeps no state: it accepts commands
 * and reads back zeros.
 */
#include "devices/EmuCirculators.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr float kApproachRate = 0.5f;

} // namespace

// ---- EmulatedCirculator

EmulatedCirculator::EmulatedCirculator(float initialTemperature)
    : Circulator(1), m_startTemperature(initialTemperature), m_target(initialTemperature),
      m_startTime(support::SystemClock().Now()) {}

EmulatedCirculator::~EmulatedCirculator() = default;

// Start and target become equal, so readings stay level at the target until it is changed.
bool EmulatedCirculator::Initialise() {
    m_startTime = support::SystemClock().Now();
    m_startTemperature = m_target;
    return true;
}

ResultCode EmulatedCirculator::GetSetpoint(float* degrees) {
    if (degrees)
        *degrees = m_target;
    return rc::kOk;
}

// The old target is saved as the new start before it is overwritten, so the curve begins at the
// previous setpoint and not at the temperature reached so far.
ResultCode EmulatedCirculator::SetSetpoint(float degrees) {
    m_startTemperature = m_target;
    m_target = degrees;
    // Restores the approach rate; a ramp's rate is per minute and would not fit the exponential,
    // which counts in seconds.
    if (m_ramping)
        StopRamp();
    m_startTime = support::SystemClock().Now();
    return Circulator::SetSetpoint(degrees);
}

// The start argument is ignored: the ramp begins at the previous target.
ResultCode EmulatedCirculator::StartRamp(float /*start*/, float end, float rate) {
    m_ramping = true;
    m_startTemperature = m_target;
    m_target = end;
    m_rate = rate;
    m_startTime = support::SystemClock().Now();
    return Circulator::SetSetpoint(end);
}

ResultCode EmulatedCirculator::StopRamp() {
    m_ramping = false;
    m_rate = kApproachRate;
    return rc::kOk;
}

ResultCode EmulatedCirculator::GetTemperature(float* degrees) {
    if (!degrees)
        return rc::kFailed;
    const double t =
        std::chrono::duration<double>(support::SystemClock().Now() - m_startTime).count();
    double temperature;
    // At 6 degrees per minute from 20 towards 80, 120 seconds give 20 + 120 * 6 / 60 = 32 degrees.
    if (m_ramping) {
        // A ramp only climbs: an end below the start is reached at once.
        temperature = std::min<double>(m_startTemperature + t * m_rate / 60.0, m_target);
    } else {
        // From 20 towards 30 at a rate of 0.5, two seconds leave 10 * exp(-1), about 3.7 degrees,
        // so the reading is 26.3.
        temperature = m_target + (m_startTemperature - m_target) * std::exp(-m_rate * t);
    }
    *degrees = static_cast<float>(temperature);
    return Circulator::GetTemperature(degrees);
}

ResultCode EmulatedCirculator::GetProbe(int* probe) {
    if (probe)
        *probe = m_probe;
    return rc::kOk;
}

ResultCode EmulatedCirculator::SetProbe(int probe) {
    if (probe != 0 && probe != 1)
        return rc::kCirculatorProbe;
    m_probe = probe;
    return rc::kOk;
}

// ---- EmuCirculator, EmuPeltier

EmuCirculator::EmuCirculator() : EmulatedCirculator(20.0f) {}

// Depends on the port number, whereas EmuPeltier is connected on whatever port it has.
bool EmuCirculator::IsConnected() {
    return m_port == 1;
}

const char* EmuCirculator::GetName() {
    return "EmuCirculator";
}

bool EmuCirculator::IsInitialised() {
    return m_port == 1;
}

EmuPeltier::EmuPeltier() : EmulatedCirculator(0.0f) {}

bool EmuPeltier::IsConnected() {
    return true;
}

const char* EmuPeltier::GetName() {
    return "EmuPeltier";
}

bool EmuPeltier::IsInitialised() {
    return true;
}

// ---- NullCirculator

NullCirculator::NullCirculator() : Circulator(1) {}

bool NullCirculator::IsConnected() {
    return true;
}

bool NullCirculator::Initialise() {
    return true;
}

const char* NullCirculator::GetName() {
    return "NullCirculator";
}

bool NullCirculator::IsInitialised() {
    return true;
}

ResultCode NullCirculator::GetSetpoint(float* degrees) {
    if (degrees)
        *degrees = 0.0f;
    return rc::kOk;
}

ResultCode NullCirculator::SetSetpoint(float /*degrees*/) {
    return rc::kOk;
}

ResultCode NullCirculator::StartRamp(float /*start*/, float /*end*/, float /*rate*/) {
    return rc::kOk;
}

ResultCode NullCirculator::StopRamp() {
    return rc::kOk;
}

ResultCode NullCirculator::GetTemperature(float* degrees) {
    if (degrees)
        *degrees = 0.0f;
    return rc::kOk;
}

ResultCode NullCirculator::GetProbe(int* probe) {
    if (probe)
        *probe = 0;
    return rc::kOk;
}

ResultCode NullCirculator::SetProbe(int /*probe*/) {
    return rc::kOk;
}

ResultCode NullCirculator::Reset() {
    return rc::kOk;
}
