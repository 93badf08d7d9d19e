/*
 * Shares one serial line among all QNWDevice objects. The line is opened on first use by
 * EnsureOpen and closed when the last device is destroyed or ClosePort is called, after which the
 * next command opens it again. Send only writes, Transact writes and reads the reply, and the
 * query methods add a second try and the parsing of a number. Access to the line's state goes
 * through one lock.
 */
#include "devices/QnwDevice.h"

#include "devices/Config.h"
#include "devices/QnwCodec.h"
#include "devices/SerialLineReaders.h"
#include "support/Clock.h"

#include <mutex>

namespace {

// The lock is recursive because methods that hold it call others that take it again, as Transact
// does with EnsureOpen.
struct QnwLine {
    std::recursive_mutex lock;
    QnwSerial port;
    int deviceCount = 0;
    bool open = false;
    // -1 means that no number was set, and EnsureOpen then takes the port name from the
    // configuration.
    int portNumber = -1;
};

// Lives for the whole process, also through static destruction.
QnwLine& Line() {
    // Never deleted, so the destructor of a static device can still take the lock at process exit.
    static auto* line = new QnwLine;
    return *line;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Strips white space at both ends; a reply of nothing else becomes empty.
std::string TrimmedReply(const std::string& reply) {
    size_t begin = reply.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    size_t end = reply.find_last_not_of(" \t\r\n");
    return reply.substr(begin, end - begin + 1);
}

// A query under one hold of the line's lock: the command goes once more when
// the first exchange fails, and parse reads the number of the reply.
template <class T>
ResultCode Query(QNWDevice& device, const std::string& command, T* value,
                 uint32_t (*parse)(std::string_view, T*)) {
    Lock hold(Line().lock);
    if (!device.EnsureOpen())
        return rc::kQnwInit;
    std::string reply;
    ResultCode status = device.Transact(command, reply);
    // Only a failed exchange is repeated. A reply that arrived but can't be parsed is reported at
    // once.
    if (status != 0)
        status = device.Transact(command, reply);
    if (status != 0)
        return status;
    return parse(reply, value);
}

} // namespace

QNWDevice::QNWDevice() {
    Lock hold(Line().lock);
    ++Line().deviceCount;
}

QNWDevice::~QNWDevice() {
    QnwLine& line = Line();
    Lock hold(line.lock);
    // The count covers devices of all kinds on this line, so the port stays open while one of them
    // is left.
    if (--line.deviceCount == 0) {
        if (line.port.IsOpen()) {
            line.port.Purge();
            line.port.Close();
        }
        line.open = false;
    }
}

// Takes effect at the next opening; a line already open keeps its port until it is closed.
void QNWDevice::SetPortNumber(int port) {
    Lock hold(Line().lock);
    Line().portNumber = port;
}

int QNWDevice::PortNumber() {
    Lock hold(Line().lock);
    return Line().portNumber;
}

bool QNWDevice::IsPortOpen() {
    Lock hold(Line().lock);
    return Line().open;
}

bool QNWDevice::EnsureOpen() {
    QnwLine& line = Line();
    Lock hold(line.lock);
    if (line.open)
        return true;
    std::string name;
    if (line.portNumber != -1) {
        name = "\\\\.\\COM" + std::to_string(line.portNumber);
    } else {
        // Without the file, the default; never the lookup text itself.
        Config config("Devices/qnw.conf");
        name = config.Exists() ? config.Get("port:COM1") : std::string("COM1");
    }
    if (line.port.Open(name) == 0) {
        if (line.port.Setup(19200, 8, 0, 0) == 0) {
            // Set only after both opening and setup succeeded. A port that can't be set up is
            // closed again, so the next call starts afresh.
            line.open = true;
            return true;
        }
        line.port.Close();
    }
    return false;
}

void QNWDevice::PurgePort() {
    QnwLine& line = Line();
    Lock hold(line.lock);
    if (line.open)
        line.port.Purge();
}

// Closes the line for all devices that share it, not just for this one.
void QNWDevice::ClosePort() {
    QnwLine& line = Line();
    Lock hold(line.lock);
    if (line.open)
        line.port.Close();
    line.open = false;
}

// Returns once the text is written and reads no reply. A line that can't be opened gives
// rc::kFailed here, but rc::kQnwInit in Transact.
ResultCode QNWDevice::Send(const std::string& command) {
    QnwLine& line = Line();
    Lock hold(line.lock);
    if (!EnsureOpen())
        return rc::kFailed;
    return static_cast<ResultCode>(line.port.WriteText(command));
}

ResultCode QNWDevice::Transact(const std::string& command, std::string& reply) {
    QnwLine& line = Line();
    // The lock spans the command and its reply, so that no other exchange
    // comes between them.
    Lock hold(line.lock);
    if (!EnsureOpen())
        return rc::kQnwInit;
    int32_t status = line.port.WriteText(command);
    if (status != 0)
        return static_cast<ResultCode>(status);
    SleepMs(5);
    return static_cast<ResultCode>(line.port.ReadReply(reply));
}

ResultCode QNWDevice::QueryInt(const std::string& command, int* value) {
    return Query(*this, command, value, qnw::ParseIntReply);
}

ResultCode QNWDevice::QueryFloat(const std::string& command, double* value) {
    return Query(*this, command, value, qnw::ParseFloatReply);
}

bool QNWDevice::IsPresent() {
    if (!EnsureOpen())
        return false;
    // The null pointer drops the number itself, but the reply must still contain one in the
    // expected form.
    return QueryInt("[F1 ID ?]", nullptr) == 0;
}

// 0 means ready. Everything else gives 1, including a line that won't open and a reply other than
// "[F2 OK]".
int QNWDevice::IsReady() {
    if (!EnsureOpen())
        return 1;
    std::string reply;
    if (Transact("[F2 ?]", reply) == 0 && TrimmedReply(reply) == "[F2 OK]")
        return 0;
    return 1;
}
