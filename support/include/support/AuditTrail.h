#pragma once
// The audit trail of both programs: one system log record per event, under
// the program's own name, each naming the user the program runs for.
//
// A record is "user <name>: <text>", with every line break of the text
// folded into a single space, so that one event is always one line. The
// text is written as data, never used as a format. Records go to syslog
// unless a test captures them.

#include <mutex>
#include <string>
#include <vector>

// Event types, as the callers name them.
enum : int {
    EVENTLOG_SUCCESS = 0x0000,
    EVENTLOG_ERROR_TYPE = 0x0001,
    EVENTLOG_WARNING_TYPE = 0x0002,
    EVENTLOG_INFORMATION_TYPE = 0x0004,
    EVENTLOG_AUDIT_SUCCESS = 0x0008,
    EVENTLOG_AUDIT_FAILURE = 0x0010,
};

namespace support {

// Receives each record: the syslog priority, the program's name and the
// finished one-line record.
class AuditSink {
public:
    virtual ~AuditSink() = default;
    virtual void Write(int priority, const std::string& ident, const std::string& record) = 0;
    // Whether records written now are taken; when not, why.
    virtual bool Writable(std::string& why) {
        (void)why;
        return true;
    }
};

// Installs the sink (not owned) and answers the one it replaces; null puts
// back the system log.
AuditSink* SetAuditSink(AuditSink* sink);

// Collects the records written during its life instead of sending them on.
class ScopedAuditCapture : public AuditSink {
public:
    struct Record {
        int priority;
        std::string ident;
        std::string text;
    };

    ScopedAuditCapture();
    ~ScopedAuditCapture() override;
    ScopedAuditCapture(const ScopedAuditCapture&) = delete;
    ScopedAuditCapture& operator=(const ScopedAuditCapture&) = delete;

    void Write(int priority, const std::string& ident, const std::string& record) override;
    std::vector<Record> Records() const;

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
    AuditSink* m_previous;
};

// Whether the records written now are taken: the system logger listens on
// its socket (or a test captures them). When not, why.
bool AuditTrailWritable(std::string& why);

// At the start of a regulated session: when the audit trail cannot be
// written, says so once on standard error and in a box ("<program>: the
// audit trail cannot be written (<why>) ..."), and answers false.
bool TellIfAuditTrailUnwritable(const std::string& program);

// The socket the system logger listens on ("/dev/log"); a test names
// another, and an empty name puts it back.
void SetSystemLogSocket(const std::string& path);

// The text of a record: line breaks (CR, LF and their runs) become one
// space; breaks at either end are dropped.
std::string FoldAuditText(const std::string& text);

// The syslog priority of an event type.
int AuditPriority(int eventType);

} // namespace support

// The program's writer of the audit trail. One per program, made at
// start-up under the program's name.
class EventLogReporter {
public:
    // Opens at once when source is not empty.
    explicit EventLogReporter(const std::string& source = {});
    ~EventLogReporter();
    EventLogReporter(const EventLogReporter&) = delete;
    EventLogReporter& operator=(const EventLogReporter&) = delete;

    // Registers source as the name of the records (the log's ident); an
    // earlier one is let go first. False for an empty name.
    bool Open(const std::string& source);
    // Writes one record of type; 0 when not open or text is null, else 1.
    // An empty text is recorded.
    int Report(int eventType, const char* text);
    int ReportInfo(const char* text) { return Report(EVENTLOG_INFORMATION_TYPE, text); }
    int ReportInfo(const std::string& text) {
        return Report(EVENTLOG_INFORMATION_TYPE, text.c_str());
    }
    void Deregister();

    bool IsOpen() const { return !m_source.empty(); }
    const std::string& Source() const { return m_source; }

private:
    std::string m_source;
};
