// The application's services: busy counter and title marks, refresh lists
// with their timer and idle refreshes, window options.

#include "shell/qt/AppServices.h"

#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts the refreshes it receives.
class RefreshCounter : public MessageWindow<QWidget> {
public:
    int refreshes = 0;

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        // Only a WM_REFRESH with both words zero counts, so a refresh posted with anything else
        // would show up as a missing one.
        if (message == WM_REFRESH && wParam == 0 && lParam == 0)
            ++refreshes;
        return 0;
    }
};

// Gives each test its own services on a real main window. frame is declared before services and so
// outlives it, and frame owns view once that is its central widget.
class AppServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame.setCentralWidget(view);
        services.SetMainWindow(&frame);
        // Every call of the lock callback is recorded, so a test can check how often it was called
        // as well as with what.
        services.SetControlsLock([this](bool locked) { locks.push_back(locked); });
        services.SetTitle();
    }
    void TearDown() override {
        // The override cursor belongs to the whole application, so a busy period left open by one
        // test would carry over into the next.
        while (services.BusyCount() > 0)
            services.EndBusy();
    }
    // Delivers what is queued.
    static void Deliver() { QCoreApplication::processEvents(); }

    QMainWindow frame;
    QWidget* view = new QWidget;
    AppServices services;
    std::vector<bool> locks;
};

TEST_F(AppServicesTest, TheTitleNamesTheProgramAndEmulation) {
    EXPECT_EQ(frame.windowTitle(), "Qel-Data Quellmark");
    services.SetEmulation(true);
    services.SetTitle();
    EXPECT_EQ(frame.windowTitle(), "Qel-Data Quellmark **** EMULATION MODE **** ");
    EXPECT_EQ(AppServices::Instance(), &services);
    EXPECT_EQ(services.GetActiveView(), view);
}

TEST_F(AppServicesTest, NestedBusyPeriodsMarkTheTitleAndUnlockOnlyAtTheEnd) {
    EXPECT_EQ(services.BeginBusy(), 1);
    EXPECT_EQ(services.BeginBusy(), 2);
    EXPECT_EQ(frame.windowTitle(), "Qel-Data Quellmark^^");
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                             : Qt::ArrowCursor,
              Qt::WaitCursor);

    EXPECT_EQ(services.EndBusy(), 1);
    EXPECT_EQ(frame.windowTitle(), "Qel-Data Quellmark^");
    // Each BeginBusy reports a lock, which gives the two entries. The EndBusy that brought the
    // count from 2 to 1 reported nothing; false comes when the count reaches 0.
    EXPECT_EQ(locks, (std::vector<bool>{true, true})); // still locked

    EXPECT_EQ(services.EndBusy(), 0);
    EXPECT_EQ(frame.windowTitle(), "Qel-Data Quellmark");
    EXPECT_EQ(locks.back(), false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Without a busy period: the count stays 0, the controls are unlocked,
    // a title without "^" is left alone.
    locks.clear();
    EXPECT_EQ(services.EndBusy(), 0);
    EXPECT_EQ(services.BusyCount(), 0);
    EXPECT_EQ(locks, (std::vector<bool>{false}));
    EXPECT_EQ(frame.windowTitle(), "Qel-Data Quellmark");
}

TEST_F(AppServicesTest, AWindowIsInAListOnceAndRefreshedInOrder) {
    RefreshCounter a, b;
    services.AddNotifyWindow(&a, AppServices::RefreshMedium);
    services.AddNotifyWindow(&a, AppServices::RefreshMedium);
    services.AddNotifyWindow(&b, AppServices::RefreshMedium);
    services.AddNotifyWindow(&b, AppServices::RefreshSlow);
    services.AddNotifyWindow(nullptr, AppServices::RefreshSlow);
    services.AddNotifyWindow(&a, 4);
    services.AddNotifyWindow(&a, -1);
    // The medium list holds a once, despite its two calls, and b. The slow list holds b alone,
    // since the null window is ignored. 4 and -1 lie outside the list numbers 0 to 3 and add
    // nothing.
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshMedium), 2);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshSlow), 1);

    EXPECT_TRUE(services.PostRefresh(AppServices::RefreshMedium));
    Deliver();
    EXPECT_EQ(a.refreshes, 1);
    EXPECT_EQ(b.refreshes, 1);

    EXPECT_FALSE(services.PostRefresh(AppServices::RefreshFast)); // empty
    EXPECT_FALSE(services.PostRefresh(4));

    // One call takes the window out of every list it is in: medium drops from 2 to 1 and slow from
    // 1 to 0.
    services.RemoveNotifyWindow(&b);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshMedium), 1);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshSlow), 0);
    services.RemoveNotifyWindow(nullptr);

    // A member destroyed without leaving is skipped.
    {
        RefreshCounter gone;
        services.AddNotifyWindow(&gone, AppServices::RefreshMedium);
    }
    EXPECT_TRUE(services.PostRefresh(AppServices::RefreshMedium));
    Deliver();
    EXPECT_EQ(a.refreshes, 2);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshMedium), 1);

    services.ClearNotifyLists();
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshMedium), 0);
}

