/*
 * Checks how history entries are formatted as text, written to and read from a binary stream, and
 * merged in a list. The tests build entries through MakeEntry, whose user and time are fixed, so
 * the expected text and bytes can be spelled out exactly. Binary tests write a list to a string
 * stream, inspect or damage the bytes, and read them back into a list that already holds an entry,
 * which shows whether old content is replaced or kept. The program set by SetHistoryProgram is
 * process-wide state, so a test that sets it must clear it again for the others.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "datamodel/BinaryIO.h"
#include "datamodel/History.h"

#include "TestSupport.h"

namespace {

using test_support::ThrownText;

// The year is given in full, but the month and the day of the year count from 0, so (2014, 0, 2,
// ..., 4, 1) is Thursday, 2 January 2014. Nothing is normalised: the weekday and day of the year
// must already agree with the date.
std::tm MakeTime(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_wday = wday;
    t.tm_yday = yday;
    return t;
}

// SetAction records the current user and time itself, so the fixed user and time must be set after
// it; set earlier, they would be overwritten and the exact comparisons would fail.
HistoryEntry MakeEntry(const std::string& detail) {
    HistoryEntry e;
    e.SetAction("Smoothing :");
    e.SetDetail(detail);
    e.SetUserName("anna");
    e.SetTime(MakeTime(2014, 0, 2, 10, 0, 0, 4, 1));
    return e;
}

} // namespace

TEST(HistoryTest, AscTimeTextHasATwoDigitDay) {
    EXPECT_EQ(AscTimeText(MakeTime(2014, 0, 2, 10, 0, 0, 4, 1)), "Thu Jan 02 10:00:00 2014\n");
    EXPECT_EQ(AscTimeText(MakeTime(2026, 11, 24, 23, 5, 9, 4, 357)), "Thu Dec 24 23:05:09 2026\n");
    // A zeroed tm is no real date: day 0 and year 1900 are printed as they stand.
    EXPECT_EQ(AscTimeText(std::tm{}), "Sun Jan 00 00:00:00 1900\n");
    std::tm wild{};
    wild.tm_wday = 9;
    wild.tm_mon = -3;
    EXPECT_EQ(AscTimeText(wild), "??? ??? 00 00:00:00 1900\n");
    // 24 characters and the line feed, the same length as the texts above.
    EXPECT_EQ(CurrentCTimeText().size(), 25u);
}

TEST(HistoryTest, FormatOfAStepAndOfAnOldComment) {
    const HistoryEntry defaults;
    EXPECT_EQ(defaults.GetProgramName(), "Qel-Data");
    EXPECT_EQ(defaults.GetProgramVersion(), "0.0.0");
    // The build day may be padded with a space or a zero. The time text brings its own line feed,
    // hence the bare \n before the \r\n that follows the time stamp.
    const std::regex banner("User : \r\n"
                            "Version : Quellmark v\\.[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ Build : "
                            "[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"
                            "Time Stamp : Sun Jan 00 00:00:00 1900\n\r\n"
                            "-{52}\r\n");
    EXPECT_TRUE(std::regex_match(defaults.Format(), banner)) << defaults.Format();

    const std::string text = MakeEntry("Width 5\r\n").Format();
    EXPECT_EQ(text.rfind("User : anna\r\nVersion : Quellmark v.", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nWidth 5\r\nTime Stamp : Thu Jan 02 10:00:00 2014\n\r\n"),
              std::string::npos)
        << text;

    // An old comment is formatted as its detail alone, without user, version, time or rule.
    HistoryEntry comment = MakeEntry("abc");
    comment.SetKind(HistoryEntry::kOldComment);
    EXPECT_EQ(comment.Format(), "abc");
}

TEST(HistoryTest, SetActionRecordsUserAndTime) {
    HistoryEntry e;
    e.SetAction("DataStore initialized :");
    EXPECT_EQ(e.GetAction(), "DataStore initialized :");
    EXPECT_FALSE(e.GetUserName().empty());
    // tm_year counts from 1900, so 120 stands for 2020.
    EXPECT_GE(e.GetTime().tm_year, 120); // a year after 2020
    EXPECT_GE(e.GetTime().tm_mday, 1);
}

// A step keeps the layout the format has always had, and one that names its
// program carries it (after the action) through the file: read back, each
// entry names what the file says, never what its place in the list held.
TEST(HistoryTest, BinaryFormRoundTripsAndCarriesTheProgramOfANamedStep) {
    HistoryList list;
    list.Add(MakeEntry("line 1\r\nline 2\r\n"));
    HistoryEntry comment = MakeEntry("");
    comment.SetKind(HistoryEntry::kOldComment);
    comment.SetProgramName("Qel-Data Viewer");
    list.Add(comment);
    HistoryEntry named = MakeEntry("viewer's step\r\n");
    named.SetProgramName("Qel-Data Viewer");
    named.SetProgramVersion("4.4.2.0");
    list.Add(named);

    std::stringstream stream;
    list.WriteBinary(stream);
    const std::string bytes = stream.str();
    // count, kind, "Smoothing :", NUL, detail, NUL, 36 time bytes, "anna", NUL ...
    EXPECT_EQ(bytes.substr(0, 5), std::string("\x03\x00\x00\x00\x00", 5));
    // The entry's text starts at offset 5, after four count bytes (lowest first, here 3) and one
    // kind byte; 11 characters and the NUL make 12.
    EXPECT_EQ(bytes.substr(5, 12), std::string("Smoothing :\0", 12));
    // The literal is split after \x1f because a hex escape takes every hex digit that follows, and
    // would swallow the 4 of the version.
    const std::string carried = std::string("Smoothing :\x1fQel-Data Viewer\x1f" "4.4.2.0\0", 32);
    // The first match must sit at the last action in the stream, which belongs to the third entry,
    // so neither earlier entry holds these bytes.
    EXPECT_EQ(bytes.find(carried), bytes.rfind("Smoothing :")) << "only the named step carries it";

    HistoryList back;
    // This entry occupies index 0 before the read. If its program leaked into the entry read
    // there, the checks below would find "Quellmark" and "2.0" instead of the defaults.
    HistoryEntry held = MakeEntry("held");
    held.SetProgramName("Quellmark");
    held.SetProgramVersion("2.0");
    back.Add(held);
    back.ReadBinary(stream);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back[0].GetKind(), 0);
    EXPECT_EQ(back[0].GetAction(), "Smoothing :");
    EXPECT_EQ(back[0].GetDetail(), "line 1\r\nline 2\r\n");
    EXPECT_EQ(back[0].GetUserName(), "anna");
    EXPECT_EQ(AscTimeText(back[0].GetTime()), "Thu Jan 02 10:00:00 2014\n");
    EXPECT_EQ(back[0].GetProgramName(), "Qel-Data");
    EXPECT_EQ(back[0].GetProgramVersion(), "0.0.0");
    EXPECT_FALSE(back[0].NamesProgram());
    EXPECT_EQ(back[1].GetKind(), 1);
    EXPECT_EQ(back[2], named);
    EXPECT_EQ(back[2].Format(), named.Format());
    EXPECT_EQ(ThrownText([&] { back[3]; }), "Array out of bounds!");

    // A count of 0 empties the list.
    std::istringstream zero(std::string(4, '\0'));
    back.ReadBinary(zero);
    EXPECT_TRUE(back.IsEmpty());
}

// The version banner names the program that made the step; a step that
// names none (the control program's, and those of files that do not say)
// is printed as the control program's. The process's program names the
// steps it stamps that no one named.
TEST(HistoryTest, BannerNamesTheProgramThatMadeTheStep) {
    HistoryEntry viewer = MakeEntry("");
    viewer.SetProgramName("Qel-Data Viewer");
    viewer.SetProgramVersion("4.4.2.0");
    EXPECT_EQ(viewer.Format().rfind("User : anna\r\nVersion : Qel-Data Viewer v.4.4.2.0 Build : ", 0), 0u)
        << viewer.Format();
    EXPECT_EQ(MakeEntry("").Format().rfind("User : anna\r\nVersion : Quellmark v.1.0.0.0 Build : ", 0), 0u);

    SetHistoryProgram("Qel-Data Viewer", "4.4.2.0");
    const HistoryEntry stamped = MakeEntry("");
    // Named before SetAction, so the process's program must not replace "Fitter".
    HistoryEntry own;
    own.SetProgramName("Fitter");
    own.SetAction("Fit");
    // Cleared before the checks: the entries must keep the names they were stamped with, and later
    // tests must start with no program set.
    SetHistoryProgram("", "");
    EXPECT_EQ(stamped.GetProgramName(), "Qel-Data Viewer");
    EXPECT_EQ(stamped.GetProgramVersion(), "4.4.2.0");
    EXPECT_EQ(own.GetProgramName(), "Fitter");
    EXPECT_FALSE(MakeEntry("").NamesProgram());
}

TEST(HistoryTest, DamagedHistoryIsRefusedAndTheListKept) {
    HistoryList list;
    list.Add(MakeEntry("keep"));
    std::ostringstream one;
    HistoryList single;
    single.Add(MakeEntry("x"));
    single.WriteBinary(one);
    const std::string good = one.str();

    // In turn: a count with all bits set, a count of 0x01000000 (16777216) followed by one entry,
    // a count cut to two bytes, and a valid count whose only entry lacks its last two bytes. The
    // last fails inside an entry and so gives the other text.
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {std::string("\xFF\xFF\xFF\xFF", 4), "This file is corrupt"},
        {std::string("\x00\x00\x00\x01", 4) + good.substr(4), "This file is corrupt"},
        {std::string("\x02\x00", 2), "This file is corrupt"},
        {good.substr(0, good.size() - 2), "The file is corrupt.\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        EXPECT_EQ(ThrownText([&] { list.ReadBinary(in); }), c.text);
        // The same list serves each case, so a refused read that changed it would also spoil the
        // next one; the assertion guards the index below.
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_EQ(list[0].GetDetail(), "keep");
    }
}

TEST(HistoryTest, AppendOldCommentsAndSourceMarker) {
    HistoryList list;
    // Markers in the middle, at the start and at the end of a detail, so replacement must handle
    // each occurrence and not just the first.
    list.Add(MakeEntry(std::string("x") + kHistorySourceMarker + "y"));
    list.Add(MakeEntry(std::string(kHistorySourceMarker) + "a" + kHistorySourceMarker));
    EXPECT_EQ(std::string(kHistorySourceMarker), "\\..");

    // The replacement works in place, so it runs on copies and the markers in the original list
    // stay for the second call.
    HistoryList named = list;
    named.ReplaceSourceMarker("A");
    EXPECT_EQ(named[0].GetDetail(), "xA::y");
    EXPECT_EQ(named[1].GetDetail(), "A::aA::");
    // An empty name removes the marker altogether, without leaving the "::" that follows a real
    // name.
    HistoryList unnamed = list;
    unnamed.ReplaceSourceMarker("");
    EXPECT_EQ(unnamed[0].GetDetail(), "xy");

    list.AddOldComments(std::vector<std::string>{"first", "second"});
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list[2].GetKind(), HistoryEntry::kOldComment);
    EXPECT_EQ(list[2].GetAction(), "Old Comment");
    EXPECT_EQ(list[3].GetDetail(), "second");
    EXPECT_EQ(list.Format()[3], "second");

    // Appending a list to itself must copy just the four entries it held at the start: 4 + 4 = 8,
    // with index 7 repeating index 3.
    list.Append(list);
    EXPECT_EQ(list.GetCount(), 8);
    EXPECT_EQ(list[7].GetDetail(), "second");
}
