/*
 * Pins how numbers and lines are read and how numbers are written. Reading is held to strtod and
 * strtol, with the end pointer and error code checked as well as the value; writing is held to
 * printf and the default stream format in the C locale. Most reading tests walk a table whose rows
 * give the text, the value and whether it is in range. One test repeats a few conversions under a
 * decimal-comma locale, and the last ones cover line endings and the bound on line length.
 */
#include "support/CText.h"

#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <sstream>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using testsupport::DecimalCommaLocale;

// text is a literal: ptr may be compared with its end.
template <class T> std::pair<T, std::from_chars_result> Read(std::string_view text) {
    // Starts at zero, so a row without a number expects 0 whether or not the reader writes to it.
    T value{};
    const auto result = support::ReadNumber(text.data(), text.data() + text.size(), value);
    return {value, result};
}

TEST(CText, DoublesReadAsStrtodReadsThem) {
    struct Case {
        const char* text;
        double value;
        size_t used; // 0: no number
        bool inRange;
    };
    // The used column counts leading blanks and the sign: " \t-0.163" is 2 + 6 = 8. An exponent or
    // hex prefix without digits is given back, so "1e" and "0xg" each use 1. Hex floats count in
    // powers of two: "0x1p3" is 1 * 8, and "-0X.8" is -8/16.
    const Case cases[] = {
        {"0.00273", 0.00273, 7, true},
        {" \t-0.163", -0.163, 8, true},
        {"+2.5e2x", 250.0, 6, true},
        {"25.0 degrees", 25.0, 4, true},
        {"1e", 1.0, 1, true},
        {".5", 0.5, 2, true},
        {"5.", 5.0, 2, true},
        {"0x1p3", 8.0, 5, true},
        {"-0X.8", -0.5, 5, true},
        {"0xg", 0.0, 1, true},
        {"-inf", -kInf, 4, true},
        {"Infinity", kInf, 8, true},
        {"1e400", kInf, 5, false},
        {"-1e400", -kInf, 6, false},
        {"1e99999999999999999999", kInf, 22, false},
        {"1e-400", 0.0, 6, false},
        {"1e-310", 1e-310, 6, true}, // denormal
        {"+-5", 0.0, 0, false},
        {"--5", 0.0, 0, false},
        {"- 5", 0.0, 0, false},
        {"abc", 0.0, 0, false},
        {"", 0.0, 0, false},
        {"   ", 0.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [value, result] = Read<double>(c.text);
        EXPECT_EQ(value, c.value);
        if (c.used == 0) {
            EXPECT_EQ(result.ec, std::errc::invalid_argument);
            // Without a number the end pointer goes back to the very start, even where blanks were
            // skipped, as for "   ".
            EXPECT_EQ(result.ptr - c.text, 0);
        } else {
            // An out-of-range number is still consumed whole: "1e400" uses 5 characters and
            // reports the range error beside the infinity.
            EXPECT_EQ(result.ptr - c.text, static_cast<ptrdiff_t>(c.used));
            EXPECT_EQ(result.ec == std::errc(), c.inRange);
        }
        EXPECT_EQ(support::LeadingDouble(c.text), c.value);
    }
    const auto [nan, result] = Read<double>("-nan(x)");
    // A NaN is unequal to itself, so the table's EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(std::signbit(nan));
    EXPECT_EQ(*result.ptr, '\0');
    // -0.0 == 0.0 holds, so just the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(Read<double>("-0").first));
}

TEST(CText, FloatsBeyondTheirRangeBecomeInfinityOrZero) {
    struct Case {
        const char* text;
        float value;
        bool inRange;
    };
    // The largest float is about 3.4028e38, so 3.4e38 fits and 3.5e38 does not, though a double
    // holds both. 1e400 and -1e-400 are beyond double as well and must still end as infinity and
    // as zero with its sign.
    const Case cases[] = {
        {"3.4e38", 3.4e38f, true},
        {"3.5e38", std::numeric_limits<float>::infinity(), false},
        {"-1e39", -std::numeric_limits<float>::infinity(), false},
        {"1e400", std::numeric_limits<float>::infinity(), false},
        {"1e-40", 1e-40f, true}, // denormal
        {"1e-50", 0.0f, false},
        {"-1e-400", -0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [value, result] = Read<float>(c.text);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        EXPECT_EQ(*result.ptr, '\0');
        EXPECT_EQ(result.ec == std::errc(), c.inRange);
    }
}

TEST(CText, IntegersReadAsStrtolReadsThem) {
    struct Case {
        const char* text;
        int base;
        long long value;
        size_t used; // 0: no number
        bool inRange;
    };
    // Base 16 takes an optional prefix, so "0x17" uses 4 characters; base 10 stops at the x and
    // reads 0 from 1 character. Values past either end of int32_t are clamped to that end, with
    // the digits consumed and the range error set.
    const Case cases[] = {
        {"250", 10, 250, 3, true},
        {" -12abc", 10, -12, 4, true},
        {"+7", 10, 7, 2, true},
        {"x1", 10, 0, 0, false},
        {"+-1", 10, 0, 0, false},
        {"0x17", 16, 0x17, 4, true},
        {"-0X1f", 16, -0x1f, 5, true},
        {"17", 16, 0x17, 2, true},
        {"0x", 16, 0, 1, true},
        {"0x17", 10, 0, 1, true},
        {"2147483647", 10, INT32_MAX, 10, true},
        {"-2147483648", 10, INT32_MIN, 11, true},
        {"2147483648", 10, INT32_MAX, 10, false},
        {"-2147483649", 10, INT32_MIN, 11, false},
        {"99999999999999999999", 10, INT32_MAX, 20, false},
        {"-99999999999999999999", 10, INT32_MIN, 21, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither zero nor any expected value, so the row "x1", which expects 0, shows that the
        // reader sets the value even when it finds no number.
        int32_t value = -5;
        const auto result =
            support::ReadNumber(c.text, c.text + std::strlen(c.text), value, c.base);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(result.ptr - c.text, static_cast<ptrdiff_t>(c.used));
        EXPECT_EQ(result.ec == std::errc(), c.inRange);
        EXPECT_EQ(support::LeadingInteger<int32_t>(c.text, c.base), c.value);
    }
    // The full width of the type, and strtoul's wrap of a negated unsigned.
    EXPECT_EQ(support::LeadingInteger<int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(support::LeadingInteger<uint32_t>("4294967295"), UINT32_MAX);
    // One past the maximum is clamped and does not wrap round to 0, whereas "-1" below does wrap,
    // to the same maximum.
    EXPECT_EQ(support::LeadingInteger<uint32_t>("4294967296"), UINT32_MAX);
    EXPECT_EQ(support::LeadingInteger<uint32_t>("-1"), UINT32_MAX);
    EXPECT_EQ(support::LeadingInteger<uint64_t>("18446744073709551616"), UINT64_MAX);
}

TEST(CText, NumbersAreWrittenAsPrintfWritesThemInTheCLocale) {
    EXPECT_EQ(support::NumberText(0.1), "0.1");
    // Six significant digits by default: 1234567 rounds to 1.23457 times ten to the sixth.
    EXPECT_EQ(support::NumberText(1234567.0), "1.23457e+06");
    EXPECT_EQ(support::NumberText(38.6f), "38.6");
    EXPECT_EQ(support::NumberText(-kInf), "-inf");
    EXPECT_EQ(support::NumberText(-42), "-42");
    EXPECT_EQ(support::NumberText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(support::ShortestNumberText(0.1), "0.1");
    EXPECT_EQ(support::FixedNumberText(38.456, 2), "38.46");
    // The 12 counts significant digits and trailing zeros are kept: 163 and nine zeros. For the
    // scientific form below, the 10 counts digits after the point.
    EXPECT_EQ(support::NumberTextWithPoint(-0.163, 12), "-0.163000000000");
    EXPECT_EQ(support::SignedScientificText(186.246316, 10), "+1.8624631600e+02");

    // The stream's default format at every precision, the stream's own
    // fallback for a negative one included, and texts too long for the
    // short buffer.
    for (int precision : {-1, 0, 1, 6, 17, 30, 200}) {
        for (double value : {0.0, 1.0 / 3.0, -2.5e-7, 6.02214076e23, 1e300}) {
            std::ostringstream out;
            // A new stream takes the global locale, so the reference text is tied to the classic
            // one.
            out.imbue(std::locale::classic());
            out.precision(precision);
            out << value;
            EXPECT_EQ(support::NumberText(value, precision), out.str())
                << precision << " " << value;
        }
    }
    std::string row = "x";
    support::AppendNumber(row, 2.5);
    // A uint8_t must be appended as the number 255, not as one character; the row is "x", "2.5"
    // and "255" run together.
    support::AppendNumber(row, uint8_t{255});
    EXPECT_EQ(row, "x2.5255");
}

TEST(CText, TheProgramsLocaleChangesNothing) {
    locale_t comma = DecimalCommaLocale();
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale is installed";
    // uselocale changes the calling thread alone. Results are gathered first and compared after
    // the old locale is back, and the comma locale is freed when it is no longer in use.
    locale_t own = uselocale(comma);
    // 3.5e38 is beyond float, so the C library gives the answer here.
    const auto [beyond, result] = Read<float>("3.5e38");
    const double decimal = support::LeadingDouble("1.5");
    const std::string texts =
        support::NumberTextWithPoint(1.5, 3) + "|" + support::SignedScientificText(0.25, 1) + "|" +
        support::FixedNumberText(1e300, 1).substr(0, 2) + "|" + support::NumberText(0.5, 300);
    uselocale(own);
    freelocale(comma);
    EXPECT_EQ(beyond, std::numeric_limits<float>::infinity());
    EXPECT_EQ(*result.ptr, '\0');
    EXPECT_EQ(decimal, 1.5);
    EXPECT_EQ(texts, "1.50|+2.5e-01|10|0.5");
}

TEST(CText, LinesLoseOneCarriageReturn) {
    std::istringstream in("one\r\ntwo\nthree\r\r\n\r\nlast");
    std::string line;
    // Just the CR next to the newline goes: "three\r\r\n" keeps one, and "\r\n" is an empty line.
    // "last" has no newline and still counts as a line; the read after it fails.
    const char* expected[] = {"one", "two", "three\r", "", "last"};
    for (const char* text : expected) {
        ASSERT_TRUE(support::GetLineNoCR(in, line));
        EXPECT_EQ(line, text);
    }
    EXPECT_FALSE(support::GetLineNoCR(in, line));
}

// A line is never held whole whatever its length: one longer than the bound
// fails the stream after the bound's worth has been read, and lines within
// the bound (up to it exactly, with or without a CR) read as they are.
TEST(CText, ALineLongerThanTheBoundFailsTheStream) {
    // An input of `length` copies of one character between head and tail,
    // made as it is read, so that only the reader can hold it whole.
    class RunBuffer : public std::streambuf {
    public:
        RunBuffer(std::string head, std::size_t length, std::string tail)
            : m_head(std::move(head)), m_tail(std::move(tail)), m_left(length) {
            // The get area points into the object's own strings. With an empty head, the first
            // read goes straight to underflow.
            setg(m_head.data(), m_head.data(), m_head.data() + m_head.size());
        }

    protected:
        // Hands out the run in pieces of at most 4096 characters, refilling from the same block,
        // then the tail once. After that the get area stays used up and the test below yields end
        // of file.
        int_type underflow() override {
            if (m_left > 0) {
                const std::size_t part = std::min(m_left, m_run.size());
                m_left -= part;
                setg(m_run.data(), m_run.data(), m_run.data() + part);
            } else if (!m_tailGiven) {
                m_tailGiven = true;
                setg(m_tail.data(), m_tail.data(), m_tail.data() + m_tail.size());
            }
            return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
        }

    private:
        std::string m_head, m_tail;
        std::string m_run = std::string(4096, 'x');
        std::size_t m_left;
        bool m_tailGiven = false;
    };
    // The bound counts the line's text without its ending: exactly bound characters followed by CR
    // LF still read, one more character fails.
    const std::size_t bound = support::kMaxLineBytes;
    const struct {
        std::size_t length;
        const char* tail;
        bool read;
    } cases[] = {
        {bound, "\r\nnext\n", true},
        {bound, "\nnext\n", true},
        {bound + 1, "\nnext\n", false},
        {std::size_t{64} << 20, "\r\nnext\n", false},
    };
    for (const auto& c : cases) {
        RunBuffer buffer("", c.length, c.tail);
        std::istream in(&buffer);
        std::string line;
        EXPECT_EQ(static_cast<bool>(support::GetLineNoCR(in, line)), c.read) << c.length;
        // A failed read leaves the line empty, not holding the part read so far.
        EXPECT_EQ(line.size(), c.read ? c.length : 0) << c.length;
        // Size is zero after a failure, so capacity is what shows how much was held. Twice the
        // bound leaves room for a string that grows by doubling.
        EXPECT_LE(line.capacity(), 2 * bound + 64) << c.length;
    }
}

} // namespace
