#pragma once
// Taking a data store apart into a folder tree of smaller stores, one
// QelBinaryX file per slice (the data model's ranges, subsets and extractor
// do the cutting), and the rules of the "Decompose Data" dialog's Primary
// boxes.
//
// The tree, below the folder given:
//   <name>/                     the file name without its extension (a
//                               second run makes <name>_1, <name>_2 ...)
//     <name>.dsx                the data inside the ranges
//     <short names>/            one folder per choice of one more secondary
//                               dimension (names in reverse order, blanks)
//       <slice title>.dsx       one file per slice ("Temperature=25 ")
//       <slice title>/          the next level, while dimensions are left
// Everything works with full paths; the process's current folder never
// changes. Names made from store texts stay inside their folder: "/" becomes
// "_", and "." or ".." (or nothing) is refused. A file never replaces
// another: a name in use gets "_1", "_2" ... before ".dsx", and each file is
// created exclusively. Every file is written through the safe writer.
//
// Failures throw std::runtime_error with the texts below; where the system
// or the safe writer refused a folder or a file, its reason follows on a
// line of its own. Files and folders written before stay.

#include <string>
#include <vector>

class CDSRangeDim;
class DataStore;

namespace decompose {

inline constexpr char kMoveFailedFormat[] = "Failed to Move to directory %s";
inline constexpr char kCreateFailedFormat[] = "Failed to create directory %s";
inline constexpr char kOpenFailedFormat[] = "Could not open output file %s for writing.";

// text with every "/" made "_"; throws (with failureFormat filled with the
// text) for "", "." and "..".
std::string SafeEntryName(const std::string& text, const char* failureFormat);

// The name up to its last "." when that "." is not the first character.
std::string NameWithoutExtension(const std::string& name);

// Creates parent/<name without extension>, or, when that exists, the first
// free of <...>_1, <...>_2 ...; answers the path created.
std::string MakeUniqueFolder(const std::string& parent, const std::string& name);

// Writes store as QelBinaryX at path, or, when that exists, at the first
// free <path without extension>_1.dsx, _2.dsx ...; answers the path written.
// The store's file attributes are those of a new file.
std::string WriteNumberedFile(DataStore& store, const std::string& path);

// Writes the tree of the range object's store for the file name (its
// folder part is not used) below folder; answers the top folder created
// (empty when the store has no dimension). When a write fails, the top
// folder is removed with everything written below it, and the failure is
// raised.
std::string DecomposeToFolder(const std::string& filePath, const std::string& folder, CDSRangeDim& ranges);

// The Primary boxes of the dialog: at least one dimension stays primary.
// Clicking box i answers the new checked state of every box.
class PrimaryChoice {
public:
    static constexpr int kLeastPrimary = 1;
    static constexpr int kLeastSecondary = 0;

    explicit PrimaryChoice(CDSRangeDim& ranges);
    const std::vector<bool>& Checked() const { return m_checked; }
    // Judges a click on box i and makes the dimension primary or secondary
    // when the click is allowed; answers whether the box changed.
    bool Click(int i);

private:
    CDSRangeDim& m_ranges;
    std::vector<bool> m_checked;
};

} // namespace decompose
