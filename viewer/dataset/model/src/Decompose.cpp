/*
 * Writes a store out as a tree of .dsx files, one for each slice, with folders for the dimensions
 * still to be split. DecomposeToFolder makes the top folder and its first file; DecomposeLevel and
 * WriteSlices then call each other, one level deeper each time, until a subset has nothing left to
 * split. Each slice is first marked with its origin by MarkCut and then written under a free name
 * by WriteNumberedFile. Failures travel up as exceptions to DecomposeToFolder, which removes the
 * whole tree. PrimaryChoice stands apart and keeps the choice of primary dimensions within its
 * limits.
 */
#include "viewer/dataset/Decompose.h"
#include "viewer/dataset/DSViewSave.h"

#include "viewer/dataset/ComplianceStamp.h"
#include "datamodel/DataStore.h"
#include "datamodel/Ranges.h"
#include "datamodel/Slices.h"
#include "support/Format.h"
#include "support/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace decompose {

namespace {

// An empty folder gives the bare name, which is then relative to the current directory; a folder
// that ends in a slash gets no second one.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void Fail(const char* format, const std::string& what) {
    throw std::runtime_error(support::Format(format, what.c_str()));
}

// The same for a file or folder the system refused: the reason (the path
// and the system's text of error) on a line below, as every box of a
// refused write has it.
[[noreturn]] void Refused(const char* format, const std::string& what, const std::string& path, int error) {
    throw std::runtime_error(
        support::WithWriteReason(support::Format(format, what.c_str()), path + ": " + std::strerror(error)));
}

// Creates path exclusively (an empty file); false when something is there.
bool ReserveFile(const std::string& path, const std::string& shownPath) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // errno is copied at once, before later calls can change it.
        const int error = errno;
        if (error == EEXIST) {
            return false;
        }
        Refused(kOpenFailedFormat, shownPath, path, error);
    }
    ::close(fd);
    return true;
}

void WriteSlices(CDSSubset& child, const std::string& folder, const std::string& sourceFile);

// A slice cut from source (read from sourceFile) at the fixed values
// ("Temperature=25.5", empty for none) says so, and keeps the source's
// title with what was cut.
void MarkCut(DataStore& slice, const DataStore& source, const std::string& sourceFile, const std::string& fixed) {
    // The title must be set before RecordCutFrom is called, which stamps the slice; the name of
    // the slice's file was taken from the old title by the caller.
    slice.title = fixed.empty() ? source.title : source.title + " " + fixed;
    const std::string extents = dssave::DescribeExtents(slice);
    dssave::RecordCutFrom(slice, source, sourceFile,
                          fixed.empty() ? extents : (extents.empty() ? fixed : fixed + "; " + extents), true);
}

// Walks all child subsets one level below parent. With namedFolders, used for the top level only,
// each child gets a folder named after its fixed dimensions; deeper levels write straight into the
// folder made for the slice above them.
void DecomposeLevel(bool namedFolders, const CDSSubset& parent, const std::string& folder,
                    const std::string& sourceFile) {
    CDSSubset child(parent, 1);
    do {
        std::string target = folder;
        if (namedFolders) {
            std::string name;
            const std::vector<int> fixed = child.GetFixedDimensions();
            DataStore* store = child.GetRanges()->GetDataStore();
            // Names are joined in reverse order: fixed dimensions "Time" then "Temperature" give
            // the folder "Temperature Time".
            for (auto it = fixed.rbegin(); it != fixed.rend(); ++it) {
                if (!name.empty()) {
                    name += ' ';
                }
                name += store->dimensions[static_cast<uint32_t>(*it)].GetShortName();
            }
            target = Join(folder, SafeEntryName(name, kCreateFailedFormat));
            // A folder that exists already is an error here and gets no number, unlike in
            // MakeUniqueFolder, so two children with the same name end the decomposition.
            if (::mkdir(target.c_str(), 0777) != 0) {
                Refused(kCreateFailedFormat, target, target, errno);
            }
        }
        WriteSlices(child, target, sourceFile);
    } while (child++);
}

