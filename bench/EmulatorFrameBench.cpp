// Frame production and copying of the card emulator, driven through the card
// interface as the control program drives it. Frames per second is the
// items rate; cpu_us_per_frame is the process CPU time (worker included) per
// frame, to set beside the emulator's pause of 10 ms between frames.
#include <dlfcn.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "koral/CardInterface.h"

namespace {

struct Card {
    void* handle = nullptr;
    Zirvan_initialise_t initialise = nullptr;
    Zirvan_finalise_t finalise = nullptr;
    Zirvan_config_acquisition_t config = nullptr;
    Zirvan_prep_acquisition_t prep = nullptr;
    Zirvan_start_acquisition_t start = nullptr;
    Zirvan_acq_in_progress_t inProgress = nullptr;
    Zirvan_current_copied_frame_t copied = nullptr;
    Zirvan_get_data_buffers_t buffers = nullptr;

    template <typename T> void Bind(T& fn, const char* name) {
        fn = reinterpret_cast<T>(dlsym(handle, name));
    }
    bool Open() {
        handle = dlopen(KORALSIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        Bind(initialise, "Zirvan_initialise");
        Bind(finalise, "Zirvan_finalise");
        Bind(config, "Zirvan_config_acquisition");
        Bind(prep, "Zirvan_prep_acquisition");
        Bind(start, "Zirvan_start_acquisition");
        Bind(inProgress, "Zirvan_acq_in_progress");
        Bind(copied, "Zirvan_current_copied_frame");
        Bind(buffers, "Zirvan_get_data_buffers");
        return initialise && finalise && config && prep && start && inProgress && copied &&
               buffers && initialise() == 0;
    }
    ~Card() {
        if (handle) {
            if (finalise)
                finalise();
            dlclose(handle);
        }
    }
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
    card.config(&config);
    std::vector<uint32_t> steps(frames, 1);
    const AcquisitionProgram program{steps.data(), frames, spectrum ? 0x200u : 0x80u};
    int32_t* buffer = nullptr;
    card.buffers(&buffer, nullptr);

    const double cpuStart = ProcessCpuSeconds();
    int64_t sum = 0;
    for (auto _ : state) {
        if (card.prep(&program) != 0 || card.start() != 0) {
            state.SkipWithError("acquisition refused");
            return;
        }
        int32_t copied = -1;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            card.copied(&copied);
        } while (copied < frames - 1 || card.inProgress());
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
