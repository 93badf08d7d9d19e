/*
 * Checks where diagnostic lines go: to standard error by default, to the innermost capture while
 * one is alive, or to an installed sink. Lines come from ReportDiagnostic, from a streamed
 * DiagnosticLine, or from a message box that has no presenter. The tests also check that lines
 * from two threads stay whole and that numbers ignore the global locale.
 */
#include "support/Diagnostics.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(Diagnostics, GoToStandardErrorUnlessCaptured) {
    testing::internal::CaptureStderr();
    support::ReportDiagnostic("first line");
    // The temporary ends with the statement, and its pieces arrive as one line with one newline.
    support::DiagnosticLine() << "reading " << 3 << " comments";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first line\nreading 3 comments\n");

    {
        support::ScopedDiagnosticCapture outer;
        support::ReportDiagnostic("to outer");
        {
            support::ScopedDiagnosticCapture inner;
            support::ReportDiagnostic("to inner");
            EXPECT_EQ(inner.Lines(), Lines{"to inner"});
        }
        support::ReportDiagnostic("outer again");
        EXPECT_EQ(outer.Lines(), (Lines{"to outer", "outer again"}));
        EXPECT_EQ(outer.Text(), "to outer\nouter again\n");
        outer.Clear();
        EXPECT_TRUE(outer.Lines().empty());
    }

    testing::internal::CaptureStderr();
    support::ReportDiagnostic("back on standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "back on standard error\n");
}

// A program's log in place of standard error.
class LogSink : public support::DiagnosticSink {
public:
    void Write(std::string_view line) override { lines.emplace_back(line); }
    Lines lines;
};

TEST(Diagnostics, AnInstalledSinkReceivesEveryLineWhole) {
    LogSink log;
    support::DiagnosticSink* previous = support::SetDiagnosticSink(&log);
    // Null stands for standard error, the state without a sink; passing null further down brings
    // it back before log is destroyed.
    EXPECT_EQ(previous, nullptr);
    // Two threads of 200 lines each make the 400 expected. LogSink::Write takes no lock, so the
    // calls must reach it one at a time.
    auto work = [] {
        for (int i = 0; i < 200; ++i)
            support::DiagnosticLine() << "line " << i << " of a thread";
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(support::SetDiagnosticSink(nullptr), &log);
    ASSERT_EQ(log.lines.size(), 400u);
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.rfind("line ", 0), 0u) << line;
        // " of a thread" has 12 characters; with the prefix check this shows a line with both ends
        // intact.
        EXPECT_EQ(line.substr(line.size() - 12), " of a thread") << line;
    }
}

// A decimal comma and thousands grouping, as a process locale might have.
class CommaPunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(Diagnostics, NumbersAreWrittenInTheCLocale) {
    // Under this locale a plain stream would write "1.234,5" and "65.536". The locale object owns
    // the new facet.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    support::ScopedDiagnosticCapture capture;
    support::DiagnosticLine() << "range = " << 1234.5 << " at " << 65536;
    std::locale::global(previous);
    EXPECT_EQ(capture.Lines(), Lines{"range = 1234.5 at 65536"});
}

TEST(Diagnostics, ABoxWithoutPresenterBecomesADiagnostic) {
    support::SetMessagePresenter(nullptr);
    support::ScopedDiagnosticCapture capture;
    // With nobody to ask, a yes/no question is answered No, and the text with its line breaks
    // becomes a single diagnostic.
    EXPECT_EQ(AppMessageBox(MB_YESNO, "Error!\n\n%s", "detail"), IDNO);
    EXPECT_EQ(capture.Lines(), Lines{"[Quellmark] Error!\n\ndetail"});
}

} // namespace