TEST_F(AppServicesTest, TimerTicksRefreshTheirListUnlessBusy) {
    RefreshCounter slow, medium, fast;
    services.AddNotifyWindow(&slow, AppServices::RefreshSlow);
    services.AddNotifyWindow(&medium, AppServices::RefreshMedium);
    services.AddNotifyWindow(&fast, AppServices::RefreshFast);

    // Ticks arrive as WM_IDLE_TIMER messages to the application.
    for (int id : {17, 18, 19, 19, 20})
        PostPrivateMessage(&services, WM_IDLE_TIMER, static_cast<uintptr_t>(id));
    // The first pass delivers the ticks, whose handling posts the refreshes; the second makes sure
    // that those have arrived too.
    Deliver();
    Deliver();
    // Timer 17 refreshes the slow list, 18 the medium and 19 the fast one, while 20 belongs to
    // none. The two ticks of 19 give two refreshes, so repeated ticks are not merged.
    EXPECT_EQ(slow.refreshes, 1);
    EXPECT_EQ(medium.refreshes, 1);
    EXPECT_EQ(fast.refreshes, 2);

    // A tick during a busy period posts no refresh, so the counts stay at 1 and 2. TearDown ends
    // the period.
    services.BeginBusy();
    services.OnIdleTimer(17);
    services.OnIdleTimer(19);
    Deliver();
    EXPECT_EQ(slow.refreshes, 1);
    EXPECT_EQ(fast.refreshes, 2);
}

TEST_F(AppServicesTest, AListNeedsItsTicksWhileAMemberNeedsThem) {
    int changes = 0;
    QObject::connect(&services, &AppServices::TickDemandChanged, [&] { ++changes; });
    // Reads the demand of all lists in index order: slow, medium, fast, idle.
    const auto demand = [&] {
        std::vector<bool> lists;
        for (int list = 0; list < AppServices::kRefreshListCount; ++list)
            lists.push_back(services.NeedsTicks(list));
        return lists;
    };
    const std::vector<bool> none{false, false, false, false};
    EXPECT_EQ(demand(), none);

    RefreshCounter a, b;
    auto gone = std::make_unique<RefreshCounter>();
    // One action with the state expected after it. The steps share the same windows and lists, so
    // each starts from where the one before it ended and their order matters.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<bool> demand;
        bool told; // TickDemandChanged was emitted
    };
    // A list needs ticks while at least one member does, and the signal marks a change of that
    // answer, not of the membership. So b joining medium after a is silent, and so is a resting
    // while b still needs ticks; b resting as well turns the list off. Later b joins the slow list
    // needing ticks although it still rests in medium, so the need is kept for each list
    // separately.
    const Step steps[] = {
        {"a joins the medium list", [&] { services.AddNotifyWindow(&a, AppServices::RefreshMedium); },
         {false, true, false, false}, true},
        {"b joins it too", [&] { services.AddNotifyWindow(&b, AppServices::RefreshMedium); },
         {false, true, false, false}, false},
        {"a rests", [&] { services.SetNeedsTicks(&a, false); }, {false, true, false, false}, false},
        {"b rests", [&] { services.SetNeedsTicks(&b, false); }, {false, false, false, false}, true},
        {"a needs them again", [&] { services.SetNeedsTicks(&a, true); }, {false, true, false, false}, true},
        {"a leaves", [&] { services.RemoveNotifyWindow(&a); }, {false, false, false, false}, true},
        {"a window in no list", [&] { services.SetNeedsTicks(&a, true); }, {false, false, false, false}, false},
        {"the idle list has no timer", [&] { services.AddNotifyWindow(&a, AppServices::RefreshIdle); },
         {false, false, false, false}, false},
        {"one joins the fast list", [&] { services.AddNotifyWindow(gone.get(), AppServices::RefreshFast); },
         {false, false, true, false}, true},
        {"and is destroyed without leaving", [&] { gone.reset(); }, {false, false, false, false}, true},
        {"b joins the slow list as well", [&] { services.AddNotifyWindow(&b, AppServices::RefreshSlow); },
         {true, false, false, false}, true},
        {"the lists are emptied", [&] { services.ClearNotifyLists(); }, {false, false, false, false}, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = changes;
        step.act();
        EXPECT_EQ(demand(), step.demand);
        // Asks for at least one signal, not exactly one, so a step may emit more than once.
        EXPECT_EQ(changes > before, step.told);
    }
}

