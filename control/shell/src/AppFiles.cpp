#include "shell/AppFiles.h"

#include "support/Diagnostics.h"
#include "support/ProgramTempFolder.h"

#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>

namespace {

bool PrepareFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st{};
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

} // namespace

std::string ProgramTempFolder(const char* base, uid_t uid, std::string* why) {
    return support::ProgramTempFolder(base, uid, why);
}

int DeleteStaleFiles(const std::string& folder, const std::string& pattern,
                     std::chrono::system_clock::time_point now) {
    if (!PrepareFolder(folder))
        return -1;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return -1;
    const long long nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    int deleted = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0)
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        const long long ageDays = (nowSeconds - static_cast<long long>(st.st_mtime)) / 86400;
        if (ageDays > kStaleFileDays && unlink(path.c_str()) == 0)
            ++deleted;
    }
    return deleted;
}

bool RotateTemperatureLog(const std::string& folder, std::chrono::system_clock::time_point now) {
    if (!PrepareFolder(folder))
        return false;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string from = folder + "/" + kTemperatureLogName;
    const std::string to = folder + "/CalTempr" + stamp + ".LOG";
    const bool renamed = std::rename(from.c_str(), to.c_str()) == 0;
    DeleteStaleFiles(folder, "CalTempr*.LOG", now);
    return renamed;
}

bool RaiseProcessPriority() {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return false;
    // "Above normal": a few steps up, never a real-time class.
    if (setpriority(PRIO_PROCESS, 0, current - 5) == 0)
        return true;
    support::ReportDiagnostic("Quellmark: the process priority stays as it is (not allowed)");
    return false;
}
