#pragma once
// printf-style formatting into a std::string, sized with vsnprintf so that it
// never overflows.

#include <cstdarg>
#include <string>

namespace support {

std::string FormatV(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace support
