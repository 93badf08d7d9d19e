// Closing a page, or the whole device window, while a long command runs:
// before it starts, while it raises its box, while the box is up, while it
// waits for the unit. A timer on the GUI thread measures that the thread is
// never held for more than 100 ms, and the program goes on.

#include "ServicePageTestSupport.h"

#include "service/qt/ChannelPageDlgs.h"
#include "service/qt/DetectorPageDlgs.h"
#include "service/qt/SampleHandlingPages.h"
#include "service/qt/ServicePages.h"

#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/EmuSyringe.h"
#include "devices/Motor.h"
#include "devices/Titrators.h"
#include "shell/qt/SmartEdit.h"
#include "support/qt/GuiPresenter.h"

#include <QCheckBox>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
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
    int bound = 50 * std::max(1, qEnvironmentVariableIntValue("QM_TIMING_SLACK"));
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer stops every thread now and then for its own books, for
    // up to seconds on a busy machine; a close that waited for a command
    // would still hold the thread for the command's many seconds.
    bound *= 10;
#endif
    return bound;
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

// The please-wait box of the page is up.
bool PleaseWaitUp(QWidget& page) {
    for (CDevPleaseWaitDlg* box : page.findChildren<CDevPleaseWaitDlg*>())
        if (box->isVisible())
            return true;
    return false;
}

// The program's presenter, its boxes "shown" by a runner: each runs a loop
// of its own, as a real box does, until the test answers it.
class PageLifetime : public EmulatedServicePageTest {
protected:
    void SetUp() override {
        EmulatedServicePageTest::SetUp();
        gui.SetBoxRunner([this](unsigned style, const QString&, const QString& text) {
            shown.push_back(text.toStdString());
            if (std::function<void()> then = std::exchange(onBox, nullptr))
                then();
            // Questions (the close question of a page with a job) are answered Yes.
            const int answer = (style & 0x0F) == MB_YESNO || (style & 0x0F) == MB_YESNOCANCEL ? IDYES : IDOK;
            if (!holdBoxes)
                return answer;
            QEventLoop loop;
            boxLoop = &loop;
            loop.exec();
            boxLoop = nullptr;
            return answer;
        });
    }
    void AnswerBox() {
        if (boxLoop)
            boxLoop->quit();
    }
    bool Shown(const std::string& box) const {
        return std::find(shown.begin(), shown.end(), box) != shown.end();
    }
    bool SelfTestBoxShown() const { return Shown(service::kSelfTestWaitText); }

    // One long command of a page: the page, what readies and starts the
    // command, what the page says while it runs, the box it raises (a
    // message box by its text, or the please-wait box) and when it has
    // reached its wait.
    struct LongCommand {
        const char* name;
        int typeId;
        std::function<void(CDialogQel&)> prepare; // may be empty
        std::function<void(CDialogQel&)> start;
        std::string running;
        std::string box;      // the message box it raises; empty when none
        bool pleaseWait = false; // it raises the please-wait box instead
        std::function<bool(CDialogQel&)> reached; // it is in its wait; empty: at once
        std::vector<Moment> moments;
    };
    enum class Closing { Page, Window };

