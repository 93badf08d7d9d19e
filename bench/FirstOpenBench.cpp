// The first file a fresh viewer opens: the noisy 24.6 MB .dsx (1024
// wavelengths x 2000 times x 3 properties) from the launch pad's request to
// the first picture of its window, drawn offscreen, in a child process of
// its own for every measurement (the launch pad shown first, as a user's
// viewer has it before the first file). The same child then closes that
// window and opens the file again: the warm figure, the baseline of the
// same run. Goal: first <= 2 x warm.
//
// FreshProcess: time = the first open; counters warmMs and ratio
// (first / warm, the mean of the children's ratios).

#include "WideStore.h"
#include "datamodel/DataStore.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DataSetWindowList.h"
#include "viewer/launchpad/MainFrame.h"

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--open-once=";

QString WriteNoisyFile(const QString& folder) {
    const QString file = folder + "/noisy.dsx";
    bench::WriteWideStore(file.toStdString(), true);
    return file;
}

const std::string& NoisyFile() {
    static QTemporaryDir dir;
    static const std::string file = WriteNoisyFile(dir.path()).toStdString();
    return file;
}

// In the child: opens the file twice (closing the first window in between)
// and writes both times in milliseconds to stdout. 0 when all went well.
int OpenOnce(const char* file) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path() + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings.path() + "/system");
    int argc = 1;
    char name[] = "FirstOpenBench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CMainFrame pad(QStringLiteral("/tmp"), 1);
    pad.show();
    QApplication::processEvents();
    auto* windows = new CDataSetWindowList(pad);
    double ms[2] = {0.0, 0.0};
    for (double& figure : ms) {
        const auto start = std::chrono::steady_clock::now();
        if (!windows->OpenDataSetWindow(QString::fromStdString(file), false))
            return 2;
        const QImage picture = windows->GetDataSetWindow(0)->GetActiveView()->Picture();
        benchmark::DoNotOptimize(picture.constBits());
        figure = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        windows->CloseAllDataSetWindows();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("%.6f %.6f\n", ms[0], ms[1]);
    std::fflush(stdout);
    return 0;
}

// Runs this program as a child that opens the file; false when it failed.
bool RunChild(const std::string& file, double& first, double& warm) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string flag = kChildFlag + file;
    char program[] = "/proc/self/exe";
    std::vector<char> arg(flag.begin(), flag.end());
    arg.push_back('\0');
    char* argv[] = {program, arg.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    return std::sscanf(text.c_str(), "%lf %lf", &first, &warm) == 2 && first > 0.0 && warm > 0.0;
}

void BM_FreshProcess(benchmark::State& state) {
    const std::string& file = NoisyFile();
    double warmSum = 0.0, ratioSum = 0.0;
    int runs = 0;
    for (auto _ : state) {
        double first = 0.0, warm = 0.0;
        if (!RunChild(file, first, warm)) {
            state.SkipWithError("the child did not open the file");
            return;
        }
        state.SetIterationTime(first / 1000.0);
        warmSum += warm;
        ratioSum += first / warm;
        ++runs;
    }
    if (runs > 0) {
        state.counters["warmMs"] = warmSum / runs;
        state.counters["ratio"] = ratioSum / runs;
    }
}

} // namespace

BENCHMARK(BM_FreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kChildFlag, std::strlen(kChildFlag)) == 0)
            return OpenOnce(argv[i] + std::strlen(kChildFlag));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
