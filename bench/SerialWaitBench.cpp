// Processor time spent while a serial accessory stays silent: one exchange of
// a QNW line (command out, no reply, the reader's 2000 ms limit) on a
// pseudo-terminal whose other end never answers.
//
//   BM_SilentExchange/PortWait   the port as built: the wait sleeps in poll()
//   BM_SilentExchange/StepLoop   baseline: the same code looking at the port
//                                every millisecond (a clock the port cannot
//                                sleep on, as every wait used to)
//
// Time is the wall time of the exchange; "cpu_%" is the process's processor
// time over it, in per cent of one core (goal: below 1 %).

#include "devices/SerialLineReaders.h"

#include "support/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A real clock that the port does not recognise as one it can sleep on.
class StepClock : public support::Clock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A line whose far end is open and silent.
class SilentLine {
public:
    SilentLine() {
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        m_path = name;
        serial::SetPortResolver([path = m_path](const std::string& port) {
            return port == "COM9" ? path : std::string();
        });
    }
    ~SilentLine() {
        serial::SetPortResolver({});
        ::close(m_master);
        ::close(m_slave);
    }
    // Throws away what the port wrote, so the line never fills.
    void Drain() {
        char buffer[256];
        while (::read(m_master, buffer, sizeof buffer) > 0) {
        }
    }
    int Master() const { return m_master; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

void BM_SilentExchange(benchmark::State& state, bool stepLoop) {
    SilentLine line;
    ::fcntl(line.Master(), F_SETFL, O_NONBLOCK);
    StepClock stepClock;
    support::SteadyClock steady;
    support::ScopedClock useClock(stepLoop ? static_cast<support::Clock*>(&stepClock) : &steady);
    QnwSerial port;
    if (port.Open("COM9") != 0) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        port.WriteText("[F1 TT ?]");
        std::string reply;
        const int32_t status = port.ReadReply(reply);
        const double cpuUsed = ProcessCpuSeconds() - cpuStart;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != serial::kReplyTimeout)
            state.SkipWithError("the silent line answered");
        state.SetIterationTime(elapsed);
        cpu += cpuUsed;
        wall += elapsed;
        line.Drain();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000.0 / double(state.iterations()));
    state.counters["cpu_%"] = benchmark::Counter(wall > 0 ? 100.0 * cpu / wall : 0.0);
}

BENCHMARK_CAPTURE(BM_SilentExchange, PortWait, false)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SilentExchange, StepLoop, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