    // The page (or the whole window) closed at the moment of the command;
    // the GUI thread is never held, the page goes once the command lets go,
    // and the program goes on.
    void CloseDuring(const LongCommand& c, Moment moment, Closing closing) {
        SCOPED_TRACE(std::string(c.name) + ", moment " + std::to_string(static_cast<int>(moment)) +
                     (closing == Closing::Page ? ", page closed" : ", window closed"));
        if (!thread->IsRunning()) {
            thread->Open();
            form = thread->Form();
        }
        if (!form->PasswordRules().IsAuthorised())
            Authorise();
        QPointer<CDialogQel> page(form->OpenPageById(c.typeId));
        ASSERT_FALSE(page.isNull());
        Settle(*thread);
        if (c.prepare)
            c.prepare(*page);
        Settle(*thread);
        QPointer<CDeviceFrame> frame(thread->Frame());
        shown.clear();
        holdBoxes = moment == Moment::BoxUp && !c.box.empty();
        QObject scope; // ends the timers below with this run
        auto release = std::make_shared<std::atomic<bool>>(false);
        if (moment == Moment::BeforeStart) // the worker is still busy with something else
            thread->Worker().Post([release] {
                for (int i = 0; i < 5000 && !*release; ++i)
                    std::this_thread::sleep_for(1ms);
            });
        auto close = [&] {
            if (closing == Closing::Page) {
                if (page)
                    page->RequestClose();
            } else {
                thread->RequestClose();
            }
        };
        bool deletedWhileBoxUp = false;
        watch.Start();
        c.start(*page);
        switch (moment) {
        case Moment::BeforeStart:
            close();
            break;
        case Moment::RaisingBox:
            // The box is asked for while the GUI thread is busy elsewhere (the
            // test holds it); the page closes before the box comes up.
            std::this_thread::sleep_for(1500ms);
            close();
            QApplication::processEvents();
            watch.Start();
            break;
        case Moment::BoxUp:
            if (c.pleaseWait) {
                ASSERT_TRUE(Spin([&] { return page && PleaseWaitUp(*page); }));
                close();
                break;
            }
            // Closed from inside the box's loop; the box is answered later.
            onBox = [&] {
                QTimer::singleShot(200, &scope, close);
                QTimer::singleShot(1500, &scope, [&] {
                    deletedWhileBoxUp = page.isNull();
                    AnswerBox();
                });
            };
            ASSERT_TRUE(Spin([&] { return Shown(c.box) && !boxLoop; }));
            break;
        case Moment::Waiting:
            ASSERT_TRUE(Spin([&] { return !c.reached || c.reached(*page); }));
            Spin([] { return false; }, 200); // into the wait
            // The page says what runs, and its other commands wait.
            EXPECT_EQ(page->RunningText(), c.running);
            if (QLabel* status = page->CommandStatus()) {
                EXPECT_EQ(status->text().toStdString(), c.running);
            }
            if (closing == Closing::Page) { // a picture to look at, the test's own hold
                page->grab().save(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                  QStringLiteral("-running.png"));
                watch.Start();
            }
            close();
            break;
        }
        *release = true;
        EXPECT_TRUE(Spin([&] { return page.isNull(); }, 30000)) << "the page goes once its command lets go";
        if (closing == Closing::Window) {
            // A window whose page had a job stayed while the page asked its
            // question; closed again, it goes.
            EXPECT_TRUE(Spin(
                [&] {
                    if (thread->IsRunning())
                        thread->RequestClose();
                    return frame.isNull();
                },
                30000));
        } else {
            EXPECT_TRUE(form->Pages().empty());
            EXPECT_EQ(form->ClosingPages(), 0);
        }
        if (moment == Moment::BoxUp && !c.box.empty()) {
            EXPECT_TRUE(deletedWhileBoxUp);
        }
        if ((moment == Moment::BeforeStart || moment == Moment::RaisingBox) && !c.box.empty()) {
            EXPECT_FALSE(Shown(c.box)) << "no box for a closed page";
        }
        EXPECT_LT(watch.WorstMs(), HeldBoundMs()) << "the GUI thread was held";
        // The program goes on: the worker takes new work at once.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        thread->Worker().Post([ran] { *ran = true; });
        EXPECT_TRUE(Spin([&] { return ran->load(); }, 30000));
    }
    void CloseAtEachMoment(const std::vector<LongCommand>& commands) {
        for (const LongCommand& c : commands)
            for (const Moment moment : c.moments)
                for (const Closing closing : {Closing::Page, Closing::Window}) {
                    CloseDuring(c, moment, closing);
                    if (HasFatalFailure())
                        return;
                    if (after)
                        after();
                }
    }

