#pragma once
// CSerial: the one wrapper around a serial (RS-232) port, on POSIX termios in
// raw mode. Every operation is bounded by a time-out in milliseconds, records
// its outcome in the last-error field and returns it; nothing throws.
//
// The status values are the Win32 error numbers that callers compare against
// (6 not open, 1460 time-out, 2 no such port, 5 port in use ...), whatever the
// platform error behind them was.
//
// Port names: "COMn" and "\\.\COMn" are mapped to a device path by the port
// resolver (by default /dev/ttyS<n-1>); a path below /dev/ is used as it is.
// Tests point the resolver at pseudo-terminals.
//
// Waits (for input, for room to write, for an event) sleep in poll() on the
// port until it is ready or the time-out has come; they use no processor
// time meanwhile. Under a test clock (support::SetSystemClock) they look at
// the port in steps of that clock instead, so that time-outs pass at its pace.
//
// Line errors and breaks come from the kernel's per-port counts of frame,
// parity and overrun errors and of breaks (TIOCGICOUNT). A port that keeps no
// such counts (a pseudo-terminal, an adapter whose driver refuses the call)
// never reports one.

#include "support/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace serial {

// Status values (Win32 numbers).
constexpr int32_t kNotOpen = 6;        // invalid handle
constexpr int32_t kTimeout = 1460;     // a wait ran out
constexpr int32_t kPending = 997;      // an I/O request still in progress
constexpr int32_t kAlreadyOpen = 1247; // open found the port open
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);
constexpr int32_t kFileNotFound = 2;    // no such port
constexpr int32_t kAccessDenied = 5;    // port in use
constexpr int32_t kInvalidFunction = 1; // not a serial device
constexpr int32_t kInvalidParameter = 87;
constexpr int32_t kGeneralFailure = 31;
constexpr int32_t kIoDevice = 1117; // the device reported an I/O error

// Event mask bits.
constexpr uint32_t kEvRxChar = 0x01;
constexpr uint32_t kEvRxFlag = 0x02;
constexpr uint32_t kEvCts = 0x08;
constexpr uint32_t kEvDsr = 0x10;
constexpr uint32_t kEvRlsd = 0x20;
constexpr uint32_t kEvBreak = 0x40;
constexpr uint32_t kEvErr = 0x80;
constexpr uint32_t kEvRing = 0x100;
constexpr uint32_t kDefaultEventMask = 0xC1;

// Line-error bits answered by CSerial::TakeCommErrors.
constexpr uint32_t kCeRxOver = 0x01;
constexpr uint32_t kCeOverrun = 0x02;
constexpr uint32_t kCeRxParity = 0x04;
constexpr uint32_t kCeFrame = 0x08;
constexpr uint32_t kCeBreak = 0x10;

// Maps a port name to a device path; an empty result means "no such port".
using PortResolver = std::function<std::string(const std::string& name)>;

// The resolver in use: the default one unless SetPortResolver put another in.
std::string ResolvePortName(const std::string& name);
// Installs a resolver; an empty function puts the default back.
void SetPortResolver(PortResolver resolver);
// The default mapping: "COMn" / "\\.\COMn" (n in 1..256) to /dev/ttyS<n-1>,
// a path below /dev/ unchanged, anything else empty.
std::string DefaultPortPath(const std::string& name);

// Maps a platform error number to the status value the callers see.
int32_t StatusFromErrno(int err);

// The kernel's counts of line conditions on one port since it came up. They
// only grow (and wrap around); differences tell what happened in between.
struct LineCounts {
    uint32_t frame = 0;
    uint32_t parity = 0;
    uint32_t overrun = 0;       // the port's receiver was overrun
    uint32_t bufferOverrun = 0; // the input queue was full
    uint32_t breaks = 0;
};

// Reads the counts of an open port's descriptor; false when it keeps none.
using LineCountReader = std::function<bool(int fd, LineCounts& out)>;

// The reader in use: the kernel's unless SetLineCountReader put another in.
bool ReadLineCounts(int fd, LineCounts& out);
// Installs a reader (tests); an empty function puts the kernel's back.
void SetLineCountReader(LineCountReader reader);
// The kernel's counts (TIOCGICOUNT).
bool KernelLineCounts(int fd, LineCounts& out);

// The line-error bits (kCe...) for what the counts say happened between two
// readings, and the events (kEvErr, kEvBreak) it raises.
uint32_t LineErrorsBetween(const LineCounts& before, const LineCounts& after);
uint32_t LineEventsBetween(const LineCounts& before, const LineCounts& after);

} // namespace serial

