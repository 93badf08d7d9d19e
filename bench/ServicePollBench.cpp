// One tick of the device service window's fast poll list over five pages,
// on the GUI thread: each page's refresh hands a status read to the service
// worker, and the answers of the previous tick come back as queued calls.

#include "service/ServiceSequences.h"
#include "service/qt/DeviceThread.h"
#include "service/qt/DialogQel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

namespace {

class Devices : public service::ServiceDevices {
public:
    bool HasComms() override { return true; }
    bool CommsBusy() override { return false; }
    ResultCode SystemReset() override { return 0; }
    bool HasAcquire() override { return true; }
    bool InitialiseAcquire() override { return true; }
    ResultCode CalibrateZeroOffsets() override { return 0; }
    bool AcquireBusy() override { return false; }
    bool HasChannel(int) override { return true; }
    ResultCode GetHV(int, double* v) override {
        *v = 500.0;
        return 0;
    }
    ResultCode SetHV(int, double) override { return 0; }
    bool GetOperatingState(int) override { return false; }
};

class PolledPage : public CDialogQel {
public:
    PolledPage(int n, CDeviceForm* form)
        : CDialogQel(std::make_unique<service::DialogQelModel>("page " + std::to_string(n)), form) {}
    void OnRefresh() override {
        RunOnWorker([this] { Owner()->Thread().Devices().GetHV(1, &m_volts); }, [this] { ++m_answers; });
    }
    double m_volts = 0.0;
    int m_answers = 0;
};

void BM_FastPollTick(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv); // lives to the end of the process
    (void)app;
    CDeviceThread thread(support::SystemClock(), std::make_shared<Devices>());
    thread.Open();
    std::vector<std::unique_ptr<PolledPage>> pages;
    for (int i = 0; i < 5; ++i) {
        pages.push_back(std::make_unique<PolledPage>(i, thread.Form()));
        thread.AddPollWindow(pages.back().get(), 2);
    }
    for (auto _ : state) {
        thread.PollTick(2);
        QCoreApplication::processEvents();
    }
    thread.Worker().WaitIdle(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    pages.clear();
}
BENCHMARK(BM_FastPollTick)->Unit(benchmark::kMicrosecond);

} // namespace
