#pragma once
// The launch pad's commands on single entries, without windows: the name
// New Folder proposes, and renaming. Neither ever replaces an entry.

#include <string>

namespace launchpad {

inline constexpr const char kNewFolderName[] = "New Folder";

// "New Folder" when folder holds no entry whose name begins with it;
// otherwise "New Folder (n + 1)" where n is the largest number among the
// sub-folders "New Folder", "New Folder (3)" ... (a plain "New Folder" or
// any other text counts as 0), and "New Folder (2)" when n is 0.
std::string MakeNewFolderName(const std::string& folder);

enum class RenameOutcome {
    Renamed,
    Unchanged, // the new name is the old one
    Invalid,   // empty, ".", "..", or holds a "/"
    Exists,    // an entry of that name is there already: nothing changed
    Failed,    // the system refused; see the error text
};

struct RenameResult {
    RenameOutcome outcome = RenameOutcome::Failed;
    std::string newPath;
    std::string error; // the system's text for Failed
};

// Renames folder/oldName to folder/newName, never replacing an entry.
RenameResult RenameEntry(const std::string& folder, const std::string& oldName,
                         const std::string& newName);

// The message of a rename that did not happen; empty for Renamed and
// Unchanged.
std::string RenameMessage(const RenameResult& result, const std::string& newName);

} // namespace launchpad
