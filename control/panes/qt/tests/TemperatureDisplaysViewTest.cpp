// The panes' temperature displays at rest: the temperature pane, the K-SHU
// page and the E-SHU page follow their device's temperature through the
// display poll, keep none of the refresh lists' timers running, are held
// back while the program is busy or a run holds the devices, and repaint
// only when the text they show changes. A device that stops answering holds
// no window: the displays read their devices on the displays' worker and say
// that the device does not answer. What a round reads is shown at the next
// poll: a round wakes the window for nothing.

#include "panes/qt/DisplayPoll.h"
#include "panes/qt/KSHUWin.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/TcuWin.h"

#include "devices/vCirculator.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"

#include "../../tests/FakeKshu.h"
#include "acquisition/LateControllerReadings.h"
#include "../../tests/FakeShuDevices.h"
#include "panes/DisplayReading.h"
#include "shell/ProgramHost.h"
#include "shell/qt/AppServices.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include "DeviceGate.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// How long a poll round may hold the GUI thread: 50 ms, times
// QM_TIMING_SLACK where the tests share a busy machine. A round that read a
// silent device would take the driver's seconds.
std::chrono::milliseconds HeldBound() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    const int factor = slack ? std::max(1, std::atoi(slack)) : 1;
    return std::chrono::milliseconds(50 * factor);
}

// Every device reading passes here.
using ReadingGate = panestest::DeviceGate;

// A main form view whose refreshes may be held back (a run on the worker).
class HoldingView : public QWidget, public ViewHost {
public:
    bool holds = false;
    bool IsRunActive() const override { return false; }
    bool RefreshesPass() const override { return !holds; }
    int SequencingMode() const override { return 0; }
    void LockControls() override {}
    void UnlockControls() override {}
    std::string TempFolder() const override { return {}; }
};

// One display on its device: made shown, told a temperature, read back.
struct Display {
    const char* name;
    std::function<QWidget*()> make;      // the display, shown
    std::function<void(float)> set;      // the device's temperature
    std::function<QWidget*()> text;      // the control that shows it
    std::function<QString(float)> shown; // the text for a temperature
    std::function<WindowPaneHost&()> host;
    std::function<QWidget*()> beside;    // a control of the display apart from it
    std::function<bool()> readingOut;    // its device reading is out
};

QString TextOf(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return {};
}

class TemperatureDisplays : public ::testing::Test {
protected:
    void SetUp() override {
        // The temperature pane reads its default dimension from the configuration.
        ASSERT_TRUE(QDir().mkpath(m_root.filePath("Config/Dimensions")));
        QFile defaults(m_root.filePath("Config/Dimensions/Temperature.conf"));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write("Temperature -noovw -ramp 1.00 -set\n3\n10,15,20\n");
        defaults.close();
        m_oldQuellDir = qgetenv("QuellDir");
        qputenv("QuellDir", QFile::encodeName(m_root.path()));
        m_eshuDevices.ssc = &m_ssc;
        m_circulator.beforeRead = [this] { m_gate.Pass(); };
        m_kshu.beforeRead = [this] { m_gate.Pass(); };
        m_ssc.beforeRead = [this] { m_gate.Pass(); };
    }
    void TearDown() override {
        m_gate.Open();
        m_shown.clear();
        // A reading still out when its display went ends before its device.
        EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
        qputenv("QuellDir", m_oldQuellDir);
    }

