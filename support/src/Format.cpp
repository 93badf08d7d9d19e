/*
 * Builds a std::string from printf-style arguments by measuring the output first, then writing
 * into a string of exactly that size.
 */
#include "support/Format.h"

#include "CLocale.h"

#include <cstdio>

namespace support {

std::string FormatV(const char* format, va_list args) {
    if (format == nullptr)
        return {};
    ScopedCLocale classic;
    va_list measure;
    // Each vsnprintf pass uses up the list it reads, so both work on copies of args.
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0)
        return {};
    std::string text(static_cast<size_t>(needed), '\0');
    va_list write;
    va_copy(write, args);
    std::vsnprintf(text.data(), text.size() + 1, format, write);
    va_end(write);
    return text;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

} // namespace support
