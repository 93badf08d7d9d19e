/*
 * Converts between time values and text in the process's local time zone. FormatTime goes one way
 * through strftime. ParseTimeString goes the other way: it tries two text forms, checks the date
 * fields and lets mktime produce the seconds.
 */
#include "support/TimeText.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

std::string FormatTime(const char* format, int64_t time) {
    time_t t = static_cast<time_t>(time);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char buffer[128];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    // strftime returns 0 when the text does not fit in the buffer, whose contents are then
    // unspecified.
    if (n == 0)
        return {};
    return std::string(buffer, n);
}

std::string CurrentTimeString() { return FormatTime("%Y/%m/%d %H:%M:%S", std::time(nullptr)); }

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

namespace {

int NameIndex(const char* word, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (strcasecmp(word, names[i]) == 0)
            return i;
    return -1;
}

} // namespace

bool ParseTimeString(const std::string& text, int64_t& time) {
    if (text.empty())
        return false;
    struct tm fields {};
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // Day comes first in this form, whereas CurrentTimeString puts the year first. The other
    // branch reads the form of ctime, such as "Tue Mar 05 14:30:00 2024".
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second) == 6) {
        month -= 1;
    } else {
        static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char weekday[64] = {}, monthName[64] = {};
        if (std::sscanf(text.c_str(), "%63s %63s %d %d:%d:%d %d", weekday, monthName, &day, &hour, &minute,
                        &second, &year) != 7)
            return false;
        // Words longer than the stored forms ever carry are refused.
        if (std::strlen(weekday) > 27 || std::strlen(monthName) > 27)
            return false;
        // An unknown weekday does no harm, as mktime ignores tm_wday and works it out from the
        // date.
        int wd = NameIndex(weekday, kDays, 7);
        if (wd >= 0)
            fields.tm_wday = wd;
        int m = NameIndex(monthName, kMonths, 12);
        month = m >= 0 ? m : 0; // an unknown month name counts as January
    }
    // Years are brought to tm_year's count from 1900: 2024 becomes 124, and a two-digit 99 stays
    // 99 for 1999. The range below then admits 1970 to 2036.
    if (year > 1900)
        year -= 1900;
    if (year < 70 || year > 136 || month < 0 || month > 11)
        return false;
    static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = kLength[month];
    if (month == 1 && IsLeapYear(year + 1900))
        length = 29;
    // mktime would otherwise roll 31 April over into 1 May without complaint.
    if (day < 1 || day > length)
        return false;
    if (year == 70 && month == 0 && day == 1 && hour == 0 && minute == 0 && second == 0)
        return false;

    fields.tm_year = year;
    fields.tm_mon = month;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value leaves it to mktime to find out whether daylight saving time applies on
    // that date.
    fields.tm_isdst = -1;
    time_t result = std::mktime(&fields);
    if (result == static_cast<time_t>(-1)) {
        // Only this failure writes to time; the earlier refusals leave the caller's value as it
        // was.
        time = -1;
        return false;
    }
    time = static_cast<int64_t>(result);
    return true;
}
