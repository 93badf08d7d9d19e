#pragma once
// The sequencer pane's model: starts, stops, pauses and resumes runs by
// requests to the main form view and chooses the sequencing mode (which
// dimension a run scans). It follows the engine's events to show the run
// state; it never drives a device.
//
// Sequencing modes: -1 not yet known, 0 Spectrum, 1 Kinetics,
// 2 Spectra-Kinetics, 3 photodiode array, 4 CCD.

#include "panes/PaneHost.h"

#include <cstdint>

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
};
