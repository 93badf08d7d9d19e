#pragma once
// printf-style formatting into a std::string, sized with vsnprintf so that it
// never overflows. Numbers are written in the C locale.

#include <cstdarg>
#include <string>

namespace support {

std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace support
