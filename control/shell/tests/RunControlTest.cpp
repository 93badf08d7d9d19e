// Naming runs, advancing seeds, repeats, and the files a run leaves: its
// data file (never replacing one) and its backup (unique per run).

#include "shell/RunControl.h"

#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

DataStore SmallRun(float first) {
    DataStore store;
    store.AddProperty("CircularDichroism -mdeg");
    store.AddDimension(Dimension("Wavelength -iter", 250.0, 230.0, 3));
    store.InitialiseStorage();
    for (int k = 0; k < 3; ++k) {
        store.SetDimensionPosition(0, k);
        store.SetCurrentProperty(0);
        store.CurrentValue() = first + k;
    }
    return store;
}

float ValueAt(DataStore& store, int k) {
    store.SetDimensionPosition(0, k);
    store.SetCurrentProperty(0);
    return store.CurrentValue();
}

class RunFiles : public ::testing::Test {
protected:
    RunFiles() {
        char name[] = "/tmp/qm-runfiles-XXXXXX";
        folder = ::mkdtemp(name);
    }
    ~RunFiles() override { fs::remove_all(folder); }
    std::string folder;
};

} // namespace

TEST(RunNames, DataFileNameHasAtLeastFiveDigits) {
    EXPECT_EQ(MakeDataFileName("Spec", 12), "Spec00012.dsx");
    EXPECT_EQ(MakeDataFileName("Spec", 0), "Spec00000.dsx");
    EXPECT_EQ(MakeDataFileName("Spec", 123456), "Spec123456.dsx");
    EXPECT_EQ(MakeDataFileName("", 7), "00007.dsx");
}

TEST(RunNames, SeedAndViewerByModes) {
    struct Case {
        int client, sequencing, kind;
        bool viewer;
        int advance;
    } cases[] = {
        {0, 0, SeedSpectrum, true, SeedSpectrum},   {0, 1, SeedKinetics, true, SeedKinetics},
        {0, 2, SeedSpeckin, true, SeedSpeckin},     {0, 3, SeedPda, true, SeedPda},
        {0, 4, SeedCcd, true, SeedCcd},             {0, -1, SeedSpectrum, true, -1},
        {1, 0, SeedBaseline, true, SeedBaseline},   {1, 2, SeedBaseline, true, SeedBaseline},
        {1, 3, SeedPdabase, true, SeedPdabase},     {1, 4, SeedCcd, true, SeedCcd},
        {1, -1, SeedBaseline, true, -1},            {3, 1, SeedBaseline, false, SeedBaseline},
        {3, 3, SeedPdabase, false, SeedPdabase},    {2, 0, kNameUnchanged, false, -1},
        {4, 1, kNameUnchanged, false, -1},          {7, 0, kNameEmpty, false, -1},
    };
    for (const Case& c : cases) {
        const RunNaming naming = NameRun(c.client, c.sequencing);
        EXPECT_EQ(naming.seedKind, c.kind) << c.client << "/" << c.sequencing;
        EXPECT_EQ(naming.startViewer, c.viewer) << c.client << "/" << c.sequencing;
        EXPECT_EQ(SeedKindToAdvance(c.client, c.sequencing), c.advance) << c.client << "/" << c.sequencing;
    }
    EXPECT_TRUE(StoresRunUnderName(0));
    EXPECT_TRUE(StoresRunUnderName(1));
    EXPECT_TRUE(StoresRunUnderName(3));
    EXPECT_FALSE(StoresRunUnderName(2));
    EXPECT_FALSE(StoresRunUnderName(4));
}

TEST(RunSequences, RepeatsEndAndAStopCancelsThePause) {
    RunSequence seq;
    seq.Begin(3);
    EXPECT_TRUE(seq.RunEnded());
    EXPECT_TRUE(seq.TakeRepeat());
    EXPECT_TRUE(seq.RunEnded());
    EXPECT_EQ(seq.runsRemaining, 1);
    EXPECT_FALSE(seq.RunEnded());
    EXPECT_FALSE(seq.TakeRepeat());

    // A stop while the next run waits: the repeat is no longer wanted.
    seq.Begin(3);
    ASSERT_TRUE(seq.RunEnded());
    seq.Stop();
    EXPECT_FALSE(seq.TakeRepeat());
    EXPECT_EQ(seq.runsRemaining, 0);
}

TEST_F(RunFiles, TakenNamesAreSkippedAndNeverReplaced) {
    std::ofstream(folder + "/Spec00003.dsx") << "theirs";
    std::ofstream(folder + "/Spec00004.dsx") << "theirs";
    EXPECT_EQ(FirstFreeIndex(folder, "Spec", 3), 5);
    EXPECT_EQ(FirstFreeIndex(folder, "Spec", 1), 1);

    DataStore run = SmallRun(1.0f);
    const std::string taken = folder + "/Spec00003.dsx";
    EXPECT_NE(WriteStoreNoReplace(run, taken), "");
    std::ifstream in(taken);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "theirs");

    const std::string path = folder + "/Spec00005.dsx";
    ASSERT_EQ(WriteStoreNoReplace(run, path), "");
    DataStore back;
    ASSERT_TRUE(back.Load(path));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ValueAt(back, k), 1.0f + k);
    // No temporary file stays behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3);
    // A folder that is not there is an error with a reason, not a crash.
    EXPECT_NE(WriteStoreNoReplace(run, folder + "/none/Spec00000.dsx"), "");
}

