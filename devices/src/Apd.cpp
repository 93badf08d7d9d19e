/*
 * Detector defaults that drive no hardware themselves: bias, dark current, temperature and status
 * go out as callback events on channels 0 to 4, and the plain queries give fixed answers.
 */
#include "devices/Apd.h"

#include "devices/Config.h"

APD::APD() = default;

APD::~APD() = default;

void APD::GetParameters(int*) {}

int APD::GetDetectorNumber() {
    return 0;
}

ResultCode APD::WriteConfig() {
    if (!Initialise())
        return rc::kFailed;
    // The file gets comment lines only, so Config finds no key in it afterwards.
    return devices::WriteBannerOnlyConfig("APD") ? rc::kOk : rc::kFailed;
}

bool APD::IsOverloaded() {
    return false;
}

bool APD::IsDigital() {
    return false;
}

ResultCode APD::SetBias(int kind, double volts) {
    devices::Words value = devices::PackFloat(static_cast<float>(volts));
    m_callbacks[0].Fire(static_cast<uint32_t>(kind), value.a);
    // Kind 2 is announced twice: SetBias(2, v) fires channels 0 and 1, SetBias(1, v) channel 0
    // alone.
    if (kind == 2)
        m_callbacks[1].Fire(2, value.a);
    return rc::kOk;
}

ResultCode APD::SetDarkCurrent(double value) {
    devices::Fire(m_callbacks[2], devices::PackFloat(static_cast<float>(value)));
    return rc::kOk;
}

ResultCode APD::GetDarkCurrent(double*) {
    m_callbacks[2].Fire(0, 0);
    return rc::kOk;
}

// Reads *degrees instead of filling it, so the caller must set it first; null fires nothing and
// still gives kOk.
ResultCode APD::GetTemperature(double* degrees) {
    if (degrees)
        devices::Fire(m_callbacks[3], devices::PackFloat(static_cast<float>(*degrees)));
    return rc::kOk;
}

ResultCode APD::GetStatusWord(int* word) {
    if (word)
        devices::Fire(m_callbacks[4], devices::PackInt(*word));
    return rc::kOk;
}

int APD::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int APD::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

bool APD::ReadControlConfig() {
    // Looks for the file once and keeps that answer while the flag is set; the result is true even
    // when the file is absent.
    if (!m_controlConfigRead) {
        m_controlConfigExists = Config("Devices/APDControl.conf").Exists();
        m_controlConfigRead = true;
    }
    return true;
}
