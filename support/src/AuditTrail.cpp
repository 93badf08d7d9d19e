/*
 * Carries audit records from EventLogReporter to the system log, or to a sink installed in its
 * place. Report folds the text to one line, adds the account name and a syslog priority, and
 * WriteRecord hands the result to whichever sink is current under SinkLock. The writability check
 * asks that same sink, so it tells about the place where records really go. ScopedAuditCapture
 * installs itself as the sink and puts the previous one back, so nested captures have to end in
 * the reverse order of their start.
 */
#include "support/AuditTrail.h"

#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/UserAccess.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace support {

namespace {

// The system log. openlog keeps the ident's address, so the ident lives in
// storage of its own that is replaced only under the lock.
class SyslogSink : public AuditSink {
public:
    void Write(int priority, const std::string& ident, const std::string& record) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // The log is opened again only when the ident changes. closelog has to come before the
        // assignment, which may free the storage that openlog still points to.
        if (ident != m_ident) {
            closelog();
            m_ident = ident;
            openlog(m_ident.c_str(), LOG_PID, LOG_USER);
        }
        // The record is an argument, not the format, so a percent sign in an audit text is written
        // as it stands.
        syslog(priority, "%s", record.c_str());
    }

    // syslog(3) drops a record nobody takes without a word: whether the
    // logger's socket takes a connection now, as syslog(3) connects (a
    // datagram socket, else a stream).
    bool Writable(std::string& why) override {
        std::string path;
        {
            // Only the copy of the path is made under the lock; a SetSocket during the connection
            // attempts counts from the next check on.
            std::lock_guard<std::mutex> guard(m_lock);
            path = m_socket;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the terminating zero, so a path of exactly its size is already
        // too long.
        if (path.size() >= sizeof address.sun_path) {
            why = path + ": the name is too long";
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Each failure overwrites why, so the reason left is that of the stream attempt. Where the
        // datagram attempt fails and the stream succeeds, why still holds text although the answer
        // is true: it has a meaning only with false.
        for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
            const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                why = std::string("no socket: ") + std::strerror(errno);
                continue;
            }
            const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            // Saved before close, which may change errno.
            const int error = errno;
            close(fd);
            if (result == 0)
                return true;
            why = "no system logger listens at " + path + ": " + std::strerror(error);
        }
        return false;
    }

    // An empty path brings back the default socket. Only the check uses this path; syslog itself
    // keeps its own.
    void SetSocket(const std::string& path) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_socket = path.empty() ? kSystemLogSocket : path;
    }

private:
    static constexpr const char* kSystemLogSocket = "/dev/log";
    std::mutex m_lock;
    std::string m_ident;
    std::string m_socket = kSystemLogSocket;
};

SyslogSink& SystemLog() {
    static SyslogSink* sink = new SyslogSink; // lives for the whole process
    return *sink;
}

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

AuditSink*& InstalledSink() {
    static AuditSink* sink = nullptr;
    return sink;
}

// The sink is called with SinkLock held. A sink's Write must therefore not report an audit event
// or change the sink, as the lock is not recursive. In return, once SetAuditSink has come back, no
// record is still being written to the sink it replaced.
void WriteRecord(int priority, const std::string& ident, const std::string& record) {
    std::lock_guard<std::mutex> guard(SinkLock());
    AuditSink* sink = InstalledSink();
    (sink ? *sink : static_cast<AuditSink&>(SystemLog())).Write(priority, ident, record);
}

} // namespace

bool AuditTrailWritable(std::string& why) {
    std::lock_guard<std::mutex> guard(SinkLock());
    AuditSink* sink = InstalledSink();
    why.clear();
    return (sink ? *sink : static_cast<AuditSink&>(SystemLog())).Writable(why);
}

// Answers true without a word when the trail can be written. Otherwise the same text goes to the
// diagnostics and to a message box, and the caller decides whether to go on.
bool TellIfAuditTrailUnwritable(const std::string& program) {
    std::string why;
    if (AuditTrailWritable(why))
        return true;
    const std::string text = program + ": the audit trail cannot be written (" + why +
                             "); the events of this session are not recorded.";
    DiagnosticLine() << text;
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", text.c_str());
    return false;
}

void SetSystemLogSocket(const std::string& path) {
    SystemLog().SetSocket(path);
}

// Null brings back the system log. The sink is not owned here: it has to stay alive until another
// one is installed.
AuditSink* SetAuditSink(AuditSink* sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    AuditSink* previous = InstalledSink();
    InstalledSink() = sink;
    return previous;
}

ScopedAuditCapture::ScopedAuditCapture() : m_previous(SetAuditSink(this)) {}

ScopedAuditCapture::~ScopedAuditCapture() {
    SetAuditSink(m_previous);
}

void ScopedAuditCapture::Write(int priority, const std::string& ident, const std::string& record) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back({priority, ident, record});
}

std::vector<ScopedAuditCapture::Record> ScopedAuditCapture::Records() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
}

// A run of line breaks between two texts becomes one space, and breaks at either end vanish,
// because the space is written only when a further character follows. "\na\r\n\r\nb\n" becomes "a
// b". This keeps one event on one line of the log.
std::string FoldAuditText(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            inBreak = true;
            continue;
        }
        if (inBreak && !folded.empty())
            folded.push_back(' ');
        inBreak = false;
        folded.push_back(c);
    }
    return folded;
}

int AuditPriority(int eventType) {
    switch (eventType) {
    case EVENTLOG_ERROR_TYPE:
        return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
        return LOG_WARNING;
    case EVENTLOG_AUDIT_SUCCESS:
        return LOG_NOTICE;
    default:
        return LOG_INFO;
    }
}

} // namespace support

EventLogReporter::EventLogReporter(const std::string& source) {
    if (!source.empty())
        Open(source);
}

EventLogReporter::~EventLogReporter() {
    Deregister();
}

// Only remembers the name, so true does not mean that a logger listens. The earlier source is gone
// even when the new one is refused.
bool EventLogReporter::Open(const std::string& source) {
    Deregister();
    if (source.empty())
        return false;
    m_source = source;
    return true;
}

// Answers 1 once the record has been handed to the sink; Write returns nothing, so a record lost
// further on is not noticed here. With no account name, the text "a\nb" is recorded as "user
// unknown: a b".
int EventLogReporter::Report(int eventType, const char* text) {
    if (m_source.empty() || !text)
        return 0;
    std::string user = support::CurrentAccountName();
    if (user.empty())
        user = "unknown";
    support::WriteRecord(support::AuditPriority(eventType), m_source,
                         "user " + user + ": " + support::FoldAuditText(text));
    return 1;
}

void EventLogReporter::Deregister() {
    m_source.clear();
}
