#pragma once
// Event sounds of the desktop: the controls name a sound as the programs
// always have (a system sound such as "SystemAsterisk" or "MenuCommand"), and
// the desktop's sound theme (the freedesktop sound naming) plays its own
// sound for that event. A name the theme has no event for plays nothing.
//
// Playing never blocks the caller and never fails it: the sound starts on a
// thread of its own, and a desktop without a sound server stays silent.

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace support::qt {

// The sound-theme event id for a sound name of the programs (compared
// without regard to case), or null when the theme has no counterpart.
const char* ThemeSoundId(const QString& name);

// Plays sound-theme events. Play returns at once.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void Play(const std::string& eventId) = 0;
};

// The player in use: the desktop's (libcanberra) unless a test has put
// another in.
SoundPlayer& Sounds();
// Installs a player (tests); null puts the desktop's back.
void SetSoundPlayer(SoundPlayer* player);

// Plays the theme's sound for a sound name; nothing for an empty name or one
// without a counterpart.
void PlayNamedSound(const QString& name);

// The desktop's player: a queue served by one thread that owns the
// libcanberra context. While that thread is busy (a sound server that is slow
// to answer), sounds beyond a few waiting ones are dropped rather than kept.
// The player's end waits for that thread only a moment: a thread still
// waiting on the sound system is left to end on its own, and it owns
// everything it uses.
class DesktopSoundPlayer : public SoundPlayer {
public:
    // Hands one sound to the sound system; runs on the player's thread, and
    // lives as long as that thread does.
    using Output = std::function<void(const std::string& eventId)>;

    DesktopSoundPlayer(); // the desktop's sound system
    explicit DesktopSoundPlayer(Output output);
    ~DesktopSoundPlayer() override;
    DesktopSoundPlayer(const DesktopSoundPlayer&) = delete;
    DesktopSoundPlayer& operator=(const DesktopSoundPlayer&) = delete;

    void Play(const std::string& eventId) override;
    // Waits (bounded) until every sound asked for has been handed to the
    // sound system; true when the queue emptied in time.
    bool Flush(int timeoutMs);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace support::qt
