// Frame production and copying of the card emulator, driven through the
// control program's card binding as the control program drives it. Frames per
// second is the items rate; cpu_us_per_frame is the process CPU time (worker
// included) per frame, to set beside the emulator's pause of 10 ms between
// frames.
#include <time.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "eu/CardLibrary.h"

namespace {

// The emulator loaded, bound and initialised for the life of the object.
struct Card {
    bool Open() {
        SetCardLibraryPaths("", KORALSIM_LIBRARY_PATH);
        return LoadCardLibrary(true) == rc::kOk;
    }
    ~Card() { UnloadCardLibrary(); }
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Runs acquisitions of state.range(0) frames; range(1) 1 = spectrum frames.
void BM_Acquisition(benchmark::State& state) {
    Card card;
    if (!card.Open()) {
        state.SkipWithError("cannot open the card emulator");
        return;
    }
    const int32_t frames = static_cast<int32_t>(state.range(0));
    const bool spectrum = state.range(1) != 0;
    AcquisitionConfig config{3, 2, 5, -1, spectrum ? 1 : 0, 0x3010, 0x3066, 0x3011};
    int32_t* buffer = nullptr;
    if (CardConfigAcquisition(&config) != rc::kOk ||
        CardGetDataBuffers(&buffer, nullptr) != rc::kOk) {
        state.SkipWithError("configuration refused");
        return;
    }
    std::vector<uint32_t> steps(frames, 1);
    const AcquisitionProgram program{steps.data(), frames, spectrum ? 0x200u : 0x80u};

    const double cpuStart = ProcessCpuSeconds();
    int64_t sum = 0;
    for (auto _ : state) {
        if (CardPrepAcquisition(&program) != rc::kOk || CardStartAcquisition() != rc::kOk) {
            state.SkipWithError("acquisition refused");
            return;
        }
        // The emulator bounds this wait by the frames still outstanding.
        int32_t copied = -1;
        if (CardWaitForAcquisition() != rc::kOk || CardCurrentCopiedFrame(&copied) != rc::kOk ||
            copied != frames - 1) {
            state.SkipWithError("acquisition did not finish");
            return;
        }
        sum += buffer[0];
    }
    benchmark::DoNotOptimize(sum);
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double total = static_cast<double>(state.iterations()) * frames;
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["cpu_us_per_frame"] = cpu / total * 1e6;
    state.counters["pause_us_per_frame"] = 10000;
}

BENCHMARK(BM_Acquisition)
    ->Args({50, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
