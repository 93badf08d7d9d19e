/*
 * Formats text under the C locale, so that a decimal point stays a point whatever the user's
 * settings, and reads numbers from text with a defined result where there is none.
 */
#include "viewer/fitting/CFormat.h"

#include "support/CText.h"

#include <locale.h>

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace fitting {
namespace {

// The C locale, made once for the whole process and never freed.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::string FormatC(const char* format, ...) {
    // uselocale changes the calling thread's locale only.
    const locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // writing pass.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed));
        // The extra one is for the terminating null, which std::string already has room for.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    uselocale(previous);
    return text;
}

double LeadingNumber(const std::string& text) {
    double value = 0.0;
    const auto result = support::ReadNumber(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc::invalid_argument ? 0.0 : value;
}

int LeadingInteger(const std::string& text, int fallback) {
    long long value = 0;
    const auto result = support::ReadNumber(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument)
        return fallback;
    // Clamped before the cast: 3000000000 comes back as INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace fitting
