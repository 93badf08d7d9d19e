#include "support/AuditTrail.h"
#include "support/MessageBox.h"
#include "support/UserAccess.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(AuditTrail, OneFoldedRecordPerEventWithTheUser) {
    support::ScopedAuditCapture capture;
    const std::string user = "user " + support::CurrentAccountName() + ": ";

    EventLogReporter closed;
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.ReportInfo("not open"), 0);

    EventLogReporter audit("Quellmark");
    EXPECT_TRUE(audit.IsOpen());
    EXPECT_EQ(audit.ReportInfo(
                  "Qel-Data Quellmark starting up.\nUser with NT logon username: 'alice' has "
                  "started the software.\r\nCurrent date and time: 2024/05/01 10:00:00.\n"),
              1);
    EXPECT_EQ(audit.Report(EVENTLOG_INFORMATION_TYPE, nullptr), 0); // no text: nothing
    EXPECT_EQ(audit.ReportInfo(""), 1);                             // an empty text is recorded
    EXPECT_EQ(audit.ReportInfo("%s%n%x 100%"), 1);                  // data, never a format
    EXPECT_EQ(audit.Report(EVENTLOG_AUDIT_FAILURE, "\n\nrefused\n\n\nagain\n"), 1);

    EXPECT_TRUE(audit.Open("Qel-Data")); // the second name replaces the first
    audit.ReportInfo("viewer");
    audit.Deregister();
    EXPECT_EQ(audit.ReportInfo("after"), 0);
    EXPECT_FALSE(audit.Open(""));

    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].ident, "Quellmark");
    EXPECT_EQ(records[0].priority, LOG_INFO);
    EXPECT_EQ(records[0].text,
              user + "Qel-Data Quellmark starting up. User with NT logon username: 'alice' has "
                     "started the software. Current date and time: 2024/05/01 10:00:00.");
    EXPECT_EQ(records[1].text, user);
    EXPECT_EQ(records[2].text, user + "%s%n%x 100%");
    EXPECT_EQ(records[3].text, user + "refused again");
    EXPECT_EQ(records[3].priority, LOG_WARNING);
    EXPECT_EQ(records[4].ident, "Qel-Data");
    EXPECT_EQ(records[4].text, user + "viewer");
}

TEST(AuditTrail, FoldAndPriorities) {
    EXPECT_EQ(support::FoldAuditText("a\r\n\r\nb\tc\n"), "a b\tc");
    EXPECT_EQ(support::FoldAuditText("\r"), "");
    EXPECT_EQ(support::AuditPriority(EVENTLOG_ERROR_TYPE), LOG_ERR);
    EXPECT_EQ(support::AuditPriority(EVENTLOG_AUDIT_SUCCESS), LOG_NOTICE);
    EXPECT_EQ(support::AuditPriority(EVENTLOG_SUCCESS), LOG_INFO);
}

TEST(AuditTrail, TheSystemLogTakesRecordsWithoutACapture) {
    // Nothing to check but that it reaches syslog(3) without harm.
    EventLogReporter audit("qm-audit-test");
    EXPECT_EQ(audit.ReportInfo("test record, please ignore"), 1);
}

// The system logger's socket named for a test, put back at the end.
class LogSocketNamed {
public:
    explicit LogSocketNamed(const std::string& path) { support::SetSystemLogSocket(path); }
    ~LogSocketNamed() { support::SetSystemLogSocket(""); }
    LogSocketNamed(const LogSocketNamed&) = delete;
    LogSocketNamed& operator=(const LogSocketNamed&) = delete;
};

// A socket of the given type bound at path, as a system logger listens.
class Listener {
public:
    Listener(const std::string& path, int type) : m_fd(socket(AF_UNIX, type, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (type == SOCK_STREAM) {
            EXPECT_EQ(listen(m_fd, 1), 0);
        }
    }
    ~Listener() { close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    int m_fd;
};

// Where nobody listens the records would be lost without a word: the start
// of a regulated session finds it out and says so, on standard error and in
// a box; a logger of either socket type takes them, and so does a test's
// capture.
TEST(AuditTrail, AStartTellsWhenNoSystemLoggerTakesTheRecords) {
    testsupport::TempFolder folder("qm-audit");
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.PathOf("log");
    const LogSocketNamed named(path);
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);

    std::string why;
    EXPECT_FALSE(support::AuditTrailWritable(why));
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_FALSE(support::TellIfAuditTrailUnwritable("Quellmark"));
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string box = boxes.Boxes()[0].text;
    EXPECT_EQ(box.rfind("Quellmark: the audit trail cannot be written", 0), 0u) << box;
    EXPECT_NE(box.find(path), std::string::npos) << box;

    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        SCOPED_TRACE(type);
        unlink(path.c_str());
        const Listener logger(path, type);
        EXPECT_TRUE(support::AuditTrailWritable(why)) << why;
        EXPECT_TRUE(support::TellIfAuditTrailUnwritable("Quellmark"));
    }
    EXPECT_EQ(boxes.Count(), 1u);

    unlink(path.c_str());
    const support::ScopedAuditCapture capture;
    EXPECT_TRUE(support::AuditTrailWritable(why));
}

} // namespace
