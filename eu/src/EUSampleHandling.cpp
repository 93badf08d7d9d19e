/*
 * Reads two sample-handling accessories, a cell unit with temperature inputs and the VR5000, out
 * of the unit's status data. Presence, switch and trigger are bits of status word 172, and both
 * classes keep what they last decoded in members. Initialise makes the first read when it is
 * needed, and IsConnected and IsPresent go through it, so a simple question may cause traffic on
 * the link. Temperature and input changes are handed on to the SSC base class, which tells the
 * listeners.
 */
#include "eu/EUSampleHandling.h"

#include "eu/EUProtocol.h"

#include "devices/Config.h"
#include "support/Clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

constexpr float kNoSensor = -99.9f;

// The bit works the other way round from the answer: a set bit gives 0 and a clear bit gives 1.
int32_t TriggerActive(uint32_t word172) {
    return (word172 & EUAccessoryTrigger) ? 0 : 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Steady-state cell unit

EUSSC::EUSSC() = default;

EUSSC::~EUSSC() = default;

const char* EUSSC::GetName() {
    return "EUSSC";
}

// Does its work once. After a failed read m_initialised stays false, so the next call tries the
// unit again.
bool EUSSC::Initialise() {
    if (m_initialised)
        return true;
    if (ReadStatus() != rc::kOk)
        return false;
    // The unit's file is opened as the other devices' are; no key is read.
    Config config("Devices/ESHU.conf");
    m_initialised = true;
    return true;
}

// Once initialised, this answers from the presence bit kept by the last ReadStatus or ReadSwitch
// and does not ask the unit again.
bool EUSSC::IsConnected() {
    return Initialise() && m_present;
}

bool EUSSC::IsPresent() {
    return IsConnected();
}

bool EUSSC::IsBusy() {
    return EUComms::IsBusy();
}

// Allows one repeat after 20 ms, so a single failed read does not reach the caller. The result is
// that of the last read made.
ResultCode EUSSC::ReadStatus() {
    const ResultCode first = EUComms::ReadStatusBlock();
    ResultCode result = first;
    if (first != rc::kOk) {
        SleepMs(20);
        result = EUComms::ReadStatusBlock();
    }
    {
        // Held for the whole copy, so that the inputs and the flags come from the same block and
        // no other holder of the lock can refresh it halfway.
        Hold hold(LinkLock());
        const uint16_t* block = GetStatusBlock();
        for (int i = 0; i < kInputCount; ++i)
            m_inputs[i] = block[EUSSCTemperatureWord(i)];
        const uint16_t flags = block[EUCommsWordUnit172];
        m_present = flags & EUAccessoryPresent;
        m_switch = flags & EUAccessorySwitch;
    }
    return first == rc::kOk ? rc::kOk : result;
}

// Limits the raw value to the 12-bit range 0 to 4095, converts it to a temperature and then
// corrects that with a cubic polynomial. The correction is small in mid-range: 25 becomes about
// 25.006.
double EUSSC::TemperatureFromRaw(int32_t raw) {
    const double t = EUCentredTemperatureFromWord(std::clamp(raw, 0, 4095));
    return 1.048933824 * t - 0.816850646 - 0.000717053 * t * t + 3.0574e-06 * t * t * t;
}

int32_t EUSSC::GetRawInput(int input) const {
    return input >= 0 && input < kInputCount ? m_inputs[input] : 0;
}

// Makes a fresh read and converts the selected input. If the read fails, the caller's value stays
// untouched and the listeners hear nothing.
ResultCode EUSSC::GetTemperature(float* degrees) {
    const ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    if (degrees)
        *degrees = static_cast<float>(TemperatureFromRaw(m_inputs[m_input]));
    return SSC::GetTemperature(degrees); // tells the temperature listeners
}

ResultCode EUSSC::GetTriggerState(int32_t* state) {
    const ResultCode result = EUComms::ReadStatusBlock();
    if (result == rc::kOk && state) {
        Hold hold(LinkLock());
        *state = TriggerActive(GetStatusBlock()[EUCommsWordUnit172]);
    }
    return result;
}

ResultCode EUSSC::ReadSwitch(int32_t* state) {
    uint32_t word = 0;
    const ResultCode result = GetStatusWord172(&word);
    if (result != rc::kOk)
        return result;
    m_present = word & EUAccessoryPresent;
    m_switch = word & EUAccessorySwitch;
    if (state)
        *state = m_switch ? 1 : 0;
    return rc::kOk;
}

// A refused number leaves the earlier choice in place. The check matters because GetTemperature
// uses m_input as an index without testing it again.
ResultCode EUSSC::SetTemperatureInput(int input) {
    if (input < 0 || input >= kInputCount)
        return rc::kFailed;
    m_input = input;
    return SSC::SetTemperatureInput(input); // tells the input listeners
}

ResultCode EUSSC::GetTemperatureInput(int32_t* input) {
    if (input)
        *input = m_input;
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// VR5000 rapid-mixing accessory

EUVR5K::EUVR5K() = default;

EUVR5K::~EUVR5K() = default;

const char* EUVR5K::GetName() {
    return "VR5000";
}

bool EUVR5K::Initialise() {
    if (m_initialised)
        return true;
    if (ReadStatus() != rc::kOk)
        return false;
    m_present = true;
    m_initialised = true;
    return true;
}

bool EUVR5K::IsConnected() {
    return Initialise() && m_present;
}

bool EUVR5K::IsPresent() {
    return IsConnected();
}

bool EUVR5K::IsBusy() {
    return EUComms::IsBusy();
}

// Presence here means that the status word could be read, whereas ReadSwitch takes it from the
// accessory's own bit. After a failure the switch and trigger keep their earlier values.
ResultCode EUVR5K::ReadStatus() {
    uint32_t word = 0;
    const ResultCode result = GetStatusWord172(&word);
    m_present = result == rc::kOk;
    if (result == rc::kOk) {
        m_switch = word & EUAccessorySwitch;
        m_trigger = TriggerActive(word);
    }
    return result;
}

// There is no reading to fetch, so the fixed value -99.9 is put in place before the base class is
// called.
ResultCode EUVR5K::GetTemperature(float* degrees) {
    if (degrees)
        *degrees = kNoSensor;
    return SSC::GetTemperature(degrees); // tells the temperature listeners
}

ResultCode EUVR5K::GetTriggerState(int32_t* state) {
    uint32_t word = 0;
    const ResultCode result = GetStatusWord172(&word);
    if (result == rc::kOk) {
        m_trigger = TriggerActive(word);
        if (state)
            *state = m_trigger;
    }
    return result;
}

ResultCode EUVR5K::ReadSwitch(int32_t* state) {
    uint32_t word = 0;
    const ResultCode result = GetStatusWord172(&word);
    if (result != rc::kOk)
        return result;
    m_present = word & EUAccessoryPresent;
    m_switch = word & EUAccessorySwitch;
    m_trigger = TriggerActive(word);
    if (state)
        *state = m_switch ? 1 : 0;
    return rc::kOk;
}

// Accepts any number and stores nothing; GetTemperatureInput goes on answering 0.
ResultCode EUVR5K::SetTemperatureInput(int) {
    return rc::kOk;
}

ResultCode EUVR5K::GetTemperatureInput(int32_t* input) {
    if (input)
        *input = 0;
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Lamp-and-shutter settings

int32_t EULampShutter::FromTenths(int32_t tenths) {
    // Adding a half before cutting off the fraction rounds to the nearest whole for values from
    // zero up: 24 gives 2 and 25 gives 3.
    return static_cast<int32_t>(std::trunc(tenths / 10.0 + 0.5));
}
