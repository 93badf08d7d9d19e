/*
 * Holds what the whole application shares: the main window, the busy count, the refresh lists, the
 * window options and the preferences. Windows join a refresh list and get WM_REFRESH posted to
 * them, either when WM_IDLE_TIMER reaches event() with a known timer id or when the event loop is
 * about to block. Both paths stop while the busy count is above zero, so BeginBusy and EndBusy
 * must be called in pairs. Joining, leaving and changing tick needs end in UpdateTickDemand, which
 * signals when a timer list starts or stops needing ticks.
 */
#include "shell/qt/AppServices.h"

#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PreferencesProfile.h"
#include "shell/qt/PrivateMessage.h"
#include "support/qt/Settings.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace {

// Not an owner: the newest AppServices puts itself here, and the destructor clears the pointer
// only if it still names the object going, so destroying an older one leaves a newer one
// reachable.
AppServices* g_instance = nullptr;

bool ValidList(int list) {
    return list >= 0 && list < AppServices::kRefreshListCount;
}

} // namespace

AppServices::AppServices(QObject* parent) : QObject(parent) {
    g_instance = this;
    m_liveUpdate = LiveKineticSetting.load();
    // Single shot: OnIdle starts it for the rest of the pause, so a refresh held back still comes
    // when no other event wakes the loop.
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { OnIdle(); });
    // The loop announces that it is about to wait for events: the idle time
    // in which list 3 is refreshed.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { OnIdle(); });
}

AppServices::~AppServices() {
    // Override cursors form a stack in Qt, so the wait cursor is popped only if BeginBusy pushed
    // one and the application object still exists.
    if (m_waitCursor && QGuiApplication::instance() != nullptr)
        QGuiApplication::restoreOverrideCursor();
    if (g_instance == this)
        g_instance = nullptr;
}

AppServices* AppServices::Instance() {
    return g_instance;
}

// ---- Main window ----------------------------------------------------------------

void AppServices::SetMainWindow(QWidget* window) {
    m_mainWindow = window;
}

QWidget* AppServices::GetActiveView() const {
    auto* frame = qobject_cast<QMainWindow*>(m_mainWindow.data());
    return frame ? frame->centralWidget() : nullptr;
}

// Builds the title afresh, which also drops the '^' marks BeginBusy appended; EndBusy accepts a
// title without a mark.
void AppServices::SetTitle() {
    if (!m_mainWindow)
        return;
    QString title = QString::fromLatin1(kTitle);
    if (m_emulation)
        title += QString::fromLatin1(kEmulationMark);
    m_mainWindow->setWindowTitle(title);
}

// ---- Busy counter ------------------------------------------------------------------

void AppServices::LockControls(bool locked) {
    if (m_controlsLock)
        m_controlsLock(locked);
}

// Calls nest: each adds one to the count and one '^' to the title, while the wait cursor is pushed
// once. Two calls from rest return 1, then 2, and leave "^^" at the end of the title.
int AppServices::BeginBusy() {
    if (!m_waitCursor && QGuiApplication::instance() != nullptr) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    const int count = m_busyCount.fetch_add(1) + 1;
    LockControls(true);
    if (m_mainWindow)
        m_mainWindow->setWindowTitle(m_mainWindow->windowTitle() + QLatin1Char('^'));
    return count;
}

int AppServices::EndBusy() {
    if (m_mainWindow) {
        QString title = m_mainWindow->windowTitle();
        const qsizetype mark = title.lastIndexOf(QLatin1Char('^'));
        if (mark >= 0) {
            title.remove(mark, 1);
            m_mainWindow->setWindowTitle(title);
        }
    }
    int count = m_busyCount.fetch_sub(1) - 1;
    // Only the outermost end unlocks the controls and pops the cursor. An end without a begin
    // takes the count from 0 to -1, and it is put back to 0 so that the next BeginBusy counts from
    // 1 again.
    if (count < 1) {
        m_busyCount.store(0);
        count = 0;
        LockControls(false);
        if (m_waitCursor) {
            QGuiApplication::restoreOverrideCursor();
            m_waitCursor = false;
        }
    }
    return count;
}

// ---- Refresh lists --------------------------------------------------------------------

