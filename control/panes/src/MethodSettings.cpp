/*
 * Splits a property list by entry name into the settings that panes keep and the rest, copying
 * whole entries in their order and leaving the source list as it was.
 */
#include "panes/MethodSettings.h"

#include <algorithm>
#include <vector>

namespace {

// The comparison is exact, so case counts.
bool Among(const std::string& name, std::span<const char* const> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The entries of list with a name for which keep answers true.
template <class Keep> PropertyList Pick(const PropertyList& list, Keep keep) {
    // The matches are collected first because the result is built with its final size. An entry
    // whose name can't be read is dropped, whatever keep would say.
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        std::string name;
        if (GetPropertyTextName(list[i], name) && keep(name)) kept.push_back(list[i]);
    }
    PropertyList out(static_cast<uint32_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) out[static_cast<int64_t>(i)] = kept[i];
    return out;
}

} // namespace

bool IsPaneSetting(const std::string& name) {
    static constexpr const char* kOthers[] = {fileformats::kMiscAutoShutter, fileformats::kCDUnits,
                                              fileformats::kSequencingMode};
    return Among(name, kTemperatureSettingKeys) || Among(name, kStirrerSettingKeys) ||
           Among(name, kOthers);
}

PropertyList SettingsNamed(const PropertyList& list, std::span<const char* const> names) {
    return Pick(list, [&](const std::string& name) { return Among(name, names); });
}

PropertyList SettingsNoPaneKeeps(const PropertyList& list) {
    return Pick(list, [](const std::string& name) { return !IsPaneSetting(name); });
}
