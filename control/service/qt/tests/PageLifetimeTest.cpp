// Closing a page, or the whole device window, while a long command runs:
// before it starts, while it raises its box, while the box is up, while it
// waits for the unit. A timer on the GUI thread measures that the thread is
// never held for more than 100 ms, and the program goes on.

#include "ServicePageTestSupport.h"

#include "service/qt/ChannelPageDlgs.h"
#include "service/qt/DetectorPageDlgs.h"
#include "service/qt/ServicePages.h"

#include "support/qt/GuiPresenter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace service::test {
namespace {

// How long the GUI thread may be held: 100 ms, times QM_TIMING_SLACK where
// the tests share a busy machine (script/test sets it). A close that waited
// for a command would hold it for the command's seconds.
int HeldBoundMs() {
    return 100 * std::max(1, qEnvironmentVariableIntValue("QM_TIMING_SLACK"));
}

// The longest time between two ticks of a 5 ms timer on the GUI thread.
class GuiWatch {
public:
    GuiWatch() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        m_worst = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 WorstMs() const { return m_worst; }

private:
    void Tick() {
        m_worst = std::max(m_worst, m_since.restart());
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_worst = 0;
};

// Runs the event loop (never waiting on the worker) until done, at most boundMs.
bool Spin(const std::function<bool()>& done, int boundMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < boundMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

enum class Moment { BeforeStart, RaisingBox, BoxUp, Waiting };

// The program's presenter, its boxes "shown" by a runner: each runs a loop
// of its own, as a real box does, until the test answers it.
class PageLifetime : public EmulatedServicePageTest {
protected:
    void SetUp() override {
        EmulatedServicePageTest::SetUp();
        gui.SetBoxRunner([this](unsigned, const QString&, const QString& text) {
            shown.push_back(text.toStdString());
            if (std::function<void()> then = std::exchange(onBox, nullptr))
                then();
            if (!holdBoxes)
                return IDOK;
            QEventLoop loop;
            boxLoop = &loop;
            loop.exec();
            boxLoop = nullptr;
            return IDOK;
        });
    }
    void AnswerBox() {
        if (boxLoop)
            boxLoop->quit();
    }
    bool SelfTestBoxShown() const {
        for (const std::string& text : shown)
            if (text == service::kSelfTestWaitText)
                return true;
        return false;
    }

    support::qt::GuiMessagePresenter gui;
    support::ScopedMessagePresenter installedGui{&gui};
    std::vector<std::string> shown;
    bool holdBoxes = false;
    QEventLoop* boxLoop = nullptr;
    std::function<void()> onBox; // runs as the next box comes up
    GuiWatch watch;
};

TEST_F(PageLifetime, ElectronicsPageClosedAtEachMomentOfItsSelfTest) {
    for (const Moment moment : {Moment::BeforeStart, Moment::RaisingBox, Moment::BoxUp, Moment::Waiting}) {
        SCOPED_TRACE(static_cast<int>(moment));
        Authorise();
        auto* opened = Open<CDevEUCommsDlg>(33);
        ASSERT_NE(opened, nullptr);
        QPointer<CDevEUCommsDlg> page(opened);
        shown.clear();
        holdBoxes = moment == Moment::BoxUp;
        std::atomic<bool> release{false};
        if (moment == Moment::BeforeStart) // the worker is still busy with something else
            thread->Worker().Post([&] {
                for (int i = 0; i < 5000 && !release; ++i)
                    std::this_thread::sleep_for(1ms);
            });
        watch.Start();
        page->SelfTestButton()->click();
        // The page says what runs, and a second test cannot be queued.
        EXPECT_FALSE(page->SelfTestButton()->isEnabled());
        EXPECT_FALSE(page->ResetButton()->isEnabled());
        ASSERT_NE(page->CommandStatus(), nullptr);
        EXPECT_EQ(page->CommandStatus()->text(), "Self test running...");

        bool deletedWhileBoxUp = false;
        switch (moment) {
        case Moment::BeforeStart:
            page->RequestClose();
            break;
        case Moment::RaisingBox:
            // The box is asked for while the GUI thread is busy elsewhere (the
            // test holds it); the page closes before the box comes up.
            std::this_thread::sleep_for(1500ms);
            page->RequestClose();
            // What piled up while the test held the thread is its own doing.
            QApplication::processEvents();
            watch.Start();
            break;
        case Moment::BoxUp:
            // Closed from inside the box's loop; the box is answered later.
            onBox = [&] {
                QTimer::singleShot(200, [&] { page->RequestClose(); });
                QTimer::singleShot(1500, [&] {
                    deletedWhileBoxUp = page.isNull();
                    AnswerBox();
                });
            };
            ASSERT_TRUE(Spin([&] { return SelfTestBoxShown() && !boxLoop; }));
            break;
        case Moment::Waiting:
            ASSERT_TRUE(Spin([&] { return SelfTestBoxShown(); }));
            Spin([] { return false; }, 500); // into the unit's 20 s wait
            page->RequestClose();
            break;
        }
        release = true;
        EXPECT_TRUE(Spin([&] { return page.isNull(); }, 30000)) << "the page goes once its test lets go";
        EXPECT_TRUE(form->Pages().empty());
        EXPECT_EQ(form->ClosingPages(), 0);
        if (moment == Moment::BoxUp) {
            EXPECT_TRUE(deletedWhileBoxUp);
        }
        if (moment == Moment::BeforeStart || moment == Moment::RaisingBox) {
            EXPECT_FALSE(SelfTestBoxShown()) << "no box for a closed page";
        }
        EXPECT_LT(watch.WorstMs(), HeldBoundMs()) << "the GUI thread was held";
        // The program goes on: the worker takes new work at once.
        std::atomic<bool> ran{false};
        thread->Worker().Post([&] { ran = true; });
        EXPECT_TRUE(Spin([&] { return ran.load(); }, 30000));
    }
}

TEST_F(PageLifetime, DeviceWindowClosedDuringASelfTest) {
    Authorise();
    QPointer<CDevEUCommsDlg> page(Open<CDevEUCommsDlg>(33));
    ASSERT_FALSE(page.isNull());
    QPointer<CDeviceFrame> frame(thread->Frame());
    watch.Start();
    page->SelfTestButton()->click();
    ASSERT_TRUE(Spin([&] { return SelfTestBoxShown(); }));
    Spin([] { return false; }, 300);
    thread->RequestClose();
    EXPECT_FALSE(thread->IsRunning()) << "gone for its user at once";
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(Spin([&] { return frame.isNull() && page.isNull(); }, 30000));
    EXPECT_LT(watch.WorstMs(), HeldBoundMs());
    // It opens again.
    thread->Open();
    EXPECT_TRUE(thread->IsRunning());
}

// The form's own sequences on devices that take their time.
class SlowDevices : public NoServiceDevices {
public:
    bool HasAcquire() override { return true; }
    bool InitialiseAcquire() override { return true; }
    bool CommsBusy() override { return true; }
};

TEST_F(PageLifetime, DeviceWindowClosedDuringTheResetOrTheCalibration) {
    for (const bool calibrate : {false, true}) {
        SCOPED_TRACE(calibrate);
        thread.reset();
        thread = std::make_unique<CDeviceThread>(support::SystemClock(), std::make_shared<SlowDevices>());
        thread->Open();
        form = thread->Form();
        QPointer<CDeviceFrame> frame(thread->Frame());
        gui.SetBoxRunner([](unsigned, const QString&, const QString&) { return IDYES; });
        watch.Start();
        if (calibrate)
            form->OnCalibrateZeroOffsets();
        else
            form->OnSystemReset();
        EXPECT_TRUE(form->SequenceRunning());
        EXPECT_FALSE(form->CommandStatus()->text().isEmpty());
        Spin([] { return false; }, 300);
        thread->RequestClose();
        EXPECT_FALSE(thread->IsRunning());
        EXPECT_TRUE(Spin([&] { return frame.isNull(); }, 30000));
        EXPECT_LT(watch.WorstMs(), HeldBoundMs());
    }
}

// Pictures of the pages to look at: the modulator page, and the
// electronics page while its self test runs.
TEST_F(PageLifetime, PicturesOfTheModulatorAndTheElectronicsPages) {
    Authorise();
    auto* pem = Open<CDevPEMDlg>(6);
    ASSERT_NE(pem, nullptr);
    pem->show();
    QApplication::processEvents();
    EXPECT_TRUE(pem->grab().save(QStringLiteral("pem-page.png")));
    // The module type is shown whole, from its start.
    QLineEdit* type = pem->ModuleTypeText();
    EXPECT_GE(type->width(), type->fontMetrics().horizontalAdvance(type->text()));
    EXPECT_EQ(type->cursorPosition(), 0);

    auto* comms = Open<CDevEUCommsDlg>(33);
    ASSERT_NE(comms, nullptr);
    comms->show();
    comms->SelfTestButton()->click();
    ASSERT_TRUE(Spin([&] { return SelfTestBoxShown(); }));
    QApplication::processEvents();
    EXPECT_TRUE(comms->grab().save(QStringLiteral("electronics-self-test.png")));
    comms->RequestClose();
    Spin([&] { return form->ClosingPages() == 0; }, 30000);
}

} // namespace
} // namespace service::test
