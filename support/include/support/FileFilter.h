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

// How a save takes the name the user typed, so that a file's suffix always
// names what it holds.
enum class SavedNameChange {
    None,           // the name is one of the chosen type (or no type has a suffix)
    SuffixAdded,    // typed without an extension: the chosen type's suffix added
    TypeOfTheName,  // its extension is another type's of the dialog: that type is saved
    SuffixAppended, // its extension is no type's of the dialog: the chosen type's suffix added
};
struct SavedName {
    std::string path;
    int type = -1; // the index of the type saved (-1: the dialog has no types)
    SavedNameChange change = SavedNameChange::None;
};

// The name and the type of a save of typed with the type at chosen picked:
// - typed without an extension ends with the chosen type's suffix (its
//   FilterSuffix, else defaultSuffix, which has no dot);
// - typed with an extension of the chosen type stays as it is (in any case
//   of letters);
// - typed with the extension of another of the types is saved as the first
//   such type;
// - typed with any other extension ends with the chosen type's suffix too
//   ("run.csv" saved as "run.csv.jdx").
// Nothing is added where neither the type nor defaultSuffix gives a suffix.
// A chosen type without a suffix of its own ("All Files") stands for the
// default: the name's own type is taken without being told as a change.
SavedName ChooseSavedName(const std::string& typed, const std::vector<FileFilterEntry>& types, int chosen,
                          const std::string& defaultSuffix);

} // namespace support
