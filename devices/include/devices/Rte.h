#pragma once
// Circulator drivers of the RTE circulating baths: RTE200 and RTE111 speak
// ASCII command lines, RTE7 binary frames (devices/RteCodec.h). None has a
// ramp of its own (SerialBath). The port is the number set, else the "port"
// of "Devices/RTE200.conf", "Devices/RTE111.conf" or "Devices/RTE7.conf".

#include "devices/SerialBath.h"
#include "devices/SerialLineReaders.h"

#include "support/Clock.h"

#include <functional>
#include <string>

class RTE200 : public SerialBath {
public:
    RTE200();
    ~RTE200() override;

    // Connected, or the bath accepts "A1".
    bool IsConnected() override;
    const char* GetName() override; // "RTE200"

    ResultCode GetSetpoint(float* degrees) override;
    ResultCode SetSetpoint(float degrees) override;
    ResultCode GetHighLimit(float* degrees) override;
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    // Selects Celsius, then asks "F?" up to six times for a value not below
    // -273.15. A reading younger than 3000 ms is answered from the cache; a
    // bath never read is always asked. 1 without an out argument.
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override;
    ResultCode SetProbe(int probe) override; // 0 or 1
    // Selects Celsius ("C").
    ResultCode Reset() override;

    // A set command: "\nOK\n" accepts it, anything else is rc::kBathSend.
    ResultCode SetCommand(const std::string& text);
    // A query: the first number of the reply; rc::kBathReceive on failure or
    // a refusal.
    ResultCode Query(const std::string& text, float* value);

protected:
    SerialLine& Line() override { return m_line; }
    int32_t OpenPort(const std::string& deviceName) override { return m_line.Open(deviceName); }
    // Wakes the bath with a lone CR.
    void PrepareLine() override;

private:
    // Up to 6 writes of the text with its CR, the pause, then the reply
    // lines: whether a write and the read succeeded.
    bool Exchange(const std::string& text, int pauseMs, std::string& reply);
    // A query and the 2 ms pause after it: 0, or `failure`.
    ResultCode QuerySetting(const char* text, float* degrees, ResultCode failure);
    // A set command and the 2 ms pause after it: whether it was accepted.
    bool SetSetting(const std::string& text);

    RTESerial m_line;
    bool m_haveReading = false;
    support::Clock::TimePoint m_lastRead{};
};

namespace rte {
// The RTE111 answers each command with one CR-terminated line ("!" accepts
// a set command), so its replies are read a line at a time.
class Rte111Line : public RTESerial {
public:
    // One CR-terminated line (CR stored as LF); after 1000 ms: empty and
    // 0x10000300.
    int32_t ReadLine(std::string& out) { return ReadText(out, Framing::Lines, 1, 1000); }
};
} // namespace rte

class RTE111 : public SerialBath {
public:
    RTE111();
    ~RTE111() override;

    // "SN" is acknowledged with "!".
    bool IsConnected() override;
    const char* GetName() override; // "RTE111"

    ResultCode GetSetpoint(float* degrees) override;
    ResultCode SetSetpoint(float degrees) override;
    ResultCode GetHighLimit(float* degrees) override;
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override;
    ResultCode SetProbe(int probe) override; // 0 or 1

    // Code and value with two decimals, up to 5 attempts, each after the
    // first preceded by a lone CR; "!" accepts it. The last attempt's status.
    ResultCode SetCommand(const std::string& code, double value);
    // Code alone, attempts as above; a reply beginning with '?' is
    // rc::kBathReceive, any other is read as a number.
    ResultCode Query(const std::string& code, float* value);

protected:
    SerialLine& Line() override { return m_line; }
    int32_t OpenPort(const std::string& deviceName) override { return m_line.Open(deviceName); }

private:
    // The start of every attempt but the first: a lone CR and a pause.
    ResultCode Wake(int attempt);
    // Up to 5 attempts: the line is sent and its reply judged, until the
    // judgement is 0. The last attempt's status.
    ResultCode Attempt(const std::string& line,
                       const std::function<ResultCode(const std::string&)>& judge);

    rte::Rte111Line m_line;
};

class RTE7 : public SerialBath {
public:
    RTE7();
    ~RTE7() override;

    // Connected, or the bath answers a temperature read.
    bool IsConnected() override;
    const char* GetName() override; // "RTE7"

    ResultCode GetSetpoint(float* degrees) override;
    // The echoed value must be the one sent; the write is repeated once.
    ResultCode SetSetpoint(float degrees) override;
    ResultCode GetHighLimit(float* degrees) override;
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    ResultCode GetTemperature(float* degrees) override;
    // The stored probe setting (0 or 1); nothing is sent.
    ResultCode GetProbe(int* probe) override;
    ResultCode SetProbe(int probe) override;

    bool IsEnabled() const { return m_enabled; }

    // One read or write: 0, or rc::kBathReceive for no reply, a short or a
    // mismatching one.
    ResultCode ReadValue(uint8_t command, double* value);
    ResultCode WriteValue(uint8_t command, double value, double* echo);

protected:
    SerialLine& Line() override { return m_line; }
    int32_t OpenPort(const std::string& deviceName) override { return m_line.Open(deviceName); }
    // Sends the enable frame, until the bath has once answered it.
    void PrepareLine() override;

private:
    // Purge, the frame, 100 ms, then the reply block.
    ResultCode Exchange(const std::string& frame, size_t replyLength, std::string& reply);

    NCSerial m_line;
    int m_probe = 0;
    bool m_enabled = false;
};