    std::vector<Display> Displays() {
        const auto twoPlaces = [](float t) { return QString::number(double(t), 'f', 2); };
        const auto onePlace = [](float t) { return QString::number(double(t), 'f', 1); };
        return {
            {"temperature pane",
             [this] {
                 auto pane = std::make_unique<CTCUWin>(&m_circulator, nullptr);
                 m_tcu = pane.get();
                 return Keep(std::move(pane));
             },
             [this](float t) { m_circulator.temperature = t; },
             [this] { return static_cast<QWidget*>(m_tcu->TemperatureEdit()); }, twoPlaces,
             [this]() -> WindowPaneHost& { return m_tcu->Host(); },
             [this] { return static_cast<QWidget*>(m_tcu->SettingsButton()); },
             [this] { return m_tcu->Model().ReadingOut(); }},
            {"K-SHU page",
             [this] {
                 auto page = std::make_unique<CKSHUWin>(&m_kshu, nullptr, m_root.path().toStdString());
                 EXPECT_TRUE(page->Create(KshuPaneModel::kPageId, nullptr));
                 page->OnPageActivated(1);
                 m_kshuPage = page.get();
                 return Keep(std::move(page));
             },
             [this](float t) { m_kshu.temperature = t; },
             [this] { return static_cast<QWidget*>(m_kshuPage->TemperatureEdit()); }, onePlace,
             [this]() -> WindowPaneHost& { return m_kshuPage->Host(); },
             [this] { return static_cast<QWidget*>(m_kshuPage->SetupButton()); },
             [this] { return m_kshuPage->Model().ReadingOut(); }},
            {"E-SHU page",
             [this] {
                 auto page = std::make_unique<CESHUWin>(m_eshuDevices, nullptr);
                 EXPECT_TRUE(page->Create(ESHUModel::kPageId, nullptr));
                 page->OnPageActivated(1);
                 m_eshuPage = page.get();
                 return Keep(std::move(page));
             },
             [this](float t) { m_ssc.temperature = t; },
             [this] { return static_cast<QWidget*>(m_eshuPage->TemperatureLabel()); }, onePlace,
             [this]() -> WindowPaneHost& { return m_eshuPage->Host(); },
             [this] { return static_cast<QWidget*>(m_eshuPage->SetupButton()); },
             [this] { return m_eshuPage->Model().ReadingOut(); }},
        };
    }

    QWidget* Keep(std::unique_ptr<QWidget> display) {
        display->show();
        m_shown.push_back(std::move(display));
        return m_shown.back().get();
    }
    void Close(QWidget* display) {
        std::erase_if(m_shown, [display](const std::unique_ptr<QWidget>& d) { return d.get() == display; });
    }

    ReadingGate m_gate;
    support::RecordingPresenter m_boxes;
    support::ScopedMessagePresenter m_presenter{&m_boxes};
    AppServices m_services;
    QTemporaryDir m_root;
    QByteArray m_oldQuellDir;
    FakeCirculator m_circulator;
    FakeKshu m_kshu;
    FakeSsc m_ssc;
    ESHUModel::Devices m_eshuDevices;
    CTCUWin* m_tcu = nullptr;
    CKSHUWin* m_kshuPage = nullptr;
    CESHUWin* m_eshuPage = nullptr;
    std::vector<std::unique_ptr<QWidget>> m_shown;
};

TEST_F(TemperatureDisplays, AShownDisplayFollowsItsDeviceWithoutTheRefreshTimers) {
    for (const Display& d : Displays()) {
        SCOPED_TRACE(d.name);
        QWidget* display = d.make();
        // None of the main frame's timers is wanted for it.
        for (int list = 0; list < 3; ++list)
            EXPECT_FALSE(m_services.NeedsTicks(list)) << "list " << list;
        d.set(31.5f);
        EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(d.text()) == d.shown(31.5f); }, 5000))
            << TextOf(d.text()).toStdString();
        d.set(-12.5f);
        EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(d.text()) == d.shown(-12.5f); }, 5000))
            << TextOf(d.text()).toStdString();
        Close(display);
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// True once no display has a reading out (at most 5 s), with what they
// posted delivered.
static bool Settled(const std::vector<Display>& displays) {
    const bool quiet = QTest::qWaitFor(
        [&] {
            return std::none_of(displays.begin(), displays.end(), [](const Display& d) { return d.readingOut(); });
        },
        5000);
    QCoreApplication::processEvents();
    return quiet;
}

