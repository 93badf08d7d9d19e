#include "support/qt/Sounds.h"

#include <QCoreApplication>

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace support::qt {

namespace {

// The programs' sound names (the system sounds of the old desktop) and the
// events of the freedesktop sound naming that stand for them.
struct SoundName {
    const char* name;
    const char* eventId;
};

constexpr SoundName kSoundNames[] = {
    {".Default", "bell"},
    {"SystemDefault", "bell"},
    {"SystemAsterisk", "dialog-information"},
    {"SystemExclamation", "dialog-warning"},
    {"SystemHand", "dialog-error"},
    {"SystemQuestion", "dialog-question"},
    {"SystemNotification", "message"},
    {"SystemStart", "desktop-login"},
    {"WindowsLogon", "desktop-login"},
    {"SystemExit", "desktop-logout"},
    {"WindowsLogoff", "desktop-logout"},
    {"MailBeep", "message-new-email"},
    {"MenuCommand", "menu-click"},
    {"MenuPopup", "menu-popup"},
    {"Open", "window-new"},
    {"Close", "window-close"},
    {"Maximize", "window-maximized"},
    {"Minimize", "window-minimized"},
    {"RestoreUp", "window-unmaximized"},
    {"RestoreDown", "window-unminimized"},
    {"DeviceConnect", "device-added"},
    {"DeviceDisconnect", "device-removed"},
    {"DeviceFail", "dialog-error"},
    {"LowBatteryAlarm", "battery-low"},
    {"CriticalBatteryAlarm", "battery-caution"},
    {"EmptyRecycleBin", "trash-empty"},
    {"Navigating", "link-pressed"},
    {"PrintComplete", "complete"},
};

// Sounds waiting beyond this many are dropped: a hover sound that would
// come seconds late is worse than none.
constexpr size_t kMaxWaiting = 4;

// How long the player's end waits for its thread: a sound system that does
// not answer (its own time-out is half a minute) must not hold the exit.
constexpr std::chrono::milliseconds kEndWait{300};

struct PlayerSlot {
    std::mutex lock;
    SoundPlayer* installed = nullptr;
};

PlayerSlot& Slot() {
    static PlayerSlot slot;
    return slot;
}

DesktopSoundPlayer& DesktopPlayer() {
    static DesktopSoundPlayer player;
    return player;
}

} // namespace

const char* ThemeSoundId(const QString& name) {
    for (const SoundName& entry : kSoundNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.eventId;
    }
    return nullptr;
}

SoundPlayer& Sounds() {
    {
        std::lock_guard<std::mutex> hold(Slot().lock);
        if (Slot().installed)
            return *Slot().installed;
    }
    return DesktopPlayer();
}

void SetSoundPlayer(SoundPlayer* player) {
    std::lock_guard<std::mutex> hold(Slot().lock);
    Slot().installed = player;
}

void PlayNamedSound(const QString& name) {
    if (name.isEmpty())
        return;
    if (const char* id = ThemeSoundId(name))
        Sounds().Play(id);
}

// ---- the desktop's player ----------------------------------------------------------------------

namespace {

// The desktop's sound system through libcanberra. The context connects to
// the sound system on its first sound; with no sound server this fails and
// the sound is dropped. A later sound tries again, so a server started after
// the program is found. Used on the player's thread only.
class CanberraOutput {
public:
    explicit CanberraOutput(std::string applicationName) : m_applicationName(std::move(applicationName)) {}
    ~CanberraOutput() {
        if (m_context)
            ca_context_destroy(m_context);
    }
    CanberraOutput(const CanberraOutput&) = delete;
    CanberraOutput& operator=(const CanberraOutput&) = delete;

    void Play(const std::string& eventId) {
        if (!m_context) {
            if (ca_context_create(&m_context) != CA_SUCCESS)
                m_context = nullptr;
            else if (!m_applicationName.empty())
                (void)ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME,
                                              m_applicationName.c_str(), nullptr);
        }
        if (m_context)
            (void)ca_context_play(m_context, 0, CA_PROP_EVENT_ID, eventId.c_str(), nullptr);
    }

private:
    std::string m_applicationName;
    ca_context* m_context = nullptr;
};

} // namespace

// Shared by the player and its thread; whichever lets go last frees it.
struct DesktopSoundPlayer::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> waiting;
    bool busy = false;
    bool stop = false;
    bool ended = false; // the thread has let go of the sound system
    DesktopSoundPlayer::Output output; // used by the thread only, once it runs
    std::thread worker;                // started with the first sound

    void Run();
};

void DesktopSoundPlayer::State::Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return stop || !waiting.empty(); });
        if (stop)
            break;
        const std::string id = std::move(waiting.front());
        waiting.pop_front();
        busy = true;
        hold.unlock();
        output(id);
        hold.lock();
        busy = false;
        changed.notify_all();
    }
    hold.unlock();
    // The sound system is let go of on the thread that used it.
    output = nullptr;
    hold.lock();
    ended = true;
    changed.notify_all();
}

DesktopSoundPlayer::DesktopSoundPlayer()
    : DesktopSoundPlayer([output = std::make_shared<CanberraOutput>(
                              QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString()
                                                           : std::string())](const std::string& id) {
          output->Play(id);
      }) {}

DesktopSoundPlayer::DesktopSoundPlayer(Output output) : m_state(std::make_shared<State>()) {
    m_state->output = std::move(output);
}

DesktopSoundPlayer::~DesktopSoundPlayer() {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    if (!m_state->worker.joinable())
        return;
    bool ended = false;
    {
        std::unique_lock<std::mutex> hold(m_state->lock);
        ended = m_state->changed.wait_for(hold, kEndWait, [this] { return m_state->ended; });
    }
    // A thread still waiting on the sound system ends on its own when that
    // answers; it holds the state it uses, so nothing it touches goes away.
    if (ended)
        m_state->worker.join();
    else
        m_state->worker.detach();
}

void DesktopSoundPlayer::Play(const std::string& eventId) {
    if (eventId.empty())
        return;
    std::lock_guard<std::mutex> hold(m_state->lock);
    if (m_state->stop || m_state->waiting.size() >= kMaxWaiting)
        return;
    if (!m_state->worker.joinable()) {
        try {
            m_state->worker = std::thread([state = m_state] { state->Run(); });
        } catch (...) {
            return; // no thread: no sound
        }
    }
    m_state->waiting.push_back(eventId);
    m_state->changed.notify_all();
}

bool DesktopSoundPlayer::Flush(int timeoutMs) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    return m_state->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                     [this] { return m_state->waiting.empty() && !m_state->busy; });
}

} // namespace support::qt