    support::qt::GuiMessagePresenter gui;
    support::ScopedMessagePresenter installedGui{&gui};
    std::vector<std::string> shown;
    bool holdBoxes = false;
    QEventLoop* boxLoop = nullptr;
    std::function<void()> onBox; // runs as the next box comes up
    std::function<void()> after; // runs after each close (the devices settle)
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

CDevEUMotorDlg& MotorPage(CDialogQel& page) {
    return static_cast<CDevEUMotorDlg&>(page);
}

TEST_F(PageLifetime, MotorPageClosedAtEachMomentOfHomingMovesAndTheFlashSave) {
    Motor* motor = g_MotorByNumber[3];
    ASSERT_NE(motor, nullptr);
    auto idle = [motor] { return Spin([motor] { return !motor->IsBusy(); }, 60000); };
    after = idle;
    // Far from zero, so that homing takes its time.
    auto awayFromZero = [motor, idle](CDialogQel&) {
        idle();
        motor->MoveTo(8000);
        idle();
    };
    auto move = [motor](CDialogQel& page) {
        uint32_t target = 0;
        motor->GetTargetPosition(&target);
        MotorPage(page).PositionEdit()->SetDoubleValue(target > 4000 ? 0 : 8000);
        MotorPage(page).MoveButton()->click();
    };
    auto unlock = [this](CDialogQel& page) {
        MotorPage(page).LockBox()->setChecked(false);
        Settle(*thread);
    };
    using M = Moment;
    CloseAtEachMoment({
        {"homing", 21, awayFromZero, [](CDialogQel& page) { MotorPage(page).ZeroButton()->click(); },
         "Homing the motor...", "", true, [](CDialogQel& page) { return PleaseWaitUp(page); },
         {M::BeforeStart, M::BoxUp, M::Waiting}},
        {"move", 21, {}, move, "Moving the motor...", "", false,
         [](CDialogQel& page) { return !MotorPage(page).MoveButton()->isEnabled(); },
         {M::BeforeStart, M::Waiting}},
        {"flash save", 21, unlock, [](CDialogQel& page) { MotorPage(page).SaveFlashButton()->click(); },
         "Saving to FLASH...", service::kFlashWaitText, false,
         [this](CDialogQel&) { return Shown(service::kFlashWaitText); },
         {M::BeforeStart, M::RaisingBox, M::BoxUp, M::Waiting}},
    });
}

// The emulated titrator whose syringes stay busy after a move while the
// test holds them.
class HeldSyringe : public EmuSyringe {
public:
    HeldSyringe(const std::string& address, std::atomic<bool>& held) : EmuSyringe(address), m_held(held) {}
    ResultCode GetStatus(uint32_t* busy) override {
        if (busy)
            *busy = m_held ? Syringe::kPlungerBusy : 0;
        return 0;
    }

private:
    std::atomic<bool>& m_held;
};

class HeldTitrator : public EmuTitrator {
public:
    explicit HeldTitrator(std::atomic<bool>& held) : m_held(held) {}
    bool Initialise() override {
        if (m_connected)
            return true;
        return StartSyringes(2, [this](size_t index) -> std::unique_ptr<Syringe> {
            return std::make_unique<HeldSyringe>(index == 0 ? "aB" : "aC", m_held);
        });
    }

private:
    std::atomic<bool>& m_held;
};

// The titrator page on that titrator.
class TitratorLifetime : public PageLifetime {
protected:
    void SetUp() override {
        PageLifetime::SetUp();
        ASSERT_TRUE(titrator.Initialise());
        thread->SetPageFactory([this](int typeId, const QString& title, CDeviceForm* owner) -> CDialogQel* {
            if (typeId == 15)
                return new CDevTitratorDlg(title, owner, &titrator);
            return CreateServicePage(typeId, title, owner);
        });
        after = [this] { held = false; };
    }
    void TearDown() override {
        thread.reset(); // the pages go before the titrator
        PageLifetime::TearDown();
    }

