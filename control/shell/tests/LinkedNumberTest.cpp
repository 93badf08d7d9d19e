// The linked number edit, spin and slider without widgets: the character
// filter, C-locale reading with clamping, the ranges, steps and the slider
// mapping.

#include "shell/LinkedNumber.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <limits>
#include <optional>
#include <locale.h>
#include <string>

namespace {

// Feeds texts, characters and positions to the number models and compares the text, position or
// refusal that comes back. A SmartEditModel takes its mode and limits from SetIntRange or
// SetDoubleRange, so its tests set a range before they step, read or show a value, and a later
// range call on the same model replaces the earlier one. Refusable results are optionals:
// value_or("none") makes a missing one show up as a readable mismatch, while EXPECT_FALSE expects
// the refusal itself. The spin and slider models are checked alone, with no edit attached.
TEST(CharClasses, TypedCharactersMeetTheEditsClasses) {
    struct Case {
        uint16_t accepted;
        char32_t c;
        bool taken;
    };
    // Control characters are expected through whatever the classes, even with 0, since holding
    // them back would swallow Backspace and Enter. CharFloat takes the minus and the exponent
    // letter without CharSigned, but neither a comma nor a plus.
    const Case cases[] = {
        {CharDigits, U'7', true},
        {CharDigits, U'-', false},
        {CharDigits | CharSigned, U'-', true},
        {CharFloat, U'e', true},
        {CharFloat, U'E', true},
        {CharFloat, U'-', true},
        {CharFloat, U'.', true},
        {CharFloat, U'k', false},
        {CharFloat, U',', false},
        {CharFloat, U'+', false},
        {CharHex, U'F', true},
        {CharHex, U'x', true},
        {CharHex, U'g', false},
        {CharUnderscore, U'_', true},
        {CharOther, U'_', true},
        {CharLetters, U'\u00e9', false},
        {CharOther, U'\u00e9', true},
        {CharDigits, U'\b', true},
        {CharDigits, U'\x1f', true},
        {0, U'\r', true},
    };
    // The character is streamed as a number because C++20 deletes the stream operator for char32_t
    // on a narrow stream.
    for (const Case& c : cases)
        EXPECT_EQ(IsCharAccepted(c.accepted, c.c), c.taken)
            << "classes " << c.accepted << " char " << uint32_t(c.c);
}

TEST(SmartEditModel, IntegerRangeTakesASignOnlyWhenTheMinimumIsNegative) {
    SmartEditModel signedEdit;
    EXPECT_EQ(signedEdit.SetIntRange(-10, 10, 4), "-10");
    EXPECT_TRUE(IsCharAccepted(signedEdit.CharClasses(), U'-'));
    // The frequency is the span divided by the tick count: (10 - -10) / 4 = 5.
    EXPECT_EQ(signedEdit.TickFrequency(), 5);

    SmartEditModel plain;
    EXPECT_EQ(plain.SetIntRange(0, 100, 10), "0");
    EXPECT_FALSE(IsCharAccepted(plain.CharClasses(), U'-'));
    EXPECT_TRUE(IsCharAccepted(plain.CharClasses(), U'9'));
    EXPECT_EQ(plain.StoredSliderPosition(), 0);
    EXPECT_EQ(plain.TickFrequency(), 10);
    EXPECT_EQ(plain.Format(), "%d");

    SmartEditModel noTicks;
    // With 0 ticks there is nothing to divide by, and further down 5 / 10 truncates to 0. Both
    // must end at 1, the smallest usable frequency.
    noTicks.SetIntRange(0, 5, 0);
    EXPECT_EQ(noTicks.TickFrequency(), 1);
    noTicks.SetIntRange(0, 5, 10); // fewer values than ticks
    EXPECT_EQ(noTicks.TickFrequency(), 1);

    // Ranges at the ends of int neither overflow nor divide badly.
    SmartEditModel extreme;
    // The span here is 4294967295, which does not fit a 32-bit int, so the subtraction needs a
    // wider type. Stepping outward from either end must return that end instead of wrapping to the
    // other.
    extreme.SetIntRange(INT32_MIN, INT32_MAX, 3);
    EXPECT_EQ(extreme.Step(-1, "-2147483648").value_or("none"), "-2147483648");
    EXPECT_EQ(extreme.Step(1, "2147483647").value_or("none"), "2147483647");
    EXPECT_GT(extreme.TickFrequency(), 0);
    // Limits in reverse order and a negative tick count are accepted as input; what is required of
    // the frequency is that it stays positive.
    extreme.SetIntRange(INT32_MAX, INT32_MIN, -1);
    EXPECT_GT(extreme.TickFrequency(), 0);
}

TEST(SmartEditModel, ValuesAreShownOnlyInTheirModeAndRange) {
    SmartEditModel edit;
    edit.SetIntRange(0, 100, 10);
    EXPECT_EQ(edit.SetIntValue(100).value_or("none"), "100");
    EXPECT_FALSE(edit.SetIntValue(101));
    EXPECT_FALSE(edit.SetIntValue(-1));
    // 5.0 lies within 0 to 100, so it is the integer mode that refuses it, not the range.
    EXPECT_FALSE(edit.SetDoubleValue(5.0));
    edit.SetFormat("%04d");
    EXPECT_EQ(edit.SetIntValue(7).value_or("none"), "0007");
    // A pattern that does not fit the value falls back instead of printing garbage.
    edit.SetFormat("%s");
    EXPECT_EQ(edit.SetIntValue(7).value_or("none"), "7");

    // The same model now switches to floating mode. Its slider runs from 0 to 1000 whatever the
    // limits are, because slider positions are whole numbers.
    edit.SetDoubleRange(200.0, 800.0, 6, "%.1f");
    EXPECT_EQ(edit.GetMode(), SmartEditModel::FloatingMode);
    EXPECT_EQ(edit.SliderMinimum(), 0);
    EXPECT_EQ(edit.SliderMaximum(), 1000);
    // 263.25 is exact in binary and lies halfway between two one-decimal texts; the C library
    // rounds such a tie to the even digit, hence 263.2 and not 263.3.
    EXPECT_EQ(edit.SetDoubleValue(263.25).value_or("none"), "263.2");
    EXPECT_FALSE(edit.SetIntValue(300));
    EXPECT_FALSE(edit.SetDoubleValue(800.5));
    // NaN compares false with both limits, so a test for "below minimum or above maximum" would
    // let it pass. It has to be refused all the same.
    EXPECT_FALSE(edit.SetDoubleValue(std::numeric_limits<double>::quiet_NaN()));
}

TEST(SmartEditModel, StepsStayWithinTheRange) {
    SmartEditModel edit;
    edit.SetIntRange(0, 100, 10);
    edit.SetIntStep(5);
    EXPECT_EQ(edit.Step(1, "42").value_or("none"), "47");
    // At the limit a step still returns a text, the limit itself, rather than a refusal.
    EXPECT_EQ(edit.Step(1, "100").value_or("none"), "100");
    EXPECT_EQ(edit.Step(-1, "3").value_or("none"), "0");
    // An empty text counts as 0, so one step of 5 gives 5.
    EXPECT_EQ(edit.Step(1, "").value_or("none"), "5");
    // An overflowing text reads as the largest int and steps to the maximum.
    EXPECT_EQ(edit.Step(1, "99999999999999").value_or("none"), "100");

    edit.SetDoubleRange(0.0, 100.0, 11, "%f");
    edit.SetDoubleStep(0.01);
    EXPECT_EQ(edit.Step(1, "1.5").value_or("none"), "1.510000");
    // 0.001 - 0.01 is below the minimum, so the result is held at 0 and written with the six
    // decimals of %f.
    EXPECT_EQ(edit.Step(-1, "0.001").value_or("none"), "0.000000");
    EXPECT_EQ(edit.Step(1, "1e999").value_or("none"), "100.000000");
}

TEST(SmartEditModel, SliderPositionsBecomeTexts) {
    SmartEditModel edit;
    edit.SetDoubleRange(200.0, 800.0, 10, "%g");
    // Position 500 of 1000 is the middle: 200 + 0.5 * 600 = 500. Position and value happen to be
    // equal here; the two ends below tell them apart.
    EXPECT_EQ(edit.SetSliderPosition(500).value_or("none"), "500");
    // The same position again changes nothing, until it is forgotten.
    EXPECT_FALSE(edit.SetSliderPosition(500));
    edit.ForgetSliderPosition();
    EXPECT_EQ(edit.SetSliderPosition(500).value_or("none"), "500");
    EXPECT_EQ(edit.SetSliderPosition(0).value_or("none"), "200");
    EXPECT_EQ(edit.SetSliderPosition(1000).value_or("none"), "800");

    // In integer mode a slider position is the value itself, with no scaling to 1000.
    edit.SetIntRange(-10, 10, 4);
    EXPECT_EQ(edit.SetSliderPosition(-3).value_or("none"), "-3");
}

TEST(SmartEditModel, TypedTextIsLimitedToTheRange) {
    SmartEditModel edit;
    edit.SetIntRange(0, 100, 10);
    struct Case {
        const char* text;
        int position;
        bool limited;
    };
    // Text outside the range is moved to the nearer limit and flagged as limited. An empty text
    // reads as 0, which is inside the range, so it is not flagged.
    for (const Case& c : {Case{"150", 100, true}, Case{"42", 42, false}, Case{"", 0, false},
                          Case{"-5", 0, true}, Case{"99999999999", 100, true}}) {
        const SmartEditModel::Typed typed = edit.ReadTyped(c.text);
        EXPECT_EQ(typed.position, c.position) << c.text;
        EXPECT_EQ(typed.limited, c.limited) << c.text;
    }

    edit.SetDoubleRange(200.0, 800.0, 10, "%g");
    // 350.4 maps to (350.4 - 200) / 600 * 1000 = 250.67 and is expected as 250, so the position is
    // truncated, not rounded.
    for (const Case& c : {Case{"500", 500, false}, Case{"199", 0, true}, Case{"1e400", 1000, true},
                          Case{"350.4", 250, false}}) {
        const SmartEditModel::Typed typed = edit.ReadTyped(c.text);
        EXPECT_EQ(typed.position, c.position) << c.text;
        EXPECT_EQ(typed.limited, c.limited) << c.text;
    }

    // A range of no width puts the slider at its start instead of dividing by zero.
    edit.SetDoubleRange(5.0, 5.0, 10, "%g");
    EXPECT_EQ(edit.ReadTyped("5").position, 0);
}

// What a field sends is its whole text as one number within the range;
// anything else is refused (never read as 0 or as its leading number).
TEST(SmartEditModel, AFieldIsReadWholeWithinItsRangeOrNotAtAll) {
    SmartEditModel real;
    real.SetDoubleRange(0.0, 1750.0, 10, "%4.1f");
    SmartEditModel whole;
    whole.SetIntRange(0, 255, 10);
    struct Case {
        const char* text;
        std::optional<double> real; // 0.0 .. 1750.0
        std::optional<double> whole; // 0 .. 255
    };
    // Unlike ReadTyped, nothing is moved to a limit here: 1750.1 is refused, not cut to 1750.
    // Blanks around a number are allowed, but a text of blanks alone is not a number.
    const Case cases[] = {
        {"532.5", 532.5, std::nullopt},
        {" 200 ", 200.0, 200.0},
        {"0", 0.0, 0.0},
        {"1750.0", 1750.0, std::nullopt},
        {"255", 255.0, 255.0},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"1O0", std::nullopt, std::nullopt},
        {"-5", std::nullopt, std::nullopt},
        {"1750.1", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"-----", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals keeps a refusal apart from a real zero: "abc" gives nullopt, "0"
        // gives 0.0.
        EXPECT_EQ(real.ReadField(c.text), c.real);
        EXPECT_EQ(whole.ReadField(c.text), c.whole);
    }
    EXPECT_EQ(real.FieldRefusalText("Wavelength (nm)"),
              "\"Wavelength (nm)\" does not hold a number from 0 to 1750.\n\nType one there; "
              "nothing has been sent.");
    // rfind with start position 0 can match at the beginning alone, so this tests for a prefix.
    EXPECT_EQ(whole.FieldRefusalText("PFD").rfind("\"PFD\" does not hold a number from 0 to 255.", 0), 0u);
    // A range is written out in full, never in exponent form.
    SmartEditModel counts;
    // The edit's own format "%.0f" would lose the half in 0.5, and %g would write 40000000 as
    // 4e+07; the message must show neither.
    counts.SetDoubleRange(0.5, 40000000.0, 10, "%.0f");
    EXPECT_EQ(counts.FieldRefusalText("Samples").rfind("\"Samples\" does not hold a number from 0.5 to 40000000.", 0),
              0u)
        << counts.FieldRefusalText("Samples");
}

TEST(EditNumbers, ReadInTheCLocaleAndClampedToTheType) {
    // Reading skips leading blanks and stops at the first character that does not belong to the
    // number; what follows is ignored.
    EXPECT_EQ(ReadEditInt("  42abc"), 42);
    EXPECT_EQ(ReadEditInt("-7"), -7);
    EXPECT_EQ(ReadEditInt("abc"), 0);
    EXPECT_EQ(ReadEditInt("99999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ(ReadEditInt("-99999999999"), std::numeric_limits<int>::min());

    EXPECT_DOUBLE_EQ(ReadEditDouble(" 2.5e1x"), 25.0);
    EXPECT_DOUBLE_EQ(ReadEditDouble("2,5"), 2.0);
    EXPECT_DOUBLE_EQ(ReadEditDouble(""), 0.0);
    // strtod would answer infinity on overflow. The reader must give the largest finite double
    // instead, so later arithmetic with the limits stays finite.
    EXPECT_EQ(ReadEditDouble("1e999"), std::numeric_limits<double>::max());
    EXPECT_EQ(ReadEditDouble("-1e999"), -std::numeric_limits<double>::max());
    EXPECT_EQ(ReadEditDouble("-inf"), -std::numeric_limits<double>::max());
    EXPECT_EQ(ReadEditDouble("nan"), 0.0);
}

TEST(EditNumbers, APointStaysAPointInADecimalCommaLocale) {
    locale_t comma = locale_t(0);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (locale_t l = newlocale(LC_ALL_MASK, name, locale_t(0))) {
            // The radix character is checked on the loaded locale, not assumed from its name. A
            // locale that fails is freed; the one kept is freed after use.
            if (*nl_langinfo_l(RADIXCHAR, l) == ',') {
                comma = l;
                break;
            }
            freelocale(l);
        }
    }
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale is installed";
    // uselocale switches this thread alone and returns the locale it had. Reading and writing
    // happen while the comma is in force; the old locale must be back before the handle is freed,
    // because freeing a locale still in use is undefined.
    locale_t own = uselocale(comma);
    const double read = ReadEditDouble("2.75");
    const std::string written = FormatEditNumber(std::string("%.2f"), 2.75);
    uselocale(own);
    freelocale(comma);
    EXPECT_DOUBLE_EQ(read, 2.75);
    EXPECT_EQ(written, "2.75");
}

TEST(LinkSpinModel, ClicksNearAnEndRecentreTheSpin) {
    LinkSpinModel spin;
    // Far more clicks than the spin's own range: it never sticks at an end.
    for (int i = 0; i < 2000; ++i) {
        // Click returns the direction of the step, not the position, which may jump when the spin
        // is recentred.
        EXPECT_EQ(spin.Click(+1), 1);
        EXPECT_GT(spin.Position(), 0);
        EXPECT_LT(spin.Position(), LinkSpinModel::kMaximum);
    }
    // The second run starts where the first one left the position, so recentring is checked on the
    // way down too.
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(spin.Click(-1), -1);
        EXPECT_GT(spin.Position(), 0);
        EXPECT_LT(spin.Position(), LinkSpinModel::kMaximum);
    }
}

TEST(LinkSliderModel, AVerticalSliderHasItsMaximumAtTheTop) {
    LinkSliderModel slider;
    slider.SetRange(0, 255);
    EXPECT_EQ(slider.RawFromValue(40), 40);
    slider.SetVertical(true);
    // Raw position 0 is the top.
    EXPECT_EQ(slider.ValueFromRaw(0), 255);
    EXPECT_EQ(slider.RawFromValue(255), 0);
    // Turned upright, the scale is mirrored: 0 + 255 - 40 = 215. Applying the mirror twice gives
    // the value back, as the line below checks with 17.
    EXPECT_EQ(slider.RawFromValue(40), 215);
    EXPECT_EQ(slider.ValueFromRaw(slider.RawFromValue(17)), 17);
}

TEST(LinkSliderModel, TheWheelMovesATenthOfTheRangeAndStopsAtTheLimits) {
    LinkSliderModel slider;
    slider.SetRange(0, 255);
    // A tenth of 255 is 25 after truncation, so 100 goes to 125 or 75. From 250 the sum 275 is
    // held at 255, and from 10 the difference -15 is held at 0.
    EXPECT_EQ(slider.WheelValue(100, true), 125);
    EXPECT_EQ(slider.WheelValue(100, false), 75);
    EXPECT_EQ(slider.WheelValue(250, true), 255);
    EXPECT_EQ(slider.WheelValue(10, false), 0);
    slider.SetRange(0, 5); // a tenth truncates to nothing
    EXPECT_EQ(slider.WheelValue(3, true), 3);
}

} // namespace
