// The advanced wavelength set-up dialog generating and showing a list of
// 10001 wavelengths (1160 down to 160 nm in 0.1 nm steps), drawn offscreen:
// from the Generate button to the painted list view. The baseline paints
// the same dialog without generating, so the difference is the list's cost.

#include "panes/qt/AdvMonoSetupDlg.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "AdvMonoListBench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static QTemporaryDir settings;
        setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct Dialog {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    CAdvMonoSetupDlg dialog;
    Dialog() {
        dialog.Model().scanMode = 1;
        dialog.Model().start = 1160.0;
        dialog.Model().end = 160.0;
        dialog.Model().step = 0.1;
        dialog.Model().minWavelength = 160.0;
        dialog.Model().maxWavelength = 1750.0;
        dialog.resize(640, 480);
        dialog.OpenDialog();
        dialog.show();
        QApplication::processEvents();
    }
};

void BM_GenerateAndShow10001(benchmark::State& state) {
    App();
    Dialog d;
    for (auto _ : state) {
        d.dialog.ClearButton()->click();
        d.dialog.GenerateButton()->click();
        d.dialog.List()->viewport()->repaint();
        if (d.dialog.ListModel()->rowCount() != 10001) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_GenerateAndShow10001)->Unit(benchmark::kMillisecond);

void BM_BaselineRepaint(benchmark::State& state) {
    App();
    Dialog d;
    for (auto _ : state) d.dialog.List()->viewport()->repaint();
}
BENCHMARK(BM_BaselineRepaint)->Unit(benchmark::kMillisecond);

} // namespace
