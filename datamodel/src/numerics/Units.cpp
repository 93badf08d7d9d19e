/*
 * Turns a property text and an optional unit index into a row of a unit table, and converts values
 * between two rows of the same group. The constructors hand the text to Resolve, which finds the
 * group by keyword and the source row by suffix, picks the target row and stores the names to
 * show. Convert then runs the source row's inverse program and the target row's forward program,
 * so each row needs to know only one common quantity. The index, the table's row order and the
 * null suffix that closes a group have to stay in step.
 */
#include "datamodel/Units.h"

#include <stdexcept>

#include "datamodel/DataStore.h"

namespace {

// Building blocks of the conversion programs below, which are postfix lists ending in nullptr:
// operands are pushed first and an operator works on what is on the stack.
const CPushVar kX;
const CPushConst kMinusOne(-1.0);
const CPushConst kHundred(100.0);
const CPushConst kThree(3.0);
const CPushConst kTwo(2.0);
const Exp10fn kExp10;
const log10fn kLog10;
const Addfn kAdd;
const Subtractfn kSubtract;
const Multiplyfn kMultiply;
const Dividefn kDivideFloored(true);
const Dividefn kDivide(false);

// Transmission: 100 t in, t = % / 100 out.
const CMathFn* const kTranForward[] = {&kX, &kHundred, &kMultiply, nullptr};
const CMathFn* const kTranInverse[] = {&kX, &kHundred, &kDivideFloored, nullptr};
// Absorbance: -log10 t in, 10^-A out.
const CMathFn* const kAbsForward[] = {&kX, &kLog10, &kMinusOne, &kMultiply, nullptr};
// An absorbance of 2 becomes -2, then 10^-2 = 0.01.
const CMathFn* const kAbsInverse[] = {&kX, &kMinusOne, &kMultiply, &kExp10, nullptr};
// Polarisation pair: both forward legs are the identity.
const CMathFn* const kIdentity[] = {&kX, nullptr};
// Computes 3x / (x + 2): an anisotropy of 0.4 gives 1.2 / 2.4 = 0.5. That is already the
// polarisation, which is why the forward legs can be the identity; this works only while the group
// has just these two rows.
const CMathFn* const kAniInverse[] = {&kX,   &kThree, &kMultiply, &kX,
                                      &kTwo, &kAdd,   &kDivide,   nullptr};
// Computes 2x / (3 - x), the way back: a polarisation of 0.5 gives 1 / 2.5 = 0.4.
const CMathFn* const kPolInverse[] = {&kX, &kTwo,      &kMultiply, &kThree,
                                      &kX, &kSubtract, &kDivide,   nullptr};

} // namespace

// Row order carries meaning: a unit index is an offset from the group's first row, and the first
// suffix found in the text wins. A group's last row has a null suffix and serves as its default.
const UnitConversion UnitConversionTable[] = {
    // CircularDichroism (rows 0..6)
    {"-me", "Molar Ellipticity", "Circular Dichroism", 3, nullptr, nullptr},
    {"-mrme", "Mean Residue Molar Ellipticity", "Circular Dichroism", 6, nullptr, nullptr},
    {"-mre", "Mean Residue Ellipticity", "Circular Dichroism", 5, nullptr, nullptr},
    {"-mcd", "Delta Epsilon", "Circular Dichroism", 2, nullptr, nullptr},
    {"-mrmcd", "Mean Residue Delta Epsilon", "Circular Dichroism", 4, nullptr, nullptr},
    {"-deltaa", "Circular Dichroism (delta A)", "Circular Dichroism", 1, nullptr, nullptr},
    {nullptr, "Circular Dichroism (mdeg)", "Circular Dichroism", 0, nullptr, nullptr},
    // Absorbance (7..9)
    {"-base", "Reference (V)", "Reference", 9, nullptr, nullptr},
    {"-tran", "Transmission (%)", "Transmission", 8, kTranForward, kTranInverse},
    {nullptr, "Absorbance (AU)", "Absorbance", 7, kAbsForward, kAbsInverse},
    // PhotodiodeArray (10..13)
    {"-abs", "Absorbance", "Absorbance", 7, nullptr, nullptr},
    {"-tran", "Transmission (%)", "Transmission", 8, nullptr, nullptr},
    {"-volt", "PDA Voltage", "Voltage", 9, nullptr, nullptr},
    {nullptr, "Voltage", "", 9, nullptr, nullptr},
    // Voltage (14)
    {nullptr, "Voltage (v)", "Voltage", 9, nullptr, nullptr},
    // Fluorescence (15)
    {nullptr, "Fluorescence (v)", "Fluorescence", 10, nullptr, nullptr},
    // FluoPolarisation (16..17)
    {"-Ani", "Fluorescence Anisotropy", "Fluorescence Anisotropy", 11, kIdentity, kAniInverse},
    {nullptr, "Fluorescence Polarisation", "Fluorescence Polarisation", 11, kIdentity, kPolInverse},
    // Temperature (18)
    {nullptr, "Temperature (C)", "Temperature", 12, nullptr, nullptr},
    // Count (19)
    {nullptr, "Number of Samples", "Number of Samples", 13, nullptr, nullptr},
    // HV (20)
    {nullptr, "HV (v)", "HV", 14, nullptr, nullptr},
    // LinearDichroism (21)
    {nullptr, "Linear Dichroism (delta A)", "Linear Dichroism", 14, nullptr, nullptr},
    // OpticalRotation (22)
    {nullptr, "Optical Rotation (mdeg)", "Optical Rotation", 14, nullptr, nullptr},
    // CCD (23..25)
    {"-volt", "Intensity (arb. units)", "Intensity", 17, nullptr, nullptr},
    {"-excitation", "Intensity (arb. units)", "Intensity", 17, nullptr, nullptr},
    {nullptr, "Intensity (arb. units)", "Intensity", 17, nullptr, nullptr},
};

