// The parts of the JCAMP-DX export that do not touch a store: unit names,
// decimal factors, the Y factor choice and the time texts of the header.

#include "datamodel/Jcamp.h"

#include "support/StringUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string JcampUnits(const std::string& text) {
    auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    if (has("Wavelength")) {
        return "NANOMETERS";
    }
    if (has("Time")) {
        return "SECONDS";
    }
    if (has("Temperature") || has("Repeat")) {
        return "ARBITRARY UNITS";
    }
    if (has("Concentration") || has("Volume") || has("CircularDichroism")) {
        return "ARBITRARY UNITS";
    }
    if (has("Absorbance")) {
        return "ABSORBANCE";
    }
    if (has("Fluorescence")) {
        return "ARBITRARY UNITS";
    }
    if (has("PhotodiodeArray")) {
        return "ABSORBANCE";
    }
    return "ARBITRARY UNITS";
}

std::string JcampPropertyUnits(const std::string& propertyText) {
    static const struct {
        const char* token;
        const char* unit;
    } kCircularDichroismUnits[] = {
        {"-deltaa", "DELTA A"},
        {"-mcd", "DELTA EPSILON"},
        {"-me", "MOLAR ELLIPTICITY"},
        {"-mre", "MEAN RESIDUE ELLIPTICITY"},
        {"-mrmcd", "MEAN RESIDUE DELTA EPSILON"},
        {"-mrme", "MEAN RESIDUE MOLAR ELLIPTICITY"},
    };
    const size_t keywordEnd = propertyText.find(' ');
    if (propertyText.compare(0, keywordEnd, "CircularDichroism") != 0) {
        return JcampUnits(propertyText);
    }
    // The option tokens after the keyword, each compared whole.
    for (size_t start = keywordEnd; start != std::string::npos && start < propertyText.size();) {
        start = propertyText.find_first_not_of(' ', start);
        if (start == std::string::npos) {
            break;
        }
        const size_t end = propertyText.find(' ', start);
        const std::string token = propertyText.substr(start, end == std::string::npos ? end : end - start);
        for (const auto& unit : kCircularDichroismUnits) {
            if (token == unit.token) {
                return unit.unit;
            }
        }
        start = end;
    }
    return "MILLIDEGREES";
}

float DecimalFactor(int decimals) {
    switch (decimals) {
    case 1:
        return 0.1f;
    case 2:
        return 0.01f;
    case 3:
        return 0.001f;
    case 4:
        return 0.0001f;
    case 5:
        return 0.00001f;
    case 6:
        return 0.000001f;
    case 7:
        return 0.0000001f;
    default:
        return 1.0f;
    }
}

std::string GetOwnerName() { return GetLoggedOnUserName(); }

int JCAMPDXWriter::RepeatPercentage(const std::vector<float>& values) {
    if (values.empty()) {
        return 0;
    }
    // Equal pairs counted by groups of equal values: a group of g values
    // holds g * (g - 1) / 2 pairs. NaN equals nothing and is left out.
    std::vector<float> sorted;
    sorted.reserve(values.size());
    for (float v : values) {
        if (!std::isnan(v)) {
            sorted.push_back(v);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    int64_t pairs = 0;
    size_t i = 0;
    while (i < sorted.size()) {
        size_t j = i + 1;
        while (j < sorted.size() && sorted[j] == sorted[i]) {
            ++j;
        }
        const int64_t g = static_cast<int64_t>(j - i);
        pairs += g * (g - 1) / 2;
        i = j;
    }
    const int64_t percentage = 100 * pairs / static_cast<int64_t>(values.size());
    return percentage > INT_MAX ? INT_MAX : static_cast<int>(percentage);
}

namespace {

// A value of the table before it is held within the 32-bit range.
double ScaledQuotient(float value, float factor) {
    return std::trunc(static_cast<double>(value) / static_cast<double>(factor));
}

// 10^-decimals in single precision: DecimalFactor for 1 to 7 decimals, and
// 1, 10, 100 ... for 0 decimals and below.
float PowerOfTenFactor(int decimals) {
    return decimals >= 1 ? DecimalFactor(decimals) : static_cast<float>(std::pow(10.0, -decimals));
}

// Whether every finite value, divided by factor, is a 32-bit integer. (An
// infinity or a NaN fits no factor; the table holds it as ScaledY says.)
bool FitsTheTable(const std::vector<float>& values, float factor) {
    for (const float v : values) {
        if (std::isfinite(v)) {
            const double q = ScaledQuotient(v, factor);
            if (q > static_cast<double>(INT32_MAX) || q < static_cast<double>(INT32_MIN)) {
                return false;
            }
        }
    }
    return true;
}

// Above this the largest float fits any table (10^29 * 2^31 > 3.4e38).
constexpr int kFewestDecimals = -38;

} // namespace

float JCAMPDXWriter::ChooseYFactor(const std::vector<float>& values) {
    const int base = RepeatPercentage(values);
    int decimals = 0;
    std::vector<float> divided(values.size());
    for (int d = 6; d >= 1; --d) {
        const float factor = DecimalFactor(d);
        for (size_t i = 0; i < values.size(); ++i) {
            divided[i] = values[i] / factor;
        }
        if (RepeatPercentage(divided) == base) {
            decimals = d;
            break;
        }
    }
    // A table entry is a 32-bit integer: where the largest magnitude does not
    // fit at that factor, the factor grows by tens until it does. Each value
    // is then written to within the factor, which the header states.
    while (decimals > kFewestDecimals && !FitsTheTable(values, PowerOfTenFactor(decimals))) {
        --decimals;
    }
    return PowerOfTenFactor(decimals);
}

int32_t JCAMPDXWriter::ScaledY(float value, float factor) {
    const double q = ScaledQuotient(value, factor);
    if (std::isnan(q)) {
        return 0;
    }
    if (q >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    if (q <= static_cast<double>(INT32_MIN)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(q);
}
