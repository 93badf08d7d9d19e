#pragma once
// The application's services to the rest of the control program: the busy
// counter that marks the main window's title and locks the view while long
// operations run; four refresh lists of windows that get WM_REFRESH
// periodically (lists 0, 1 and 2 from the main frame's timers, list 3 when
// the event loop is idle); the main window's title; the "Always on Top" and
// live-update options; the default sample-handling unit; and the master
// preference record with its per-user profile.
//
// One instance per process, made on the GUI thread; every service runs
// there, except that the busy count is atomic because worker-side code may
// read it.

#include "shell/PreferenceRecord.h"
#include "support/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSettings;
class QWidget;

class AppServices : public QObject {
    Q_OBJECT

public:
    // The lists: 0 every 500 ms, 1 every 250 ms, 2 every 25 ms, 3 at idle time.
    enum RefreshList : int { RefreshSlow = 0, RefreshMedium = 1, RefreshFast = 2, RefreshIdle = 3 };
    static constexpr int kRefreshListCount = 4;
    // The timer ids of the main frame that drive lists 0, 1 and 2.
    static constexpr int kSlowTimerId = 17;
    static constexpr int kMediumTimerId = 18;
    static constexpr int kFastTimerId = 19;
    // The idle list is refreshed at most this often.
    static constexpr std::chrono::milliseconds kIdleRefreshInterval{10};

    static constexpr char kTitle[] = "Qel-Data Quellmark";
    static constexpr char kEmulationMark[] = " **** EMULATION MODE **** ";

    // Becomes the process's instance; the idle list follows the event loop
    // of this thread.
    explicit AppServices(QObject* parent = nullptr);
    ~AppServices() override;
    static AppServices* Instance();

    // ---- Main window ----------------------------------------------------------
    void SetMainWindow(QWidget* window);
    QWidget* MainWindow() const { return m_mainWindow; }
    // The main frame's central widget (the main form view), or null without
    // a main window or when it is no main frame.
    QWidget* GetActiveView() const;
    // The main window's text: kTitle, with kEmulationMark in emulation.
    void SetEmulation(bool emulation) { m_emulation = emulation; }
    void SetTitle();

    // ---- Busy counter -----------------------------------------------------------
    // Wait cursor, count up, lock the view's controls, "^" at the end of the
    // title; answers the new count.
    int BeginBusy();
    // The last "^" off the title, count down; below 1 the count becomes 0,
    // the controls are unlocked and the wait cursor ends. Without a
    // BeginBusy it acts as "unlock". Answers the new count.
    int EndBusy();
    int BusyCount() const { return m_busyCount.load(); }
    // How the view's controls are locked (true) and unlocked (false).
    void SetControlsLock(std::function<void(bool locked)> lock) {
        m_controlsLock = std::move(lock);
    }

    // ---- Refresh lists ------------------------------------------------------------
    // Appends the window to the list unless it is there; nothing for null or
    // a list outside 0..3.
    void AddNotifyWindow(QObject* window, int list);
    // Takes the window out of every list. A window leaves before it is destroyed.
    void RemoveNotifyWindow(QObject* window);
    // Whether a member needs the ticks of its list now. A member needs them
    // from the moment it joins; one that says it does not keeps its place
    // and is refreshed whenever the list ticks for another, but keeps no
    // timer running. Nothing for a window in no list.
    void SetNeedsTicks(QObject* window, bool needs);
    // Whether a member of list 0, 1 or 2 needs its ticks: the main frame's
    // timer of that list runs exactly while this holds (false for other lists).
    bool NeedsTicks(int list) const;
    // Posts WM_REFRESH (0, 0) to every member still alive, in list order;
    // false for a list outside 0..3 or an empty one.
    bool PostRefresh(int list);
    void ClearNotifyLists();
    int NotifyCount(int list) const;
    // A timer tick of the main frame (WM_IDLE_TIMER): unless busy, timer 17
    // refreshes list 0, 18 list 1, 19 list 2; other ids nothing.
    void OnIdleTimer(int timerId);
    // The event loop has run out of work: unless busy, list 3 is refreshed
    // when the last idle refresh is kIdleRefreshInterval old (on the process
    // clock); sooner, a timer brings the loop back when it is. Answers
    // whether it refreshed.
    bool OnIdle();

    // ---- Window options ---------------------------------------------------------------
    bool IsAlwaysOnTop() const { return m_alwaysOnTop; }
    // Toggles; the main window stays above other windows or no longer does,
    // and is shown.
    void ToggleAlwaysOnTop();
    bool IsLiveUpdate() const { return m_liveUpdate; }
    // Toggles, and the engines' live-update flag with it.
    void ToggleLiveUpdate();
    int GetStartupMode() const { return m_startupMode; }
    int GetDefaultShu() const { return m_defaultShu; }
    // The services' value, the record's and the profile's "Preferences"
    // "DefaultSHU" all become type.
    void SetDefaultShu(int type);

    // ---- Preferences ------------------------------------------------------------------
    // The user's profile: QSettings of the user scope ("Orvane Ltd", the
    // program's name). Tests may open another.
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;
    void SetSettingsFactory(SettingsFactory factory);

    const PreferenceRecord& Preferences() const { return m_preferences; }
    // Every key into the master record; startup mode and default unit from it.
    bool ReadPreferences();
    // Every key from the master record.
    bool WritePreferences();
    // Start-up: clear the record, read it, write it straight back, so that
    // flags are 0 or 1 and every missing key exists with its default.
    bool ReadAndNormalisePreferences();
    // load: the seed indices and names into seeds; otherwise from it.
    bool ExchangeSeedNames(SeedNamesRecord& seeds, bool load);
    // The record becomes the master and is written.
    bool SavePreferences(const PreferenceRecord& record);

signals:
    // NeedsTicks of a list has changed.
    void TickDemandChanged();

protected:
    bool event(QEvent* event) override;

private:
    std::unique_ptr<QSettings> OpenSettings() const;
    void LockControls(bool locked);
    // Compares NeedsTicks with what it was and says so when it changed.
    void UpdateTickDemand();
    void OnMemberDestroyed(QObject* gone);

    QPointer<QWidget> m_mainWindow;
    bool m_emulation = false;

    std::atomic<int> m_busyCount{0};
    bool m_waitCursor = false;
    std::function<void(bool)> m_controlsLock;

    struct Member {
        QPointer<QObject> window;
        bool needsTicks = true;
    };
    std::vector<Member> m_lists[kRefreshListCount];
    // The lists with timers (0, 1, 2): NeedsTicks as last said.
    static constexpr int kTimerListCount = 3;
    bool m_tickDemand[kTimerListCount] = {};
    bool m_idleRefreshed = false;
    support::Clock::TimePoint m_lastIdleRefresh{};
    QTimer m_idleTimer;

    bool m_alwaysOnTop = false;
    bool m_liveUpdate = true;
    int m_startupMode = -1;
    int m_defaultShu = 0;

    SettingsFactory m_settingsFactory;
    PreferenceRecord m_preferences{};
};