const int UnitConversionTableSize =
    static_cast<int>(sizeof(UnitConversionTable) / sizeof(UnitConversionTable[0]));

// Each number is the position of a group's first row in the table above, so adding or removing a
// row there shifts the numbers of all later groups. The null keyword ends the searches.
const UnitConversionIndexEntry UnitConversionIndex[] = {
    {"CircularDichroism", 0},
    {"Absorbance", 7},
    {"PhotodiodeArray", 10},
    {"Voltage", 14},
    {"Fluorescence", 15},
    {"FluoPolarisation", 16},
    {"Temperature", 18},
    {"Count", 19},
    {"HV", 20},
    {"LinearDichroism", 21},
    {"OpticalRotation", 22},
    {"CCD", 23},
    {nullptr, -1},
};

int FindTokenValue(const std::string& text) {
    // Keywords match anywhere in the text, case-sensitively, and index order decides between
    // several: "Voltage Absorbance" yields row 7, not 14.
    for (const UnitConversionIndexEntry* e = UnitConversionIndex; e->keyword; ++e) {
        if (text.find(e->keyword) != std::string::npos)
            return e->firstRow;
    }
    return -1;
}

namespace {
// Keyword of the group that starts at row first.
const char* GroupKeyword(int first) {
    for (const UnitConversionIndexEntry* e = UnitConversionIndex; e->keyword; ++e)
        if (e->firstRow == first)
            return e->keyword;
    return "";
}
// The default row (end) of the group that starts at row first.
int GroupEnd(int first) {
    int row = first;
    // The size bound keeps the scan inside the table; starting at 7 it passes two suffixed rows
    // and stops at 9.
    while (row < UnitConversionTableSize - 1 && UnitConversionTable[row].suffix)
        ++row;
    return row;
}
constexpr const char* kMillidegreesToken = "-mdeg";

// Whether token is one of text's blank-separated words.
bool HasToken(const std::string& text, const char* token) {
    const std::string word(token);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        // A blank must precede the match and a blank or the end must follow, so "-mdegx" does not
        // count.
        if (at > 0 && text[at - 1] == ' ' && (end == text.size() || text[end] == ' '))
            return true;
    }
    return false;
}

} // namespace

TraceUnit::TraceUnit(const DataStore& store, int property, int unitIndex) {
    Resolve(store.GetPropertyName(property, false), unitIndex);
}

TraceUnit::TraceUnit(const std::string& propertyText, int unitIndex) {
    Resolve(propertyText, unitIndex);
}

void TraceUnit::Resolve(const std::string& text, int unitIndex) {
    m_propertyText = text;
    const int first = FindTokenValue(text);
    if (first < 0) {
        m_label = text;
        // The explicit length 2 keeps the NUL in the set of separators. Without a separator the
        // whole text is kept.
        m_propertyText = text.substr(0, text.find_first_of(std::string(" \0", 2)));
        if (m_label == "HT")
            m_label = "HV (v)";
        return;
    }
    const int last = GroupEnd(first);
    int source = first;
    // Stopping at last avoids searching for its null suffix. "Absorbance -tran" starts at row 7,
    // fails on "-base" and settles on row 8.
    while (source < last && text.find(UnitConversionTable[source].suffix) == std::string::npos)
        ++source;
    m_source = source;
    m_target = source;
    if (unitIndex >= 0) {
        // For Absorbance, index 2 gives row 9, while 3 would reach row 10 in the next group and is
        // refused. A negative index keeps the source unit.
        const int target = first + unitIndex;
        if (target > last)
            throw std::runtime_error("The currently selected option is invalid.\n");
        if (target != source) {
            m_target = target;
            m_convert = true;
        }
    }
    const UnitConversion& row = UnitConversionTable[m_target];
    m_suffix = row.suffix ? row.suffix : "";
    // The blank stays even when the suffix is empty, so the token appended below forms a separate
    // word that HasToken finds again when this text is resolved later.
    m_propertyText = std::string(GroupKeyword(first)) + " " + m_suffix;
    // The millidegrees of a text that names them stay named while they are
    // not converted: a store made from the trace keeps "-mdeg".
    if (!row.suffix && !m_convert && HasToken(text, kMillidegreesToken))
        m_propertyText += kMillidegreesToken;
    m_label = row.label;
    m_unitId = row.unitId;
    m_displayName = row.propertyDisplayName;
}

double TraceUnit::Convert(double x) const {
    if (!m_convert)
        return x;
    // x carries the common quantity from the first program to the second: 1 % transmission becomes
    // 0.01, and the absorbance program turns that into 2.
    std::deque<double> stack;
    RunMathFnProgram(UnitConversionTable[m_source].inverse, stack, x);
    RunMathFnProgram(UnitConversionTable[m_target].forward, stack, x);
    return x;
}
