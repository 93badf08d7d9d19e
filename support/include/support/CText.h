#pragma once
// Numbers and lines of text as the system's files, templates and messages
// hold them: numbers are read and written in the C locale whatever locale the
// program has set, and lines read alike whether they end in CR LF or LF.
//
// Reading follows the C library's strtod, strtof and strtol in the C locale,
// so that a value reads as it always has; the work is done by std::from_chars.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <istream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace support {

// ---- Characters and lines ----------------------------------------------------

// White space of the C locale: blank, tab, line feed, vertical tab, form feed
// and carriage return.
constexpr bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first character of [first, last) that is not C white space (last when
// there is none).
inline const char* SkipCSpace(const char* first, const char* last) {
    while (first < last && IsCSpace(*first))
        ++first;
    return first;
}

// The longest line a text file of this system may hold, its line end not
// counted.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The bounded reader under every line read of the system's text files: reads
// up to delimiter (read, not kept) as std::getline does, keeping the text in
// *kept when kept is given, but reads at most limit characters before the
// delimiter. Answers false when the text runs on past limit: the stream is
// failed, nothing of the text is kept, and *extracted (when given) tells how
// many characters were taken from the input for it.
bool ReadBoundedText(std::istream& in, std::string* kept, char delimiter, std::size_t limit,
                     std::size_t* extracted = nullptr);

// Reads one line up to a line feed and drops one trailing carriage return, so
// that files with CR LF and LF line ends read alike. Answers the stream, as
// std::getline does. A line longer than kMaxLineBytes is not read: the
// stream fails with the line empty, and the diagnostics sink says why.
std::istream& GetLineNoCR(std::istream& in, std::string& line);

// ---- Reading numbers -----------------------------------------------------------
//
// ReadNumber reads the number at the start of [first, last) as the C library
// reads it in the C locale: white space first, one optional sign ("+" or
// "-"), then the longest number that stands there. A floating-point number is
// decimal with an optional exponent, hexadecimal after "0x", "inf",
// "infinity" or "nan"; an integer is written in `base` (2..36), in base 16
// optionally after "0x". The answer is std::from_chars's:
//  - a number in range: ec is std::errc(), ptr points behind it;
//  - no number: ec is std::errc::invalid_argument, ptr is first, value 0;
//  - a number beyond the type's range: ec is std::errc::result_out_of_range,
//    ptr points behind it and value is what the C library gives: the
//    infinity of its sign for an overflow, zero or the nearest denormal for an
//    underflow, the nearer end of the range for an integer.

namespace ctext_detail {
// ReadNumber beyond its common case: white space, a plus sign, hexadecimal,
// no number, a number beyond the range.
std::from_chars_result ReadFloating(const char* first, const char* last, double& value);
std::from_chars_result ReadFloating(const char* first, const char* last, float& value);

// The common case, a decimal number in range, is from_chars's alone: its
// pattern is strtod's without white space, plus sign and hexadecimal (where
// it reads the "0" of "0x" alone).
template <class F>
std::from_chars_result ReadFloatingNumber(const char* first, const char* last, F& value) {
    const std::from_chars_result result =
        std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc() && (result.ptr == last || (*result.ptr | 0x20) != 'x'))
        return result;
    return ReadFloating(first, last, value);
}
} // namespace ctext_detail

inline std::from_chars_result ReadNumber(const char* first, const char* last, double& value) {
    return ctext_detail::ReadFloatingNumber(first, last, value);
}
inline std::from_chars_result ReadNumber(const char* first, const char* last, float& value) {
    return ctext_detail::ReadFloatingNumber(first, last, value);
}

namespace ctext_detail {
// The sign and magnitude of an integer (see ReadNumber); on an overflow of
// the magnitude itself, ec is result_out_of_range and magnitude the largest.
std::from_chars_result ReadSignedMagnitude(const char* first, const char* last, int base,
                                           bool& negative, unsigned long long& magnitude);
} // namespace ctext_detail

template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool>;

// For an unsigned type a minus sign negates the value in that type, as
// strtoul does ("-1" reads as the largest value).
template <PlainInteger T>
std::from_chars_result ReadNumber(const char* first, const char* last, T& value, int base = 10) {
    bool negative = false;
    unsigned long long magnitude = 0;
    std::from_chars_result result =
        ctext_detail::ReadSignedMagnitude(first, last, base, negative, magnitude);
    value = 0;
    if (result.ec == std::errc::invalid_argument)
        return result;
    using Limits = std::numeric_limits<T>;
    using Unsigned = std::make_unsigned_t<T>;
    if constexpr (std::is_signed_v<T>) {
        const unsigned long long largest = negative
                                               ? static_cast<unsigned long long>(Limits::max()) + 1
                                               : static_cast<unsigned long long>(Limits::max());
        if (result.ec == std::errc::result_out_of_range || magnitude > largest) {
            value = negative ? Limits::min() : Limits::max();
            result.ec = std::errc::result_out_of_range;
            return result;
        }
    } else {
        if (result.ec == std::errc::result_out_of_range || magnitude > Limits::max()) {
            value = Limits::max();
            result.ec = std::errc::result_out_of_range;
            return result;
        }
    }
    const Unsigned bits = static_cast<Unsigned>(magnitude);
    value = static_cast<T>(negative ? static_cast<Unsigned>(Unsigned{0} - bits) : bits);
    return result;
}

// The number at the start of text as ReadNumber reads it; 0 when there is
// none (what atof and strtol answer).
double LeadingDouble(std::string_view text);
template <PlainInteger T> T LeadingInteger(std::string_view text, int base = 10) {
    T value = 0;
    ReadNumber(text.data(), text.data() + text.size(), value, base);
    return value;
}

// ---- Writing numbers -----------------------------------------------------------

namespace ctext_detail {
// Appends printf's "%.*g" of value through the C library (for precisions
// whose text does not fit AppendNumber's buffer).
void AppendGeneral(std::string& out, double value, int precision);
} // namespace ctext_detail

// value as printf's "%.*g" writes it in the C locale with `precision`
// significant digits (6 when negative): what a C++ stream in its default
// format writes at that precision ("0.1", "1.23457e+06", "inf", "nan").
inline void AppendNumber(std::string& out, double value, int precision = 6) {
    if (precision < 0)
        precision = 6;
    char buffer[128];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (result.ec == std::errc())
        out.append(buffer, result.ptr);
    else
        ctext_detail::AppendGeneral(out, value, precision);
}
template <PlainInteger T> void AppendNumber(std::string& out, T value) {
    char buffer[std::numeric_limits<T>::digits10 + 3];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

inline std::string NumberText(double value, int precision = 6) {
    std::string text;
    AppendNumber(text, value, precision);
    return text;
}
template <PlainInteger T> std::string NumberText(T value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

// The shortest text that reads back as the same double ("0.1", "1e+300").
std::string ShortestNumberText(double value);
// printf's "%.*f": `decimals` digits after the point (6 when negative).
std::string FixedNumberText(double value, int decimals);
// printf's "%#.*g": as NumberText, but trailing zeros and the point are kept.
std::string NumberTextWithPoint(double value, int precision);
// printf's "%+#.*e": sign, one digit, the point, `digits` digits, exponent.
std::string SignedScientificText(double value, int digits);

} // namespace support
