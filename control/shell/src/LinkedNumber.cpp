/*
 * Holds the logic of a number edit linked to a spin button and a slider, without touching any
 * window. SetIntRange or SetDoubleRange fixes the mode, limits and format, and the other
 * SmartEditModel methods follow that mode. Text becomes a slider position through ReadTyped, and a
 * position becomes text through PositionText. Methods that return an optional give nullopt when
 * there is no new text or the value is refused.
 */
#include "shell/LinkedNumber.h"

#include "support/CText.h"
#include "support/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// ---- Character classes ------------------------------------------------------------

uint16_t CharClassesOf(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return 0x55;
    // Has to come before the hex letters, which also contain e: it would otherwise get 0x42 and
    // lose bit 0x04, which it shares with the digits, '-' and '.'.
    if (c == U'e' || c == U'E')
        return 0x46;
    if (c == U'x' || c == U'X' || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'))
        return 0x42;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
        return 0x02;
    if (c == U'-')
        return 0x14;
    if (c == U'.')
        return 0x04;
    if (c == U'_')
        return 0x28;
    return 0x08;
}

bool IsCharAccepted(uint16_t accepted, char32_t c) {
    // Control characters such as backspace pass whatever the mask, so editing keys keep working.
    if (c < 32)
        return true;
    return (CharClassesOf(c) & accepted) != 0;
}

// ---- Reading and writing ------------------------------------------------------------

int ReadEditInt(std::string_view text) {
    return support::LeadingInteger<int>(text);
}

double ReadEditDouble(std::string_view text) {
    const double value = support::LeadingDouble(text);
    if (std::isnan(value))
        return 0.0;
    // Infinity becomes the largest finite double of the same sign, so later limiting still picks
    // the correct end of the range.
    if (std::isinf(value))
        return value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    return value;
}

namespace {

// True when pattern holds exactly one conversion (flags, width and
// precision as digits, no "*", no length modifier) whose letter is one of
// `letters`; "%%" stands for itself anywhere.
bool IsSingleConversion(const std::string& pattern, std::string_view letters) {
    // "%5.2f mm" and "100%% %g" pass for the floating letters; "%g %g", "%*g" and "%lg" do not.
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        ++i;
        if (i < pattern.size() && pattern[i] == '%')
            continue;
        while (i < pattern.size() &&
               std::string_view("-+ #0").find(pattern[i]) != std::string_view::npos)
            ++i;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9')
            ++i;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9')
                ++i;
        }
        // Also catches a pattern that ends inside a conversion, such as "50%".
        if (i >= pattern.size() || letters.find(pattern[i]) == std::string_view::npos)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

} // namespace

std::string FormatEditNumber(const std::string& pattern, double value) {
    // The pattern is handed to a printf-style function with exactly one double, so a pattern that
    // expects anything else is replaced by "%g".
    if (!IsSingleConversion(pattern, "eEfFgG"))
        return support::Format("%g", value);
    return support::Format(pattern.c_str(), value);
}

std::string FormatEditNumber(const std::string& pattern, int value) {
    if (!IsSingleConversion(pattern, "di"))
        return support::Format("%d", value);
    return support::Format(pattern.c_str(), value);
}

// ---- The number edit ------------------------------------------------------------------

std::string SmartEditModel::SetIntRange(int minimum, int maximum, int ticks) {
    m_mode = IntegerMode;
    m_intMinimum = minimum;
    m_intMaximum = maximum;
    m_ticks = ticks;
    m_sliderPosition = minimum;
    m_intStep = 1;
    // The difference is taken in 64 bits, then limited: -2000000000 to 2000000000 spans
    // 4000000000, which is stored as 2147483647.
    m_sliderSpan =
        static_cast<int>(std::clamp<int64_t>(int64_t{maximum} - minimum, INT32_MIN, INT32_MAX));
    m_format = "%d";
    m_charClasses = minimum < 0 ? (CharDigits | CharSigned) : CharDigits;
    return FormatEditNumber(m_format, minimum);
}

std::string SmartEditModel::SetDoubleRange(double minimum, double maximum, int ticks,
                                           std::string format) {
    m_mode = FloatingMode;
    // In floating mode the slider runs over whole steps from 0 to kFloatSliderScale, and the real
    // limits are kept apart as doubles.
    m_intMinimum = 0;
    m_intMaximum = kFloatSliderScale;
    m_sliderSpan = kFloatSliderScale;
    m_ticks = ticks;
    m_doubleMinimum = minimum;
    m_doubleMaximum = maximum;
    m_doubleRange = maximum - minimum;
    m_doubleValue = minimum;
    m_doubleStep = 1.0;
    m_format = std::move(format);
    m_charClasses = CharFloat;
    return FormatEditNumber(m_format, minimum);
}

std::optional<std::string> SmartEditModel::SetIntValue(int value) {
    if (m_mode != IntegerMode || value < m_intMinimum || value > m_intMaximum)
        return std::nullopt;
    return FormatEditNumber(m_format, value);
}

std::optional<std::string> SmartEditModel::SetDoubleValue(double value) {
    // Written as a negated "inside the range" test so that NaN, for which every comparison is
    // false, is refused too.
    if (m_mode != FloatingMode || !(value >= m_doubleMinimum && value <= m_doubleMaximum))
        return std::nullopt;
    m_doubleValue = value;
    return FormatEditNumber(m_format, value);
}

std::optional<std::string> SmartEditModel::Step(int count, std::string_view text) {
    if (m_mode == FloatingMode) {
        // Steps start from the text in the edit, not from the stored value. The std::max keeps the
        // bounds of clamp in order when minimum exceeds maximum; SetDoubleValue then refuses the
        // result.
        const double value =
            std::clamp(ReadEditDouble(text) + count * m_doubleStep, m_doubleMinimum,
                       std::max(m_doubleMinimum, m_doubleMaximum));
        return SetDoubleValue(value);
    }
    // 64-bit arithmetic keeps a step from overflowing near the limits of int. With a range of 0 to
    // 10, "9" stepped by 5 gives 14, which is limited to 10.
    const int64_t moved = int64_t{ReadEditInt(text)} + int64_t{count} * m_intStep;
    const int64_t value =
        std::clamp<int64_t>(moved, m_intMinimum, std::max(m_intMinimum, m_intMaximum));
    return SetIntValue(static_cast<int>(value));
}

std::string SmartEditModel::PositionText(int position) const {
    if (m_mode == FloatingMode)
        return FormatEditNumber(m_format,
                                position * m_doubleRange / kFloatSliderScale + m_doubleMinimum);
    return FormatEditNumber(std::string("%d"), position);
}

std::optional<std::string> SmartEditModel::SetSliderPosition(int position) {
    if (position == m_sliderPosition)
        return std::nullopt;
    m_sliderPosition = position;
    return PositionText(position);
}

SmartEditModel::Typed SmartEditModel::ReadTyped(std::string_view text) const {
    if (m_mode == FloatingMode) {
        double value = ReadEditDouble(text);
        bool limited = false;
        if (value < m_doubleMinimum) {
            value = m_doubleMinimum;
            limited = true;
        } else if (value > m_doubleMaximum) {
            value = m_doubleMaximum;
            limited = true;
        }
        int position = 0;
        // An empty or reversed range leaves the position at 0 and avoids dividing by zero.
        if (m_doubleRange > 0) {
            const double scaled = (value - m_doubleMinimum) * m_sliderSpan / m_doubleRange;
            // Limited before the cast, because converting a double outside the range of int is
            // undefined. For a range of 2.0 to 4.0, the value 3.0 lands at half the span, rounded
            // down.
            position = static_cast<int>(std::clamp(std::trunc(scaled), 0.0, double(m_sliderSpan)));
        }
        return {position, limited};
    }
    const int value = ReadEditInt(text);
    if (value < m_intMinimum)
        return {m_intMinimum, true};
    if (value > m_intMaximum)
        return {m_intMaximum, true};
    return {value, false};
}

std::optional<double> SmartEditModel::ReadField(std::string_view text) const {
    // Stricter than ReadTyped: the whole field, apart from blanks around it, has to be a number
    // within the range. With integers from 0 to 10, "12" is refused here, where ReadTyped returns
    // 10 marked as limited.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    const char* first = text.data();
    const char* last = first + text.size();
    if (m_mode == FloatingMode) {
        double value = 0.0;
        const auto [end, ec] = support::ReadNumber(first, last, value);
        // NaN would slip through both range comparisons, so isfinite is needed as well.
        if (ec != std::errc() || end != last || !std::isfinite(value) || value < m_doubleMinimum ||
            value > m_doubleMaximum)
            return std::nullopt;
        return value;
    }
    int value = 0;
    const auto [end, ec] = support::ReadNumber(first, last, value);
    if (ec != std::errc() || end != last || value < m_intMinimum || value > m_intMaximum)
        return std::nullopt;
    return value;
}

std::string SmartEditModel::FieldRefusalText(std::string_view field) const {
    // Fifteen significant digits show a limit such as 0.1 as "0.1", without binary rounding
    // digits.
    const std::string low = m_mode == FloatingMode ? support::Format("%.15g", m_doubleMinimum)
                                                   : std::to_string(m_intMinimum);
    const std::string high = m_mode == FloatingMode ? support::Format("%.15g", m_doubleMaximum)
                                                    : std::to_string(m_intMaximum);
    return support::Format("\"%.*s\" does not hold a number from %s to %s.\n\nType one there; "
                           "nothing has been sent.",
                           static_cast<int>(field.size()), field.data(), low.c_str(), high.c_str());
}

int SmartEditModel::TickFrequency() const {
    if (m_ticks == 0)
        return 1;
    // A span of 100 with 10 ticks gives 10; with 200 ticks the division gives 0, which is raised
    // to 1.
    const int64_t frequency = int64_t{m_sliderSpan} / m_ticks;
    return static_cast<int>(std::clamp<int64_t>(frequency, 1, INT32_MAX));
}

// ---- The spin button -----------------------------------------------------------------

int LinkSpinModel::Click(int delta) {
    const int reach = delta < 0 ? -delta : delta;
    // The position returns to the centre before a move that would reach an end, so the button
    // never runs out of travel. At position 1, a delta of -1 leaves it at kCentre - 1. The caller
    // gets the delta unchanged either way.
    if (m_position <= reach || m_position >= kMaximum - reach)
        m_position = kCentre;
    m_position += delta;
    return delta;
}

// ---- The slider ---------------------------------------------------------------------

int LinkSliderModel::RawFromValue(int value) const {
    // A vertical slider is mirrored: with limits 0 and 100, value 30 is raw 70. The same sum turns
    // raw back into value, so both conversions have to change together.
    return m_vertical ? m_maximum + m_minimum - value : value;
}

int LinkSliderModel::ValueFromRaw(int raw) const {
    return m_vertical ? m_maximum + m_minimum - raw : raw;
}

int LinkSliderModel::WheelValue(int value, bool awayFromUser) const {
    // One wheel notch is a tenth of the range, and the result stays within the limits: from 95 in
    // 0 to 100, a notch away from the user gives 100.
    const int64_t notch = (int64_t{m_maximum} - m_minimum) / 10;
    const int64_t moved = awayFromUser ? value + notch : value - notch;
    return static_cast<int>(std::clamp<int64_t>(moved, m_minimum, std::max(m_minimum, m_maximum)));
}