TEST_F(RunFiles, BackupsInOneSecondKeepEachRun) {
    const auto now = std::chrono::system_clock::now();
    DataStore first = SmallRun(1.0f);
    DataStore second = SmallRun(10.0f);
    const std::string a = WriteRunBackup(first, folder, now);
    const std::string b = WriteRunBackup(second, folder, now);
    ASSERT_NE(a, "");
    ASSERT_NE(b, "");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, folder + "/tmp" + TimeStampName(now) + ".dsx");
    EXPECT_EQ(b, folder + "/tmp" + TimeStampName(now) + "_2.dsx");
    DataStore backA, backB;
    ASSERT_TRUE(backA.Load(a));
    ASSERT_TRUE(backB.Load(b));
    EXPECT_EQ(ValueAt(backA, 0), 1.0f);
    EXPECT_EQ(ValueAt(backB, 0), 10.0f);
    EXPECT_EQ(WriteRunBackup(first, folder + "/missing", now), "");
}

TEST_F(RunFiles, DataFolderIsMadeWithItsParents) {
    EXPECT_EQ(MakeFolder(folder + "/My Data/inner"), "");
    EXPECT_TRUE(fs::is_directory(folder + "/My Data/inner"));
    std::ofstream(folder + "/plain") << "x";
    EXPECT_NE(MakeFolder(folder + "/plain"), "");
}

// ---- Run control without a window ------------------------------------------------------
//
// RunControl over a host that records what it is asked and runs its own
// small loop (posted messages, timers, the engine's finished event), with
// stand-in clients stepped by a real task worker.

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/UnmeasuredPoints.h"
#include "shell/AppFiles.h"
#include "shell/DocumentData.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "support/MessageBox.h"

#include "../testing/RunFakes.h"

#include <cmath>
#include <algorithm>
#include <iterator>
#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using runfakes::MemoryProfile;
using runfakes::StuckClient;

// A client without an engine: each step writes the next point (first + k)
// into its store, then it ends as an engine does, with the finished event.
// Held or paused it steps on without writing; aborted it ends at once.
class PointsClient : public AcquireClient {
public:
    PointsClient(DataStore* store, float first, const std::atomic<bool>& hold)
        : AcquireClient(0), m_store(store), m_first(first), m_hold(hold) {}
    void Abort() override { aborted = true; }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    int Step() override {
        if (aborted) {
            ended = true;
            return 1;
        }
        if (m_hold || paused || m_next == holdAt) {
            std::this_thread::sleep_for(1ms);
            return 0;
        }
        if (m_next == failAt) {
            // A failure ends the run as an engine ends it: stopped.
            failed = true;
            ended = true;
            FireEngineEvent(EngineEventAborted, EngineEventAborted, kAbortedByFailure);
            return 1;
        }
        if (m_next < m_store->dimensions[0].GetCount()) {
            // As an engine writes its points: under the engines' lock.
            AcquireLock hold(AcquireCriticalSection());
            m_store->SetDimensionPosition(0, m_next);
            m_store->SetCurrentProperty(0);
            m_store->CurrentValue() = m_first + static_cast<float>(m_next);
            ++m_next;
            return 0;
        }
        ended = true;
        FireEngineEvent(EngineEventFinished, EngineEventFinished, 0);
        return 1;
    }
    int GetState() override { return ended ? StateEnd : paused ? StatePaused : StateAcquiringData; }
    ResultCode PrepareApd() override { return 0; }
    bool EndedByFailure() const override { return failed; }
    AcquireRunEnd GetRunEnd() const override {
        if (failed)
            return AcquireRunEnd::Failed;
        if (aborted)
            return AcquireRunEnd::Stopped;
        return ended ? AcquireRunEnd::Finished : AcquireRunEnd::None;
    }

    int failAt = -1; // the point at which the run fails (-1: never)
    std::atomic<int> holdAt{-1}; // the point before which the run waits (-1: none)
    std::atomic<bool> failed{false};
    std::atomic<bool> aborted{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> ended{false};

private:
    DataStore* m_store;
    float m_first;
    const std::atomic<bool>& m_hold;
    int m_next = 0;
};

// The host: records what run control asks and runs the loop a window would.
class RecordingHost : public RunHost {
public:
    void After(std::chrono::milliseconds delay, std::function<void()> fn) override {
        timers.push_back({std::chrono::steady_clock::now() + delay, std::move(fn)});
    }
    void PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        posted.push_back({message, static_cast<int>(wParam), static_cast<int>(lParam)});
    }
    void RelayToPanes(unsigned message, intptr_t) override { relayed.push_back(message); }
    void RestoreTitle() override { ++titles; }
    void BeginBusy() override { ++busy; }
    void EndBusy() override { --busy; }
    void UnlockControls() override { ++unlocks; }
    void FreeControls() override { ++frees; }
    bool BuildRunTemplate(DataStore& store) override {
        if (!panesAnswer)
            return false;
        store.AddProperty("CircularDichroism -mdeg");
        store.AddDimension(points > 0 ? Dimension("Wavelength -iter", 250.0, 251.0 - points, points)
                                      : Dimension("Wavelength -iter", 0));
        return true;
    }
    void SetDocumentPathName(const std::string& name) override { pathName = name; }
    void LiveRunBegins(std::shared_ptr<DataStore> store, const std::string& name) override {
        served = store != nullptr;
        servedName = name;
    }
    void LiveRunEnds() override { served = false; }
    void LiveRunStored(const std::string& name) override { storedNames.push_back(name); }
    void RemoteEvent(int event, bool set) override { remote[event] = set; }
    void LiveRunStarted(uint64_t number, std::shared_ptr<DataStore> store, const std::string& name) override {
        runsStarted.push_back({number, name});
        EXPECT_NE(store, nullptr);
    }
    void LiveRunEnded(uint64_t number, const std::string& path) override { runsEnded.push_back({number, path}); }
    void ProgressRunBegins(int runIndex, int runCount) override {
        runsBegun.push_back({runIndex, runCount});
    }
    void ProgressPointsStored(int stored, int total) override { pointsShown.push_back({stored, total}); }
    void ProgressSeriesEnds() override { ++seriesEnds; }
    void LaunchViewer() override { ++viewers; }
    void RunActivityChanged(bool active) override { activity.push_back(active); }

