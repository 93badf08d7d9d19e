// Savitzky-Golay smoothing of a long trace: 1,000,000 points, window 25,
// polynomial order 2.
#include <benchmark/benchmark.h>

#include <cmath>

#include "datamodel/Smoothing.h"

static void BM_SmoothMillionPoints(benchmark::State& state) {
    const uint32_t n = 1000000;
    QLIB::Array<float> in(n), out(n);
    for (uint32_t i = 0; i < n; ++i)
        in[i] = static_cast<float>(std::sin(i * 1e-3) + 0.05 * std::sin(i * 1.7));
    // The window and order that count are the ones Setup gives just below, 25 and 2, and it has to
    // run before the first Smooth.
    CSGFilter filter(3, 2);
    filter.Setup(25, 2);
    for (auto _ : state) {
        bool ok = filter.Smooth(in, out);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    // Each pass reads one float array and writes another, hence the factor 2: 1,000,000 * 2 * 4
    // bytes, or 8 MB a pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * 2 * sizeof(float));
}
BENCHMARK(BM_SmoothMillionPoints)->Unit(benchmark::kMillisecond);
