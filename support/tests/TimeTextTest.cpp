/*
 * Checks parsing of two date forms into seconds since 1970, formatting back to text, and the leap
 * year rule. The fixture pins the time zone first, because the expected numbers hold for UTC only.
 */
#include "support/TimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class TimeText : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // The C library takes up the changed TZ variable here.
        tzset();
    }
};

TEST_F(TimeText, BothFormsParseToTheSameInstant) {
    int64_t a = 0, b = 0;
    // The day comes first: this is 12 September.
    EXPECT_TRUE(ParseTimeString("12/09/2014 10:54:46", a));
    EXPECT_TRUE(ParseTimeString("Fri Sep 12 10:54:46 2014", b));
    EXPECT_EQ(a, 1410519286);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(ParseTimeString("fri SEP 12 10:54:46 2014", b)); // names without regard to case
    EXPECT_EQ(a, b);
    EXPECT_TRUE(ParseTimeString("Xyz Sep 12 10:54:46 2014", b)); // unknown weekday ignored
    EXPECT_EQ(a, b);
    EXPECT_TRUE(ParseTimeString("Fri Foo 12 10:54:46 2014", b)); // unknown month: January
    // 243 days, or 20995200 seconds, before the September time.
    EXPECT_EQ(b, 1389524086);
    // 114 + 1900 gives 2014.
    EXPECT_TRUE(ParseTimeString("12/09/114 10:54:46", b)); // years since 1900
    EXPECT_EQ(a, b);
}

TEST_F(TimeText, RefusedDatesLeaveTheTimeUnchanged) {
    // Zero seconds is refused, while one second later is accepted below. An unknown weekday is
    // normally ignored, but the overlong one fails the whole text.
    const char* refused[] = {"",
                             "31/02/2014 00:00:00",
                             "01/01/2037 00:00:00",
                             "01/01/1970 00:00:00",
                             "2014/09/12 10:54:46", // the year-first form CurrentTimeString writes
                             "29/02/2013 12:00:00",
                             "00/01/2014 12:00:00",
                             "12/13/2014 12:00:00",
                             "Fri Sep 12 10:54:46",
                             "Fridaaaaaaaaaaaaaaaaaaaaaaaaaaaaay Sep 12 10:54:46 2014"};
    for (const char* text : refused) {
        // 77 is a marker that shows whether a refused parse wrote to the output.
        int64_t t = 77;
        EXPECT_FALSE(ParseTimeString(text, t)) << text;
        EXPECT_EQ(t, 77) << text;
    }
    int64_t t = 0;
    EXPECT_TRUE(ParseTimeString("29/02/2012 12:00:00", t));
    EXPECT_TRUE(ParseTimeString("01/01/1970 00:00:01", t));
    EXPECT_EQ(t, 1);
}

TEST_F(TimeText, Formatting) {
    EXPECT_EQ(FormatTime("%Y/%m/%d %H:%M:%S", 1410519286), "2014/09/12 10:54:46");
    EXPECT_EQ(FormatTime("%y/%m/%d", 1410519286), "14/09/12");
    // A result of 200 characters comes back as an empty string, not cut short.
    std::string wide(200, 'x');
    EXPECT_EQ(FormatTime(wide.c_str(), 0), "");
    // The text changes with the clock, so only its length is fixed: 10 for the date, a space and 8
    // for the time.
    EXPECT_EQ(CurrentTimeString().size(), 19u);
    EXPECT_TRUE(IsLeapYear(2000));
    // 1900 divides by 100 but not by 400, unlike 2000.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2012));
    EXPECT_FALSE(IsLeapYear(2014));
}

} // namespace
