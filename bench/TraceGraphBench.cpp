// The viewer's plot engine drawing offscreen into a 1000 x 700 picture.
//
// Data: noisy traces (random walks, as spectra over time are: every pixel
// column holds many points spread over many rows) and smooth ones (sines),
// 1024 x 2000, 100 x 2000 and 1 x 100,000 points.
//
// - Zoom: each pass zooms (in, then out again) and draws with a new layout,
//   so the column spans of every trace are computed anew. Goal: <= 16 ms.
// - Resize: each pass draws at another width. Goal: <= 16 ms.
// - Select: each pass hands over the same values with another trace
//   marked (what a click does) and repaints: the spans are kept.
// Every case runs twice in one run: /1 draws from the column spans, /0 is
// the baseline that draws every point of every trace (the old drawing).
// CPU is that of the whole process (helper threads included): the work a
// step costs when no other core is free.
#include "viewer/plot/qt/TraceGraph.h"

#include "support/MessageBox.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 700;

struct Data {
    std::vector<double> x;
    std::shared_ptr<const Matrix> values;
    std::vector<std::string> names;
};

Data MakeData(int traces, int points, bool noisy) {
    Data d;
    d.x.resize(static_cast<size_t>(points));
    for (int j = 0; j < points; ++j)
        d.x[static_cast<size_t>(j)] = 0.5 * j;
    auto values = std::make_shared<Matrix>(traces, points, 0.0);
    uint32_t state = 12345u;
    for (int t = 0; t < traces; ++t) {
        Matrix::Row& row = (*values)[t];
        double walk = 0.0;
        for (int j = 0; j < points; ++j) {
            if (noisy) {
                state = state * 1664525u + 1013904223u;
                walk += static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
                state = state * 1664525u + 1013904223u;
                // A drifting baseline under white noise of the same size.
                row[static_cast<size_t>(j)] = walk + static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
            } else {
                row[static_cast<size_t>(j)] =
                    (1.0 + t / 100.0) * std::exp(-j / (0.4 * points)) * std::sin(6.0 * j / points + t * 0.01);
            }
        }
        d.names.push_back("Trace " + std::to_string(t + 1));
    }
    d.values = values;
    return d;
}

std::unique_ptr<CTraceGraph> MakeGraph(const Data& d, bool spans) {
    const int traces = d.values->GetRowCount();
    auto graph = std::make_unique<CTraceGraph>(false);
    graph->SetData(d.x, d.values, {}, d.names, std::vector<int>(static_cast<size_t>(traces), 1),
                   std::vector<int>(static_cast<size_t>(traces), 0), traces);
    graph->SetTitles("Time [s]", "CD [mdeg]");
    graph->SetLegend(true);
    graph->SetSpanDrawing(spans);
    graph->SetXRange(true, 0, 0);
    graph->AutoScaleY();
    graph->SetYRange(true, 0, 0);
    graph->Draw(0, 0, kWidth, kHeight, nullptr, nullptr, 2, false);
    return graph;
}

void Finish(benchmark::State& state, const Data& d) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * d.values->GetRowCount() *
                            d.values->GetColumnCount());
}

// args: traces, points, noisy, spans
void BM_Zoom(benchmark::State& state) {
    const Data d = MakeData(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    auto graph = MakeGraph(d, state.range(3) != 0);
    bool in = true;
    for (auto _ : state) {
        if (in)
            graph->ZoomInStep(0);
        else
            graph->ZoomOutStep(0);
        in = !in;
        const QImage* picture = graph->Draw(0, 0, kWidth, kHeight, nullptr, nullptr, 2, false);
        benchmark::DoNotOptimize(picture->constBits());
    }
    Finish(state, d);
}

void BM_Resize(benchmark::State& state) {
    const Data d = MakeData(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    auto graph = MakeGraph(d, state.range(3) != 0);
    int step = 0;
    for (auto _ : state) {
        const int width = kWidth - 8 * (step++ % 2);
        const QImage* picture = graph->Draw(0, 0, width, kHeight, nullptr, nullptr, 1, false);
        benchmark::DoNotOptimize(picture->constBits());
    }
    Finish(state, d);
}

void BM_Select(benchmark::State& state) {
    const Data d = MakeData(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    auto graph = MakeGraph(d, state.range(3) != 0);
    const int traces = d.values->GetRowCount();
    std::vector<int> marks(static_cast<size_t>(traces), 0);
    int chosen = 0;
    for (auto _ : state) {
        std::fill(marks.begin(), marks.end(), 0);
        marks[static_cast<size_t>(chosen++ % traces)] = 1;
        graph->SetData(d.x, d.values, {}, d.names, std::vector<int>(static_cast<size_t>(traces), 1), marks, traces);
        const QImage* picture = graph->Draw(0, 0, kWidth, kHeight, nullptr, nullptr, 1, false);
        benchmark::DoNotOptimize(picture->constBits());
    }
    Finish(state, d);
}

void Cases(benchmark::internal::Benchmark* b) {
    for (const auto& [traces, points] : {std::pair{1024, 2000}, std::pair{100, 2000}, std::pair{1, 100000}})
        for (int noisy : {1, 0})
            for (int spans : {1, 0})
                b->Args({traces, points, noisy, spans});
    b->ArgNames({"traces", "points", "noisy", "spans"})->Unit(benchmark::kMillisecond)->MinTime(0.3);
    b->MeasureProcessCPUTime()->UseRealTime();
}

// The floor: a plot of two points.
void BM_TraceGraphBaseline(benchmark::State& state) {
    const Data d = MakeData(1, 2, false);
    auto graph = MakeGraph(d, true);
    for (auto _ : state) {
        const QImage* picture = graph->Draw(0, 0, kWidth, kHeight, nullptr, nullptr, 2, false);
        benchmark::DoNotOptimize(picture->constBits());
    }
}

} // namespace

BENCHMARK(BM_TraceGraphBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zoom)->Apply(Cases);
BENCHMARK(BM_Resize)->Apply(Cases);
BENCHMARK(BM_Select)->Apply(Cases);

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
