#pragma once
// The sequencer pane's model: starts, stops, pauses and resumes runs by
// requests to the main form view and chooses the sequencing mode (which
// dimension a run scans). It follows the engine's events to show the run
// state; it never drives a device.
//
// Sequencing modes: -1 not yet known, 0 Spectrum, 1 Kinetics,
// 2 Spectra-Kinetics, 3 photodiode array, 4 CCD.
//
// A press on the run button means what the user could see when pressing:
// the caption ("&Acquire" or "&Stop") counts only when it had been shown,
// enabled, for at least kReactionTime before the press was made. A press
// made sooner after a change of the button (the run's own start or end, the
// user's own stop, a start request settled) was aimed at what the button
// showed before - a click made while the program was busy, or the second
// click of a double-click - and is ignored: neither a start nor a stop.
// A change counts from when the button was drawn with it, and a press from
// when it was made, however late the program reads it; both on the host's
// clock.

#include "panes/PaneHost.h"

#include <chrono>
#include <cstdint>
#include <optional>

class DataStore;

class SequencerModel {
public:
    static constexpr char kAcquireText[] = "&Acquire";
    static constexpr char kStopText[] = "&Stop";
    static constexpr char kPendingText[] = "Please wait...";
    static constexpr char kPauseText[] = "&Pause";
    static constexpr char kResumeText[] = "&Resume";
    // Signal pages that choose a mode of their own.
    static constexpr int kPdaPage = 118;
    static constexpr int kCcdPage = 127;
    // The shortest time a caption is on the screen before a press on it
    // counts: about a human reaction time.
    static constexpr std::chrono::milliseconds kReactionTime{300};

    explicit SequencerModel(PaneHost& host);

    // Dialog initialisation: "&Pause" disabled.
    void Init();

    // Direction 0 stores nothing; any other loads the mode. Always true.
    bool ExchangeDataStore(DataStore& templ, int direction);
    // The mode a template asks for (the loading rule without its effects).
    static int ModeOfTemplate(const DataStore& templ);

    void ShowStartPending();
    void ClearStartPending();

    // User actions. radio is the radio group's value as the view reads it.
    // The view reports a press of the run button (mouse, key or shortcut)
    // with the moment it was made (none: now); the click that follows acts
    // on what the press meant. A click without a press before it (a click
    // made by the program) acts on the caption shown now.
    void OnAcquirePressed(std::optional<support::Clock::TimePoint> madeAt = std::nullopt);
    // The view has drawn the run button as it stands now.
    void OnAcquireDrawn();
    void OnAcquireClicked(int radio);
    void OnPauseClicked();
    void OnModeClicked(int radio);

    // Messages.
    void OnAcquireEvent(int eventId);
    intptr_t OnSignalPageChanged(int pageId);
    intptr_t OnSequencingMode(int mode);
    void OnSequencerReset();
    // Sends the mode to the view unless it is not known.
    void NotifyMode();

    // State shown.
    const ControlState& Acquire() const { return m_acquire; }
    const ControlState& Pause() const { return m_pause; }
    bool ModeButtonsEnabled() const { return m_modeButtons; }
    int RadioIndex() const { return m_radioIndex; }
    int Mode() const { return m_mode; }
    bool StartPending() const { return m_startPending; }
    bool Running() const { return m_running; }
    bool Paused() const { return m_paused; }

private:
    enum class PressMeaning { Start, Stop, Nothing };

    // Shows state on the run button; a change of caption or enabled state
    // is noted with the time.
    void ShowAcquire(ControlState state);
    PressMeaning MeaningNow() const;
    void EnableModeButtons(bool enable);
    // A paused (true) or resumed event of the running engine.
    void PauseStateReported(bool paused);
    void ForgetPauseRequests();

    PaneHost& m_host;
    ControlState m_acquire{true, kAcquireText};
    ControlState m_pause{true, kPauseText};
    bool m_modeButtons = true;
    int m_radioIndex = -1;
    int m_mode = -1;
    bool m_startPending = false;
    bool m_running = false;
    bool m_paused = false;
    // What the user's last click asked for, and how many requests have not
    // been answered by a paused or resumed event yet.
    bool m_wantPaused = false;
    int m_requestsOnTheirWay = 0;
    // When the run button last changed (none: not since the pane was made),
    // whether it has been drawn since (the change then counts from the
    // drawing), and what the press waiting for its click meant.
    std::optional<support::Clock::TimePoint> m_acquireChanged;
    bool m_acquireDrawn = false;
    std::optional<PressMeaning> m_pressed;
};
