// A circular-dichroism scan on the card emulator: the engine and client
// (from the client factory, stepped on a worker as the task worker does)
// beside the ideal, a tight loop doing the same device work (monochromator
// moves, PEM drive, single points, frame reads, the fly-back) and the waits
// the engine must keep (pre-scan, pre-acquisition and end-of-run delays),
// with nothing else. Bar: engine wall time <= 1.05 x ideal. The same scan
// kept on the disk while it runs (its journal copied as often as its bound
// lets it, from 100 ms on, 50 times as often as the program does) must not
// be measurably slower than the engine alone.
//
// The same scan recording the temperature controller's reading at every
// point ("TCUTemp") from a controller that takes 50 ms to answer: bar, within
// 1.05 x the scan without it (the counter "read" is the share of points that
// hold a reading). While a controller takes 300 ms (slow) or does not answer
// for 3 s and then fails (silent), a live reader that takes the engines'
// lock as the live-data server does reports its longest wait
// ("longest_live_wait_ms"), beside the same scan that reads no controller
// (answer_ms 0: the engine's own longest step). The same live reader's
// longest wait while the scan is in its end step, beside its longest wait in
// the rest of the run: bar, at most 20 ms at the end. A stop while the
// controller does not answer: the time to the run's end, bar well within a
// second beyond the same stop with a controller that answers at once. The
// same live reader's longest wait over whole runs, their start included, of
// the scan and of the scan at two temperatures: bar, at most 20 ms.

#include "ScanHarness.h"

#include "shell/RunJournal.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/LateControllerReadings.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/EmuCirculators.h"
#include "devices/Mono.h"
#include "devices/Pem.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr double kFirst = 310.0;
constexpr double kLast = 290.0;
constexpr int kPoints = 5;
constexpr int kSampleSize = 200;

scanharness::EmulatedInstrument& Emulator() {
    static support::RecordingPresenter boxes;
    static support::ScopedMessagePresenter presenter{&boxes};
    static scanharness::EmulatedInstrument instrument(kSampleSize);
    if (!instrument.Ok()) {
        throw std::runtime_error(instrument.Error());
    }
    return instrument;
}

int Tenths(double nm) {
    return static_cast<int>(std::trunc(nm * 10.0 + 0.5));
}

void WaitForMono(Mono& mono) {
    while (mono.IsBusy() || !mono.IsReady()) {
        SleepMs(1);
    }
}

void Wait(std::chrono::steady_clock::time_point from, int ms) {
    while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(ms)) {
        SleepMs(1);
    }
}

void BM_CDScanEngine(benchmark::State& state) {
    Emulator();
    for (auto _ : state) {
        DataStore templ = scanharness::MakeCDTemplate(
            {.first = kFirst, .last = kLast, .count = kPoints, .hv = true});
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        run.Start();
        if (run.Wait() != scanharness::ScanRun::Outcome::Finished) {
            state.SkipWithError("the scan did not finish");
            break;
        }
        benchmark::DoNotOptimize(templ.values);
    }
}