TEST_F(TemperatureDisplays, OnePollTakesThemAllAndWaitsWhileTheDevicesAreTaken) {
    DisplayPoll* poll = DisplayPoll::Instance();
    ASSERT_NE(poll, nullptr);
    ASSERT_FALSE(poll->IsRunning());
    std::vector<Display> displays = Displays();
    std::vector<QWidget*> made;
    for (const Display& d : displays)
        made.push_back(d.make());
    EXPECT_EQ(poll->MemberCount(), 3);
    EXPECT_TRUE(poll->IsRunning());

    const auto allShow = [&](float t) {
        for (const Display& d : displays) {
            if (TextOf(d.text()) != d.shown(t))
                return false;
        }
        return true;
    };
    const auto setAll = [&](float t) {
        for (const Display& d : displays)
            d.set(t);
    };

    // The readings are made on the displays' worker: a round asks, and the
    // next shows what it read. Each round answers how many it polled.
    const auto settled = [&] { return Settled(displays); };
    const auto roundShown = [&](int polled) {
        EXPECT_EQ(poll->PollRound(), polled);
        EXPECT_TRUE(settled());
        EXPECT_EQ(poll->PollRound(), polled);
        EXPECT_TRUE(settled());
    };
    ASSERT_TRUE(settled());
    setAll(40.0f);
    roundShown(3);
    EXPECT_TRUE(allShow(40.0f));

    // Busy: nothing is asked.
    m_services.BeginBusy();
    setAll(41.0f);
    roundShown(0);
    EXPECT_TRUE(allShow(40.0f));
    m_services.EndBusy();

    // A view that holds its refreshes back (a run on the worker) holds its
    // display's poll back; the others are polled.
    HoldingView view;
    view.holds = true;
    displays[0].host().SetView(&view);
    roundShown(2);
    EXPECT_EQ(TextOf(displays[0].text()), displays[0].shown(40.0f));
    EXPECT_EQ(TextOf(displays[1].text()), displays[1].shown(41.0f));
    view.holds = false;
    roundShown(3);
    EXPECT_TRUE(allShow(41.0f));

    // Hidden and gone, they leave; the poll stops with the last.
    m_kshuPage->OnPageActivated(0);
    EXPECT_EQ(poll->MemberCount(), 2);
    for (QWidget* display : made)
        Close(display);
    EXPECT_EQ(poll->MemberCount(), 0);
    EXPECT_FALSE(poll->IsRunning());
}

// Counts what the displays' devices and worker post to the window thread:
// private messages (a device's listeners) and the queued calls of the
// displays' answers (to the application).
class PostCounter : public QObject {
public:
    PostCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int posts = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (AsPrivateMessage(event) ||
            (event->type() == QEvent::MetaCall && receiver == QCoreApplication::instance()))
            ++posts;
        return false;
    }
};

// A round of the shown displays wakes one worker, whatever devices they
// read, and not the window: what a round reads, changed or not (and told to
// the displays' own listeners, as the devices tell them of each value read),
// is shown at the next poll, so that the poll's tick is all that wakes the
// window for them. A page that is not shown is not read.
TEST_F(TemperatureDisplays, ARoundWakesOneWorkerAndNotTheWindow) {
    m_circulator.tellsListeners = m_kshu.tellsListeners = true;
    DisplayPoll* poll = DisplayPoll::Instance();
    ASSERT_NE(poll, nullptr);
    std::vector<Display> displays = Displays();
    for (const Display& d : displays)
        d.make();
    const auto settled = [&] { return Settled(displays); };
    ASSERT_TRUE(settled());

    std::mutex lock;
    std::vector<std::thread::id> readers;
    int kshuReads = 0;
    const auto read = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (std::find(readers.begin(), readers.end(), std::this_thread::get_id()) == readers.end())
                readers.push_back(std::this_thread::get_id());
        }
        m_gate.Pass();
    };
    struct AtEnd {
        std::function<void()> call;
        ~AtEnd() { call(); }
    } gateOnly{[this] {
        m_circulator.beforeRead = m_kshu.beforeRead = m_ssc.beforeRead = [this] { m_gate.Pass(); };
    }};
    m_circulator.beforeRead = m_ssc.beforeRead = read;
    m_kshu.beforeRead = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++kshuReads;
        }
        read();
    };
    for (float t : {33.0f, 34.0f, 34.0f, 35.0f}) {
        SCOPED_TRACE(t);
        for (const Display& d : displays)
            d.set(t);
        PostCounter answers;
        EXPECT_EQ(poll->PollRound(), 3);
        ASSERT_TRUE(settled());
        EXPECT_EQ(answers.posts, 0);
        // Shown at the next poll.
        EXPECT_EQ(poll->PollRound(), 3);
        for (const Display& d : displays)
            EXPECT_EQ(TextOf(d.text()), d.shown(t)) << d.name;
        ASSERT_TRUE(settled());
        EXPECT_EQ(answers.posts, 0);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(readers.size(), 1u);
    }

    // The K-SHU page hidden: its unit is read no more.
    m_kshuPage->OnPageActivated(0);
    int before = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        before = kshuReads;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(poll->PollRound(), 2);
        ASSERT_TRUE(settled());
    }
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(kshuReads, before);
}