// Writes one file for each slice of child and, when child can be split further, a folder beside it
// with that slice's own parts.
void WriteSlices(CDSSubset& child, const std::string& folder, const std::string& sourceFile) {
    if (!IsFolder(folder)) {
        return;
    }
    CDataStoreExtractor extractor(child);
    do {
        std::unique_ptr<DataStore> slice = extractor.Extract();
        if (!slice) {
            // In a do-while loop, continue goes to the condition, so Increment still moves on past
            // a slice without data. The loop ends once Increment returns true.
            continue;
        }
        std::string title = slice->title;
        while (!title.empty() && title.back() == ' ') {
            title.pop_back();
        }
        // The file name must come from the title before MarkCut puts the source's title in front.
        // A slice titled "Temperature=25.5 " goes into "Temperature=25.5.dsx", and its stored
        // title becomes the source's title followed by "Temperature=25.5". An empty title throws
        // in SafeEntryName.
        const std::string name = SafeEntryName(title, kOpenFailedFormat) + ".dsx";
        MarkCut(*slice, *child.GetRanges()->GetDataStore(), sourceFile, title);
        WriteNumberedFile(*slice, Join(folder, name));
        if (!child.IsEmpty()) {
            // The name is passed with its .dsx because MakeUniqueFolder strips an extension;
            // without it, "Temperature=25.5" would lose its ".5".
            const std::string sub = MakeUniqueFolder(folder, name);
            DecomposeLevel(false, child, sub, sourceFile);
        }
    } while (!extractor.Increment());
}

} // namespace

// Makes text usable as a single path component: a slash becomes an underscore, so "g/L" gives
// "g_L". Empty text, "." and ".." name no new entry and throw with the caller's message.
std::string SafeEntryName(const std::string& text, const char* failureFormat) {
    if (text.empty() || text == "." || text == "..") {
        Fail(failureFormat, text);
    }
    std::string name = text;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// Only a dot inside the last component, and not at its start, begins an extension: "a/b.dsx" gives
// "a/b", while ".run", "a/.run" and "a.b/c" come back whole.
std::string NameWithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) {
        return name;
    }
    return name.substr(0, dot);
}

// Tries "run", "run_1", "run_2" and so on until mkdir succeeds. mkdir itself is the test, so the
// folder returned is new and made by this call. An error other than a taken name throws, since a
// further number would not help.
std::string MakeUniqueFolder(const std::string& parent, const std::string& name) {
    const std::string base = Join(parent, SafeEntryName(NameWithoutExtension(name), kCreateFailedFormat));
    std::string candidate = base;
    for (int n = 1;; ++n) {
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            return candidate;
        }
        if (errno != EEXIST) {
            Refused(kCreateFailedFormat, candidate, candidate, errno);
        }
        candidate = support::Format("%s%s%d", base.c_str(), "_", n);
    }
}

// Writes store under path or the first free numbered name, such as "run_1.dsx", and returns the
// name used. The name is reserved as an empty file first, so every failure after that must remove
// it again. Messages show the path asked for, not the numbered one.
std::string WriteNumberedFile(DataStore& store, const std::string& path) {
    const std::string base = NameWithoutExtension(path);
    std::string candidate = path;
    for (int n = 1; !ReserveFile(candidate, path); ++n) {
        candidate = support::Format("%s%s%d%s", base.c_str(), "_", n, ".dsx");
    }
    bool written = false;
    std::string why;
    try {
        // A new file's own attributes; a parent the store names already
        // (the file it was cut from) stays its parent.
        DataStore parent(true);
        parent.attributes = store.parentAttributes;
        dsstamp::StampDerivedStore(store, parent, store.parentAttributes.GetParentFileName(), true);
        written = store.WriteQelBinaryXFile(candidate, false, &why);
    } catch (...) {
        ::unlink(candidate.c_str());
        throw;
    }
    if (!written) {
        ::unlink(candidate.c_str());
        throw std::runtime_error(support::WithWriteReason(support::Format(kOpenFailedFormat, path.c_str()), why));
    }
    return candidate;
}