    // One turn of the window's loop: the engine's finished event as its
    // posted message, then the posted messages, then the timers that are due.
    void Turn(RunControl& run) {
        while (finished > 0 && !holdFinished) {
            --finished;
            run.EngineFinished();
        }
        while (!posted.empty()) {
            const Posted p = posted.front();
            posted.erase(posted.begin());
            if (p.message == WM_START_ACQUISITION)
                run.Start(p.wParam, p.lParam);
            else if (p.message == WM_START_AFTER_DELAY)
                run.StartAfterDelay(p.wParam, p.lParam);
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::function<void()>> due;
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->due <= now) {
                due.push_back(std::move(it->fn));
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& fn : due)
            fn();
    }
    static void OnFinished(uintptr_t context, uintptr_t, uintptr_t) {
        ++reinterpret_cast<RecordingHost*>(context)->finished;
    }
    // As the view: a run that a failure ended ends with the aborted event.
    static void OnAborted(uintptr_t context, uintptr_t, uintptr_t how) {
        if (how == kAbortedByFailure)
            OnFinished(context, 0, 0);
    }

    struct Posted {
        unsigned message;
        int wParam, lParam;
    };
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fn;
    };
    bool panesAnswer = true;
    bool holdFinished = false; // the engine's end waits in the queue
    std::vector<std::string> storedNames;
    int points = 3;
    std::atomic<int> finished{0};
    std::vector<Posted> posted;
    std::vector<Timer> timers;
    std::vector<unsigned> relayed;
    int titles = 0, busy = 0, unlocks = 0, frees = 0, seriesEnds = 0, viewers = 0;
    std::string pathName, servedName;
    bool served = false;
    std::map<int, bool> remote;
    std::vector<std::pair<int, int>> runsBegun, pointsShown;
    std::vector<std::pair<uint64_t, std::string>> runsStarted, runsEnded;
    std::vector<bool> activity; // what RunActivityChanged told, in order
};

class Runs : public RunFiles {
protected:
    Runs() {
        ResetAcquireEvents();
        RegisterEngineEvent(EngineEventFinished, &RecordingHost::OnFinished,
                            reinterpret_cast<uintptr_t>(&host));
        RegisterEngineEvent(EngineEventAborted, &RecordingHost::OnAborted,
                            reinterpret_cast<uintptr_t>(&host));
        EXPECT_TRUE(worker.Start());
        dataFolder = folder + "/My Data";
        tempFolder = folder + "/temp";
        fs::create_directories(tempFolder);
        RunSettings settings;
        settings.worker = &worker;
        settings.document = &document;
        settings.profile = &profile;
        settings.dataFolder = dataFolder;
        settings.tempFolder = tempFolder;
        run.SetSettings(settings);
        run.SetSequencingMode(0);
        run.SetRepeatPause(10ms);
        run.SetClientFactory([this](DataStore* templ, int mode) -> AcquireClient* {
            modes.push_back(mode);
            auto* client = new PointsClient(templ, 1.0f + 10.0f * static_cast<float>(modes.size() - 1), hold);
            client->failAt = failAt;
            last = client;
            return client;
        });
    }
    ~Runs() override {
        hold = false;
        release = true;
        run.ReleaseForShutdown();
        worker.Quit();
        ResetAcquireEvents();
    }

    bool LoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            host.Turn(run);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Starts a series and waits for its end.
    bool Series(int mode, int runs) {
        const int before = run.RunsEnded();
        run.Request(mode, runs);
        return LoopUntil([&] { return run.RunsEnded() >= before + runs && !run.IsRunActive(); });
    }
    // The backups go to backups (made here), a copy of the run is due at
    // every look, and each run of four points holds at its third until its
    // client's holdAt is cleared.
    void KeepBackupsInAndHoldAtTheThirdPoint(const std::string& backups) {
        fs::create_directories(backups);
        RunSettings settings = run.Settings();
        settings.backupFolder = backups;
        run.SetSettings(settings);
        run.SetJournalInterval(0ms);
        host.points = 4;
        run.SetClientFactory([this](DataStore* templ, int mode) -> AcquireClient* {
            modes.push_back(mode);
            auto* client = new PointsClient(templ, 1.0f, hold);
            client->holdAt = 2;
            unmeasured::MarkAll(*templ); // as a measurement client starts
            last = client;
            return client;
        });
    }
    std::string DataFile(const std::string& name) { return dataFolder + "/" + name; }
    int FilesIn(const std::string& where, const std::string& prefix) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(where))
            n += entry.path().filename().string().rfind(prefix, 0) == 0;
        return n;
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    RecordingHost host;
    TaskWorker worker;
    DocumentData document;
    MemoryProfile profile;
    RunControl run{host};
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false};
    std::vector<int> modes;
    int failAt = -1; // the point at which the next clients fail
    PointsClient* last = nullptr;
    std::string dataFolder, tempFolder;
};

} // namespace

