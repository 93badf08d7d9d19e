// The parts of the JCAMP-DX export that do not touch a store: unit names,
// decimal factors, the Y factor choice and the time texts of the header.

#include "datamodel/Jcamp.h"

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

std::string GetOwnerName() {
    const char* name = std::getenv("USERNAME");
    return name ? std::string(name) : std::string("Unknown");
}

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

float JCAMPDXWriter::ChooseYFactor(const std::vector<float>& values) {
    const int base = RepeatPercentage(values);
    std::vector<float> divided(values.size());
    for (int d = 6; d >= 1; --d) {
        const float factor = DecimalFactor(d);
        for (size_t i = 0; i < values.size(); ++i) {
            divided[i] = values[i] / factor;
        }
        if (RepeatPercentage(divided) == base) {
            return factor;
        }
    }
    return 1.0f;
}

int32_t JCAMPDXWriter::ScaledY(float value, float factor) {
    const double q = std::trunc(static_cast<double>(value) / static_cast<double>(factor));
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

