// The viewer on a long trace and in a large window, from the launch pad's
// request to open a data-set window to its pictures, drawn offscreen.
//
// - Long: a .dsx of one trace of 2,000,000 points (a long kinetics record,
//   noisy). OpenToFirstPicture: goal <= 200 ms; Redraw after a zoom step and
//   after a resize of the open window (800 x 600): goal <= 16 ms each.
//   Baseline in the same run: LoadOnly (DataStore::Load of the file).
// - Wide: the noisy 1024 x 2000 store (1024 traces) in a window of
//   3840 x 2160. First: the window's first redraw at that size (a fresh
//   window each pass, opened and drawn at 800 x 600 outside the timing);
//   Later: redraws at that size after a resize step and after a zoom step.
//   Goal: <= 33 ms each. Baseline in the same run: the same steps at
//   1000 x 700 (/size:0).
// A redraw is what the user waits for: the step (a wheel turn on the plot,
// a resize of the frame) and the window painting itself, checked by
// counting the plot's paint events.

#include "OffscreenApp.h"
#include "WideStore.h"
#include "datamodel/DataStore.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

QApplication& App() { return bench::OffscreenApp(); }

QTemporaryDir& Folder() {
    static QTemporaryDir dir;
    return dir;
}

// A random walk under white noise of the same size.
struct Noise {
    uint32_t state = 2024u;
    double Uniform() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
    }
};

QString WriteLongFile() {
    constexpr int kPoints = 2000000;
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension time("Time", kPoints);
    for (int k = 0; k < kPoints; ++k)
        time[k] = static_cast<float>(0.001 * k);
    store.AddDimension(time);
    Noise noise;
    double walk = 0.0;
    for (int k = 0; k < kPoints; ++k) {
        walk += noise.Uniform();
        store.SetDataValue(0, 0, k, static_cast<float>(walk + noise.Uniform()));
    }
    store.selection.Reset(store);
    const QString file = Folder().filePath("long.dsx");
    if (!store.WriteQelBinaryXFile(file.toStdString()))
        std::abort();
    return file;
}

// CD, HT and absorbance over 1024 wavelengths and 2000 times, noisy.
QString WriteWideFile() {
    const QString file = Folder().filePath("wide.dsx");
    bench::WriteWideStore(file.toStdString(), true);
    return file;
}

const QString& LongFile() {
    static const QString file = WriteLongFile();
    return file;
}

const QString& WideFile() {
    static const QString file = WriteWideFile();
    return file;
}

// Closes every window and lets them go at once, as the event loop would.
void CloseAndDelete(CDataSetWindowList& windows) {
    windows.CloseAllDataSetWindows();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CDSView* OpenView(CDataSetWindowList& windows, const QString& file, benchmark::State& state) {
    if (!windows.OpenDataSetWindow(file, false)) {
        state.SkipWithError("the file did not open");
        return nullptr;
    }
    return windows.GetDataSetWindow(0)->GetActiveView();
}

void BM_LongLoadOnly(benchmark::State& state) {
    const std::string file = LongFile().toStdString();
    for (auto _ : state) {
        DataStore store(true);
        if (!store.Load(file)) {
            state.SkipWithError("the file did not load");
            break;
        }
        benchmark::DoNotOptimize(store.GetPropertyCount());
    }
}

void BM_LongOpenToFirstPicture(benchmark::State& state) {
    App();
    const QString& file = LongFile();
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
    // What the process sets up once for any window is not the file's.
    if (OpenView(*windows, file, state) == nullptr)
        return;
    CloseAndDelete(*windows);
    for (auto _ : state) {
        CDSView* view = OpenView(*windows, file, state);
        if (view == nullptr)
            break;
        const QImage picture = view->Picture();
        benchmark::DoNotOptimize(picture.constBits());
        state.PauseTiming();
        CloseAndDelete(*windows);
        state.ResumeTiming();
    }
}

// Counts the paint events the plot receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Lets the window paint what the step changed: false when the plot was not
// painted.
bool Painted(PaintCounter& counter) {
    const int before = counter.paints;
    QApplication::processEvents();
    return counter.paints > before;
}

// One user step on an open window and the window's redraw. step: 0 a wheel
// turn on the plot (zoom in, then out), 1 resize (the frame a little
// narrower and wider again).
void RedrawSteps(benchmark::State& state, CDSView* view, int width, int height, int step) {
    QWidget* frame = view->window();
    PaintCounter counter;
    view->installEventFilter(&counter);
    QApplication::processEvents();
    int pass = 0;
    for (auto _ : state) {
        const bool odd = pass++ % 2 != 0;
        if (step == 0) {
            const QPointF at(view->width() / 2.0, view->height() / 2.0);
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, odd ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
        } else {
            const int before = view->width();
            frame->resize(odd ? width : width - 8, height);
            if (view->width() == before) {
                state.SkipWithError("the plot did not change its size");
                break;
            }
        }
        if (!Painted(counter)) {
            state.SkipWithError("the plot was not painted");
            break;
        }
    }
    view->removeEventFilter(&counter);
    state.counters["width"] = view->width();
    state.counters["height"] = view->height();
}

// args: step
void BM_LongRedraw(benchmark::State& state) {
    App();
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
    CDSView* view = OpenView(*windows, LongFile(), state);
    if (view == nullptr)
        return;
    view->window()->resize(800, 600);
    QApplication::processEvents();
    benchmark::DoNotOptimize(view->Picture().constBits());
    RedrawSteps(state, view, 800, 600, static_cast<int>(state.range(0)));
    CloseAndDelete(*windows);
}

QSize WideSize(int64_t size) { return size != 0 ? QSize(3840, 2160) : QSize(1000, 700); }

// The window's first picture at the size: args: size (1 3840 x 2160, 0 the
// baseline 1000 x 700).
void BM_WideFirstRedraw(benchmark::State& state) {
    App();
    const QSize size = WideSize(state.range(0));
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
    for (auto _ : state) {
        state.PauseTiming();
        CDSView* view = OpenView(*windows, WideFile(), state);
        if (view == nullptr)
            break;
        view->window()->resize(800, 600);
        QApplication::processEvents();
        benchmark::DoNotOptimize(view->Picture().constBits());
        PaintCounter counter;
        view->installEventFilter(&counter);
        state.ResumeTiming();
        view->window()->resize(size);
        const bool painted = Painted(counter);
        state.PauseTiming();
        view->removeEventFilter(&counter);
        if (!painted) {
            state.SkipWithError("the plot was not painted");
            break;
        }
        state.counters["width"] = view->width();
        state.counters["height"] = view->height();
        CloseAndDelete(*windows);
        state.ResumeTiming();
    }
}

// Later redraws at the size: args: size, step.
void BM_WideRedraw(benchmark::State& state) {
    App();
    const QSize size = WideSize(state.range(0));
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
    CDSView* view = OpenView(*windows, WideFile(), state);
    if (view == nullptr)
        return;
    view->window()->resize(size);
    QApplication::processEvents();
    benchmark::DoNotOptimize(view->Picture().constBits());
    RedrawSteps(state, view, size.width(), size.height(), static_cast<int>(state.range(1)));
    CloseAndDelete(*windows);
}

} // namespace

BENCHMARK(BM_LongLoadOnly)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LongOpenToFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LongRedraw)->ArgName("step")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WideFirstRedraw)->ArgName("size")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WideRedraw)
    ->ArgNames({"size", "step"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
