#pragma once
// ModBus: a minimal MODBUS RTU master for one slave on one serial port
// (9600 baud, 8 data bits, no parity, one stop bit, no handshaking): read one
// holding register, write one register, and the diagnostic echo.
//
// Every exchange of every ModBus object holds one process-wide lock from the
// request to the end of the reply check, so exchanges are strictly
// sequential; before each one the master keeps at least 6 ms of silence
// after the previous one (the inter-frame gap). Waits run on the process
// clock (support/Clock.h).
//
// Late replies. A read reply does not name its register, so a reply that
// comes after the master stopped waiting for it must never be taken for the
// reply to a later request. After an exchange without a good reply (silence,
// or bytes that were not one whole reply) the slave may still answer: before
// the next request the master takes in and discards what arrives until
// 200 ms after that failure (sooner once the owed replies have come), and
// before every request it discards whatever input is waiting.

#include "devices/ModbusCodec.h"
#include "devices/ResultCodes.h"
#include "devices/SerialLineReaders.h"

#include "support/Clock.h"
#include "support/Locks.h"

#include <cstdint>
#include <string>

class ModBus {
public:
    // Opens and sets up the port. Throws std::runtime_error with "Error
    // opening serial port for the MODBUS device." when the port cannot be
    // opened, and with "There was an error setting the serial port settings
    // for the ModBus device." when it cannot be set up.
    ModBus(const std::string& portName, uint8_t slaveAddress);
    virtual ~ModBus();
    ModBus(const ModBus&) = delete;
    ModBus& operator=(const ModBus&) = delete;

    // Reads one holding register into value (when given). 0; rc::kModbusRead
    // when the request could not be written; rc::kModbusRead2 when no valid
    // reply came (silence, damage, an exception reply).
    ResultCode read(uint16_t reg, uint16_t* value);
    // Writes one register. As read, and rc::kModbusEcho when the slave's echo
    // differs from the request.
    ResultCode write(uint16_t reg, uint16_t value);
    // The diagnostic echo. As read; an echo that differs gives rc::kModbusRead2.
    ResultCode Diagnose();
    // Diagnose, once more after 14 ms when it fails; true when one succeeded.
    bool Ping();

    static uint16_t Crc16(const uint8_t* bytes, size_t count) {
        return modbus::Crc16(bytes, count);
    }

    bool IsConnected() const { return m_connected; }
    uint8_t SlaveAddress() const { return m_address; }
    // The check of the last reply (rc::kModbusTimeout after silence), which
    // the callers of the exchanges do not see.
    ResultCode LastReplyStatus() const { return m_lastReplyStatus; }

    // The lock that all exchanges of all masters hold.
    static RecursiveSpinLock& BusLock();

private:
    // One request and its checked reply; 0 or the failure to return.
    ResultCode Exchange(const modbus::Frame& request, modbus::Frame& reply);
    // An exchange whose reply must echo the request, else `mismatch`.
    ResultCode ExchangeEcho(const modbus::Frame& request, ResultCode mismatch);

    // Before a request: the replies still owed taken in and dropped (see
    // above), then whatever input is waiting discarded.
    void DiscardLateReplies();

    support::Clock::TimePoint m_lastExchange;
    // Requests whose reply has not come (or not whole), and until when their
    // late replies are waited for.
    int m_owed = 0;
    support::Clock::TimePoint m_owedUntil;
    CSerialEx m_port;
    uint8_t m_address;
    bool m_connected = false;
    ResultCode m_lastReplyStatus = 0;
};
