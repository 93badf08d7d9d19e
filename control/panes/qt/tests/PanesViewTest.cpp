#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SignalWin.h"

#include "PaneTestHelpers.h"
#include "../../tests/FakeAcquire.h"
#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"
#include "support/Clock.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "shell/qt/SmartEdit.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using panestest::FireFromWorker;
using panestest::RecordingView;

struct PanesViewTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    RecordingView view;
};

TEST_F(PanesViewTest, SequencerRequestsRunsAndFollowsTheEngine) {
    CSequencerWin pane;
    pane.Host().SetView(&view);
    pane.show();
    EXPECT_EQ(pane.AcquireButton()->text(), QStringLiteral("&Acquire"));
    EXPECT_FALSE(pane.PauseButton()->isEnabled());
    pane.ModeButton(1)->click();
    EXPECT_EQ(pane.Model().Mode(), 1);
    pane.AcquireButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.GotLParam(WM_ACQUIRE_REQUEST, 1));
    EXPECT_FALSE(pane.AcquireButton()->isEnabled());

    FireFromWorker(EngineEventReady);
    EXPECT_EQ(pane.AcquireButton()->text(), QStringLiteral("&Stop"));
    EXPECT_TRUE(pane.PauseButton()->isEnabled());
    EXPECT_FALSE(pane.ModeButton(0)->isEnabled());
    FireFromWorker(EngineEventPaused);
    EXPECT_EQ(pane.PauseButton()->text(), QStringLiteral("&Resume"));
    FireFromWorker(EngineEventFinished);
    EXPECT_EQ(pane.AcquireButton()->text(), QStringLiteral("&Acquire"));
    EXPECT_TRUE(pane.ModeButton(0)->isEnabled());

    // The photodiode-array page takes the mode and greys the buttons.
    PostPrivateMessage(&pane, WM_SIGNAL_PAGE_CHANGED, 0, 118);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.Model().Mode(), 3);
    EXPECT_FALSE(pane.ModeButton(2)->isEnabled());
}

// A click the user made while the button read "&Stop", read only after the
// run's own end had turned it to "&Acquire" (the program was busy), is no
// start; a press on "&Acquire" once it has been on the screen for a
// reaction time is. Time stands still unless the test moves it.
TEST_F(PanesViewTest, AQueuedClickOnStopStartsNoRunAfterTheRunsEnd) {
    support::FakeClock clock;
    support::ScopedClock installed(&clock);
    CSequencerWin pane;
    pane.Host().SetView(&view);
    pane.show();
    QPushButton* button = pane.AcquireButton();
    auto starts = [&] {
        int n = 0;
        for (const auto& [m, w, l] : view.messages) n += m == WM_ACQUIRE_REQUEST;
        return n;
    };
    auto queueClick = [&] {
        const QPointF at = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(at);
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    };
    FireFromWorker(EngineEventReady);
    ASSERT_EQ(button->text(), QStringLiteral("&Stop"));
    clock.Advance(std::chrono::seconds(2));
    view.messages.clear();

    // The run ends; the click queued before is read right after.
    std::thread([] { FireEngineEvent(EngineEventFinished, EngineEventFinished, 0); }).join();
    queueClick();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(button->text(), QStringLiteral("&Acquire"));
    EXPECT_EQ(starts(), 0);
    EXPECT_FALSE(view.GotLParam(WM_STOP_REQUEST, 0));
    EXPECT_TRUE(button->isEnabled());

    // Seen for long enough (a reaction time), the same click starts the
    // next run.
    clock.Advance(std::chrono::milliseconds(300));
    queueClick();
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts() == 1; }, 5000));
    EXPECT_FALSE(button->isEnabled());
}

