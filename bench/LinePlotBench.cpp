// Painting the line plot offscreen into a 1000 x 700 image: ten series of
// 10,000 points and one of 100,000, each spanning the whole x range with a
// noisy signal (so every pixel column holds many points). "Redraw" maps every
// point again, as after a zoom or resize; "Repaint" reuses the mapping, as
// when the cursor moves. The empty frame is the baseline.
#include "support/qt/LinePlot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

std::vector<support::FloatPoint> NoisySeries(int n, int seed) {
    std::vector<support::FloatPoint> pts(static_cast<size_t>(n));
    uint32_t state = 12345u + static_cast<uint32_t>(seed) * 7919u;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>((state >> 8) & 0xFFFF) / 65535.0f - 0.5f;
        const float x = 190.0f + 70.0f * static_cast<float>(i) / static_cast<float>(n - 1);
        const float y = 20.0f * std::sin(x / 6.0f + static_cast<float>(seed)) + 4.0f * noise + static_cast<float>(seed);
        pts[static_cast<size_t>(i)] = {x, y};
    }
    return pts;
}

std::unique_ptr<CLinePlot> MakePlot(bool withSeries) {
    auto plot = std::make_unique<CLinePlot>();
    plot->resize(1000, 700);
    plot->xAxisTitle = "Wavelength /nm";
    plot->yAxisTitle = "CD /mdeg";
    if (withSeries) {
        for (int s = 0; s < 10; ++s)
            plot->AddSeriesAndFit(QStringLiteral("Series %1").arg(s + 1), QColor::fromHsv(s * 36, 220, 200),
                                  CPlotData::Lines, NoisySeries(10000, s));
        plot->AddSeriesAndFit(QStringLiteral("Long run"), Qt::black, CPlotData::Lines, NoisySeries(100000, 11));
    }
    return plot;
}

void Paint(benchmark::State& state, bool withSeries, bool remap) {
    auto plot = MakePlot(withSeries);
    QImage image(1000, 700, QImage::Format_RGB32);
    for (auto _ : state) {
        if (remap)
            plot->RedrawAll();
        QPainter painter(&image);
        plot->Paint(painter, image.rect());
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (withSeries ? 200000 : 0));
}

void BM_LinePlotEmptyFrame(benchmark::State& state) { Paint(state, false, true); }
void BM_LinePlotRedraw200kPoints(benchmark::State& state) { Paint(state, true, true); }
void BM_LinePlotRepaint200kPoints(benchmark::State& state) { Paint(state, true, false); }

} // namespace

BENCHMARK(BM_LinePlotEmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotRedraw200kPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePlotRepaint200kPoints)->Unit(benchmark::kMillisecond);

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
