/*
 * Reads lines and numbers from text and turns numbers into text, independent of the locale the
 * program has set. The readers build on from_chars and add what it refuses: leading white space, a
 * plus sign and a "0x" prefix. Floating values out of range are read again by the C library to get
 * the infinity or tiny value it would give. Line reading goes through ReadBoundedText, so that a
 * file without line ends cannot fill the memory.
 */
#include "support/CText.h"

#include "CLocale.h"
#include "support/Diagnostics.h"
#include "support/Format.h"

#include <climits>
#include <cstdlib>

namespace support {

namespace {

bool IsHexDigit(char c) {
    // Setting bit 0x20 turns 'A' to 'F' into small letters. Digits are tested on c itself, since
    // the same bit would turn the control character 0x11 into '1'.
    const char lower = static_cast<char>(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

// "0x" or "0X" at p, followed by what can begin a hexadecimal number.
bool HexPrefixAt(const char* p, const char* last) {
    // Without a digit after it the "0x" is no prefix: "0xg" then reads as the number 0, ending
    // before the x.
    return last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
           (IsHexDigit(p[2]) || (p[2] == '.' && last - p > 3 && IsHexDigit(p[3])));
}

// What the C library reads from the text of a number that from_chars found
// beyond the range: the infinity or the zero (or denormal) it rounds to.
double CLibraryValue(const char* first, const char* last, double) {
    // strtod takes the decimal point from the locale, and needs a terminating zero that the range
    // does not have; hence the scope and the copy.
    ScopedCLocale classic;
    const std::string text(first, last);
    return std::strtod(text.c_str(), nullptr);
}

// Needs strtof, as the range is that of float: 1e39 is an ordinary double but an infinite float.
float CLibraryValue(const char* first, const char* last, float) {
    ScopedCLocale classic;
    const std::string text(first, last);
    return std::strtof(text.c_str(), nullptr);
}

// With no number, value is 0 and the pointer returned is first, before any white space. Out of
// range, the error code is set but value is usable all the same. "  +0x1p4" skips the spaces, the
// sign and the prefix and reads 1p4, which is 16.
template <class F>
std::from_chars_result ReadAnyFloating(const char* first, const char* last, F& value) {
    value = 0;
    const char* const number = SkipCSpace(first, last);
    const char* p = number;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    F magnitude = 0;
    std::from_chars_result result{first, std::errc::invalid_argument};
    if (HexPrefixAt(p, last)) {
        result = std::from_chars(p + 2, last, magnitude, std::chars_format::hex);
    } else if (p < last && *p != '-' && *p != '+') {
        // a second sign is no number (from_chars alone would take a minus)
        result = std::from_chars(p, last, magnitude, std::chars_format::general);
    }
    if (result.ec == std::errc::invalid_argument)
        return {first, result.ec};
    if (result.ec == std::errc::result_out_of_range) {
        // Reads from the sign on, prefix included, so "-1e999" gives minus infinity without a
        // negation here.
        value = CLibraryValue(number, result.ptr, F{});
        return result;
    }
    // Negating the magnitude keeps the sign of a zero: "-0" gives -0.0.
    value = negative ? -magnitude : magnitude;
    return result;
}

} // namespace

// The delimiter is extracted and counted but not kept. With a limit of 3, "abc\n" is within it and
// counts 4, while "abcd" fails at the d, which is already extracted. False means only "too long";
// an empty stream answers true with failbit set.
bool ReadBoundedText(std::istream& in, std::string* kept, char delimiter, std::size_t limit,
                     std::size_t* extracted) {
    using Traits = std::char_traits<char>;
    if (kept != nullptr)
        kept->clear();
    std::ios::iostate state = std::ios::goodbit;
    std::size_t taken = 0;
    bool within = true;
    // true keeps the sentry from skipping white space, which belongs to the text.
    const std::istream::sentry sentry(in, true);
    if (sentry) {
        std::streambuf& buffer = *in.rdbuf();
        for (;;) {
            const Traits::int_type c = buffer.sbumpc();
            if (Traits::eq_int_type(c, Traits::eof())) {
                state |= std::ios::eofbit;
                break;
            }
            ++taken;
            if (Traits::to_char_type(c) == delimiter)
                break;
            if (taken > limit) {
                within = false;
                // The swap gives the memory back; clear would keep the capacity.
                if (kept != nullptr)
                    std::string().swap(*kept);
                state |= std::ios::failbit;
                break;
            }
            if (kept != nullptr)
                kept->push_back(Traits::to_char_type(c));
        }
    }
    // Failbit only when nothing was extracted: a last line without a line end sets just eofbit and
    // still reaches a caller that loops on the stream.
    if (taken == 0)
        state |= std::ios::failbit;
    if (extracted != nullptr)
        *extracted = taken;
    // Comes last because setstate throws where the stream has exceptions enabled; the outputs are
    // complete by then.
    in.setstate(state);
    return within;
}

std::istream& GetLineNoCR(std::istream& in, std::string& line) {
    // One more for the CR of a CR LF line end.
    bool within = ReadBoundedText(in, &line, '\n', kMaxLineBytes + 1);
    if (within && !line.empty() && line.back() == '\r') {
        // A line of kMaxLineBytes + 1 characters is allowed only if its last one is the CR removed
        // here; otherwise the next branch refuses it.
        line.pop_back();
    } else if (within && line.size() > kMaxLineBytes) {
        std::string().swap(line);
        in.setstate(std::ios::failbit);
        within = false;
    }
    if (!within) {
        ReportDiagnostic(Format("A line of a text file is longer than %zu characters; the file "
                                "is read no further.",
                                kMaxLineBytes));
    }
    return in;
}

namespace ctext_detail {

std::from_chars_result ReadFloating(const char* first, const char* last, double& value) {
    return ReadAnyFloating(first, last, value);
}

std::from_chars_result ReadFloating(const char* first, const char* last, float& value) {
    return ReadAnyFloating(first, last, value);
}

// Sign and magnitude stay apart so that the caller can check the range of its own type: "-5" gives
// negative and 5. Too many digits give ULLONG_MAX with the error code and a pointer behind the
// digits.
std::from_chars_result ReadSignedMagnitude(const char* first, const char* last, int base,
                                           bool& negative, unsigned long long& magnitude) {
    negative = false;
    magnitude = 0;
    if (base < 2 || base > 36)
        return {first, std::errc::invalid_argument};
    const char* p = SkipCSpace(first, last);
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (base == 16 && last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        IsHexDigit(p[2]))
        p += 2;
    // from_chars into an unsigned type takes no sign, so "+-5" reads as none.
    std::from_chars_result result = std::from_chars(p, last, magnitude, base);
    // negative keeps the sign already read, as in "-x", so it means nothing with this error.
    if (result.ec == std::errc::invalid_argument) {
        magnitude = 0;
        return {first, result.ec};
    }
    if (result.ec == std::errc::result_out_of_range)
        magnitude = ULLONG_MAX;
    return result;
}

void AppendGeneral(std::string& out, double value, int precision) {
    out += Format("%.*g", precision, value);
}

} // namespace ctext_detail

double LeadingDouble(std::string_view text) {
    double value = 0;
    ReadNumber(text.data(), text.data() + text.size(), value);
    return value;
}

// The shortest text that reads back as the same double, so 0.1 stays "0.1"; 64 characters hold any
// of them.
std::string ShortestNumberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A negative count means 6, as with printf. The largest doubles have 309 digits before the point,
// so a large count can overrun the buffer; Format then does the work.
std::string FixedNumberText(double value, int decimals) {
    if (decimals < 0)
        decimals = 6;
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc())
        return std::string(buffer, result.ptr);
    return Format("%.*f", decimals, value);
}

// The # keeps the point and the trailing zeros: 2 with precision 3 gives "2.00".
std::string NumberTextWithPoint(double value, int precision) {
    return Format("%#.*g", precision, value);
}

// 1500 with 2 digits gives "+1.50e+03".
std::string SignedScientificText(double value, int digits) {
    return Format("%+#.*e", digits, value);
}

} // namespace support
