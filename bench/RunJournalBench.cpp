// How long the acquisition engines wait for their lock while the run's
// backup is taken. An engine thread takes the engines' lock every
// millisecond, as a client writing its points does, and records the longest
// wait; the run is the 24.6 MB wide store. PlainRun is the same engine
// thread with no backup under way (the baseline); DuringBackup takes one
// backup of the run (copy and write) per iteration; WholeCopyUnderTheLock
// shows what a copy of the whole store under one hold would cost. The counter
// longest_wait_ms is the longest wait of the whole benchmark run; the goal
// is under 5 ms during a backup.

#include "WideStore.h"

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "shell/RunJournal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <stdlib.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A folder of the benchmark's own, with the wide store loaded as a run's
// store (a value block of its own, written by the engine thread).
struct RunFixture {
    RunFixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/runjournal-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        const std::string file = folder + "/wide.dsx";
        bench::WriteWideStore(file, true);
        run = std::make_shared<DataStore>();
        if (!run->Load(file))
            std::abort();
        run->values.GetData(); // a block of its own, as a run's store has
        std::filesystem::remove(file);
    }
    ~RunFixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    std::shared_ptr<DataStore> run;
};

RunFixture& Fixture() {
    static RunFixture fixture;
    return fixture;
}

// Takes the engines' lock every millisecond and writes one value, until
// stopped; keeps the longest wait for the lock.
class EngineThread {
public:
    explicit EngineThread(DataStore& run) : m_run(run), m_thread([this] { Loop(); }) {}
    ~EngineThread() {
        m_stop = true;
        m_thread.join();
    }
    double LongestWaitMs() const { return m_longestUs.load() / 1000.0; }

private:
    void Loop() {
        int64_t i = 0;
        const int64_t count = m_run.values.GetCount();
        while (!m_stop) {
            const auto asked = Clock::now();
            {
                // Only a lock that someone holds is waited for: a thread the
                // busy machine does not run at once has not waited for it.
                std::unique_lock<std::recursive_mutex> hold(AcquireCriticalSection(), std::try_to_lock);
                if (!hold.owns_lock()) {
                    hold.lock();
                    const int64_t waited =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
                    if (waited > m_longestUs.load())
                        m_longestUs = waited;
                }
                m_run.values[i] = static_cast<float>(i);
            }
            i = (i + 4099) % count;
            std::this_thread::sleep_until(asked + std::chrono::milliseconds(1));
        }
    }

    DataStore& m_run;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_longestUs{0};
    std::thread m_thread;
};

void PlainRun(benchmark::State& state) {
    RunFixture& fixture = Fixture();
    double longest = 0;
    for (auto _ : state) {
        EngineThread engine(*fixture.run);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        longest = std::max(longest, engine.LongestWaitMs());
    }
    state.counters["longest_wait_ms"] = longest;
}

void DuringBackup(benchmark::State& state) {
    RunFixture& fixture = Fixture();
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        EngineThread engine(*fixture.run);
        RunJournal journal(fixture.folder + "/tmp-p" + std::to_string(++n) + ".dsx");
        if (!journal.Keep(fixture.run))
            state.SkipWithError("no backup was started");
        journal.Wait();
        if (journal.Written() != 1)
            state.SkipWithError(("the backup was not written: " + journal.LastError()).c_str());
        longest = std::max(longest, engine.LongestWaitMs());
        journal.Remove();
    }
    state.counters["longest_wait_ms"] = longest;
}

// For comparison: the whole store copied under one hold of the lock, as the
// backup once took it.
void WholeCopyUnderTheLock(benchmark::State& state) {
    RunFixture& fixture = Fixture();
    double longest = 0;
    for (auto _ : state) {
        EngineThread engine(*fixture.run);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            AcquireLock hold(AcquireCriticalSection());
            DataStore copy(*fixture.run);
            benchmark::DoNotOptimize(copy.values.GetCount());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        longest = std::max(longest, engine.LongestWaitMs());
    }
    state.counters["longest_wait_ms"] = longest;
}

BENCHMARK(PlainRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6)->Repetitions(5);
BENCHMARK(DuringBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6)->Repetitions(5);
BENCHMARK(WholeCopyUnderTheLock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6)->Repetitions(5);

} // namespace
