#pragma once
// TCMComms: the serial protocol of the TCM-series temperature controller.
// It keeps a mirror of the controller's parameter blocks, sends each block as
// a frame and decodes the framed replies back into the mirror. Every
// exchange holds the controller's lock for its whole duration.

#include "devices/SerialLineReaders.h"
#include "devices/TcmCodec.h"

#include "support/Locks.h"

#include <cstdint>
#include <string>

class TCMComms {
public:
    TCMComms();
    virtual ~TCMComms();
    TCMComms(const TCMComms&) = delete;
    TCMComms& operator=(const TCMComms&) = delete;

    // Every block back to its construction defaults.
    void SetDefaults();

    // Opens the port at 19200 baud, 8 data bits, no parity, one stop bit,
    // no handshaking.
    bool Open(const std::string& deviceName);
    bool Close();

    static std::string BuildFrame(char letter, const std::string& payload);
    bool Send(const std::string& frame);
    // Sends, then reads the reply when acknowledge is on.
    bool SendBlock(const std::string& frame);

    bool SendControl();
    bool SendSetpoint(); // sends the hold block first when hold is off
    bool SendAlarms();
    bool SendSensor();
    bool SendOutput();
    bool SendHold();
    bool SendProfile();
    bool SendAcknowledge();

    // A frame with the letter and no payload; the caller reads the answer.
    bool RequestAlarms();
    bool RequestSensor();
    bool RequestStatus();

    // Reads and decodes reply frames; true when at least one was decoded.
    bool ParseReply();

    uint32_t LastError() const { return m_lastError; }
    const std::string& PortName() const { return m_portName; }
    tcm::Parameters& Mirror() { return m_params; }

protected:
    // A status block was among the frames of the last reply read.
    bool LastReplyHadStatus() const { return m_lastReplyHadStatus; }
    // The last error, or 1 when a failure left none.
    uint32_t FailureStatus() const { return m_lastError ? m_lastError : 1; }

    uint32_t m_lastError = 0;
    tcm::Parameters m_params;
    RecursiveSpinLock m_lock;
    std::string m_portName;
    CSerialEx m_port;

private:
    bool SendPayload(char letter, const std::string& payload);
    bool m_lastReplyHadStatus = false;
};
