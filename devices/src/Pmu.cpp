/*
 * Answers PMU calls in software: five setters each pack their value, fire it on a callback slot of
 * their own and return kOk whatever the listeners do. Slots 0 to 4 carry HV, offset, filter,
 * target and AGC mask in that order, so a listener has to register on the matching channel to hear
 * a change. The queries return fixed values or the detector number given at construction.
 */
#include "devices/Pmu.h"

#include "devices/Config.h"

#include <cmath>

PMU::PMU(int detectorNumber) : m_detectorNumber(detectorNumber) {}

PMU::~PMU() = default;

const char* PMU::GetName() {
    return "NoPMU";
}

int PMU::GetModuleWord1() {
    return m_detectorNumber;
}

bool PMU::IsAcquiring() {
    return false;
}

// The detector number is packed beside the voltage, which the offset on slot 1 goes without.
ResultCode PMU::SetHV(double volts) {
    devices::Fire(m_callbacks[0], devices::PackFloat(static_cast<float>(volts),
                                                     static_cast<uint32_t>(m_detectorNumber)));
    return rc::kOk;
}

ResultCode PMU::SetOffset(double volts) {
    devices::Fire(m_callbacks[1], devices::PackFloat(static_cast<float>(volts)));
    return rc::kOk;
}

ResultCode PMU::SetFilter(int filter) {
    devices::Fire(m_callbacks[2], devices::PackInt(filter));
    return rc::kOk;
}

ResultCode PMU::SetTarget(float volts) {
    // The target travels as an integer, truncated; out-of-range values are
    // clamped rather than converted with undefined behaviour.
    int32_t whole = devices::SaturatedInt32(std::trunc(static_cast<double>(volts)));
    // A target of 612.9 goes out as 612, and -3.7 as -3.
    devices::Fire(m_callbacks[3], devices::PackInt(whole));
    return rc::kOk;
}

ResultCode PMU::SetAgcEnables(int mask) {
    devices::Fire(m_callbacks[4], devices::PackInt(mask));
    return rc::kOk;
}

ResultCode PMU::Reserved38(uint32_t, uint32_t, uint32_t) {
    return rc::kOk;
}
ResultCode PMU::Reserved39(uint32_t) {
    return rc::kOk;
}
ResultCode PMU::Reserved40(uint32_t) {
    return rc::kOk;
}
ResultCode PMU::Reserved41(uint32_t*) {
    return rc::kOk;
}

int PMU::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int PMU::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
