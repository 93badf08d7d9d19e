#pragma once
// The rules of run control that need no window: how a run's data file is
// named, which seed index a run advances, which runs are stored under their
// data-file name, how repeats are sequenced, and how a finished run reaches
// the disk (its data file in the data folder, its backup in the temporary
// folder) without ever replacing a file that is there.

#include "shell/PreferenceRecord.h"

#include <chrono>
#include <string>
#include <string_view>

class DataStore;

// seed + the index formatted "%5d" with blanks as "0" + ".dsx": index 7
// gives "00007", 123456 gives "123456". The seed is used as it is.
std::string MakeDataFileName(std::string_view seed, int index);

// How a start names its data file: the seed kind, or one of the two
// special answers, and whether the viewer is started.
inline constexpr int kNameUnchanged = -1; // calibration and idle runs
inline constexpr int kNameEmpty = -2;     // an unknown client mode: empty seed, index 0
struct RunNaming {
    int seedKind;
    bool startViewer;
};
RunNaming NameRun(int clientMode, int sequencingMode);

// The seed kind whose index advances after a run, or -1 for none.
int SeedKindToAdvance(int clientMode, int sequencingMode);

// Runs of client mode 0, 1 and 3 are stored under their data-file name.
bool StoresRunUnderName(int clientMode);

// The first index from `index` on whose data file is not in folder (at
// most kFreeIndexSearch further on; after that the last one tried).
inline constexpr int kFreeIndexSearch = 100000;
int FirstFreeIndex(const std::string& folder, std::string_view seed, int index);

// Writes the store as a QelBinaryX file at path, never replacing a file:
// the content goes to a temporary file in the same folder, reaches the
// disk, and is linked to its name only when that name is free. Answers ""
// on success, else why not (the name taken, the folder or file not
// writable, the store not writable). Nothing is left behind on failure.
std::string WriteStoreNoReplace(DataStore& store, const std::string& path,
                                bool headerOnly = false);

// Makes the folder with its parents when missing; "" or why not.
std::string MakeFolder(const std::string& folder);

// The backup of a run: folder + "/tmp" + local time "%Y%m%d_%H%M%S" +
// ".dsx"; when that is taken (two runs in one second) "_2", "_3" ... are
// added before ".dsx". Answers the path written, "" when none could be.
std::string WriteRunBackup(DataStore& store, const std::string& folder,
                           std::chrono::system_clock::time_point now);

// A local time as "%Y%m%d_%H%M%S".
std::string TimeStampName(std::chrono::system_clock::time_point now);

// Repeats of a series: a run ends, and either the series ends or the next
// run starts after kRepeatPause; a stop ends the series, the pause too.
struct RunSequence {
    static constexpr std::chrono::milliseconds kRepeatPause{2000};

    int runsRemaining = 0; // counting the current run
    bool repeatPending = false;

    void Begin(int runs) {
        runsRemaining = runs;
        repeatPending = false;
    }
    // The current run has ended; true when another run follows.
    bool RunEnded() {
        --runsRemaining;
        repeatPending = runsRemaining >= 1;
        return repeatPending;
    }
    // The pause is over: true when the repeat is still wanted.
    bool TakeRepeat() {
        const bool wanted = repeatPending;
        repeatPending = false;
        return wanted;
    }
    void Stop() {
        runsRemaining = 0;
        repeatPending = false;
    }
};
