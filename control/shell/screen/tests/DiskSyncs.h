#pragma once
// The file system's syncs (fsync, fdatasync) of this test program, which
// defines both: each is made as the system makes it, after a delay that a
// test sets to play a slow disk (one busy writing for other programs), and
// the time the main thread spends in them is counted.

#include <chrono>

namespace programtest {

// Every sync from now on waits delay first (zero: none).
void SetSyncDelay(std::chrono::milliseconds delay);
// The time the main thread has spent in syncs since the program began.
std::chrono::milliseconds MainThreadSyncTime();
// How many syncs the main thread has made since the program began.
int MainThreadSyncs();

// A slow disk for as long as it lives.
class SlowDisk {
public:
    explicit SlowDisk(std::chrono::milliseconds delay) { SetSyncDelay(delay); }
    ~SlowDisk() { SetSyncDelay(std::chrono::milliseconds(0)); }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;
};

} // namespace programtest
