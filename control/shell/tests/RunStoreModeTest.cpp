// Storing runs leaves the process's file-creation mask alone: files that
// other threads create meanwhile get the mode they ask for less the umask.

#include "shell/RunControl.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The smallest run that can be stored: one property over a single point, so that hundreds of files
// are written quickly.
DataStore OnePointRun() {
    DataStore store;
    store.AddProperty("CircularDichroism -mdeg");
    store.AddDimension(Dimension("Wavelength -iter", 250.0, 250.0, 1));
    store.InitialiseStorage();
    return store;
}

// An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the name inside pattern itself; on
// failure the result is empty, which the caller checks.
std::string NewFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-runstore-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TEST(RunStoreMode, FilesOtherThreadsCreateWhileRunsAreStoredKeepTheUmask) {
    const std::string folder = NewFolder();
    ASSERT_FALSE(folder.empty());
    fs::create_directory(folder + "/runs");
    fs::create_directory(folder + "/other");
    // The mask belongs to the whole process, so a store that changed it even briefly would show in
    // the other thread's files. It is set before that thread starts and put back after the join.
    const mode_t previous = ::umask(027);

    std::atomic<bool> done{false};
    std::atomic<int> created{0};
    std::atomic<int> wrongMode{0};
    std::thread other([&] {
        const std::string path = folder + "/other/file";
        while (!done.load()) {
            // O_EXCL makes sure the file is new, so its mode comes from this very call: 0666 less
            // 027 is 0640.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0640)
                ++wrongMode;
            ::close(fd);
            ::unlink(path.c_str());
            ++created;
        }
    });

    // Use no ASSERT from here to the join: it would return with the thread still joinable, and
    // destroying such a thread terminates the process.
    DataStore run = OnePointRun();
    std::string failure;
    // At least 200 runs, and on until the other thread has made some files.
    for (int i = 0; (i < 200 || created.load() < 100) && i < 20000 && failure.empty() &&
                    wrongMode.load() == 0;
         ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/runs/Spec%05d.dsx", i);
        failure = WriteStoreNoReplace(run, folder + name);
    }
    done = true;
    other.join();
    ::umask(previous);

    EXPECT_EQ(failure, "");
    // Without a single file created, a count of zero wrong modes would prove nothing.
    EXPECT_GT(created.load(), 0);
    EXPECT_EQ(wrongMode.load(), 0) << "of " << created.load() << " files";
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/runs/Spec00000.dsx").c_str(), &st), 0);
    // The stored run itself follows the mask too.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    fs::remove_all(folder);
}

} // namespace
