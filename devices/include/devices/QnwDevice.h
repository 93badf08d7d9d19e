#pragma once
// QNWDevice: base of the QNW accessories (Peltier cell holders, stirrer,
// cell changer), which are units on one serial line. It owns the
// process-wide connection to that line and the request/reply exchange.
//
// The line opens lazily on the first exchange of any QNW device and stays
// open for all of them; the last QNW device destroyed closes it. Its name is
// "\\.\COM<n>" when a controller has set the port number, else the "port"
// of "Devices/qnw.conf" ("COM1" when the file or the key is missing).
// A command and its reply are one step under the line's lock.

#include "devices/ResultCodes.h"

#include <string>

class QnwSerial;

class QNWDevice {
public:
    QNWDevice();
    virtual ~QNWDevice();
    QNWDevice(const QNWDevice&) = delete;
    QNWDevice& operator=(const QNWDevice&) = delete;

    // Opens the line when it is not open (19200 baud, 8N1).
    bool EnsureOpen();
    void PurgePort();
    void ClosePort();
    // Writes the command; no reply is read. 1 when the line cannot be opened.
    ResultCode Send(const std::string& command);
    // Writes the command and reads the reply up to its ']' (stored as "]\n").
    // 0x10000500 when the line cannot be opened.
    ResultCode Transact(const std::string& command, std::string& reply);
    // Transact, once more on failure, then the number of the reply.
    ResultCode QueryInt(const std::string& command, int* value);
    ResultCode QueryFloat(const std::string& command, double* value);

    // The unit answers its identity query.
    virtual bool IsPresent();
    // 0 when the cell-changer unit reports "[F2 OK]", else 1.
    virtual int IsReady();

    // The COM number of the line, -1 when not set.
    static void SetPortNumber(int port);
    static int PortNumber();
    static bool IsPortOpen();
};
