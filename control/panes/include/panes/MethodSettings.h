#pragma once
// Who keeps each method setting of a template's settings list. An entry a
// pane shows has that pane as its only keeper: loading a template hands the
// entry to the pane, and building a template writes what the pane holds
// then, so that what the user edited is what the run uses and stores. No
// other pane keeps a copy to write back. The entries no pane keeps
// (written by another version, or read by nobody here) are carried from a
// loaded template into the runs unchanged, by the misc pane.

#include "datamodel/FileFormats.h"
#include "datamodel/PropertyEntries.h"

#include <span>
#include <string>

// The temperature method dialog's entries, kept by the temperature pane.
inline constexpr const char* kTemperatureSettingKeys[] = {
    fileformats::kShuTempSettlingTime,         fileformats::kShuTempTempTolerance,
    fileformats::kShuTempEndTemp,              fileformats::kShuTempEnableAtEndBehaviour,
    fileformats::kShuTempAtEndAction,
};
// The stirrer dialog's entries, kept by the E-SHU page.
inline constexpr const char* kStirrerSettingKeys[] = {
    fileformats::kShuStirrerAutoStirrer,
    fileformats::kShuStirrerStirTime,
    fileformats::kShuStirrerStirStopTime,
};

// Whether a pane keeps the entry of that name: the two lists above,
// "Misc_AutoShutter" (misc pane), "CDUnits" (the CD signal pages, whose
// units a run stores as its property's token) and "SequencingMode" (the
// sequencer, whose mode a run stores as its dimensions). A template's entry
// of this kind never reaches a run past its keeper.
bool IsPaneSetting(const std::string& name);

// The entries of list whose names are among names, in the list's order.
PropertyList SettingsNamed(const PropertyList& list, std::span<const char* const> names);
// The named entries of list that no pane keeps, in the list's order.
PropertyList SettingsNoPaneKeeps(const PropertyList& list);
