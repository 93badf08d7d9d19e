#pragma once
// What the circulating-bath drivers on a plain serial line share (RTE200,
// RTE111, RTE7, SC150): the port chosen by number or by the "port" of the
// driver's configuration file, opened at 9600 baud, 8 data bits, no parity,
// one stop bit and no handshaking; the initialisation and the initialised
// and connected flags; repeated writes; and a ramp that is just a set point
// of its end temperature.

#include "devices/Circulator.h"
#include "devices/SerialLineReaders.h"

#include <mutex>
#include <string>

class SerialBath : public Circulator {
public:
    ~SerialBath() override;

    // Once: opens the port (false when it cannot be), lets the bath prepare
    // itself (PrepareLine) and checks whether it answers (IsConnected). True
    // once the port is open, whether or not the bath answered.
    bool Initialise() override;
    // Initialises; false when that fails, else whether the bath answered.
    bool IsInitialised() override;
    // When initialised: purges and closes the port. Clears both flags; 0.
    ResultCode Close() override;
    // The bath has no ramp of its own: the end temperature becomes the set
    // point at once.
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override; // nothing, 0

    // The name the port was opened under.
    const std::string& PortName() const { return m_portName; }

protected:
    // configFile: "Devices/<name>.conf", read for the port when no number
    // was set.
    explicit SerialBath(const char* configFile);

    // The line the bath speaks on, and its own open.
    virtual SerialLine& Line() = 0;
    virtual int32_t OpenPort(const std::string& deviceName) = 0;
    // Opens and sets up the port; false when it cannot be.
    bool OpenLine();
    // What the bath needs right after its port has opened; nothing here.
    virtual void PrepareLine() {}
    // Purges the line, then writes the text up to `attempts` times until a
    // write succeeds, waiting pauseMs before each write when pauseMs is
    // given: whether one succeeded.
    bool WriteRepeatedly(const std::string& text, int attempts, int pauseMs = 0);

    bool m_initialised = false;
    bool m_connected = false;
    float m_lastTemperature = 0.0f;
    // Held around a command and its reply: a display's reader and a run's
    // engine may ask the bath at the same time, and the purge before a
    // command would drop the other's reply.
    std::recursive_mutex m_exchange;

private:
    const char* m_configFile;
    std::string m_portName;
};
