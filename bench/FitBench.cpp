// Levenberg-Marquardt fit of a double exponential to 10,000 points, starting
// from the catalogue's guess (taken once); one fitter serves every fit.
//   BM_FitDoubleExponential  steps until chi-square stops falling (a fixed
//                            rule of this benchmark, the long-standing figure)
//   BM_FitStopAtMinimum      the dialog's stop rule: until a Gauss-Newton step
//                            could lower chi-square by no more than 1e-10 of it
//   BM_FitOldStopRule        the rule it replaced: four steps in a row with a
//                            relative change below 0.001 at a Marquardt number
//                            below 0.1 (stops on plateaus), as a baseline
//   BM_DialogFit             the dialog's whole run through MultiFitModel: the
//                            rows, the steps with the curve drawn after each,
//                            the final statistics
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "datamodel/Fitter.h"
#include "support/MessageBox.h"
#include "viewer/fitting/CFormat.h"
#include "viewer/fitting/MultiFitModel.h"

namespace {

struct Trace {
    std::vector<double> x, y;
    Trace() : x(10000), y(10000) {
        for (int i = 0; i < 10000; ++i) {
            const double t = i * 0.001;
            x[static_cast<std::size_t>(i)] = t;
            y[static_cast<std::size_t>(i)] = 0.3 + 2.0 * std::exp(-3.0 * t) +
                                             1.0 * std::exp(-0.4 * t) + 0.001 * std::sin(17.0 * i);
        }
    }
};

const FitModel& DoubleExponential() {
    static const FitFunx_Init init;
    return FitModelCatalogue[3];
}

enum class Rule { FallStops, AtMinimum, OldRule };

void RunFit(benchmark::State& state, Rule rule) {
    const Trace trace;
    Marquardx fit(trace.x, trace.y, DoubleExponential());
    const std::vector<double> guess = fit.GuessParameters();
    int steps = 0;
    double chi = 0.0;
    for (auto _ : state) {
        fit.SetData(trace.x, trace.y);
        fit.SetEstimate(guess);
        fit.SetWeights(1.0);
        fit.Start();
        double previous = fit.GetReducedChiSquare();
        int count = 0;
        steps = 0;
        for (int i = 0; i < 100; ++i) {
            fit.Step();
            ++steps;
            const double now = fit.GetReducedChiSquare();
            const double lambda = fit.GetLambda();
            bool stop = false;
            switch (rule) {
            case Rule::FallStops:
                stop = lambda > 1e6 || (now < previous && previous - now < 1e-10 * previous);
                break;
            case Rule::AtMinimum:
                stop = fit.GetExpectedDecrease() <= 1e-10 * fit.GetChiSquare() || lambda >= 1e10;
                break;
            case Rule::OldRule: {
                const double change = previous == 0.0 ? 1.0 : std::fabs((previous - now) / previous);
                if (now > previous)
                    count = 0;
                else if (change < 0.001 && lambda < 0.1)
                    ++count;
                stop = count >= 4;
                break;
            }
            }
            previous = now;
            if (stop)
                break;
        }
        fit.SetWeights(fit.GetStandardDeviation());
        chi = fit.Finalise();
        benchmark::DoNotOptimize(chi);
    }
    state.counters["steps"] = steps;
    state.counters["variance"] = fit.GetVariance();
}

void BM_FitDoubleExponential(benchmark::State& state) { RunFit(state, Rule::FallStops); }
void BM_FitStopAtMinimum(benchmark::State& state) { RunFit(state, Rule::AtMinimum); }
void BM_FitOldStopRule(benchmark::State& state) { RunFit(state, Rule::OldRule); }

void BM_DialogFit(benchmark::State& state) {
    const Trace trace;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope(&boxes);
    fitting::MultiFitModel model;
    model.SetXValues(trace.x);
    model.SetYValues(trace.y);
    model.Initialise(fitting::MemoryProfile());
    model.SelectModel(3);
    model.Estimate();
    std::vector<std::string> rows;
    for (double v : model.Parameters())
        rows.push_back(fitting::FormatC("%.17g", v));
    const std::vector<bool> locks(rows.size(), false);
    for (auto _ : state) {
        model.ReadRows(rows, locks);
        model.StartFit();
        while (model.StepFit() == fitting::MultiFitModel::StepResult::Continue) {
        }
        benchmark::DoNotOptimize(model.ReducedVariance());
    }
    state.counters["steps"] = model.Iterations();
    state.counters["converged"] = boxes.Count() == 0 ? 1 : 0;
    state.counters["variance"] = model.ReducedVariance();
}

} // namespace

BENCHMARK(BM_FitDoubleExponential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitStopAtMinimum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitOldStopRule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogFit)->Unit(benchmark::kMillisecond);
