#pragma once
// Time stamps of data store files: formatting in local time and reading the
// two forms stored files carry back.

#include <cstdint>
#include <string>

// strftime of the time as local time into 128 characters; "" when the local
// time cannot be formed or the result does not fit.
std::string FormatTime(const char* format, int64_t time);

// The current local time as "%Y/%m/%d %H:%M:%S".
std::string CurrentTimeString();

bool IsLeapYear(int year);

// Reads "day/month/year hour:minute:second" or the ctime form
// "Wkd Mon day hh:mm:ss year" as local time (years 1970..2036). On success
// stores the seconds since 1970 and answers true; a text that does not parse
// or a date that is refused leaves the time unchanged; a conversion that fails
// stores -1. Both failures answer false.
bool ParseTimeString(const std::string& text, int64_t& time);