// During a run the temperature pane's poll is held back: it shows what the
// run's readings tell it, and a controller not heard from lately is read by
// the pane and shown as not answering, never as its last temperature.
TEST_F(TemperatureDisplays, DuringARunTheTemperaturePaneSaysASilentControllerDoesNotAnswer) {
    support::FakeClock clock;
    support::ScopedClock useClock(&clock);
    DisplayPoll* poll = DisplayPoll::Instance();
    ASSERT_NE(poll, nullptr);
    const Display d = Displays().front();
    QWidget* display = d.make();
    d.set(30.0f);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            poll->PollRound();
            return TextOf(d.text()) == d.shown(30.0f);
        },
        5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.readingOut(); }, 5000));

    HoldingView view;
    view.holds = true;
    d.host().SetView(&view);
    d.host().PostToSelf(WM_ACQUIRE_EVENT, 0, 0); // the run begins
    QCoreApplication::processEvents();
    m_circulator.answers = [] { return false; };
    poll->PollRound(); // heard a moment ago: kept
    QCoreApplication::processEvents();
    EXPECT_EQ(TextOf(d.text()), d.shown(30.0f));
    clock.Advance(std::chrono::milliseconds(TemperaturePaneModel::kRunQuietMs + 1000));
    poll->PollRound();
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(d.text()) == QString::fromLatin1(kNoAnswerText); }, 5000))
        << TextOf(d.text()).toStdString();
    m_circulator.answers = nullptr;
    Close(display);
}

TEST_F(TemperatureDisplays, ADisplayRepaintsOnlyWhenItsTextChanges) {
    DisplayPoll* poll = DisplayPoll::Instance();
    ASSERT_NE(poll, nullptr);
    for (const Display& d : Displays()) {
        SCOPED_TRACE(d.name);
        d.set(22.0f);
        QWidget* display = d.make();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(display));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                poll->PollRound();
                return TextOf(d.text()) == d.shown(22.0f);
            },
            5000));
        PaintCounter counter(d.text());
        PaintCounter besideCounter(d.beside());
        // A control apart from the text, painted, is painted with whatever
        // else the window had to paint: after it nothing is left to paint.
        const auto paintedAll = [&] {
            besideCounter.paints = 0;
            d.beside()->update();
            return QTest::qWaitFor([&] { return besideCounter.paints > 0; }, 2000);
        };
        ASSERT_TRUE(paintedAll());

        // The same reading, polled again and again: nothing of it is painted.
        counter.paints = 0;
        for (int i = 0; i < 3; ++i)
            poll->PollRound();
        ASSERT_TRUE(paintedAll());
        EXPECT_EQ(counter.paints, 0);

        // Another reading is painted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.readingOut(); }, 5000));
        d.set(23.0f);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                poll->PollRound();
                return counter.paints > 0;
            },
            5000));
        EXPECT_EQ(TextOf(d.text()), d.shown(23.0f));
        Close(display);
    }
}

// The device of a shown display stops answering: no poll round holds the
// GUI thread, the display says that the device does not answer, and shows
// its temperature again once it answers.
TEST_F(TemperatureDisplays, ADeviceThatStopsAnsweringHoldsNoWindowAndTheDisplaySaysSo) {
    DisplayPoll* poll = DisplayPoll::Instance();
    ASSERT_NE(poll, nullptr);
    for (const Display& d : Displays()) {
        SCOPED_TRACE(d.name);
        d.set(31.5f);
        QWidget* display = d.make();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                poll->PollRound();
                return TextOf(d.text()) == d.shown(31.5f);
            },
            5000));

        m_gate.Shut();
        std::chrono::steady_clock::duration longest{};
        const auto round = [&] {
            const auto start = std::chrono::steady_clock::now();
            poll->PollRound();
            longest = std::max(longest, std::chrono::steady_clock::now() - start);
        };
        const bool said = QTest::qWaitFor(
            [&] {
                round();
                return TextOf(d.text()) == QString::fromLatin1(kNoAnswerText);
            },
            10000);
        EXPECT_TRUE(said) << TextOf(d.text()).toStdString();
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), HeldBound().count());

        // It answers again.
        d.set(33.5f);
        m_gate.Open();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                round();
                return TextOf(d.text()) == d.shown(33.5f);
            },
            5000))
            << TextOf(d.text()).toStdString();
        EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), HeldBound().count());
        Close(display);
    }
}

