/*
 * Builds and reads the bracketed text messages of the QNW devices and works out the steps of a
 * temperature ramp. Replies are read by skipping two words, reading a number and insisting on the
 * closing bracket. The functions keep no state, so callers may use them in whatever order they
 * like.
 */
#include "devices/QnwCodec.h"

#include "devices/ResultCodes.h"
#include "support/CText.h"

#include <cctype>
#include <climits>
#include <cmath>

namespace qnw {

namespace {

void SkipSpace(std::string_view text, size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
}

// Leaves pos just behind the word. False means that only white space, or nothing, was left.
bool SkipWord(std::string_view text, size_t& pos) {
    SkipSpace(text, pos);
    size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    return pos > start;
}

// Positions `pos` behind the two words before the number; false when absent.
bool SkipTwoWords(std::string_view text, size_t& pos) {
    return SkipWord(text, pos) && SkipWord(text, pos);
}

bool ClosingBracketAt(std::string_view text, const char* at) {
    // Turns the pointer where the number ended into an index, so that a reply cut off before its
    // bracket fails instead of being read past its end.
    size_t pos = size_t(at - text.data());
    return pos < text.size() && text[pos] == ']';
}

// The number of a reply "[... <number>]": failure when there is none or
// anything but the closing bracket follows it.
template <class T> uint32_t ParseNumberReply(std::string_view reply, T* value, uint32_t failure) {
    size_t pos = 0;
    // In "[F1 CT 25.30]" the two words are "[F1" and "CT".
    if (!SkipTwoWords(reply, pos))
        return failure;
    T number = 0;
    const auto r = support::ReadNumber(reply.data() + pos, reply.data() + reply.size(), number);
    if (r.ec != std::errc() || !ClosingBracketAt(reply, r.ptr))
        return failure;
    // Written only after the bracket was found, so a failure leaves the caller's value untouched.
    if (value)
        *value = number;
    return 0;
}

} // namespace

std::string FormatTemperature(double degrees) {
    return support::FixedNumberText(degrees, 2);
}

std::string Command(std::string_view unit, std::string_view code, std::string_view argument) {
    std::string text = "[";
    text += unit;
    text += ' ';
    text += code;
    text += ' ';
    text += argument;
    text += ']';
    return text;
}

uint32_t ParseIntReply(std::string_view reply, int* value) {
    return ParseNumberReply(reply, value, rc::kQnwGetData);
}

uint32_t ParseFloatReply(std::string_view reply, double* value) {
    return ParseNumberReply(reply, value, rc::kQnwRead);
}

// Finds the shortest interval in whole seconds whose whole number of hundredths matches the rate
// within 0.001 per minute. For 1.0, one second gives 2 hundredths (1.2) and two give 3 (0.9), but
// three give 5, which is exact. If nothing matches, the last pair tried is returned.
RampStep FindRampStep(double ratePerMinute) {
    RampStep step;
    for (int i = 1; i < 64000; ++i) {
        // The integer part, as a conversion toward zero takes it.
        double n = std::trunc(ratePerMinute * 100.0 * i / 60.0 + 0.5);
        // NaN and values beyond int become 0, as converting them to int would be undefined.
        if (!(n >= INT_MIN && n <= INT_MAX))
            n = 0;
        step.hundredths = static_cast<int>(n);
        step.seconds = i;
        if (std::fabs(60.0 * step.hundredths / (100.0 * i) - ratePerMinute) <= 0.001)
            break;
    }
    return step;
}

} // namespace qnw
