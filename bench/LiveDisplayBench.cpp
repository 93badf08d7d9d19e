// The live signal display's AddValue on a 400 x 200 chart offscreen: a
// reading inside the fitted range draws one segment (the baseline); a
// reading outside it refits the axis, redraws the grid and replots the 100
// kept readings; the last case paints the chart afterwards as the window
// would. Bar: 2 ms for the refit, so readings every few hundred ms never lag.
#include "panes/qt/OScopeDlg.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

// A display with a full history inside -1 .. 1.
void Fill(COScopeDlg& dlg) {
    dlg.Ctrl()->resize(400, 200);
    dlg.Model().SetAxis(-1.0, 1.0, 4);
    for (int i = 0; i < 100; ++i) dlg.AddValue(0.9 * std::sin(i / 7.0));
}

void BM_LiveDisplayAddValueInRange(benchmark::State& state) {
    COScopeDlg dlg;
    Fill(dlg);
    int i = 0;
    for (auto _ : state) dlg.AddValue(0.9 * std::sin(++i / 7.0));
}

void Refit(benchmark::State& state, bool paint) {
    COScopeDlg dlg;
    Fill(dlg);
    QImage image(400, 200, QImage::Format_RGB32);
    for (auto _ : state) {
        state.PauseTiming();
        dlg.Model().SetAxis(-1.0, 1.0, 4); // the range the next reading leaves
        state.ResumeTiming();
        dlg.AddValue(1.5);
        if (paint) dlg.Ctrl()->render(&image);
    }
    benchmark::DoNotOptimize(image.constBits());
}

void BM_LiveDisplayAddValueWithRefit(benchmark::State& state) { Refit(state, false); }
void BM_LiveDisplayAddValueWithRefitAndPaint(benchmark::State& state) { Refit(state, true); }

} // namespace

BENCHMARK(BM_LiveDisplayAddValueInRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveDisplayAddValueWithRefit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveDisplayAddValueWithRefitAndPaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
