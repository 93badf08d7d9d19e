// Opening a data file in the viewer: from the launch pad's request to open a
// data-set window for a 24.6 MB .dsx (1024 wavelengths x 2000 times x 3
// properties) to the first picture of its plot window, drawn offscreen.
//
// Two files of that shape: noisy (random walks plus white noise, as real
// spectra over time are) and smooth (decaying sines).
// - OpenToFirstPicture: goal <= 200 ms. Counters: memory the open window
//   holds (the larger of the growth of the resident size and of the memory
//   the allocator has handed out, and its ratio to the file size; goal
//   <= 2), measured with a second window on the file, after the first has
//   been closed.
// - Redraw after a zoom step and after a resize of the open window: goal
//   <= 16 ms each; Select: a click that selects a trace, and the redraw.
// - Each of the opening figures also beside one busy thread per core (/busy:1):
//   goal: to the first picture <= 2 x the quiet figure, and the load never
//   slower than one thread reading the file alone.
// Baselines in the same run: RawRead (the file's bytes read by one thread
// into fresh memory), LoadFileOnly (DataStore::Load alone) and
// LoadFileOneThread (the same load with no helper threads).

#include "OffscreenApp.h"
#include "WideStore.h"
#include "datamodel/DataStore.h"
#include "support/ParallelFor.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QApplication& App() { return bench::OffscreenApp(); }

// CD, HT and absorbance over wavelength and time, written once per kind.
QString WriteFile(bool noisy) {
    static QTemporaryDir dir;
    const QString file = dir.filePath(noisy ? "noisy.dsx" : "smooth.dsx");
    bench::WriteWideStore(file.toStdString(), noisy);
    return file;
}

const QString& File(bool noisy) {
    static const QString smooth = WriteFile(false);
    static const QString rough = WriteFile(true);
    return noisy ? rough : smooth;
}

