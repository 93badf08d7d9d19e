/*
 * Turns the text of a dimension or property, a first word followed by options such as "-ramp 1",
 * into a readable description. DescribeDimension and DescribeProperty choose a branch by the first
 * word, compared exactly, and the branches look up options with HasToken, TokenValue and
 * TokenInteger. Those lookups are plain substring searches, so the blank at the end of a token and
 * the order of the tests decide what matches. An unknown first word is itself returned as the
 * description.
 */
#include "datamodel/Vocabulary.h"

#include <cmath>
#include <cstdint>

#include "datamodel/Dimension.h"
#include "support/CText.h"

namespace vocabulary {

namespace {

// The number after a token, read as the C library reads it (ReadNumber);
// missingValue without the token, zero when the text after it is no number.
template <class T>
T TokenNumber(std::string_view text, std::string_view tokenWithBlank, T missingValue, bool* found) {
    // Only the first occurrence counts, and the number is read from right after the token, so the
    // token has to carry its own trailing blank.
    const size_t at = text.find(tokenWithBlank);
    if (found) {
        *found = at != std::string_view::npos;
    }
    if (at == std::string_view::npos) {
        return missingValue;
    }
    const std::string_view rest = text.substr(at + tokenWithBlank.size());
    T value{};
    support::ReadNumber(rest.data(), rest.data() + rest.size(), value);
    return value;
}

} // namespace

bool HasToken(std::string_view text, std::string_view token) {
    return text.find(token) != std::string_view::npos;
}

double TokenValue(std::string_view text, std::string_view tokenWithBlank, double missingValue,
                  bool* found) {
    return TokenNumber(text, tokenWithBlank, missingValue, found);
}

long TokenInteger(std::string_view text, std::string_view tokenWithBlank, long missingValue,
                  bool* found) {
    return TokenNumber(text, tokenWithBlank, missingValue, found);
}

} // namespace vocabulary

namespace {

using vocabulary::HasToken;

// A number as a text stream writes it by default: six significant digits,
// no trailing zeros, C locale.
std::string Num(double value) {
    return support::NumberText(value);
}

std::string Num(long value) {
    return support::NumberText(value);
}

// Without this overload a call with an int would be ambiguous between double and long.
std::string Num(int value) {
    return Num(static_cast<long>(value));
}

// The integer part of value * 10 + 0.5: a value in tenths.
long long Tenths(double value) {
    // The cast cuts toward zero, so non-negative values round half up: 2.52 gives 25.7 and then
    // 25. The -1 that stands for a missing bandwidth gives -9, which no width of 0 or more can
    // equal.
    return static_cast<long long>(value * 10.0 + 0.5);
}

// The dimension needs at least one point, since the last one is read. The time shown is that
// point's value, not a difference: 1000 points ending at 10 start the text with "1000 time points
// over 10s".
std::string DescribeTime(const Dimension& d, const std::string& t) {
    const int c = d.GetCount();
    std::string s = Num(c) + " time point";
    if (c > 1) {
        s += "s";
    }
    s += " over " + Num(static_cast<double>(d[c - 1])) + "s";
    s += HasToken(t, "-log") ? ",logarithmic" : ",linear";
    s += HasToken(t, "-ovs") ? ",oversampled" : ",not oversampled";
    // This test does not match "-pretrigger" or "-remotetrigger", because the dash must stand
    // directly before the word.
    if (HasToken(t, "-trigger")) {
        s += ",external trigger";
        s += HasToken(t, "-ptd") ? ",pressure hold in operation"
                                 : ",pressure hold off (pressure released immediately)";
    } else if (HasToken(t, "-pretrigger")) {
        s += ",with pre-trigger";
    } else if (HasToken(t, "-remotetrigger")) {
        s += ",remote trigger";
    }
    return s;
}

std::string DescribeWavelength(const Dimension& d, const std::string& t) {
    const int c = d.GetCount();
    std::string s;
    if (c == 1) {
        s = "Wavelength: " + Num(static_cast<double>(d[0])) + "nm" + ",";
    } else {
        float lo = d[0];
        float hi = d[c - 1];
        // A scan may run downwards, so the ends are put in rising order for the text.
        if (hi < lo) {
            std::swap(lo, hi);
        }
        // The step comes from the first two points only. Rounding to tenths removes float noise:
        // 280.1 and 280.2 differ by not quite 0.1 as floats but show 0.1.
        const double step =
            static_cast<double>(Tenths(std::fabs(static_cast<double>(d[1]) - d[0]))) / 10.0;
        enum class Mode { None, Emission, Excitation } mode = Mode::None;
        double x = 0.0;
        // The token names the scanned side; the wavelength read is that of the other, fixed side,
        // and shows as 0 when its token is absent.
        if (HasToken(t, "-emmono")) {
            mode = Mode::Emission;
            x = vocabulary::TokenValue(t, "-excitation ", 0.0);
        } else if (HasToken(t, "-exmono")) {
            mode = Mode::Excitation;
            x = vocabulary::TokenValue(t, "-emission ", 0.0);
        }
        s = "Wavelength";
        if (mode == Mode::Emission) {
            s += " (Emission Scanning) Range";
        } else if (mode == Mode::Excitation) {
            s += " (Excitation Scanning) Range";
        }
        s += ": " + Num(static_cast<double>(lo)) + "nm - " + Num(static_cast<double>(hi)) + "nm" +
             ",";
        s += " Step Size: " + Num(step) + "nm";
        if (mode == Mode::Emission) {
            s += ",Excitation Wavelength: " + Num(x) + " nm";
        } else if (mode == Mode::Excitation) {
            s += ",Emission Wavelength: " + Num(x) + " nm";
        }
    }
    // The sized forms must be tested first, since "-pda" is found inside each of them.
    if (HasToken(t, "-pda1024")) {
        s += ", using 1024 element photodiode array";
    } else if (HasToken(t, "-pda512")) {
        s += ", using 512 element photodiode array";
    } else if (HasToken(t, "-pda256")) {
        s += ", using 256 element photodiode array";
    } else if (HasToken(t, "-pda")) {
        s += ", using photodiode array";
    }
    // Here -1 marks an absent slit width. The blank keeps "-ex " from matching "-exmono" or
    // "-excitation ".
    const double en = vocabulary::TokenValue(t, "-en ", -1.0);
    const double ex = vocabulary::TokenValue(t, "-ex ", -1.0);
    if (en >= 0.0) {
        // Widths that agree in tenths are given as one bandwidth: 2.5 and 2.52 both become 25.
        if (Tenths(en) == Tenths(ex)) {
            return s + ",Bandwidth: " + Num(en) + "nm";
        }
        s += ",Bandwidth (entrance slit): " + Num(en) + "nm";
    }
    if (ex >= 0.0) {
        s += ",Bandwidth (exit slit): " + Num(ex) + "nm";
    }
    return s;
}

std::string DescribeTemperatureDimension(const Dimension& d, const std::string& t) {
    const int c = d.GetCount();
    std::string s;
    if (c == 1) {
        s = "temperature is: " + Num(static_cast<double>(d[0]));
    } else {
        float lo = d[0];
        float hi = d[c - 1];
        if (hi < lo) {
            std::swap(lo, hi);
        }
        s = Num(c) + " temperatures, from " + Num(static_cast<double>(lo)) + " to " +
            Num(static_cast<double>(hi)) + "degrees Celsius";
    }
    bool ramp = false;
    const double rate = vocabulary::TokenValue(t, "-ramp ", 0.0, &ramp);
    // The flag, not the value, decides the mode, so "-ramp 0" still counts as a smooth ramp.
    if (ramp) {
        s += "  in smooth ramp mode at ramp-rate of " + Num(rate) + "degrees C per min.";
    } else {
        s += " in stepped ramp mode.";
    }
    return s;
}

std::string DescribeCount(std::string_view p) {
    std::string s;
    if (HasToken(p, "-adaptive ") || HasToken(p, "-auto ")) {
        s += "Adaptive: enabled,";
    }
    const long samples = vocabulary::TokenInteger(p, "-current ", 0);
    bool hasPeriod = false;
    const long periodTenths = vocabulary::TokenInteger(p, "-sampleperiod ", 0, &hasPeriod);
    if (hasPeriod) {
        // The text holds the period in tenths of a microsecond. With "-sampleperiod 125 -current
        // 80000" it is 12.5 us, and 12.5 x 80000 / 1000000 gives 1 s per point. A zero in either
        // number leaves this part out.
        const double period = static_cast<double>(periodTenths) / 10.0;
        if (period != 0.0 && samples != 0) {
            s += "Time-per-point: " + Num(period * static_cast<double>(samples) / 1000000.0) +
                 "s (" + Num(period) + "us x " + Num(samples) + "),";
        }
    }
    if (HasToken(p, "-ntca")) {
        s += "Noise-Time Correlation Analysis: enabled";
        s += ",";
    }
    return s;
}

} // namespace

