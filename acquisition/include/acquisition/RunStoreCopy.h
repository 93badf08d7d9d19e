#pragma once
// A copy of a run's store taken beside the engine that writes it (the run's
// backup, a live read's text). The engines change a run's store only inside
// their steps, under the engines' lock; one copy of a long run under that
// lock would hold the engine and every live read while tens of megabytes of
// dimension values and values are copied. Here the lock is held for little
// at a time: once for the store's small fields and the sizes of its
// arrays, then for one slice of an array at a time (the memory the copy
// takes is had, and touched, with the lock free). A point written meanwhile
// is in the copy or not, as it would be in a run stopped a moment earlier
// or later. An array that changes its size meanwhile starts the copy again;
// after a few such starts no copy is made (the caller tries again later),
// never a long hold.
//
// Threads: any thread but one that holds the engines' lock itself (the
// pauses between the slices would not let the engine in).

#include <functional>
#include <memory>
#include <mutex>

class DataStore;

enum class RunCopyParts {
    All,
    // Every field but the value block, which stays empty: what a header's
    // text needs.
    AllButValues,
};

struct RunCopyControl {
    // Takes the engines' lock into hold; false: no copy. Empty: waits for it.
    std::function<bool(std::unique_lock<std::recursive_mutex>&)> lock;
    // Asked between the slices; true: no copy.
    std::function<bool()> stop;
};

// The copy, or null when the control gave up or the store kept changing
// its sizes. Allocation failures throw as the store's own do.
std::unique_ptr<DataStore> CopyRunStore(const DataStore& run, RunCopyParts parts = RunCopyParts::All,
                                        const RunCopyControl& control = {});
