/*
 * Shared state and fallback behaviour for circulators: the port and both temperature limits are
 * stored, while setpoint, temperature and probe are only fired to listeners, on channels 0, 1 and
 * 2. A setpoint goes out as given, without being compared with the limits. The stored port takes
 * precedence over the configured one when a device name is built.
 */
#include "devices/Circulator.h"

#include "devices/Config.h"

Circulator::Circulator() = default;

Circulator::Circulator(int port) : m_port(port) {}

Circulator::~Circulator() = default;

bool Circulator::IsInitialised() {
    return false;
}

ResultCode Circulator::Close() {
    return rc::kOk;
}

ResultCode Circulator::SetPort(int port) {
    m_port = port;
    return static_cast<ResultCode>(port);
}

int Circulator::GetPort() {
    return m_port;
}

std::string Circulator::PortDeviceName(Config& config) const {
    // -1 means that no port number was set. Port 12 gives \\.\COM12; Windows needs this prefix for
    // port numbers above 9.
    if (m_port != -1)
        return "\\\\.\\COM" + std::to_string(m_port);
    // Has is asked first because Get answers a missing key with the key itself, which would make
    // "port" the device name. Without the file or the key the result is empty.
    return config.Exists() && config.Has("port") ? config.Get("port") : std::string();
}

ResultCode Circulator::SetSetpoint(float degrees) {
    devices::Fire(m_callbacks[0], devices::PackFloat(degrees));
    return rc::kOk;
}

float Circulator::GetHighLimitValue() {
    return m_highLimit;
}

ResultCode Circulator::GetHighLimit(float* degrees) {
    if (degrees)
        *degrees = m_highLimit;
    return rc::kOk;
}

ResultCode Circulator::SetHighLimit(float degrees) {
    m_highLimit = degrees;
    return rc::kOk;
}

float Circulator::GetLowLimitValue() {
    return m_lowLimit;
}

ResultCode Circulator::GetLowLimit(float* degrees) {
    if (degrees)
        *degrees = m_lowLimit;
    return rc::kOk;
}

ResultCode Circulator::SetLowLimit(float degrees) {
    m_lowLimit = degrees;
    return rc::kOk;
}

ResultCode Circulator::GetTemperature(float* degrees) {
    // The caller's value is the input: it is fired, not overwritten, and null fires nothing.
    if (degrees)
        devices::Fire(m_callbacks[1], devices::PackFloat(*degrees));
    return rc::kOk;
}

ResultCode Circulator::SetProbe(int probe) {
    devices::Fire(m_callbacks[2], devices::PackInt(probe));
    return rc::kOk;
}

ResultCode Circulator::Reset() {
    m_callbacks[kChannelCount].Fire(1, 0);
    return rc::kOk;
}

int Circulator::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_callbacks, kChannelCount, channel, callback, context);
}

int Circulator::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_callbacks, kChannelCount, channel, callback, context);
}
