// A circular-dichroism scan on the card emulator: the engine and client
// (from the client factory, stepped on a worker as the task worker does)
// beside the ideal, a tight loop doing the same device work (monochromator
// moves, PEM drive, single points, frame reads, the fly-back) and the waits
// the engine must keep (pre-scan, pre-acquisition and end-of-run delays),
// with nothing else. Bar: engine wall time <= 1.05 x ideal. The same scan
// kept on the disk while it runs (its journal copied as often as its bound
// lets it, from 100 ms on, 50 times as often as the program does) must not
// be measurably slower than the engine alone.

#include "ScanHarness.h"

#include "shell/RunJournal.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pem.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <memory>
#include <numbers>
#include <stdexcept>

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

int Tenths(double nm) { return static_cast<int>(std::trunc(nm * 10.0 + 0.5)); }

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
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qm-cdscan-journal-" + std::to_string(::getpid()));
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

BENCHMARK(BM_CDScanIdeal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_CDScanEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_CDScanEngineKeptOnDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
