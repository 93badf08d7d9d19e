#pragma once
// The serial line classes of the accessories: each adds to CSerial a lock
// shared by every port of its class, an open that probes the port first, a
// bounded write, and a reader that collects one reply in the accessory's
// own framing.
//
//   StarSerial  text up to a '>' prompt            (pH/ion meter)
//   RTESerial   two CR-terminated lines            (RTE200, RTE111 baths)
//   NCSerial    a block of a given number of bytes (RTE7 bath)
//   CSerialEx   one CR-terminated line, or an event-driven raw read
//               (TCM controller, ModBus master, SC150, syringe chain)
//   QnwSerial   text up to a ']'                   (QNW units)
//
// Every operation runs under its class's process-wide lock, so two drivers
// never interleave a write and a read on ports of one class. A driver that
// needs a command and its reply to be one step holds its own lock around both.

#include "devices/ResultCodes.h"
#include "devices/Serial.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace serial {
// Statuses of the line classes: the serial link's result codes, in the signed
// form that the port's statuses have.
constexpr int32_t kShortWrite = static_cast<int32_t>(rc::kRs232WriteCount); // fewer bytes written
constexpr int32_t kReadError = static_cast<int32_t>(rc::kRs232Read); // reading error, short block
constexpr int32_t kReplyTimeout = static_cast<int32_t>(rc::kRs232Timeout); // no whole reply in time
} // namespace serial

// What the line classes share; not used on its own.
class SerialLine : public CSerial {
public:
    // Purges and closes the port; always 0.
    int32_t Close();
    // Writes the characters of the text (without terminator).
    int32_t WriteText(const std::string& text);
    // Writes within 500 ms; fewer bytes than asked give 0x10000100. All
    // classes but RTESerial first discard what waits in the input, so that
    // what the reader then takes is the reply to this command, however soon
    // it comes (the RTE drivers purge themselves where they need it).
    int32_t Write(const void* buffer, uint32_t length);

    // The lock and instance count of one class.
    struct Shared {
        std::recursive_mutex lock;
        std::atomic<int> count{0};
    };
    struct Options {
        bool probeBeforeOpen;
        bool purgeBeforeWrite;
        bool purgeWhenLast;
    };

protected:
    // How a text reader treats each byte and when it ends.
    enum class Framing { Prompt, Lines, Bracket };

    SerialLine(Shared& shared, Options options);
    ~SerialLine() override;

    int32_t OpenLine(const std::string& deviceName);
    int32_t ReadText(std::string& out, Framing framing, int expectedLines, int limitMs);

    Shared& m_shared;

private:
    Options m_options;
};

class StarSerial : public SerialLine {
public:
    StarSerial();
    int32_t Open(const std::string& deviceName);
    // Text up to the '>' prompt: CR and LF dropped, ',' turned into a space.
    // After 3000 ms: 0x10000300 with the text received so far.
    int32_t ReadReply(std::string& out);
};

class RTESerial : public SerialLine {
public:
    RTESerial();
    int32_t Open(const std::string& deviceName);
    // Two CR-terminated lines, each CR stored as LF. After 1000 ms: the text
    // set empty and 0x10000300.
    int32_t ReadLines(std::string& out);

private:
    int m_expectedLines = 2;
};

class NCSerial : public SerialLine {
public:
    NCSerial();
    int32_t Open(const std::string& deviceName);
    // Collects exactly `length` bytes, also when they arrive in pieces, for
    // at most 500 ms; fewer gives 0x10000200 with the count received.
    int32_t ReadBlock(void* buffer, uint32_t length, uint32_t* bytesRead);
};

class CSerialEx : public SerialLine {
public:
    CSerialEx();
    int32_t Open(const std::string& deviceName);
    // One CR-terminated line (CR stored as LF). After 3000 ms: empty and
    // 0x10000300.
    int32_t ReadLines(std::string& out);
    // Waits up to waitMs for received data, then reads until the buffer is
    // full or the line falls silent for intervalMs. 1460 when nothing came,
    // 0x10000200 for a line-status event.
    int32_t receive(void* buffer, uint32_t length, uint32_t* bytesRead, uint32_t waitMs,
                    uint32_t intervalMs);

private:
    int m_expectedLines = 1;
};

class QnwSerial : public SerialLine {
public:
    QnwSerial();
    int32_t Open(const std::string& deviceName);
    // Text up to and including the first ']' (stored as "]\n"); CR dropped.
    // After 2000 ms: 0x10000300 and the text left unchanged.
    int32_t ReadReply(std::string& out);
};
