/*
 * Carries the controller's frames over the serial port and keeps m_params, the mirror they are
 * built from and decoded into. SendPayload checks the length and frames the text, SendBlock writes
 * it, and ParseReply reads an answer when acknowledging is on. The Request methods only send, so
 * each must be followed by ParseReply. Failures leave their code in m_lastError.
 */
#include "devices/TcmComms.h"

namespace {

// Two length digits allow at most 4 + 99 + 2 = 105 bytes a frame, so two of the longest fit.
constexpr uint32_t kReplyBuffer = 256;
constexpr uint32_t kReplyWaitMs = 1000;
constexpr uint32_t kByteIntervalMs = 100;

} // namespace

TCMComms::TCMComms() {
    SetDefaults();
}

TCMComms::~TCMComms() {
    SpinLockGuard hold(m_lock);
    m_port.Close();
}

void TCMComms::SetDefaults() {
    m_params = tcm::Parameters{};
}

// Stops at the first step that fails; the port name is stored only after all three have worked.
bool TCMComms::Open(const std::string& deviceName) {
    SpinLockGuard hold(m_lock);
    m_lastError = static_cast<uint32_t>(m_port.Open(deviceName));
    if (m_lastError != 0)
        return false;
    m_lastError = static_cast<uint32_t>(m_port.Setup(19200, 8, 0, 0));
    if (m_lastError != 0)
        return false;
    m_lastError = static_cast<uint32_t>(m_port.SetupHandshaking(0));
    if (m_lastError != 0)
        return false;
    m_portName = deviceName;
    return true;
}

bool TCMComms::Close() {
    SpinLockGuard hold(m_lock);
    m_port.Purge();
    return m_port.Close() == 0;
}

std::string TCMComms::BuildFrame(char letter, const std::string& payload) {
    return tcm::BuildFrame(letter, payload);
}

bool TCMComms::Send(const std::string& frame) {
    SpinLockGuard hold(m_lock);
    m_lastError = static_cast<uint32_t>(m_port.WriteText(frame));
    return m_lastError == 0;
}

// The lock is held from the write to the reply, so no other thread can read the answer in between.
// Send takes it a second time.
bool TCMComms::SendBlock(const std::string& frame) {
    SpinLockGuard hold(m_lock);
    if (!Send(frame))
        return false;
    if (m_params.acknowledge)
        return ParseReply();
    return true;
}

bool TCMComms::SendPayload(char letter, const std::string& payload) {
    SpinLockGuard hold(m_lock);
    // Two digits announce the length: a longer block cannot be framed.
    if (payload.size() > tcm::kMaxPayload) {
        m_lastError = static_cast<uint32_t>(serial::kInvalidParameter);
        return false;
    }
    return SendBlock(BuildFrame(letter, payload));
}

bool TCMComms::SendControl() {
    return SendPayload('a', tcm::ControlPayload(m_params.control));
}

bool TCMComms::SendSetpoint() {
    SpinLockGuard hold(m_lock);
    // The controller is put on hold before it gets a setpoint, as after StartRamp. The mirrored
    // flag keeps the hold from being sent again each time.
    if (!m_params.hold.hold) {
        m_params.hold.hold = true;
        if (!SendHold())
            return false;
    }
    return SendPayload('i', tcm::SetpointPayload(m_params.setpoint));
}

bool TCMComms::SendAlarms() {
    return SendPayload('c', tcm::AlarmPayload(m_params.alarms));
}

bool TCMComms::SendSensor() {
    return SendPayload('e', tcm::SensorPayload(m_params.sensor));
}

bool TCMComms::SendOutput() {
    return SendPayload('g', tcm::OutputPayload(m_params.output));
}

bool TCMComms::SendHold() {
    return SendPayload('m', tcm::HoldPayload(m_params.hold));
}

bool TCMComms::SendProfile() {
    return SendPayload('k', tcm::ProfilePayload(m_params.profile));
}

bool TCMComms::SendAcknowledge() {
    return SendPayload('x', tcm::AcknowledgePayload(m_params.acknowledge));
}

bool TCMComms::RequestAlarms() {
    return Send(BuildFrame('d', ""));
}

bool TCMComms::RequestSensor() {
    return Send(BuildFrame('f', ""));
}

bool TCMComms::RequestStatus() {
    return Send(BuildFrame('j', ""));
}

bool TCMComms::ParseReply() {
    SpinLockGuard hold(m_lock);
    // Cleared first, so that a failed read cannot pass off the previous reply as a status.
    m_lastReplyHadStatus = false;
    char buffer[kReplyBuffer];
    uint32_t received = 0;
    int32_t status = m_port.receive(buffer, kReplyBuffer, &received, kReplyWaitMs, kByteIntervalMs);
    if (status != 0) {
        m_lastError = static_cast<uint32_t>(status);
        return false;
    }
    // Silence gives false but leaves m_lastError alone, so callers must test the result and not
    // just the error.
    if (received == 0)
        return false;
    tcm::DecodeResult result = tcm::DecodeReply(std::string_view(buffer, received), m_params);
    m_lastReplyHadStatus = result.sawStatus;
    if (result.error != 0) {
        m_lastError = result.error;
        return false;
    }
    m_lastError = 0;
    return result.frames > 0;
}
