// The shutdown order, and a worker that does not end: logged, high voltages
// off, the instrument left alone and the exit code for ending the process.

#include "shell/AppShutdown.h"
#include "shell/TaskWorker.h"

#include "acquisition/AcquireClient.h"
#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A task that stays in its first step until released, whatever it is told.
class StuckTask : public AcquireClient {
public:
    StuckTask() : AcquireClient(AcquireModeMeasurement) {}
    int Step() override {
        std::unique_lock<std::mutex> hold(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_released; });
        return 1;
    }
    void Abort() override {}
    void Pause() override {}
    void Resume() override {}
    int GetState() override { return 0; }
    ResultCode PrepareApd() override { return 0; }
    bool WaitEntered() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, 5s, [&] { return m_entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

struct Recorder {
    std::vector<std::string> steps;
    ShutdownParts Parts(TaskWorker* worker) {
        ShutdownParts parts;
        parts.worker = worker;
        parts.switchOffHV = [this] { steps.push_back("hv off"); };
        parts.deleteInstrument = [this] { steps.push_back("instrument deleted"); };
        parts.closeWindows = [this] { steps.push_back("windows closed"); };
        parts.audit = [this](const std::string& text) { steps.push_back("audit: " + text); };
        parts.message = [this](const std::string& text) { steps.push_back("message: " + text); };
        return parts;
    }
};

class CapturedDiagnostics : public support::DiagnosticSink {
public:
    CapturedDiagnostics() : m_previous(support::SetDiagnosticSink(this)) {}
    ~CapturedDiagnostics() override { support::SetDiagnosticSink(m_previous); }
    void Write(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;

private:
    support::DiagnosticSink* m_previous;
};

TEST(AppShutdownTest, RunsItsStepsInOrder) {
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    Recorder recorder;
    ShutdownParts parts = recorder.Parts(&worker);
    EXPECT_EQ(RunShutdownSteps(parts), 0);
    const std::vector<std::string> expected = {
        "audit: Quellmark shutting down.", "windows closed", "hv off", "instrument deleted",
        "audit: Quellmark shut down."};
    EXPECT_EQ(recorder.steps, expected);
    EXPECT_FALSE(worker.IsStarted());
}

// A controller reading that a run's end left behind still reads the
// controller, and so does a display's reading that its window's close left
// behind: the instrument goes only once the readings are back; one still
// out past its bound leaves the instrument (and, before they close, the
// windows) alone, as a stuck worker does.
TEST(AppShutdownTest, TheInstrumentGoesOnlyOnceTheLateControllerReadingsAreBack) {
    struct Case {
        std::vector<bool> back; // each wait's answer
        int code;
        std::vector<std::string> steps;
    } cases[] = {
        {{true, true}, 0,
         {"audit: Quellmark shutting down.", "late readings waited 5000 ms", "windows closed",
          "late readings waited 5000 ms", "hv off", "instrument deleted", "audit: Quellmark shut down."}},
        {{false}, kWorkerStuckExitCode,
         {"audit: Quellmark shutting down.", "late readings waited 5000 ms", "hv off",
          "audit: Quellmark: the temperature controller did not answer; shut down without it."}},
        {{true, false}, kWorkerStuckExitCode,
         {"audit: Quellmark shutting down.", "late readings waited 5000 ms", "windows closed",
          "late readings waited 5000 ms", "hv off",
          "audit: Quellmark: the temperature controller did not answer; shut down without it."}},
    };
    for (const Case& c : cases) {
        TaskWorker worker;
        ASSERT_TRUE(worker.Start());
        CapturedDiagnostics diagnostics;
        Recorder recorder;
        ShutdownParts parts = recorder.Parts(&worker);
        size_t waits = 0;
        parts.endLateReadings = [&](std::chrono::milliseconds bound) {
            EXPECT_FALSE(worker.IsStarted()) << "the worker ends first";
            recorder.steps.push_back("late readings waited " + std::to_string(bound.count()) + " ms");
            return waits < c.back.size() && c.back[waits++];
        };
        const bool allBack = std::find(c.back.begin(), c.back.end(), false) == c.back.end();
        EXPECT_EQ(RunShutdownSteps(parts), c.code) << allBack;
        EXPECT_EQ(recorder.steps, c.steps) << c.back.size();
        EXPECT_EQ(diagnostics.lines.empty(), allBack) << c.back.size();
    }
}

TEST(AppShutdownTest, AWorkerPastItsBoundIsNotKilledAndTheProgramMustEnd) {
    auto worker = std::make_unique<TaskWorker>();
    ASSERT_TRUE(worker->Start());
    StuckTask task;
    ASSERT_TRUE(worker->RunTask(&task));
    ASSERT_TRUE(task.WaitEntered());

    CapturedDiagnostics diagnostics;
    Recorder recorder;
    ShutdownParts parts = recorder.Parts(worker.get());
    parts.doneBound = 50ms;
    EXPECT_EQ(RunShutdownSteps(parts), kWorkerStuckExitCode);
    // Warned, logged, the high voltages off; the instrument the worker may
    // still use is not deleted and no "shut down." is claimed.
    ASSERT_GE(recorder.steps.size(), 3u);
    EXPECT_EQ(recorder.steps[1].rfind("message: Warning! Data Acquisition still in Progress", 0), 0u);
    EXPECT_NE(std::find(recorder.steps.begin(), recorder.steps.end(), "hv off"),
              recorder.steps.end());
    EXPECT_EQ(std::find(recorder.steps.begin(), recorder.steps.end(), "instrument deleted"),
              recorder.steps.end());
    EXPECT_EQ(std::find(recorder.steps.begin(), recorder.steps.end(), "windows closed"),
              recorder.steps.end());
    EXPECT_EQ(std::find(recorder.steps.begin(), recorder.steps.end(),
                        "audit: Quellmark shut down."),
              recorder.steps.end());
    ASSERT_FALSE(diagnostics.lines.empty());
    EXPECT_NE(diagnostics.lines.back().find("has not ended 2000 ms"), std::string::npos);

    // The thread still runs; let it end so the test leaves nothing behind.
    task.Release();
    worker.reset();
}

} // namespace
