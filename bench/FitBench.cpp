// Levenberg-Marquardt fit of a double exponential to 10,000 points, starting
// from the catalogue's guess, iterated until chi-square stops falling.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "datamodel/Fitter.h"

static void BM_FitDoubleExponential(benchmark::State& state) {
    const int n = 10000;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.001;
        x[static_cast<std::size_t>(i)] = t;
        y[static_cast<std::size_t>(i)] =
            0.3 + 2.0 * std::exp(-3.0 * t) + 1.0 * std::exp(-0.4 * t) + 0.001 * std::sin(17.0 * i);
    }
    const FitModel& model = FitModelCatalogue[3];
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr); // the guess reports to stderr
    (void)quiet;
    int steps = 0;
    for (auto _ : state) {
        Marquardx fit(x, y, model);
        fit.SetWeights(1.0);
        fit.Start();
        double previous = fit.GetReducedChiSquare();
        steps = 0;
        for (int i = 0; i < 100; ++i) {
            fit.Step();
            ++steps;
            const double chi = fit.GetReducedChiSquare();
            if (fit.GetLambda() > 1e6 || (chi < previous && previous - chi < 1e-10 * previous))
                break;
            previous = chi;
        }
        benchmark::DoNotOptimize(fit.Finalise());
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_FitDoubleExponential)->Unit(benchmark::kMillisecond);