TEST_F(AppServicesTest, ARestingMemberIsRefreshedWhenItsListTicksForAnother) {
    RefreshCounter resting, needing;
    services.AddNotifyWindow(&resting, AppServices::RefreshSlow);
    services.SetNeedsTicks(&resting, false);
    services.AddNotifyWindow(&needing, AppServices::RefreshSlow);
    // Resting withdraws a window's demand for the timer, not its membership: needing keeps the
    // list ticking, and the tick reaches both windows.
    services.OnIdleTimer(AppServices::kSlowTimerId);
    Deliver();
    EXPECT_EQ(resting.refreshes, 1);
    EXPECT_EQ(needing.refreshes, 1);
}

TEST_F(AppServicesTest, TheIdleListIsRefreshedAtMostEveryTenMilliseconds) {
    support::FakeClock clock;
    // Puts the fake clock in place of the real one for this test, so the 9 ms and 1 ms steps below
    // are exact.
    support::ScopedClock scoped(&clock);
    RefreshCounter idle;
    EXPECT_FALSE(services.OnIdle()); // empty list
    services.AddNotifyWindow(&idle, AppServices::RefreshIdle);

    // The first call refreshes at once and starts the interval. A call at 0 ms and one at 9 ms are
    // refused, and the one at 10 ms refreshes again, so the limit itself is included.
    EXPECT_TRUE(services.OnIdle());
    EXPECT_FALSE(services.OnIdle());
    clock.Advance(9ms);
    EXPECT_FALSE(services.OnIdle());
    clock.Advance(1ms);
    EXPECT_TRUE(services.OnIdle());

    clock.Advance(50ms);
    services.BeginBusy();
    EXPECT_FALSE(services.OnIdle());
    services.EndBusy();
    // No time has passed since the refused call, so this succeeds only because a refusal while
    // busy does not restart the interval.
    EXPECT_TRUE(services.OnIdle());
}

TEST_F(AppServicesTest, AnIdleLoopDoesNotSpinOnTheIdleList) {
    RefreshCounter idle;
    services.AddNotifyWindow(&idle, AppServices::RefreshIdle);
    const auto start = std::chrono::steady_clock::now();
    // A loop that waits for events when it has none, as the program's does.
    QEventLoop loop;
    // Nothing here calls OnIdle, so the refreshes have to come from the running event loop itself.
    // The timer ends the loop after about 200 ms.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Refreshed while idle, but not each time the queue runs empty.
    EXPECT_GE(idle.refreshes, 1);
    // The limit follows the time really taken, so a slow machine does not fail the test. At 200 ms
    // and an interval of 10 ms it is 200 / 10 + 2 = 22; the extra 2 covers the refresh at the
    // start and the rounding down.
    EXPECT_LE(idle.refreshes, elapsed / AppServices::kIdleRefreshInterval + 2);
}

TEST_F(AppServicesTest, WindowOptionsToggle) {
    frame.show();
    EXPECT_FALSE(services.IsAlwaysOnTop());
    services.ToggleAlwaysOnTop();
    EXPECT_TRUE(services.IsAlwaysOnTop());
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags are changed, so the toggle has to show it again.
    EXPECT_TRUE(frame.isVisible());
    services.ToggleAlwaysOnTop();
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(frame.isVisible());

    // The setting is global and outlives the test, so the second toggle also restores it for the
    // tests that follow.
    const bool before = LiveKineticSetting.load();
    EXPECT_EQ(services.IsLiveUpdate(), before);
    services.ToggleLiveUpdate();
    EXPECT_EQ(services.IsLiveUpdate(), !before);
    EXPECT_EQ(LiveKineticSetting.load(), !before);
    services.ToggleLiveUpdate();
    EXPECT_EQ(LiveKineticSetting.load(), before);
}

} // namespace