// One thread per core spinning while it lives, as other programs' work
// would: the flag the spinning threads read lies in memory of its own, so
// that no write of the measured thread (to a neighbour of the flag on its
// stack, say) makes them fetch the line again and slow that thread down.
class BusyCores {
public:
    explicit BusyCores(bool on) {
        if (!on)
            return;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([stop = &m_stop->flag] {
                uint64_t x = 1;
                while (!stop->load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1;
                benchmark::DoNotOptimize(x);
            });
    }
    ~BusyCores() {
        m_stop->flag = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    struct alignas(128) Stop {
        std::atomic<bool> flag{false};
    };
    std::unique_ptr<Stop> m_stop = std::make_unique<Stop>();
    std::vector<std::thread> m_threads;
};

// Resident memory after the allocator has handed back what it holds free.
double ResidentMB() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Memory handed out by the allocator and not yet given back, in every arena:
// unlike the resident size, not lowered by memory a window reuses that the
// allocator kept from an earlier one.
double AllocatedMB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

double FileMB(const QString& file) { return static_cast<double>(QFileInfo(file).size()) / 1e6; }

// Closes every window and lets them go at once, as the event loop would.
void CloseAndDelete(CDataSetWindowList& windows) {
    windows.CloseAllDataSetWindows();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// args: noisy, busy
void BM_OpenToFirstPicture(benchmark::State& state) {
    App();
    const QString& file = File(state.range(0) != 0);
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
    // What the open window holds: measured once, outside the timing, after
    // a first window has come and gone (what the process sets up once for
    // any window, fonts, styles and helper threads, is not the file's).
    if (!windows->OpenDataSetWindow(file, false)) {
        state.SkipWithError("the file did not open");
        return;
    }
    CloseAndDelete(*windows);
    const double before = ResidentMB();
    const double allocatedBefore = AllocatedMB();
    if (!windows->OpenDataSetWindow(file, false)) {
        state.SkipWithError("the file did not open");
        return;
    }
    benchmark::DoNotOptimize(windows->GetDataSetWindow(0)->GetActiveView()->Picture().constBits());
    // The larger of the two counts.
    const double held = std::max(ResidentMB() - before, AllocatedMB() - allocatedBefore);
    CloseAndDelete(*windows);

    BusyCores busy(state.range(1) != 0);
    for (auto _ : state) {
        if (!windows->OpenDataSetWindow(file, false)) {
            state.SkipWithError("the file did not open");
            break;
        }
        CDSView* view = windows->GetDataSetWindow(0)->GetActiveView();
        const QImage picture = view->Picture();
        benchmark::DoNotOptimize(picture.constBits());
        state.PauseTiming();
        windows->CloseAllDataSetWindows();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["fileMB"] = FileMB(file);
    state.counters["heldMB"] = held;
    state.counters["heldPerFile"] = held / FileMB(file);
}

// A window open on the file; each pass one user step and the redraw.
// args: noisy, step (0 zoom in/out, 1 resize, 2 select a trace)
void BM_Redraw(benchmark::State& state) {
    App();
    const QString& file = File(state.range(0) != 0);
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
    if (!windows->OpenDataSetWindow(file, false)) {
        state.SkipWithError("the file did not open");
        return;
    }
    CDSView* view = windows->GetDataSetWindow(0)->GetActiveView();
    QWidget* frame = view->window();
    frame->resize(800, 600);
    QApplication::processEvents();
    benchmark::DoNotOptimize(view->Picture().constBits());
    int pass = 0;
    for (auto _ : state) {
        const bool odd = pass++ % 2 != 0;
        switch (state.range(1)) {
        case 0:
            // The mouse wheel: one zoom step in, then one out.
            view->Model().Wheel(0, odd ? -120 : 120);
            break;
        case 1: {
            // The frame made narrower and wider again: the plot follows.
            const int width = view->width();
            frame->resize(odd ? 800 : 792, 600);
            QApplication::processEvents();
            if (view->width() == width) {
                state.SkipWithError("the plot did not change its size");
                return;
            }
            break;
        }
        default:
            view->ChooseTrace(pass % 1024);
            break;
        }
        const QImage picture = view->Picture();
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["width"] = view->width();
    state.counters["height"] = view->height();
    windows->CloseAllDataSetWindows();
    QApplication::processEvents();
}

// The floors: the file's bytes read by one thread, and DataStore::Load.
// args: noisy, busy
void BM_RawRead(benchmark::State& state) {
    const std::string file = File(state.range(0) != 0).toStdString();
    const size_t size = static_cast<size_t>(QFileInfo(QString::fromStdString(file)).size());
    BusyCores busy(state.range(1) != 0);
    for (auto _ : state) {
        // Into fresh memory, as any reader of the file reads it.
        std::unique_ptr<char[]> bytes(new char[size]);
        std::ifstream in(file, std::ios::binary);
        in.read(bytes.get(), static_cast<std::streamsize>(size));
        benchmark::DoNotOptimize(bytes.get());
    }
}

// DataStore::Load of the file in every iteration, beside busy cores when
// the benchmark's second argument says so.
void BM_LoadFileOnly(benchmark::State& state) {
    const std::string file = File(state.range(0) != 0).toStdString();
    BusyCores busy(state.range(1) != 0);
    for (auto _ : state) {
        DataStore store(true);
        if (!store.Load(file)) {
            state.SkipWithError("the file did not load");
            break;
        }
        benchmark::DoNotOptimize(store.GetPropertyCount());
    }
}

// The same load done by one thread alone: a job of the parallel helpers
// that is still running keeps every other job on its caller's thread, so
// the load's reading threads are held out by one that waits here.
void BM_LoadFileOneThread(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false, release = false;
    std::thread holder([&] {
        support::ParallelFor(1, 1, [&](std::size_t) {}); // the pool exists
        support::ParallelFor(2, 2, [&](std::size_t) {
            std::unique_lock<std::mutex> hold(lock);
            holding = true;
            changed.notify_all();
            changed.wait(hold, [&] { return release; });
        });
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return holding; });
    }
    BM_LoadFileOnly(state);
    {
        const std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    holder.join();
}

// Quiet and busy, noisy and smooth; each figure the mean of `iterations`
// opens or loads (a load takes a few milliseconds, and beside busy cores
// one that waits a time slice for a core moves the mean of only a few).
void OpeningArgs(benchmark::internal::Benchmark* b, int iterations) {
    for (int busy : {0, 1})
        for (int noisy : {1, 0})
            b->Args({noisy, busy});
    b->ArgNames({"noisy", "busy"})->Unit(benchmark::kMillisecond)->Iterations(iterations);
}

void Opening(benchmark::internal::Benchmark* b) { OpeningArgs(b, 10); }

void Reading(benchmark::internal::Benchmark* b) { OpeningArgs(b, 100); }

void Steps(benchmark::internal::Benchmark* b) {
    for (int step : {0, 1, 2})
        for (int noisy : {1, 0})
            b->Args({noisy, step});
    b->ArgNames({"noisy", "step"})->Unit(benchmark::kMillisecond)->Iterations(20);
}

} // namespace

BENCHMARK(BM_RawRead)->Apply(Reading);
BENCHMARK(BM_LoadFileOnly)->Apply(Reading);
BENCHMARK(BM_LoadFileOneThread)->Apply(Reading);
BENCHMARK(BM_OpenToFirstPicture)->Apply(Opening);
BENCHMARK(BM_Redraw)->Apply(Steps);
