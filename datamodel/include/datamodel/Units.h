#pragma once
// Display units of a property and the conversion of values between the units
// of one family.
//
// A property text is a keyword followed by option tokens; some tokens are
// unit suffixes ("-tran", "-Ani", "-mre" ...). The unit table holds one group
// of rows per keyword, each group ending with its default row (no suffix).
// Converting from row S to row T runs S's inverse program (out of S) and then
// T's forward program (into T):
//   Absorbance: A = -log10(t), t = 10^-A, transmission % = 100 t,
//               t = % / 100 (floored at 10^-5.5);
//   FluoPolarisation: P = 3r/(r + 2) from anisotropy r, r = 2P/(3 - P).
// The circular-dichroism units carry no programs (the trace arithmetic
// re-expresses them); a leg without a program leaves the value unchanged.

#include <cstdint>
#include <string>

#include "datamodel/MathFn.h"

class DataStore;

struct UnitConversion {
    const char* suffix; // null for the default row of a group
    const char* label;
    const char* propertyDisplayName;
    int32_t unitId;
    CMathFnProgram forward; // into this unit; null for none
    CMathFnProgram inverse; // out of this unit; null for none
};

struct UnitConversionIndexEntry {
    const char* keyword; // null ends the index
    int firstRow;
};

extern const UnitConversion UnitConversionTable[];
extern const int UnitConversionTableSize;
// Twelve keywords in lookup order, ended by a null keyword.
extern const UnitConversionIndexEntry UnitConversionIndex[];

// The first row of the group of the first index keyword that occurs anywhere
// in text (case-sensitive); -1 when none occurs.
int FindTokenValue(const std::string& text);

class TraceUnit {
public:
    // Resolves the unit of property p of the store; unitIndex counts rows
    // within the property's group, negative for the stored unit. A unitIndex
    // beyond the group throws "The currently selected option is invalid.\n".
    TraceUnit(const DataStore& store, int property, int unitIndex);
    // The same from the whole property text.
    TraceUnit(const std::string& propertyText, int unitIndex);

    std::string GetLabel() const { return m_label; }
    std::string GetPropertyDisplayName() const { return m_displayName; }
    std::string GetPropertyText() const { return m_propertyText; }
    std::string GetSuffix() const { return m_suffix; }
    int GetUnitId() const { return m_unitId; }
    bool IsConverting() const { return m_convert; }
    int GetSourceRow() const { return m_source; }
    int GetTargetRow() const { return m_target; }

    // The value in the target unit; CMathFn::STACK_ERROR from a broken
    // program passes to the caller.
    double Convert(double x) const;

private:
    void Resolve(const std::string& propertyText, int unitIndex);

    int m_source = -1;
    int m_target = -1;
    bool m_convert = false;
    std::string m_suffix;
    std::string m_propertyText;
    std::string m_label;
    int m_unitId = -1;
    std::string m_displayName;
};
