/*
 * Talks to a meter over a serial port with text commands and keeps its latest readings. Exchange
 * sends each command and reads the reply, connecting on first use by way of EnsureConnected,
 * Initialise and Open. Open in turn greets the meter through Exchange, so m_initialised and
 * m_connected have to be set before that inner call. Parsing of replies is left to the orion
 * functions.
 */
#include "devices/Orion.h"

#include "devices/Config.h"
#include "devices/OrionCodec.h"
#include "support/CText.h"

Orion::Orion() = default;

Orion::~Orion() = default;

bool Orion::IsConnected() {
    return EnsureConnected();
}

const char* Orion::GetName() {
    return "Orion";
}

// Returns true even when no port could be opened; m_connected tells whether there is a line. The
// configured port is tried only once, and later attempts need Open or Reconnect.
bool Orion::Initialise() {
    if (m_initialised)
        return true;
    // Marked first: greeting the meter goes through EnsureConnected.
    m_initialised = true;
    Config config("Devices/Orion.conf");
    const int port = config.Exists() ? orion::PortNumberFromSetting(config.Get("Port:COM1")) : -1;
    if (port != -1 && Open(port) == 0)
        m_portNumber = port;
    return true;
}

bool Orion::EnsureConnected() {
    Initialise();
    return m_connected;
}

ResultCode Orion::Open(int portNumber) {
    if (portNumber < 1 || portNumber > 255)
        return rc::kComPortNumber;
    // An open line counts as success whatever number is asked for, so changing the port takes a
    // Close first.
    if (m_connected)
        return rc::kOk;
    if (m_port.Open("\\\\.\\COM" + support::NumberText(portNumber)) != 0)
        return rc::kRs232Error;
    if (m_port.Setup(9600, 8, 0, 0) != 0 || m_port.SetupHandshaking(0) != 0) {
        // Released again so that a later Open can claim the port.
        m_port.Close();
        return rc::kRs232Error;
    }
    // Must precede the two queries below: Exchange answers rc::kNotConnected while this is false.
    m_connected = true;
    m_portNumber = portNumber;
    if (QuerySystem() != 0 || SetSCV() != 0)
        return rc::kRs232Error;
    return rc::kOk;
}

ResultCode Orion::Reconnect() {
    return Open(m_portNumber);
}

ResultCode Orion::Close() {
    if (m_connected) {
        m_port.Purge();
        m_port.Close();
        m_connected = false;
    }
    return rc::kOk;
}

ResultCode Orion::Exchange(std::string_view command, std::string& reply) {
    if (!EnsureConnected())
        return rc::kNotConnected;
    m_port.WriteText(std::string(command));
    return static_cast<ResultCode>(m_port.ReadReply(reply));
}

ResultCode Orion::QuerySystem() {
    std::string reply;
    ResultCode status = Exchange(orion::kSystem, reply);
    // Runs after a failed read too, on whatever text arrived. Entries without a matching field
    // keep their former value.
    if (status != rc::kNotConnected)
        orion::ParseSystem(reply, m_identification);
    return status;
}

ResultCode Orion::SetSCV() {
    std::string reply;
    return Exchange(orion::kSetScv, reply);
}

ResultCode Orion::ReadMeasurement() {
    std::string reply;
    ResultCode status = Exchange(orion::kGetMeasurement, reply);
    if (status != 0)
        return status;
    const orion::Measurement m = orion::ParseMeasurement(reply);
    // A reply without a reading is no measurement: the last good readings
    // stay rather than zeros taking their place.
    if (m.count < 1)
        return rc::kRs232Read;
    m_first = m.values[0];
    // A reply with a single number renews m_first and leaves m_second from an earlier reply.
    if (m.count >= 2)
        m_second = m.values[1];
    return rc::kOk;
}

ResultCode Orion::WriteConfig() {
    Config config("Devices/Orion.conf");
    return devices::WriteConfigFile(config.Path(), orion::ConfigLines(m_portNumber)) ? rc::kOk
                                                                                     : rc::kFailed;
}

// Channel 0 is the only one with callbacks; other channels are answered with 0 and nothing is
// registered.
int Orion::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    if (channel != 0)
        return 0;
    return m_measurement.Register(callback, context);
}

int Orion::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    if (channel != 0)
        return 0;
    return m_measurement.Unregister(callback, context);
}
