#pragma once
// Orion: an Orion-series pH/ion meter on a serial port named in
// "Devices/Orion.conf" (Port:COMn). It opens the port, asks the meter for
// its identification, and during a pH titration takes one measurement per
// point; the acquisition reads the first reading after a successful
// ReadMeasurement. A measurement that fails keeps the readings of the last
// good one.
//
// The instrument builder creates it without initialising it: the first
// EnsureConnected() does.

#include "devices/Device.h"
#include "devices/SerialLineReaders.h"

#include "support/CBRegister.h"

#include <array>
#include <cstdint>
#include <string>

class Orion : public Device {
public:
    Orion();
    ~Orion() override;

    bool IsConnected() override; // EnsureConnected()
    // Once: opens the port of the configuration file when it names one.
    // True whether or not the meter answered; IsConnected tells.
    bool Initialise() override;
    const char* GetName() override; // "Orion"

    // Opens "\\.\COMn" at 9600 baud 8N1 without handshaking and greets the
    // meter (SYSTEM, then SetSCV). 0x10000400 for n outside 1..255, 0 when
    // already connected, 0x10000500 for any failure of opening, setting up
    // or greeting.
    ResultCode Open(int portNumber);
    ResultCode Reconnect(); // Open with the stored port number
    // Purges and closes the port when connected; 0.
    ResultCode Close();
    // Initialise(), then the connected flag.
    bool EnsureConnected();

    // Each: 0x10000600 when not connected, else the result of the exchange
    // (0, or 0x10000300 when no prompt comes within 3 s).
    ResultCode QuerySystem(); // updates the identification texts
    ResultCode SetSCV();
    // Updates both readings from the reply. When the exchange fails, or the
    // first reading cannot be read (0x10000200), both readings stay as they
    // were.
    ResultCode ReadMeasurement();

    // Rewrites "Devices/Orion.conf" with the port number: 0, or 1 when the
    // file cannot be written.
    ResultCode WriteConfig();

    // Channel 0 only (never fired); other channels are ignored (answer 0).
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

    float GetFirstReading() const { return m_first; }
    float GetSecondReading() const { return m_second; }
    int GetPortNumber() const { return m_portNumber; }
    // The port the next Reconnect opens and WriteConfig stores (the
    // service page's port choice).
    void SetPortNumber(int port) { m_portNumber = port; }
    const std::array<std::string, 3>& GetIdentification() const { return m_identification; }

private:
    ResultCode Exchange(std::string_view command, std::string& reply);

    bool m_initialised = false;
    bool m_connected = false;
    int m_portNumber = -1;
    CBRegister m_measurement;
    StarSerial m_port;
    float m_first = 0.0f;
    float m_second = 0.0f;
    std::array<std::string, 3> m_identification;
};