// A controller that stops answering, behind the program's own proxy (whose
// lock every caller of the controller takes): the temperature pane, its
// Settings dialog, a Set, a change of controller and the pane's end never
// hold the window while the controller's driver waits for its reply; the
// set point it does not know it shows as unknown and never sends, and a set
// point the controller did not take is reported once the driver gives up.
TEST_F(TemperatureDisplays, ASilentControllerHoldsNeitherTheTemperaturePaneNorItsSettings) {
    // The driver's wait for a reply that never comes.
    constexpr std::chrono::milliseconds kDriverWait{1500};
    vCirculator proxy("None");
    auto owned = std::make_unique<FakeCirculator>();
    FakeCirculator& controller = *owned;
    controller.answers = [this, kDriverWait] { return m_gate.PassWithin(kDriverWait); };
    proxy.SetDevice(std::move(owned));
    m_gate.Shut();

    std::vector<std::pair<std::string, std::chrono::milliseconds>> held;
    const auto timed = [&](const std::string& what, const std::function<void()>& action) {
        const auto start = std::chrono::steady_clock::now();
        action();
        held.emplace_back(what, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start));
    };
    // Lets the pane's readers reach the controller (and wait there).
    const auto readersWaiting = [] { QTest::qWait(200); };

    std::unique_ptr<CTCUWin> pane;
    timed("pane made", [&] {
        pane = std::make_unique<CTCUWin>(&proxy, nullptr);
        pane->show();
    });
    ASSERT_TRUE(pane->SettingsButton()->isEnabled());
    DisplayPoll* poll = DisplayPoll::Instance();
    ASSERT_NE(poll, nullptr);
    readersWaiting();
    timed("poll round", [&] { poll->PollRound(); });
    readersWaiting();

    QString shownSetPoint;
    bool setEnabled = true;
    pane->SetDialogRunner([&](CShuTempDlg& dialog) {
        shownSetPoint = dialog.SetPointEdit()->text();
        setEnabled = dialog.SetButton()->isEnabled();
        return false;
    });
    timed("settings opened", [&] { pane->SettingsButton()->click(); });
    EXPECT_EQ(shownSetPoint, QStringLiteral("unknown"));
    EXPECT_FALSE(setEnabled) << "an unknown set point is not sent";

    // OK with the set point edit focused sends the set point: an unknown
    // one is not sent.
    pane->SetDialogRunner([&](CShuTempDlg& dialog) {
        dialog.show();
        dialog.SetPointEdit()->setFocus();
        QCoreApplication::processEvents();
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    });
    timed("settings accepted", [&] { pane->SettingsButton()->click(); });

    // A set point typed and set goes to the controller without waiting for it.
    pane->SetDialogRunner([&](CShuTempDlg& dialog) {
        dialog.SetPointEdit()->setValue(30.0);
        setEnabled = dialog.SetButton()->isEnabled();
        dialog.SetButton()->click();
        return false;
    });
    timed("set pressed", [&] { pane->SettingsButton()->click(); });
    EXPECT_TRUE(setEnabled);
    const auto warned = [&] {
        for (const auto& box : m_boxes.Boxes())
            if (box.text.find("There was an error sending the command") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(warned, 20000));
    EXPECT_EQ(m_boxes.Count(), 1u);

    timed("controller changed", [&] {
        PostPrivateMessage(pane.get(), WM_CIRCULATOR_CHANGED);
        QCoreApplication::processEvents();
    });
    readersWaiting();
    timed("pane closed", [&] { pane.reset(); });

    for (const auto& [what, ms] : held)
        EXPECT_LE(ms.count(), HeldBound().count()) << what;

    // Nothing reached the controller, the unknown set point least of all.
    m_gate.Open();
    EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
    EXPECT_TRUE(controller.sent.empty());
}

} // namespace
