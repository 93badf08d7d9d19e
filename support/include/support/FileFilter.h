#pragma once
// File-type filters of the open and save dialogs. Callers write them as one
// text of description and pattern pairs, each followed by "|", the list ended
// by a second "|":
//   "DataStore Files (*.dsx, *.dsa)|*.dsx;*.dsa|All Files (*.*)|*.*||"
// and the dialog wants one entry per type with its patterns apart.

#include <string>
#include <vector>

namespace support {

struct FileFilterEntry {
    std::string description;           // as written, e.g. "Text Files (*.txt)"
    std::vector<std::string> patterns; // e.g. "*.txt", blanks trimmed
    bool operator==(const FileFilterEntry&) const = default;
};

// The pairs of a filter text, in order; a description without patterns is
// dropped, and an empty text gives no entries.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter);

// One entry as a name filter of the form "Description (*.a *.b)": a pattern
// list in brackets at the end of the description is replaced by the
// entry's own patterns, separated by blanks.
std::string NameFilterText(const FileFilterEntry& entry);

// The suffix, without the dot, that a save gives a name typed without one
// when entry is the chosen type: the extension of its first pattern of the
// form "*.ext"; empty when no pattern names one ("*.*", "*").
std::string FilterSuffix(const FileFilterEntry& entry);

} // namespace support