// Free (0), absent (1), in use (2), any other error (-1). The port is opened
// exclusively and closed again.
int ProbeComPort(const std::string& deviceName);

class CSerial {
public:
    // The read and write time-outs of the port, as the Win32 COMMTIMEOUTS:
    // an interval of all ones with zero totals returns at once with what has
    // arrived; an interval of 0 waits for the whole length; another interval
    // ends a read when the line falls silent that long after the first byte.
    struct Timeouts {
        uint32_t readInterval = 0xFFFFFFFF;
        uint32_t readTotalMultiplier = 0;
        uint32_t readTotalConstant = 0;
        uint32_t writeTotalMultiplier = 0;
        uint32_t writeTotalConstant = 0;
    };

    CSerial();
    virtual ~CSerial();
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Port number 1..256, else 1 and nothing done.
    virtual int32_t Open(int portNumber, uint32_t inQueue, uint32_t outQueue);
    virtual int32_t Open(const std::string& deviceName, uint32_t inQueue, uint32_t outQueue);
    virtual int32_t Close();
    virtual int32_t Setup(uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
    virtual int32_t SetEventChar(uint8_t character, bool adjustMask);
    virtual int32_t SetMask(uint32_t mask);
    // Waits for one of the masked events; the event is kept for TakeEvent.
    virtual int32_t WaitEvent(uint32_t timeoutMs);
    virtual int32_t SetupHandshaking(int mode);  // 0 off, 1 hardware, 2 software
    virtual int32_t SetupReadTimeouts(int mode); // 0 non-blocking, 1 blocking
    virtual int32_t GetBaudRate();
    virtual int32_t GetDataBits();
    virtual int32_t GetParity();
    virtual int32_t GetStopBits();
    virtual int32_t GetHandshaking();
    virtual uint32_t GetEventMask();
    virtual uint8_t GetEventChar();
    virtual int32_t Write(const char* text, uint32_t* written, uint32_t timeoutMs);
    virtual int32_t Write(const void* buffer, uint32_t length, uint32_t* written,
                          uint32_t timeoutMs);
    virtual int32_t Read(void* buffer, uint32_t length, uint32_t* read, uint32_t timeoutMs);

    // Waits (bounded) until the bytes written have left the port, then
    // discards the input that has arrived. Output not yet sent is kept.
    int32_t Purge();
    uint32_t TakeEvent();
    // The line errors (kCe... bits) counted since the last call (or since
    // the port was opened), which are then cleared; 0 when the port is not
    // open or keeps no counts.
    uint32_t TakeCommErrors();

    int32_t GetTimeouts(Timeouts& out);
    int32_t SetTimeouts(const Timeouts& timeouts);

    bool IsOpen() const { return m_fd >= 0; }
    int32_t LastError() const { return m_lastError; }
    void SetLastError(int32_t status) { m_lastError = status; }

protected:
    int32_t Fail(int32_t status) {
        m_lastError = status;
        return status;
    }
    // Waits until input is waiting on the port or the deadline (on the
    // process clock) has come; leaves the last error alone.
    void WaitForInput(support::Clock::TimePoint deadline);

private:
    // The line settings, as the Win32 device-control block holds them.
    struct ControlBlock {
        uint32_t baudRate = 9600;
        uint8_t dataBits = 8;
        uint8_t parity = 0;
        uint8_t stopBits = 0;
        bool parityCheck = false;
        bool ctsOutFlow = false;
        bool dsrOutFlow = false;
        int dtrControl = 1; // 0 disabled, 1 enabled, 2 handshake
        int rtsControl = 1;
        bool xonOut = false;
        bool xonIn = false;
        uint8_t eventChar = 0;
    };

    int32_t ApplyControlBlock(const ControlBlock& block);
    void CloseHandle();
    // The start of a call on the line: clears the last error, then kNotOpen
    // (also kept as the last error) when the port is not open, else 0.
    int32_t BeginCall();

    int32_t m_lastError = 0;
    int m_fd = -1;
    uint32_t m_lastEvent = 0xFFFFFFFF;
    uint32_t m_eventMask = 0;
    // The line counts as TakeCommErrors last cleared them, and as the last
    // event reported them; valid once m_haveCounts is set.
    bool m_haveCounts = false;
    serial::LineCounts m_clearedCounts;
    serial::LineCounts m_eventCounts;
    ControlBlock m_dcb;
    Timeouts m_timeouts;
};
