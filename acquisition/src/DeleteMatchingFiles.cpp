/*
 * Deletes the regular files of one folder whose names match a wildcard, and returns how many were
 * really removed.
 */
#include "acquisition/DeleteMatchingFiles.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

int DeleteMatchingFiles(const std::string& pattern) {
    const size_t slash = pattern.rfind('/');
    // "/a*" leaves the folder empty: "/" is opened, and paths become "/" plus the name.
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    const std::string wildcard = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (wildcard.empty()) {
        return 0;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "/" : folder.c_str()),
                                            closedir);
    if (!dir) {
        return 0;
    }
    int deleted = 0;
    while (const dirent* entry = readdir(dir.get())) {
        // With FNM_PERIOD, "*" does not match names starting with a dot.
        if (fnmatch(wildcard.c_str(), entry->d_name, FNM_PERIOD) != 0) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link is skipped.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            ++deleted;
        }
    }
    return deleted;
}
