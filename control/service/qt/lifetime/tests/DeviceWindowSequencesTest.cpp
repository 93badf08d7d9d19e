// The device window's two instrument-wide sequences (System Reset and
// Calibrate Zero Offsets) when the window is closed while they run: the
// sequence goes on with every wait at its full length, the main window
// stays busy and says what runs, the boxes of its end still come, and the
// next sequence runs. The program's end is the one thing that cuts it.

#include "service/qt/ChannelPageDlgs.h"
#include "service/qt/DeviceThread.h"
#include "service/qt/DialogQel.h"

#include "../../../tests/ServiceFakes.h"

#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QPointer>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using service::test::FakeServiceDevices;

namespace {

// A clock that runs at once up to a hold point and stands still there: a
// sleep that would pass the hold returns after a short real pause with the
// time at the hold, so the worker's stop-aware waits stay where the test
// put them (and still see a stop) until the hold moves on.
class HeldClock : public support::Clock {
public:
    static constexpr TimePoint kStart{std::chrono::hours(1)};

    TimePoint Now() override {
        std::lock_guard lock(m_lock);
        return m_now;
    }
    void Sleep(Duration d) override {
        std::unique_lock lock(m_lock);
        const TimePoint target = m_now + d;
        if (target <= m_hold) {
            m_now = target;
            return;
        }
        m_now = std::max(m_now, m_hold);
        m_moved.wait_for(lock, 5ms);
    }
    // Time stops at kStart + offset.
    void HoldAt(Duration offset) {
        std::lock_guard lock(m_lock);
        m_hold = kStart + offset;
        m_moved.notify_all();
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_hold = TimePoint::max();
        m_moved.notify_all();
    }
    Duration Elapsed() {
        std::lock_guard lock(m_lock);
        return std::chrono::duration_cast<Duration>(m_now - kStart);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_moved;
    TimePoint m_now = kStart;
    TimePoint m_hold = TimePoint::max();
};

// Runs the event loop, never waiting on the worker, until done (at most 30 s).
bool Spin(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// A task that holds the worker until it is let go, so that what is posted
// after it is still queued.
class WorkerGate {
public:
    void Close(service::ServiceWorker& worker) {
        worker.Post([this] {
            std::unique_lock lock(m_lock);
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        });
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void Open() {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

enum class Sequence { Reset, Calibration };

struct CloseCase {
    const char* name;
    Sequence sequence;
    std::optional<std::chrono::milliseconds> closeAt; // none: while still queued
    int busyAnswers = 0; // the electronics' or the acquisition's busy answers
    ResultCode zeroResult = 0;
};

class DeviceWindowSequences : public ::testing::Test {
protected:
    void SetUp() override {
        main.statusBar()->showMessage(QStringLiteral("Ready"));
        app.SetMainWindow(&main);
    }
    void TearDown() override {
        gate->Open();
        clock->Release();
        thread.reset();
        app.SetMainWindow(nullptr);
    }
    // A device window of its own, on a clock and devices of its own.
    void Make(const CloseCase& c) {
        if (thread) {
            gate->Open();
            clock->Release();
            thread.reset();
        }
        clock = std::make_unique<HeldClock>();
        gate = std::make_unique<WorkerGate>();
        devices = std::make_shared<FakeServiceDevices>(clock.get());
        devices->commsBusyAnswers = c.sequence == Sequence::Reset ? c.busyAnswers : 0;
        devices->acquireBusyAnswers = c.sequence == Sequence::Calibration ? c.busyAnswers : 0;
        devices->zeroResult = c.zeroResult;
        auto store = std::make_shared<service::test::MapPasswordStore>();
        store->hashes.password = support::HashServicePassword("Secret1");
        thread = std::make_unique<CDeviceThread>(*clock, devices, store);
    }
    // Asks for the sequence in the open window and says Yes.
    void Run(Sequence sequence) {
        boxes.QueueAnswer(IDYES);
        if (sequence == Sequence::Reset)
            thread->Form()->OnSystemReset();
        else
            thread->Form()->OnCalibrateZeroOffsets();
    }
    std::string Status() const { return main.statusBar()->currentMessage().toStdString(); }
    // When the call was made (the first of that name), from the clock's start.
    std::optional<std::chrono::milliseconds> TimeOf(const std::string& call) const {
        for (size_t i = 0; i < devices->calls.size() && i < devices->callTimes.size(); ++i)
            if (devices->calls[i] == call)
                return std::chrono::duration_cast<std::chrono::milliseconds>(devices->callTimes[i] -
                                                                             HeldClock::kStart);
        return std::nullopt;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    AppServices app;
    QMainWindow main;
    std::unique_ptr<HeldClock> clock = std::make_unique<HeldClock>();
    std::unique_ptr<WorkerGate> gate = std::make_unique<WorkerGate>();
    std::shared_ptr<FakeServiceDevices> devices;
    std::unique_ptr<CDeviceThread> thread;
};

} // namespace

TEST_F(DeviceWindowSequences, AClosedWindowLetsTheSequenceFinishItsSteps) {
    static const char kReset[] = "System reset running...";
    static const char kCalibrating[] = "Calibrating the zero offsets...";
    const CloseCase cases[] = {
        {"reset queued", Sequence::Reset, std::nullopt},
        {"reset in the pause", Sequence::Reset, 9000ms},
        {"reset while the electronics are busy", Sequence::Reset, 60700ms, 3},
        {"reset in the last wait", Sequence::Reset, 61700ms, 3},
        {"reset whose electronics stay busy", Sequence::Reset, 9000ms, -1},
        {"calibration queued", Sequence::Calibration, std::nullopt},
        {"calibration before the command", Sequence::Calibration, 500ms},
        {"calibration settling", Sequence::Calibration, 1700ms},
        {"calibration while the acquisition is busy", Sequence::Calibration, 6200ms, 3},
        {"calibration refused by the unit", Sequence::Calibration, 500ms, 0, 0x10000005},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool reset = c.sequence == Sequence::Reset;
        const std::string what = reset ? kReset : kCalibrating;
        Make(c);
        boxes.Clear();
        thread->Open();
        QPointer<CDeviceFrame> frame(thread->Frame());
        if (c.closeAt) {
            clock->HoldAt(*c.closeAt);
        } else {
            gate->Close(thread->Worker());
        }
        Run(c.sequence);
        ASSERT_TRUE(thread->Form()->SequenceRunning());
        if (c.closeAt) {
            ASSERT_TRUE(Spin([&] { return clock->Elapsed() == *c.closeAt; }));
        }

        thread->RequestClose();
        EXPECT_FALSE(thread->IsRunning());
        // The window goes at once; the sequence goes on, and the main window
        // says so and keeps its controls locked.
        EXPECT_TRUE(Spin([&] { return frame.isNull(); }));
        EXPECT_EQ(app.BusyCount(), 1);
        EXPECT_EQ(Status(), what);
        EXPECT_EQ(thread->Activity(), what) << "what the main window's Acquire and Exit hear";
        if (!reset && c.closeAt && *c.closeAt > 1000ms && !c.zeroResult) {
            EXPECT_EQ(devices->hv[1], 0.0) << "the voltage stays off while the offsets settle";
        }

        gate->Open();
        clock->Release();
        ASSERT_TRUE(Spin([&] { return app.BusyCount() == 0; }));
        EXPECT_EQ(Status(), "Ready");
        EXPECT_FALSE(thread->SequenceRunning());
        EXPECT_EQ(thread->Activity(), "");
        const auto question = reset ? service::kResetQuestion : service::kCalibrateQuestion;
        if (reset) {
            ASSERT_TRUE(TimeOf("SystemReset"));
            const auto full = c.busyAnswers < 0
                                  ? service::kResetPause + service::kResetBusyBound
                                  : service::kResetPause + (c.busyAnswers + 1) * 500ms;
            EXPECT_EQ(clock->Elapsed(), full) << "every wait ran its whole length";
            if (c.busyAnswers < 0)
                EXPECT_EQ(Texts(), (std::vector<std::string>{question, service::kResetErrorText}));
            else
                EXPECT_EQ(Texts(), std::vector<std::string>{question});
        } else if (c.zeroResult) {
            EXPECT_EQ(devices->hv[1], 0.0);
            const std::vector<std::string> expected{question, service::ZeroingFailedText(""),
                                                    service::kCalibrateFailedText};
            const std::vector<std::string> texts = Texts();
            ASSERT_EQ(texts.size(), 3u);
            EXPECT_EQ(texts[0], expected[0]);
            EXPECT_EQ(texts[1].substr(0, 40), expected[1].substr(0, 40))
                << "the unit's refusal reaches the user";
            EXPECT_EQ(texts[2], expected[2]);
        } else {
            const auto zero = TimeOf("CalibrateZeroOffsets");
            const auto back = TimeOf("SetHV 1 500");
            ASSERT_TRUE(zero && back);
            EXPECT_EQ(*zero, 1000ms);
            EXPECT_GE(*back, *zero + 5000ms + c.busyAnswers * 500ms)
                << "the voltage comes back only after the offsets settled";
            for (int ch = 1; ch <= 5; ++ch)
                EXPECT_EQ(devices->hv[ch], 400.0 + 100 * ch) << ch;
            EXPECT_EQ(Texts(), std::vector<std::string>{question});
            EXPECT_EQ(thread->SavedHV()[5], 900.0f);
        }

        // The next sequence runs, in a window opened again.
        const int commands = devices->CountOf(reset ? "SystemReset" : "CalibrateZeroOffsets");
        thread->Open();
        EXPECT_FALSE(thread->Form()->SequenceRunning());
        Run(c.sequence);
        ASSERT_TRUE(
            Spin([&] { return app.BusyCount() == 0 && !thread->Form()->SequenceRunning(); }));
        EXPECT_EQ(devices->CountOf(reset ? "SystemReset" : "CalibrateZeroOffsets"), commands + 1);
    }
}

// A window opened again while the sequence still runs shows it, and takes
// no second one.
TEST_F(DeviceWindowSequences, AWindowOpenedAgainShowsTheSequenceStillRunning) {
    Make({"", Sequence::Reset, 9000ms});
    thread->Open();
    QPointer<CDeviceFrame> frame(thread->Frame());
    clock->HoldAt(9000ms);
    Run(Sequence::Reset);
    ASSERT_TRUE(Spin([&] { return clock->Elapsed() == 9000ms; }));
    thread->RequestClose();
    ASSERT_TRUE(Spin([&] { return frame.isNull(); }));
    thread->Open();
    CDeviceForm* form = thread->Form();
    EXPECT_TRUE(form->SequenceRunning());
    EXPECT_EQ(form->CommandStatus()->text().toStdString(), "System reset running...");
    form->OnSystemReset(); // nothing: one runs
    form->OnCalibrateZeroOffsets();
    EXPECT_EQ(boxes.Count(), 1u);
    // A menu's status tips pass over the main window's status bar and clear
    // it as the menu closes: the sequence's text comes back.
    const auto tip = [&](const char* text) {
        QStatusTipEvent event{QString::fromLatin1(text)};
        QApplication::sendEvent(&main, &event);
    };
    tip("Opens a file");
    tip("");
    EXPECT_EQ(Status(), "System reset running...");
    tip("Opens a file");
    clock->Release();
    ASSERT_TRUE(Spin([&] { return app.BusyCount() == 0; }));
    tip("");
    EXPECT_EQ(Status(), "Ready") << "the text before the sequence once it has ended";
    EXPECT_FALSE(form->SequenceRunning());
    EXPECT_TRUE(form->CommandStatus()->text().isEmpty());
    EXPECT_EQ(devices->CountOf("SystemReset"), 1);
}

// The program's end is the one thing that cuts a sequence short: the
// voltages go back, the main window is no longer busy, and nothing waits for
// the rest of the pause.
TEST_F(DeviceWindowSequences, TheProgramsEndCutsTheSequence) {
    for (const Sequence sequence : {Sequence::Reset, Sequence::Calibration}) {
        Make({"", sequence, 1700ms});
        thread->Open();
        clock->HoldAt(1700ms);
        Run(sequence);
        ASSERT_TRUE(Spin([&] { return clock->Elapsed() == 1700ms; }));
        thread->RequestClose();
        QApplication::processEvents();
        thread.reset();
        EXPECT_EQ(app.BusyCount(), 0);
        EXPECT_EQ(Status(), "Ready");
        EXPECT_EQ(devices->hv[1], 500.0);
    }
}

// The electronics page's System Reset is the window's too: the page (or the
// window) closed at any moment of it leaves the reset to run the page's
// steps to their end, with the main window busy and its Acquire refused
// meanwhile, and the end's box still comes.
TEST_F(DeviceWindowSequences, TheElectronicsPagesResetRunsToItsEndWhenThePageCloses) {
    static const char kReset[] = "System reset running...";
    struct PageCase {
        const char* name;
        std::optional<std::chrono::milliseconds> closeAt; // none: while still queued
        int busyAnswers = 0;
        ResultCode resetResult = 0;
        bool closeWindow = false;
    };
    const PageCase cases[] = {
        {"queued", std::nullopt},
        {"after the command", 500ms},
        {"in the unit's pause", 9000ms},
        {"while the unit is busy", 21200ms, 3},
        {"a unit that stays busy", 9000ms, -1},
        {"a reset not sent", 500ms, 0, 0x10000005},
        {"the window closed in the pause", 9000ms, 0, 0, true},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Make({c.name, Sequence::Reset, std::nullopt, c.busyAnswers});
        devices->resetResult = c.resetResult;
        boxes.Clear();
        thread->Open();
        std::string typed = "Secret1";
        ASSERT_TRUE(thread->Form()->PasswordRules().Enter(typed));
        QPointer<CDialogQel> page(thread->Form()->OpenPageById(33));
        ASSERT_FALSE(page.isNull());
        auto* comms = qobject_cast<CDevEUCommsDlg*>(page.data());
        ASSERT_NE(comms, nullptr);
        ASSERT_TRUE(Spin([&] { return thread->Worker().Pending() == 0 && comms->ResetButton()->isEnabled(); }));
        QPointer<CDeviceFrame> frame(thread->Frame());
        if (c.closeAt)
            clock->HoldAt(*c.closeAt);
        else
            gate->Close(thread->Worker());

        boxes.QueueAnswer(IDYES);
        comms->ResetButton()->click();
        EXPECT_EQ(thread->Activity(), kReset);
        EXPECT_EQ(comms->CommandStatus()->text().toStdString(), kReset);
        EXPECT_FALSE(comms->ResetButton()->isEnabled()) << "one reset at a time";
        if (c.closeAt) {
            ASSERT_TRUE(Spin([&] { return clock->Elapsed() == *c.closeAt; }));
        }
        if (c.closeWindow)
            thread->RequestClose();
        else
            page->RequestClose();
        EXPECT_TRUE(Spin([&] { return page.isNull(); }));
        if (c.closeWindow) {
            EXPECT_TRUE(Spin([&] { return frame.isNull(); }));
        }
        EXPECT_EQ(app.BusyCount(), 1) << "the main window's controls stay locked";
        EXPECT_EQ(thread->Activity(), kReset) << "what the main window's Acquire and Exit hear";
        EXPECT_EQ(Status(), kReset);

        gate->Open();
        clock->Release();
        ASSERT_TRUE(Spin([&] { return app.BusyCount() == 0; }));
        EXPECT_EQ(thread->Activity(), "");
        EXPECT_EQ(Status(), "Ready");
        EXPECT_EQ(devices->CountOf("SystemReset"), 1);
        std::vector<std::string> expected{service::kResetAskText};
        std::chrono::milliseconds full = service::kPageResetSent;
        if (c.resetResult) {
            expected.push_back(service::kResetSendFailedText);
        } else {
            full += service::kPageResetPause +
                    (c.busyAnswers < 0 ? service::kPageResetBusyBound : c.busyAnswers * 500ms);
        }
        EXPECT_EQ(clock->Elapsed(), full) << "every wait ran its whole length";
        EXPECT_EQ(Texts(), expected);
    }
}
