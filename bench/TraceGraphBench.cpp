// The viewer's plot engine drawing offscreen into a 1000 x 700 picture. A
// full Draw (mode 2) lays the plot out and builds both layers; a repaint
// (mode 1, as for a mouse move) builds the traces layer and the composite
// only. Traces are noisy spectra spanning the whole x range, so that every
// pixel column holds many points. The baseline draws a plot of two points.
#include "viewer/plot/qt/TraceGraph.h"

#include "support/MessageBox.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<CTraceGraph> MakeGraph(int traces, int points, bool legend) {
    std::vector<double> x(static_cast<size_t>(points));
    for (int j = 0; j < points; ++j)
        x[static_cast<size_t>(j)] = 190.0 + 70.0 * j / std::max(points - 1, 1);
    Matrix values(traces, points, 0.0);
    std::vector<std::string> names;
    uint32_t state = 12345u;
    for (int t = 0; t < traces; ++t) {
        Matrix::Row& row = values[t];
        for (int j = 0; j < points; ++j) {
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
            row[static_cast<size_t>(j)] = 20.0 * std::sin(x[static_cast<size_t>(j)] / 6.0 + t * 0.1) + 4.0 * noise + t;
        }
        names.push_back("Trace " + std::to_string(t + 1));
    }
    auto graph = std::make_unique<CTraceGraph>(false);
    graph->SetData(x, values, {}, names, std::vector<int>(static_cast<size_t>(traces), 1),
                   std::vector<int>(static_cast<size_t>(traces), 0), traces);
    graph->SetTitles("Wavelength [nm]", "CD [mdeg]");
    graph->SetLegend(legend);
    graph->SetXRange(true, 0, 0);
    graph->AutoScaleY();
    graph->SetYRange(true, 0, 0);
    return graph;
}

void Draw(benchmark::State& state, int traces, int points, bool legend, int mode) {
    auto graph = MakeGraph(traces, points, legend);
    graph->Draw(0, 0, 1000, 700, nullptr, nullptr, 2, false);
    for (auto _ : state) {
        const QImage* picture = graph->Draw(0, 0, 1000, 700, nullptr, nullptr, mode, false);
        benchmark::DoNotOptimize(picture->constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * traces * points);
}

void BM_TraceGraphBaseline(benchmark::State& state) { Draw(state, 1, 2, false, 2); }
void BM_TraceGraphDraw1x100k(benchmark::State& state) { Draw(state, 1, 100000, false, 2); }
void BM_TraceGraphDraw100x2k(benchmark::State& state) { Draw(state, 100, 2000, true, 2); }
void BM_TraceGraphRepaint100x2k(benchmark::State& state) { Draw(state, 100, 2000, true, 1); }

} // namespace

BENCHMARK(BM_TraceGraphBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceGraphDraw1x100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceGraphDraw100x2k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceGraphRepaint100x2k)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    support::RecordingPresenter quiet;
    support::ScopedMessagePresenter scoped(&quiet);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
