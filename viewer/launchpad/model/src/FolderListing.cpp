#include "viewer/launchpad/FolderListing.h"

#include "viewer/launchpad/LaunchPadPaths.h"

#include "support/SafeFile.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace launchpad {

namespace {

unsigned char Lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Calls visit(name, isFolder) for each entry but "." and ".."; visit answers
// false to stop. False when the folder cannot be opened, with the reason in
// error when given.
template <typename Visit>
bool ForEachEntry(const std::string& folder, Visit visit, int* error = nullptr) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        if (error) {
            *error = errno;
        }
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            isFolder = IsFolder(JoinPath(folder, name));
        }
        if (!visit(name, isFolder)) {
            break;
        }
    }
    return true;
}

} // namespace

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

void SortNoCase(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), LessNoCase);
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

FolderContents ReadFolder(const std::string& folder, bool showFiles) {
    FolderContents contents;
    contents.readable = ForEachEntry(
        folder,
        [&](const std::string& name, bool isFolder) {
            if (isFolder) {
                contents.folders.push_back(JoinPath(folder, name));
            } else if (showFiles && !support::IsTemporaryFileName(name)) {
                // A file being written (or one a killed writer left) is no
                // file of the folder's.
                contents.files.push_back(JoinPath(folder, name));
            }
            return true;
        },
        &contents.error);
    SortNoCase(contents.folders);
    SortNoCase(contents.files);
    return contents;
}

bool HasSubItems(const std::string& folder, bool showFiles) {
    bool found = false;
    int error = 0;
    const bool opened = ForEachEntry(
        folder,
        [&](const std::string& name, bool isFolder) {
            found = isFolder || (showFiles && !IsHiddenName(name) && !support::IsTemporaryFileName(name));
            return !found;
        },
        &error);
    // A folder that is there but cannot be read (no permission, say).
    return found || (!opened && error != ENOENT && error != ENOTDIR);
}

} // namespace launchpad
