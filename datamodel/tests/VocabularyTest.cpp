/*
 * Checks the parsing of words and numbers in axis and property texts, and the readable
 * descriptions made from such texts. Axis and Ramp build the dimensions for DescribeDimension,
 * which draws on both the name with its options and the stored values. DescribeProperty needs the
 * text alone. Expected strings are compared whole, so doubled commas, blanks and trailing
 * separators in them count.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/Dimension.h"
#include "datamodel/Vocabulary.h"

namespace {

// The size is fixed when the dimension is constructed and the values are then written by index, so
// the count must come from the same vector that the loop walks.
Dimension Axis(const std::string& name, std::vector<float> values) {
    Dimension d(name, static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        d[static_cast<int>(i)] = values[i];
    }
    return d;
}

// Each value is computed from its index instead of by repeated addition, so rounding errors don't
// build up along the ramp. A negative step runs downwards: (260, -1, 81) ends at 260 - 80 = 180. A
// count of 0 gives an empty list.
std::vector<float> Ramp(float first, float step, int count) {
    std::vector<float> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(first + step * static_cast<float>(i));
    }
    return v;
}

} // namespace

TEST(VocabularyTest, FirstWordStopsAtBlankOrNul) {
    EXPECT_EQ(FirstWord("Wavelength -pda1024"), "Wavelength");
    EXPECT_EQ(FirstWord("Time"), "Time");
    // The explicit length is needed: built from the bare literal, the string would already end at
    // the NUL and the case would test nothing.
    EXPECT_EQ(FirstWord(std::string("Ab\0cd", 5)), "Ab");
    // A leading blank isn't skipped; the word ends before it has begun.
    EXPECT_EQ(FirstWord(" x"), "");
}

TEST(VocabularyTest, TokenValuesReadLikeTheCLibrary) {
    EXPECT_DOUBLE_EQ(vocabulary::TokenValue("Temperature -ramp 1.5", "-ramp ", 0.0), 1.5);
    // The default applies only when the token is absent. A token followed by something that isn't
    // a number gives 0, not 7.
    EXPECT_DOUBLE_EQ(vocabulary::TokenValue("Temperature -ramp x", "-ramp ", 7.0), 0.0);
    EXPECT_DOUBLE_EQ(vocabulary::TokenValue("Temperature", "-ramp ", 7.0), 7.0);
    // Blanks before the number, a plus sign and an exponent are accepted, and reading stops at the
    // first character that doesn't fit, here the "n" of "nm".
    EXPECT_DOUBLE_EQ(vocabulary::TokenValue("W -en  +2e1nm", "-en ", -1.0), 20.0);
    EXPECT_EQ(vocabulary::TokenInteger("Count -current 1000 -x", "-current ", 0), 1000);
    // An integer read stops at the decimal point, so the fraction is dropped and not rounded.
    EXPECT_EQ(vocabulary::TokenInteger("Count -current 12.7", "-current ", 0), 12);
}

TEST(VocabularyTest, DescribeDimension) {
    struct Case {
        Dimension dimension;
        std::string expected;
    };
    // The time quoted is the last value, not the span: 0.1 to 10 in 100 steps reads 10s.
    // Wavelength ranges are printed from low to high with a positive step even when the axis runs
    // downwards. Equal entrance and exit slits merge into one bandwidth, while different ones are
    // listed separately. An option that should carry a wavelength but is absent reads as 0 nm, as
    // in the -exmono row. An unknown axis gives just its first word.
    const std::vector<Case> cases = {
        {Axis("Time", {0.0f}), "1 time point over 0s,linear,not oversampled"},
        {Axis("Time -log -trigger", Ramp(0.1f, 0.1f, 100)),
         "100 time points over 10s,logarithmic,not oversampled,external trigger,"
         "pressure hold off (pressure released immediately)"},
        {Axis("Time -ovs -trigger -ptd", Ramp(1, 1, 2)),
         "2 time points over 2s,linear,oversampled,external trigger,pressure hold in operation"},
        {Axis("Time -pretrigger", Ramp(1, 1, 2)),
         "2 time points over 2s,linear,not oversampled,with pre-trigger"},
        {Axis("Time -remotetrigger", Ramp(1, 1, 2)),
         "2 time points over 2s,linear,not oversampled,remote trigger"},
        {Axis("Wavelength -pda512 -en 1 -ex 1", Ramp(260, -1, 81)),
         "Wavelength: 180nm - 260nm, Step Size: 1nm, using 512 element photodiode array,"
         "Bandwidth: 1nm"},
        {Axis("Wavelength -en 1 -ex 2", Ramp(260, -1, 81)),
         "Wavelength: 180nm - 260nm, Step Size: 1nm,Bandwidth (entrance slit): 1nm,"
         "Bandwidth (exit slit): 2nm"},
        {Axis("Wavelength -ex 2", Ramp(180, 0.5f, 3)),
         "Wavelength: 180nm - 181nm, Step Size: 0.5nm,Bandwidth (exit slit): 2nm"},
        {Axis("Wavelength -emmono -excitation 295", Ramp(300, 1, 3)),
         "Wavelength (Emission Scanning) Range: 300nm - 302nm, Step Size: 1nm,"
         "Excitation Wavelength: 295 nm"},
        {Axis("Wavelength -exmono", Ramp(300, 1, 3)),
         "Wavelength (Excitation Scanning) Range: 300nm - 302nm, Step Size: 1nm,"
         "Emission Wavelength: 0 nm"},
        {Axis("Wavelength -pda", {222.0f}), "Wavelength: 222nm,, using photodiode array"},
        {Axis("Cell -iter", Ramp(1, 1, 4)), "4 cells in set., -iter option selected"},
        {Axis("Repeat", Ramp(1, 1, 3)), "3 repeats in set."},
        {Axis("Temperature -ramp 1.5", Ramp(20, 10, 5)),
         "5 temperatures, from 20 to 60degrees Celsius  in smooth ramp mode at ramp-rate of "
         "1.5degrees C per min."},
        {Axis("Temperature", {25.0f}), "temperature is: 25 in stepped ramp mode."},
        {Axis("Concentration -x", {1.0f}), "Concentration"},
    };
    // The dimension's name is added to the failure message, since a loop over a table otherwise
    // doesn't tell which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeDimension(c.dimension), c.expected) << c.dimension.GetName();
    }
}

TEST(VocabularyTest, DescribeDimensionWithoutValuesFails) {
    // Turns the outcome into a string: the exception's message, or a fixed text if the call
    // returns normally, so a missing exception shows up as a readable mismatch.
    const auto text = [](const Dimension& d) {
        try {
            DescribeDimension(d);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("(nothing thrown)");
    };
    // A time axis without values fails with a different message from the other two, whose text
    // names the index operator of Dimension.
    EXPECT_EQ(text(Dimension("Time", 0)), "Array out of bounds!");
    EXPECT_EQ(text(Dimension("Wavelength", 0)), "index out-of-range in Dimension::operator[].");
    EXPECT_EQ(text(Dimension("Temperature", 0)), "index out-of-range in Dimension::operator[].");
}

TEST(VocabularyTest, DescribeProperty) {
    // A sample period of 100 is printed as 10us, so the option counts tenths of a microsecond;
    // 10us x 1000 samples is 0.01s. The adaptive row names a sample period too but gets no time
    // per point. Known properties with nothing to report, such as Voltage or a bare Temperature,
    // give an empty text, whereas an unknown one gives its first word.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Count -sampleperiod 100 -current 1000", "Time-per-point: 0.01s (10us x 1000),"},
        {"Count -auto -ntca", "Adaptive: enabled,Noise-Time Correlation Analysis: enabled,"},
        {"Count -adaptive -sampleperiod 5", "Adaptive: enabled,"},
        {"Absorbance -cd -dual", "using CD detector reference beam in operation "},
        {"Fluorescence -abs -dual", "using Absorbance detector dual channel fluorescence "},
        {"FluoPolarisation -Ani", "Anisotropy units "},
        {"FluoPolarisation", "Polarisation units "},
        {"CircularDichroism -mdeg", ""},
        {"HT -autopm", "AutoPM: enabled"},
        {"Voltage", ""},
        {"Temperature -sensor 2", "measured with sensor number: 2"},
        {"Temperature", ""},
        {"Mystery -x", "Mystery"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DescribeProperty(text), expected) << text;
    }
}
