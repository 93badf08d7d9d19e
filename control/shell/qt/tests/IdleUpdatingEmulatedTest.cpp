// Idle updating on the emulated instrument (KORALSIM): the main frame's view
// runs the CD client's idle engine (client mode 4) on the task worker and
// shows its readings in a stand-in signal pane. A start request, a busy
// period and the live display pause it; the unlock restarts it after the
// restart delay. A "Time" axis reaches the pane in time order, and a single
// reading shows one value while the window goes on answering.

#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPView.h"

#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "support/MessageBox.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The signal pane's idle part: the CD channel, with a "Time" axis when
// asked. Each run's readings are checked against its template as they are
// shown: the template's values along "Time", in time order.
class CDSignalStandIn : public IdleSignalPane {
public:
    bool GetChannelSpec(DataStore& templ, int) override {
        templ.AddProperty("CircularDichroism -mdeg");
        if (timePoints > 0)
            templ.AddDimension(Dimension("Time", 0.01, 0.01 * timePoints, timePoints));
        current = &templ;
        firstOfRun = true;
        ++built;
        return true;
    }
    void ShowSignalValue(float value) override {
        if (firstOfRun && current) {
            firstOfRun = false;
            expected.clear();
            const int time = current->GetDimensionIndex("Time");
            const int count = time >= 0 ? current->dimensions[time].GetCount() : 1;
            current->SetCurrentProperty(0);
            for (int k = 0; k < count; ++k) {
                if (time >= 0)
                    current->SetDimensionPosition(time, k);
                expected.push_back(current->CurrentValue());
            }
            next = 0;
        }
        if (next < expected.size() && expected[next] != value)
            outOfOrder = true;
        ++next;
        shown.push_back(value);
    }
    int timePoints = 0;
    int built = 0;
    std::vector<float> shown;
    bool outOfOrder = false;

private:
    DataStore* current = nullptr;
    bool firstOfRun = false;
    std::vector<float> expected;
    size_t next = 0;
};

// The monochromator's part: where it stands, one wavelength.
class IdleMonoStandIn : public IdleMonoPane {
public:
    bool AddToTemplate(DataStore& templ) override {
        templ.AddDimension(Dimension("Wavelength", 300.0, 300.0, 1));
        return true;
    }
};

// A measurement's template for the start request: a short CD scan.
class ScanSignal : public SignalTemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int part, int direction) override {
        if (direction == TemplateStore && part != SignalTrailing)
            store.AddProperty("CircularDichroism -mdeg");
        return true;
    }
};
class ScanMono : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore)
            store.AddDimension(Dimension("Wavelength -iter", 310.0, 300.0, 2));
        return true;
    }
};

class IdleUpdatingOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(instrument.Ok()) << instrument.Error();
        ResetAcquireEvents();
        ResetProcessValues();
        CDCalibrationFactor = 10000.0;
        ASSERT_NE(g_DetectorChannel[4], nullptr);
        ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
        ASSERT_TRUE(worker.Start());
        frame = std::make_unique<CMainFrame>();
        view = frame->View();
        RunContext context;
        context.worker = &worker;
        context.document = &doc;
        context.dataFolder = instrument.Root() + "/My Data";
        context.tempFolder = instrument.Root() + "/tmpfolder";
        std::filesystem::create_directories(context.tempFolder);
        context.startViewerOnRun = false;
        view->SetRunContext(context);
        view->SetIdlePanes(IdlePanes{&signal, &mono, nullptr});
        TemplatePanes scan;
        scan.signal = &scanSignal;
        scan.mono = &scanMono;
        view->SetTemplatePanes(scan);
        SendPrivateMessage(view, WM_SEQUENCING_MODE, 0, 0);
    }
    void TearDown() override {
        frame.reset();
        worker.Quit();
        ResetAcquireEvents();
        ResetProcessValues();
    }

    bool WaitReadings(size_t count) {
        return QTest::qWaitFor([&] { return signal.shown.size() >= count; }, 30000);
    }
    bool WaitIdleGone() {
        return QTest::qWaitFor([&] { return !view->Idle().running && !view->HasClient(); }, 10000);
    }
    // Nothing more is shown for a while, and no idle run starts.
    void ExpectPaused(const char* why) {
        SCOPED_TRACE(why);
        ASSERT_TRUE(WaitIdleGone());
        const size_t before = signal.shown.size();
        QTest::qWait(400);
        EXPECT_EQ(signal.shown.size(), before);
        EXPECT_FALSE(view->Idle().running);
    }
    // A main-frame timer tick stops at the view while an idle run or a run
    // is on the worker.
    void ExpectTickHeldBack(const char* why) {
        SCOPED_TRACE(why);
        ASSERT_TRUE(view->Idle().running || view->IsRunActive());
        const int seen = view->TimerTicks();
        const int passed = view->TimerTicksPassed();
        SendPrivateMessage(view, WM_IDLE_TIMER, AppServices::kSlowTimerId, 0);
        EXPECT_EQ(view->TimerTicks(), seen + 1);
        EXPECT_EQ(view->TimerTicksPassed(), passed);
    }
    // Idle readings come again, but not before the restart delay from since.
    void ExpectRestarted(std::chrono::steady_clock::time_point since, const char* why) {
        SCOPED_TRACE(why);
        const size_t before = signal.shown.size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->Idle().running; }, 10000));
        EXPECT_GE(std::chrono::steady_clock::now() - since, IdleMonitor::kRestartDelay);
        ASSERT_TRUE(WaitReadings(before + 1));
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    scanharness::EmulatedInstrument instrument;
    TaskWorker worker;
    AppServices services;
    CZirvanXPDoc doc;
    CDSignalStandIn signal;
    IdleMonoStandIn mono;
    ScanSignal scanSignal;
    ScanMono scanMono;
    std::unique_ptr<CMainFrame> frame;
    CZirvanXPView* view = nullptr;
};

} // namespace

