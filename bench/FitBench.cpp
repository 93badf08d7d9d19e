// Levenberg-Marquardt fit of a double exponential to 10,000 points, starting
// from the catalogue's guess (taken once), iterated until chi-square stops
// falling; one fitter serves every iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "datamodel/Fitter.h"
#include "support/Diagnostics.h"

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
    // One fitter for every fit, as a program that fits trace after trace
    // uses it: the same size reuses its arrays, so what is measured is the
    // fit itself, not the allocator.
    Marquardx fit(x, y, model);
    const std::vector<double> guess = fit.GuessParameters();
    int steps = 0;
    for (auto _ : state) {
        fit.SetData(x, y);
        fit.SetEstimate(guess);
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
