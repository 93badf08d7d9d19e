/*
 * Emulates a syringe pump in memory, with the plunger held as a step count. Aspirate, Dispense and
 * MoveToVolume convert a volume to steps, move the plunger at once and notify the listeners, while
 * GetPosition converts back. The conversions depend on the maximum volume and on m_k, so
 * Initialise has to set these before volumes are used.
 */
#include "devices/EmuSyringe.h"

EmuSyringe::EmuSyringe(const std::string& address)
    : m_address(address), m_name("Emu500" + address) {}

bool EmuSyringe::IsConnected() {
    return true;
}

bool EmuSyringe::Initialise() {
    // A repeated call keeps the plunger, valve and parameters as they are.
    if (!m_initialised) {
        m_steps = 0;
        m_maxVolume = 1.0f;
        m_k = 2;
        m_s = 4;
        m_n = 3;
        m_b = 15;
        m_valve = 1;
        m_initialised = true;
    }
    return true;
}

const char* EmuSyringe::GetName() {
    return m_name.c_str();
}

std::string EmuSyringe::GetAddress() {
    return m_address;
}

void EmuSyringe::SetMaxVolume(float volume) {
    if (volume > 0.0f)
        m_maxVolume = volume;
}

float EmuSyringe::GetMaxVolume() {
    return m_maxVolume;
}

// With atLeastOne, a non-zero volume too small for one step still moves one. MoveToVolume does
// without it, because step 0 is a valid position to go to.
ResultCode EmuSyringe::StepsFor(float volume, bool atLeastOne, int32_t& steps) {
    steps = 0;
    if (volume < 0.0f)
        return rc::kSyringeNegativeVolume;
    if (!syringe::StepsForVolume(volume, m_maxVolume, 1000, m_k, steps))
        return rc::kSyringeNoVolume;
    if (atLeastOne && steps == 0 && volume != 0.0f)
        steps = 1;
    return rc::kOk;
}

void EmuSyringe::MovePlungerTo(int64_t steps) {
    // A move beyond either end is ignored, not shortened: with a full stroke of 2000, aspirating
    // 500 from 1800 leaves the plunger at 1800. The callers still notify and return success.
    if (steps >= 0 && steps <= FullStroke())
        m_steps = static_cast<int32_t>(steps);
}

ResultCode EmuSyringe::Aspirate(float volume) {
    int32_t steps = 0;
    // The test works because success is the zero code.
    if (ResultCode status = StepsFor(volume, true, steps))
        return status;
    // Added in 64 bits, so a large step count reaches the range check without overflowing.
    MovePlungerTo(static_cast<int64_t>(m_steps) + steps);
    NotifyListeners();
    return rc::kOk;
}

ResultCode EmuSyringe::Dispense(float volume) {
    int32_t steps = 0;
    if (ResultCode status = StepsFor(volume, true, steps))
        return status;
    MovePlungerTo(static_cast<int64_t>(m_steps) - steps);
    NotifyListeners();
    return rc::kOk;
}

ResultCode EmuSyringe::MoveToVolume(float volume) {
    int32_t steps = 0;
    if (ResultCode status = StepsFor(volume, false, steps))
        return status;
    MovePlungerTo(steps);
    NotifyListeners();
    return rc::kOk;
}

ResultCode EmuSyringe::GetPosition(float* volume) {
    if (m_k == 0)
        return rc::kSyringeNoVolume;
    float held = syringe::VolumeForSteps(m_steps, m_maxVolume, 1000, m_k);
    if (volume)
        *volume = held;
    return Syringe::GetPosition(volume);
}

ResultCode EmuSyringe::AspirateThenDispense(float) {
    return rc::kOk;
}

ResultCode EmuSyringe::ValveIn() {
    return SetValvePosition(1);
}

ResultCode EmuSyringe::ValveOut() {
    return SetValvePosition(4);
}

ResultCode EmuSyringe::ValveBypass() {
    return SetValvePosition(3);
}

ResultCode EmuSyringe::GetValvePosition(uint32_t* position) {
    if (position)
        *position = m_valve;
    return rc::kOk;
}

ResultCode EmuSyringe::SetValvePosition(uint32_t position) {
    m_valve = position;
    NotifyListeners();
    return rc::kOk;
}

ResultCode EmuSyringe::GetParameterS(uint32_t* value) {
    if (value)
        *value = m_s;
    return rc::kOk;
}

ResultCode EmuSyringe::SetParameterS(uint32_t value) {
    m_s = value;
    return rc::kOk;
}

ResultCode EmuSyringe::GetParameterN(uint32_t* value) {
    if (value)
        *value = m_n;
    return rc::kOk;
}

ResultCode EmuSyringe::SetParameterN(uint32_t value) {
    m_n = value;
    return rc::kOk;
}

ResultCode EmuSyringe::GetParameterM(uint32_t* value) {
    if (value)
        *value = static_cast<uint32_t>(m_k - 1);
    return rc::kOk;
}

// Accepts 0 or 1 and stores it as 1 or 2, since m_k is a factor in the volume conversions;
// GetParameterM takes the 1 off again.
ResultCode EmuSyringe::SetParameterM(uint32_t value) {
    if (value > 1)
        return rc::kSyringeParameter;
    m_k = static_cast<int32_t>(value) + 1;
    return rc::kOk;
}

ResultCode EmuSyringe::GetParameterB(uint32_t* value) {
    if (value)
        *value = m_b;
    return rc::kOk;
}

ResultCode EmuSyringe::SetParameterB(uint32_t value) {
    m_b = value;
    return rc::kOk;
}

// Moves finish within the call, so there is no busy state to report.
ResultCode EmuSyringe::GetStatus(uint32_t* busy) {
    if (busy)
        *busy = 0;
    return rc::kOk;
}