TEST_F(Runs, ARunIsNamedStoredBackedUpAndAdvancesItsSeed) {
    ASSERT_TRUE(Series(0, 1));
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_EQ(modes, std::vector<int>{0});
    const std::string path = DataFile("Spec00000.dsx");
    EXPECT_EQ(run.LastStoredRun(), path);
    EXPECT_EQ(run.DataFileName(), "Spec00000.dsx");
    EXPECT_EQ(host.pathName, "Spec00000.dsx");
    EXPECT_EQ(host.servedName, "Spec00000.dsx");
    DataStore back;
    ASSERT_TRUE(back.Load(path));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ValueAt(back, k), 1.0f + k);
    ASSERT_NE(document.LastRun(), nullptr);

    // The backup and the template copy are in the temporary folder.
    EXPECT_EQ(run.LastBackup().rfind(tempFolder + "/tmp", 0), 0u);
    EXPECT_TRUE(fs::exists(run.LastBackup()));
    EXPECT_EQ(FilesIn(tempFolder, "templ"), 1);
    // The seed advanced, in the profile too.
    EXPECT_EQ(run.Seeds().Index(SeedSpectrum), 1);
    EXPECT_EQ(profile.Index(SeedSpectrum), 1);

    // What the window was asked along the way.
    EXPECT_EQ(host.viewers, 1);
    EXPECT_TRUE(host.remote[2]);
    EXPECT_FALSE(host.remote[0]);
    EXPECT_EQ(host.runsBegun, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(host.seriesEnds, 1);
    EXPECT_EQ(host.unlocks, 1);
    EXPECT_EQ(host.frees, 0);
    EXPECT_FALSE(host.served);
    EXPECT_EQ(host.relayed, (std::vector<unsigned>{WM_PROGRESS_RESET, WM_SEQUENCER_RESET}));
    EXPECT_FALSE(run.HasClient());

    // The program's end removes the template and the stored run's backup.
    const std::string backup = run.LastBackup();
    run.ReleaseForShutdown();
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(FilesIn(tempFolder, "templ"), 0);
    EXPECT_TRUE(fs::exists(path));
}

// A program killed after it stored a run leaves the run's backup; the next
// start does not offer it as the only copy of a run, and removes it.
TEST_F(Runs, TheBackupOfAStoredRunIsNotReportedAfterACrash) {
    ASSERT_TRUE(Series(0, 1));
    ASSERT_EQ(run.LastStoredRun(), DataFile("Spec00000.dsx"));
    const std::string backup = run.LastBackup();
    ASSERT_TRUE(fs::exists(backup));
    // No shutdown: the next start, under another pid, looks.
    const pid_t next = ::getpid() + 100000;
    EXPECT_TRUE(BackupsAtStartUp(tempFolder, tempFolder, next).empty())
        << "the copy of a stored run is reported";
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(DataFile("Spec00000.dsx")));
}

// A program killed after the run's file was renamed into the data folder
// but before the run's backup was renamed to say so (while the folder is
// flushed) leaves a backup that looks like the only copy of a run. The
// backup and the stored file are written from one store, byte for byte, so
// the next start finds the run whole in the data folder and removes the
// copy instead of naming it.
TEST_F(Runs, ABackupLeftBetweenTheStoreAndItsMarkIsNotReported) {
    ASSERT_TRUE(Series(0, 1));
    const std::string stored = DataFile("Spec00000.dsx");
    ASSERT_EQ(run.LastStoredRun(), stored);
    const std::string marked = run.LastBackup();
    const std::string end = "-p" + std::to_string(::getpid()) + kStoredBackupEnd;
    ASSERT_GT(marked.size(), end.size());
    ASSERT_EQ(marked.substr(marked.size() - end.size()), end);
    // What the disk holds when the program dies before the mark.
    const std::string backup = marked.substr(0, marked.size() - end.size()) + ".dsx";
    fs::rename(marked, backup);
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_FALSE(bytes(stored).empty());
    EXPECT_EQ(bytes(backup), bytes(stored)) << "the backup and the stored file differ";

    const pid_t next = ::getpid() + 100000;
    const std::vector<FoundBackups> found = BackupsAtStartUp(tempFolder, tempFolder, next, {dataFolder});
    EXPECT_TRUE(found.empty()) << BackupsFoundText(found);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(stored));
}

