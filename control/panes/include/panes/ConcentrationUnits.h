#pragma once
// The concentration units of the sample and titration dialogs, by index.

#include <string>

inline constexpr int kConcentrationUnitCount = 6;
inline constexpr const char* kConcentrationUnits[kConcentrationUnitCount] = {
    "mg/ml", "ug/ml", "nM", "uM", "mM", "M"};

// The text of an index; empty outside the table.
inline std::string ConcentrationUnitText(int index) {
    return index >= 0 && index < kConcentrationUnitCount ? kConcentrationUnits[index] : "";
}
// The index of a text (exact match); -1 when not found.
inline int ConcentrationUnitIndex(const std::string& text) {
    for (int i = 0; i < kConcentrationUnitCount; ++i)
        if (text == kConcentrationUnits[i]) return i;
    return -1;
}
