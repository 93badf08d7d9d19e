// Opening a data file in the viewer: from the launch pad's request to open a
// data-set window for a 24 MB .dsx (1024 wavelengths x 2000 times x 3
// properties) to the first picture of its plot window, drawn offscreen.
// Goal: under 200 ms.

#include "datamodel/DataStore.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "DataSetWindowBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings.path() + "/system");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The file, written once: CD, HT and absorbance over wavelength and time.
const QString& BigFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const int wavelengths = 1024;
        const int times = 2000;
        DataStore store(true);
        store.AddProperty("CircularDichroism");
        store.AddProperty("HT");
        store.AddProperty("Absorbance");
        Dimension wavelength("Wavelength", wavelengths);
        for (int k = 0; k < wavelengths; ++k)
            wavelength[k] = static_cast<float>(180.0 + 0.1 * k);
        store.AddDimension(wavelength);
        Dimension time("Time", times);
        for (int t = 0; t < times; ++t)
            time[t] = static_cast<float>(0.5 * t);
        store.AddDimension(time);
        for (int t = 0; t < times; ++t) {
            store.SetDimensionPosition(1, t);
            const double fade = std::exp(-t / 800.0);
            for (int p = 0; p < 3; ++p)
                for (int k = 0; k < wavelengths; ++k)
                    store.SetDataValue(0, p, k, static_cast<float>((p + 1) * fade * std::sin(k / 80.0)));
        }
        store.selection.Reset(store);
        const QString file = dir.filePath("kinetics.dsx");
        if (!store.WriteQelBinaryXFile(file.toStdString()))
            std::abort();
        return file;
    }();
    return path;
}

void BM_OpenDataSetWindowToFirstPicture(benchmark::State& state) {
    App();
    const QString file = BigFile();
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    auto* windows = new CDataSetWindowList(pad);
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
    state.counters["MB"] = QFileInfo(file).size() / 1e6;
}
// The floor: reading the file alone.
void BM_LoadFileOnly(benchmark::State& state) {
    const std::string file = BigFile().toStdString();
    for (auto _ : state) {
        DataStore store(true);
        if (!store.Load(file)) {
            state.SkipWithError("the file did not load");
            break;
        }
        benchmark::DoNotOptimize(store.GetPropertyCount());
    }
}
BENCHMARK(BM_LoadFileOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_OpenDataSetWindowToFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

} // namespace
