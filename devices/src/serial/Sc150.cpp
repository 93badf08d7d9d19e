/*
 * Drives a bath over a serial line by exchanging text commands and replies. The getters and
 * setters name a code and go through ReadCommand or WriteCommand, which lock the exchange, send
 * the text built by the codec, pause briefly and parse the answer. The setters then pass the value
 * on to Circulator, and each operation turns a failed exchange into its own result code.
 */
#include "devices/Sc150.h"

#include "devices/Sc150Codec.h"
#include "support/Clock.h"

namespace {

constexpr int kWriteAttempts = 6;
constexpr int kReadAttempts = 8;
constexpr int kReadPauseMs = 20;

} // namespace

SC150::SC150() : SerialBath("Devices/SC150.conf") {}

SC150::~SC150() = default;

const char* SC150::GetName() {
    return "SC150";
}

bool SC150::IsConnected() {
    // Once the bath has accepted GO, the answer is remembered and later calls send nothing.
    if (m_connected)
        return true;
    if (WriteCommand("GO", 1.0) == 0)
        m_connected = true;
    return m_connected;
}

ResultCode SC150::WriteCommand(const std::string& code, double value) {
    // Held from sending to parsing, so another thread's exchange cannot slip between a command and
    // its reply.
    std::lock_guard<std::recursive_mutex> hold(m_exchange);
    if (!WriteRepeatedly(sc150::WriteCommand(code, value), kWriteAttempts))
        return rc::kBathSend;
    SleepMs(2);
    std::string reply;
    if (m_line.ReadLines(reply) != 0)
        return rc::kBathSend;
    const sc150::WriteReply outcome = sc150::ParseWriteReply(reply);
    if (outcome.accepted)
        return rc::kOk;
    // Stored only when a reply came but was not an acceptance; a failed send or read leaves the
    // earlier status.
    m_deviceStatus = outcome.deviceStatus;
    return rc::kBathSend;
}

ResultCode SC150::ReadCommand(const std::string& code, float* value) {
    std::lock_guard<std::recursive_mutex> hold(m_exchange);
    if (!WriteRepeatedly(sc150::ReadCommand(code), kReadAttempts, kReadPauseMs))
        return rc::kBathReceive;
    SleepMs(2);
    std::string reply;
    if (m_line.ReadLines(reply) != 0)
        return rc::kBathReceive;
    double number = 0;
    if (sc150::ParseReadReply(reply, code, &number) != 0)
        return rc::kBathReceive;
    if (value)
        *value = static_cast<float>(number);
    return rc::kOk;
}

ResultCode SC150::GetSetpoint(float* degrees) {
    return ReadCommand("SP1", degrees) == 0 ? rc::kOk : rc::kBathGetSetpoint;
}

ResultCode SC150::SetSetpoint(float degrees) {
    // The base class hears of the new value only after the bath has accepted it.
    if (WriteCommand("SP1", degrees) != 0)
        return rc::kBathSetSetpoint;
    return Circulator::SetSetpoint(degrees);
}

ResultCode SC150::GetHighLimit(float* degrees) {
    return ReadCommand("HA 0", degrees) == 0 ? rc::kOk : rc::kBathGetHighLimit;
}

ResultCode SC150::SetHighLimit(float degrees) {
    if (WriteCommand("HA 0", degrees) != 0)
        return rc::kBathSetHighLimit;
    return Circulator::SetHighLimit(degrees);
}

ResultCode SC150::GetLowLimit(float* degrees) {
    return ReadCommand("LA 0", degrees) == 0 ? rc::kOk : rc::kBathGetLowLimit;
}

ResultCode SC150::SetLowLimit(float degrees) {
    if (WriteCommand("LA 0", degrees) != 0)
        return rc::kBathSetLowLimit;
    return Circulator::SetLowLimit(degrees);
}

ResultCode SC150::GetTemperature(float* degrees) {
    SleepMs(2);
    if (ReadCommand("T1", degrees) != 0)
        return rc::kBathGetTemperature;
    return Circulator::GetTemperature(degrees);
}

ResultCode SC150::GetProbe(int* /*probe*/) {
    return rc::kBathGetProbe;
}

ResultCode SC150::SetProbe(int /*probe*/) {
    return rc::kBathSetProbe;
}

ResultCode SC150::Reset() {
    return rc::kBathCelsius;
}
