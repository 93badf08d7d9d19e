#include "shell/RunControl.h"

#include "datamodel/DataStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes the store into the new file held by fd and closes it; "" or why not.
std::string WriteTo(int fd, DataStore& store, bool headerOnly) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    std::string why;
    try {
        store.WriteQelBinaryX(out, headerOnly);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (why.empty()) {
        const std::string bytes = std::move(out).str();
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = std::string("the file could not be written: ") + std::strerror(errno);
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    if (why.empty() && ::fsync(fd) != 0)
        why = std::string("the file could not be written: ") + std::strerror(errno);
    if (::close(fd) != 0 && why.empty())
        why = std::string("the file could not be written: ") + std::strerror(errno);
    return why;
}

} // namespace

std::string MakeDataFileName(std::string_view seed, int index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%5d", index);
    for (char* c = digits; *c; ++c) {
        if (*c == ' ')
            *c = '0';
    }
    return std::string(seed) + digits + ".dsx";
}

RunNaming NameRun(int clientMode, int sequencingMode) {
    switch (clientMode) {
    case 0:
        switch (sequencingMode) {
        case 1: return {SeedKinetics, true};
        case 2: return {SeedSpeckin, true};
        case 3: return {SeedPda, true};
        case 4: return {SeedCcd, true};
        default: return {SeedSpectrum, true};
        }
    case 1:
    case 3: {
        const bool viewer = clientMode == 1;
        switch (sequencingMode) {
        case 3: return {SeedPdabase, viewer};
        case 4: return {SeedCcd, viewer};
        default: return {SeedBaseline, viewer};
        }
    }
    case 2:
    case 4:
        return {kNameUnchanged, false};
    default:
        return {kNameEmpty, false};
    }
}

int SeedKindToAdvance(int clientMode, int sequencingMode) {
    if (clientMode == 0) {
        switch (sequencingMode) {
        case 0: return SeedSpectrum;
        case 1: return SeedKinetics;
        case 2: return SeedSpeckin;
        case 3: return SeedPda;
        case 4: return SeedCcd;
        default: return -1;
        }
    }
    if (clientMode == 1 || clientMode == 3) {
        switch (sequencingMode) {
        case 0:
        case 1:
        case 2: return SeedBaseline;
        case 3: return SeedPdabase;
        case 4: return SeedCcd;
        default: return -1;
        }
    }
    return -1;
}

bool StoresRunUnderName(int clientMode) {
    return clientMode == 0 || clientMode == 1 || clientMode == 3;
}

int FirstFreeIndex(const std::string& folder, std::string_view seed, int index) {
    for (int tried = 0; tried < kFreeIndexSearch; ++tried, ++index) {
        if (!Exists(Join(folder, MakeDataFileName(seed, index))))
            break;
    }
    return index;
}

std::string MakeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return folder + ": " + error.message();
    if (!std::filesystem::is_directory(folder, error))
        return folder + ": not a folder";
    return {};
}

std::string WriteStoreNoReplace(DataStore& store, const std::string& path, bool headerOnly) {
    if (Exists(path))
        return path + ": a file of this name exists";
    std::string temporary = FolderOf(path) + "/.qmXXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return FolderOf(path) + ": " + std::strerror(errno);
    // New files get 0666 less the umask, as any other file of the user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::string why = WriteTo(fd, store, headerOnly); // closes fd
    if (why.empty() && ::link(temporary.c_str(), path.c_str()) != 0) {
        why = errno == EEXIST ? path + ": a file of this name exists"
                              : path + ": " + std::strerror(errno);
    }
    ::unlink(temporary.c_str());
    if (why.empty()) {
        const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return why;
}

std::string TimeStampName(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

std::string WriteRunBackup(DataStore& store, const std::string& folder,
                           std::chrono::system_clock::time_point now) {
    const std::string base = Join(folder, "tmp" + TimeStampName(now));
    for (int n = 1; n <= 100; ++n) {
        const std::string path = n == 1 ? base + ".dsx" : base + "_" + std::to_string(n) + ".dsx";
        if (Exists(path))
            continue;
        const std::string why = WriteStoreNoReplace(store, path);
        if (why.empty())
            return path;
        if (Exists(path))
            continue; // taken in between
        return {};
    }
    return {};
}
