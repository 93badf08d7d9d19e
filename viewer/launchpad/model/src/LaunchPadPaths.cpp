/*
 * Takes slash-separated paths apart, joins them and asks the file system about them. The splitting
 * and joining functions work on the text alone, while the tests for folders and files look at the
 * disk. On top of both, TargetFolder finds the one folder that a selection belongs to.
 */
#include "viewer/launchpad/LaunchPadPaths.h"

#include <sys/stat.h>

namespace launchpad {

std::string FileNameFromPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TrimTrailingSlashes(const std::string& path) {
    size_t end = path.size();
    // Stopping at one character keeps the root: "/data//" becomes "/data" and "///" becomes "/".
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    return path.substr(0, end);
}

// Gives "run" for "/data/run/", where FileNameFromPath would give an empty name.
std::string FileNameOfPath(const std::string& path) {
    const std::string trimmed = TrimTrailingSlashes(path);
    if (trimmed == "/") {
        return trimmed;
    }
    return FileNameFromPath(trimmed);
}

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path + "/" : path.substr(0, slash + 1);
}

std::string StripShortExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // Strips at most three characters after the dot: "a.csv" becomes "a" but "a.json" stays. A dot
    // that starts the name, or one in a folder's name, does not count.
    if (dot == std::string::npos || dot <= nameStart || path.size() - dot - 1 > 3) {
        return path;
    }
    return path.substr(0, dot);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    const std::string trimmed = TrimTrailingSlashes(folder);
    return trimmed == "/" ? "/" + name : trimmed + "/" + name;
}

// "/data/run" gives "/data" and "/data" gives "/". The root, an empty path and a bare name have no
// parent and give an empty text.
std::string ParentOfPath(const std::string& path) {
    const std::string trimmed = TrimTrailingSlashes(path);
    if (trimmed.empty() || trimmed == "/") {
        return {};
    }
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsPlainFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

std::string FolderOfEntry(const std::string& path) {
    const std::string trimmed = TrimTrailingSlashes(path);
    if (IsFolder(trimmed)) {
        return trimmed;
    }
    const std::string parent = ParentOfPath(trimmed);
    return parent;
}

// A folder stands for itself and a file for its parent, so "/d" and the file "/d/a" are in one
// folder. An empty list answers true, which is why TargetFolder tests for it separately.
bool AreAllInOneFolder(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return true;
    }
    const std::string first = FolderOfEntry(paths.front());
    for (size_t i = 1; i < paths.size(); ++i) {
        if (FolderOfEntry(paths[i]) != first) {
            return false;
        }
    }
    return true;
}

std::string TargetFolder(const std::vector<std::string>& selectedPaths) {
    if (selectedPaths.empty() || !AreAllInOneFolder(selectedPaths)) {
        return {};
    }
    return FolderOfEntry(selectedPaths.front());
}

} // namespace launchpad