    std::atomic<bool> held{false};
    HeldTitrator titrator{held};
};

CDevTitratorDlg& TitratorPage(CDialogQel& page) {
    return static_cast<CDevTitratorDlg&>(page);
}

TEST_F(TitratorLifetime, PageClosedAtEachMomentOfAJobAndOfTheReset) {
    auto pickup = [this](CDialogQel& page) {
        held = true;
        TitratorPage(page).VolumeEdit()->SetDoubleValue(0.25);
        TitratorPage(page).Button(service::TitratorCommand::Pickup)->click();
    };
    using M = Moment;
    CloseAtEachMoment({
        {"pick-up job", 15, {}, pickup, "Pick-up running...", "", false,
         [](CDialogQel& page) { return TitratorPage(page).PageModel().State().jobRunning; },
         {M::BeforeStart, M::Waiting}},
        {"reset", 15, {}, [](CDialogQel& page) { TitratorPage(page).ResetButton()->click(); },
         service::kTitratorResetRunning, "", false, {}, {M::BeforeStart, M::Waiting}},
    });
}

// The zero-offset calibration of the form on devices that take their time:
// the window closed before it starts, while its please-wait box is up and
// while it waits goes at once, and the calibration goes on to its end.
TEST_F(PageLifetime, DeviceWindowClosedAtEachMomentOfTheCalibration) {
    thread.reset();
    thread = std::make_unique<CDeviceThread>(support::SystemClock(), std::make_shared<SlowDevices>());
    for (const Moment moment : {Moment::BeforeStart, Moment::BoxUp, Moment::Waiting}) {
        SCOPED_TRACE(static_cast<int>(moment));
        thread->Open();
        form = thread->Form();
        QPointer<CDeviceFrame> frame(thread->Frame());
        auto release = std::make_shared<std::atomic<bool>>(false);
        if (moment == Moment::BeforeStart)
            thread->Worker().Post([release] {
                for (int i = 0; i < 5000 && !*release; ++i)
                    std::this_thread::sleep_for(1ms);
            });
        auto pleaseWait = [&] { return frame && PleaseWaitUp(*frame); };
        watch.Start();
        form->OnCalibrateZeroOffsets();
        EXPECT_TRUE(form->SequenceRunning());
        EXPECT_EQ(form->CommandStatus()->text(), "Calibrating the zero offsets...");
        if (moment != Moment::BeforeStart) {
            ASSERT_TRUE(Spin(pleaseWait));
            if (moment == Moment::Waiting)
                Spin([] { return false; }, 1500); // past the first second, into the next wait
        }
        thread->RequestClose();
        EXPECT_FALSE(thread->IsRunning());
        *release = true;
        EXPECT_TRUE(Spin([&] { return frame.isNull(); }, 30000));
        EXPECT_LT(watch.WorstMs(), HeldBoundMs());
        // The calibration goes on to its end without the window.
        EXPECT_TRUE(Spin([&] { return !thread->SequenceRunning(); }, 30000));
        auto ran = std::make_shared<std::atomic<bool>>(false);
        thread->Worker().Post([ran] { *ran = true; });
        EXPECT_TRUE(Spin([&] { return ran->load(); }, 30000));
    }
}

// A long test acquisition (minutes of samples) cancelled by closing its page
// at several moments: the card's acquisition is stopped, the GUI thread is
// never held, and the next acquisition on the unit runs at once.
TEST_F(PageLifetime, AcquisitionPageClosedDuringALongAcquisitionStopsTheCard) {
    for (const int afterMs : {0, 300, 1500}) {
        SCOPED_TRACE(afterMs);
        Authorise();
        QPointer<CDevAcqtestDlg> page(Open<CDevAcqtestDlg>(36));
        ASSERT_FALSE(page.isNull());
        shown.clear();
        page->ChannelRadio(0)->setChecked(true);
        page->RepeatsEdit()->SetIntValue(1);
        page->SamplesEdit()->SetIntValue(1000000); // the most the page takes: 25 s at 25 us
        watch.Start();
        page->AcquireButton()->click();
        if (afterMs > 0) {
            ASSERT_TRUE(Spin([&] { return g_Acquire->IsAcquiring(); }));
            Spin([] { return false; }, afterMs);
        }
        page->RequestClose();
        EXPECT_TRUE(Spin([&] { return page.isNull(); }, 30000));
        EXPECT_LT(watch.WorstMs(), HeldBoundMs()) << "the GUI thread was held";
        Settle(*thread);
        EXPECT_FALSE(g_Acquire->IsAcquiring()) << "the card still acquires";

        // The next acquisition runs and answers, without a busy unit's box.
        QPointer<CDevAcqtestDlg> next(Open<CDevAcqtestDlg>(36));
        ASSERT_FALSE(next.isNull());
        next->RepeatsEdit()->SetIntValue(1);
        next->SamplesEdit()->SetIntValue(50);
        next->AcquireButton()->click();
        EXPECT_TRUE(Spin([&] { return next->AcquireButton()->isEnabled() && thread->Worker().Pending() == 0; },
                         30000));
        Settle(*thread);
        EXPECT_TRUE(shown.empty()) << shown.front();
        EXPECT_FALSE(g_Acquire->IsAcquiring());
        next->RequestClose();
        EXPECT_TRUE(Spin([&] { return next.isNull(); }, 30000));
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