void BM_CDScanEngineKeptOnDisk(benchmark::State& state) {
    Emulator();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("qm-cdscan-journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    int copies = 0;
    for (auto _ : state) {
        auto templ = std::make_shared<DataStore>(scanharness::MakeCDTemplate(
            {.first = kFirst, .last = kLast, .count = kPoints, .hv = true}));
        RunJournal journal((folder / "run.dsx").string(), std::chrono::milliseconds(100));
        std::atomic<bool> done{false};
        std::thread keeper([&] {
            while (!done.load()) {
                journal.Keep(templ);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        scanharness::ScanRun run(*templ, AcquireModeMeasurement);
        run.Start();
        const auto outcome = run.Wait();
        done = true;
        keeper.join();
        journal.Remove();
        copies += journal.Written();
        if (outcome != scanharness::ScanRun::Outcome::Finished) {
            state.SkipWithError("the scan did not finish");
            break;
        }
        benchmark::DoNotOptimize(templ->values);
    }
    state.counters["copies"] = benchmark::Counter(copies, benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(folder);
}

// A temperature controller that takes answerMs for each reading and then
// answers 25 degrees, or fails when it is silent.
class TimedController : public NullCirculator {
public:
    TimedController(int answerMs, bool silent) : m_answerMs(answerMs), m_silent(silent) {}
    const char* GetName() override { return "TimedController"; }
    ResultCode GetTemperature(float* degrees) override {
        ++entered;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_answerMs));
        if (m_silent) {
            return rc::kBathGetTemperature;
        }
        if (degrees) {
            *degrees = 25.0f;
        }
        return rc::kOk;
    }

    std::atomic<int> entered{0}; // readings begun

private:
    int m_answerMs;
    bool m_silent;
};

// Puts the controller in the place of the instrument's for its life.
class ScopedController {
public:
    explicit ScopedController(Circulator* controller) : m_previous(g_Circulator) {
        g_Circulator = controller;
    }
    // A reading a run's end left behind still reads the controller: it is
    // let come back before the controller goes.
    ~ScopedController() {
        EndLateControllerReadings(std::chrono::seconds(10));
        g_Circulator = m_previous;
    }
    ScopedController(const ScopedController&) = delete;
    ScopedController& operator=(const ScopedController&) = delete;

private:
    Circulator* m_previous;
};

// One scan, recording the controller's reading when asked; the share of
// points with a reading, or a negative value when the scan did not finish.
double ScanRecordingControllerTemperature(bool record = true) {
    DataStore templ = scanharness::MakeCDTemplate({.first = kFirst,
                                                   .last = kLast,
                                                   .count = kPoints,
                                                   .hv = true,
                                                   .controllerTemperature = record});
    if (!record) {
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        run.Start();
        return run.Wait() == scanharness::ScanRun::Outcome::Finished ? 0.0 : -1.0;
    }
    scanharness::ScanRun run(templ, AcquireModeMeasurement);
    run.Start();
    if (run.Wait() != scanharness::ScanRun::Outcome::Finished) {
        return -1.0;
    }
    const int tcu = templ.GetPropertyIndex(vocabulary::kControllerTemperature);
    int read = 0;
    for (int k = 0; k < kPoints; ++k) {
        templ.SetDimensionPosition(0, k);
        templ.SetCurrentProperty(tcu);
        read += std::isfinite(templ.CurrentValue()) ? 1 : 0;
    }
    return static_cast<double>(read) / kPoints;
}

void BM_CDScanEngineRecordingControllerTemperature(benchmark::State& state) {
    Emulator();
    TimedController controller(static_cast<int>(state.range(0)), false);
    ScopedController use(&controller);
    double read = 0.0;
    for (auto _ : state) {
        const double share = ScanRecordingControllerTemperature();
        if (share < 0.0) {
            state.SkipWithError("the scan did not finish");
            break;
        }
        read += share;
    }
    state.counters["read"] = benchmark::Counter(read, benchmark::Counter::kAvgIterations);
}

// How long a live read waited for the engines' lock, in milliseconds.
double LiveReadWaitMs() {
    const auto asked = std::chrono::steady_clock::now();
    { std::lock_guard<std::recursive_mutex> engines(AcquireCriticalSection()); }
    const std::chrono::duration<double, std::milli> waited =
        std::chrono::steady_clock::now() - asked;
    return waited.count();
}

// While it lives, a live reader's thread does each once every period, as
// the live-data server asks for the engines' lock; it ends (and its results
// may be read) when the reader goes.
class LiveReader {
public:
    LiveReader(std::chrono::milliseconds period, std::function<void()> each)
        : m_thread([this, period, each = std::move(each)] {
              while (!m_done.load()) {
                  each();
                  std::this_thread::sleep_for(period);
              }
          }) {}
    ~LiveReader() {
        m_done = true;
        m_thread.join();
    }
    LiveReader(const LiveReader&) = delete;
    LiveReader& operator=(const LiveReader&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

void BM_LiveReadWaitWhileControllerSlowOrSilent(benchmark::State& state) {
    Emulator();
    // A controller that answers at once and is not asked: the engine's own
    // longest step, for comparison.
    const bool record = state.range(0) > 0;
    const bool silent = state.range(1) != 0;
    TimedController controller(static_cast<int>(state.range(0)), silent);
    ScopedController use(&controller);
    double longestMs = 0.0;
    for (auto _ : state) {
        double share = 0.0;
        {
            LiveReader live(std::chrono::milliseconds(2),
                            [&] { longestMs = std::max(longestMs, LiveReadWaitMs()); });
            share = ScanRecordingControllerTemperature(record);
        }
        if (share < 0.0) {
            state.SkipWithError("the scan did not finish");
            break;
        }
    }
    state.counters["longest_live_wait_ms"] = longestMs;
}

// A live reader that takes the engines' lock every millisecond while a scan
// runs, as the live-data server does: its longest wait while the engine is
// in its end step (Finalising, End: the shutter, the monochromator's
// temperature reading and the settling wait), and beside it the longest
// wait in the rest of the same run (the baseline). Bar: at most 20 ms at the
// run's end.
void BM_LiveReadWaitAtTheRunsEnd(benchmark::State& state) {
    Emulator();
    double endMs = 0.0;
    double otherMs = 0.0;
    for (auto _ : state) {
        DataStore templ = scanharness::MakeCDTemplate(
            {.first = kFirst, .last = kLast, .count = kPoints, .hv = true});
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        auto outcome = scanharness::ScanRun::Outcome::Finished;
        {
            LiveReader live(std::chrono::milliseconds(1), [&] {
                const int engineState = run.Client().GetState();
                const double waited = LiveReadWaitMs();
                const bool atTheEnd = engineState == StateFinalising || engineState == StateEnd;
                double& longest = atTheEnd ? endMs : otherMs;
                longest = std::max(longest, waited);
            });
            run.Start();
            outcome = run.Wait();
        }
        if (outcome != scanharness::ScanRun::Outcome::Finished) {
            state.SkipWithError("the scan did not finish");
            break;
        }
    }
    state.counters["longest_end_wait_ms"] = endMs;
    state.counters["longest_other_wait_ms"] = otherMs;
}

// A live reader that takes the engines' lock every millisecond from before
// a run starts until it has ended, as the live-data server does: its longest
// wait over whole runs (the start, every point, the fly-back and the end),
// for the plain scan (temperatures 0) and for the same scan at two
// temperatures read through the external probe of a controller that
// answers at once (temperatures 2: the set-points, the waits for them and
// every reading of the controller). Bar: at most 20 ms.
void BM_LiveReadWaitOverWholeRuns(benchmark::State& state) {
    Emulator();
    const auto temperatures = static_cast<size_t>(state.range(0));
    TimedController controller(0, false);
    ScopedController use(&controller);
    double longestMs = 0.0;
    for (auto _ : state) {
        DataStore templ = scanharness::MakeCDTemplate(
            {.first = kFirst, .last = kLast, .count = kPoints, .hv = true},
            {.setpoints = std::vector<float>(temperatures, 25.0f),
             .options = "-set -ext",
             .settlingSeconds = 0});
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        auto outcome = scanharness::ScanRun::Outcome::Finished;
        {
            LiveReader live(std::chrono::milliseconds(1),
                            [&] { longestMs = std::max(longestMs, LiveReadWaitMs()); });
            run.Start();
            outcome = run.Wait();
        }
        if (outcome != scanharness::ScanRun::Outcome::Finished) {
            state.SkipWithError("the scan did not finish");
            break;
        }
    }
    state.counters["longest_wait_ms"] = longestMs;
}

// A stop (the task worker's abort) as soon as the first point's
// temperature-controller reading has begun: the time from the stop to the
// run's end, with a controller that does not answer (it fails after 5 s;
// the reading is left behind) beside one that answers at once (answer_ms 0,
// the baseline). Bar: the silent controller adds at most the reading's own
// bound (500 ms), and the stop ends the run within a second.
void BM_StopWhileTheControllerIsSilent(benchmark::State& state) {
    Emulator();
    TimedController controller(static_cast<int>(state.range(0)), state.range(1) != 0);
    ScopedController use(&controller);
    for (auto _ : state) {
        state.PauseTiming();
        DataStore templ = scanharness::MakeCDTemplate({.first = kFirst,
                                                       .last = kLast,
                                                       .count = kPoints,
                                                       .hv = true,
                                                       .controllerTemperature = true});
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        const int before = controller.entered.load();
        run.Start();
        while (controller.entered.load() == before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
        run.RequestAbort(); // a stop: the task worker aborts the run
        const auto outcome = run.Wait();
        state.PauseTiming();
        if (outcome == scanharness::ScanRun::Outcome::Running ||
            outcome == scanharness::ScanRun::Outcome::TimedOut) {
            state.SkipWithError("the stopped scan did not end");
            break;
        }
        // The reading left behind comes back before the next run.
        EndLateControllerReadings(std::chrono::seconds(10));
        state.ResumeTiming();
    }
}

void BM_CDScanIdeal(benchmark::State& state) {
    Emulator();
    Mono& mono = *g_Mono;
    Acquire& acquire = *g_Acquire;
    PEM& pem = *g_PEM;
    const double step = (kLast - kFirst) / (kPoints - 1);
    for (auto _ : state) {
        mono.MeasureTemperature();
        mono.SetWavelength(Tenths(kFirst));
        WaitForMono(mono);
        for (int k = 0; k < kPoints; ++k) {
            const double nm = kFirst + k * step;
            if (k > 0) {
                mono.SetWavelength(Tenths(nm));
                WaitForMono(mono);
            }
            const double amplitude = 2.0 * pem.CDretard *
                                     (pem.PEMslope * nm + pem.PEMintcpt + pem.PEMcurve / nm) /
                                     std::numbers::pi;
            pem.SetAmplitude(static_cast<float>(amplitude));
            Wait(std::chrono::steady_clock::now(),
                 k == 0 ? PreScanAcquisitionDelay.load() : PreAcquisitionDelay.load());
            acquire.SetSampleCount(acquire.GetSampleSize());
            acquire.StartSinglePoint();
            while (acquire.IsAcquiring() ||
                   acquire.GetCurrentCopiedFrame() < acquire.GetFrameCount() - 1) {
                SleepMs(1);
            }
            benchmark::DoNotOptimize(acquire.GetChannelData());
        }
        // Fly-back, then the end of the run.
        mono.SetWavelength(Tenths(kFirst));
        mono.MeasureTemperature();
        const auto end = std::chrono::steady_clock::now();
        SleepMs(100);
        Wait(end, PostEndAcquisitionDelay);
        WaitForMono(mono);
    }
}

} // namespace

BENCHMARK(BM_CDScanIdeal)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_CDScanEngine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_CDScanEngineRecordingControllerTemperature)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_LiveReadWaitWhileControllerSlowOrSilent)
    ->ArgNames({"answer_ms", "silent"})
    ->Args({0, 0})
    ->Args({300, 0})
    ->Args({3000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_LiveReadWaitAtTheRunsEnd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_LiveReadWaitOverWholeRuns)
    ->ArgName("temperatures")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
BENCHMARK(BM_StopWhileTheControllerIsSilent)
    ->ArgNames({"answer_ms", "silent"})
    ->Args({0, 0})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_CDScanEngineKeptOnDisk)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);
