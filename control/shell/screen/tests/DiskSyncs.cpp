/*
 * Replaces fsync and fdatasync for the whole process. Both go through Sync, which sleeps for the
 * set delay, makes the system call by its number, as calling fsync here would only come back to
 * itself, and adds the time to the main thread's totals. The totals are never reset, so a caller
 * compares two readings.
 */
#include "DiskSyncs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace disksyncs {

std::atomic<long long> g_delayMs{0};
std::atomic<long long> g_mainNs{0};
std::atomic<int> g_mainSyncs{0};

int Sync(long number, int fd) {
    const auto begun = std::chrono::steady_clock::now();
    const long long delay = g_delayMs.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const int result = static_cast<int>(::syscall(number, fd));
    // On Linux the main thread's id equals the process id.
    if (::gettid() == ::getpid()) {
        g_mainNs += std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - begun)
                        .count();
        ++g_mainSyncs;
    }
    return result;
}

} // namespace disksyncs

extern "C" int fsync(int fd) {
    return disksyncs::Sync(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd) {
    return disksyncs::Sync(SYS_fdatasync, fd);
}

namespace programtest {

void SetSyncDelay(std::chrono::milliseconds delay) {
    disksyncs::g_delayMs = delay.count();
}

std::chrono::milliseconds MainThreadSyncTime() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(disksyncs::g_mainNs.load()));
}

int MainThreadSyncs() {
    return disksyncs::g_mainSyncs.load();
}

} // namespace programtest