TEST_F(Runs, RepeatsSkipATakenNameAndAStopInTheirPauseEndsTheSeries) {
    fs::create_directories(dataFolder);
    std::ofstream(DataFile("Spec00001.dsx")) << "theirs";
    ASSERT_TRUE(Series(0, 3));
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    const float firsts[] = {1.0f, 11.0f, 21.0f};
    const char* names[] = {"Spec00000.dsx", "Spec00002.dsx", "Spec00003.dsx"};
    for (int i = 0; i < 3; ++i) {
        DataStore back;
        ASSERT_TRUE(back.Load(DataFile(names[i]))) << names[i];
        EXPECT_EQ(ValueAt(back, 0), firsts[i]) << names[i];
    }
    std::ifstream theirs(DataFile("Spec00001.dsx"));
    std::string text;
    std::getline(theirs, text);
    EXPECT_EQ(text, "theirs");
    EXPECT_EQ(profile.Index(SeedSpectrum), 4);
    EXPECT_EQ(host.runsBegun, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(host.seriesEnds, 1);
    // Active from the series' start to its end, the pauses between its runs included.
    EXPECT_EQ(host.activity, (std::vector<bool>{true, false}));

    // A stop while the next run waits: it never starts.
    run.SetRepeatPause(20s);
    run.Request(0, 3);
    ASSERT_TRUE(LoopUntil([&] { return run.IsRepeatPending(); }));
    EXPECT_TRUE(run.IsRunActive());
    EXPECT_EQ(run.RunsEnded(), 4);
    run.Stop();
    EXPECT_FALSE(run.IsRunActive());
    EXPECT_FALSE(run.IsRepeatPending());
    EXPECT_EQ(run.RunsRemaining(), 0);
    EXPECT_EQ(host.seriesEnds, 2);
    EXPECT_EQ(host.activity, (std::vector<bool>{true, false, true, false}));
    const auto until = std::chrono::steady_clock::now() + 200ms;
    LoopUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(run.RunsEnded(), 4);
    EXPECT_FALSE(run.HasClient());
    EXPECT_FALSE(fs::exists(DataFile("Spec00005.dsx")));
}

TEST_F(Runs, WhileARunGoesOnItPausesResumesShowsProgressAndStopsKeepingWhatItHas) {
    hold = true;
    run.Request(0, 1);
    ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
    ASSERT_NE(last, nullptr);

    // A second start is refused while the run's client has not ended.
    run.Request(0, 1);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, RunControl::kStopFirstText);
    EXPECT_EQ(modes.size(), 1u);

    run.Pause();
    EXPECT_TRUE(last->paused);
    run.Resume();
    EXPECT_FALSE(last->paused);
    run.Resume();
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, RunControl::kNotPausedText);

    // New points: the remote event and the progress from the live-point table.
    run.OnNewPoint();
    EXPECT_TRUE(host.remote[1]);
    EXPECT_EQ(host.pointsShown.size(), 1u);

    int thens = 0;
    run.StopRunThen([&] { ++thens; });
    ASSERT_TRUE(LoopUntil([&] { return thens > 0; }));
    EXPECT_EQ(thens, 1);
    EXPECT_FALSE(run.IsRunActive());
    EXPECT_EQ(run.RunsEnded(), 1);
    EXPECT_EQ(run.LastStoredRun(), DataFile("Spec00000.dsx"));
    EXPECT_TRUE(host.remote[3]);
    EXPECT_TRUE(host.remote[2]);
    EXPECT_FALSE(host.remote[0]);
    EXPECT_EQ(profile.Index(SeedSpectrum), 1);

    // Without a run: at once; a point without a client is a closing event.
    run.StopRunThen([&] { ++thens; });
    EXPECT_EQ(thens, 2);
    host.remote.clear();
    run.OnNewPoint();
    EXPECT_TRUE(host.remote[3]);
    EXPECT_EQ(host.pointsShown.size(), 1u);
}

TEST_F(Runs, StartsThatCannotGoOnLeaveNoRunAndTakeNoName) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* box; // "" when the host has shown its own
    };
    const Case cases[] = {
        {"the panes refuse", [this] { host.panesAnswer = false; }, ""},
        {"an axis without points", [this] { host.points = 0; }, "\"Wavelength\" axis has no points"},
        {"the client cannot be made",
         [this] {
             run.SetClientFactory([](DataStore*, int) -> AcquireClient* {
                 throw std::runtime_error("no PEM module");
             });
         },
         "Can't start acquisition.\n(no PEM module)"},
        {"no client for the template",
         [this] { run.SetClientFactory([](DataStore*, int) -> AcquireClient* { return nullptr; }); },
         "(no measurement client for this template)"},
        {"no worker to run it",
         [this] {
             RunSettings settings = run.Settings();
             settings.worker = nullptr;
             run.SetSettings(settings);
         },
         RunControl::kTaskNotStartedText},
        {"the temporary folder cannot take the template",
         [this] {
             // Without the templates of the starts before (the program's end removes them).
             for (const auto& entry : fs::directory_iterator(tempFolder))
                 fs::remove(entry.path());
             fs::rename(tempFolder, tempFolder + "-gone");
         },
         "its settings could not be written to the temporary folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        host.frees = 0;
        host.relayed.clear();
        host.activity.clear();
        c.arrange();
        run.Request(0, 1);
        ASSERT_TRUE(LoopUntil([&] { return host.frees > 0; }));
        if (*c.box) {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_NE(boxes.Boxes()[0].text.find(c.box), std::string::npos) << boxes.Boxes()[0].text;
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
        }
        EXPECT_FALSE(run.IsRunActive());
        EXPECT_EQ(host.activity, (std::vector<bool>{true, false}));
        EXPECT_FALSE(run.HasClient());
        EXPECT_EQ(host.relayed, std::vector<unsigned>{WM_SEQUENCER_RESET});
        EXPECT_EQ(document.Store(), nullptr);
        EXPECT_EQ(run.RunsEnded(), 0);
        EXPECT_EQ(run.Seeds().Index(SeedSpectrum), 0);
        EXPECT_FALSE(fs::exists(DataFile("Spec00000.dsx")));
        // Put back for the next case.
        if (fs::exists(tempFolder + "-gone")) {
            EXPECT_TRUE(fs::is_empty(tempFolder + "-gone")) << "a template was left";
            fs::rename(tempFolder + "-gone", tempFolder);
        }
        host.panesAnswer = true;
        host.points = 3;
        RunSettings settings = run.Settings();
        settings.worker = &worker;
        run.SetSettings(settings);
        run.SetClientFactory([this](DataStore* templ, int) -> AcquireClient* {
            return new PointsClient(templ, 1.0f, hold);
        });
    }
    // A usable start then runs under the name none of them took.
    ASSERT_TRUE(Series(0, 1));
    EXPECT_EQ(run.LastStoredRun(), DataFile("Spec00000.dsx"));
}

