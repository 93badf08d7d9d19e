/*
 * Opens the port a config file names for a bath and sends it commands with retries. Initialise
 * opens and sets up the line, then runs PrepareLine and IsConnected on it; later calls reuse the
 * stored result until Close clears both flags.
 */
#include "devices/SerialBath.h"

#include "devices/Config.h"

#include "support/Clock.h"

SerialBath::SerialBath(const char* configFile) : m_configFile(configFile) {}

SerialBath::~SerialBath() = default;

bool SerialBath::OpenLine() {
    Config config(m_configFile);
    m_portName = PortDeviceName(config);
    if (OpenPort(m_portName) != 0)
        return false;
    SerialLine& line = Line();
    if (line.Setup(9600, 8, 0, 0) != 0 || line.SetupHandshaking(0) != 0) {
        line.Close();
        return false;
    }
    return true;
}

bool SerialBath::Initialise() {
    if (m_initialised)
        return true;
    if (!OpenLine())
        return false;
    // Set before the two calls below, so that if either comes back to Initialise it returns at
    // once instead of opening the port again.
    m_initialised = true;
    PrepareLine();
    m_connected = IsConnected();
    return true;
}

bool SerialBath::WriteRepeatedly(const std::string& text, int attempts, int pauseMs) {
    SerialLine& line = Line();
    line.Purge();
    bool written = false;
    for (int attempt = 0; attempt < attempts && !written; ++attempt) {
        if (pauseMs > 0)
            SleepMs(pauseMs);
        // The first write that succeeds ends the loop.
        written = line.WriteText(text) == 0;
    }
    return written;
}

bool SerialBath::IsInitialised() {
    if (!Initialise())
        return false;
    return m_connected;
}

ResultCode SerialBath::Close() {
    if (m_initialised)
        Line().Close();
    m_initialised = m_connected = false;
    return rc::kOk;
}

ResultCode SerialBath::StartRamp(float /*start*/, float end, float /*rate*/) {
    return SetSetpoint(end);
}

ResultCode SerialBath::StopRamp() {
    return rc::kOk;
}