// Returns the top folder it made, or an empty string when there is no store or it has no
// dimensions. The target folder is checked before anything is created, so a bad one leaves nothing
// behind.
std::string DecomposeToFolder(const std::string& filePath, const std::string& folder, CDSRangeDim& ranges) {
    DataStore* store = ranges.GetDataStore();
    if (store == nullptr || store->GetDimensionCount() == 0) {
        return {};
    }
    CDSSubset root(&ranges);
    CDataStoreExtractor extractor(root);
    std::unique_ptr<DataStore> first = extractor.Extract();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        Refused(kMoveFailedFormat, folder, folder, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        // stat succeeded here and set no errno, so the fitting code is given by hand.
        Refused(kMoveFailedFormat, folder, folder, ENOTDIR);
    }
    const size_t slash = filePath.rfind('/');
    const std::string fileName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    const std::string top = MakeUniqueFolder(folder, fileName);
    // Everything below top is this decomposition's own: a decomposition
    // that fails part way (a full disk, a name it may not use) takes away
    // what it made, so that no empty or partial tree is taken for a result.
    try {
        // The files name the file the store was read from (filePath names
        // the tree written).
        const std::string source = store->GetFilePath().empty() ? store->title : store->GetFilePath();
        if (first) {
            // No fixed values are passed, so this slice keeps the source's title and its cut is
            // described by its extents alone.
            MarkCut(*first, *store, source, "");
            WriteNumberedFile(*first, Join(top, SafeEntryName(fileName, kOpenFailedFormat)));
        }
        if (!root.IsEmpty()) {
            DecomposeLevel(true, root, top, source);
        }
    } catch (...) {
        std::error_code ignored;
        // This removes only what was made here, since top was newly created above. The overload
        // with an error code does not throw for a file it cannot remove, so the first exception is
        // the one the caller sees.
        std::filesystem::remove_all(top, ignored);
        throw;
    }
    return top;
}

// Mirrors the primary dimensions of ranges as one flag for each dimension, skipping indexes
// outside the store. Without a store there are no flags, and Click then refuses every index.
PrimaryChoice::PrimaryChoice(CDSRangeDim& ranges) : m_ranges(ranges) {
    const int count = ranges.GetDataStore() ? ranges.GetDataStore()->GetDimensionCount() : 0;
    m_checked.assign(static_cast<size_t>(count), false);
    for (int i : ranges.GetPrimaryDimensions()) {
        if (i >= 0 && i < count) {
            m_checked[static_cast<size_t>(i)] = true;
        }
    }
}

// Switches dimension i between primary and secondary, and returns false with nothing changed when
// i is out of range or a limit would be broken. The flag and m_ranges are changed together and
// must stay in step.
bool PrimaryChoice::Click(int i) {
    if (i < 0 || i >= static_cast<int>(m_checked.size())) {
        return false;
    }
    int checked = 0;
    for (bool on : m_checked) {
        checked += on ? 1 : 0;
    }
    const int count = static_cast<int>(m_checked.size());
    if (m_checked[static_cast<size_t>(i)]) {
        if (checked - 1 < kLeastPrimary) {
            return false;
        }
        m_ranges.RemovePrimaryDimension(i);
        m_checked[static_cast<size_t>(i)] = false;
        return true;
    }
    // Checking one more must leave enough secondary dimensions. If kLeastSecondary were 1, a third
    // check among 3 dimensions would be refused, as 3 > 3 - 1.
    if (checked + 1 > count - kLeastSecondary) {
        return false;
    }
    m_ranges.AddPrimaryDimension(i);
    m_checked[static_cast<size_t>(i)] = true;
    return true;
}

} // namespace decompose
