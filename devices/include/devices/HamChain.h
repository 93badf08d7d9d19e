#pragma once
// HamChain: the serial daisy chain of ML500-series syringe units. It owns the
// port, numbers the units at start-up, and exchanges every command as one
// guarded transaction: the command line, its echo, then the status line.
// All transactions of all syringes on one chain are serialised by the
// chain's transaction lock, held from the write of the command to the
// reading of the status line. After any failed transaction the port's
// queues are purged, so that stale replies do not shift later exchanges.

#include "devices/Device.h"
#include "devices/SerialLineReaders.h"

#include <cstdint>
#include <mutex>
#include <string>

class HamChain : public Device {
public:
    HamChain();
    ~HamChain() override;

    bool IsConnected() override; // the connected flag
    // Opens the port (9600 baud, 7 data bits, odd parity, one stop bit,
    // XON/XOFF) and numbers the units. True at once when already done. A
    // start that fails closes the port again, so that the next attempt can
    // open it.
    bool Initialise() override;
    const char* GetName() override; // "Hamchain"

    // Stores the COM number (-1: "COM1") for the next Initialise; answers it.
    int SetPortNumber(int portNumber);
    int GetPortNumber() const { return m_portNumber; }
    // Numbers the units again: 0 when the chain answered, else 1.
    int Readdress();
    int32_t GetUnitCount() const { return m_unitCount; }

    // The command, its echo, then after 60 ms the status line: 0 for ACK,
    // 0x10200900 for NAK, 0x10200800 for anything else, 0x10200700 for an
    // echo that differs, or the port's code when a write or read failed.
    ResultCode Command(const std::string& command);
    // The command and its echo, then the status line into reply: 0 for ACK,
    // else 0x10200800 (or 0x10200700, or the port's code, as Command).
    ResultCode Query(const std::string& command, std::string& reply);
    // Query, then on success the decimal number after the status byte into
    // value (when given).
    ResultCode QueryInt(const std::string& command, int32_t* value);
    // Purges and closes the port and clears both flags; always 0.
    ResultCode Close();

private:
    // Reset of the unit addresses, auto-addressing and the unit count;
    // with the transaction lock held. 0, or the step's failure.
    int32_t Address();
    ResultCode Fail(int32_t status);

    CSerialEx m_port;
    bool m_connected = false;
    int m_portNumber = -1;
    bool m_initialised = false;
    std::timed_mutex m_transaction;
    int32_t m_unitCount = 0;
};
