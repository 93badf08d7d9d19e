/*
 * Proposes a name for a new folder and renames entries within their folder. MakeNewFolderName only
 * reads the folder and creates nothing. RenameEntry goes through MoveToPath, so a name already
 * taken is refused and not replaced, and RenameMessage turns its result into the text for the
 * user, empty when there is nothing to report.
 */
#include "viewer/launchpad/FileCommands.h"

#include "viewer/launchpad/FileJobs.h"
#include "viewer/launchpad/LaunchPadPaths.h"

#include "support/Format.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace launchpad {

namespace {

// The number of a "New Folder" suffix: leading blanks and "(" and a trailing
// ")" dropped, the leading digits read; 0 when there are none.
long NumberOfSuffix(std::string text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '(')) {
        ++start;
    }
    size_t end = text.size();
    while (end > start && text[end - 1] == ')') {
        --end;
    }
    long number = 0;
    for (size_t i = start; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Keeps number * 10 + 9 within LONG_MAX, so a very long run of digits is cut to its
        // leading ones. The caller can still add 1 to the result without overflow.
        if (number > (LONG_MAX - 9) / 10) {
            break;
        }
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

} // namespace

std::string MakeNewFolderName(const std::string& folder) {
    const std::string base = kNewFolderName;
    const std::string where = TrimTrailingSlashes(folder);
    struct Closer {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(where.c_str()));
    bool matched = false;
    long largest = 0;
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name.compare(0, base.size(), base) != 0) {
                continue;
            }
            // Set for a plain file too, since a file also occupies the name; only folders add to
            // the largest number.
            matched = true;
            if (IsFolder(JoinPath(where, name))) {
                largest = std::max(largest, NumberOfSuffix(name.substr(base.size())));
            }
        }
    }
    if (!matched) {
        return base;
    }
    // With just the base name present largest is 0 and the suffix is "(2)". With "(2)" and "(5)"
    // present it is "(6)": gaps are not filled.
    return support::Format("%s (%ld)", base.c_str(), largest == 0 ? 2L : largest + 1);
}

RenameResult RenameEntry(const std::string& folder, const std::string& oldName,
                         const std::string& newName) {
    RenameResult result;
    if (newName == oldName) {
        result.outcome = RenameOutcome::Unchanged;
        return result;
    }
    // A slash would carry the entry into another folder, and an embedded null character would cut
    // the name short once it is passed on as a C string.
    if (newName.empty() || newName == "." || newName == ".." ||
        newName.find('/') != std::string::npos || newName.find('\0') != std::string::npos) {
        result.outcome = RenameOutcome::Invalid;
        return result;
    }
    const std::string source = JoinPath(folder, oldName);
    const std::string target = JoinPath(folder, newName);
    const FileJobResult moved = MoveToPath(source, target, nullptr);
    // Filled in for failures as well, so only the outcome tells whether an entry has this path
    // now.
    result.newPath = target;
    switch (moved.outcome) {
    case FileJobOutcome::Done:
        result.outcome = RenameOutcome::Renamed;
        break;
    case FileJobOutcome::Exists:
    // SameFile means both names lead to one inode, as two hard links do; the new name is taken in
    // that case too.
    case FileJobOutcome::SameFile:
        result.outcome = RenameOutcome::Exists;
        break;
    default:
        result.outcome = RenameOutcome::Failed;
        result.error = moved.error;
        break;
    }
    return result;
}

std::string RenameMessage(const RenameResult& result, const std::string& newName) {
    switch (result.outcome) {
    case RenameOutcome::Invalid:
        return support::Format("Sorry.\n\n\"%s\" is not a valid name for a file or folder.\n",
                               newName.c_str());
    case RenameOutcome::Exists:
        return support::Format(
            "Sorry.\n\nAn entry named %s already exists.\nThe entry was not renamed.\n",
            newName.c_str());
    case RenameOutcome::Failed:
        return support::Format("Error!\n\nThe entry could not be renamed to %s.\n(%s)\n",
                               newName.c_str(), result.error.c_str());
    case RenameOutcome::Renamed:
    case RenameOutcome::Unchanged:
        break;
    }
    return {};
}

} // namespace launchpad