TEST_F(IdleUpdatingOnEmulator, ReadingsFollowEachOtherAndEveryLockPausesThem) {
    auto since = std::chrono::steady_clock::now();
    frame->IdleStartStopAction()->trigger();
    ASSERT_TRUE(view->Idle().updatesOn);
    ExpectRestarted(since, "switched on");
    ASSERT_TRUE(WaitReadings(3));
    EXPECT_EQ(view->ClientMode(), 4);
    for (float value : signal.shown)
        EXPECT_TRUE(std::isfinite(value)) << value;
    EXPECT_FALSE(signal.outOfOrder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Idle().running; }, 10000));
    ExpectTickHeldBack("idle run");

    // A start request: the idle run gives way to the measurement, and the
    // run's end brings idle updating back.
    PostPrivateMessage(view, WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRunActive(); }, 10000));
    EXPECT_EQ(view->ClientMode(), 0);
    EXPECT_FALSE(view->Idle().running);
    ExpectTickHeldBack("measurement run");
    size_t before = signal.shown.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() == 1 && !view->IsRunActive(); }, 60000));
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(signal.shown.size(), before) << "no idle reading during the run";
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    // The run's end unlocked the view: the restart waits out its delay
    // (counted from a moment the polling may have seen a little late).
    EXPECT_TRUE(view->IsIdleStartPending());
    ExpectRestarted(ended - 20ms, "after the run");
    // Between runs, with no idle run on the worker, ticks go on.
    view->StopIdleUpdates();
    ASSERT_TRUE(WaitIdleGone());
    const int passed = view->TimerTicksPassed();
    SendPrivateMessage(view, WM_IDLE_TIMER, AppServices::kSlowTimerId, 0);
    EXPECT_EQ(view->TimerTicksPassed(), passed + 1);
    view->StartIdleUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Idle().running; }, 10000));

    // A busy period, nested: only the end of the last one unlocks.
    services.BeginBusy();
    services.BeginBusy();
    EXPECT_TRUE(view->ControlsLocked());
    ExpectPaused("busy");
    services.EndBusy();
    EXPECT_TRUE(view->ControlsLocked());
    ExpectPaused("still busy");
    since = std::chrono::steady_clock::now();
    services.EndBusy();
    EXPECT_FALSE(view->ControlsLocked());
    ExpectRestarted(since, "busy period over");

    // A busy period ended at once: the idle start waits for the aborted
    // client to go instead of being lost, and a next run that was due
    // does not start sooner.
    services.BeginBusy();
    since = std::chrono::steady_clock::now();
    services.EndBusy();
    ExpectRestarted(since, "short busy period");

    // The live display: opened, idle updating goes off; closed, it comes back.
    SendPrivateMessage(view, WM_LIVE_DISPLAY_STATE, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->Idle().updatesOn; }, 2000));
    ExpectPaused("live display open");
    frame->UpdateIdleCommands();
    EXPECT_EQ(frame->IdleStartStopAction()->text(), QStringLiteral("Start"));
    since = std::chrono::steady_clock::now();
    SendPrivateMessage(view, WM_LIVE_DISPLAY_STATE, 0, 0);
    ExpectRestarted(since, "live display closed");
    // A scope that closes restarts idle updating afresh.
    since = std::chrono::steady_clock::now();
    SendPrivateMessage(view, WM_SCOPE_CLOSED, 0, 0);
    EXPECT_TRUE(view->Idle().updatesOn);
    ExpectRestarted(since, "scope closed");

    frame->IdleStartStopAction()->trigger();
    EXPECT_FALSE(view->Idle().updatesOn);
    ExpectPaused("switched off");
    EXPECT_FALSE(signal.outOfOrder);
}

TEST_F(IdleUpdatingOnEmulator, ATimeAxisReachesTheSignalPaneInTimeOrder) {
    signal.timePoints = 20;
    view->StartIdleUpdates();
    ASSERT_TRUE(WaitReadings(40));
    view->StopIdleUpdates();
    ASSERT_TRUE(WaitIdleGone());
    // Whole runs only, each one's readings as its template holds them.
    EXPECT_EQ(signal.shown.size() % 20, 0u);
    EXPECT_FALSE(signal.outOfOrder);
    int nonZero = 0;
    for (float value : signal.shown)
        nonZero += std::isfinite(value) && value != 0.0f ? 1 : 0;
    EXPECT_GT(nonZero, 0);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
}

TEST_F(IdleUpdatingOnEmulator, ASingleReadingShowsOneValueWhileTheWindowAnswers) {
    // A 1 ms timer stands for the window's work: it must go on ticking
    // while the reading runs.
    int ticksWhileReading = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (view->IsReadingOnce())
            ++ticksWhileReading;
    });
    ticker.start();
    PostPrivateMessage(view, WM_REQUEST_SIGNAL_READ, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsReadingOnce(); }, 5000));
    EXPECT_EQ(view->ClientMode(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsReadingOnce() && !view->HasClient(); }, 30000));
    ticker.stop();
    ASSERT_EQ(signal.shown.size(), 1u);
    EXPECT_TRUE(std::isfinite(signal.shown[0]));
    EXPECT_GT(ticksWhileReading, 0);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_FALSE(view->Idle().updatesOn);
}
