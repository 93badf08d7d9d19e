// How long the acquisition engines wait for their lock while a long run is
// followed live and backed up: a run of 2,000,000 points along one
// dimension (8 MB of dimension values, 8 MB of values). An engine thread
// takes the engines' lock every millisecond and writes one value, as a
// client writing its points does, and keeps its longest wait.
//
// - BM_RunAlone: the engine thread alone for 300 ms (the same-run
//   baseline: what the machine itself costs it).
// - BM_FollowedAndBackedUp: a viewer follows the run (the live-data server
//   prepares the header text that a live client asks for when a run
//   starts, over loopback), then the run's first backup is copied and
//   written, as the program does at a run's start.
// - BM_WholeCopiesUnderTheLock: the copies as they were taken before, for
//   comparison: the whole store under one hold (the server's text), then
//   every field but the values under one hold (the backup's start).
//
// Each iteration starts with the heap's free memory given back to the
// system (malloc_trim), so that a copy finds its pages as a fresh process
// does. Counter longest_wait_ms: the longest wait of all iterations of the
// benchmark. Bar: at most 5 ms while the run is followed and backed up.

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "livelink/LiveDataClient.h"
#include "shell/RunJournal.h"
#include "shell/livedata/LiveDataServer.h"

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

#include <malloc.h>
#include <stdlib.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPoints = 2000000;

std::shared_ptr<DataStore> LongRun() {
    auto run = std::make_shared<DataStore>("Long kinetics", 1, 1);
    run->properties[0] = "CircularDichroism -mdeg";
    Dimension time("Time", kPoints);
    for (int k = 0; k < kPoints; ++k) {
        time[k] = 0.001f * static_cast<float>(k);
    }
    run->dimensions[0] = time;
    run->InitialiseStorage();
    float* values = run->values.GetData(); // a block of its own, as a run's store has
    for (int k = 0; k < kPoints; ++k) {
        values[k] = static_cast<float>(k % 977) * 0.01f;
    }
    return run;
}

class RunView : public LiveDataSource {
public:
    explicit RunView(std::shared_ptr<DataStore> run) : m_run(std::move(run)) {}
    std::optional<LiveDataView> CurrentView() override { return LiveDataView{m_run, "Kin00000.dsx"}; }
    std::shared_ptr<DataStore> CurrentStore() override { return m_run; }
    void OnShutdownNotice() override {}

private:
    std::shared_ptr<DataStore> m_run;
};

// The run, its server and a viewer's link to it, and a folder of the
// benchmark's own for the backups; for the whole program.
struct Fixture {
    std::shared_ptr<DataStore> run = LongRun();
    RunView view{run};
    RemoteEvents events;
    LiveDataServer server{view, events};
    std::unique_ptr<livelink::LiveDataClient> client;
    std::string folder;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/followed-run-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::abort();
        }
        folder = pattern;
        server.StartServer(LiveServerSettings::Tcp("127.0.0.1", 0));
        if (!server.AcceptConnections()) {
            std::abort();
        }
        livelink::LiveClientOptions options;
        options.credential = server.Credential();
        client = std::make_unique<livelink::LiveDataClient>(
            livelink::ComposeAddress("127.0.0.1", server.Port()), options);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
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
    double LongestWaitMs() const { return static_cast<double>(m_longestUs.load()) / 1000.0; }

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
                    if (waited > m_longestUs.load()) {
                        m_longestUs = waited;
                    }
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

void GiveMemoryBack() { malloc_trim(0); }

void BM_RunAlone(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    double longest = 0.0;
    for (auto _ : state) {
        GiveMemoryBack();
        EngineThread engine(*fixture.run);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        longest = std::max(longest, engine.LongestWaitMs());
    }
    state.counters["longest_wait_ms"] = longest;
}

void BM_FollowedAndBackedUp(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    double longest = 0.0;
    int n = 0;
    for (auto _ : state) {
        GiveMemoryBack();
        EngineThread engine(*fixture.run);
        // The viewer follows the run: its header's text, whole.
        livelink::SessionId session = 0;
        if (!fixture.client->OpenSession(session)) {
            state.SkipWithError("no session");
            break;
        }
        std::string piece;
        int32_t status = livelink::LiveTextPrepared;
        while (status == livelink::LiveTextPrepared || status == livelink::LiveTextMore) {
            status = fixture.client->GetDataStoreText(session, piece, true);
        }
        fixture.client->CloseSession(session);
        if (status != livelink::LiveTextEnd) {
            state.SkipWithError("the header's text did not arrive");
            break;
        }
        // The run's first backup.
        RunJournal journal(fixture.folder + "/backup" + std::to_string(++n) + ".dsx");
        if (!journal.Keep(fixture.run)) {
            state.SkipWithError("no backup was started");
            break;
        }
        journal.Wait();
        if (journal.Written() != 1) {
            state.SkipWithError(("the backup was not written: " + journal.LastError()).c_str());
            break;
        }
        journal.Remove();
        longest = std::max(longest, engine.LongestWaitMs());
    }
    state.counters["longest_wait_ms"] = longest;
}

void BM_WholeCopiesUnderTheLock(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    double longest = 0.0;
    for (auto _ : state) {
        GiveMemoryBack();
        EngineThread engine(*fixture.run);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            AcquireLock hold(AcquireCriticalSection());
            DataStore copy(*fixture.run);
            benchmark::DoNotOptimize(copy.values.GetCount());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            AcquireLock hold(AcquireCriticalSection());
            DataStore frame;
            frame.dimensions = fixture.run->dimensions;
            frame.remarks = fixture.run->remarks;
            frame.settings = fixture.run->settings;
            frame.history = fixture.run->history;
            benchmark::DoNotOptimize(frame.dimensions.GetCount());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        longest = std::max(longest, engine.LongestWaitMs());
    }
    state.counters["longest_wait_ms"] = longest;
}

BENCHMARK(BM_RunAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_FollowedAndBackedUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_WholeCopiesUnderTheLock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

} // namespace