TEST_F(Runs, AClientThatDoesNotEndIsStoppedTwiceAndNoNewRunStarts) {
    int made = 0;
    StuckClient* stuck = nullptr;
    run.SetClientFactory([&](DataStore*, int) -> AcquireClient* {
        ++made;
        return stuck = new StuckClient(release);
    });
    run.SetReleaseBounds(50ms, 20ms);
    run.Request(0, 1);
    ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
    // The stop ends the run for the program, though its task never lets go.
    run.Stop();
    ASSERT_TRUE(LoopUntil([&] { return !run.IsRunActive(); }));
    EXPECT_EQ(stuck->stops.load(), 2);
    EXPECT_EQ(run.RunsEnded(), 1);
    EXPECT_EQ(boxes.Count(), 0u);
    const int busyAfterTheRun = host.busy;
    run.Request(0, 1);
    ASSERT_TRUE(LoopUntil([&] { return boxes.Count() > 0; }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(stuck->stops.load(), 4);
    EXPECT_TRUE(run.HasClient());
    EXPECT_NE(boxes.Boxes()[0].text.find("could not be ended"), std::string::npos);
    EXPECT_EQ(host.frees, 1);
    EXPECT_EQ(host.busy, busyAfterTheRun); // each Stop's wait shows busy, and ends it
    release = true;
    ASSERT_TRUE(LoopUntil([&] { return run.TaskDone(); }));
}

// Every run a viewer follows has a number that grows with each run, the runs
// of a series too, and its end is told with the file it was stored in,
// also when the program's end ended it.
TEST_F(Runs, EachRunIsNumberedAndItsEndToldWithItsStoredFile) {
    ASSERT_TRUE(Series(0, 2));
    ASSERT_TRUE(Series(0, 1));
    hold = true;
    run.Request(0, 1);
    ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
    run.ReleaseForShutdown();
    using Runs = std::vector<std::pair<uint64_t, std::string>>;
    EXPECT_EQ(host.runsStarted,
              (Runs{{1, "Spec00000.dsx"}, {2, "Spec00001.dsx"}, {3, "Spec00002.dsx"}, {4, "Spec00003.dsx"}}));
    EXPECT_EQ(host.runsEnded, (Runs{{1, DataFile("Spec00000.dsx")},
                                    {2, DataFile("Spec00001.dsx")},
                                    {3, DataFile("Spec00002.dsx")},
                                    {4, DataFile("Spec00003.dsx")}}));
    EXPECT_EQ(run.RunNumber(), 4u);
}

TEST_F(Runs, TheProgramsEndAbortsTheRunAndKeepsIt) {
    hold = true;
    run.Request(0, 1);
    ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
    run.ReleaseForShutdown();
    EXPECT_FALSE(run.HasClient());
    EXPECT_FALSE(run.IsRunActive());
    EXPECT_EQ(run.RunsEnded(), 1);
    EXPECT_TRUE(host.remote[2]);
    EXPECT_TRUE(fs::exists(DataFile("Spec00000.dsx")));
    // Its backup and template were temporary.
    EXPECT_EQ(FilesIn(tempFolder, "tmp"), 0);
    EXPECT_EQ(FilesIn(tempFolder, "templ"), 0);
}

TEST_F(Runs, ARunThatAFailureEndsIsKeptAsStoppedAndEndsItsSeries) {
    failAt = 2;
    run.Request(0, 3);
    ASSERT_TRUE(LoopUntil([&] { return run.RunsEnded() >= 1 && !run.IsRunActive(); }));
    // Kept as a stop keeps a run: stored under its name with what it has,
    // the remote clients told it stopped, and no further run of the series.
    const auto until = std::chrono::steady_clock::now() + 100ms;
    LoopUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(run.RunsEnded(), 1);
    EXPECT_EQ(modes.size(), 1u);
    EXPECT_EQ(run.RunsRemaining(), 0);
    EXPECT_FALSE(run.IsRepeatPending());
    EXPECT_TRUE(host.remote[3]);
    EXPECT_TRUE(host.remote[2]);
    EXPECT_FALSE(host.remote[0]);
    EXPECT_EQ(run.LastStoredRun(), DataFile("Spec00000.dsx"));
    DataStore back;
    ASSERT_TRUE(back.Load(DataFile("Spec00000.dsx")));
    EXPECT_EQ(ValueAt(back, 1), 2.0f);
    EXPECT_EQ(host.seriesEnds, 1);
    EXPECT_EQ(host.unlocks, 1);
    EXPECT_FALSE(run.HasClient());
    // The failure's own box is the one that tells; run control adds none.
    EXPECT_EQ(boxes.Count(), 0u);
}

// However the end of a run and the user's next click meet - a stop after
// the last point but before the engine's end is heard, a stop while the end
// is under way, a start while the run is being released, a stop with
// nothing running - the run ends once, the sequencer is told it is idle,
// and the next start runs a run.
TEST_F(Runs, AStopOrAStartAtAnyMomentOfTheEndEndsTheRunOnceAndTheNextStartRuns) {
    const auto countOf = [&](unsigned message) {
        return std::count(host.relayed.begin(), host.relayed.end(), message);
    };
    const auto nextRunRuns = [&](const char* what) {
        SCOPED_TRACE(what);
        const int ended = run.RunsEnded();
        const size_t made = modes.size();
        hold = false;
        host.holdFinished = false;
        if (!run.IsRunActive())
            run.Request(0, 1);
        ASSERT_TRUE(LoopUntil([&] { return run.RunsEnded() == ended + 1 && !run.IsRunActive(); }));
        EXPECT_EQ(modes.size(), made + 1);
        DataStore back;
        ASSERT_TRUE(back.Load(run.LastStoredRun()));
        EXPECT_EQ(back.GetRemarkValue("Warning"), "");
    };

    {
        SCOPED_TRACE("a stop after the last point, before the engine's end is heard");
        host.holdFinished = true;
        last = nullptr;
        run.Request(0, 1);
        ASSERT_TRUE(LoopUntil([&] { return last && last->ended.load(); }));
        host.relayed.clear();
        run.Stop();
        ASSERT_TRUE(LoopUntil([&] { return !run.IsRunActive(); }));
        host.holdFinished = false;
        const auto until = std::chrono::steady_clock::now() + 50ms;
        LoopUntil([&] { return std::chrono::steady_clock::now() > until; }); // the late end: nothing
        EXPECT_EQ(run.RunsEnded(), 1);
        EXPECT_FALSE(host.remote[3]) << "every point was measured";
        EXPECT_EQ(countOf(WM_SEQUENCER_RESET), 1);
        nextRunRuns("after it");
    }
    {
        SCOPED_TRACE("a start while the stopped run is released");
        hold = true;
        run.Request(0, 1);
        ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
        const size_t made = modes.size();
        run.Stop();
        run.Request(0, 1); // the click on Acquire that follows at once
        EXPECT_EQ(boxes.Count(), 0u);
        hold = false;
        ASSERT_TRUE(LoopUntil([&] { return modes.size() == made + 1; }));
        ASSERT_TRUE(LoopUntil([&] { return !run.IsRunActive(); }));
        EXPECT_EQ(run.RunsEnded(), 4);
    }
    {
        SCOPED_TRACE("a stop while a series' run is ending");
        host.holdFinished = true;
        last = nullptr;
        run.Request(0, 3);
        ASSERT_TRUE(LoopUntil([&] { return last && last->ended.load(); }));
        const size_t made = modes.size();
        host.holdFinished = false;
        host.Turn(run); // the engine's end: the end step begins
        run.Stop();
        ASSERT_TRUE(LoopUntil([&] { return !run.IsRunActive(); }));
        const auto until = std::chrono::steady_clock::now() + 50ms;
        LoopUntil([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_EQ(modes.size(), made) << "no further run of the series";
        EXPECT_FALSE(run.IsRepeatPending());
        nextRunRuns("after it");
    }
    {
        SCOPED_TRACE("a stop with nothing running");
        host.relayed.clear();
        run.Stop();
        EXPECT_EQ(countOf(WM_SEQUENCER_RESET), 1);
        nextRunRuns("after it");
    }
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
}

// Two programs store into one data folder: each run is stored under the
// first name free when it is stored, and the window, the live link and the
// next run's name follow the name it was stored under.
TEST_F(Runs, ARunIsStoredUnderTheNameFreeWhenItIsStored) {
    hold = true;
    run.Request(0, 1);
    ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
    EXPECT_EQ(run.DataFileName(), "Spec00000.dsx");
    // The other program stores its run meanwhile.
    fs::create_directories(dataFolder);
    std::ofstream(DataFile("Spec00000.dsx")) << "theirs";
    hold = false;
    ASSERT_TRUE(LoopUntil([&] { return run.RunsEnded() == 1 && !run.IsRunActive(); }));
    EXPECT_EQ(run.LastStoredRun(), DataFile("Spec00001.dsx"));
    EXPECT_EQ(run.DataFileName(), "Spec00001.dsx");
    EXPECT_EQ(host.pathName, "Spec00001.dsx");
    EXPECT_EQ(host.storedNames, std::vector<std::string>{DataFile("Spec00001.dsx")});
    std::ifstream theirs(DataFile("Spec00000.dsx"));
    std::string text;
    std::getline(theirs, text);
    EXPECT_EQ(text, "theirs");
    EXPECT_EQ(profile.Index(SeedSpectrum), 2);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
}

// What a run has measured is on the disk while it runs, in the backup
// folder, as a run stopped there would be stored: a program that dies
// loses nothing it had measured, and the next start names the file. Once
// the run is kept, the copy goes.
TEST_F(Runs, WhatARunHasMeasuredIsOnTheDiskWhileItRuns) {
    const std::string backups = folder + "/state";
    KeepBackupsInAndHoldAtTheThirdPoint(backups);
    run.Request(0, 1);
    std::string journal;
    ASSERT_TRUE(LoopUntil([&] {
        for (const auto& entry : fs::directory_iterator(backups)) {
            DataStore copy;
            const std::string name = entry.path().filename().string();
            const std::string suffix = "-p" + std::to_string(::getpid()) + ".dsx";
            // (Not the writer's temporary file beside it.)
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                copy.Load(entry.path().string()) && ValueAt(copy, 1) == 2.0f) {
                journal = entry.path().string();
                return true;
            }
        }
        return false;
    })) << "no copy of the running run";
    DataStore copy;
    ASSERT_TRUE(copy.Load(journal));
    EXPECT_EQ(ValueAt(copy, 0), 1.0f);
    EXPECT_TRUE(std::isnan(ValueAt(copy, 2))) << "a point not measured yet is missing";
    EXPECT_TRUE(std::isnan(ValueAt(copy, 3)));
    EXPECT_NE(copy.GetRemarkValue("Warning").find("Not completed."), std::string::npos);
    EXPECT_TRUE(run.IsRunActive());

    last->holdAt = -1;
    ASSERT_TRUE(LoopUntil([&] { return run.RunsEnded() == 1 && !run.IsRunActive(); }));
    EXPECT_FALSE(fs::exists(journal)) << "the whole run is kept: its copy goes";
    EXPECT_EQ(run.LastBackup().rfind(backups + "/tmp", 0), 0u);
    DataStore stored;
    ASSERT_TRUE(stored.Load(run.LastStoredRun()));
    EXPECT_EQ(ValueAt(stored, 3), 4.0f);
}

// The backup folder is held as it was checked: when it is renamed away
// while a run goes on, and another account's folder, a link to a folder
// every account shares, or a new folder is put under its name, what the run
// writes - its copy while it runs, its backup at its end - goes to the
// folder that was checked, and nothing to what lies under its name now.
TEST_F(Runs, WhatARunWritesGoesToTheCheckedBackupFolderWhateverItsNameHoldsLater) {
    enum class Put { OthersFolder, LinkToShared, NewFolder };
    for (const Put put : {Put::OthersFolder, Put::LinkToShared, Put::NewFolder}) {
        SCOPED_TRACE(static_cast<int>(put));
        if (put == Put::OthersFolder && ::geteuid() != 0)
            continue; // only root can give a folder away
        const std::string backups = folder + "/state-" + std::to_string(static_cast<int>(put));
        const std::string moved = backups + "-moved";
        const std::string shared = backups + "-shared";
        KeepBackupsInAndHoldAtTheThirdPoint(backups);
        const int ended = run.RunsEnded();
        run.Request(0, 1);
        // The run's copy while it runs.
        const std::string suffix = "-p" + std::to_string(::getpid()) + ".dsx";
        std::string journal;
        ASSERT_TRUE(LoopUntil([&] {
            for (const auto& entry : fs::directory_iterator(backups)) {
                const std::string name = entry.path().filename().string();
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    journal = name;
            }
            return !journal.empty();
        })) << "no copy of the running run";

        // Renamed away, something else under its name.
        ASSERT_EQ(::rename(backups.c_str(), moved.c_str()), 0);
        std::string foreign = backups;
        if (put == Put::LinkToShared) {
            fs::create_directories(shared);
            fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
            fs::create_directory_symlink(shared, backups);
            foreign = shared;
        } else {
            fs::create_directories(backups);
            fs::permissions(backups, fs::perms::all);
            if (put == Put::OthersFolder) {
                ASSERT_EQ(::chown(backups.c_str(), 65534, 65534), 0);
            }
        }
        // The copy written next goes to the folder checked. It comes no
        // sooner after the last than twenty times what that one took, which
        // a disk busy for other programs makes seconds.
        ASSERT_EQ(::unlink((moved + "/" + journal).c_str()), 0);
        EXPECT_TRUE(LoopUntil([&] { return fs::exists(moved + "/" + journal); }, 180s))
            << "no copy since the swap";
        EXPECT_TRUE(fs::is_empty(foreign)) << "a copy went to " << foreign;

        last->holdAt = -1;
        ASSERT_TRUE(LoopUntil([&] { return run.RunsEnded() == ended + 1 && !run.IsRunActive(); }));
        EXPECT_TRUE(fs::is_empty(foreign)) << "the backup went to " << foreign;
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(moved))
            kept = kept || entry.path().filename().string().rfind("tmp", 0) == 0;
        EXPECT_TRUE(kept) << "no backup in the folder that was checked";
        EXPECT_FALSE(run.LastStoredRun().empty());
    }
}

// A start asked for while an idle client is being let go is not lost: the
// run starts once the client has gone.
TEST_F(Runs, AStartWhileAnIdleClientIsLetGoFollowsItsRelease) {
    DataStore idle;
    idle.AddProperty("CircularDichroism -mdeg");
    idle.AddDimension(Dimension("Wavelength -iter", 250.0, 248.0, 3));
    idle.InitialiseStorage();
    hold = true;
    ASSERT_TRUE(run.MakeClient(&idle, 4));
    ASSERT_TRUE(run.HandOver(4));
    ASSERT_TRUE(LoopUntil([&] { return worker.IsTaskRunning(); }));
    worker.AbortTask();
    run.ReleaseClient([](bool) {});
    ASSERT_TRUE(run.IsReleasing());
    run.Request(0, 1);
    hold = false;
    ASSERT_TRUE(LoopUntil([&] { return run.RunsEnded() == 1 && !run.IsRunActive(); }));
    EXPECT_EQ(modes.back(), 0);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
}
