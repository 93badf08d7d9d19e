#pragma once
// What the folder tree shows of one folder: its sub-folders, then (when
// files are shown) its files, each group in ascending order of name without
// regard to letter case; names that compare equal keep the order in which
// the folder delivered them. A name beginning with "." is hidden.

#include <string>
#include <vector>

namespace launchpad {

// Sorts ascending, comparing bytes as lower case (ASCII); stable.
void SortNoCase(std::vector<std::string>& names);
// a before b without regard to letter case.
bool LessNoCase(const std::string& a, const std::string& b);

bool IsHiddenName(const std::string& name);

struct FolderContents {
    std::vector<std::string> folders; // full paths, sorted
    std::vector<std::string> files;   // full paths, sorted; empty unless files are shown
    bool readable = true;             // false when the folder could not be read
    int error = 0;                    // then the errno of the failed opening
};

// Reads folder: every sub-folder but "." and "..", and with showFiles every
// other entry (hidden ones included) but the temporary files of the safe
// writer (a file being written, or one a killed writer left). Symbolic links count as what they
// name; a dangling one as a file.
FolderContents ReadFolder(const std::string& folder, bool showFiles);

// True as soon as folder holds a sub-folder, or with showFiles a file that
// is not hidden: whether the tree shows an expand button for it. Also true
// for a folder that exists but cannot be read, so that expanding it can say
// why nothing shows.
bool HasSubItems(const std::string& folder, bool showFiles);

} // namespace launchpad