// The keyboard stops what it started: the run button keeps the focus while
// it is greyed for the start, and Space on "&Stop" stops the run once the
// caption has been shown for a reaction time (sooner, it does nothing).
// Focus the user moved elsewhere meanwhile stays where the user put it.
TEST_F(PanesViewTest, SpaceStartsARunAndSpaceAgainStopsIt) {
    support::FakeClock clock;
    support::ScopedClock installed(&clock);
    for (const bool userMovesFocus : {false, true}) {
        SCOPED_TRACE(userMovesFocus ? "focus moved by the user" : "focus left alone");
        view.messages.clear();
        // The greyed button hands the focus on to the next control (after);
        // the user may choose another one (elsewhere).
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* elsewhere = new QLineEdit(&window);
        auto* pane = new CSequencerWin(&window);
        auto* after = new QLineEdit(&window);
        layout->addWidget(elsewhere);
        layout->addWidget(pane);
        layout->addWidget(after);
        pane->Host().SetView(&view);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QPushButton* button = pane->AcquireButton();
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        clock.Advance(std::chrono::seconds(1));

        QTest::keyClick(button, Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.GotLParam(WM_ACQUIRE_REQUEST, 1));
        EXPECT_FALSE(button->isEnabled());
        if (userMovesFocus)
            elsewhere->setFocus();
        FireFromWorker(EngineEventReady);
        ASSERT_EQ(button->text(), QStringLiteral("&Stop"));
        if (userMovesFocus) {
            EXPECT_TRUE(elsewhere->hasFocus());
            continue;
        }
        ASSERT_TRUE(button->hasFocus());

        // Too soon after "&Stop" appeared: the key was meant for "&Acquire".
        clock.Advance(SequencerModel::kReactionTime / 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.Got(WM_STOP_REQUEST, 0, 0));

        clock.Advance(SequencerModel::kReactionTime);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.Got(WM_STOP_REQUEST, 0, 0));
        EXPECT_EQ(button->text(), QStringLiteral("&Acquire"));
        EXPECT_TRUE(button->hasFocus());
    }
}

// A press counts from the moment it was made, as its event says, not from
// when the program got round to reading it: a second press on "&Stop" made
// 150 ms after the first and read half a second later (the program held
// meanwhile) was aimed at "&Stop" and starts nothing; one made after
// "&Acquire" had been shown for a reaction time starts the next run. Mouse
// and Space alike.
TEST_F(PanesViewTest, APressCountsFromTheMomentItsEventWasMade) {
    support::FakeClock clock;
    support::ScopedClock installed(&clock);
    const struct {
        const char* name;
        bool key;
        int madeMs;    // after the first press
        int handledMs; // after the first press
        bool starts;
    } cases[] = {
        {"a click made at 150 ms, read at 500 ms", false, 150, 500, false},
        {"Space made at 150 ms, read at 500 ms", true, 150, 500, false},
        {"a click made at 400 ms, read at 500 ms", false, 400, 500, true},
        {"Space made at 400 ms, read at 450 ms", true, 400, 450, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.messages.clear();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* pane = new CSequencerWin(&window);
        layout->addWidget(pane);
        pane->Host().SetView(&view);
        window.show();
        QPushButton* button = pane->AcquireButton();
        FireFromWorker(EngineEventReady);
        clock.Advance(std::chrono::seconds(2));
        ASSERT_EQ(button->text(), QStringLiteral("&Stop"));

        // One press, its event saying it was made at `made` ms of the window
        // system's clock, read now.
        const uint64_t first = 700000;
        auto press = [&](uint64_t made) {
            if (c.key) {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                down.setTimestamp(made);
                QApplication::sendEvent(button, &down);
                QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                up.setTimestamp(made + 40);
                QApplication::sendEvent(button, &up);
            } else {
                const QPointF at = QRectF(button->rect()).center();
                QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                                 Qt::LeftButton, Qt::NoModifier);
                down.setTimestamp(made);
                QApplication::sendEvent(button, &down);
                QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                               Qt::NoButton, Qt::NoModifier);
                up.setTimestamp(made + 40);
                QApplication::sendEvent(button, &up);
            }
            QCoreApplication::processEvents();
        };
        press(first);
        EXPECT_TRUE(view.Got(WM_STOP_REQUEST, 0, 0));
        ASSERT_EQ(button->text(), QStringLiteral("&Acquire"));
        clock.Advance(std::chrono::milliseconds(c.handledMs));
        press(first + c.madeMs);
        EXPECT_EQ(view.GotLParam(WM_ACQUIRE_REQUEST, 1), c.starts);
    }
}

TEST_F(PanesViewTest, RepeatsEnableAsTheyAreChosenAndFreezeForARun) {
    CSeqRepWin pane;
    pane.show();
    EXPECT_FALSE(pane.CountBox()->isEnabled());
    pane.RepeatsBox()->click();
    EXPECT_TRUE(pane.CountBox()->isEnabled());
    EXPECT_TRUE(pane.TimedBox()->isEnabled());
    pane.TimedBox()->click();
    EXPECT_TRUE(pane.IntervalBox()->isEnabled());
    EXPECT_FALSE(pane.TriggeredBox()->isEnabled());

    DataStore store;
    ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetDimensionIndex("Repeat"), 0);

    FireFromWorker(EngineEventReady);
    EXPECT_FALSE(pane.RepeatsBox()->isEnabled());
    FireFromWorker(EngineEventAborted);
    EXPECT_TRUE(pane.RepeatsBox()->isEnabled());

    CSeqRepWin loaded;
    ASSERT_TRUE(loaded.ExchangeDataStore(store, 1));
    EXPECT_TRUE(loaded.RepeatsBox()->isChecked());
    EXPECT_TRUE(loaded.TimedBox()->isChecked());
}