std::string FirstWord(std::string_view text) {
    // The length 2 is needed: without it the set of stop characters would end before its NUL. With
    // neither character present, end is npos and the whole text is returned.
    const size_t end = text.find_first_of(std::string_view(" \0", 2));
    return std::string(text.substr(0, end));
}

std::string DescribeDimension(const Dimension& dimension) {
    const std::string& t = dimension.GetName();
    const std::string k = FirstWord(t);
    if (k == "Time") {
        return DescribeTime(dimension, t);
    }
    if (k == "Wavelength") {
        return DescribeWavelength(dimension, t);
    }
    if (k == "Cell" || k == "Repeat") {
        std::string s =
            Num(dimension.GetCount()) + (k == "Cell" ? " cells in set." : " repeats in set.");
        if (HasToken(t, "-iter")) {
            s += ", -iter option selected";
        }
        return s;
    }
    if (k == "Temperature") {
        return DescribeTemperatureDimension(dimension, t);
    }
    return k;
}

std::string DescribeProperty(std::string_view p) {
    const std::string k = FirstWord(p);
    std::string s;
    if (k == "Absorbance") {
        if (HasToken(p, "-cd")) {
            s += "using CD detector ";
        }
        if (HasToken(p, "-dual")) {
            s += "reference beam in operation ";
        }
        return s;
    }
    if (k == "Fluorescence") {
        if (HasToken(p, "-cd")) {
            s += "using CD detector ";
        }
        if (HasToken(p, "-abs")) {
            s += "using Absorbance detector ";
        }
        if (HasToken(p, "-dual")) {
            s += "dual channel fluorescence ";
        }
        return s;
    }
    if (k == "FluoPolarisation") {
        return HasToken(p, "-Ani") ? "Anisotropy units " : "Polarisation units ";
    }
    // These words are known but have nothing to add, so the result is empty rather than the word
    // itself.
    if (k == "CircularDichroism" || k == "LinearDichroism" || k == "OpticalRotation") {
        return s;
    }
    if (k == "Count") {
        return DescribeCount(p);
    }
    if (k == "HV" || k == "HT" || k == "Voltage") {
        return HasToken(p, "-autopm") ? "AutoPM: enabled" : "";
    }
    if (k == "Temperature") {
        bool sensor = false;
        const double number = vocabulary::TokenValue(p, "-sensor ", 0.0, &sensor);
        if (sensor) {
            s = "measured with sensor number: " + Num(number);
        }
        return s;
    }
    return k;
}