void AppServices::AddNotifyWindow(QObject* window, int list) {
    if (window == nullptr || !ValidList(list))
        return;
    auto& members = m_lists[list];
    // A window is in a list at most once, so it gets one message per refresh; joining again keeps
    // its needsTicks as set.
    for (const Member& member : members) {
        if (member.window == window)
            return;
    }
    members.push_back({window, true});
    // A member that goes without leaving takes its need of ticks with it.
    connect(window, &QObject::destroyed, this, &AppServices::OnMemberDestroyed,
            Qt::UniqueConnection);
    UpdateTickDemand();
}

void AppServices::RemoveNotifyWindow(QObject* window) {
    if (window == nullptr)
        return;
    bool wasMember = false;
    for (auto& members : m_lists) {
        if (std::erase_if(members, [&](const Member& m) { return m.window == window; }) > 0)
            wasMember = true;
        std::erase_if(members, [](const Member& m) { return m.window.isNull(); });
    }
    // Only a member is known to be alive (the pointer may name one that has gone).
    if (wasMember)
        disconnect(window, &QObject::destroyed, this, &AppServices::OnMemberDestroyed);
    UpdateTickDemand();
}

// Applies to the lists the window is in at the time; a list it joins later starts it with
// needsTicks true.
void AppServices::SetNeedsTicks(QObject* window, bool needs) {
    if (window == nullptr)
        return;
    for (auto& members : m_lists) {
        for (Member& member : members) {
            if (member.window == window)
                member.needsTicks = needs;
        }
    }
    UpdateTickDemand();
}

bool AppServices::NeedsTicks(int list) const {
    if (list < 0 || list >= kTimerListCount)
        return false;
    return std::any_of(m_lists[list].begin(), m_lists[list].end(),
                       [](const Member& m) { return m.needsTicks && !m.window.isNull(); });
}

void AppServices::UpdateTickDemand() {
    // The new state of all timer lists is stored before the signal, so a slot sees the finished
    // picture, and several changes give one signal.
    bool changed = false;
    for (int list = 0; list < kTimerListCount; ++list) {
        const bool needed = NeedsTicks(list);
        changed = changed || needed != m_tickDemand[list];
        m_tickDemand[list] = needed;
    }
    if (changed)
        emit TickDemandChanged();
}

void AppServices::OnMemberDestroyed(QObject* gone) {
    // A widget says it goes before the guards of it are cleared.
    for (auto& members : m_lists)
        std::erase_if(members, [gone](const Member& m) { return m.window == gone || m.window.isNull(); });
    UpdateTickDemand();
}

// Messages are posted, not sent, so no member's handler runs inside the loop and changes the list
// under it. True means the list had entries on arrival, even if all of them turn out to have gone.
bool AppServices::PostRefresh(int list) {
    if (!ValidList(list) || m_lists[list].empty())
        return false;
    // A member that has gone without leaving is skipped, and dropped.
    auto& members = m_lists[list];
    std::erase_if(members, [](const Member& m) { return m.window.isNull(); });
    for (const Member& member : members)
        PostPrivateMessage(member.window.data(), WM_REFRESH, 0, 0);
    return true;
}

void AppServices::ClearNotifyLists() {
    for (auto& members : m_lists) {
        for (const Member& member : members) {
            if (member.window)
                disconnect(member.window.data(), &QObject::destroyed, this,
                           &AppServices::OnMemberDestroyed);
        }
        members.clear();
    }
    UpdateTickDemand();
}

int AppServices::NotifyCount(int list) const {
    return ValidList(list) ? static_cast<int>(m_lists[list].size()) : 0;
}

// A tick that comes while busy is dropped, not kept for later.
void AppServices::OnIdleTimer(int timerId) {
    if (m_busyCount.load() > 0)
        return;
    switch (timerId) {
    case kSlowTimerId:
        PostRefresh(RefreshSlow);
        break;
    case kMediumTimerId:
        PostRefresh(RefreshMedium);
        break;
    case kFastTimerId:
        PostRefresh(RefreshFast);
        break;
    default:
        break;
    }
}