// A page that writes a fixed measurement property.
class PlainPage : public SignalPageModel {
public:
    PlainPage(PaneHost& host, int id, std::string keyword)
        : SignalPageModel(host, id), m_keyword(std::move(keyword)) {}
    int AddToTemplate(DataStore& t) override {
        t.AddProperty(m_keyword);
        return 1;
    }
    int ExchangeChannelSpec(DataStore& t, int what, int direction) override {
        if (direction == 0 && what != 1) t.AddProperty(m_keyword);
        return 1;
    }
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord&) override { return true; }
    int BuildDisplaySpec(DataStore&, int) override { return 1; }
    int AddDimensions(DataStore&, int) override { return 1; }

private:
    std::string m_keyword;
};

class PlainPageWin : public CSignalPage {
public:
    PlainPageWin(unsigned id, const char* keyword) : CSignalPage(id) {
        SetModel(std::make_unique<PlainPage>(Host(), int(id), keyword));
        setMinimumSize(120, 40);
    }
    std::vector<unsigned> messages;

protected:
    intptr_t OnPageMessage(unsigned m, uintptr_t, intptr_t) override {
        messages.push_back(m);
        return 0;
    }
};

TEST_F(PanesViewTest, SignalPaneListsTheBuiltModesAndLoadsByKeyword) {
    CSignalWin pane(nullptr, SignalModeModel::Devices{});
    pane.Host().SetView(&view);
    std::map<unsigned, PlainPageWin*> made;
    pane.Init([&](unsigned id) -> CSignalPage* {
        if (id == 115) return nullptr; // the voltage page is not built
        const char* keyword = id == 116 ? "CircularDichroism -mdeg" : "Absorbance";
        return made[id] = new PlainPageWin(id, keyword);
    });
    pane.show();
    // The defaults went to the user's settings; the unbuilt mode is left out.
    EXPECT_EQ(support::qt::UserSettings()->value("SignalOptions/Entries").toInt(), 4);
    ASSERT_EQ(pane.ModeCombo()->count(), 3);
    EXPECT_EQ(pane.ModeCombo()->itemText(1), QStringLiteral("Absorbance"));
    EXPECT_TRUE(made[116]->isVisible());
    EXPECT_FALSE(made[114]->isVisible());

    DataStore templ;
    templ.AddProperty("Absorbance -x");
    ASSERT_TRUE(pane.ExchangeDataStore(templ, SignalWhole, 1));
    EXPECT_EQ(pane.ModeCombo()->currentIndex(), 1);
    EXPECT_TRUE(made[114]->isVisible());
    EXPECT_FALSE(made[116]->isVisible());
    DataStore voltage;
    voltage.AddProperty("Voltage");
    EXPECT_FALSE(pane.ExchangeDataStore(voltage, SignalWhole, 1));

    // Units from the page, through the pane's handle.
    made[114]->Model()->SetUnitsCode(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.UnitsText()->text(), QStringLiteral("AU"));
    pane.ShowSignalValue(0.25f);
    EXPECT_EQ(pane.ValueText()->text(), QStringLiteral("0.25"));
    FireFromWorker(EngineEventReady);
    EXPECT_FALSE(pane.ModeCombo()->isEnabled());
    EXPECT_FALSE(pane.LiveButton()->isEnabled());
    FireFromWorker(EngineEventFinished);
    EXPECT_TRUE(pane.ModeCombo()->isEnabled());

    PostPrivateMessage(&pane, WM_SEQUENCING_MODE, 0, 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(made[114]->messages.back(), WM_SEQUENCING_MODE);

    DataStore idle;
    EXPECT_TRUE(pane.GetChannelSpec(idle, 1));
    EXPECT_EQ(idle.GetPropertyName(0), "Absorbance");
    EXPECT_EQ(idle.GetDimensionCount(), 1);
}

TEST_F(PanesViewTest, SamplingPaneFollowsTheModeAndKeepsItsProfile) {
    FakeAcquire acquire;
    auto settings = support::qt::UserSettings();
    settings->remove("Preferences/Timebase");
    settings->sync();
    {
        CSamplingWin pane(&acquire, nullptr, nullptr);
        pane.Init();
        pane.show();
        ASSERT_NE(pane.AdaptivePage(), nullptr);
        EXPECT_TRUE(pane.AdaptivePage()->isVisible());
        pane.AdaptivePage()->TimeEdit()->selectAll();
        QTest::keyClicks(pane.AdaptivePage()->TimeEdit(), "1");
        EXPECT_EQ(acquire.sampleSize, 4000);
        EXPECT_EQ(pane.AdaptivePage()->CurrentEdit()->text(), QStringLiteral("1.0000"));
        // A letter is refused with the sound, and the time stays.
        const int refused = CSmartEdit::RefusalCount();
        QTest::keyClicks(pane.AdaptivePage()->TimeEdit(), "a");
        EXPECT_EQ(CSmartEdit::RefusalCount(), refused + 1);
        EXPECT_EQ(pane.AdaptivePage()->TimeEdit()->text(), QStringLiteral("1"));
        EXPECT_EQ(acquire.sampleSize, 4000);
        // Its spin steps it by a tenth of a second.
        auto* time = qobject_cast<CSmartEdit*>(pane.AdaptivePage()->TimeEdit());
        ASSERT_NE(time, nullptr);
        ASSERT_NE(time->Spin(), nullptr);
        time->Spin()->Click(1);
        EXPECT_EQ(acquire.sampleSize, 4400);
        EXPECT_EQ(pane.AdaptivePage()->CurrentEdit()->text(), QStringLiteral("1.1000"));
        time->Spin()->Click(-1);
        EXPECT_EQ(acquire.sampleSize, 4000);
        // Left empty, negative or beyond 1000 s: nothing is sent while it is
        // typed, and when the edit is left a warning names the field and
        // the time in use is shown again.
        for (const char* bad : {"", "-2", "5000", "1e400"}) {
            SCOPED_TRACE(bad);
            presenter.Clear();
            time->setText(QString::fromLatin1(bad));
            EXPECT_EQ(acquire.sampleSize, 4000);
            EXPECT_EQ(presenter.Count(), 0u);
            emit time->editingFinished();
            ASSERT_EQ(presenter.Count(), 1u);
            EXPECT_NE(presenter.Boxes()[0].text.find("\"Time-per-point (s)\" does not hold a number from 0 to 1000"),
                      std::string::npos)
                << presenter.Boxes()[0].text;
            EXPECT_EQ(time->text(), QStringLiteral("1.0000"));
            EXPECT_EQ(acquire.sampleSize, 4000);
        }
        presenter.Clear();

        DataStore spectrum;
        ASSERT_TRUE(pane.ExchangeDataStore(spectrum, 0));
        EXPECT_EQ(spectrum.GetPropertyName(0), "Count  -current 4000  -sampleperiod 2500 ");

        PostPrivateMessage(&pane, WM_SEQUENCING_MODE, 0, 1);
        QCoreApplication::processEvents();
        CSamTBWin* tb = pane.TimeBasePage();
        EXPECT_TRUE(tb->isVisible());
        EXPECT_FALSE(pane.AdaptivePage()->isVisible());
        tb->TimeBox()->setEditText(QStringLiteral("2.0"));
        tb->PointsBox()->setEditText(QStringLiteral("50"));
        EXPECT_EQ(tb->SamplesText()->text(), QStringLiteral("160"));
        EXPECT_EQ(tb->PeriodEdit()->text(), QStringLiteral("250.0 us"));

        DataStore kinetic;
        ASSERT_TRUE(pane.ExchangeDataStore(kinetic, 0));
        const int d = kinetic.GetDimensionIndex("Time");
        ASSERT_GE(d, 0);
        EXPECT_EQ(kinetic.dimensions[d].GetCount(), 50);

        FireFromWorker(EngineEventReady);
        EXPECT_FALSE(tb->TimeBox()->isEnabled());
        FireFromWorker(EngineEventFinished);
        EXPECT_TRUE(tb->TimeBox()->isEnabled());
    }
    // The time-base page wrote its profile when it went.
    settings->sync();
    EXPECT_EQ(settings->value("Preferences/Timebase/Points").toInt(), 50);
    EXPECT_EQ(settings->value("Preferences/Timebase/Time").toInt(), 2000);
    EXPECT_EQ(settings->value("Preferences/Timebase/DefaultsRead").toInt(), 1);

    CSamplingWin again(&acquire, nullptr, nullptr);
    again.Init();
    EXPECT_EQ(again.TimeBasePage()->PointsBox()->currentText(), QStringLiteral("50"));
}

TEST_F(PanesViewTest, AdvancedDialogShowsTheDeviceAndGreysByMode) {
    FakeAcquire acquire;
    acquire.maxSize = 100000;
    RecordingView host;
    WindowPaneHost paneHost(&host, host.Handle());
    CSamAdvDlg spectrum(paneHost, &acquire, 0, false);
    EXPECT_EQ(spectrum.PeriodEdit()->text(), QStringLiteral("250.0"));
    EXPECT_FALSE(spectrum.SaveButton()->isEnabled());
    spectrum.PeriodEdit()->setText(QStringLiteral("3"));
    spectrum.ApplyButton()->click();
    EXPECT_EQ(spectrum.PeriodEdit()->text(), QStringLiteral("6.5"));
    EXPECT_DOUBLE_EQ(acquire.period, 6.5);

    // The numbers are edits that refuse a letter, with their spins (a tenth
    // of a microsecond; 10, 10 and 100 samples) and, but for the default
    // number, their sliders.
    const int refused = CSmartEdit::RefusalCount();
    QTest::keyClicks(spectrum.PeriodEdit(), "x");
    EXPECT_EQ(CSmartEdit::RefusalCount(), refused + 1);
    EXPECT_EQ(spectrum.PeriodEdit()->text(), QStringLiteral("6.5"));
    const struct {
        CSmartEdit* edit;
        bool slider;
        QString stepped;
    } numbers[] = {
        {spectrum.PeriodEdit(), true, QStringLiteral("6.6")},
        {spectrum.SamplesEdit(), false, QString::number(acquire.sampleSize + 10)},
        {spectrum.MinimumEdit(), true, QString::number(acquire.minSize + 10)},
        {spectrum.MaximumEdit(), true, QString::number(acquire.maxSize + 100)},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.edit->objectName().toStdString());
        ASSERT_NE(n.edit->Spin(), nullptr);
        EXPECT_EQ(n.edit->Slider() != nullptr, n.slider);
        const QString shown = n.edit->text();
        n.edit->Spin()->Click(1);
        EXPECT_EQ(n.edit->text(), n.stepped);
        n.edit->Spin()->Click(-1);
        EXPECT_EQ(n.edit->text(), shown);
    }

    // A number left empty, or the default count negative or huge (the
    // others have sliders, which put a number beyond the range back to its
    // end): the buttons that take it are refused with a warning naming it,
    // it shows its value again, and nothing reaches the device.
    const struct {
        CSmartEdit* edit;
        const char* field;
        std::vector<const char*> bad;
        bool apply;
    } fields[] = {
        {spectrum.PeriodEdit(), "\"Sample period (us)\"", {""}, true},
        {spectrum.SamplesEdit(), "\"Default number of samples\"", {"", "-5", "99999999999"}, false},
        {spectrum.MinimumEdit(), "\"Minimum number of samples\"", {""}, false},
        {spectrum.MaximumEdit(), "\"Maximum number of samples\"", {""}, false},
    };
    spectrum.SaveButton()->setEnabled(true);
    const double period = acquire.period;
    const int samples = acquire.sampleSize, minimum = acquire.minSize, maximum = acquire.maxSize;
    for (const auto& f : fields) {
        for (const char* bad : f.bad) {
            std::vector<std::pair<const char*, std::function<void()>>> takers = {
                {"Save", [&] { spectrum.SaveButton()->click(); }},
                {"OK", [&] { spectrum.accept(); }},
            };
            if (f.apply) takers.push_back({"Apply", [&] { spectrum.ApplyButton()->click(); }});
            for (const auto& [name, take] : takers) {
                SCOPED_TRACE(std::string(f.field) + " holding \"" + bad + "\", " + name);
                const QString kept = f.edit->text();
                presenter.Clear();
                f.edit->setText(QString::fromLatin1(bad));
                take();
                ASSERT_EQ(presenter.Count(), 1u);
                EXPECT_EQ(presenter.Boxes()[0].text.rfind(f.field, 0), 0u) << presenter.Boxes()[0].text;
                EXPECT_EQ(f.edit->text(), kept);
                EXPECT_NE(spectrum.result(), QDialog::Accepted);
                EXPECT_DOUBLE_EQ(acquire.period, period);
                EXPECT_EQ(acquire.sampleSize, samples);
                EXPECT_EQ(acquire.minSize, minimum);
                EXPECT_EQ(acquire.maxSize, maximum);
                EXPECT_EQ(acquire.configWrites, 0);
            }
        }
    }
    presenter.Clear();

    CSamAdvDlg pda(paneHost, &acquire, 3, false);
    EXPECT_EQ(pda.PeriodEdit()->text(), QStringLiteral("----"));
    EXPECT_FALSE(pda.PeriodEdit()->isEnabled());
}

} // namespace
