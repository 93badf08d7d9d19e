#include "support/AuditTrail.h"
#include "support/UserAccess.h"

#include <gtest/gtest.h>

#include <syslog.h>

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

} // namespace