bool AppServices::OnIdle() {
    if (m_busyCount.load() > 0 || m_lists[RefreshIdle].empty())
        return false;
    // The refresh messages end the idle period; without a pause the loop
    // would refresh the list again each time they are done.
    const support::Clock::TimePoint now = support::SystemClock().Now();
    // Until the first refresh there is no earlier time to compare with. After it, a call 30 ms
    // into the pause refreshes nothing and starts the timer for kIdleRefreshInterval less 30 ms; a
    // timer already running keeps its deadline.
    if (m_idleRefreshed) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastIdleRefresh);
        if (since < kIdleRefreshInterval) {
            if (!m_idleTimer.isActive())
                m_idleTimer.start(kIdleRefreshInterval - since);
            return false;
        }
    }
    m_idleRefreshed = true;
    m_lastIdleRefresh = now;
    return PostRefresh(RefreshIdle);
}

bool AppServices::event(QEvent* event) {
    // WM_IDLE_TIMER arrives as a message to the application.
    if (PrivateMessageEvent* m = AsPrivateMessage(event)) {
        if (m->Message() == WM_IDLE_TIMER)
            OnIdleTimer(static_cast<int>(m->WParam()));
        return true;
    }
    return QObject::event(event);
}

// ---- Window options ----------------------------------------------------------------------

void AppServices::ToggleAlwaysOnTop() {
    m_alwaysOnTop = !m_alwaysOnTop;
    if (!m_mainWindow)
        return;
    // Changing the flag hides the window; it is shown again where it was.
    const QRect geometry = m_mainWindow->geometry();
    m_mainWindow->setWindowFlag(Qt::WindowStaysOnTopHint, m_alwaysOnTop);
    m_mainWindow->setGeometry(geometry);
    m_mainWindow->show();
}

void AppServices::ToggleLiveUpdate() {
    m_liveUpdate = !m_liveUpdate;
    LiveKineticSetting.store(m_liveUpdate);
}

// Sets the type in the preference record as well, so that a later WritePreferences does not put
// the old one back, and stores just this one key at once.
void AppServices::SetDefaultShu(int type) {
    m_defaultShu = type;
    m_preferences.defaultShu = type;
    if (std::unique_ptr<QSettings> settings = OpenSettings()) {
        SettingsProfile profile(*settings);
        profile.WriteInt(kDefaultShuSection, kDefaultShuKey, type);
    }
}

// ---- Preferences ------------------------------------------------------------------------------

void AppServices::SetSettingsFactory(SettingsFactory factory) {
    m_settingsFactory = std::move(factory);
}

std::unique_ptr<QSettings> AppServices::OpenSettings() const {
    return m_settingsFactory ? m_settingsFactory() : support::qt::UserSettings();
}

// Without settings it returns false and leaves the record and the two values copied from it as
// they were.
bool AppServices::ReadPreferences() {
    std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return false;
    SettingsProfile profile(*settings);
    ::ReadPreferences(profile, m_preferences);
    m_startupMode = m_preferences.startupMode;
    m_defaultShu = m_preferences.defaultShu;
    return true;
}

bool AppServices::WritePreferences() {
    std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return false;
    SettingsProfile profile(*settings);
    ::WritePreferences(profile, m_preferences);
    // A file that cannot be written is said to the user once.
    return support::qt::SavePreferences(*settings);
}

// Starts from the default record, so what was held in memory does not carry over, and writes the
// result back so that the stored settings match it. If reading fails nothing is written, and the
// record stays at its defaults.
bool AppServices::ReadAndNormalisePreferences() {
    m_preferences = PreferenceRecord{};
    return ReadPreferences() && WritePreferences();
}

// load picks the direction: true fills seeds from the settings, false stores seeds and then has
// the settings saved.
bool AppServices::ExchangeSeedNames(SeedNamesRecord& seeds, bool load) {
    std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return false;
    SettingsProfile profile(*settings);
    ::ExchangeSeedNames(profile, seeds, load);
    if (load)
        return true;
    return support::qt::SavePreferences(*settings);
}

// The record is replaced before writing, so the new preferences hold in memory even when this
// returns false.
bool AppServices::SavePreferences(const PreferenceRecord& record) {
    m_preferences = record;
    return WritePreferences();
}
