#include "support/AuditTrail.h"

#include "support/UserAccess.h"

#include <syslog.h>

#include <atomic>
#include <cstring>

namespace support {

namespace {

// The system log. openlog keeps the ident's address, so the ident lives in
// storage of its own that is replaced only under the lock.
class SyslogSink : public AuditSink {
public:
    void Write(int priority, const std::string& ident, const std::string& record) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (ident != m_ident) {
            closelog();
            m_ident = ident;
            openlog(m_ident.c_str(), LOG_PID, LOG_USER);
        }
        syslog(priority, "%s", record.c_str());
    }

private:
    std::mutex m_lock;
    std::string m_ident;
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

void WriteRecord(int priority, const std::string& ident, const std::string& record) {
    std::lock_guard<std::mutex> guard(SinkLock());
    AuditSink* sink = InstalledSink();
    (sink ? *sink : static_cast<AuditSink&>(SystemLog())).Write(priority, ident, record);
}

} // namespace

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

bool EventLogReporter::Open(const std::string& source) {
    Deregister();
    if (source.empty())
        return false;
    m_source = source;
    return true;
}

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
