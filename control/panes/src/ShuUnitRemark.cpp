/*
 * Records in a template which sample unit it was made for, and reads that back. ShuUnitOf trusts
 * the explicit remark first and otherwise infers the unit from remarks or a dimension;
 * WrittenForUnit turns the answer into a yes or no for one unit.
 */
#include "panes/ShuUnitRemark.h"

#include "datamodel/DataStore.h"

#include <string>

namespace {

bool HasRemark(const DataStore& templ, const char* key) {
    // A remark whose value is empty is still the unit's remark: look for
    // the key itself.
    const std::string head = std::string(key) + ":";
    for (uint32_t i = 0; i < templ.remarks.GetCount(); ++i) {
        const std::string& r = templ.remarks[i];
        // One leading '#' is skipped, so "#Temperature: 20" and "Temperature: 20" both match the
        // key "Temperature". The colon in head keeps "TemperatureRamp:" from matching.
        const size_t at = !r.empty() && r[0] == '#' ? 1 : 0;
        if (r.compare(at, head.size(), head) == 0) return true;
    }
    return false;
}

} // namespace

const char* ShuUnitName(ShuUnit unit) {
    switch (unit) {
    case ShuUnit::Eshu: return "E-SHU";
    case ShuUnit::Kshu: return "K-SHU";
    case ShuUnit::VR5000: return "VR5000";
    case ShuUnit::Sshu: return "S-SHU";
    default: return "";
    }
}

void MarkShuUnit(DataStore& templ, ShuUnit unit) {
    if (unit != ShuUnit::Unknown) templ.SetRemarkValue(kShuUnitRemark, ShuUnitName(unit));
}

ShuUnit ShuUnitOf(const DataStore& templ) {
    std::string named = templ.GetRemarkValue(kShuUnitRemark);
    // A value of blanks alone becomes empty here, because erase then runs to the end. It matches
    // no unit name and the search goes on below.
    named.erase(0, named.find_first_not_of(' '));
    for (ShuUnit u : {ShuUnit::Eshu, ShuUnit::Kshu, ShuUnit::VR5000, ShuUnit::Sshu})
        if (named == ShuUnitName(u)) return u;
    // Files from before the remark: what only one unit writes.
    if (HasRemark(templ, "Temperature") || HasRemark(templ, "DeadTime") ||
        HasRemark(templ, "Drive1Volume"))
        return ShuUnit::Kshu;
    if (HasRemark(templ, "Solution 1 (LHS)")) return ShuUnit::Sshu;
    if (HasRemark(templ, "Concentration") || HasRemark(templ, "MultiCellAutoChanger") ||
        HasRemark(templ, "Titration protocol") || templ.GetDimensionIndex("Cell") >= 0)
        return ShuUnit::Eshu;
    return ShuUnit::Unknown;
}

bool WrittenForUnit(const DataStore& templ, ShuUnit self) {
    const ShuUnit unit = ShuUnitOf(templ);
    // A template whose unit cannot be told is accepted for every unit.
    return unit == self || unit == ShuUnit::Unknown;
}
